#include "serializetorrent.h"

#include <QDateTime>
#include <QStringList>

#include "torrent/infohash.h"
#include "torrent/torrent.h"
#include "torrent/trackerentrystatus.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    QString torrentStateToString(const BitTorrent::TorrentState state)
    {
        using BitTorrent::TorrentState;

        switch (state)
        {
        case TorrentState::ForcedDownloading:
            return u"forcedDL"_s;
        case TorrentState::Downloading:
            return u"downloading"_s;
        case TorrentState::ForcedDownloadingMetadata:
            return u"forcedMetaDL"_s;
        case TorrentState::DownloadingMetadata:
            return u"metaDL"_s;
        case TorrentState::StalledDownloading:
            return u"stalledDL"_s;
        case TorrentState::ForcedUploading:
            return u"forcedUP"_s;
        case TorrentState::Uploading:
            return u"uploading"_s;
        case TorrentState::StalledUploading:
            return u"stalledUP"_s;
        case TorrentState::CheckingResumeData:
            return u"checkingResumeData"_s;
        case TorrentState::QueuedDownloading:
            return u"queuedDL"_s;
        case TorrentState::QueuedUploading:
            return u"queuedUP"_s;
        case TorrentState::CheckingUploading:
            return u"checkingUP"_s;
        case TorrentState::CheckingDownloading:
            return u"checkingDL"_s;
        case TorrentState::StoppedDownloading:
            return u"stoppedDL"_s;
        case TorrentState::StoppedUploading:
            return u"stoppedUP"_s;
        case TorrentState::Moving:
            return u"moving"_s;
        case TorrentState::MissingFiles:
            return u"missingFiles"_s;
        case TorrentState::Error:
            return u"error"_s;
        default:
            return u"unknown"_s;
        }
    }

    qint64 secondsSinceEpoch(const QDateTime &dateTime)
    {
        return dateTime.isValid() ? dateTime.toSecsSinceEpoch() : -1;
    }

    QString joinTags(const TagSet &tags)
    {
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(tags.size()));
        for (const Tag &tag : tags)
            texts.append(tag.toString());
        return texts.join(u", ");
    }
}

