// The actions of TorrentsController that show and change the details of
// torrents: queue positions, limits, trackers, web seeds, peers, files,
// renames, export and locations.

#include "torrentscontroller.h"

#include <algorithm>
#include <limits>
#include <map>

#include <QBitArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringTokenizer>
#include <QUrl>
#include <QVariant>

#include "core/datetime.h"
#include "core/downloadpriority.h"
#include "core/exceptions.h"
#include "core/fs.h"
#include "core/logger.h"
#include "core/path.h"
#include "core/sslkey.h"
#include "core/sslparameters.h"
#include "core/string.h"
#include "session/session.h"
#include "torrent/infohash.h"
#include "torrent/peeraddress.h"
#include "torrent/peerinfo.h"
#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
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
        // Text that does not fit 64 bits counts as unreadable too and gives 0, not the limit:
        // 5000000000 becomes 2147483647, but 99999999999999999999 becomes 0.
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok, 10);
        if (!ok)
            return 0;
        // The clamp has to come before the cast, which alone would keep the low 32 bits and turn
        // 4294967297 into 1.
        return static_cast<int>(std::clamp<qlonglong>(value, std::numeric_limits<int>::min()
                , std::numeric_limits<int>::max()));
    }

    // A file index or a priority: a decimal 32-bit integer.
    std::optional<int> readIndex(const QStringView text)
    {
        // Out of range text fails like text that is no number, so 4294967296 gives nullopt and
        // cannot wrap to index 0. Taking a view lets filesAction read pieces without copying them.
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        return ok ? std::optional<int>(value) : std::nullopt;
    }

    // The path as sent, before cleaning could fold a "." or ".." step away:
    // such a step names the torrent's folder itself or one outside it.
    void checkNoDotSteps(const QString &text, const char *message)
    {
        // Both separators are split on, whatever the platform. Whole steps are compared, so
        // "a/../b" and "a\..\b" are refused while "a..b" and "..." pass.
        const QStringList steps = text.split(QRegularExpression(u"[/\\\\]"_s));
        // The message arrives as untranslated text that the caller has marked with
        // QT_TRANSLATE_NOOP. It is translated here in the same "AbstractFileStorage" context; with
        // another context the translation would not be found.
        if (steps.contains(u"."_s) || steps.contains(u".."_s))
            throw APIError(APIErrorType::Conflict, QCoreApplication::translate("AbstractFileStorage", message).arg(text));
    }

    // A relative folder is taken from the default save path, so the folder
    // created and tested is the one the torrents will use.
    Path resolveLocation(const Path &path)
    {
        // An empty path is returned empty so that callers can test for it. Joined to the default
        // it would look like a real folder. With a default of /data, "films" becomes /data/films
        // and /mnt/x stays as it is.
        if (path.isEmpty() || path.isAbsolute())
            return path;
        return BitTorrent::Session::instance()->defaultSavePath() / path;
    }

    QList<BitTorrent::TorrentID> readIdList(const QString &hashes)
    {
        QList<BitTorrent::TorrentID> ids;
        // Each piece becomes an id without a lookup, and "all" is not treated specially, so the
        // queue actions need the hashes spelled out.
        for (const QString &piece : hashes.split(u'|'))
            ids.append(BitTorrent::TorrentID::fromString(piece));
        return ids;
    }

    void requireQueueing()
    {
        if (!BitTorrent::Session::instance()->isQueueingSystemEnabled())
            throw APIError(APIErrorType::Conflict, TorrentsController::tr("Torrent queueing must be enabled"));
    }

    // The four queue actions differ only in the move.
    void moveInQueue(const QString &hashes, void (BitTorrent::Session::*move)(const QList<BitTorrent::TorrentID> &))
    {
        // The queueing check runs before the ids are read or moved, so the move is not attempted
        // while queueing is off.
        requireQueueing();
        (BitTorrent::Session::instance()->*move)(readIdList(hashes));
    }

    QJsonObject limitsOf(const QString &hashes, int (BitTorrent::Torrent::*limit)() const)
    {
        // A JSON object keeps its members sorted and inserting in the middle
        // moves every member after it: the members are sorted here first, so
        // that each one is appended at the end.
        std::map<QString, int> limits;
        for (const QString &piece : hashes.split(u'|'))
        {
            // A piece that names no torrent still gets an entry, with -1, so the answer has a
            // member for each distinct piece sent. Pieces that repeat share one member.
            const BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->getTorrent(
                    BitTorrent::TorrentID::fromString(piece));
            limits.insert_or_assign(piece, torrent ? (torrent->*limit)() : -1);
        }

        QJsonObject result;
        for (const auto &[piece, value] : limits)
            result.insert(piece, value);
        return result;
    }

    // The URL in its decoded form; BadParams when it is no URL or not of a
    // scheme a web seed can have.
    QUrl checkWebSeedUrl(const QString &text)
    {
        // Decoding follows the split on "|" in the callers, so a URL that contains that character
        // can be sent with it written as %7C. Decoding first would cut such a URL in two.
        const QString decoded = QUrl::fromPercentEncoding(text.toLatin1());
        const QUrl url {decoded, QUrl::StrictMode};
        // Validity is tested before the scheme, so malformed text is reported as such and not as a
        // wrong scheme. Strict mode refuses characters that the tolerant mode would repair.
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
        // The whole list is checked before it is returned. One bad URL throws, and as the callers
        // pass the result straight to the torrent, none of the list is applied in that case.
        QList<QUrl> urls;
        for (const QString &piece : text.split(u'|', Qt::SkipEmptyParts))
            urls.append(checkWebSeedUrl(piece));
        return urls;
    }
}

