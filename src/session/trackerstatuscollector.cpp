#include "trackerstatuscollector.h"

#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QHash>
#include <QMutexLocker>

#include "session/sessionimpl.h"
#include "session/torrentregistry.h"
#include "torrent/torrentimpl.h"
#include "torrent/trackerentrystatus.h"
#include "torrent/trackerpeercounts.h"

namespace BitTorrent
{
    // The notes of each torrent, by tracker URL as the engine writes it. A
    // torrent has an entry exactly while a fetch job for it is pending.
    struct TrackerStatusCollector::PendingUpdates
    {
        using TrackerUpdates = std::unordered_map<std::string, TrackerPeerCounts>;

        std::unordered_map<lt::torrent_handle, TrackerUpdates> byTorrent;
    };

    struct TrackerStatusCollector::FetchResult
    {
        std::vector<lt::announce_entry> trackers;
        PendingUpdates::TrackerUpdates updates;
    };

    TrackerStatusCollector::TrackerStatusCollector(SessionImpl &session, const TorrentRegistry &registry)
        : m_session {session}
        , m_registry {registry}
        , m_updatedTrackerStatuses {std::make_unique<PendingUpdates>()}
    {
    }

    TrackerStatusCollector::~TrackerStatusCollector() = default;

    void TrackerStatusCollector::handleTrackerAlert(const lt::tracker_alert *alert)
    {
        const TorrentImpl *torrent = m_registry.get(TorrentID::fromInfoHash(alert->handle.info_hashes()));
        if (!torrent)
            return;

        const lt::torrent_handle nativeHandle = torrent->nativeHandle();
        const TorrentID id = torrent->id();

        const QMutexLocker locker {&m_updatedTrackerStatusesMutex};

        const auto [torrentIter, isNewTorrent] = m_updatedTrackerStatuses->byTorrent.try_emplace(nativeHandle);
        QMap<int, int> &peerCounts = torrentIter->second[alert->tracker_url()].byEndpoint[alert->local_endpoint];

        // Notes arriving before the job takes them ride along with it.
        if (isNewTorrent)
        {
            const auto result = std::make_shared<FetchResult>();
            m_session.invokeAsync([this, nativeHandle, result] { updateTrackerEntryStatuses(nativeHandle, *result); }
                    , [this, id, result] { applyTrackerEntryStatuses(id, *result); });
        }

        if (alert->type() == lt::tracker_reply_alert::alert_type)
        {
            const auto *replyAlert = static_cast<const lt::tracker_reply_alert *>(alert);
            const int btVersion = (replyAlert->version == lt::protocol_version::V1) ? 1 : 2;
            peerCounts[btVersion] = replyAlert->num_peers;
        }
    }

    void TrackerStatusCollector::updateTrackerEntryStatuses(const lt::torrent_handle &nativeHandle, FetchResult &result)
    {
        // The notes are taken before the engine's list is read: a note that
        // arrives later starts a job of its own, so the list read here is
        // never older than a note it carries (else a tracker's last state,
        // say its error after "updating", would be lost until it announces
        // again).
        {
            const QMutexLocker locker {&m_updatedTrackerStatusesMutex};
            if (auto node = m_updatedTrackerStatuses->byTorrent.extract(nativeHandle))
                result.updates = std::move(node.mapped());
        }

        // The blocking call never runs under the mutex.
        try
        {
            result.trackers = nativeHandle.trackers();
        }
        catch (const std::exception &)
        {
            // The torrent was removed meanwhile: nothing to merge.
        }
    }

    void TrackerStatusCollector::applyTrackerEntryStatuses(const TorrentID &id, FetchResult &result)
    {
        TorrentImpl *torrent = m_registry.get(id);
        // A stopped torrent announces nothing; its statuses were reset.
        if (!torrent || torrent->isStopped())
            return;

        QHash<QString, TrackerEntryStatus> updatedTrackers;
        updatedTrackers.reserve(static_cast<qsizetype>(result.updates.size()));
        for (const lt::announce_entry &announceEntry : result.trackers)
        {
            const auto updatesIter = result.updates.find(announceEntry.url);
            if (updatesIter == result.updates.end())
                continue;

            const TrackerEntryStatus status = torrent->updateTrackerEntryStatus(announceEntry, updatesIter->second);
            // A tracker the torrent dropped after the engine's list was read.
            if (status.url.isEmpty())
                continue;

            updatedTrackers.insert(status.url, status);
        }

        emit m_session.trackerEntryStatusesUpdated(torrent, updatedTrackers);
    }
}
