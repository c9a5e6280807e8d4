#include "synccontroller.h"

#include <optional>

#include <QJsonObject>
#include <QVariantHash>

#include "core/string.h"
#include "network/geoipmanager.h"
#include "session/session.h"
#include "settings/preferences.h"
#include "torrent/peerinfo.h"
#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
#include "web/apierror.h"
#include "mapdiff.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Response ids run from 1 to this, then start again at 1.
    const int MAX_RESPONSE_ID = 1000000;

    const QString KEY_RESPONSE_ID = u"rid"_s;
    const QString KEY_FULL_UPDATE = u"full_update"_s;

    const QString KEY_PEERS = u"peers"_s;
    const QString KEY_SHOW_FLAGS = u"show_flags"_s;

    const QString KEY_PEER_IP = u"ip"_s;
    const QString KEY_PEER_PORT = u"port"_s;
    const QString KEY_PEER_CLIENT = u"client"_s;
    const QString KEY_PEER_ID_CLIENT = u"peer_id_client"_s;
    const QString KEY_PEER_PROGRESS = u"progress"_s;
    const QString KEY_PEER_DOWN_SPEED = u"dl_speed"_s;
    const QString KEY_PEER_UP_SPEED = u"up_speed"_s;
    const QString KEY_PEER_TOTAL_DOWNLOADED = u"downloaded"_s;
    const QString KEY_PEER_TOTAL_UPLOADED = u"uploaded"_s;
    const QString KEY_PEER_CONNECTION_TYPE = u"connection"_s;
    const QString KEY_PEER_FLAGS = u"flags"_s;
    const QString KEY_PEER_FLAGS_DESCRIPTION = u"flags_desc"_s;
    const QString KEY_PEER_RELEVANCE = u"relevance"_s;
    const QString KEY_PEER_FILES = u"files"_s;
    const QString KEY_PEER_COUNTRY_CODE = u"country_code"_s;
    const QString KEY_PEER_COUNTRY = u"country"_s;

    const QString PARAM_HASH = u"hash"_s;
    const QString PARAM_RID = u"rid"_s;

    // Absent, malformed or out-of-range ids read as 0, which asks for a full answer.
    int responseIdParam(const QString &text)
    {
        return Utils::String::parseInt(text).value_or(0);
    }

    int nextResponseId(const int lastId)
    {
        return (lastId % MAX_RESPONSE_ID) + 1;
    }

    // `info` is null while the torrent has no metadata.
    QVariantMap peerRecord(const BitTorrent::PeerInfo &peer, const BitTorrent::TorrentInfo *info
            , const bool resolveCountries)
    {
        const BitTorrent::PeerAddress address = peer.address();
        QVariantMap record {
            {KEY_PEER_IP, address.ip.toString()},
            {KEY_PEER_PORT, static_cast<int>(address.port)},
            {KEY_PEER_CLIENT, peer.client()},
            {KEY_PEER_ID_CLIENT, peer.peerIdClient()},
            {KEY_PEER_PROGRESS, peer.progress()},
            {KEY_PEER_DOWN_SPEED, peer.payloadDownSpeed()},
            {KEY_PEER_UP_SPEED, peer.payloadUpSpeed()},
            {KEY_PEER_TOTAL_DOWNLOADED, peer.totalDownload()},
            {KEY_PEER_TOTAL_UPLOADED, peer.totalUpload()},
            {KEY_PEER_CONNECTION_TYPE, peer.connectionType()},
            {KEY_PEER_FLAGS, peer.flags()},
            {KEY_PEER_FLAGS_DESCRIPTION, peer.flagsDescription()},
            {KEY_PEER_RELEVANCE, peer.relevance()}
        };

        if (info)
        {
            QStringList files;
            for (const Path &filePath : info->filesForPiece(peer.downloadingPieceIndex()))
                files.append(filePath.toString());
            record[KEY_PEER_FILES] = files.join(u'\n');
        }

        if (resolveCountries)
        {
            const QString country = peer.country();
            record[KEY_PEER_COUNTRY_CODE] = country.toLower();
            record[KEY_PEER_COUNTRY] = Net::GeoIPManager::countryName(country);
        }

        return record;
    }
}

void SyncController::updateFreeDiskSpace(const qint64 freeSpaceSize)
{
    m_freeSpaceOnDisk = freeSpaceSize;
}

void SyncController::torrentPeersAction()
{
    const auto id = BitTorrent::TorrentID::fromString(params().value(PARAM_HASH));
    // The id may be stale (a torrent is re-keyed when a hybrid's metadata
    // arrives): a torrent that is not found is an error, never a null used.
    const BitTorrent::Torrent *torrent = id.isValid() ? BitTorrent::Session::instance()->getTorrent(id) : nullptr;
    if (!torrent)
        throw APIError(APIErrorType::NotFound);

    const bool resolveCountries = Preferences::instance()->resolvePeerCountries();
    const std::optional<BitTorrent::TorrentInfo> info = torrent->hasMetadata()
            ? std::optional(torrent->info()) : std::nullopt;

    QVariantHash peers;
    for (const BitTorrent::PeerInfo &peer : torrent->peers())
    {
        const BitTorrent::PeerAddress address = peer.address();
        // Peers without an IP address (I2P) have nothing to be listed under.
        if (address.ip.isNull())
            continue;
        peers.insert(address.toString(), peerRecord(peer, (info ? &*info : nullptr), resolveCountries));
    }

    QVariantMap data {
        {KEY_SHOW_FLAGS, resolveCountries},
        {KEY_PEERS, peers}
    };

    const int responseId = responseIdParam(params().value(PARAM_RID));
    int lastResponseId = 0;
    QVariantMap answer;
    bool isIncremental = false;
    if (responseId >= 1)
    {
        lastResponseId = m_lastPeersResponse.value(KEY_RESPONSE_ID).toInt();
        if (lastResponseId >= 1)
        {
            if (responseId == lastResponseId)
                m_acceptedPeersResponse = m_lastPeersResponse;
            if (m_acceptedPeersResponse.value(KEY_RESPONSE_ID).toInt() == responseId)
            {
                answer = MapDiff::diffMaps(m_acceptedPeersResponse, data);
                isIncremental = true;
            }
        }
    }

    if (!isIncremental)
    {
        m_acceptedPeersResponse.clear();
        answer = data;
        answer[KEY_FULL_UPDATE] = true;
    }

    const int newResponseId = nextResponseId(lastResponseId);
    data[KEY_RESPONSE_ID] = newResponseId;
    m_lastPeersResponse = data;
    answer[KEY_RESPONSE_ID] = newResponseId;
    setResult(QJsonObject::fromVariantMap(answer));
}
