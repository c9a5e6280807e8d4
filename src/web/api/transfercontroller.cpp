/*
 * Answers web API requests about global transfer state by reading or changing the singleton
 * BitTorrent session. Request values arrive as text through params(), and the query actions hand
 * their answer to setResult(), either as a JSON object or as a short plain string. The actions
 * that change something set no result. Nothing is kept here between calls, so each action fetches
 * the session again and sees its current settings.
 */
#include "transfercontroller.h"

#include <limits>

#include <QJsonObject>

#include "core/string.h"
#include "session/session.h"
#include "torrent/peeraddress.h"
#include "web/apierror.h"
#include "serverstate.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString KEY_DL_INFO_SPEED = u"dl_info_speed"_s;
    const QString KEY_DL_INFO_DATA = u"dl_info_data"_s;
    const QString KEY_UP_INFO_SPEED = u"up_info_speed"_s;
    const QString KEY_UP_INFO_DATA = u"up_info_data"_s;
    const QString KEY_DL_RATE_LIMIT = u"dl_rate_limit"_s;
    const QString KEY_UP_RATE_LIMIT = u"up_rate_limit"_s;
    const QString KEY_LAST_EXTERNAL_ADDRESS_V4 = u"last_external_address_v4"_s;
    const QString KEY_LAST_EXTERNAL_ADDRESS_V6 = u"last_external_address_v6"_s;
    const QString KEY_DHT_NODES = u"dht_nodes"_s;
    const QString KEY_CONNECTION_STATUS = u"connection_status"_s;

    const QString PARAM_MODE = u"mode"_s;
    const QString PARAM_LIMIT = u"limit"_s;
    const QString PARAM_PEERS = u"peers"_s;
}

// Converts request text to the int the session setters take, with -1 as the single value for no
// limit. For example, "500" gives 500, while "abc", "0" and "-7" all give -1. Digits too long for
// 64 bits also fail to convert and so give -1, not the maximum.
int TransferController::parseSpeedLimit(const QString &text)
{
    // Unusable text reads as 0, which like every value below 1 means no limit.
    const qlonglong limit = text.toLongLong();
    if (limit == 0)
        return -1;
    // Clamping has to come before the cast: "3000000000" becomes 2147483647 here, whereas
    // narrowing it to a 32-bit int would give a negative number.
    if (limit > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (limit < 0)
        return -1;
    return static_cast<int>(limit);
}

void TransferController::infoAction()
{
    const BitTorrent::Session *session = BitTorrent::Session::instance();
    const ServerState::Source source = ServerState::Source::fromSession(session);
    // This refers into source, which must therefore outlive the building of the result below.
    const BitTorrent::SessionStatus &status = source.status;

    setResult(QJsonObject {
        {KEY_DL_INFO_SPEED, status.payloadDownloadRate},
        {KEY_DL_INFO_DATA, status.totalPayloadDownload},
        {KEY_UP_INFO_SPEED, status.payloadUploadRate},
        {KEY_UP_INFO_DATA, status.totalPayloadUpload},
        {KEY_DL_RATE_LIMIT, source.downloadSpeedLimit},
        {KEY_UP_RATE_LIMIT, source.uploadSpeedLimit},
        {KEY_LAST_EXTERNAL_ADDRESS_V4, source.lastExternalIPv4Address},
        {KEY_LAST_EXTERNAL_ADDRESS_V6, source.lastExternalIPv6Address},
        {KEY_DHT_NODES, status.dhtNodes},
        {KEY_CONNECTION_STATUS, ServerState::connectionStatus(source.isListening, status.hasIncomingConnections)}
    });
}

void TransferController::speedLimitsModeAction()
{
    setResult(BitTorrent::Session::instance()->isAlternativeGlobalSpeedLimitEnabled() ? u"1"_s : u"0"_s);
}

void TransferController::setSpeedLimitsModeAction()
{
    requireParams({PARAM_MODE});

    const std::optional<int> mode = Utils::String::parseInt(params().value(PARAM_MODE));
    if (!mode)
        throw APIError(APIErrorType::BadParams, tr("'mode': invalid argument"));

    // Any nonzero integer enables the alternative limits, so "2" and "-1" act like "1".
    BitTorrent::Session::instance()->setAlternativeGlobalSpeedLimitEnabled(*mode != 0);
}

// The outcome depends on the current state, so sending the request twice restores the original
// mode; setSpeedLimitsModeAction() can be repeated without that effect.
void TransferController::toggleSpeedLimitsModeAction()
{
    BitTorrent::Session *session = BitTorrent::Session::instance();
    session->setAlternativeGlobalSpeedLimitEnabled(!session->isAlternativeGlobalSpeedLimitEnabled());
}

void TransferController::uploadLimitAction()
{
    setResult(QString::number(BitTorrent::Session::instance()->uploadSpeedLimit()));
}

void TransferController::downloadLimitAction()
{
    setResult(QString::number(BitTorrent::Session::instance()->downloadSpeedLimit()));
}

void TransferController::setUploadLimitAction()
{
    // Without this check a request lacking the parameter would read as empty text, which
    // parseSpeedLimit() turns into -1, lifting the limit.
    requireParams({PARAM_LIMIT});
    BitTorrent::Session::instance()->setUploadSpeedLimit(parseSpeedLimit(params().value(PARAM_LIMIT)));
}

void TransferController::setDownloadLimitAction()
{
    requireParams({PARAM_LIMIT});
    BitTorrent::Session::instance()->setDownloadSpeedLimit(parseSpeedLimit(params().value(PARAM_LIMIT)));
}

void TransferController::banPeersAction()
{
    requireParams({PARAM_PEERS});

    BitTorrent::Session *session = BitTorrent::Session::instance();
    // Colons occur inside IPv6 addresses and before ports, so entries are separated by '|'
    // instead.
    const QStringList peers = params().value(PARAM_PEERS).split(u'|');
    for (const QString &peer : peers)
    {
        // Malformed entries are skipped: the others are still banned.
        const BitTorrent::PeerAddress address = BitTorrent::PeerAddress::parse(peer.trimmed());
        // Only the IP is passed on, so the ban does not depend on the port given in the entry.
        if (!address.ip.isNull())
            session->banIP(address.ip.toString());
    }
}
