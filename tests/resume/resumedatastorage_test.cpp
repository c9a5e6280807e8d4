// What every resume-data store promises, whatever it keeps on disk: the same
// tests run over the bencode folder and the database. What only one of them
// does (its files or its tables) is tested in that store's own file.

#include <algorithm>
#include <atomic>
#include <string>
#include <type_traits>

#include <libtorrent/info_hash.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include "resume/bencoderesumedatastorage.h"
#include "resume/dbresumedatastorage.h"
#include "support/logmessages.h"
#include "support/testutils.h"
#include "resumedatatestsupport.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::LoadTorrentParams;
using BitTorrent::TorrentID;

namespace
{
    // Forty equal hex digits make a full 20-byte ID that is easy to recognise in a failure
    // message.
    TorrentID contractID(const char digit)
    {
        return TorrentID::fromString(QString(40, QChar::fromLatin1(digit)));
    }

    // The bencode store: a folder of .fastresume and .torrent files.
    struct BencodeStore
    {
        using Storage = BitTorrent::BencodeResumeDataStorage;

        static Path location(const TestUtils::Sandbox &sandbox)
        {
            return Path(sandbox.filePath(u"BT_backup"_s));
        }

        // A folder where the file is to be written makes that write fail.
        static LoadTorrentParams failingRecord(const Path &location)
        {
            // 2000 lies outside the numbers 1000 to 1099 of the good records in the flush test, so
            // the blocked name is not one of theirs.
            const LoadTorrentParams record = ResumeDataTest::makeRecord(2000, false);
            QDir().mkpath((location / Path(ResumeDataTest::idOf(record).toString() + u".fastresume")).data());
            return record;
        }

        // Counts regular files only. The folder that failingRecord creates also ends in
        // .fastresume, but QDir::Files leaves it out, so the failed record is not counted as
        // written.
        static int writtenCount(const Path &location)
        {
            return static_cast<int>(QDir(location.data()).entryList({u"*.fastresume"_s}, QDir::Files).size());
        }

        // Looks for both files, as a .torrent left behind would otherwise go unnoticed once the
        // .fastresume is gone.
        static void expectGone(const Path &location, const TorrentID &id)
        {
            for (const QString &suffix : {u".fastresume"_s, u".torrent"_s})
                EXPECT_FALSE(QFile::exists((location / Path(id.toString() + suffix)).data())) << suffix.toStdString();
        }

        // One line an ID, in queue order, for the owner only.
        static void expectQueueStored(const Path &location, const QList<TorrentID> &queue)
        {
            const QString path = (location / Path(u"queue"_s)).data();
            QFile file {path};
            // A file that cannot be opened counts as empty, so the comparisons below report it as
            // a failure.
            const QByteArray queueFile = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            EXPECT_EQ(ResumeDataTest::fileMode(path), 0600);
            // An ID takes 40 hex digits and a line break, 41 bytes, and 3 * 41 = 123. The check
            // therefore holds only for a queue of three torrents.
            EXPECT_EQ(queueFile.size(), 123);
            QByteArray expected;
            for (const TorrentID &id : queue)
                expected += id.toString().toLatin1() + '\n';
            EXPECT_EQ(queueFile, expected);
        }
    };

    // The database store: one SQLite file.
    struct DBStore
    {
        using Storage = BitTorrent::DBResumeDataStorage;

        static Path location(const TestUtils::Sandbox &sandbox)
        {
            return Path(sandbox.filePath(u"torrents.db"_s));
        }

        // The database refuses a content layout it has no name for.
        static LoadTorrentParams failingRecord(const Path &)
        {
            LoadTorrentParams record = ResumeDataTest::makeRecord(2000, false);
            record.contentLayout = static_cast<BitTorrent::TorrentContentLayout>(42);
            return record;
        }

        // Read through a connection of its own, made in the calling thread
        // (the writer's, for a count taken at its report): what another
        // process would see.
        static int writtenCount(const Path &location)
        {
            return intValue(location, u"SELECT COUNT(*) FROM `torrents`"_s, {});
        }

