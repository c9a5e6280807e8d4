/*
 * Tests the SQLite resume data store by working on one database file from two sides: through
 * DBResumeDataStorage and through a raw connection of the fixture's own. A test typically stores
 * records, lets the store go out of scope so that its queued writes reach the file, and then reads
 * the rows with plain SQL. Others go the other way, altering rows or whole tables by SQL and then
 * opening a store to see what it loads, upgrades or refuses. Records, log lookups and waiting come
 * from the support headers. The raw connection is registered under one fixed name, so it has to be
 * closed before the file is deleted or replaced.
 */
#include <memory>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "resume/dbresumedatastorage.h"
#include "support/logmessages.h"
#include "support/testutils.h"
#include "resumedatatestsupport.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::DBResumeDataStorage;
using BitTorrent::LoadTorrentParams;
using BitTorrent::TorrentID;

namespace
{
    const QString RAW_CONNECTION = u"test-raw"_s;

    // The order counts: CreatesNewFile compares it with the table as it stands. The upgrade tests
    // sort both sides first, because SQLite's ALTER TABLE adds a column at the end.
    const QStringList CURRENT_COLUMNS {
        u"id"_s, u"torrent_id"_s, u"queue_position"_s, u"name"_s, u"category"_s, u"tags"_s,
        u"target_save_path"_s, u"download_path"_s, u"content_layout"_s, u"ratio_limit"_s,
        u"seeding_time_limit"_s, u"inactive_seeding_time_limit"_s, u"share_limit_action"_s,
        u"has_outer_pieces_priority"_s, u"has_seed_status"_s, u"operating_mode"_s, u"stopped"_s,
        u"stop_condition"_s, u"ssl_certificate"_s, u"ssl_private_key"_s, u"ssl_dh_params"_s,
        u"libtorrent_resume_data"_s, u"metadata"_s
    };

    // Forty hex digits are the text form of a 20-byte ID, so hexID('a') stands for twenty bytes of
    // 0xAA.
    QString hexID(const char digit)
    {
        return QString(40, QChar::fromLatin1(digit));
    }

    // Holds just enough for libtorrent to accept it as resume data. The info-hash is twenty
    // letters 'a', that is bytes 0x61, so it is not the hash that hexID('a') spells; rows are
    // looked up by their `torrent_id` column. Passing an empty savePath gives data that parses but
    // that the store turns down.
    QByteArray minimalResumeData(const std::string &savePath = "/srv/data")
    {
        lt::entry data;
        data["file-format"] = "libtorrent resume file";
        data["file-version"] = 1;
        data["info-hash"] = std::string(20, 'a');
        data["save_path"] = savePath;
        return ResumeDataTest::bencode(data);
    }

    // The table as each older version of the program left it.
    QString oldTorrentsTable(const int version)
    {
        // These are the version 1 columns. The steps below add up, so version 5 gets the columns
        // of 2, 3 and 5. There is no step for version 4, which differs only by an index that
        // makeOldFile() creates.
        QStringList columns {
            u"`id` INTEGER PRIMARY KEY"_s, u"`torrent_id` BLOB NOT NULL UNIQUE"_s,
            u"`queue_position` INTEGER NOT NULL DEFAULT -1"_s, u"`name` TEXT"_s, u"`category` TEXT"_s,
            u"`tags` TEXT"_s, u"`target_save_path` TEXT"_s, u"`content_layout` TEXT NOT NULL"_s,
            u"`ratio_limit` INTEGER NOT NULL"_s, u"`seeding_time_limit` INTEGER NOT NULL"_s,
            u"`has_outer_pieces_priority` INTEGER NOT NULL"_s, u"`has_seed_status` INTEGER NOT NULL"_s,
            u"`operating_mode` TEXT NOT NULL"_s, u"`stopped` INTEGER NOT NULL"_s,
            u"`libtorrent_resume_data` BLOB NOT NULL"_s, u"`metadata` BLOB"_s
        };
        if (version >= 2)
            columns.append(u"`download_path` TEXT"_s);
        // SQLite takes a backquoted name after DEFAULT as text, so a row that leaves this column
        // out gets the string None.
        if (version >= 3)
            columns.append(u"`stop_condition` TEXT NOT NULL DEFAULT `None`"_s);
        // NOT NULL without a default: from here on, an insert that leaves this column out fails,
        // which is why makeOldFile() adds a value for it.
        if (version >= 5)
            columns.append(u"`inactive_seeding_time_limit` INTEGER NOT NULL"_s);
        if (version >= 6)
            columns.append({u"`ssl_certificate` TEXT"_s, u"`ssl_private_key` TEXT"_s, u"`ssl_dh_params` TEXT"_s});
        // Declared without a default, unlike in the current schema. Bringing a version 7 file up
        // to date therefore means changing an existing column, not just adding missing ones.
        if (version >= 7)
            columns.append(u"`share_limit_action` TEXT"_s);
        return u"CREATE TABLE `torrents` (%1)"_s.arg(columns.join(u','));
    }

