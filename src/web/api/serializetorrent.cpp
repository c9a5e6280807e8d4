/*
 * Turns a torrent's tracker list into a list of maps with fixed keys, one per tracker, merging two
 * of the failure states into a third on the way.
 */
#include "serializetorrent.h"

#include "torrent/torrent.h"
#include "torrent/trackerentrystatus.h"

using namespace Qt::Literals::StringLiterals;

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
        // The number sent is the enum's own value, so renumbering TrackerAnnounceState changes
        // what clients read. A tracker in Unreachable goes out with the value of NotWorking, while
        // its message is passed on unchanged.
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