// Does not return null: a hash that matches nothing throws NotFound, so callers can use the result
// at once. The torrent belongs to the session and must not be deleted by them.
BitTorrent::Torrent *TorrentsController::requireTorrent() const
{
    requireParams({u"hash"_s});

    const auto id = BitTorrent::TorrentID::fromString(params()[u"hash"_s]);
    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->getTorrent(id);
    if (!torrent)
        throw APIError(APIErrorType::NotFound);
    return torrent;
}

// The session receives the ids as one list instead of one call per torrent, which is why
// applyToTorrents is not used here.
void TorrentsController::increasePrioAction()
{
    requireParams({u"hashes"_s});
    moveInQueue(params()[u"hashes"_s], &BitTorrent::Session::increaseTorrentsQueuePos);
}

void TorrentsController::decreasePrioAction()
{
    requireParams({u"hashes"_s});
    moveInQueue(params()[u"hashes"_s], &BitTorrent::Session::decreaseTorrentsQueuePos);
}

void TorrentsController::topPrioAction()
{
    requireParams({u"hashes"_s});
    moveInQueue(params()[u"hashes"_s], &BitTorrent::Session::topTorrentsQueuePos);
}

void TorrentsController::bottomPrioAction()
{
    requireParams({u"hashes"_s});
    moveInQueue(params()[u"hashes"_s], &BitTorrent::Session::bottomTorrentsQueuePos);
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

    // Zero is turned into -1 below, and so is text that is no number, since it reads as 0. Large
    // values are capped: 5000000000 sets 2147483647. Negative values pass through unchanged.
    int limit = readSaturatedInt(params()[u"limit"_s]);
    if (limit == 0)
        limit = -1;
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [limit](BitTorrent::Torrent *torrent)
    {
        torrent->setUploadLimit(limit);
    });
    answerOnceRecorded();
}

void TorrentsController::setDownloadLimitAction()
{
    requireParams({u"hashes"_s, u"limit"_s});

    // Read by the same rule as the upload limit: 0 and unreadable text become -1, and values
    // beyond 32 bits are capped.
    int limit = readSaturatedInt(params()[u"limit"_s]);
    if (limit == 0)
        limit = -1;
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [limit](BitTorrent::Torrent *torrent)
    {
        torrent->setDownloadLimit(limit);
    });
    answerOnceRecorded();
}

