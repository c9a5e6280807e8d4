#pragma once

#include <set>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>

#include <QList>
#include <QStringList>
#include <QUrl>

#include "torrent/trackerentry.h"
#include "torrent/trackerentrystatus.h"

namespace BitTorrent
{
    struct TrackerPeerCounts;

    // A torrent's trackers, each with what its announces produced, ordered
    // by tier, and its URL seeds. The list operations only change the lists
    // and say what changed; the torrent object sends the result to the
    // engine. The URL seeds are the engine's: the static calls change them on
    // the engine torrent and run on the worker thread.
    class TorrentTrackers
    {
    public:
        // What a change of URL seeds on the engine torrent did.
        struct UrlSeedsChange
        {
            // False when the engine torrent was gone: nothing changed.
            bool done = false;
            // The engine torrent's URL seeds after the change.
            QList<QUrl> urlSeeds;
            // The seeds actually added or removed.
            QList<QUrl> changed;
        };

        TorrentTrackers() = default;
        // The lists as the engine had them when the torrent was added.
        TorrentTrackers(const std::vector<lt::announce_entry> &trackers, const std::set<std::string> &urlSeeds);

        QList<TrackerEntryStatus> statuses() const;
        // Adds the trackers not there yet (by URL, empty ones left out) and
        // returns them.
        QList<TrackerEntry> add(QList<TrackerEntry> trackers);
        // Removes the trackers with these URLs and returns the URLs that
        // were there.
        QStringList remove(const QStringList &urls);
        // Takes these trackers instead, each URL once, ordered by tier.
        void replace(QList<TrackerEntry> trackers);
        // Keeps each tracker but drops what its announces produced.
        void resetStatuses();
        // Takes in what the engine knows of the announces of the tracker
        // with the entry's URL, per local endpoint and protocol version (the
        // torrent's versions, ascending), and the peer counts of its latest
        // replies. Returns a copy of the updated record, or, changing
        // nothing, a default one when there is no such tracker.
        TrackerEntryStatus updateStatus(const lt::announce_entry &announceEntry, const TrackerPeerCounts &peerCounts
                , const QList<int> &btVersions);
        // The list as the engine takes it.
        std::vector<lt::announce_entry> nativeEntries() const;
        static lt::announce_entry nativeEntry(const TrackerEntry &tracker);

        QList<QUrl> urlSeeds() const;
        void setUrlSeeds(const QList<QUrl> &urlSeeds);

        // Worker thread only: they block on the engine. The fetch throws
        // when the engine torrent is gone.
        static QList<QUrl> fetchUrlSeeds(const lt::torrent_handle &nativeHandle);
        static UrlSeedsChange addUrlSeeds(const lt::torrent_handle &nativeHandle, const QList<QUrl> &urlSeeds);
        static UrlSeedsChange removeUrlSeeds(const lt::torrent_handle &nativeHandle, const QList<QUrl> &urlSeeds);

    private:
        enum class UrlSeedsEdit
        {
            Add,
            Remove
        };
        static UrlSeedsChange editUrlSeeds(const lt::torrent_handle &nativeHandle, const QList<QUrl> &urlSeeds
                , UrlSeedsEdit edit);

        QList<TrackerEntryStatus> m_statuses;
        QList<QUrl> m_urlSeeds;
    };
}