    // Gives each test its own sandbox directory and a raw connection that is opened on first use.
    // A test that swaps the database file must call closeRaw() before it does so, or raw() goes on
    // handing out the connection to the old file.
    class DBResumeDataStorageTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            // Qt keeps connections in a table for the whole process. One left behind would be
            // found by the next test's raw() and lead it to this test's file.
            closeRaw();
        }

        Path dbPath() const
        {
            return Path(m_sandbox.filePath(u"torrents.db"_s));
        }

        // A connection of the test's own, beside the store's.
        QSqlDatabase raw()
        {
            // Opens the connection once and afterwards hands out the registered one. A failed open
            // is only recorded as a test failure, and the closed connection is still returned.
            if (!QSqlDatabase::contains(RAW_CONNECTION))
            {
                auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, RAW_CONNECTION);
                db.setDatabaseName(dbPath().data());
                EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
            }
            return QSqlDatabase::database(RAW_CONNECTION);
        }

        // May be called when nothing is open, so tests and TearDown() can both call it.
        void closeRaw()
        {
            if (QSqlDatabase::contains(RAW_CONNECTION))
            {
                // The handle is a temporary that is gone by the end of this statement. Qt wants no
                // handle or query left on a connection when removeDatabase() is called.
                QSqlDatabase::database(RAW_CONNECTION).close();
                QSqlDatabase::removeDatabase(RAW_CONNECTION);
            }
        }

        // Binds the values to the question marks in order. An ASSERT here leaves only this
        // function: the test is marked as failed but goes on with its next line.
        void exec(const QString &statement, const QVariantList &values = {})
        {
            QSqlQuery query {raw()};
            ASSERT_TRUE(query.prepare(statement)) << query.lastError().text().toStdString();
            for (const QVariant &value : values)
                query.addBindValue(value);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }

        // Returns the first column of every row. It uses EXPECT because the ASSERT macros work
        // only in functions that return void.
        QVariantList column(const QString &statement)
        {
            QVariantList values;
            QSqlQuery query {raw()};
            EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            while (query.next())
                values.append(query.value(0));
            return values;
        }

        // With no row the result is an invalid QVariant, which reads as null and as 0 through
        // toInt(). Callers therefore can't tell a missing row from a NULL cell by the value alone.
        QVariant scalar(const QString &statement)
        {
            const QVariantList values = column(statement);
            return values.isEmpty() ? QVariant() : values.first();
        }

        // Compares the ID as text. In SQLite a BLOB never equals a text value, so this finds only
        // rows whose `torrent_id` was written as text, as WritesStoredForms checks.
        QVariant cell(const TorrentID &id, const QString &columnName)
        {
            return scalar(u"SELECT `%1` FROM `torrents` WHERE `torrent_id` = '%2'"_s.arg(columnName, id.toString()));
        }

        // store() only queues a job. The store's destructor at the end of this function waits for
        // the queued jobs to be written, so the rows can be read as soon as the call returns.
        void storeAndFlush(const QList<LoadTorrentParams> &records)
        {
            const DBResumeDataStorage storage {dbPath()};
            for (const LoadTorrentParams &record : records)
                storage.store(ResumeDataTest::idOf(record), record);
        }

        // A file of an older version with one row in it.
        void makeOldFile(const int version, const QString &metaVersion)
        {
            // Needs a path with no database yet, since the CREATE statements fail on tables that
            // exist. The table version and the version recorded in `meta` are separate arguments
            // so that a case can make them disagree.
            exec(u"CREATE TABLE `meta` (`id` INTEGER PRIMARY KEY, `name` TEXT NOT NULL UNIQUE, `value` BLOB)"_s);
            // The version is bound as a string and stays text in the BLOB column, whereas a newly
            // created file holds an integer.
            exec(u"INSERT INTO `meta` (`name`, `value`) VALUES ('version', ?)"_s, {metaVersion});
            exec(oldTorrentsTable(version));
            if (version >= 4)
                exec(u"CREATE INDEX `torrents_queue_position_INDEX` ON `torrents` (`queue_position`)"_s);

            QString columns = u"`torrent_id`, `name`, `content_layout`, `ratio_limit`, `seeding_time_limit`"
                    ", `has_outer_pieces_priority`, `has_seed_status`, `operating_mode`, `stopped`, `libtorrent_resume_data`"_s;
            // The two question marks are the torrent ID and the resume data. Later columns are
            // appended with literal values, so the order of the two bound values holds for every
            // version. `queue_position` is left to its default of -1.
            QString values = u"?, 'old', 'Original', 1000, 60, 0, 1, 'AutoManaged', 0, ?"_s;
            if (version >= 5)
            {
                columns += u", `inactive_seeding_time_limit`";
                values += u", 30";
            }
            if (version >= 7)
            {
                columns += u", `share_limit_action`";
                values += u", 'Stop'";
            }
            exec(u"INSERT INTO `torrents` (%1) VALUES (%2)"_s.arg(columns, values), {hexID('a'), minimalResumeData()});
            // Leaves the file with no open connection, so the store under test is the next to open
            // it.
            closeRaw();
        }

        QStringList columnNames()
        {
            QStringList names;
            for (const QVariant &name : column(u"SELECT `name` FROM pragma_table_info('torrents')"_s))
                names.append(name.toString());
            return names;
        }

        // Reads the main database file only. Changes still in the write-ahead log don't show up
        // here, so a caller has to checkpoint first.
        QByteArray fileContent() const
        {
            QFile file {dbPath().data()};
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        TestUtils::Sandbox m_sandbox;
    };
}