void TorrentsController::setShareLimitsAction()
{
    requireParams({u"hashes"_s, u"ratioLimit"_s, u"seedingTimeLimit"_s, u"inactiveSeedingTimeLimit"_s});

    // A limit that is no number would read as 0 and stop the torrents the
    // moment they seed.
    const std::optional<double> ratioLimit = Utils::String::parseDouble(params()[u"ratioLimit"_s]);
    if (!ratioLimit)
    {
        throw APIError(APIErrorType::BadParams, tr("Invalid ratio limit: \"%1\". Expected a finite number")
                .arg(params()[u"ratioLimit"_s]));
    }
    // Parses twice on purpose. The first pass tells unreadable text apart, which readSaturatedInt
    // would silently turn into 0; the second narrows the value. "1.5" is refused, and 4294967296
    // is accepted as 2147483647.
    const auto timeLimit = [this](const QString &name)
    {
        bool ok = false;
        params()[name].toLongLong(&ok, 10);
        if (!ok)
            throw APIError(APIErrorType::BadParams, tr("Invalid %1: \"%2\". Expected a whole number of minutes").arg(name, params()[name]));
        return readSaturatedInt(params()[name]);
    };
    const int seedingTimeLimit = timeLimit(u"seedingTimeLimit"_s);
    const int inactiveSeedingTimeLimit = timeLimit(u"inactiveSeedingTimeLimit"_s);
    // The three values are complete at this point, so a refusal leaves each torrent unchanged.
    // Capturing by reference works because applyToTorrents runs the operation before it returns.
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [&](BitTorrent::Torrent *torrent)
    {
        torrent->setRatioLimit(*ratioLimit);
        torrent->setSeedingTimeLimit(seedingTimeLimit);
        torrent->setInactiveSeedingTimeLimit(inactiveSeedingTimeLimit);
    });
    answerOnceRecorded();
}

void TorrentsController::trackersAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();
    const BitTorrent::Session *session = BitTorrent::Session::instance();

    int seedsDHT = 0, seedsPeX = 0, seedsLSD = 0, leechesDHT = 0, leechesPeX = 0, leechesLSD = 0;
    // Peers still connecting are left out of the counts. The source flags are added as 0 or 1, and
    // a peer can have several: a seed found through both DHT and PeX raises seedsDHT and seedsPeX,
    // so the rows can add up to more than the number of peers.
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
    // Builds a row in the same shape as a tracker's, so that clients can show the three peer
    // sources in the tracker list. For a private torrent the status is 0 even when the source is
    // enabled in the session, and the message says why.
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

    // These three rows come first and in this order; the real trackers follow. The real rows come
    // from getTrackers, which infoAction uses too, so both requests describe a tracker alike.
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
    // Both addresses are compared as parsed URLs rather than as text, so spellings that parse to
    // the same URL count as equal.
    const QUrl origUrl {params()[u"origUrl"_s], QUrl::TolerantMode};
    const QUrl newUrl {params()[u"newUrl"_s], QUrl::TolerantMode};
    // An edit that changes nothing ends here, before the checks on the new URL and on whether the
    // tracker exists, and causes no announce.
    if (origUrl == newUrl)
        return;
    if (!newUrl.isValid())
        throw APIError(APIErrorType::BadParams, u"New tracker URL is invalid"_s);

    bool found = false;
    QList<BitTorrent::TrackerEntry> entries;
    // Builds the full replacement list and keeps each tier. With A in tier 0 and B in tier 1,
    // changing A to C gives C in tier 0 and B in tier 1. If C is already a tracker, the loop
    // throws, and the torrent is untouched because nothing is replaced until afterwards.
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
    // A running torrent announces at once so that the new tracker is contacted without waiting for
    // the next interval. A stopped one is not made to announce.
    if (!torrent->isStopped())
        torrent->forceReannounce(-1);
}

void TorrentsController::removeTrackersAction()
{
    requireParams({u"hash"_s, u"urls"_s});

    QStringList urls;
    // Split first and decode second, so that a tracker URL containing "|" can be sent with %7C in
    // its place.
    for (const QString &piece : params()[u"urls"_s].split(u'|', Qt::SkipEmptyParts))
        urls.append(QUrl::fromPercentEncoding(piece.toLatin1()));

    // "*" names every torrent of the session. requireTorrent stands in the other branch and is not
    // evaluated then; it would look for a torrent called "*" and answer NotFound.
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
    // Both URLs go through the same check and decoding, so they are comparable with each other and
    // with the stored seeds. An invalid one is refused before the torrent is changed.
    const QUrl origUrl = checkWebSeedUrl(params()[u"origUrl"_s]);
    const QUrl newUrl = checkWebSeedUrl(params()[u"newUrl"_s]);
    // Equal URLs return before the existence check. Such a request succeeds without effect even if
    // the torrent does not have the seed.
    if (origUrl == newUrl)
        return;
    if (!torrent->urlSeeds().contains(origUrl))
        throw APIError(APIErrorType::Conflict, tr("\"%1\" is not an existing URL").arg(origUrl.toString()));

    // The new seed is added only after the old one was found and removed, so an edit cannot work
    // as a plain addition.
    torrent->removeUrlSeeds({origUrl});
    torrent->addUrlSeeds({newUrl});
}

