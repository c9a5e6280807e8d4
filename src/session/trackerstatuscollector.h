#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include <QCoreApplication>
#include <QMutex>

#include "torrent/torrentid.h"

namespace BitTorrent
{
    class SessionImpl;
    class TorrentRegistry;

    // Turns the engine's stream of tracker alerts into batched status
    // updates: an alert only notes which tracker of which torrent announced
    // from which local endpoint (and, for a reply, how many peers came back);
    // the first note of a torrent starts a job on the session's worker that
    // fetches the torrent's tracker list from the engine and takes every note
    // made until then; back on the main thread the torrent merges both and
    // the session announces the changed statuses in one signal.
    class TrackerStatusCollector
    {
        Q_DISABLE_COPY_MOVE(TrackerStatusCollector)

    public:
        TrackerStatusCollector(SessionImpl &session, const TorrentRegistry &registry);
        ~TrackerStatusCollector();

        // Main thread, for tracker announce, reply, warning and error alerts.
        void handleTrackerAlert(const lt::tracker_alert *alert);

    private:
        struct PendingUpdates;
        struct FetchResult;

        // Worker thread: one job per torrent with pending notes.
        void updateTrackerEntryStatuses(const lt::torrent_handle &nativeHandle, FetchResult &result);
        // Main thread.
        void applyTrackerEntryStatuses(const TorrentID &id, FetchResult &result);

        SessionImpl &m_session;
        const TorrentRegistry &m_registry;
        // Shared by the alert handling and the fetch jobs.
        QMutex m_updatedTrackerStatusesMutex;
        std::unique_ptr<PendingUpdates> m_updatedTrackerStatuses;
    };
}
