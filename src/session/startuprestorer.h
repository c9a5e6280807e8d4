#pragma once

#include <atomic>
#include <functional>

#include <QCoreApplication>
#include <QObject>

#include "core/path.h"

namespace BitTorrent
{
    class CategoryStore;
    class ResumeDataStorage;
    class SessionImpl;
    class TorrentRegistry;

    // Restores the saved torrents when the session starts: opens the configured
    // resume-data store (and, after a switch of the store type, the other one to
    // move the torrents from), hands the records to the engine in batches,
    // recovers categories and tags the records name, and sets a migrated store
    // aside once every moved record is on disk. Runs on the main thread; only the
    // configured store's report that its records are on disk comes from its
    // writer thread.
    class StartupRestorer final : public QObject
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(StartupRestorer)

    public:
        StartupRestorer(SessionImpl &session, TorrentRegistry &registry, CategoryStore &categories);
        ~StartupRestorer() override;

        // Opens the stores and starts loading; the stores are children of the
        // session. onFinished runs once every record was handled. Returns the
        // configured store.
        ResumeDataStorage *start(std::function<void ()> onFinished);
        // At shutdown, after the configured store was closed: a migration whose
        // last records were still being written has them on disk now, unless
        // the store gave up on them.
        void finishMigrationAtShutdown();

    private:
        class Context;
        struct Record;

        void drainLoadedResumeData(Context *context);
        void restoreLoadedTorrent(Context *context);
        // Into the configured store: a migrated record, one under a new ID, or
        // one that gains the download path older versions implied.
        void storeRecord(const Context *context, Record &record) const;
        // A category or tag that the record names and the session lacks is
        // created; one that cannot be is dropped from the record.
        void recoverCategory(Context *context, Record &record);
        void recoverTags(Record &record);
        void finish(Context *context);
        void retireMigrationSource();

        SessionImpl &m_session;
        TorrentRegistry &m_registry;
        CategoryStore &m_categories;
        ResumeDataStorage *m_resumeDataStorage = nullptr;
        std::function<void ()> m_onFinished;
        // The store that restoring moved the torrents from, until it is set aside.
        ResumeDataStorage *m_migrationSourceStorage = nullptr;
        int m_migrationUnmovedCount = 0;
        // The file that marks a migration into the database as unfinished.
        Path m_migrationMarker;
        // Set by the configured store's writer thread once the migrated
        // records are on disk; -1 until then.
        std::atomic<int> m_migrationFailedWriteCount = -1;
    };
}
