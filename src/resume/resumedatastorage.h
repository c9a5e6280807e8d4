#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/expected.h"
#include "core/path.h"
#include "torrent/torrentid.h"
#include "torrent/loadtorrentparams.h"

class QThread;

namespace BitTorrent
{
    using LoadResumeDataResult = nonstd::expected<LoadTorrentParams, QString>;

    struct LoadedResumeData
    {
        TorrentID torrentID;
        LoadResumeDataResult result;
    };

    // Keeps one record per torrent so that torrents survive a restart. Writes
    // happen on a thread of the store's own; at start-up all records are read
    // on a loading thread and handed over in batches that the caller fetches
    // at its own pace.
    class ResumeDataStorage : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(ResumeDataStorage)

    public:
        explicit ResumeDataStorage(const Path &path, QObject *parent = nullptr);

        Path path() const;

        // The torrents delivered at start-up, in queue order.
        virtual QList<TorrentID> registeredTorrents() const = 0;
        // Reads one record synchronously, in the calling thread.
        virtual LoadResumeDataResult load(const TorrentID &id) const = 0;
        // The writes return at once; they are carried out in call order.
        virtual void store(const TorrentID &id, const LoadTorrentParams &resumeData) const = 0;
        virtual void remove(const TorrentID &id) const = 0;
        // The first element takes queue position 0.
        virtual void storeQueue(const QList<TorrentID> &queue) const = 0;
        // Once every write asked for before this call has been carried out
        // and is on disk, flushed() reports how many writes failed since the
        // previous flush.
        virtual void flush() = 0;

        void loadAll();
        // Every record delivered since the last call, in delivery order.
        QList<LoadedResumeData> fetchLoadedResumeData() const;

    signals:
        void loadStarted(const QList<BitTorrent::TorrentID> &torrents);
        void loadFinished();
        // Emitted from the store's writer thread.
        void flushed(int failedWriteCount);

    protected:
        void onResumeDataLoaded(const TorrentID &torrentID, LoadResumeDataResult resumeData) const;
        // The loading thread uses the derived store; its destructor calls this
        // first so that a store destroyed during start-up is not used after.
        void waitForLoadingThread() const;

    private:
        virtual void doLoadAll() = 0;

        const Path m_path;
        mutable QList<LoadedResumeData> m_loadedResumeData;
        mutable QMutex m_loadedResumeDataMutex;
        mutable QPointer<QThread> m_loadingThread;
    };
}