        // Expects exactly 0: intValue gives -1 when the database cannot be opened or the query
        // fails, so such an error does not pass for a removed row.
        static void expectGone(const Path &location, const TorrentID &id)
        {
            EXPECT_EQ(intValue(location, u"SELECT COUNT(*) FROM `torrents` WHERE `torrent_id` = ?"_s, id.toString()), 0);
        }

        // Positions count from 0 in list order. A torrent without a row yields -1, which matches
        // no index.
        static void expectQueueStored(const Path &location, const QList<TorrentID> &queue)
        {
            for (qsizetype i = 0; i < queue.size(); ++i)
            {
                EXPECT_EQ(intValue(location, u"SELECT `queue_position` FROM `torrents` WHERE `torrent_id` = ?"_s
                        , queue[i].toString()), i);
            }
        }

        // The first column of the first row; -1 when there is none.
        static int intValue(const Path &location, const QString &statement, const QVariant &value)
        {
            // A Qt SQL connection may be used only in the thread that made it, and its name is
            // global to the process. With the thread's address in the name, the writer's thread
            // and the test's thread do not take over each other's connection.
            const QString connection = u"contract-%1"_s.arg(reinterpret_cast<quintptr>(QThread::currentThread()));
            int result = -1;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
                db.setDatabaseName(location.data());
                if (db.open())
                {
                    QSqlQuery query {db};
                    query.prepare(statement);
                    // An invalid QVariant, which is what {} gives, means that the statement has no
                    // placeholder to bind.
                    if (value.isValid())
                        query.addBindValue(value);
                    if (query.exec() && query.next())
                        result = query.value(0).toInt();
                }
            }
            // The inner block has already destroyed the query and the database handle. Removing a
            // connection while one of them still exists makes Qt warn that it is in use and leaves
            // the query unusable.
            QSqlDatabase::removeDatabase(connection);
            return result;
        }
    };

    // The tests reach a store only through the Store parameter: its Storage type and its static
    // functions for the location, a record that fails, and the checks on disk. A further store
    // needs a struct with the same members and an entry in Stores.
    template <typename Store>
    class ResumeDataStorageContractTest : public ::testing::Test
    {
    protected:
        using Storage = typename Store::Storage;

        // Gives the same path throughout a test, so a storage opened later in the test finds what
        // an earlier one wrote.
        Path location() const
        {
            return Store::location(m_sandbox);
        }

        // The store's writes all happen before its destruction completes.
        void storeAndFlush(const QList<LoadTorrentParams> &records) const
        {
            const Storage storage {location()};
            for (const LoadTorrentParams &record : records)
                storage.store(ResumeDataTest::idOf(record), record);
        }

        // gtest builds a new fixture object for each test, so no test sees the store of another.
        TestUtils::Sandbox m_sandbox;
    };

    struct StoreName
    {
        template <typename Store>
        static std::string GetName(int)
        {
            return std::is_same_v<Store, BencodeStore> ? "Bencode" : "DB";
        }
    };

    using Stores = ::testing::Types<BencodeStore, DBStore>;
}

TYPED_TEST_SUITE(ResumeDataStorageContractTest, Stores, StoreName);

TYPED_TEST(ResumeDataStorageContractTest, StoresAndReloadsEveryField)
{
    const QList<LoadTorrentParams> records = ResumeDataTest::roundTripRecords();
    this->storeAndFlush(records);

    // The storage that wrote the records is already destroyed, so what this one returns has come
    // from disk and not from memory.
    typename TypeParam::Storage storage {this->location()};
    EXPECT_EQ(storage.registeredTorrents().size(), records.size());
    for (const LoadTorrentParams &record : records)
    {
        SCOPED_TRACE(record.name.toStdString());
        const BitTorrent::LoadResumeDataResult result = storage.load(ResumeDataTest::idOf(record));
        ASSERT_TRUE(result) << result.error().toStdString();
        ResumeDataTest::expectSameRecord(record, *result);
    }

    // The same records once more through the asynchronous start-up loading, which must agree with
    // the single loads above.
    const QList<BitTorrent::LoadedResumeData> loaded = ResumeDataTest::loadAll(storage);
    ASSERT_EQ(loaded.size(), records.size());
    for (const BitTorrent::LoadedResumeData &item : loaded)
    {
        ASSERT_TRUE(item.result) << item.result.error().toStdString();
        // Matched by torrent ID, since no queue was stored here and the order of loading is left
        // open.
        const auto it = std::find_if(records.cbegin(), records.cend()
                , [&item](const LoadTorrentParams &record) { return ResumeDataTest::idOf(record) == item.torrentID; });
        ASSERT_NE(it, records.cend());
        ResumeDataTest::expectSameRecord(*it, *item.result);
    }
}

