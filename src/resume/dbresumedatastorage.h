#pragma once

#include <QReadWriteLock>

#include "resumedatastorage.h"

#include <vector>

class QSqlQuery;
class QVariant;

namespace BitTorrent
{
    // Keeps each torrent as one row of an SQLite database. One writer thread
    // makes every change, grouping the writes that arrive in one burst into
    // one transaction.
    class DBResumeDataStorage final : public ResumeDataStorage
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DBResumeDataStorage)

    public:
        explicit DBResumeDataStorage(const Path &dbPath, QObject *parent = nullptr);
        ~DBResumeDataStorage() override;

        QList<TorrentID> registeredTorrents() const override;
        LoadResumeDataResult load(const TorrentID &id) const override;
        void store(const TorrentID &id, const LoadTorrentParams &resumeData) const override;
        void remove(const TorrentID &id) const override;
        void storeQueue(const QList<TorrentID> &queue) const override;
        void flush() override;

    private:
        class Worker;

        struct DecodeLimits
        {
            int depth = 0;
            int tokens = 0;
        };

        // The values of one row a record is read from, by column (see RowReader).
        using RowValues = std::vector<QVariant>;
        class RowReader;

        void doLoadAll() override;
        // Delivers the records of the rows the query has selected.
        void loadRows(QSqlQuery &query) const;
        int storedSchemaVersion() const;
        void createSchema() const;
        void switchToWriteAheadLog() const;
        void upgradeSchema(int fromVersion) const;
        // Safe to call from several threads at once.
        LoadResumeDataResult recordFromRow(const RowValues &row, DecodeLimits limits) const;

        Worker *m_writer = nullptr;
        mutable QReadWriteLock m_storeLock;
    };
}