TEST_F(DBResumeDataStorageTest, CreatesNewFile)
{
    // Stays alive through all the checks: SQLite deletes the -wal and -shm files when the last
    // connection closes, and their permissions are checked below.
    const DBResumeDataStorage storage {dbPath()};

    EXPECT_EQ(column(u"SELECT `name` FROM `meta`"_s), QVariantList({u"version"_s}));
    // Puts type and value into one string, because toInt() alone would also accept a version
    // stored as the text '8'.
    EXPECT_EQ(scalar(u"SELECT typeof(`value`) || ':' || `value` FROM `meta`"_s).toString(), u"integer:8"_s);
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM `torrents`"_s).toInt(), 0);
    EXPECT_EQ(columnNames(), CURRENT_COLUMNS);
    // The index that SQLite makes by itself for a UNIQUE column has no SQL text, so the NULL test
    // leaves only the index created by a statement.
    EXPECT_EQ(column(u"SELECT `name` FROM sqlite_master WHERE `type` = 'index' AND `tbl_name` = 'torrents'"
            " AND `sql` IS NOT NULL"_s), QVariantList({u"torrents_queue_position_INDEX"_s}));
    EXPECT_EQ(scalar(u"PRAGMA journal_mode"_s).toString(), u"wal"_s);

    // The database comes to hold private keys.
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        EXPECT_EQ(ResumeDataTest::fileMode(dbPath().data() + suffix), 0600) << suffix.toStdString();
}

TEST_F(DBResumeDataStorageTest, WritesStoredForms)
{
    LoadTorrentParams record = ResumeDataTest::makeRecord(5, true);
    const TorrentID id = ResumeDataTest::idOf(record);
    storeAndFlush({record});

    EXPECT_EQ(scalar(u"SELECT typeof(`torrent_id`) FROM `torrents`"_s).toString(), u"text"_s);
    // The tags are joined by commas in an order that ignores case and compares numbers by value:
    // tag2 comes before Tag10, although plain text order would put Tag10 first.
    EXPECT_EQ(cell(id, u"tags"_s).toString(), u"tag2,Tag10,urgent"_s);
    // Ratios are kept as whole thousandths, so 1500 stands for 1.5.
    EXPECT_EQ(cell(id, u"ratio_limit"_s).toInt(), 1500);
    EXPECT_EQ(cell(id, u"content_layout"_s).toString(), u"Subfolder"_s);
    EXPECT_EQ(cell(id, u"share_limit_action"_s).toString(), u"EnableSuperSeeding"_s);
    EXPECT_EQ(cell(id, u"operating_mode"_s).toString(), u"AutoManaged"_s);
    EXPECT_EQ(cell(id, u"stop_condition"_s).toString(), u"MetadataReceived"_s);
    EXPECT_EQ(cell(id, u"queue_position"_s).toInt(), -1);
    EXPECT_FALSE(cell(id, u"target_save_path"_s).toString().startsWith(u'/'));
    EXPECT_EQ(cell(id, u"ssl_dh_params"_s).toString(), QString::fromLatin1(ResumeDataTest::SSL_DH_PARAMS_PEM));

    lt::error_code ec;
    // The decoded node points into this byte array, so the array needs a name and must outlive the
    // node.
    const QByteArray metadata = cell(id, u"metadata"_s).toByteArray();
    const lt::bdecode_node metadataRoot = lt::bdecode(metadata, ec);
    ASSERT_FALSE(ec);
    for (const char *key : {"info", "creation date", "created by", "comment"})
        EXPECT_TRUE(metadataRoot.dict_find(key)) << key;

    // Stored again: without metadata, automatically managed, stopped, with
    // no tags, at a queue position of its own.
    exec(u"UPDATE `torrents` SET `queue_position` = 7"_s);
    // With no torrent info in the record, the second store must leave the `metadata` cell as it
    // is. The other emptied fields work the opposite way and have to overwrite their cells with
    // NULL.
    record.nativeParams.ti.reset();
    record.useAutoTMM = true;
    record.stopped = true;
    record.tags = {};
    record.sslParameters = BitTorrent::SSLParameters();
    record.name = u"second"_s;
    storeAndFlush({record});

    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM `torrents`"_s).toInt(), 1);
    EXPECT_EQ(cell(id, u"name"_s).toString(), u"second"_s);
    // Storing a torrent again updates its row and keeps the position. Only storeQueue() is meant
    // to change it, so the 7 set by hand must survive.
    EXPECT_EQ(cell(id, u"queue_position"_s).toInt(), 7);
    EXPECT_EQ(cell(id, u"metadata"_s).toByteArray(), metadata);
    for (const QString &columnName : {u"target_save_path"_s, u"download_path"_s, u"tags"_s
            , u"ssl_certificate"_s, u"ssl_private_key"_s, u"ssl_dh_params"_s})
    {
        EXPECT_TRUE(cell(id, columnName).isNull()) << columnName.toStdString();
    }

    struct FlagsCase
    {
        bool stopped;
        BitTorrent::TorrentOperatingMode mode;
        int paused;
        int autoManaged;
    };
    // The last two numbers are the expected `paused` and `auto_managed` values. A running torrent
    // under automatic management is written as paused and auto-managed, which leaves it to the
    // engine to start it; a forced one has neither flag.
    const FlagsCase flagsCases[] {
        {true, BitTorrent::TorrentOperatingMode::AutoManaged, 1, 0},
        {false, BitTorrent::TorrentOperatingMode::Forced, 0, 0},
        {false, BitTorrent::TorrentOperatingMode::AutoManaged, 1, 1},
    };
    for (const FlagsCase &c : flagsCases)
    {
        record.stopped = c.stopped;
        record.operatingMode = c.mode;
        // Presets flags that are wrong for the second and third cases, so these pass only if the
        // store works the flags out from `stopped` and `operatingMode` instead of copying them.
        record.nativeParams.flags = lt::torrent_flags::paused;
        storeAndFlush({record});

        const QByteArray resumeData = cell(id, u"libtorrent_resume_data"_s).toByteArray();
        const lt::bdecode_node resumeRoot = lt::bdecode(resumeData, ec);
        ASSERT_FALSE(ec);
        // The fallback of -1 tells a missing key from a stored 0.
        EXPECT_EQ(resumeRoot.dict_find_int_value("paused", -1), c.paused);
        EXPECT_EQ(resumeRoot.dict_find_int_value("auto_managed", -1), c.autoManaged);
        EXPECT_FALSE(resumeRoot.dict_find("info"));
    }
}