TYPED_TEST(ResumeDataStorageContractTest, StoresQueueOrder)
{
    // The order 3, 1, 2 is deliberately unsorted: a store that listed its torrents by ID would
    // give 1, 2, 3 and fail.
    const QList<TorrentID> queue {contractID('3'), contractID('1'), contractID('2')};
    {
        const typename TypeParam::Storage storage {this->location()};
        for (const TorrentID &id : queue)
        {
            LoadTorrentParams record;
            record.nativeParams.save_path = "/srv/data";
            // The info hash is made from the ID, so the record agrees with the key it is stored
            // under.
            record.nativeParams.info_hashes = lt::info_hash_t(lt::sha1_hash(id));
            storage.store(id, record);
        }
        // Follows the records because the database keeps the position in the torrent's own row,
        // which has to exist by then.
        storage.storeQueue(queue);
    }
    TypeParam::expectQueueStored(this->location(), queue);

    typename TypeParam::Storage storage {this->location()};
    EXPECT_EQ(storage.registeredTorrents(), queue);
    QList<TorrentID> announced;
    const QList<BitTorrent::LoadedResumeData> loaded = ResumeDataTest::loadAll(storage, &announced);
    EXPECT_EQ(announced, queue);
    ASSERT_EQ(loaded.size(), queue.size());
    for (qsizetype i = 0; i < loaded.size(); ++i)
    {
        // Compared index by index: the loading has to deliver the torrents in queue order, not
        // just deliver all of them.
        EXPECT_EQ(loaded[i].torrentID, queue[i]);
        EXPECT_TRUE(loaded[i].result);
    }
}

TYPED_TEST(ResumeDataStorageContractTest, LoadsNothingFromAnEmptyStore)
{
    typename TypeParam::Storage storage {this->location()};
    EXPECT_TRUE(storage.registeredTorrents().isEmpty());
    EXPECT_TRUE(storage.fetchLoadedResumeData().isEmpty());
    // Starts with one entry, so that finding the list empty afterwards proves that loadStarted
    // came with an empty list. A list that was empty from the start would pass even if nobody had
    // touched it.
    QList<TorrentID> announced {TorrentID()};
    EXPECT_TRUE(ResumeDataTest::loadAll(storage, &announced).isEmpty());
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(storage.fetchLoadedResumeData().isEmpty());
}

TYPED_TEST(ResumeDataStorageContractTest, WritesEveryJobQueuedBeforeDestruction)
{
    // Two hundred jobs followed at once by the destructor, so that many are likely to be waiting
    // still when it runs. Even numbers carry metadata and odd ones do not, which covers both kinds
    // of write.
    QList<LoadTorrentParams> records;
    for (int i = 0; i < 200; ++i)
        records.append(ResumeDataTest::makeRecord(1000 + i, (i % 2) == 0));

    {
        const typename TypeParam::Storage storage {this->location()};
        for (const LoadTorrentParams &record : records)
            storage.store(ResumeDataTest::idOf(record), record);
        // Queued last, so it has to take effect after the store of the same torrent. Record 0 has
        // metadata, so the folder store has two files to delete.
        storage.remove(ResumeDataTest::idOf(records[0]));
    }

    const typename TypeParam::Storage storage {this->location()};
    EXPECT_EQ(storage.registeredTorrents().size(), records.size() - 1);
    EXPECT_FALSE(storage.registeredTorrents().contains(ResumeDataTest::idOf(records[0])));
    TypeParam::expectGone(this->location(), ResumeDataTest::idOf(records[0]));
    for (qsizetype i = 1; i < records.size(); ++i)
        EXPECT_TRUE(storage.load(ResumeDataTest::idOf(records[i]))) << i;
}

