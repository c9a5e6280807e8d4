#include "torrentfileguard.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QString>
#include <QVariant>

#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString KEY_AUTO_DELETE_MODE = u"Core/AutoDeleteAddedTorrentFile"_s;
}

TorrentFileGuard::TorrentFileGuard(const Path &path)
    : TorrentFileGuard(path, autoDeleteMode())
{
}

TorrentFileGuard::TorrentFileGuard(const Path &path, const AutoDeleteMode mode)
    // In mode Never the guard holds no path at all, so nothing can remove the file.
    : FileRemovalGuard((mode != Never) ? path : Path())
    , m_mode {mode}
{
}

TorrentFileGuard::~TorrentFileGuard()
{
    if (!m_added && (m_mode != Always))
        setArmed(false);
}

void TorrentFileGuard::markAdded()
{
    m_added = true;
}

TorrentFileGuard::AutoDeleteMode TorrentFileGuard::autoDeleteMode()
{
    const QString text = SettingsStorage::instance()->loadValueImpl(KEY_AUTO_DELETE_MODE).toString();

    // Only the exact key names count: no scoped names, other letter cases or numbers.
    const QMetaEnum metaEnum = QMetaEnum::fromType<AutoDeleteMode>();
    for (int i = 0; i < metaEnum.keyCount(); ++i)
    {
        if (text == QLatin1StringView(metaEnum.key(i)))
            return static_cast<AutoDeleteMode>(metaEnum.value(i));
    }
    return Never;
}

void TorrentFileGuard::setAutoDeleteMode(const AutoDeleteMode mode)
{
    const char *key = QMetaEnum::fromType<AutoDeleteMode>().valueToKey(mode);
    SettingsStorage::instance()->storeValueImpl(KEY_AUTO_DELETE_MODE, QString::fromLatin1(key));
}