TEST_F(DBResumeDataStorageTest, StoresQueuePositionsAndLoadsInQueueOrder)
{
    QList<TorrentID> ids;
    QList<LoadTorrentParams> records;
    for (int i = 0; i < 5; ++i)
    {
        records.append(ResumeDataTest::makeRecord(10 + i, false));
        ids.append(ResumeDataTest::idOf(records.last()));
    }

    {
        const DBResumeDataStorage storage {dbPath()};
        for (const LoadTorrentParams &record : records)
            storage.store(ResumeDataTest::idOf(record), record);
        // Each ID gets its index in the list: ids[3] gets 0, ids[0] gets 1 and ids[4] gets 2.
        storage.storeQueue({ids[3], ids[0], ids[4]});
        // An unknown ID still uses up its index, so ids[1] gets 2 and not 1. Torrents left out of
        // this list keep their positions, so ids[3] and ids[4] both end up at 0.
        storage.storeQueue({ids[4], TorrentID::fromString(hexID('f')), ids[1]});
    }

    // The first queue left ids[0] at 1 and ids[3] at 0; the second one put
    // ids[4] at 0 and ids[1] at 2, and the unknown torrent took nothing.
    EXPECT_EQ(cell(ids[3], u"queue_position"_s).toInt(), 0);
    EXPECT_EQ(cell(ids[0], u"queue_position"_s).toInt(), 1);
    EXPECT_EQ(cell(ids[4], u"queue_position"_s).toInt(), 0);
    EXPECT_EQ(cell(ids[1], u"queue_position"_s).toInt(), 2);
    EXPECT_EQ(cell(ids[2], u"queue_position"_s).toInt(), -1);
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM `torrents`"_s).toInt(), 5);

    // Sets an order unlike the order of storing: ids[1] at 0, ids[3] at 1, ids[0] at 2. ids[2] is
    // still at -1 and so sorts before them.
    exec(u"UPDATE `torrents` SET `queue_position` = 2 WHERE `torrent_id` = ?"_s, {ids[0].toString()});
    exec(u"UPDATE `torrents` SET `queue_position` = 0 WHERE `torrent_id` = ?"_s, {ids[1].toString()});
    exec(u"UPDATE `torrents` SET `queue_position` = 1 WHERE `torrent_id` = ?"_s, {ids[3].toString()});
    exec(u"DELETE FROM `torrents` WHERE `torrent_id` = ?"_s, {ids[4].toString()});
    const QList<TorrentID> expected {ids[2], ids[1], ids[3], ids[0]};

    DBResumeDataStorage storage {dbPath()};
    EXPECT_EQ(storage.registeredTorrents(), expected);

    QList<TorrentID> announced;
    // Checks two lists: the IDs announced for the load and the records delivered. Both have to
    // follow the queue.
    const QList<BitTorrent::LoadedResumeData> loaded = ResumeDataTest::loadAll(storage, &announced);
    EXPECT_EQ(announced, expected);
    QList<TorrentID> delivered;
    for (const BitTorrent::LoadedResumeData &item : loaded)
        delivered.append(item.torrentID);
    EXPECT_EQ(delivered, expected);
}

