/*
 * Turns the engine's cumulative counters into rates and totals, and carries the all-time totals
 * from one run to the next through a settings file. The constructor looks up where each counter
 * sits in a report and loads the saved totals. Each accepted update() then compares its report
 * with the figures left in m_status by the one before, replaces them, and may call save(). Saving
 * by interval stays off until startSaveTimer(), or a save() that really wrote, has started the
 * timer.
 */
#include "sessionstatistics.h"

#include <memory>

#include <libtorrent/session_stats.hpp>
#include <libtorrent/time.hpp>

#include <QSettings>
#include <QVariantHash>

#include "settings/profile.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // Entries must stand in the same order as the Metric enum, because one index is used for both.
    // A name added or moved here alone would make the later metrics read the wrong counters.
    const char *const METRIC_NAMES[SessionStatistics::MetricCount] = {
        "net.has_incoming_connections",
        "net.sent_payload_bytes",
        "net.recv_payload_bytes",
        "net.sent_bytes",
        "net.recv_bytes",
        "net.sent_ip_overhead_bytes",
        "net.recv_ip_overhead_bytes",
        "net.sent_tracker_bytes",
        "net.recv_tracker_bytes",
        "net.recv_redundant_bytes",
        "net.recv_failed_bytes",
        "peer.num_peers_connected",
        "peer.num_peers_up_disk",
        "peer.num_peers_down_disk",
        "dht.dht_bytes_in",
        "dht.dht_bytes_out",
        "dht.dht_nodes",
        "disk.disk_blocks_in_use",
        "disk.num_write_ops",
        "disk.num_read_ops",
        "disk.num_blocks_hashed",
        "disk.queued_disk_jobs",
        "disk.disk_job_time"
    };

    const QString STATISTICS_FILE_NAME = u"Zendrix-data"_s;
    // The constructor and save() share both names. If either changes, totals saved earlier are no
    // longer found and the all-time figures start again from 0.
    const QString STATISTICS_KEY = u"Stats/AllStats"_s;
}

SessionStatistics::SessionStatistics()
    : m_lastTimestamp {lt::total_microseconds(lt::clock_type::now().time_since_epoch())}
{
    // A name the engine doesn't know gets index -1, which the counter lambda in update() reads as
    // 0.
    for (int i = 0; i < MetricCount; ++i)
        m_metricIndices[i] = lt::find_metric_idx(METRIC_NAMES[i]);

    const std::unique_ptr<QSettings> settings = Profile::instance()->applicationSettings(STATISTICS_FILE_NAME);
    const QVariantHash value = settings->value(STATISTICS_KEY).toHash();

    // With nothing saved yet the hash is empty and both values become 0.
    m_previouslyDownloaded = value.value(u"AlltimeDL"_s).toLongLong();
    m_previouslyUploaded = value.value(u"AlltimeUL"_s).toLongLong();
}

int SessionStatistics::metricIndex(const Metric metric) const
{
    return m_metricIndices[metric];
}

