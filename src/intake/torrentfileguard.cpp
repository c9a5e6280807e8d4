/*
 * Decides at the end of its life whether the base class removes the file. The mode is fixed at
 * construction, so a later change of the setting does not affect an existing guard.
 */
#include "torrentfileguard.h"

#include <QString>
#include <QVariant>

#include "core/enum.h"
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
    // Runs before the base destructor, which does the removal. In mode IfAdded the file stays
    // unless markAdded() was called; in mode Always it goes either way.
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
    return Utils::Enum::fromKeyName(text, Never);
}

void TorrentFileGuard::setAutoDeleteMode(const AutoDeleteMode mode)
{
    SettingsStorage::instance()->storeValueImpl(KEY_AUTO_DELETE_MODE, Utils::Enum::toKeyName(mode));
}