// More rows than are decoded at a time, some of them broken: each record
// comes out whole, under its own ID, in queue order, a broken one as its error.
TEST_F(DBResumeDataStorageTest, LoadsManyRowsInQueueOrderEachWhole)
{
    const int count = 700;
    QList<LoadTorrentParams> records;
    QList<TorrentID> queue;
    for (int i = 0; i < count; ++i)
    {
        records.append(ResumeDataTest::makeRecord(1000 + i, ((i % 3) == 0)));
        // Prepending reverses the order, so queue position p belongs to record count - 1 - p:
        // position 0 is record 699. Rows read in storing order would fail at once.
        queue.prepend(ResumeDataTest::idOf(records.last()));
    }
    {
        const DBResumeDataStorage storage {dbPath()};
        for (const LoadTorrentParams &record : records)
            storage.store(ResumeDataTest::idOf(record), record);
        storage.storeQueue(queue);
    }
    QSet<TorrentID> broken;
    // Breaks eight records, from 5 and 102 up to 684, spread over the whole range.
    for (int i = 5; i < count; i += 97)
    {
        broken.insert(ResumeDataTest::idOf(records[i]));
        // A dictionary that ends after its first key, so the decoder fails.
        exec(u"UPDATE `torrents` SET `libtorrent_resume_data` = 'd3:abc' WHERE `torrent_id` = ?"_s
                , {ResumeDataTest::idOf(records[i]).toString()});
    }

    DBResumeDataStorage storage {dbPath()};
    const QList<BitTorrent::LoadedResumeData> loaded = ResumeDataTest::loadAll(storage);
    ASSERT_EQ(loaded.size(), count);
    for (int position = 0; position < count; ++position)
    {
        const BitTorrent::LoadedResumeData &item = loaded[position];
        // Stops at the first mismatch, since each comparison after a shifted row would fail as
        // well.
        ASSERT_EQ(item.torrentID, queue[position]) << position;
        const LoadTorrentParams &record = records[count - 1 - position];
        if (broken.contains(item.torrentID))
        {
            // A broken row keeps its place in the results, which is why the size above is still
            // the full count.
            ASSERT_FALSE(item.result) << position;
            EXPECT_TRUE(item.result.error().startsWith(u"Cannot parse resume data: "_s));
            continue;
        }
        ASSERT_TRUE(item.result) << item.result.error().toStdString();
        SCOPED_TRACE(position);
        ResumeDataTest::expectSameRecord(record, *item.result);
    }
}

TEST_F(DBResumeDataStorageTest, ReadsRowsByTheirRules)
{
    const LoadTorrentParams record = ResumeDataTest::makeRecord(20, false);
    const TorrentID id = ResumeDataTest::idOf(record);
    storeAndFlush({record});

    // Resume data with the engine's own `stop_when_ready` flag set, for the last case below.
    lt::entry stopWhenReady;
    stopWhenReady["file-format"] = "libtorrent resume file";
    stopWhenReady["info-hash"] = std::string(20, 'a');
    stopWhenReady["save_path"] = "/srv/data";
    stopWhenReady["stop_when_ready"] = 1;

    struct Case
    {
        const char *what;
        QString assignments;
        QVariantList values;
        std::function<void (const LoadTorrentParams &)> check;
    };
    // The cases run on one row that is never reset, so a later case still sees what earlier ones
    // assigned. Each check should look only at fields that its own assignments decide.
    const Case cases[] {
        {"global ratio", u"`ratio_limit` = -2000"_s, {}
            , [](const LoadTorrentParams &p) { EXPECT_DOUBLE_EQ(p.ratioLimit, -2.0); }},
        {"ratio", u"`ratio_limit` = 1500"_s, {}
            , [](const LoadTorrentParams &p) { EXPECT_DOUBLE_EQ(p.ratioLimit, 1.5); }},
        {"unknown key names", u"`content_layout` = 'nonsense', `share_limit_action` = '', `operating_mode` = 'forced'"_s, {}
            , [](const LoadTorrentParams &p)
            {
                // Names must match exactly, case included: 'forced' is not Forced. An unknown or
                // empty name gives the default value instead of an error.
                EXPECT_EQ(p.contentLayout, BitTorrent::TorrentContentLayout::Original);
                EXPECT_EQ(p.shareLimitAction, BitTorrent::ShareLimitAction::Default);
                EXPECT_EQ(p.operatingMode, BitTorrent::TorrentOperatingMode::AutoManaged);
            }},
        {"repeated tags", u"`tags` = 'b,a,b'"_s, {}
            , [](const LoadTorrentParams &p) { EXPECT_EQ(p.tags, TagSet({Tag(u"a"_s), Tag(u"b"_s)})); }},
        {"empty save path", u"`target_save_path` = '', `download_path` = '/srv/incomplete'"_s, {}
            , [](const LoadTorrentParams &p)
            {
                // An empty save path means automatic management, and then the download path is
                // ignored although the row has one.
                EXPECT_TRUE(p.useAutoTMM);
                EXPECT_TRUE(p.downloadPath.isEmpty());
            }},
        {"stop when ready", u"`stop_condition` = 'MetadataReceived', `libtorrent_resume_data` = ?"_s
            , {ResumeDataTest::bencode(stopWhenReady)}
            , [](const LoadTorrentParams &p)
            {
                // The engine's flag wins over the `stop_condition` column: MetadataReceived
                // becomes FilesChecked, and the flag itself is cleared from the parameters.
                EXPECT_EQ(p.stopCondition, BitTorrent::Torrent::StopCondition::FilesChecked);
                EXPECT_FALSE(p.nativeParams.flags & lt::torrent_flags::stop_when_ready);
            }},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        exec(u"UPDATE `torrents` SET %1"_s.arg(c.assignments), c.values);
        const BitTorrent::LoadResumeDataResult result = DBResumeDataStorage(dbPath()).load(id);
        ASSERT_TRUE(result) << result.error().toStdString();
        c.check(*result);
        EXPECT_FALSE(result->addToTopOfQueue);
    }
}