// A torrent's first record carries its metadata, later ones only what
// changed: a second record arriving before the first is written must not
// leave the torrent without metadata.
TYPED_TEST(ResumeDataStorageContractTest, ARecordWithoutMetadataRightAfterOneWithItKeepsTheMetadata)
{
    QList<LoadTorrentParams> records;
    for (int i = 0; i < 200; ++i)
        records.append(ResumeDataTest::makeRecord(1000 + i, true));

    {
        const typename TypeParam::Storage storage {this->location()};
        for (const LoadTorrentParams &record : records)
        {
            // The later record differs in two ways: it has no metadata and it is stopped. The
            // loaded one must combine both, with the metadata of the first and the stopped flag of
            // the second. Two hundred such pairs give the second record many chances to arrive
            // while the first is still queued.
            LoadTorrentParams later = record;
            later.nativeParams.ti.reset();
            later.stopped = true;
            storage.store(ResumeDataTest::idOf(record), record);
            storage.store(ResumeDataTest::idOf(record), later);
        }
    }

    const typename TypeParam::Storage storage {this->location()};
    for (const LoadTorrentParams &record : records)
    {
        const BitTorrent::LoadResumeDataResult result = storage.load(ResumeDataTest::idOf(record));
        ASSERT_TRUE(result) << result.error().toStdString();
        ASSERT_TRUE(result->nativeParams.ti) << record.name.toStdString();
        EXPECT_EQ(result->nativeParams.ti->info_hashes(), record.nativeParams.ti->info_hashes());
        EXPECT_TRUE(result->stopped);
    }
}

TYPED_TEST(ResumeDataStorageContractTest, FlushReportsWhenEveryEarlierWriteIsDone)
{
    QList<LoadTorrentParams> records;
    for (int i = 0; i < 100; ++i)
        records.append(ResumeDataTest::makeRecord(1000 + i, (i % 2) == 0));
    const Path location = this->location();
    // Made before the storage is opened, so that the obstacle is in place before the first write
    // can run.
    const LoadTorrentParams failing = TypeParam::failingRecord(location);
    typename TypeParam::Storage storage {location};

    // Counted on the writer's thread when the report is made.
    std::atomic<int> writtenAtReport = -1;
    // The direct connection runs the count in the thread that emits the signal, before the
    // emission returns. A queued one would count later in the test's thread and could include
    // writes finished after the report. The result is atomic because it crosses threads.
    QObject::connect(&storage, &BitTorrent::ResumeDataStorage::flushed, &storage, [location, &writtenAtReport]
    {
        writtenAtReport = TypeParam::writtenCount(location);
    }, Qt::DirectConnection);
    // Connected after the counting lambda. Direct connections are called in the order they were
    // made, so once the spy has an entry, writtenAtReport is already set.
    QSignalSpy flushedSpy {&storage, &BitTorrent::ResumeDataStorage::flushed};

    for (const LoadTorrentParams &record : records)
        storage.store(ResumeDataTest::idOf(record), record);
    storage.store(ResumeDataTest::idOf(failing), failing);
    storage.flush();
    ASSERT_TRUE(TestUtils::waitFor([&flushedSpy] { return !flushedSpy.isEmpty(); }));
    // The signal's argument is the number of failed writes: 1 for the failing record, while the
    // 100 good ones around it are all on disk.
    EXPECT_EQ(flushedSpy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(writtenAtReport, records.size());

    // The failures are counted once.
    storage.flush();
    // A second report must come although nothing was stored in between, so a caller that waits for
    // flushed is not left hanging.
    ASSERT_TRUE(TestUtils::waitFor([&flushedSpy] { return (flushedSpy.size() == 2); }));
    EXPECT_EQ(flushedSpy.at(1).at(0).toInt(), 0);
}

TYPED_TEST(ResumeDataStorageContractTest, RemovingAnUnknownTorrentIsNoFailure)
{
    const TorrentID unknown = contractID('e');
    {
        // The block ends before the log is read: destroying the storage completes the removal, so
        // a message about it would be there by then.
        const typename TypeParam::Storage storage {this->location()};
        storage.remove(unknown);
    }
    EXPECT_TRUE(TestUtils::logMessagesContaining(unknown.toString()).isEmpty());
}