bool SessionStatistics::update(const std::int64_t timestampMicroseconds, const std::span<const std::int64_t> counters
        , const int saveIntervalMinutes)
{
    // Leaves before anything is changed, so the next accepted report is still measured from the
    // last good one. It also keeps a zero interval out of the division in rate().
    const qint64 interval = timestampMicroseconds - m_lastTimestamp;
    if (interval <= 0)
        return false;

    m_lastTimestamp = timestampMicroseconds;

    // Gives 0 for an unknown counter or a report too short to hold it, so update() never reads
    // outside the span.
    const auto counter = [this, &counters](const Metric metric) -> qint64
    {
        const int nativeIndex = m_metricIndices[metric];
        return ((nativeIndex >= 0) && (static_cast<std::size_t>(nativeIndex) < counters.size())) ? counters[nativeIndex] : 0;
    };
    // Multiplies before dividing, because whole-number division first would lose most of the
    // precision. For example, 500000 bytes in 2000000 microseconds give 250000 bytes per second.
    const auto rate = [interval](const qint64 current, const qint64 previous) -> qint64
    {
        return ((current - previous) * 1000000) / interval;
    };

    const qint64 recvPayload = counter(NetRecvPayloadBytes);
    const qint64 sentPayload = counter(NetSentPayloadBytes);
    const qint64 recvOverhead = counter(NetRecvIPOverheadBytes);
    const qint64 sentOverhead = counter(NetSentIPOverheadBytes);
    // IP overhead is counted apart from the bytes sent and received, so it is added to get the
    // full traffic.
    const qint64 totalRecv = counter(NetRecvBytes) + recvOverhead;
    const qint64 totalSent = counter(NetSentBytes) + sentOverhead;
    const qint64 dhtDownload = counter(DHTBytesIn);
    const qint64 dhtUpload = counter(DHTBytesOut);
    const qint64 trackerDownload = counter(NetRecvTrackerBytes);
    const qint64 trackerUpload = counter(NetSentTrackerBytes);

    // All rates must be worked out before the totals below are overwritten, since m_status still
    // holds the previous report here. On the first report the previous values are 0.
    m_status.payloadDownloadRate = rate(recvPayload, m_status.totalPayloadDownload);
    m_status.payloadUploadRate = rate(sentPayload, m_status.totalPayloadUpload);
    m_status.downloadRate = rate(totalRecv, m_status.totalDownload);
    m_status.uploadRate = rate(totalSent, m_status.totalUpload);
    m_status.ipOverheadDownloadRate = rate(recvOverhead, m_status.ipOverheadDownload);
    m_status.ipOverheadUploadRate = rate(sentOverhead, m_status.ipOverheadUpload);
    m_status.dhtDownloadRate = rate(dhtDownload, m_status.dhtDownload);
    m_status.dhtUploadRate = rate(dhtUpload, m_status.dhtUpload);
    m_status.trackerDownloadRate = rate(trackerDownload, m_status.trackerDownload);
    m_status.trackerUploadRate = rate(trackerUpload, m_status.trackerUpload);

    m_status.totalPayloadDownload = recvPayload;
    m_status.totalPayloadUpload = sentPayload;
    m_status.ipOverheadDownload = recvOverhead;
    m_status.ipOverheadUpload = sentOverhead;
    m_status.dhtDownload = dhtDownload;
    m_status.dhtUpload = dhtUpload;
    m_status.trackerDownload = trackerDownload;
    m_status.trackerUpload = trackerUpload;

    // The session totals only ever grow; growth is what gets saved.
    if (totalRecv > m_status.totalDownload)
    {
        m_status.totalDownload = totalRecv;
        m_isDirty = true;
    }
    if (totalSent > m_status.totalUpload)
    {
        m_status.totalUpload = totalSent;
        m_isDirty = true;
    }

    // The loaded totals stay fixed for the whole run and only the session part grows, so repeated
    // saves don't count the session twice. With 300 loaded and 50 downloaded now, the result is
    // 350.
    m_status.allTimeDownload = m_status.totalDownload + m_previouslyDownloaded;
    m_status.allTimeUpload = m_status.totalUpload + m_previouslyUploaded;

    m_status.hasIncomingConnections = static_cast<bool>(counter(NetHasIncomingConnections));
    m_status.totalWasted = counter(NetRecvFailedBytes) + counter(NetRecvRedundantBytes);
    m_status.diskReadQueue = counter(PeerNumPeersUpDisk);
    m_status.diskWriteQueue = counter(PeerNumPeersDownDisk);
    m_status.dhtNodes = counter(DHTNodes);
    m_status.peersCount = counter(PeerNumPeersConnected);

    // The timer is invalid until first started, which holds back early saves. An interval of 15
    // minutes becomes 900000 ms; the cast comes first so that large intervals don't overflow int.
    // When nothing grew, save() returns without restarting the timer, so the next growth is saved
    // at once.
    if (saveIntervalMinutes > 0)
    {
        if (m_lastSaveTimer.isValid() && m_lastSaveTimer.hasExpired(static_cast<qint64>(saveIntervalMinutes) * 60 * 1000))
            save();
    }

    m_cacheStatus.totalUsedBuffers = counter(DiskBlocksInUse);
    m_cacheStatus.jobQueueLength = counter(DiskQueuedDiskJobs);
    // Both sums run from the start of the engine's counting, so this is a long-term average and
    // not a recent one. A job time of 9000 over 40 jobs gives 225; no jobs gives 0 instead of a
    // division by zero.
    const qint64 totalJobs = counter(DiskNumReadOps) + counter(DiskNumWriteOps) + counter(DiskNumBlocksHashed);
    m_cacheStatus.averageJobTime = (totalJobs > 0) ? (counter(DiskJobTime) / totalJobs) : 0;

    return true;
}

void SessionStatistics::save()
{
    // The flag is set only in update(), so a call before the first report can't replace the stored
    // totals with zeros.
    if (!m_isDirty)
        return;

    const QVariantHash stats {
        {u"AlltimeDL"_s, m_status.allTimeDownload},
        {u"AlltimeUL"_s, m_status.allTimeUpload}
    };
    // Written to its file when the settings object goes.
    Profile::instance()->applicationSettings(STATISTICS_FILE_NAME)->setValue(STATISTICS_KEY, stats);

    // Every write restarts the interval, including one requested from outside update().
    m_lastSaveTimer.start();
    m_isDirty = false;
}

void SessionStatistics::startSaveTimer()
{
    // Makes the timer valid, and the first interval counts from here. Calling it again postpones
    // the next save.
    m_lastSaveTimer.start();
}

// The reference shows the live object, whose values change with the next accepted update(); copy
// it to keep a snapshot.
const SessionStatus &SessionStatistics::status() const
{
    return m_status;
}

const CacheStatus &SessionStatistics::cacheStatus() const
{
    return m_cacheStatus;
}
