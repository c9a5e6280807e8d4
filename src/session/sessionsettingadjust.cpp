/*
 * Corrects values of session settings and decides which listening values are refused. The refusal
 * texts travel through the checks as plain pointers and are translated only when a value is
 * refused and logged. Nothing is stored here: callers get a result and act on it.
 */
#include "sessionsettingadjust.h"

#include <algorithm>

#include <QCoreApplication>

#include "core/logger.h"

using namespace Qt::Literals::StringLiterals;

namespace BitTorrent::SessionSettingAdjust
{
    const QString DEFAULT_DHT_BOOTSTRAP_NODES = u"dht.libtorrent.org:25401, dht.transmissionbt.com:6881, router.bittorrent.com:6881"_s;

    const char INTERFACE_REFUSED[] = QT_TRANSLATE_NOOP("BitTorrent::SessionImpl"
            , "Refused a network interface setting holding a comma or a blank. Interface: \"%1\"");
    const char ADDRESS_REFUSED[] = QT_TRANSLATE_NOOP("BitTorrent::SessionImpl"
            , "Refused a network address setting holding a comma or a blank. Address: \"%1\"");

    ShareLimitAction defaultShareLimitActionToStop(const ShareLimitAction &action)
    {
        return (action == ShareLimitAction::Default) ? ShareLimitAction::Stop : action;
    }

    QStringList sortedCaseSensitive(const QStringList &value)
    {
        QStringList sorted = value;
        sorted.sort(Qt::CaseSensitive);
        return sorted;
    }

    bool isSingleListeningValue(const QString &value, const char *refusal)
    {
        // An empty value passes, as it has no character to fail the test; "eth0" passes too, while
        // "eth0,eth1" and "eth 0" are refused.
        if (std::none_of(value.cbegin(), value.cend(), [](const QChar c) { return (c == u',') || c.isSpace(); }))
            return true;

        LogMsg(QCoreApplication::translate("BitTorrent::SessionImpl", refusal).arg(value), Log::Warning);
        return false;
    }

    std::function<QString (const QString &)> singleListeningValue(const char *refusal)
    {
        // Only the pointer is captured, so the text has to outlive the returned function, as the
        // constant arrays above do.
        return [refusal](const QString &value) { return isSingleListeningValue(value, refusal) ? value : QString(); };
    }
}
