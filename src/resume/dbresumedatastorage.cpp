/*
 * Keeps torrent records as rows of an SQLite database. Each write becomes a job in a queue; one
 * writer thread carries the jobs out in order, gathers them into transactions and keeps them until
 * the commit succeeds. Reads go through connections of their own: one for single lookups, one for
 * loading all records, whose rows are decoded in batches and delivered in queue order. The store
 * lock keeps a full load and the writer's transactions apart. The schema is made or upgraded
 * before the writer starts, and destruction waits for the loading thread first and the writer
 * second.
 */
#include "dbresumedatastorage.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QReadLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>
#include <QWriteLocker>

#include "core/enum.h"
#include "core/exceptions.h"
#include "core/tagset.h"
#include "core/logger.h"
#include "core/memory.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "resumerecord.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A Qt SQL connection may be used only by the thread that opened it, so the constructing
    // thread, the full load and the writer each have a connection under a name of their own.
    const QString DB_CONNECTION_NAME = u"ResumeDataStorage"_s;
    const QString DB_LOAD_ALL_CONNECTION_NAME = u"ResumeDataStorageLoadAll"_s;
    const QString DB_WRITER_CONNECTION_NAME = u"ResumeDataStorageWorker"_s;
    const QString DB_DRIVER = u"QSQLITE"_s;

    const QString DB_TABLE_META = u"meta"_s;
    const QString DB_TABLE_TORRENTS = u"torrents"_s;
    const QString META_VERSION = u"version"_s;
    // The schema version written by createSchema() and upgradeSchema(). It has to rise with any
    // change of the tables, together with a new step in upgradeSchema(), since a file that already
    // carries this number is opened without an upgrade.
    const int DB_VERSION = 8;

    struct ColumnSpec
    {
        QString name;
        QString bindName;
    };

    // The bind name is the column name behind a colon: "category" gives ":category".
    ColumnSpec makeColumn(const QString &name)
    {
        return {name, (u':' + name)};
    }

    // A new column needs more than a constant here: a line in createSchema(), an upgrade step, its
    // entry and bound value in StoreJob::execute(), and its place in both lists of RowReader with
    // the matching line in recordFromRow().
    const ColumnSpec DB_COLUMN_ID = makeColumn(u"id"_s);
    const ColumnSpec DB_COLUMN_TORRENT_ID = makeColumn(u"torrent_id"_s);
    const ColumnSpec DB_COLUMN_QUEUE_POSITION = makeColumn(u"queue_position"_s);
    const ColumnSpec DB_COLUMN_NAME = makeColumn(u"name"_s);
    const ColumnSpec DB_COLUMN_CATEGORY = makeColumn(u"category"_s);
    const ColumnSpec DB_COLUMN_TAGS = makeColumn(u"tags"_s);
    const ColumnSpec DB_COLUMN_TARGET_SAVE_PATH = makeColumn(u"target_save_path"_s);
    const ColumnSpec DB_COLUMN_DOWNLOAD_PATH = makeColumn(u"download_path"_s);
    const ColumnSpec DB_COLUMN_CONTENT_LAYOUT = makeColumn(u"content_layout"_s);
    const ColumnSpec DB_COLUMN_RATIO_LIMIT = makeColumn(u"ratio_limit"_s);
    const ColumnSpec DB_COLUMN_SEEDING_TIME_LIMIT = makeColumn(u"seeding_time_limit"_s);
    const ColumnSpec DB_COLUMN_INACTIVE_SEEDING_TIME_LIMIT = makeColumn(u"inactive_seeding_time_limit"_s);
    const ColumnSpec DB_COLUMN_SHARE_LIMIT_ACTION = makeColumn(u"share_limit_action"_s);
    const ColumnSpec DB_COLUMN_HAS_OUTER_PIECES_PRIORITY = makeColumn(u"has_outer_pieces_priority"_s);
    const ColumnSpec DB_COLUMN_HAS_SEED_STATUS = makeColumn(u"has_seed_status"_s);
    const ColumnSpec DB_COLUMN_OPERATING_MODE = makeColumn(u"operating_mode"_s);
    const ColumnSpec DB_COLUMN_STOPPED = makeColumn(u"stopped"_s);
    const ColumnSpec DB_COLUMN_STOP_CONDITION = makeColumn(u"stop_condition"_s);
    const ColumnSpec DB_COLUMN_SSL_CERTIFICATE = makeColumn(u"ssl_certificate"_s);
    const ColumnSpec DB_COLUMN_SSL_PRIVATE_KEY = makeColumn(u"ssl_private_key"_s);
    const ColumnSpec DB_COLUMN_SSL_DH_PARAMS = makeColumn(u"ssl_dh_params"_s);
    const ColumnSpec DB_COLUMN_RESUMEDATA = makeColumn(u"libtorrent_resume_data"_s);
    const ColumnSpec DB_COLUMN_METADATA = makeColumn(u"metadata"_s);
    const ColumnSpec DB_COLUMN_VALUE = makeColumn(u"value"_s);

    // The writer gives a failed transaction another try after this long,
    // doubling the pause after each further failure.
    const std::chrono::milliseconds RETRY_DELAY_MIN {1000};
    const std::chrono::milliseconds RETRY_DELAY_MAX {60000};
    // Once the store is being destroyed, the writer stops retrying after so
    // many failed attempts in a row.
    const int ATTEMPTS_WHEN_STOPPING = 3;

    // Loading all records decodes so many rows at a time, with up to so many
    // threads: each thread allocates from a heap arena of its own, and the
    // records decoded there live on, so more threads cost memory.
    const std::size_t DECODING_BATCH_SIZE = 256;
    const int MAX_DECODING_THREADS = 2;

    // The name is not escaped, so it must not contain a backquote itself. The callers pass only
    // the constants above and names built from them.
    QString backQuoted(const QString &name)
    {
        return u'`' + name + u'`';
    }

    QString columnDefinitionText(const ColumnSpec &column, const QString &definition)
    {
        return u"%1 %2"_s.arg(backQuoted(column.name), definition);
    }

    QString createTableText(const QString &tableName, const QStringList &definitions)
    {
        return u"CREATE TABLE %1 (%2)"_s.arg(backQuoted(tableName), definitions.join(u','));
    }

    // Both lists follow the order of columns, so the n-th name and the n-th placeholder belong
    // together: torrent_id and name give "`torrent_id`,`name`" and ":torrent_id,:name".
    std::pair<QString, QString> columnLists(const QList<ColumnSpec> &columns)
    {
        QStringList names;
        QStringList placeholders;
        names.reserve(columns.size());
        placeholders.reserve(columns.size());
        for (const ColumnSpec &column : columns)
        {
            names.append(backQuoted(column.name));
            placeholders.append(column.bindName);
        }
        return {names.join(u','), placeholders.join(u',')};
    }

    QString insertStatementText(const QString &tableName, const QList<ColumnSpec> &columns)
    {
        const auto [names, placeholders] = columnLists(columns);
        return u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(backQuoted(tableName), names, placeholders);
    }

    // Follows an INSERT to turn it into an update when the row exists; the constraint column must
    // be UNIQUE for SQLite to accept it. The placeholders are the same as in the VALUES list, so
    // each name occurs twice in the whole statement and one bindValue() serves both places.
    QString upsertClauseText(const ColumnSpec &constraint, const QList<ColumnSpec> &columns)
    {
        const auto [names, placeholders] = columnLists(columns);
        return u" ON CONFLICT (%1) DO UPDATE SET (%2) = (%3)"_s.arg(backQuoted(constraint.name), names, placeholders);
    }

    // Rows whose position was never stored hold the default -1 and so come ahead of position 0.
    QString selectTorrentIDsText()
    {
        return u"SELECT %1 FROM %2 ORDER BY %3;"_s.arg(backQuoted(DB_COLUMN_TORRENT_ID.name)
                , backQuoted(DB_TABLE_TORRENTS), backQuoted(DB_COLUMN_QUEUE_POSITION.name));
    }

    // For the queue position this gives "torrents_queue_position_INDEX". createSchema() and
    // upgradeSchema() must agree on the name, or IF NOT EXISTS would miss an index that is already
    // there and build a second one.
    QString indexName(const QString &tableName, const ColumnSpec &column)
    {
        return u"%1_%2_INDEX"_s.arg(tableName, column.name);
    }

    // A null that still has the type of a text, for binding SQL NULL to a TEXT column.
    QVariant nullText()
    {
        return QVariant(QMetaType::fromType<QString>());
    }

    QVariant textOrNull(const QString &text)
    {
        return text.isEmpty() ? nullText() : QVariant(text);
    }

    // An empty key name becomes NULL, which a column declared NOT NULL refuses: the write then
    // fails and is logged, and no empty text gets stored. A bound NULL does not fall back to the
    // column's DEFAULT either.
    template <typename T>
    QVariant keyNameOrNull(const T value)
    {
        return textOrNull(Utils::Enum::toKeyName(value));
    }

    // The jobs are not QObjects and have no tr() of their own, so their texts are looked up under
    // a fixed context. A text without a translation comes back unchanged.
    QString translateJobMessage(const char *text)
    {
        return QCoreApplication::translate("BitTorrent::ResumeDataStorage", text);
    }

    // A new database file may come to hold private keys, and SQLite gives its
    // -wal and -shm files the database file's permissions.
    void createOwnerOnlyFile(const Path &path)
    {
        // The permissions are part of the call that creates the file, so it does not exist with
        // wider ones even for a moment. NewOnly leaves a file that is already there untouched.
        QFile file {path.data()};
        file.open((QIODevice::WriteOnly | QIODevice::NewOnly), (QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // Adds the column only if a query naming it fails, which lets an upgrade step run again on a
    // table that already has the column. The definition of a NOT NULL column needs a DEFAULT,
    // because SQLite has to fill the existing rows.
    void ensureColumn(QSqlQuery &query, const ColumnSpec &column, const QString &definition)
    {
        const QString testStatement = u"SELECT COUNT(%1) FROM %2;"_s
                .arg(backQuoted(column.name), backQuoted(DB_TABLE_TORRENTS));
        if (query.exec(testStatement))
            return;

        const QString alterTableStatement = u"ALTER TABLE %1 ADD %2"_s
                .arg(backQuoted(DB_TABLE_TORRENTS), columnDefinitionText(column, definition));
        if (!query.exec(alterTableStatement))
            throw RuntimeError(query.lastError().text());
    }

    // Turns a failed statement into an exception, so that the schema methods reach the handler
    // that rolls their transaction back.
    void execute(QSqlQuery &query, const QString &statement)
    {
        if (!query.exec(statement))
            throw RuntimeError(query.lastError().text());
    }

    // Runs the statement prepared last with the values bound to it.
    void executePrepared(QSqlQuery &query)
    {
        if (!query.exec())
            throw RuntimeError(query.lastError().text());
    }

    // Prepares the statement of a write, lets run bind its values and execute
    // it (once or more), and logs a failure with failureText(error).
    template <typename Run, typename FailureText>
    bool runWrite(const QSqlDatabase &db, const QString &statement, Run run, FailureText failureText)
    {
        QSqlQuery query {db};
        try
        {
            if (!query.prepare(statement))
                throw RuntimeError(query.lastError().text());
            run(query);
        }
        catch (const RuntimeError &err)
        {
            LogMsg(failureText(err.message()), Log::Critical);
            // Marks only this job as failed. The transaction goes on, and the other jobs in it are
            // still committed.
            return false;
        }
        return true;
    }

    // One write request, owned by the queue until the writer takes it and by the writer's burst
    // until the commit. After a failed commit the same object is executed again, so execute() must
    // give the same result when repeated and must not use up the job's data.
    class Job
    {
    public:
        virtual ~Job() = default;
        // False when the write failed (and was logged).
        virtual bool execute(const QSqlDatabase &db) = 0;
        // Called once the transaction that carried the job is committed, in
        // job order, with the count of failed writes not yet reported.
        virtual void committed(int & /*failedWriteCount*/)
        {
        }

        // Set by the writer after each execute(), so a repeated run replaces the earlier result.
        // It is counted only once the transaction is committed.
        bool failed = false;
    };

    // Writes nothing itself but marks a point in the queue: the jobs ahead of it are committed
    // before it or with it. With a failed write before it and another behind it in the same burst,
    // it reports 1, and the second failure waits for the next flush.
    class FlushJob final : public Job
    {
    public:
        explicit FlushJob(std::function<void (int)> report)
            : m_report {std::move(report)}
        {
        }

        bool execute(const QSqlDatabase &) override
        {
            return true;
        }

        // A committed transaction is on disk: the database syncs on commit.
        void committed(int &failedWriteCount) override
        {
            // Setting the count to zero hands each failure to one report only. The report runs on
            // the writer's thread while the queue's mutex is held, so it must not enqueue a job
            // directly.
            m_report(std::exchange(failedWriteCount, 0));
        }

    private:
        const std::function<void (int)> m_report;
    };

    // Holds its own copy of the record, because execute() runs later and on the writer's thread,
    // when the caller may have changed or dropped the original.
    class StoreJob final : public Job
    {
    public:
        StoreJob(const BitTorrent::TorrentID &torrentID, const BitTorrent::LoadTorrentParams &resumeData)
            : m_torrentID {torrentID}
            , m_resumeData {resumeData}
        {
        }

        bool execute(const QSqlDatabase &db) override;

    private:
        const BitTorrent::TorrentID m_torrentID;
        const BitTorrent::LoadTorrentParams m_resumeData;
    };

    class RemoveJob final : public Job
    {
    public:
        explicit RemoveJob(const BitTorrent::TorrentID &torrentID)
            : m_torrentID {torrentID}
        {
        }

        bool execute(const QSqlDatabase &db) override;

    private:
        const BitTorrent::TorrentID m_torrentID;
    };

    class StoreQueueJob final : public Job
    {
    public:
        explicit StoreQueueJob(const QList<BitTorrent::TorrentID> &queue)
            : m_queue {queue}
        {
        }

        bool execute(const QSqlDatabase &db) override;

    private:
        const QList<BitTorrent::TorrentID> m_queue;
    };

    bool StoreJob::execute(const QSqlDatabase &db)
    {
        const lt::add_torrent_params p = BitTorrent::ResumeRecord::nativeParamsToStore(m_resumeData);

        // The queue position is left out on purpose: a new row starts with the default -1, and an
        // update keeps the position that StoreQueueJob gave the row. Every column listed here
        // needs a bound value below.
        QList<ColumnSpec> columns {
            DB_COLUMN_TORRENT_ID,
            DB_COLUMN_NAME,
            DB_COLUMN_CATEGORY,
            DB_COLUMN_TAGS,
            DB_COLUMN_TARGET_SAVE_PATH,
            DB_COLUMN_DOWNLOAD_PATH,
            DB_COLUMN_CONTENT_LAYOUT,
            DB_COLUMN_RATIO_LIMIT,
            DB_COLUMN_SEEDING_TIME_LIMIT,
            DB_COLUMN_INACTIVE_SEEDING_TIME_LIMIT,
            DB_COLUMN_SHARE_LIMIT_ACTION,
            DB_COLUMN_HAS_OUTER_PIECES_PRIORITY,
            DB_COLUMN_HAS_SEED_STATUS,
            DB_COLUMN_OPERATING_MODE,
            DB_COLUMN_STOPPED,
            DB_COLUMN_STOP_CONDITION,
            DB_COLUMN_SSL_CERTIFICATE,
            DB_COLUMN_SSL_PRIVATE_KEY,
            DB_COLUMN_SSL_DH_PARAMS,
            DB_COLUMN_RESUMEDATA
        };

        lt::entry data = lt::write_resume_data(p);
        // Both additions have to be in data before it is encoded; recordFromRow() reads them back
        // from the decoded resume data.
        BitTorrent::ResumeRecord::writeMoveInProgress(data, m_resumeData);
        BitTorrent::ResumeRecord::writeRenamesInProgress(data, m_resumeData);

        // Metadata is written once it is known; a later record without it
        // leaves the stored one alone.
        QByteArray bencodedMetadata;
        if (p.ti)
        {
            const lt::entry metadata = BitTorrent::ResumeRecord::takeMetadata(data);
            bencodedMetadata.reserve(512 * 1024);
            lt::bencode(std::back_inserter(bencodedMetadata), metadata);
            // The list feeds both the INSERT and its update clause. Without this entry the update
            // does not name the column at all, which is what preserves metadata stored earlier.
            columns.append(DB_COLUMN_METADATA);
        }

        QByteArray bencodedResumeData;
        bencodedResumeData.reserve(256 * 1024);
        lt::bencode(std::back_inserter(bencodedResumeData), data);

        const QString insertTorrentStatement = insertStatementText(DB_TABLE_TORRENTS, columns)
                + upsertClauseText(DB_COLUMN_TORRENT_ID, columns);

        return runWrite(db, insertTorrentStatement, [&](QSqlQuery &query)
        {
            const BitTorrent::SSLParameters &ssl = m_resumeData.sslParameters;

            query.bindValue(DB_COLUMN_TORRENT_ID.bindName, m_torrentID.toString());
            query.bindValue(DB_COLUMN_NAME.bindName, m_resumeData.name);
            query.bindValue(DB_COLUMN_CATEGORY.bindName, m_resumeData.category);
            query.bindValue(DB_COLUMN_TAGS.bindName, (m_resumeData.tags.isEmpty()
                    ? nullText() : QVariant(joinTags(m_resumeData.tags, u","_s))));
            query.bindValue(DB_COLUMN_CONTENT_LAYOUT.bindName, keyNameOrNull(m_resumeData.contentLayout));
            query.bindValue(DB_COLUMN_RATIO_LIMIT.bindName
                    , BitTorrent::ResumeRecord::encodeRatioLimit(m_resumeData.ratioLimit));
            query.bindValue(DB_COLUMN_SEEDING_TIME_LIMIT.bindName, m_resumeData.seedingTimeLimit);
            query.bindValue(DB_COLUMN_INACTIVE_SEEDING_TIME_LIMIT.bindName, m_resumeData.inactiveSeedingTimeLimit);
            query.bindValue(DB_COLUMN_SHARE_LIMIT_ACTION.bindName, keyNameOrNull(m_resumeData.shareLimitAction));
            // The column and the field have different names; recordFromRow() pairs them the same
            // way.
            query.bindValue(DB_COLUMN_HAS_OUTER_PIECES_PRIORITY.bindName, m_resumeData.firstLastPiecePriority);
            query.bindValue(DB_COLUMN_HAS_SEED_STATUS.bindName, m_resumeData.hasSeedStatus);
            query.bindValue(DB_COLUMN_OPERATING_MODE.bindName, keyNameOrNull(m_resumeData.operatingMode));
            query.bindValue(DB_COLUMN_STOPPED.bindName, m_resumeData.stopped);
            query.bindValue(DB_COLUMN_STOP_CONDITION.bindName, keyNameOrNull(m_resumeData.stopCondition));
            query.bindValue(DB_COLUMN_SSL_CERTIFICATE.bindName, textOrNull(QString::fromLatin1(ssl.certificate.toPem())));
            query.bindValue(DB_COLUMN_SSL_PRIVATE_KEY.bindName, textOrNull(QString::fromLatin1(ssl.privateKey.toPem())));
            query.bindValue(DB_COLUMN_SSL_DH_PARAMS.bindName, textOrNull(QString::fromLatin1(ssl.dhParams)));

            // Automatic management has no column of its own: NULL paths stand for it, and
            // recordFromRow() derives the flag from an empty save path. Other paths are stored in
            // the profile's portable form, which loading turns back with fromPortablePath().
            if (!m_resumeData.useAutoTMM)
            {
                const Profile *profile = Profile::instance();
                query.bindValue(DB_COLUMN_TARGET_SAVE_PATH.bindName, profile->toPortablePath(m_resumeData.savePath).data());
                query.bindValue(DB_COLUMN_DOWNLOAD_PATH.bindName, profile->toPortablePath(m_resumeData.downloadPath).data());
            }
            else
            {
                query.bindValue(DB_COLUMN_TARGET_SAVE_PATH.bindName, nullText());
                query.bindValue(DB_COLUMN_DOWNLOAD_PATH.bindName, nullText());
            }

            query.bindValue(DB_COLUMN_RESUMEDATA.bindName, bencodedResumeData);
            if (!bencodedMetadata.isEmpty())
                query.bindValue(DB_COLUMN_METADATA.bindName, bencodedMetadata);

            executePrepared(query);
        }
        , [this](const QString &error)
        {
            return translateJobMessage("Couldn't store resume data for torrent '%1'. Error: %2")
                    .arg(m_torrentID.toString(), error);
        });
    }

    // Deleting an id that has no row affects nothing and counts as a success.
    bool RemoveJob::execute(const QSqlDatabase &db)
    {
        const QString deleteTorrentStatement = u"DELETE FROM %1 WHERE %2 = %3;"_s
                .arg(backQuoted(DB_TABLE_TORRENTS), backQuoted(DB_COLUMN_TORRENT_ID.name), DB_COLUMN_TORRENT_ID.bindName);

        return runWrite(db, deleteTorrentStatement, [this](QSqlQuery &query)
        {
            query.bindValue(DB_COLUMN_TORRENT_ID.bindName, m_torrentID.toString());
            executePrepared(query);
        }
        , [this](const QString &error)
        {
            return translateJobMessage("Couldn't delete resume data of torrent '%1'. Error: %2")
                    .arg(m_torrentID.toString(), error);
        });
    }

    // Numbers the queue from 0 and runs the prepared statement once per torrent: three torrents
    // get 0, 1 and 2. An id without a row updates nothing and is no error, so a torrent's StoreJob
    // has to be queued before the queue that mentions it. Rows missing from the queue keep their
    // old position.
    bool StoreQueueJob::execute(const QSqlDatabase &db)
    {
        const QString updateQueuePosStatement = u"UPDATE %1 SET %2 = %3 WHERE %4 = %5;"_s
                .arg(backQuoted(DB_TABLE_TORRENTS), backQuoted(DB_COLUMN_QUEUE_POSITION.name), DB_COLUMN_QUEUE_POSITION.bindName
                     , backQuoted(DB_COLUMN_TORRENT_ID.name), DB_COLUMN_TORRENT_ID.bindName);

        return runWrite(db, updateQueuePosStatement, [this](QSqlQuery &query)
        {
            int pos = 0;
            for (const BitTorrent::TorrentID &torrentID : m_queue)
            {
                query.bindValue(DB_COLUMN_TORRENT_ID.bindName, torrentID.toString());
                query.bindValue(DB_COLUMN_QUEUE_POSITION.bindName, pos++);
                executePrepared(query);
            }
        }
        , [](const QString &error)
        {
            return translateJobMessage("Couldn't store torrents queue positions. Error: %1").arg(error);
        });
    }
}

namespace
{
    // The synchronous setting belongs to the connection and not to the database file, so it must
    // be set again after each open. That is why both run() and beginTransaction() open through
    // here.
    bool openWriterConnection(QSqlDatabase &db)
    {
        if (!db.open())
            return false;
        // A committed transaction must survive a power cut, not only a crash
        // of the program: a flush reports only what is on disk.
        QSqlQuery(db).exec(u"PRAGMA synchronous = FULL;"_s);
        return true;
    }
}

// The only thread that changes records. Other threads touch it just through enqueueJob() and
// requestInterruption(), which take the queue's mutex; the failure counters are used by the
// writer's thread alone. When it needs both locks it takes the queue's mutex before the store
// lock, and code that takes both elsewhere must keep that order.
class BitTorrent::DBResumeDataStorage::Worker final : public QThread
{
public:
    Worker(const Path &dbPath, QReadWriteLock &dbLock, QObject *parent = nullptr);

    void run() override;
    void requestInterruption();

    void enqueueJob(std::unique_ptr<Job> job);

private:
    void work(QSqlDatabase &db);
    bool beginTransaction(QSqlDatabase &db);
    bool waitBeforeRetry();

    const QString m_writerConnectionName = DB_WRITER_CONNECTION_NAME;
    const Path m_databasePath;
    // Belongs to the storage object, whose destructor waits for this thread before the lock goes
    // away.
    QReadWriteLock &m_storeLock;

    // First in, first out, guarded by m_pendingJobsMutex. The order matters: a store followed by a
    // removal of the same torrent must end with no row.
    std::deque<std::unique_ptr<Job>> m_pendingJobs;
    QMutex m_pendingJobsMutex;
    QWaitCondition m_jobsAvailable;

    // Failed attempts in a row to begin or commit a transaction.
    int m_failedAttempts = 0;
    // Failed writes of committed transactions not yet reported by a flush.
    int m_failedWriteCount = 0;
    int m_failedAttemptsWhileStopping = 0;
};

BitTorrent::DBResumeDataStorage::DBResumeDataStorage(const Path &dbPath, QObject *parent)
    : ResumeDataStorage(dbPath, parent)
{
    if (!dbPath.exists())
        createOwnerOnlyFile(dbPath);

    try
    {
        // The handle lives inside the try block, so it is gone when the handler removes the
        // connection; Qt warns about removing one that is still in use.
        auto db = QSqlDatabase::addDatabase(DB_DRIVER, DB_CONNECTION_NAME);
        db.setDatabaseName(dbPath.data());
        if (!db.open())
            throw RuntimeError(db.lastError().text());

        // A file without any table is new, also when an earlier start
        // stopped before its schema was made.
        if (db.tables().isEmpty())
        {
            createSchema();
            try
            {
                // Comes after createSchema() has committed, since SQLite does not switch to WAL
                // inside a transaction. A failure is only a warning: the database works with its
                // former journal mode too.
                switchToWriteAheadLog();
            }
            catch (const RuntimeError &err)
            {
                LogMsg(tr("Couldn't enable Write-Ahead Logging (WAL) journaling mode. Error: %1.")
                        .arg(err.message()), Log::Warning);
            }
        }
        else
        {
            // Files older than version 2 do not reliably tell their version.
            const bool hasDownloadPath = db.record(DB_TABLE_TORRENTS).contains(DB_COLUMN_DOWNLOAD_PATH.name);
            // A version above DB_VERSION is not changed, and the file is used as it stands.
            // storedSchemaVersion() has released its read lock by the time upgradeSchema() asks
            // for the write lock.
            const int dbVersion = hasDownloadPath ? storedSchemaVersion() : 1;
            if (dbVersion < DB_VERSION)
                upgradeSchema(dbVersion);
        }
    }
    catch (const RuntimeError &)
    {
        QSqlDatabase::removeDatabase(DB_CONNECTION_NAME);
        throw;
    }

    // Started last, so the writer finds a complete schema, and a constructor that throws leaves no
    // thread behind.
    m_writer = new Worker(dbPath, m_storeLock, this);
    m_writer->start();
}

// The order matters. The loading thread still uses the members and the store lock, so it has to
// end first. The writer then works off its queue before it stops, giving up only after repeated
// failures, and must have ended before QObject deletes it as a child.
BitTorrent::DBResumeDataStorage::~DBResumeDataStorage()
{
    waitForLoadingThread();

    m_writer->requestInterruption();
    m_writer->wait();

    QSqlDatabase::removeDatabase(DB_CONNECTION_NAME);
}

// Uses the connection of the constructing thread, so it has to be called there, as does load(). It
// sees committed rows only: a torrent whose StoreJob is still waiting is not listed yet. Unlike
// load(), it reports a failure by throwing.
QList<BitTorrent::TorrentID> BitTorrent::DBResumeDataStorage::registeredTorrents() const
{
    const auto db = QSqlDatabase::database(DB_CONNECTION_NAME);
    QSqlQuery query {db};
    query.setForwardOnly(true);

    if (!query.exec(selectTorrentIDsText()))
        throw RuntimeError(query.lastError().text());

    QList<TorrentID> registeredTorrents;
    while (query.next())
        registeredTorrents.append(TorrentID::fromString(query.value(0).toString()));

    return registeredTorrents;
}

// Reads the columns a record is made of from the rows of a query, looking
// their places up once per query: by name for each row, and through a
// QSqlRecord copy of every row, the lookups cost as much as decoding.
class BitTorrent::DBResumeDataStorage::RowReader
{
public:
    // The entries index both the row made by read() and the list of specs in the constructor, so
    // the two must keep the same order. ColumnCount stays last, because it sizes the arrays.
    enum Column
    {
        ID, Name, Category, Tags, HasSeedStatus, HasOuterPiecesPriority, RatioLimit, SeedingTimeLimit
        , InactiveSeedingTimeLimit, ShareLimitAction, ContentLayout, OperatingMode, StopCondition, Stopped
        , SSLCertificate, SSLPrivateKey, SSLDHParams, TargetSavePath, DownloadPath, ResumeData, Metadata
        , ColumnCount
    };

    explicit RowReader(const QSqlRecord &columns)
    {
        const ColumnSpec *specs[ColumnCount] = {&DB_COLUMN_TORRENT_ID, &DB_COLUMN_NAME, &DB_COLUMN_CATEGORY, &DB_COLUMN_TAGS
                , &DB_COLUMN_HAS_SEED_STATUS, &DB_COLUMN_HAS_OUTER_PIECES_PRIORITY, &DB_COLUMN_RATIO_LIMIT
                , &DB_COLUMN_SEEDING_TIME_LIMIT, &DB_COLUMN_INACTIVE_SEEDING_TIME_LIMIT, &DB_COLUMN_SHARE_LIMIT_ACTION
                , &DB_COLUMN_CONTENT_LAYOUT, &DB_COLUMN_OPERATING_MODE, &DB_COLUMN_STOP_CONDITION, &DB_COLUMN_STOPPED
                , &DB_COLUMN_SSL_CERTIFICATE, &DB_COLUMN_SSL_PRIVATE_KEY, &DB_COLUMN_SSL_DH_PARAMS
                , &DB_COLUMN_TARGET_SAVE_PATH, &DB_COLUMN_DOWNLOAD_PATH, &DB_COLUMN_RESUMEDATA, &DB_COLUMN_METADATA};
        // indexOf() gives -1 for a column the result lacks, and read() leaves that value null. The
        // names are compared once here; later rows go by number.
        for (int i = 0; i < ColumnCount; ++i)
            m_places[i] = columns.indexOf(specs[i]->name);
    }

    // A column the table lacks reads as a null value, as by name.
    RowValues read(const QSqlQuery &query) const
    {
        RowValues row(ColumnCount);
        for (int i = 0; i < ColumnCount; ++i)
        {
            if (m_places[i] >= 0)
                row[i] = query.value(m_places[i]);
        }
        return row;
    }

private:
    int m_places[ColumnCount] = {};
};

// Returns an error text where the row is missing or cannot be decoded, and does not throw for
// either. A record just passed to store() is found only after the writer has committed it; until
// then the former one, or none, is returned.
BitTorrent::LoadResumeDataResult BitTorrent::DBResumeDataStorage::load(const TorrentID &id) const
{
    const QString selectTorrentStatement = u"SELECT * FROM %1 WHERE %2 = %3;"_s
            .arg(backQuoted(DB_TABLE_TORRENTS), backQuoted(DB_COLUMN_TORRENT_ID.name), DB_COLUMN_TORRENT_ID.bindName);

    const auto db = QSqlDatabase::database(DB_CONNECTION_NAME);
    QSqlQuery query {db};
    try
    {
        if (!query.prepare(selectTorrentStatement))
            throw RuntimeError(query.lastError().text());

        query.bindValue(DB_COLUMN_TORRENT_ID.bindName, id.toString());
        executePrepared(query);

        if (!query.next())
            throw RuntimeError(tr("Not found."));
    }
    catch (const RuntimeError &err)
    {
        return nonstd::make_unexpected(tr("Couldn't load resume data of torrent '%1'. Error: %2")
                .arg(id.toString(), err.message()));
    }

    const Preferences *pref = Preferences::instance();
    return recordFromRow(RowReader(query.record()).read(query), {pref->bdecodeDepthLimit(), pref->bdecodeTokenLimit()});
}

// Returns once the job is queued, so a failed write shows up only in the log and in the count of
// the next flush.
void BitTorrent::DBResumeDataStorage::store(const TorrentID &id, const LoadTorrentParams &resumeData) const
{
    m_writer->enqueueJob(std::make_unique<StoreJob>(id, resumeData));
}

void BitTorrent::DBResumeDataStorage::remove(const TorrentID &id) const
{
    m_writer->enqueueJob(std::make_unique<RemoveJob>(id));
}

void BitTorrent::DBResumeDataStorage::storeQueue(const QList<TorrentID> &queue) const
{
    m_writer->enqueueJob(std::make_unique<StoreQueueJob>(queue));
}

void BitTorrent::DBResumeDataStorage::flush()
{
    // The destructor waits for the writer, so the store outlives the job.
    m_writer->enqueueJob(std::make_unique<FlushJob>([this](const int failedWriteCount)
    {
        emit flushed(failedWriteCount);
    }));
}

// Announces the ids with loadStarted, delivers one result per row and ends with loadFinished. If
// the database cannot be opened or the ids cannot be read, an empty list is announced, so
// receivers go through the same sequence.
void BitTorrent::DBResumeDataStorage::doLoadAll()
{
    // Start-up waits for loadFinished, so it is emitted whatever fails here.
    const auto reportFailure = [](const QString &errorText)
    {
        LogMsg(tr("Couldn't load torrents from the resume database. Error: %1").arg(errorText), Log::Critical);
    };

    {
        auto db = QSqlDatabase::addDatabase(DB_DRIVER, DB_LOAD_ALL_CONNECTION_NAME);
        db.setDatabaseName(path().data());
        if (!db.open())
        {
            reportFailure(db.lastError().text());
            emit loadStarted({});
        }
        else
        {
            QSqlQuery query {db};
            // Rows are read once, in order: no need for Qt to keep them all.
            query.setForwardOnly(true);
            // Held over both queries: the writer needs the lock for its transactions, so it cannot
            // add or remove rows between the announced ids and the records delivered for them.
            const QReadLocker locker {&m_storeLock};

            if (!query.exec(selectTorrentIDsText()))
            {
                reportFailure(query.lastError().text());
                emit loadStarted({});
            }
            else
            {
                QList<TorrentID> registeredTorrents;
                while (query.next())
                    registeredTorrents.append(TorrentID::fromString(query.value(0).toString()));

                emit loadStarted(registeredTorrents);

                const QString selectAllStatement = u"SELECT * FROM %1 ORDER BY %2;"_s
                        .arg(backQuoted(DB_TABLE_TORRENTS), backQuoted(DB_COLUMN_QUEUE_POSITION.name));
                if (!query.exec(selectAllStatement))
                {
                    // Every announced torrent still gets its result.
                    const QString errorText = query.lastError().text();
                    reportFailure(errorText);
                    for (const TorrentID &torrentID : registeredTorrents)
                    {
                        onResumeDataLoaded(torrentID, nonstd::make_unexpected(
                                tr("Couldn't load resume data of torrent '%1'. Error: %2").arg(torrentID.toString(), errorText)));
                    }
                }
                else
                {
                    loadRows(query);
                }
            }
        }
    }

    // Sent after the inner block has ended, when the read lock is released. The block also
    // destroys the query and the database handle, which must be gone before the connection is
    // removed below.
    emit loadFinished();
    QSqlDatabase::removeDatabase(DB_LOAD_ALL_CONNECTION_NAME);
}

// Expects a query that has been executed but not advanced. Rows are read and results delivered on
// the calling thread; only the decoding is shared out. The limits are fetched once here, so the
// helpers do not have to ask the preferences.
void BitTorrent::DBResumeDataStorage::loadRows(QSqlQuery &query) const
{
    const Preferences *pref = Preferences::instance();
    const DecodeLimits limits {pref->bdecodeDepthLimit(), pref->bdecodeTokenLimit()};
    // Decoding a record costs far more than reading its row: the rows of a
    // batch are decoded by several threads at once, and delivered in order.
    const int threadCount = std::clamp((QThread::idealThreadCount() / 2), 1, MAX_DECODING_THREADS);

    const RowReader reader {query.record()};
    std::vector<RowValues> rows;
    std::vector<LoadResumeDataResult> results;
    rows.reserve(DECODING_BATCH_SIZE);
    results.reserve(DECODING_BATCH_SIZE);
    bool hasMoreRows = true;
    while (hasMoreRows)
    {
        rows.clear();
        // The size is tested first, so a full batch does not advance the query and lose a row.
        // With 300 rows the batches hold 256 and 44, and the failing next() ends the outer loop.
        // With exactly 256, a second pass finds no row and leaves through the check below.
        while ((rows.size() < DECODING_BATCH_SIZE) && (hasMoreRows = query.next()))
            rows.push_back(reader.read(query));
        if (rows.empty())
            break;

        results.assign(rows.size(), nonstd::make_unexpected(QString()));
        const auto decodeShare = [&](const std::size_t first)
        {
            // Each thread takes every threadCount-th row: with two threads one decodes rows 0, 2,
            // 4 and the other 1, 3, 5. No slot is written by two threads, so the results need no
            // lock.
            for (std::size_t i = first; i < rows.size(); i += threadCount)
                results[i] = recordFromRow(rows[i], limits);
        };
        {
            std::vector<std::jthread> helpers;
            // The calling thread decodes a share too, hence one helper less than threads, and a
            // batch of a single row starts none. The jthreads join when this block ends, so all
            // results are complete before they are delivered.
            const int helperCount = std::min((threadCount - 1), (static_cast<int>(rows.size()) - 1));
            helpers.reserve(helperCount);
            for (int i = 1; i <= helperCount; ++i)
                helpers.emplace_back(decodeShare, i);
            decodeShare(0);
        }

        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const auto torrentID = TorrentID::fromString(rows[i][RowReader::ID].toString());
            onResumeDataLoaded(torrentID, std::move(results[i]));
        }
    }
}

// Throws when the row is missing or its value is not a number, which makes the constructor fail
// and leaves the database unchanged.
int BitTorrent::DBResumeDataStorage::storedSchemaVersion() const
{
    const QString selectDBVersionStatement = u"SELECT %1 FROM %2 WHERE %3 = %4;"_s
            .arg(backQuoted(DB_COLUMN_VALUE.name), backQuoted(DB_TABLE_META), backQuoted(DB_COLUMN_NAME.name), DB_COLUMN_NAME.bindName);

    const auto db = QSqlDatabase::database(DB_CONNECTION_NAME);
    QSqlQuery query {db};

    if (!query.prepare(selectDBVersionStatement))
        throw RuntimeError(query.lastError().text());

    query.bindValue(DB_COLUMN_NAME.bindName, META_VERSION);

    const QReadLocker locker {&m_storeLock};
    executePrepared(query);

    if (!query.next())
        throw RuntimeError(tr("Database is corrupted."));

    bool ok = false;
    const int dbVersion = query.value(0).toInt(&ok);
    if (!ok)
        throw RuntimeError(tr("Database is corrupted."));

    return dbVersion;
}

// Creates everything in one transaction, as SQLite can also roll back CREATE TABLE. After a
// failure the file still has no tables, so the next start takes it for new and tries again.
void BitTorrent::DBResumeDataStorage::createSchema() const
{
    auto db = QSqlDatabase::database(DB_CONNECTION_NAME);

    if (!db.transaction())
        throw RuntimeError(db.lastError().text());

    QSqlQuery query {db};
    try
    {
        const QStringList tableMetaItems {
            columnDefinitionText(DB_COLUMN_ID, u"INTEGER PRIMARY KEY"_s),
            columnDefinitionText(DB_COLUMN_NAME, u"TEXT NOT NULL UNIQUE"_s),
            columnDefinitionText(DB_COLUMN_VALUE, u"BLOB"_s)
        };
        execute(query, createTableText(DB_TABLE_META, tableMetaItems));

        if (!query.prepare(insertStatementText(DB_TABLE_META, {DB_COLUMN_NAME, DB_COLUMN_VALUE})))
            throw RuntimeError(query.lastError().text());

        query.bindValue(DB_COLUMN_NAME.bindName, META_VERSION);
        query.bindValue(DB_COLUMN_VALUE.bindName, DB_VERSION);
        executePrepared(query);

        const QStringList tableTorrentsItems {
            columnDefinitionText(DB_COLUMN_ID, u"INTEGER PRIMARY KEY"_s),
            columnDefinitionText(DB_COLUMN_TORRENT_ID, u"BLOB NOT NULL UNIQUE"_s),
            columnDefinitionText(DB_COLUMN_QUEUE_POSITION, u"INTEGER NOT NULL DEFAULT -1"_s),
            columnDefinitionText(DB_COLUMN_NAME, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_CATEGORY, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_TAGS, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_TARGET_SAVE_PATH, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_DOWNLOAD_PATH, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_CONTENT_LAYOUT, u"TEXT NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_RATIO_LIMIT, u"INTEGER NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_SEEDING_TIME_LIMIT, u"INTEGER NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_INACTIVE_SEEDING_TIME_LIMIT, u"INTEGER NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_SHARE_LIMIT_ACTION, u"TEXT NOT NULL DEFAULT `Default`"_s),
            columnDefinitionText(DB_COLUMN_HAS_OUTER_PIECES_PRIORITY, u"INTEGER NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_HAS_SEED_STATUS, u"INTEGER NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_OPERATING_MODE, u"TEXT NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_STOPPED, u"INTEGER NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_STOP_CONDITION, u"TEXT NOT NULL DEFAULT `None`"_s),
            columnDefinitionText(DB_COLUMN_SSL_CERTIFICATE, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_SSL_PRIVATE_KEY, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_SSL_DH_PARAMS, u"TEXT"_s),
            columnDefinitionText(DB_COLUMN_RESUMEDATA, u"BLOB NOT NULL"_s),
            columnDefinitionText(DB_COLUMN_METADATA, u"BLOB"_s)
        };
        execute(query, createTableText(DB_TABLE_TORRENTS, tableTorrentsItems));

        execute(query, u"CREATE INDEX %1 ON %2 (%3)"_s.arg(backQuoted(indexName(DB_TABLE_TORRENTS, DB_COLUMN_QUEUE_POSITION))
                , backQuoted(DB_TABLE_TORRENTS), backQuoted(DB_COLUMN_QUEUE_POSITION.name)));

        // A statement still active on the connection can make SQLite refuse to end the
        // transaction, so the query is finished before the commit, and before the rollback below.
        query.finish();
        if (!db.commit())
            throw RuntimeError(db.lastError().text());
    }
    catch (const RuntimeError &)
    {
        query.finish();
        db.rollback();
        throw;
    }
}

// SQLite records WAL mode in the database file, so setting it once for a new file also covers the
// other connections and later starts.
void BitTorrent::DBResumeDataStorage::switchToWriteAheadLog() const
{
    const auto db = QSqlDatabase::database(DB_CONNECTION_NAME);
    QSqlQuery query {db};

    if (!query.exec(u"PRAGMA journal_mode = WAL;"_s))
        throw RuntimeError(query.lastError().text());

    // SQLite answers with the journal mode in force, which stays the old one
    // where the file system does not allow the change.
    const QString journalMode = query.next() ? query.value(0).toString() : QString();
    if (journalMode.compare(u"wal", Qt::CaseInsensitive) != 0)
        throw RuntimeError(u"journal mode is \"%1\""_s.arg(journalMode));
}

// Enters the switch at the stored version and falls through the later steps: version 4 adds the
// inactive seeding limit, the SSL columns and the share limit action. All steps and the new
// version number share one transaction, so a failure leaves the old schema with its old number.
void BitTorrent::DBResumeDataStorage::upgradeSchema(const int fromVersion) const
{
    auto db = QSqlDatabase::database(DB_CONNECTION_NAME);

    const QWriteLocker locker {&m_storeLock};

    if (!db.transaction())
        throw RuntimeError(db.lastError().text());

    QSqlQuery query {db};
    try
    {
        switch ((fromVersion <= 1) ? 1 : fromVersion)
        {
        case 1:
            ensureColumn(query, DB_COLUMN_DOWNLOAD_PATH, u"TEXT"_s);
            [[fallthrough]];
        case 2:
            ensureColumn(query, DB_COLUMN_STOP_CONDITION, u"TEXT NOT NULL DEFAULT `None`"_s);
            [[fallthrough]];
        case 3:
            execute(query, u"CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)"_s
                    .arg(backQuoted(indexName(DB_TABLE_TORRENTS, DB_COLUMN_QUEUE_POSITION))
                         , backQuoted(DB_TABLE_TORRENTS), backQuoted(DB_COLUMN_QUEUE_POSITION.name)));
            [[fallthrough]];
        case 4:
            ensureColumn(query, DB_COLUMN_INACTIVE_SEEDING_TIME_LIMIT, u"INTEGER NOT NULL DEFAULT -2"_s);
            [[fallthrough]];
        case 5:
            ensureColumn(query, DB_COLUMN_SSL_CERTIFICATE, u"TEXT"_s);
            ensureColumn(query, DB_COLUMN_SSL_PRIVATE_KEY, u"TEXT"_s);
            ensureColumn(query, DB_COLUMN_SSL_DH_PARAMS, u"TEXT"_s);
            [[fallthrough]];
        case 6:
            // The column is added here with its final definition, so the rebuild for version 7 is
            // skipped. A step for version 8 would have to be reached from both this case and the
            // next.
            ensureColumn(query, DB_COLUMN_SHARE_LIMIT_ACTION, u"TEXT NOT NULL DEFAULT `Default`"_s);
            break;
        case 7:
            {
                // Gives the column its NOT NULL DEFAULT, which SQLite cannot
                // add to an existing column.
                const QString tempColumnName = DB_COLUMN_SHARE_LIMIT_ACTION.name + u"_temp";
                execute(query, u"ALTER TABLE %1 ADD %2 %3"_s.arg(backQuoted(DB_TABLE_TORRENTS), tempColumnName
                        , u"TEXT NOT NULL DEFAULT `Default`"_s));
                // Copies the values before the old column is dropped; the new one then takes over
                // its name.
                execute(query, u"UPDATE %1 SET %2 = %3"_s.arg(backQuoted(DB_TABLE_TORRENTS)
                        , backQuoted(tempColumnName), backQuoted(DB_COLUMN_SHARE_LIMIT_ACTION.name)));
                execute(query, u"ALTER TABLE %1 DROP %2"_s.arg(backQuoted(DB_TABLE_TORRENTS)
                        , backQuoted(DB_COLUMN_SHARE_LIMIT_ACTION.name)));
                execute(query, u"ALTER TABLE %1 RENAME %2 TO %3"_s.arg(backQuoted(DB_TABLE_TORRENTS)
                        , backQuoted(tempColumnName), backQuoted(DB_COLUMN_SHARE_LIMIT_ACTION.name)));
            }
            break;
        default:
            break;
        }

        // The statement has no WHERE because the table holds the version row alone. With a second
        // row, setting the same name twice would violate its UNIQUE constraint.
        const auto [names, placeholders] = columnLists({DB_COLUMN_NAME, DB_COLUMN_VALUE});
        const QString updateMetaVersionStatement = u"UPDATE %1 SET (%2) = (%3)"_s
                .arg(backQuoted(DB_TABLE_META), names, placeholders);
        if (!query.prepare(updateMetaVersionStatement))
            throw RuntimeError(query.lastError().text());

        query.bindValue(DB_COLUMN_NAME.bindName, META_VERSION);
        query.bindValue(DB_COLUMN_VALUE.bindName, DB_VERSION);
        executePrepared(query);

        query.finish();
        if (!db.commit())
            throw RuntimeError(db.lastError().text());
    }
    catch (const RuntimeError &)
    {
        query.finish();
        db.rollback();
        throw;
    }
}

// Builds a record from one row, or returns an error text if the bencoded parts cannot be used.
// loadRows() calls it from several threads at once, so it must not change members of the storage.
BitTorrent::LoadResumeDataResult BitTorrent::DBResumeDataStorage::recordFromRow(const RowValues &row
        , const DecodeLimits limits) const
{
    const auto value = [&row](const RowReader::Column column) -> const QVariant & { return row[column]; };

    LoadTorrentParams resumeData;
    resumeData.name = value(RowReader::Name).toString();
    resumeData.category = value(RowReader::Category).toString();

    // Splitting an empty text would give one empty tag, so the check keeps a record without tags
    // free of it.
    if (const QString tagsData = value(RowReader::Tags).toString(); !tagsData.isEmpty())
    {
        for (const QString &tagText : tagsData.split(u','))
            resumeData.tags.insert(Tag(tagText));
    }

    // A null value, as from a column the table lacks, reads as false, 0 or an empty text here and
    // below.
    resumeData.hasSeedStatus = value(RowReader::HasSeedStatus).toBool();
    resumeData.firstLastPiecePriority = value(RowReader::HasOuterPiecesPriority).toBool();
    // The column holds thousandths as an integer: 1500 is read as a ratio of 1.5.
    resumeData.ratioLimit = value(RowReader::RatioLimit).toInt() / 1000.0;
    resumeData.seedingTimeLimit = value(RowReader::SeedingTimeLimit).toInt();
    resumeData.inactiveSeedingTimeLimit = value(RowReader::InactiveSeedingTimeLimit).toInt();
    resumeData.shareLimitAction = Utils::Enum::fromKeyName(value(RowReader::ShareLimitAction).toString()
            , ShareLimitAction::Default);
    resumeData.contentLayout = Utils::Enum::fromKeyName(value(RowReader::ContentLayout).toString()
            , TorrentContentLayout::Original);
    resumeData.operatingMode = Utils::Enum::fromKeyName(value(RowReader::OperatingMode).toString()
            , TorrentOperatingMode::AutoManaged);
    resumeData.stopCondition = Utils::Enum::fromKeyName(value(RowReader::StopCondition).toString()
            , Torrent::StopCondition::None);
    resumeData.stopped = value(RowReader::Stopped).toBool();
    resumeData.sslParameters = SSLParameters::fromPem(value(RowReader::SSLCertificate).toByteArray()
            , value(RowReader::SSLPrivateKey).toByteArray(), value(RowReader::SSLDHParams).toByteArray());

    const Profile *profile = Profile::instance();
    resumeData.savePath = profile->fromPortablePath(Path(value(RowReader::TargetSavePath).toString()));
    // The reverse of what StoreJob writes: an empty save path means automatic management, and the
    // download path is then not read at all.
    resumeData.useAutoTMM = resumeData.savePath.isEmpty();
    if (!resumeData.useAutoTMM)
        resumeData.downloadPath = profile->fromPortablePath(Path(value(RowReader::DownloadPath).toString()));

    const int depthLimit = limits.depth;
    const int tokenLimit = limits.tokens;

    // The decoded nodes point into this buffer without owning it, so it has to live as long as
    // resumeDataRoot is used. The same holds for the metadata buffer below.
    const QByteArray bencodedResumeData = value(RowReader::ResumeData).toByteArray();
    lt::error_code ec;
    const lt::bdecode_node resumeDataRoot = lt::bdecode(bencodedResumeData, ec, nullptr, depthLimit, tokenLimit);
    if (ec)
        return nonstd::make_unexpected(tr("Cannot parse resume data: %1").arg(QString::fromStdString(ec.message())));

    ResumeRecord::readMoveInProgress(resumeDataRoot, resumeData);
    ResumeRecord::readRenamesInProgress(resumeDataRoot, resumeData);

    lt::add_torrent_params &p = resumeData.nativeParams;
    // Replaces the native parameters as a whole, so the metadata, the save path and the flags can
    // be set only after this line.
    p = lt::read_resume_data(resumeDataRoot, ec);
    if (ec)
        return nonstd::make_unexpected(tr("Cannot parse resume data: %1").arg(QString::fromStdString(ec.message())));

    if (const QByteArray bencodedMetadata = value(RowReader::Metadata).toByteArray(); !bencodedMetadata.isEmpty())
    {
        const lt::bdecode_node metadataRoot = lt::bdecode(bencodedMetadata, ec, nullptr, depthLimit, tokenLimit);
        if (ec)
            return nonstd::make_unexpected(tr("Cannot parse torrent info: %1").arg(QString::fromStdString(ec.message())));

        const auto torrentInfo = std::make_shared<lt::torrent_info>(metadataRoot, ec);
        if (ec)
            return nonstd::make_unexpected(tr("Cannot parse torrent info: %1").arg(QString::fromStdString(ec.message())));

        p.ti = torrentInfo;
    }

    p.save_path = ResumeRecord::nativeSavePathFromPortable(p.save_path);
    if (p.save_path.empty())
        return nonstd::make_unexpected(tr("Corrupted resume data: %1").arg(tr("save_path is invalid")));

    // Moves libtorrent's own flag into the record's stop condition, where it overrides the value
    // read from the column. Clearing the flag keeps libtorrent from stopping the torrent by itself
    // as well.
    if (p.flags & lt::torrent_flags::stop_when_ready)
    {
        resumeData.stopCondition = Torrent::StopCondition::FilesChecked;
        p.flags &= ~lt::torrent_flags::stop_when_ready;
    }

    return resumeData;
}

BitTorrent::DBResumeDataStorage::Worker::Worker(const Path &dbPath, QReadWriteLock &dbLock, QObject *parent)
    : QThread(parent)
    , m_databasePath {dbPath}
    , m_storeLock {dbLock}
{
}

// The connection is opened here and not in the constructor, because only this method runs on the
// new thread. The inner block drops the handle before the connection is removed.
void BitTorrent::DBResumeDataStorage::Worker::run()
{
    {
        auto db = QSqlDatabase::addDatabase(DB_DRIVER, m_writerConnectionName);
        db.setDatabaseName(m_databasePath.data());
        // The result can be ignored: beginTransaction() opens the connection again if it is still
        // closed, and waits between its attempts.
        openWriterConnection(db);

        work(db);

        db.close();
    }
    QSqlDatabase::removeDatabase(m_writerConnectionName);
}

void BitTorrent::DBResumeDataStorage::Worker::work(QSqlDatabase &db)
{
    // The jobs carried out in the open transaction are kept until it is
    // committed: a failed commit puts them back, so nothing is lost.
    std::vector<std::unique_ptr<Job>> burst;
    bool inTransaction = false;

    // Held except while a job runs, while the freed heap is released and during the waits. No job
    // can therefore be added between finding the queue empty and the end of the commit.
    QMutexLocker locker {&m_pendingJobsMutex};
    while (true)
    {
        // An empty queue is what ends a transaction. Jobs that arrive while another runs join the
        // open one, so a burst of changes costs one commit.
        if (m_pendingJobs.empty())
        {
            if (inTransaction)
            {
                inTransaction = false;
                const bool committed = db.commit();
                // Taken before the rollback, which may replace the connection's last error.
                const QString errorText = committed ? QString() : db.lastError().text();
                if (!committed)
                    db.rollback();
                m_storeLock.unlock();

                if (committed)
                {
                    for (const std::unique_ptr<Job> &committedJob : burst)
                    {
                        // Failures are counted only after the commit, so a job repeated because of
                        // a failed commit is not counted twice. Counting and reporting in one pass
                        // lets a flush see just the failures ahead of it.
                        if (committedJob->failed)
                            ++m_failedWriteCount;
                        committedJob->committed(m_failedWriteCount);
                    }
                    burst.clear();
                    m_failedAttempts = 0;
                    m_failedAttemptsWhileStopping = 0;

                    // The records of a burst (thousands of torrents added at
                    // once) waited in the queue between longer-lived memory:
                    // once they are written, the pages they leave free go
                    // back to the system.
                    if (m_pendingJobs.empty())
                    {
                        locker.unlock();
                        Utils::Memory::releaseFreedHeap();
                        locker.relock();
                        // Jobs or a stop request may have arrived while the mutex was free, and
                        // their wake-up is gone. Going on to wait() would miss them, so the queue
                        // is checked again first.
                        continue;
                    }
                }
                else
                {
                    LogMsg(tr("Couldn't commit transaction. Error: %1").arg(errorText), Log::Critical);
                    // The queue is still empty here, so appending restores the original order. It
                    // is done before waitBeforeRetry(), which counts the queue when it reports
                    // lost changes.
                    for (std::unique_ptr<Job> &job : burst)
                        m_pendingJobs.push_back(std::move(job));
                    burst.clear();
                    if (!waitBeforeRetry())
                        break;
                    continue;
                }
            }

            if (isInterruptionRequested())
                break;

            // Gives up the mutex while it sleeps.
            m_jobsAvailable.wait(&m_pendingJobsMutex);
            // Jobs queued right before a stop request are carried out first.
            continue;
        }

        if (!inTransaction)
        {
            if (!beginTransaction(db))
            {
                if (!waitBeforeRetry())
                    break;
                continue;
            }
            inTransaction = true;
        }

        std::unique_ptr<Job> job = std::move(m_pendingJobs.front());
        m_pendingJobs.pop_front();
        // Lets other threads enqueue while the statement runs. The store lock stays held until the
        // transaction ends.
        locker.unlock();

        job->failed = !job->execute(db);
        burst.push_back(std::move(job));

        locker.relock();
    }
}

// On success it returns with the store lock held for writing, and work() releases it after the
// commit or rollback. On failure the lock is released here, so a load can run during the pause
// before the next attempt.
bool BitTorrent::DBResumeDataStorage::Worker::beginTransaction(QSqlDatabase &db)
{
    m_storeLock.lockForWrite();

    if ((db.isOpen() || openWriterConnection(db)) && db.transaction())
        return true;

    const QString errorText = db.lastError().text();
    m_storeLock.unlock();
    LogMsg(tr("Couldn't begin transaction. Error: %1").arg(errorText), Log::Warning);
    return false;
}

// Called with the queue's mutex held. Returns true for another attempt and false to end the
// thread. After a stop request there are no pauses: two more failures are retried at once, and the
// third logs the number of jobs left and drops them.
bool BitTorrent::DBResumeDataStorage::Worker::waitBeforeRetry()
{
    ++m_failedAttempts;

    if (isInterruptionRequested() && (++m_failedAttemptsWhileStopping >= ATTEMPTS_WHEN_STOPPING))
    {
        LogMsg(tr("Couldn't save resume data. Changes lost: %1").arg(m_pendingJobs.size()), Log::Critical);
        m_pendingJobs.clear();
        return false;
    }

    // The pauses are 1, 2, 4, 8, 16 and 32 seconds for the first six failures in a row. The
    // seventh would come to 64 and is cut to 60, and the loop condition keeps the value from
    // growing any further.
    std::chrono::milliseconds delay = RETRY_DELAY_MIN;
    for (int i = 1; (i < m_failedAttempts) && (delay < RETRY_DELAY_MAX); ++i)
        delay *= 2;
    const QDeadlineTimer deadline {std::min(delay, RETRY_DELAY_MAX)};
    // Each new job wakes the condition too, so the wait is resumed until the time is up. Only a
    // stop request cuts it short.
    while (!isInterruptionRequested() && !deadline.hasExpired())
        m_jobsAvailable.wait(&m_pendingJobsMutex, deadline);

    return true;
}

// Hides the method of QThread, which would not wake the waiting thread. The flag is set under the
// mutex so that it cannot fall between the writer's check and its wait, where the wake-up would be
// lost.
void BitTorrent::DBResumeDataStorage::Worker::requestInterruption()
{
    const QMutexLocker locker {&m_pendingJobsMutex};
    QThread::requestInterruption();
    m_jobsAvailable.wakeAll();
}

void BitTorrent::DBResumeDataStorage::Worker::enqueueJob(std::unique_ptr<Job> job)
{
    {
        const QMutexLocker locker {&m_pendingJobsMutex};
        m_pendingJobs.push_back(std::move(job));
    }
    m_jobsAvailable.wakeAll();
}