void TorrentsController::addPeersAction()
{
    requireParams({u"hashes"_s, u"peers"_s});

    // Every peer costs a connection attempt on every named torrent.
    const qsizetype maxPeers = 1000;
    const QString peersText = params().value(u"peers"_s);
    // The separators are counted before the text is split, so an oversized request is refused
    // without building its list: 999 separators make 1000 peers and pass, 1000 make 1001 and do
    // not. Unparsable and repeated pieces count too.
    if (const qsizetype count = peersText.count(u'|') + 1; count > maxPeers)
    {
        throw APIError(APIErrorType::BadParams, tr("Too many peers: %1 given, at most %2 per request.")
                .arg(QString::number(count), QString::number(maxPeers)));
    }

    const QStringList pieces = peersText.split(u'|');
    QList<BitTorrent::PeerAddress> peers;
    for (const QString &piece : pieces)
    {
        const BitTorrent::PeerAddress peer = BitTorrent::PeerAddress::parse(piece.trimmed());
        // Pieces that do not parse are left out without an error as long as one valid peer
        // remains. They show up later in the "failed" number.
        if (!peer.ip.isNull())
            peers.append(peer);
    }
    if (peers.isEmpty())
        throw APIError(APIErrorType::BadParams, u"No valid peers were specified"_s);

    QJsonObject result;
    // The answer has one member for each torrent that was found; hashes that match none have no
    // entry.
    applyToTorrents(params()[u"hashes"_s].split(u'|'), [&](BitTorrent::Torrent *torrent)
    {
        const int added = torrent->connectPeers(peers);
        result[torrent->id().toString()] = QJsonObject {
            {u"added"_s, added},
            {u"failed"_s, static_cast<int>(pieces.size() - added)}
        };
    });
    setResult(result);
}

void TorrentsController::propertiesAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();

    const BitTorrent::InfoHash infoHash = torrent->infoHash();
    const qlonglong totalDownload = torrent->totalDownload();
    const qlonglong totalUpload = torrent->totalUpload();
    // The time spent after finishing is taken off, because nothing is downloaded then and it would
    // pull the average down. With 1000 active and 400 finished, a total of 6000000 gives 6000000 /
    // 600 = 10000.
    const qlonglong downloadDuration = torrent->activeTime() - torrent->finishedTime();
    const qlonglong activeTime = torrent->activeTime();
    const int downloadLimit = torrent->downloadLimit();
    const int uploadLimit = torrent->uploadLimit();
    const qreal ratio = torrent->realRatio();
    const qreal popularity = torrent->popularity();
    const bool hasMetadata = torrent->hasMetadata();
    const bool isPrivate = torrent->isPrivate();

    // Above this a ratio reads as infinite.
    const qreal maxRatio = 9999.0;

    // -1 stands in for values that have no useful number: averages whose duration is not above
    // zero, which also avoids dividing by zero, limits of zero or less, and ratios above maxRatio.
    // Averages use integer division and drop the fraction. "private" is null until metadata is
    // known, while "is_private" is a plain boolean in both cases.
    setResult(QJsonObject {
        {u"infohash_v1"_s, infoHash.v1().toString()},
        {u"infohash_v2"_s, infoHash.v2().toString()},
        {u"name"_s, torrent->name()},
        {u"hash"_s, torrent->id().toString()},
        {u"time_elapsed"_s, torrent->activeTime()},
        {u"seeding_time"_s, torrent->finishedTime()},
        {u"eta"_s, torrent->eta()},
        {u"nb_connections"_s, torrent->connectionsCount()},
        {u"nb_connections_limit"_s, torrent->connectionsLimit()},
        {u"total_downloaded"_s, totalDownload},
        {u"total_downloaded_session"_s, torrent->totalPayloadDownload()},
        {u"total_uploaded"_s, totalUpload},
        {u"total_uploaded_session"_s, torrent->totalPayloadUpload()},
        {u"dl_speed"_s, torrent->downloadPayloadRate()},
        {u"dl_speed_avg"_s, (downloadDuration > 0) ? (totalDownload / downloadDuration) : -1},
        {u"up_speed"_s, torrent->uploadPayloadRate()},
        {u"up_speed_avg"_s, (activeTime > 0) ? (totalUpload / activeTime) : -1},
        {u"dl_limit"_s, (downloadLimit > 0) ? downloadLimit : -1},
        {u"up_limit"_s, (uploadLimit > 0) ? uploadLimit : -1},
        {u"total_wasted"_s, torrent->wastedSize()},
        {u"seeds"_s, torrent->seedsCount()},
        {u"seeds_total"_s, torrent->totalSeedsCount()},
        {u"peers"_s, torrent->leechsCount()},
        {u"peers_total"_s, torrent->totalLeechersCount()},
        {u"share_ratio"_s, (ratio > maxRatio) ? -1.0 : ratio},
        {u"popularity"_s, (popularity > maxRatio) ? -1.0 : popularity},
        {u"reannounce"_s, torrent->nextAnnounce()},
        {u"total_size"_s, torrent->totalSize()},
        {u"pieces_num"_s, torrent->piecesCount()},
        {u"piece_size"_s, static_cast<qint64>(torrent->pieceLength())},
        {u"pieces_have"_s, torrent->piecesHave()},
        {u"created_by"_s, torrent->creator()},
        {u"is_private"_s, torrent->isPrivate()},
        {u"private"_s, hasMetadata ? QJsonValue(isPrivate) : QJsonValue()},
        {u"addition_date"_s, Utils::DateTime::toSecsSinceEpoch(torrent->addedTime())},
        {u"last_seen"_s, Utils::DateTime::toSecsSinceEpoch(torrent->lastSeenComplete())},
        {u"completion_date"_s, Utils::DateTime::toSecsSinceEpoch(torrent->completionTime())},
        {u"creation_date"_s, Utils::DateTime::toSecsSinceEpoch(torrent->creationDate())},
        {u"save_path"_s, torrent->savePath().toString()},
        {u"download_path"_s, torrent->downloadPath().toString()},
        {u"comment"_s, torrent->comment()},
        {u"has_metadata"_s, torrent->hasMetadata()},
        {u"progress"_s, torrent->progress()}
    });
}

