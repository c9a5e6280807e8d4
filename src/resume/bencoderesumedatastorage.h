#pragma once

#include <atomic>
#include <memory>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include "core/path.h"
#include "core/threaddeleter.h"
#include "resumedatastorage.h"

class QByteArray;
class QThread;

namespace BitTorrent
{
    // Keeps each torrent as two bencoded files in one folder ("<id>.fastresume"
    // and, once the metadata is known, "<id>.torrent"), plus the queue order in
    // the file "queue".
    class BencodeResumeDataStorage final : public ResumeDataStorage
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(BencodeResumeDataStorage)

    public:
        explicit BencodeResumeDataStorage(const Path &path, QObject *parent = nullptr);
        ~BencodeResumeDataStorage() override;

        QList<TorrentID> registeredTorrents() const override;
        LoadResumeDataResult load(const TorrentID &id) const override;
        void store(const TorrentID &id, const LoadTorrentParams &resumeData) const override;
        void remove(const TorrentID &id) const override;
        void storeQueue(const QList<TorrentID> &queue) const override;
        void flush() override;

    private:
        class Worker;

        // The bounds on a record's files, read from the settings once per load.
        struct Limits
        {
            qint64 fileSize = 0;
            int depth = 0;
            int tokens = 0;
        };
        static Limits currentLimits();

        void doLoadAll() override;
        void loadQueue(const Path &queueFilename);
        // Files named relative to folderFD, or by their whole path with AT_FDCWD.
        LoadResumeDataResult load(const TorrentID &id, const Limits &limits, int folderFD) const;
        LoadResumeDataResult decodeResumeFiles(const QByteArray &fastresumeData, const QByteArray &torrentData
                , const Limits &limits) const;

        QList<TorrentID> m_registeredTorrents;
        // The file names (without extension) the torrents were found under.
        QHash<TorrentID, QString> m_fileNames;
        std::unique_ptr<QThread, Utils::ThreadDeleter> m_ioThread;
        Worker *m_asyncWorker = nullptr;
        // Store tasks handed to the worker and not run yet.
        mutable std::atomic<int> m_pendingStores {0};
        // A torrent's records stored while one waits for the worker are
        // written once, the newest: a burst of changes costs one write. The
        // task handed to the worker for each torrent (until a removal, which
        // a later record does not overtake), and the record each task writes.
        mutable QMutex m_pendingRecordsMutex;
        mutable QHash<TorrentID, quint64> m_pendingStoreTasks;
        mutable QHash<quint64, LoadTorrentParams> m_pendingRecords;
        mutable quint64 m_lastStoreTask = 0;
    };
}
