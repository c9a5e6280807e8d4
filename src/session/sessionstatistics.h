#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <QElapsedTimer>

#include "session/cachestatus.h"
#include "session/sessionstatus.h"

namespace BitTorrent
{
    // The session's rates and totals, made from the engine's counters, and the
    // all-time totals kept in the statistics file across restarts. Used on the
    // main thread only.
    class SessionStatistics
    {
        Q_DISABLE_COPY_MOVE(SessionStatistics)

    public:
        // The engine counters the statistics are made of.
        enum Metric
        {
            NetHasIncomingConnections,
            NetSentPayloadBytes,
            NetRecvPayloadBytes,
            NetSentBytes,
            NetRecvBytes,
            NetSentIPOverheadBytes,
            NetRecvIPOverheadBytes,
            NetSentTrackerBytes,
            NetRecvTrackerBytes,
            NetRecvRedundantBytes,
            NetRecvFailedBytes,
            PeerNumPeersConnected,
            PeerNumPeersUpDisk,
            PeerNumPeersDownDisk,
            DHTBytesIn,
            DHTBytesOut,
            DHTNodes,
            DiskBlocksInUse,
            DiskNumWriteOps,
            DiskNumReadOps,
            DiskNumBlocksHashed,
            DiskQueuedDiskJobs,
            DiskJobTime,

            MetricCount
        };

        // Reads the all-time totals saved before.
        SessionStatistics();

        // The engine's index of a counter in its reports.
        int metricIndex(Metric metric) const;

        // Takes one report of the engine's counters, made at timestampMicroseconds
        // (the wall clock: after it was set back, reports are ignored until it
        // passes the last one again). Saves the totals when saveIntervalMinutes
        // (0 or less: never) passed since they were last saved. False when the
        // report was ignored.
        bool update(std::int64_t timestampMicroseconds, std::span<const std::int64_t> counters, int saveIntervalMinutes);
        // Writes the all-time totals if they grew since last saved.
        void save();
        // Saving by interval starts once the torrents are restored.
        void startSaveTimer();

        const SessionStatus &status() const;
        const CacheStatus &cacheStatus() const;

    private:
        std::array<int, MetricCount> m_metricIndices {};
        std::int64_t m_lastTimestamp = 0;
        SessionStatus m_status;
        CacheStatus m_cacheStatus;
        qint64 m_previouslyUploaded = 0;
        qint64 m_previouslyDownloaded = 0;
        bool m_isDirty = false;
        QElapsedTimer m_lastSaveTimer;
    };
}
