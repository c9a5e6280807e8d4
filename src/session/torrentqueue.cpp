/*
 * Moves selected torrents within the engine's queue, one engine call per torrent. Ids are looked
 * up in the registry, sorted by queue position and then moved in that order. Moves down or to the
 * bottom end with a pass that puts the metadata downloads last again, behind the torrents just
 * moved.
 */
#include "torrentqueue.h"

#include <exception>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include <libtorrent/torrent_handle.hpp>

#include "session/torrentregistry.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

namespace
{
    using QueueEntry = std::pair<int, TorrentImpl *>;

    // Processing from the right end keeps the selection in its relative order:
    // each torrent steps into the place its predecessor just left.
    template <typename Compare>
    void moveEach(const TorrentRegistry &registry, const QList<TorrentID> &ids
            , void (lt::torrent_handle::*move)() const)
    {
        std::priority_queue<QueueEntry, std::vector<QueueEntry>, Compare> torrentQueue;
        for (const TorrentID &id : ids)
        {
            TorrentImpl *torrent = registry.get(id);
            if (!torrent)
                continue;
            // Positions are read before the first move, since each move shifts others. A negative
            // one means the torrent has no place in the queue.
            if (const int position = torrent->queuePosition(); position >= 0)
                torrentQueue.emplace(position, torrent);
        }

        while (!torrentQueue.empty())
        {
            const TorrentImpl *torrent = torrentQueue.top().second;
            // A handle that has become invalid throws; the remaining torrents must still be moved.
            try
            {
                std::invoke(move, torrent->nativeHandle());
            }
            catch (const std::exception &)
            {
            }
            torrentQueue.pop();
        }
    }

    // Smallest position on top of the priority queue.
    using SmallestFirst = std::greater<QueueEntry>;
    // Largest position on top.
    using LargestFirst = std::less<QueueEntry>;
}

TorrentQueue::TorrentQueue(const TorrentRegistry &registry)
    : m_registry {registry}
{
}

void TorrentQueue::increaseTorrentsQueuePos(const QList<TorrentID> &ids) const
{
    // With A, B, C queued and B, C selected, B goes first: B, A, C, then B, C, A. Starting with C
    // would end at A, B, C again.
    moveEach<SmallestFirst>(m_registry, ids, &lt::torrent_handle::queue_position_up);
}

void TorrentQueue::decreaseTorrentsQueuePos(const QList<TorrentID> &ids) const
{
    moveEach<LargestFirst>(m_registry, ids, &lt::torrent_handle::queue_position_down);
    moveMetadataDownloadsToBottom();
}

void TorrentQueue::topTorrentsQueuePos(const QList<TorrentID> &ids) const
{
    // The last one goes first: from A, B, C with B, C selected, C gives C, A, B and B gives B, C,
    // A.
    moveEach<LargestFirst>(m_registry, ids, &lt::torrent_handle::queue_position_top);
}

void TorrentQueue::bottomTorrentsQueuePos(const QList<TorrentID> &ids) const
{
    moveEach<SmallestFirst>(m_registry, ids, &lt::torrent_handle::queue_position_bottom);
    moveMetadataDownloadsToBottom();
}

void TorrentQueue::moveMetadataDownloadsToBottom() const
{
    for (const lt::torrent_handle &handle : m_registry.downloadedMetadataHandles())
    {
        try
        {
            handle.queue_position_bottom();
        }
        catch (const std::exception &)
        {
        }
    }
}