TEST_F(DBResumeDataStorageTest, ReportsLoadErrors)
{
    const LoadTorrentParams record = ResumeDataTest::makeRecord(30, false);
    const TorrentID id = ResumeDataTest::idOf(record);
    storeAndFlush({record});
    // Valid data for the metadata cases, so that nothing but the metadata can cause their errors.
    const QByteArray goodResumeData = cell(id, u"libtorrent_resume_data"_s).toByteArray();

    {
        const TorrentID missing = TorrentID::fromString(hexID('e'));
        const BitTorrent::LoadResumeDataResult result = DBResumeDataStorage(dbPath()).load(missing);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), u"Couldn't load resume data of torrent '%1'. Error: Not found."_s.arg(hexID('e')));
    }

    struct Case
    {
        const char *what;
        QByteArray resumeData;
        QVariant metadata;
        QString error;
        bool prefixOnly;
    };
    // Both "de" values are empty dictionaries: they decode well but lack what libtorrent needs,
    // which tests the step after decoding. Where prefixOnly is set, the rest of the message is the
    // parser's own wording, so the check asks only that there is some. An empty QVariant binds as
    // NULL, meaning no metadata.
    const Case cases[] {
        {"resume data not bencoded", "d3:abc", {}, u"Cannot parse resume data: "_s, true},
        {"resume data rejected by the engine", "de", {}, u"Cannot parse resume data: invalid file format tag"_s, false},
        {"metadata not bencoded", goodResumeData, QByteArray("d4:inf"), u"Cannot parse torrent info: "_s, true},
        {"metadata rejected by the engine", goodResumeData, QByteArray("de"), u"Cannot parse torrent info: "_s, true},
        {"empty save path", minimalResumeData(""), {}, u"Corrupted resume data: save_path is invalid"_s, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        exec(u"UPDATE `torrents` SET `libtorrent_resume_data` = ?, `metadata` = ?"_s, {c.resumeData, c.metadata});

        DBResumeDataStorage storage {dbPath()};
        const BitTorrent::LoadResumeDataResult result = storage.load(id);
        ASSERT_FALSE(result);
        if (c.prefixOnly)
        {
            EXPECT_TRUE(result.error().startsWith(c.error)) << result.error().toStdString();
            EXPECT_GT(result.error().size(), c.error.size());
        }
        else
        {
            EXPECT_EQ(result.error(), c.error);
        }

        // Loading everything must report the same error for the row as loading it alone, and must
        // still deliver the row.
        const QList<BitTorrent::LoadedResumeData> loaded = ResumeDataTest::loadAll(storage);
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(loaded[0].torrentID, id);
        ASSERT_FALSE(loaded[0].result);
        EXPECT_EQ(loaded[0].result.error(), result.error());
    }
}

TEST_F(DBResumeDataStorageTest, UpgradesEveryOlderSchema)
{
    struct Case
    {
        int version;
        QString metaVersion;
    };
    // Each pair gives the table layout to build and the version to record in `meta`.
    const Case cases[] {
        {1, u"1"_s}, {2, u"2"_s}, {3, u"3"_s}, {4, u"4"_s}, {5, u"5"_s}, {6, u"6"_s}, {7, u"7"_s},
        // Whatever the meta table says, a table without the download path
        // is brought up from the first step.
        {1, u"8"_s}, {1, u"not a number"_s},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << ", meta " << c.metaVersion.toStdString());
        // Works because the raw connection was closed at the end of the previous round.
        QFile::remove(dbPath().data());
        makeOldFile(c.version, c.metaVersion);

        {
            const DBResumeDataStorage storage {dbPath()};
            const BitTorrent::LoadResumeDataResult result = storage.load(TorrentID::fromString(hexID('a')));
            ASSERT_TRUE(result) << result.error().toStdString();
            EXPECT_EQ(result->name, u"old"_s);
            EXPECT_EQ(result->seedingTimeLimit, 60);
            // A table older than version 5 has no such column, and the upgrade fills it with -2.
            // From version 5 on, the row's own 30 must be kept.
            EXPECT_EQ(result->inactiveSeedingTimeLimit, (c.version >= 5) ? 30 : -2);
            EXPECT_EQ(result->stopCondition, BitTorrent::Torrent::StopCondition::None);
            EXPECT_EQ(result->shareLimitAction, (c.version >= 7)
                    ? BitTorrent::ShareLimitAction::Stop : BitTorrent::ShareLimitAction::Default);
            EXPECT_TRUE(result->sslParameters.certificate.isNull());
        }

        // This list is what the upgraded file has, and currentColumns is what it should have. Both
        // are sorted because added columns come after the old ones.
        QStringList expectedColumns = columnNames();
        expectedColumns.sort();
        QStringList currentColumns = CURRENT_COLUMNS;
        currentColumns.sort();
        EXPECT_EQ(expectedColumns, currentColumns);
        EXPECT_EQ(scalar(u"SELECT `value` FROM `meta` WHERE `name` = 'version'"_s).toInt(), 8);
        // Tables from version 4 on already had the index, so the upgrade must neither fail on it
        // nor leave it out.
        EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE `name` = 'torrents_queue_position_INDEX'"_s).toInt(), 1);
        for (const QString &columnName : {u"download_path"_s, u"ssl_certificate"_s, u"ssl_private_key"_s, u"ssl_dh_params"_s})
            EXPECT_TRUE(cell(TorrentID::fromString(hexID('a')), columnName).isNull()) << columnName.toStdString();

        // New rows get the share-limit action's default from the column.
        exec(u"INSERT INTO `torrents` (`torrent_id`, `content_layout`, `ratio_limit`, `seeding_time_limit`"
             ", `inactive_seeding_time_limit`, `has_outer_pieces_priority`, `has_seed_status`, `operating_mode`"
             ", `stopped`, `libtorrent_resume_data`) VALUES ('x', 'Original', 0, 0, 0, 0, 0, 'AutoManaged', 0, '')"_s);
        // Matters most for version 7, whose column had no default: the upgrade has to supply one
        // and still keep the old row's Stop, which was checked above.
        EXPECT_EQ(scalar(u"SELECT `share_limit_action` || '/' || `stop_condition` FROM `torrents` WHERE `torrent_id` = 'x'"_s)
                .toString(), u"Default/None"_s);
        closeRaw();
    }
}

