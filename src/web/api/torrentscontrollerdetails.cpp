// The actions of TorrentsController that show and change the details of
// torrents: queue positions, limits, trackers, web seeds, peers, files,
// renames, export and locations.

#include "torrentscontroller.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QVariant>

#include "session/session.h"
#include "torrent/peeraddress.h"
#include "torrent/peerinfo.h"
#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "torrent/trackerentry.h"
#include "torrent/trackerentrystatus.h"
#include "web/apierror.h"
#include "serializetorrent.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A decimal 64-bit integer, 0 for any other text; passed on as the
    // engine's 32-bit value, saturated rather than wrapped.
    int readSaturatedInt(const QString &text)
    {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok, 10);
        if (!ok)
            return 0;
        return static_cast<int>(std::clamp<qlonglong>(value, std::numeric_limits<int>::min()
                , std::numeric_limits<int>::max()));
    }

    QList<BitTorrent::TorrentID> readIdList(const QString &hashes)
    {
        QList<BitTorrent::TorrentID> ids;
        for (const QString &piece : hashes.split(u'|'))
            ids.append(BitTorrent::TorrentID::fromString(piece));
        return ids;
    }

    void requireQueueing()
    {
        if (!BitTorrent::Session::instance()->isQueueingSystemEnabled())
            throw APIError(APIErrorType::Conflict, TorrentsController::tr("Torrent queueing must be enabled"));
    }

    QJsonObject limitsOf(const QString &hashes, int (BitTorrent::Torrent::*limit)() const)
    {
        QJsonObject result;
        for (const QString &piece : hashes.split(u'|'))
        {
            const BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->getTorrent(
                    BitTorrent::TorrentID::fromString(piece));
            result[piece] = torrent ? (torrent->*limit)() : -1;
        }
        return result;
    }

    // The URL in its decoded form; BadParams when it is no URL or not of a
    // scheme a web seed can have.
    QUrl checkWebSeedUrl(const QString &text)
    {
        const QString decoded = QUrl::fromPercentEncoding(text.toLatin1());
        const QUrl url {decoded, QUrl::StrictMode};
        if (!url.isValid())
            throw APIError(APIErrorType::BadParams, TorrentsController::tr("\"%1\" is not a valid URL").arg(decoded));

        const QStringList schemes {u"http"_s, u"https"_s, u"ftp"_s};
        if (!schemes.contains(url.scheme()))
        {
            throw APIError(APIErrorType::BadParams
                    , TorrentsController::tr("URL scheme must be one of [%1]").arg(schemes.join(u", ")));
        }
        return url;
    }

    QList<QUrl> checkWebSeedUrls(const QString &text)
    {
        QList<QUrl> urls;
        for (const QString &piece : text.split(u'|', Qt::SkipEmptyParts))
            urls.append(checkWebSeedUrl(piece));
        return urls;
    }
}

BitTorrent::Torrent *TorrentsController::requireTorrent() const
{
    requireParams({u"hash"_s});

    const auto id = BitTorrent::TorrentID::fromString(params()[u"hash"_s]);
    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->getTorrent(id);
    if (!torrent)
        throw APIError(APIErrorType::NotFound);
    return torrent;
}

void TorrentsController::increasePrioAction()
{
    requireParams({u"hashes"_s});
    requireQueueing();
    BitTorrent::Session::instance()->increaseTorrentsQueuePos(readIdList(params()[u"hashes"_s]));
}

void TorrentsController::decreasePrioAction()
{
    requireParams({u"hashes"_s});
    requireQueueing();
    BitTorrent::Session::instance()->decreaseTorrentsQueuePos(readIdList(params()[u"hashes"_s]));
}

void TorrentsController::topPrioAction()
{
    requireParams({u"hashes"_s});
    requireQueueing();
    BitTorrent::Session::instance()->topTorrentsQueuePos(readIdList(params()[u"hashes"_s]));
}

void TorrentsController::bottomPrioAction()
{
    requireParams({u"hashes"_s});
    requireQueueing();
    BitTorrent::Session::instance()->bottomTorrentsQueuePos(readIdList(params()[u"hashes"_s]));
}

void TorrentsController::uploadLimitAction()
{
    requireParams({u"hashes"_s});
    setResult(limitsOf(params()[u"hashes"_s], &BitTorrent::Torrent::uploadLimit));
}

