#pragma once

#include <QList>

#include "torrent/torrentid.h"

namespace BitTorrent
{
    class TorrentRegistry;

    // Moves selections of torrents within the engine's download queue, keeping
    // the selection's own order, and keeps metadata-only downloads behind
    // every real torrent. Main thread only.
    class TorrentQueue
    {
        Q_DISABLE_COPY_MOVE(TorrentQueue)

    public:
        explicit TorrentQueue(const TorrentRegistry &registry);

        void increaseTorrentsQueuePos(const QList<TorrentID> &ids) const;
        void decreaseTorrentsQueuePos(const QList<TorrentID> &ids) const;
        void topTorrentsQueuePos(const QList<TorrentID> &ids) const;
        void bottomTorrentsQueuePos(const QList<TorrentID> &ids) const;

    private:
        void moveMetadataDownloadsToBottom() const;

        const TorrentRegistry &m_registry;
    };
}