TEST_F(DBResumeDataStorageTest, AddsOnlyMissingColumns)
{
    // Builds a file that says version 1 but already has one column each from versions 3 and 6.
    // SQLite refuses to add a column that exists, so the upgrade has to look at the table and not
    // only at the version.
    makeOldFile(1, u"1"_s);
    exec(u"ALTER TABLE `torrents` ADD `stop_condition` TEXT NOT NULL DEFAULT `None`"_s);
    exec(u"ALTER TABLE `torrents` ADD `ssl_private_key` TEXT"_s);
    closeRaw();

    EXPECT_NO_THROW(DBResumeDataStorage {dbPath()});
    QStringList columns = columnNames();
    columns.sort();
    QStringList expected = CURRENT_COLUMNS;
    expected.sort();
    EXPECT_EQ(columns, expected);
}

TEST_F(DBResumeDataStorageTest, UsesCurrentAndNewerFilesUnchanged)
{
    struct Case
    {
        const char *what;
        QVariant version;
    };
    // A version stored as text has to be accepted as it is, without being rewritten as an integer,
    // and a higher version must not be set back to 8.
    const Case cases[] {
        {"current", 8},
        {"current as text", u"8"_s},
        {"newer", 9},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        QFile::remove(dbPath().data());
        {
            const DBResumeDataStorage storage {dbPath()};
            storage.store(ResumeDataTest::idOf(ResumeDataTest::makeRecord(40, true)), ResumeDataTest::makeRecord(40, true));
        }
        exec(u"UPDATE `meta` SET `value` = ?"_s, {c.version});
        // Moves the write-ahead log into the main file. Without this, a later checkpoint could
        // change the file's bytes although the store had written nothing.
        exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
        closeRaw();
        const QByteArray before = fileContent();

        {
            const DBResumeDataStorage storage {dbPath()};
            EXPECT_EQ(storage.registeredTorrents().size(), 1);
        }
        EXPECT_EQ(fileContent(), before);
    }
}

TEST_F(DBResumeDataStorageTest, RefusesUnusableFiles)
{
    struct Case
    {
        const char *what;
        // Runs on a good, newly created file and spoils it. The first two cases leave the raw
        // connection open, so it is closed again before the store is opened.
        std::function<void ()> prepare;
        QString error;  // empty: any text
    };
    const Case cases[] {
        {"no version", [this] { exec(u"DELETE FROM `meta`"_s); }, u"Database is corrupted."_s},
        {"version not a number", [this] { exec(u"UPDATE `meta` SET `value` = 'eight'"_s); }, u"Database is corrupted."_s},
        {"not a database", [this]
            {
                // The connection has to go first, since the file beneath it is deleted and
                // replaced.
                closeRaw();
                QFile::remove(dbPath().data());
                m_sandbox.writeFile(u"torrents.db"_s, QByteArray(4096, 'x'));
            }, {}},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        QFile::remove(dbPath().data());
        DBResumeDataStorage {dbPath()};
        c.prepare();
        closeRaw();
        try
        {
            DBResumeDataStorage storage {dbPath()};
            ADD_FAILURE() << "no exception";
        }
        catch (const RuntimeError &err)
        {
            // Where SQLite words the error itself, only the presence of a message is checked.
            if (c.error.isEmpty())
                EXPECT_FALSE(err.message().isEmpty());
            else
                EXPECT_EQ(err.message(), c.error);
        }
    }

    // The store can be made again after a failure.
    QFile::remove(dbPath().data());
    EXPECT_NO_THROW(DBResumeDataStorage {dbPath()});

    // The parent of this path is a regular file, so no database can be created there.
    const Path underFile {m_sandbox.filePath(u"torrents.db/sub.db"_s)};
    EXPECT_THROW(DBResumeDataStorage {underFile}, RuntimeError);
}