void TorrentsController::downloadLimitAction()
{
    requireParams({u"hashes"_s});
    setResult(limitsOf(params()[u"hashes"_s], &BitTorrent::Torrent::downloadLimit));
}

void TorrentsController::setUploadLimitAction()
{
    requireParams({u"hashes"_s, u"limit"_s});

    int limit = readSaturatedInt(params()[u"limit"_s]);
    if (limit == 0)
        limit = -1;
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [limit](BitTorrent::Torrent *torrent)
    {
        torrent->setUploadLimit(limit);
    });
}

void TorrentsController::setDownloadLimitAction()
{
    requireParams({u"hashes"_s, u"limit"_s});

    int limit = readSaturatedInt(params()[u"limit"_s]);
    if (limit == 0)
        limit = -1;
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [limit](BitTorrent::Torrent *torrent)
    {
        torrent->setDownloadLimit(limit);
    });
}

void TorrentsController::setShareLimitsAction()
{
    requireParams({u"hashes"_s, u"ratioLimit"_s, u"seedingTimeLimit"_s, u"inactiveSeedingTimeLimit"_s});

    const qreal ratioLimit = params()[u"ratioLimit"_s].toDouble();
    const int seedingTimeLimit = readSaturatedInt(params()[u"seedingTimeLimit"_s]);
    const int inactiveSeedingTimeLimit = readSaturatedInt(params()[u"inactiveSeedingTimeLimit"_s]);
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [&](BitTorrent::Torrent *torrent)
    {
        torrent->setRatioLimit(ratioLimit);
        torrent->setSeedingTimeLimit(seedingTimeLimit);
        torrent->setInactiveSeedingTimeLimit(inactiveSeedingTimeLimit);
    });
}

void TorrentsController::trackersAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();
    const BitTorrent::Session *session = BitTorrent::Session::instance();

    int seedsDHT = 0, seedsPeX = 0, seedsLSD = 0, leechesDHT = 0, leechesPeX = 0, leechesLSD = 0;
    for (const BitTorrent::PeerInfo &peer : torrent->peers())
    {
        if (peer.isConnecting())
            continue;

        if (peer.isSeed())
        {
            seedsDHT += peer.fromDHT();
            seedsPeX += peer.fromPeX();
            seedsLSD += peer.fromLSD();
        }
        else
        {
            leechesDHT += peer.fromDHT();
            leechesPeX += peer.fromPeX();
            leechesLSD += peer.fromLSD();
        }
    }

    const bool isPrivate = torrent->isPrivate();
    const QString privateMessage = isPrivate
            ? QCoreApplication::translate("TrackerListWidget", "This torrent is private") : QString();
    const auto summaryRow = [&](const QString &url, const bool enabled, const int seeds, const int leeches)
    {
        return QJsonObject {
            {u"url"_s, url},
            {u"tier"_s, -1},
            {u"status"_s, (enabled && !isPrivate) ? 2 : 0},
            {u"msg"_s, privateMessage},
            {u"num_peers"_s, 0},
            {u"num_seeds"_s, seeds},
            {u"num_leeches"_s, leeches},
            {u"num_downloaded"_s, 0}
        };
    };

    QJsonArray result {
        summaryRow(u"** [DHT] **"_s, session->isDHTEnabled(), seedsDHT, leechesDHT),
        summaryRow(u"** [PeX] **"_s, session->isPeXEnabled(), seedsPeX, leechesPeX),
        summaryRow(u"** [LSD] **"_s, session->isLSDEnabled(), seedsLSD, leechesLSD)
    };
    for (const QVariant &tracker : getTrackers(torrent))
        result.append(QJsonObject::fromVariantMap(tracker.toMap()));
    setResult(result);
}

void TorrentsController::addTrackersAction()
{
    requireParams({u"hash"_s, u"urls"_s});

    BitTorrent::Torrent *torrent = requireTorrent();
    torrent->addTrackers(BitTorrent::parseTrackerEntries(params()[u"urls"_s]));
}