void TorrentsController::filesAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();
    const int filesCount = torrent->filesCount();

    QList<int> indexes;
    // Presence decides, not content. Without the parameter the whole file list is answered; sent
    // empty, it counts as one empty index and is refused in the loop.
    if (const auto iter = params().constFind(u"indexes"_s); iter != params().cend())
    {
        // Each index costs a record in the answer: a list longer than the
        // torrent's own file list could only repeat files, and would make the
        // answer as large as the client cares to ask for.
        const qsizetype count = iter.value().count(u'|') + 1;
        // With 3 files, "0|1|2|0" has 4 entries and is refused, while "2|2" passes and answers
        // file 2 twice. A negative file count skips this check, and the bounds check in the loop
        // then refuses the first index.
        if ((filesCount >= 0) && (count > filesCount))
        {
            throw APIError(APIErrorType::BadParams, tr("Too many file indexes: %1 given, the torrent has %2 files.")
                    .arg(QString::number(count), QString::number(filesCount)));
        }

        // Without metadata the first index already fails: nothing is split up front.
        for (const QStringView piece : QStringTokenizer(iter.value(), u'|'))
        {
            const std::optional<int> index = readIndex(piece);
            // Negative numbers are refused along with text that is no number, so the check against
            // filesCount needs to cover just the upper end.
            if (!index || (*index < 0))
                throw APIError(APIErrorType::Conflict, tr("\"%1\" is not a valid file index.").arg(piece));
            if (*index >= filesCount)
                throw APIError(APIErrorType::Conflict, tr("Index %1 is out of bounds.").arg(piece));
            // Indexes keep the order and repeats of the request, and the answer follows them.
            indexes.append(*index);
        }
    }
    else
    {
        for (int index = 0; index < filesCount; ++index)
            indexes.append(index);
    }

    QJsonArray result;
    // Without metadata there are no files to describe, and the answer is an empty array, not an
    // error.
    if (torrent->hasMetadata())
    {
        // The lists for the whole torrent are fetched once, outside the loop, since one call
        // covers all files.
        const QList<BitTorrent::DownloadPriority> priorities = torrent->filePriorities();
        const QList<qreal> progress = torrent->filesProgress();
        const QList<qreal> availability = torrent->availableFileFractions();
        const BitTorrent::TorrentInfo info = torrent->info();
        for (const int index : std::as_const(indexes))
        {
            // piece_range names the first and the last piece, both included, hence the minus one:
            // first 10 with count 4 gives [10, 13].
            const BitTorrent::TorrentInfo::PieceRange pieces = info.filePieces(index);
            // value() is used instead of operator[], so a list shorter than the file count gives a
            // default and no out of range access; for availability that default is -1.
            QJsonObject record {
                {u"index"_s, index},
                {u"progress"_s, progress.value(index)},
                {u"priority"_s, static_cast<int>(priorities.value(index))},
                {u"size"_s, torrent->fileSize(index)},
                {u"availability"_s, availability.value(index, -1)},
                {u"name"_s, torrent->filePath(index).data()},
                {u"piece_range"_s, QJsonArray {pieces.first, pieces.first + pieces.count - 1}}
            };
            // The seed state belongs to the torrent as a whole and is attached to file 0. A
            // request for "1|2" gets no is_seed member.
            if (index == 0)
                record[u"is_seed"_s] = torrent->isFinished();
            result.append(record);
        }
    }
    setResult(result);
}