TEST_F(DBResumeDataStorageTest, WritesEveryJobQueuedBeforeDestruction)
{
    QList<LoadTorrentParams> records;
    for (int i = 0; i < 200; ++i)
        records.append(ResumeDataTest::makeRecord(1000 + i, (i % 2) == 0));

    {
        const DBResumeDataStorage storage {dbPath()};
        for (const LoadTorrentParams &record : records)
            storage.store(ResumeDataTest::idOf(record), record);
        // Jobs must run in the order they were queued: a remove that ran before the store of the
        // same torrent would leave 200 rows instead of 199.
        storage.remove(ResumeDataTest::idOf(records[0]));
        storage.storeQueue({ResumeDataTest::idOf(records[2]), ResumeDataTest::idOf(records[1])});
    }

    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM `torrents`"_s).toInt(), records.size() - 1);
    EXPECT_EQ(cell(ResumeDataTest::idOf(records[2]), u"queue_position"_s).toInt(), 0);
    EXPECT_EQ(cell(ResumeDataTest::idOf(records[1]), u"queue_position"_s).toInt(), 1);

    // A job that wakes the sleeping writer right before the stop request.
    for (int i = 0; i < 20; ++i)
    {
        // Starts at record 1, because record 0 has already been removed.
        const TorrentID id = ResumeDataTest::idOf(records[i + 1]);
        {
            const DBResumeDataStorage storage {dbPath()};
            storage.storeQueue({id});
            // A queue of one ID writes position 0, which is what the raw connection looks for
            // before the remove is queued. The store is then destroyed straight after the remove.
            ASSERT_TRUE(TestUtils::waitFor([&] { return (cell(id, u"queue_position"_s).toInt() == 0); }));
            storage.remove(id);
        }
        // cell() gives null when the row is gone.
        EXPECT_TRUE(cell(id, u"name"_s).isNull()) << i;
    }
}

TEST_F(DBResumeDataStorageTest, FailedJobIsLoggedAndOthersAreCommitted)
{
    LoadTorrentParams bad = ResumeDataTest::makeRecord(50, false);
    // No enumerator has this value, so storing this record fails while the one after it is fine.
    bad.contentLayout = static_cast<BitTorrent::TorrentContentLayout>(42);
    const LoadTorrentParams good = ResumeDataTest::makeRecord(51, false);
    storeAndFlush({bad, good});

    // Exactly one message: the failed job is neither tried again nor allowed to undo the good
    // record queued with it. No waiting is needed, since the store has already been destroyed.
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Couldn't store resume data for torrent '%1'. Error: "_s
            .arg(ResumeDataTest::idOf(bad).toString())).size(), 1);
    EXPECT_EQ(column(u"SELECT `torrent_id` FROM `torrents`"_s), QVariantList({ResumeDataTest::idOf(good).toString()}));
}

TEST_F(DBResumeDataStorageTest, RetriesFailedCommit)
{
    // Without write-ahead logging a commit waits for readers, and gives up
    // when one holds on for longer than the busy time-out.
    DBResumeDataStorage {dbPath()};
    // SQLite can leave write-ahead mode only while no other connection has the file open, so the
    // store above must be gone by now. The one opened next has to leave the mode alone for the
    // test to work.
    ASSERT_EQ(scalar(u"PRAGMA journal_mode = DELETE"_s).toString(), u"delete"_s);

    const LoadTorrentParams record = ResumeDataTest::makeRecord(60, false);
    DBResumeDataStorage storage {dbPath()};

    // A plain BEGIN takes no lock. The SELECT after it takes the shared lock, which is held until
    // COMMIT and blocks the writer's commit.
    exec(u"BEGIN"_s);
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM `torrents`"_s).toInt(), 0);
    storage.store(ResumeDataTest::idOf(record), record);

    // The reader is released only after the failure has been logged, so at least one commit has
    // really failed by then.
    ASSERT_TRUE(TestUtils::waitFor([]
    {
        return !TestUtils::logMessagesContaining(u"Couldn't commit transaction. Error: "_s).isEmpty();
    }));
    exec(u"COMMIT"_s);

    // store() is not called again, so the row can appear only if the store kept the job and
    // retried it.
    EXPECT_TRUE(TestUtils::waitFor([this]
    {
        return scalar(u"SELECT COUNT(*) FROM `torrents`"_s).toInt() == 1;
    }));
}

TEST_F(DBResumeDataStorageTest, LoadingAlwaysFinishes)
{
    DBResumeDataStorage storage {dbPath()};
    // Dropped after the store has opened the file without error, so the failure comes up in the
    // load itself.
    exec(u"DROP TABLE `torrents`"_s);

    // Starts with a dummy ID, so an empty list afterwards shows that the announcement was made
    // even though the query failed.
    QList<TorrentID> announced {TorrentID()};
    EXPECT_TRUE(ResumeDataTest::loadAll(storage, &announced).isEmpty());
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Couldn't load torrents from the resume database. Error: "_s).size(), 1);
}