void TorrentsController::editTrackerAction()
{
    requireParams({u"hash"_s, u"origUrl"_s, u"newUrl"_s});

    BitTorrent::Torrent *torrent = requireTorrent();
    const QUrl origUrl {params()[u"origUrl"_s], QUrl::TolerantMode};
    const QUrl newUrl {params()[u"newUrl"_s], QUrl::TolerantMode};
    if (origUrl == newUrl)
        return;
    if (!newUrl.isValid())
        throw APIError(APIErrorType::BadParams, u"New tracker URL is invalid"_s);

    bool found = false;
    QList<BitTorrent::TrackerEntry> entries;
    for (const BitTorrent::TrackerEntryStatus &tracker : torrent->trackers())
    {
        const QUrl trackerUrl {tracker.url, QUrl::TolerantMode};
        if (trackerUrl == newUrl)
            throw APIError(APIErrorType::Conflict, u"New tracker URL already exists"_s);

        if (trackerUrl == origUrl)
        {
            found = true;
            entries.append({newUrl.toString(), tracker.tier});
        }
        else
        {
            entries.append({tracker.url, tracker.tier});
        }
    }
    if (!found)
        throw APIError(APIErrorType::Conflict, u"Tracker not found"_s);

    torrent->replaceTrackers(entries);
    if (!torrent->isStopped())
        torrent->forceReannounce(-1);
}

void TorrentsController::removeTrackersAction()
{
    requireParams({u"hash"_s, u"urls"_s});

    QStringList urls;
    for (const QString &piece : params()[u"urls"_s].split(u'|', Qt::SkipEmptyParts))
        urls.append(QUrl::fromPercentEncoding(piece.toLatin1()));

    const QList<BitTorrent::Torrent *> torrents = (params()[u"hash"_s] == u"*")
            ? BitTorrent::Session::instance()->torrents()
            : QList<BitTorrent::Torrent *> {requireTorrent()};
    for (BitTorrent::Torrent *torrent : torrents)
        torrent->removeTrackers(urls);
}

void TorrentsController::webseedsAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();

    QJsonArray result;
    for (const QUrl &url : torrent->urlSeeds())
        result.append(QJsonObject {{u"url"_s, url.toString()}});
    setResult(result);
}

void TorrentsController::addWebSeedsAction()
{
    requireParams({u"hash"_s, u"urls"_s});

    BitTorrent::Torrent *torrent = requireTorrent();
    torrent->addUrlSeeds(checkWebSeedUrls(params()[u"urls"_s]));
}

void TorrentsController::removeWebSeedsAction()
{
    requireParams({u"hash"_s, u"urls"_s});

    BitTorrent::Torrent *torrent = requireTorrent();
    torrent->removeUrlSeeds(checkWebSeedUrls(params()[u"urls"_s]));
}

void TorrentsController::editWebSeedAction()
{
    requireParams({u"hash"_s, u"origUrl"_s, u"newUrl"_s});

    BitTorrent::Torrent *torrent = requireTorrent();
    const QUrl origUrl = checkWebSeedUrl(params()[u"origUrl"_s]);
    const QUrl newUrl = checkWebSeedUrl(params()[u"newUrl"_s]);
    if (origUrl == newUrl)
        return;
    if (!torrent->urlSeeds().contains(origUrl))
        throw APIError(APIErrorType::Conflict, tr("\"%1\" is not an existing URL").arg(origUrl.toString()));

    torrent->removeUrlSeeds({origUrl});
    torrent->addUrlSeeds({newUrl});
}

void TorrentsController::addPeersAction()
{
    requireParams({u"hashes"_s, u"peers"_s});

    const QStringList pieces = params()[u"peers"_s].split(u'|');
    QList<BitTorrent::PeerAddress> peers;
    for (const QString &piece : pieces)
    {
        const BitTorrent::PeerAddress peer = BitTorrent::PeerAddress::parse(piece.trimmed());
        if (!peer.ip.isNull())
            peers.append(peer);
    }
    if (peers.isEmpty())
        throw APIError(APIErrorType::BadParams, u"No valid peers were specified"_s);

    QJsonObject result;
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [&](BitTorrent::Torrent *torrent)
    {
        const auto added = std::count_if(peers.cbegin(), peers.cend(), [torrent](const BitTorrent::PeerAddress &peer)
        {
            return torrent->connectPeer(peer);
        });
        result[torrent->id().toString()] = QJsonObject {
            {u"added"_s, static_cast<int>(added)},
            {u"failed"_s, static_cast<int>(pieces.size() - added)}
        };
    });
    setResult(result);
}