void TorrentsController::filePrioAction()
{
    requireParams({u"hash"_s, u"id"_s, u"priority"_s});

    const auto id = BitTorrent::TorrentID::fromString(params()[u"hash"_s]);
    // The priority is validated before the torrent is looked up, so a bad priority is reported as
    // BadParams even when the hash is unknown too.
    const std::optional<int> priorityValue = readIndex(params()[u"priority"_s]);
    if (!priorityValue)
        throw APIError(APIErrorType::BadParams, tr("Priority must be an integer"));
    // The cast accepts any integer, also ones that no enumerator has, so the value must not be
    // used before the check that follows.
    const auto priority = static_cast<BitTorrent::DownloadPriority>(*priorityValue);
    // "Mixed" only describes a folder of files; no file can hold it.
    if (!BitTorrent::isValidDownloadPriority(priority) || (priority == BitTorrent::DownloadPriority::Mixed))
        throw APIError(APIErrorType::BadParams, tr("Priority is not valid"));

    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->getTorrent(id);
    if (!torrent)
        throw APIError(APIErrorType::NotFound);
    if (!torrent->hasMetadata())
        throw APIError(APIErrorType::Conflict, tr("Torrent's metadata has not yet downloaded"));

    const int filesCount = torrent->filesCount();
    // A local copy collects the changes. If a later id is refused, the torrent keeps its
    // priorities: with 3 files, "0|5" alters entry 0 of the copy and then throws on 5.
    QList<BitTorrent::DownloadPriority> priorities = torrent->filePriorities();
    bool changed = false;
    for (const QString &piece : params()[u"id"_s].split(u'|'))
    {
        const std::optional<int> index = readIndex(piece);
        if (!index)
            throw APIError(APIErrorType::BadParams, tr("File IDs must be integers"));
        // The index is also held against the list's own size, because it is used below to index
        // that list, whose length comes from a separate call.
        if ((*index < 0) || (*index >= filesCount) || (*index >= priorities.size()))
            throw APIError(APIErrorType::Conflict, tr("File ID is not valid"));
        if (priorities[*index] != priority)
        {
            priorities[*index] = priority;
            changed = true;
        }
    }

    // If each named file already has the priority, the torrent is not asked to apply it again.
    if (changed)
        torrent->prioritizeFiles(priorities);
}

void TorrentsController::pieceStatesAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();

    QJsonArray result;
    const QBitArray pieces = torrent->pieces();
    // A set bit becomes 2 and a clear one 0. The second loop then writes 1 for pieces being
    // downloaded, so it must come later: pieces 1,0,0 with downloading 0,1,0 give [2, 1, 0].
    for (qsizetype i = 0; i < pieces.size(); ++i)
        result.append(pieces.testBit(i) ? 2 : 0);

    // A bitmap of another length would name pieces the array does not have.
    const QBitArray downloading = torrent->downloadingPieces();
    for (qsizetype i = 0; i < std::min(downloading.size(), pieces.size()); ++i)
    {
        if (downloading.testBit(i))
            result[i] = 1;
    }
    setResult(result);
}

