#pragma once

#include <libtorrent/fwd.hpp>

#include <QCoreApplication>
#include <QList>

#include "core/path.h"
#include "torrent/storagemovecontext.h"
#include "torrent/storagemovemode.h"

namespace BitTorrent
{
    class TorrentImpl;
    class TorrentRegistry;

    // The storage moves the torrents ask for: one runs in the engine at a time,
    // the others wait in order. Used on the main thread only.
    class StorageMoveQueue
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(StorageMoveQueue)

    public:
        explicit StorageMoveQueue(const TorrentRegistry &registry);
        ~StorageMoveQueue();

        // False when the torrent is there or on its way there already.
        bool enqueue(TorrentImpl *torrent, const Path &newPath, StorageMoveMode mode, StorageMoveContext context);
        void handleStorageMovedAlert(const lt::storage_moved_alert *alert);
        void handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert);

        bool isEmpty() const;
        // At shutdown only the running move is waited for.
        void dropWaitingJobs();

    private:
        struct Job;

        void start(const Job &job);
        void finish(const Path &newPath);
        QString torrentName(const lt::torrent_handle &torrentHandle) const;

        const TorrentRegistry &m_registry;
        // The head job runs in the engine.
        QList<Job> m_jobs;
    };
}
