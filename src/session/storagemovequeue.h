#pragma once

#include <libtorrent/fwd.hpp>

#include <functional>

#include <QCoreApplication>
#include <QList>

#include "core/path.h"
#include "torrent/torrentid.h"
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
        // Told when the last job of a torrent that is no longer registered (it
        // was removed while moving) has ended; newPath is where its content is
        // now, empty when that cannot be told.
        using UnregisteredJobsFinished = std::function<void (const TorrentID &id, const lt::torrent_handle &handle
                , const Path &newPath)>;

        // Calls proceed, later and on the main thread, once every record handed
        // to the resume-data store so far is on disk.
        using AfterRecordsWritten = std::function<void (std::function<void ()> proceed)>;

        StorageMoveQueue(const TorrentRegistry &registry, UnregisteredJobsFinished onUnregisteredJobsFinished
                , AfterRecordsWritten afterRecordsWritten);
        ~StorageMoveQueue();

        // False when the torrent is there or on its way there already.
        bool enqueue(TorrentImpl *torrent, const Path &newPath, StorageMoveMode mode, StorageMoveContext context);
        void handleStorageMovedAlert(const lt::storage_moved_alert *alert);
        void handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert);

        bool isEmpty() const;
        // Whether a job of the torrent waits or runs.
        bool hasJob(const lt::torrent_handle &torrentHandle) const;
        // Whether the engine is moving the torrent now.
        bool isRunning(const lt::torrent_handle &torrentHandle) const;
        // Drops the torrent's waiting job, telling nobody.
        void dropWaitingJob(const lt::torrent_handle &torrentHandle);
        // At shutdown only the head move is carried out (started at once if it
        // waits for its record); no other is queued or started any more.
        void dropWaitingJobs();

    private:
        struct Job;

        void start(Job &job);
        void logStart(const Job &job) const;
        void prepare(Job &job);
        void runInEngine(Job &job);
        void finish(const Path &newPath);
        QString torrentName(const TorrentID &id) const;

        const TorrentRegistry &m_registry;
        UnregisteredJobsFinished m_onUnregisteredJobsFinished;
        AfterRecordsWritten m_afterRecordsWritten;
        // The head job runs in the engine, or is about to once its record is
        // on disk.
        QList<Job> m_jobs;
        quint64 m_lastJobSerial = 0;
        bool m_isClosing = false;
    };
}