void TorrentsController::pieceHashesAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();

    QJsonArray result;
    // Before metadata arrives there are no piece hashes, and the answer is an empty array.
    if (torrent->hasMetadata())
    {
        for (const QByteArray &hash : torrent->info().pieceHashes())
            result.append(QString::fromLatin1(hash.toHex()));
    }
    setResult(result);
}

void TorrentsController::renameAction()
{
    requireParams({u"hash"_s, u"name"_s});

    const auto id = BitTorrent::TorrentID::fromString(params()[u"hash"_s]);
    // Trimming comes before the emptiness check, so a name of nothing but spaces or line breaks is
    // refused rather than stored blank.
    QString name = params()[u"name"_s].trimmed();
    if (name.isEmpty())
        throw APIError(APIErrorType::Conflict, tr("Incorrect torrent name"));

    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->getTorrent(id);
    if (!torrent)
        throw APIError(APIErrorType::NotFound);

    // Breaks inside the name become spaces to keep it on one line. The pattern tries "\r\n" as a
    // unit before a lone "\r", so "a\r\nb" becomes "a b" with one space, not two.
    name.replace(QRegularExpression(u"\r?\n|\r"_s), u" "_s);
    torrent->setName(name);
    answerOnceRecorded();
}

// Passes the member to call, so file and folder renames share the parameter checks and the error
// handling of renameInStorage.
void TorrentsController::renameFileAction()
{
    renameInStorage(&BitTorrent::AbstractFileStorage::renameFile);
}

void TorrentsController::renameFolderAction()
{
    renameInStorage(&BitTorrent::AbstractFileStorage::renameFolder);
}

void TorrentsController::renameInStorage(void (BitTorrent::AbstractFileStorage::*rename)(const Path &, const Path &))
{
    requireParams({u"hash"_s, u"oldPath"_s, u"newPath"_s});

    BitTorrent::Torrent *torrent = requireTorrent();
    // The raw texts are kept for the step check. It has to see them before Path is built from
    // them, as the Path could already have a ".." folded away.
    const QString oldPath = params()[u"oldPath"_s];
    const QString newPath = params()[u"newPath"_s];
    checkNoDotSteps(oldPath, QT_TRANSLATE_NOOP("AbstractFileStorage", "The old path is invalid: '%1'."));
    checkNoDotSteps(newPath, QT_TRANSLATE_NOOP("AbstractFileStorage", "The new path is invalid: '%1'."));
    try
    {
        (torrent->*rename)(Path(oldPath), Path(newPath));
    }
    catch (const RuntimeError &error)
    {
        // A rename the storage refuses becomes a Conflict with its own message. The throw also
        // skips answerOnceRecorded, so a failed rename is not answered as done.
        throw APIError(APIErrorType::Conflict, error.message());
    }
    answerOnceRecorded();
}

void TorrentsController::exportAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();

    const nonstd::expected<QByteArray, QString> result = torrent->exportToBuffer();
    // An export can fail, and the reason is passed on to the client instead of an empty file.
    if (!result)
        throw APIError(APIErrorType::Conflict, tr("Unable to export torrent file. Error: %1").arg(result.error()));

    // The download is named after the torrent's id, which needs no escaping in a file name, unlike
    // the torrent's display name.
    setResult(result.value(), u"application/x-bittorrent"_s, (torrent->id().toString() + u".torrent"));
}

void TorrentsController::SSLParametersAction()
{
    const BitTorrent::Torrent *torrent = requireTorrent();

    const BitTorrent::SSLParameters parameters = torrent->sslParameters();
    // PEM is ASCII, so reading the bytes as Latin-1 keeps them exactly, and setSSLParametersAction
    // can take the same texts back.
    setResult(QJsonObject {
        {u"ssl_certificate"_s, QString::fromLatin1(parameters.certificate.toPem())},
        {u"ssl_private_key"_s, QString::fromLatin1(parameters.privateKey.toPem())},
        {u"ssl_dh_params"_s, QString::fromLatin1(parameters.dhParams)}
    });
}

