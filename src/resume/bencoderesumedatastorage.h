#pragma once

#include <atomic>
#include <memory>

#include <QHash>
#include <QList>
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

        void doLoadAll() override;
        void loadQueue(const Path &queueFilename);
        LoadResumeDataResult decodeResumeFiles(const QByteArray &fastresumeData, const QByteArray &torrentData) const;

        QList<TorrentID> m_registeredTorrents;
        // The file names (without extension) the torrents were found under.
        QHash<TorrentID, QString> m_fileNames;
        std::unique_ptr<QThread, Utils::ThreadDeleter> m_ioThread;
        Worker *m_asyncWorker = nullptr;
        // Records handed to the worker and not written yet.
        mutable std::atomic<int> m_pendingStores {0};
    };
}
