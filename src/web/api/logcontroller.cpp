/*
 * Answers requests for the message log and the peer log as JSON arrays. Both actions pass the
 * client's last known id to the logger, so a polling client can fetch just what is new, and both
 * set an empty array when there is nothing to send.
 */
#include "logcontroller.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/logger.h"
#include "core/string.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Read as sent, untrimmed: only "true" and "false" in any letter case are
    // understood, and anything else leaves the type shown.
    bool typeShown(const QString &param)
    {
        // An absent parameter arrives as an empty text and so leaves its type shown; a request
        // without filters gets the four types.
        return Utils::String::parseBool(param).value_or(true);
    }
}

void LogController::mainAction()
{
    const bool isNormal = typeShown(params().value(u"normal"_s));
    const bool isInfo = typeShown(params().value(u"info"_s));
    const bool isWarning = typeShown(params().value(u"warning"_s));
    const bool isCritical = typeShown(params().value(u"critical"_s));
    // A missing or unreadable number becomes -1, the value for a client that holds no entry yet.
    const int lastKnownId = Utils::String::parseInt(params().value(u"last_known_id"_s)).value_or(-1);

    QJsonArray result;
    for (const Log::Msg &msg : Logger::instance()->getMessages(lastKnownId))
    {
        // A message passes if its own type is switched on; with "normal=false" the other three
        // types still come through.
        const bool isShown = ((msg.type == Log::Normal) && isNormal)
            || ((msg.type == Log::Info) && isInfo)
            || ((msg.type == Log::Warning) && isWarning)
            || ((msg.type == Log::Critical) && isCritical);
        if (!isShown)
            continue;

        result.append(QJsonObject {
            {u"id"_s, msg.id},
            {u"message"_s, msg.message},
            {u"timestamp"_s, msg.timestamp},
            {u"type"_s, static_cast<int>(msg.type)}
        });
    }
    setResult(result);
}

void LogController::peersAction()
{
    const int lastKnownId = Utils::String::parseInt(params().value(u"last_known_id"_s)).value_or(-1);

    QJsonArray result;
    for (const Log::Peer &peer : Logger::instance()->getPeers(lastKnownId))
    {
        result.append(QJsonObject {
            {u"id"_s, peer.id},
            {u"ip"_s, peer.ip},
            {u"timestamp"_s, peer.timestamp},
            {u"blocked"_s, peer.blocked},
            {u"reason"_s, peer.reason}
        });
    }
    setResult(result);
}