QVariantMap serializeTorrent(const BitTorrent::Torrent &torrent)
{
    const BitTorrent::InfoHash infoHash = torrent.infoHash();
    const int queuePosition = torrent.queuePosition();
    const qint64 addedOn = secondsSinceEpoch(torrent.addedTime());
    const qlonglong timeSinceActivity = torrent.timeSinceActivity();
    const bool hasMetadata = torrent.hasMetadata();

    // The integer widths matter: clients and the sync scope compare values by type.
    return {
        {u"hash"_s, torrent.id().toString()},
        {u"infohash_v1"_s, infoHash.v1().toString()},
        {u"infohash_v2"_s, infoHash.v2().toString()},
        {u"name"_s, torrent.name()},
        {u"magnet_uri"_s, torrent.createMagnetURI()},
        {u"size"_s, static_cast<qlonglong>(torrent.wantedSize())},
        {u"progress"_s, static_cast<double>(torrent.progress())},
        {u"dlspeed"_s, torrent.downloadPayloadRate()},
        {u"upspeed"_s, torrent.uploadPayloadRate()},
        {u"priority"_s, ((queuePosition < 0) ? 0 : (queuePosition + 1))},
        {u"num_seeds"_s, torrent.seedsCount()},
        {u"num_complete"_s, torrent.totalSeedsCount()},
        {u"num_leechs"_s, torrent.leechsCount()},
        {u"num_incomplete"_s, torrent.totalLeechersCount()},
        {u"state"_s, torrentStateToString(torrent.state())},
        {u"eta"_s, static_cast<qlonglong>(torrent.eta())},
        {u"seq_dl"_s, torrent.isSequentialDownload()},
        {u"f_l_piece_prio"_s, torrent.hasFirstLastPiecePriority()},
        {u"category"_s, torrent.category()},
        {u"tags"_s, joinTags(torrent.tags())},
        {u"super_seeding"_s, torrent.superSeeding()},
        {u"force_start"_s, torrent.isForced()},
        {u"save_path"_s, torrent.savePath().toString()},
        {u"download_path"_s, torrent.downloadPath().toString()},
        {u"content_path"_s, torrent.contentPath().toString()},
        {u"root_path"_s, torrent.rootPath().toString()},
        {u"added_on"_s, static_cast<qlonglong>(addedOn)},
        {u"completion_on"_s, static_cast<qlonglong>(secondsSinceEpoch(torrent.completionTime()))},
        {u"tracker"_s, torrent.currentTracker()},
        {u"trackers_count"_s, static_cast<qlonglong>(torrent.trackers().size())},
        {u"dl_limit"_s, torrent.downloadLimit()},
        {u"up_limit"_s, torrent.uploadLimit()},
        {u"downloaded"_s, static_cast<qlonglong>(torrent.totalDownload())},
        {u"uploaded"_s, static_cast<qlonglong>(torrent.totalUpload())},
        {u"downloaded_session"_s, static_cast<qlonglong>(torrent.totalPayloadDownload())},
        {u"uploaded_session"_s, static_cast<qlonglong>(torrent.totalPayloadUpload())},
        {u"amount_left"_s, static_cast<qlonglong>(torrent.remainingSize())},
        {u"completed"_s, static_cast<qlonglong>(torrent.completedSize())},
        {u"max_ratio"_s, static_cast<double>(torrent.maxRatio())},
        {u"max_seeding_time"_s, torrent.maxSeedingTime()},
        {u"max_inactive_seeding_time"_s, torrent.maxInactiveSeedingTime()},
        {u"ratio"_s, static_cast<double>(torrent.realRatio())},
        {u"ratio_limit"_s, static_cast<double>(torrent.ratioLimit())},
        {u"popularity"_s, static_cast<double>(torrent.popularity())},
        {u"seeding_time_limit"_s, torrent.seedingTimeLimit()},
        {u"inactive_seeding_time_limit"_s, torrent.inactiveSeedingTimeLimit()},
        {u"seen_complete"_s, static_cast<qlonglong>(secondsSinceEpoch(torrent.lastSeenComplete()))},
        {u"auto_tmm"_s, torrent.isAutoTMMEnabled()},
        {u"time_active"_s, static_cast<qlonglong>(torrent.activeTime())},
        {u"seeding_time"_s, static_cast<qlonglong>(torrent.finishedTime())},
        {u"last_activity"_s, static_cast<qlonglong>((timeSinceActivity < 0)
                ? addedOn
                : (QDateTime::currentSecsSinceEpoch() - timeSinceActivity))},
        {u"availability"_s, static_cast<double>(torrent.distributedCopies())},
        {u"reannounce"_s, static_cast<qlonglong>(torrent.nextAnnounce())},
        {u"comment"_s, torrent.comment()},
        {u"private"_s, (hasMetadata ? QVariant(torrent.isPrivate()) : QVariant())},
        {u"total_size"_s, static_cast<qlonglong>(hasMetadata ? torrent.totalSize() : -1)},
        {u"has_metadata"_s, hasMetadata}
    };
}

QVariantList getTrackers(const BitTorrent::Torrent *const torrent)
{
    using BitTorrent::TrackerAnnounceState;

    const QList<BitTorrent::TrackerEntryStatus> trackers = torrent->trackers();

    QVariantList result;
    result.reserve(trackers.size());
    for (const BitTorrent::TrackerEntryStatus &tracker : trackers)
    {
        // Both failure states read as "not working" to clients.
        const bool isFailed = (tracker.state == TrackerAnnounceState::TrackerError)
                || (tracker.state == TrackerAnnounceState::Unreachable);
        const int status = isFailed ? static_cast<int>(TrackerAnnounceState::NotWorking) : static_cast<int>(tracker.state);

        result.append(QVariantMap {
            {u"url"_s, tracker.url},
            {u"tier"_s, tracker.tier},
            {u"status"_s, status},
            {u"msg"_s, tracker.message},
            {u"num_peers"_s, tracker.numPeers},
            {u"num_seeds"_s, tracker.numSeeds},
            {u"num_leeches"_s, tracker.numLeeches},
            {u"num_downloaded"_s, tracker.numDownloaded}
        });
    }
    return result;
}