void TorrentsController::setSSLParametersAction()
{
    requireParams({u"hash"_s, u"ssl_certificate"_s, u"ssl_private_key"_s, u"ssl_dh_params"_s});

    BitTorrent::Torrent *torrent = requireTorrent();
    const BitTorrent::SSLParameters parameters {
        .certificate = QSslCertificate(params()[u"ssl_certificate"_s].toLatin1(), QSsl::Pem),
        .privateKey = Utils::SSLKey::load(params()[u"ssl_private_key"_s].toLatin1()),
        .dhParams = params()[u"ssl_dh_params"_s].toLatin1()
    };
    // The three parts are judged together after parsing. Text that is no certificate gives a null
    // one instead of an error, so this is where bad input gets noticed, before the torrent is
    // changed.
    if (!parameters.isValid())
        throw APIError(APIErrorType::BadData);

    torrent->setSSLParameters(parameters);
}

void TorrentsController::setLocationAction()
{
    requireParams({u"hashes"_s, u"location"_s});

    const QStringList hashes = params()[u"hashes"_s].split(u'|');
    // The text is trimmed before it is resolved, so a location of spaces alone ends up empty and
    // is refused below.
    const Path location = resolveLocation(Path(params()[u"location"_s].trimmed()));
    if (location.isEmpty())
        throw APIError(APIErrorType::BadParams, tr("Save path cannot be empty"));
    // The folder is created before the write test, which needs it to exist. Both come before the
    // torrents are touched, so none is moved to a folder that turns out unusable.
    if (!Utils::Fs::mkpath(location))
        throw APIError(APIErrorType::Conflict, tr("Cannot make save path"));
    if (!Utils::Fs::isWritable(location))
        throw APIError(APIErrorType::AccessDenied, tr("Cannot write to directory"));

    applyToTorrents(hashes, [&location](BitTorrent::Torrent *torrent)
    {
        // Logged before the change, because savePath() is read here for the "from" part and is
        // about to be replaced.
        LogMsg(tr("WebUI Set location: moving \"%1\", from \"%2\" to \"%3\"")
                .arg(torrent->name(), torrent->savePath().toString(), location.toString()));
        // Automatic management is turned off first, so a torrent that had it gets the given
        // location as well. setSavePathAction and setDownloadPathAction pass over such torrents
        // instead.
        torrent->setAutoTMMEnabled(false);
        torrent->setSavePath(location);
    });
}

void TorrentsController::setSavePathAction()
{
    requireParams({u"id"_s, u"path"_s});

    // Although the parameter is called "id", it takes a "|" separated list, and a lone "all" works
    // through applyToTorrents.
    const QStringList ids = params()[u"id"_s].split(u'|');
    const Path path = resolveLocation(Path(params()[u"path"_s]));
    // An empty path survives resolveLocation and is refused here. setDownloadPathAction, in
    // contrast, accepts it.
    if (path.isEmpty())
        throw APIError(APIErrorType::BadParams, tr("Save path cannot be empty"));
    if (!Utils::Fs::mkpath(path))
        throw APIError(APIErrorType::Conflict, tr("Cannot create target directory"));
    if (!Utils::Fs::isWritable(path))
        throw APIError(APIErrorType::AccessDenied, tr("Cannot write to directory"));

    applyToTorrents(ids, [&path](BitTorrent::Torrent *torrent)
    {
        // Torrents under automatic management keep their path and are passed over without an
        // error, so a successful answer does not mean that each named torrent was changed.
        if (!torrent->isAutoTMMEnabled())
            torrent->setSavePath(path);
    });
}

void TorrentsController::setDownloadPathAction()
{
    requireParams({u"id"_s, u"path"_s});

    const QStringList ids = params()[u"id"_s].split(u'|');
    // A relative path is taken from the default save path here too, not from a default for
    // downloads.
    const Path path = resolveLocation(Path(params()[u"path"_s]));
    // Empty: incomplete data stays in the save path; there is no folder to check.
    if (!path.isEmpty())
    {
        if (!Utils::Fs::mkpath(path))
            throw APIError(APIErrorType::Conflict, tr("Cannot create target directory"));
        if (!Utils::Fs::isWritable(path))
            throw APIError(APIErrorType::AccessDenied, tr("Cannot write to directory"));
    }

    applyToTorrents(ids, [&path](BitTorrent::Torrent *torrent)
    {
        // As with the save path, automatically managed torrents are skipped silently. For the
        // others an empty path is passed on as it is.
        if (!torrent->isAutoTMMEnabled())
            torrent->setDownloadPath(path);
    });
}
