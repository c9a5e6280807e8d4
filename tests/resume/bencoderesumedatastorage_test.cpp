#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include "core/exceptions.h"
#include "resume/bencoderesumedatastorage.h"
#include "settings/preferences.h"
#include "support/logmessages.h"
#include "support/testutils.h"
#include "resumedatatestsupport.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::BencodeResumeDataStorage;
using BitTorrent::LoadTorrentParams;
using BitTorrent::TorrentID;

namespace
{
    const std::string V1_HASH(20, 'a');

    QString hexID(const char digit)
    {
        return QString(40, QChar::fromLatin1(digit));
    }

    // The least a .fastresume file needs for the engine to accept it.
    lt::entry minimalResumeData()
    {
        lt::entry data;
        data["file-format"] = "libtorrent resume file";
        data["file-version"] = 1;
        data["info-hash"] = V1_HASH;
        data["save_path"] = "/srv/data";
        return data;
    }

    class BencodeResumeDataStorageTest : public ::testing::Test
    {
    protected:
        Path folder() const
        {
            return Path(m_sandbox.filePath(u"BT_backup"_s));
        }

        QString filePath(const QString &name) const
        {
            return (folder() / Path(name)).data();
        }

        void writeFile(const QString &name, const QByteArray &data) const
        {
            m_sandbox.writeFile(u"BT_backup/"_s + name, data);
        }

        QByteArray readFile(const QString &name) const
        {
            QFile file {filePath(name)};
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        // The store's writes all happen before its destruction completes.
        void storeAndFlush(const QList<LoadTorrentParams> &records) const
        {
            const BencodeResumeDataStorage storage {folder()};
            for (const LoadTorrentParams &record : records)
                storage.store(ResumeDataTest::idOf(record), record);
        }

        // Loads one hand-made .fastresume file (and .torrent file when given).
        BitTorrent::LoadResumeDataResult loadFiles(const QByteArray &fastresume
                , const std::optional<QByteArray> &torrent = std::nullopt) const
        {
            const QString id = hexID('c');
            writeFile(id + u".fastresume", fastresume);
            if (torrent)
                writeFile(id + u".torrent", *torrent);
            else
                QFile::remove(filePath(id + u".torrent"));

            const BencodeResumeDataStorage storage {folder()};
            return storage.load(TorrentID::fromString(id));
        }

        LoadTorrentParams loadOk(const lt::entry &fastresume) const
        {
            const BitTorrent::LoadResumeDataResult result = loadFiles(ResumeDataTest::bencode(fastresume));
            EXPECT_TRUE(result.has_value()) << (result ? QString() : result.error()).toStdString();
            return result.value_or(LoadTorrentParams());
        }

        lt::bdecode_node decodeFile(const QString &name)
        {
            m_decodedBuffer = readFile(name);
            lt::error_code ec;
            lt::bdecode_node node = lt::bdecode(m_decodedBuffer, ec);
            EXPECT_FALSE(ec) << ec.message();
            return node;
        }

        TestUtils::Sandbox m_sandbox;
        QByteArray m_decodedBuffer;
    };
}

// Files may hold the private key: nobody but the owner reads them. A record
// without metadata has no .torrent file.
TEST_F(BencodeResumeDataStorageTest, WritesRecordFilesForTheOwnerOnly)
{
    const QList<LoadTorrentParams> records = ResumeDataTest::roundTripRecords();
    storeAndFlush(records);

    const QString id = ResumeDataTest::idOf(records[0]).toString();
    for (const QString &name : {QString(id + u".fastresume"), QString(id + u".torrent")})
        EXPECT_EQ(ResumeDataTest::fileMode(filePath(name)), 0600) << name.toStdString();
    EXPECT_FALSE(QFile::exists(filePath(ResumeDataTest::idOf(records[1]).toString() + u".torrent")));
}

TEST_F(BencodeResumeDataStorageTest, MetadataGoesToTheTorrentFile)
{
    const LoadTorrentParams record = ResumeDataTest::makeRecord(5, true);
    storeAndFlush({record});

    const QString id = ResumeDataTest::idOf(record).toString();
    const lt::bdecode_node torrent = decodeFile(id + u".torrent");
    for (const char *key : {"info", "creation date", "created by", "comment"})
        EXPECT_TRUE(torrent.dict_find(key)) << key;

    const lt::bdecode_node resume = decodeFile(id + u".fastresume");
    for (const char *key : {"info", "creation date", "created by", "comment"})
        EXPECT_FALSE(resume.dict_find(key)) << key;
    // Relative resume paths are in force in these tests.
    EXPECT_FALSE(QDir::isAbsolutePath(QString::fromStdString(std::string(resume.dict_find_string_value("zDx-savePath")))));
}

TEST_F(BencodeResumeDataStorageTest, WritesRecordKeysAndFlags)
{
    struct Case
    {
        const char *what;
        double ratioLimit;
        bool stopped;
        BitTorrent::TorrentOperatingMode mode;
        lt::torrent_flags_t engineFlags;
        qint64 storedRatio;
        bool paused;
        bool autoManaged;
    };
    const BitTorrent::TorrentOperatingMode automatic = BitTorrent::TorrentOperatingMode::AutoManaged;
    const BitTorrent::TorrentOperatingMode forced = BitTorrent::TorrentOperatingMode::Forced;
    const Case cases[] {
        {"queued", 1.5, false, automatic, lt::torrent_flags::paused, 1500, true, true},
        {"running", 0.0004, false, automatic, {}, 0, false, true},
        {"stopped", -2.0, true, automatic, lt::torrent_flags::auto_managed, -2000, true, false},
        {"forced", 1e12, false, forced, lt::torrent_flags::paused | lt::torrent_flags::auto_managed, INT_MAX, false, false},
        {"forced without limit", -1e12, false, forced, {}, INT_MIN, false, false},
        {"not a number", std::nan(""), false, automatic, {}, -2000, false, true},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        LoadTorrentParams record = ResumeDataTest::makeRecord(6, false);
        record.ratioLimit = c.ratioLimit;
        record.stopped = c.stopped;
        record.operatingMode = c.mode;
        record.nativeParams.flags = c.engineFlags;
        record.useAutoTMM = true;
        record.sslParameters = BitTorrent::SSLParameters();
        storeAndFlush({record});

        const lt::bdecode_node resume = decodeFile(ResumeDataTest::idOf(record).toString() + u".fastresume");
        EXPECT_EQ(resume.dict_find_int_value("zDx-ratioLimit", 12345), c.storedRatio);
        EXPECT_EQ(resume.dict_find_int_value("paused", -1), c.paused ? 1 : 0);
        EXPECT_EQ(resume.dict_find_int_value("auto_managed", -1), c.autoManaged ? 1 : 0);
        for (const char *key : {"zDx-savePath", "zDx-downloadPath", "zDx-sslCertificate", "zDx-sslPrivateKey", "zDx-sslDhParams"})
            EXPECT_FALSE(resume.dict_find(key)) << key;
        EXPECT_EQ(resume.dict_find_string_value("zDx-contentLayout"), "Subfolder");
        EXPECT_EQ(resume.dict_find_string_value("zDx-stopCondition"), "MetadataReceived");
        EXPECT_EQ(resume.dict_find_string_value("zDx-shareLimitAction"), "EnableSuperSeeding");
    }
}

TEST_F(BencodeResumeDataStorageTest, ReadsProgramKeys)
{
    using BitTorrent::TorrentContentLayout;

    {
        SCOPED_TRACE("no program keys at all");
        const LoadTorrentParams params = loadOk(minimalResumeData());
        EXPECT_TRUE(params.useAutoTMM);
        EXPECT_TRUE(params.savePath.isEmpty());
        EXPECT_EQ(params.contentLayout, TorrentContentLayout::NoSubfolder);
        EXPECT_TRUE(params.category.isEmpty());
        EXPECT_TRUE(params.tags.isEmpty());
        EXPECT_EQ(params.stopCondition, BitTorrent::Torrent::StopCondition::None);
        EXPECT_DOUBLE_EQ(params.ratioLimit, -2.0);
        EXPECT_EQ(params.seedingTimeLimit, -2);
        EXPECT_EQ(params.inactiveSeedingTimeLimit, -2);
        EXPECT_EQ(params.shareLimitAction, BitTorrent::ShareLimitAction::Default);
        EXPECT_TRUE(params.sslParameters.certificate.isNull());
        EXPECT_TRUE(params.sslParameters.privateKey.isNull());
        EXPECT_FALSE(params.addToTopOfQueue);
    }

    struct RatioCase
    {
        lt::entry value;
        double expected;
    };
    const RatioCase ratioCases[] {
        {lt::entry(1500), 1.5},
        {lt::entry("1.25"), 1.25},
        {lt::entry("abc"), 0.0},
    };
    for (const RatioCase &c : ratioCases)
    {
        lt::entry data = minimalResumeData();
        data["zDx-ratioLimit"] = c.value;
        EXPECT_DOUBLE_EQ(loadOk(data).ratioLimit, c.expected);
    }

    struct LayoutCase
    {
        const char *what;
        std::optional<lt::entry> contentLayout;
        std::optional<lt::entry> hasRootFolder;
        TorrentContentLayout expected;
    };
    const LayoutCase layoutCases[] {
        {"legacy root folder", std::nullopt, lt::entry(1), TorrentContentLayout::Original},
        {"legacy without root folder", std::nullopt, lt::entry(0), TorrentContentLayout::NoSubfolder},
        {"layout wins", lt::entry("Subfolder"), lt::entry(1), TorrentContentLayout::Subfolder},
        {"wrong case", lt::entry("subfolder"), std::nullopt, TorrentContentLayout::Original},
        {"layout of another type", lt::entry(2), lt::entry(0), TorrentContentLayout::NoSubfolder},
    };
    for (const LayoutCase &c : layoutCases)
    {
        SCOPED_TRACE(c.what);
        lt::entry data = minimalResumeData();
        if (c.contentLayout)
            data["zDx-contentLayout"] = *c.contentLayout;
        if (c.hasRootFolder)
            data["zDx-hasRootFolder"] = *c.hasRootFolder;
        EXPECT_EQ(loadOk(data).contentLayout, c.expected);
    }

    {
        SCOPED_TRACE("an empty save path means automatic management");
        lt::entry data = minimalResumeData();
        data["zDx-savePath"] = "";
        data["zDx-downloadPath"] = "/srv/incomplete";
        const LoadTorrentParams params = loadOk(data);
        EXPECT_TRUE(params.useAutoTMM);
        EXPECT_TRUE(params.downloadPath.isEmpty());
    }

    {
        SCOPED_TRACE("tags");
        lt::entry data = minimalResumeData();
        data["zDx-tags"] = lt::entry::list_type {lt::entry(" b "), lt::entry("a"), lt::entry("b"), lt::entry(5)};
        EXPECT_EQ(loadOk(data).tags, TagSet({Tag(u"a"_s), Tag(u"b"_s), Tag(QString())}));
    }
}

// A file written by hand or by another program may have its keys out of
// order or a key twice: every key is still found, and a repeated one counts
// as its first, as a lookup by key finds it.
TEST_F(BencodeResumeDataStorageTest, ReadsKeysOutOfOrderAndTheFirstOfARepeatedKey)
{
    const QByteArray engineKeys = "11:file-format22:libtorrent resume file12:file-versioni1e9:info-hash20:"
            + QByteArray(V1_HASH.data(), V1_HASH.size()) + "9:save_path9:/srv/data";
    const QByteArray data = "d8:zDx-tagsl1:be8:zDx-name5:first12:zDx-savePath10:/srv/saved"
            "12:zDx-category4:cat1" + engineKeys + "8:zDx-name6:second14:zDx-ratioLimiti2500e"
            "12:zDx-category4:cat2e";

    const BitTorrent::LoadResumeDataResult result = loadFiles(data);
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(result->name, u"first"_s);
    EXPECT_EQ(result->category, u"cat1"_s);
    EXPECT_EQ(result->tags, TagSet({Tag(u"b"_s)}));
    EXPECT_EQ(result->savePath, Path(u"/srv/saved"_s));
    EXPECT_FALSE(result->useAutoTMM);
    EXPECT_DOUBLE_EQ(result->ratioLimit, 2.5);
}

// A record edited by hand or damaged loads; what it holds of a move or a
// rename under way in values of the wrong type or range is left out.
TEST_F(BencodeResumeDataStorageTest, DamagedMoveAndRenameKeysAreLeftOut)
{
    const auto renameItem = [](const lt::entry &index, const lt::entry &from, const lt::entry &to)
    {
        lt::entry item {lt::entry::dictionary_t};
        item["index"] = index;
        item["from"] = from;
        item["to"] = to;
        return item;
    };
    const std::int64_t beyondInt = (std::int64_t {1} << 32) + 1;

    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, lt::entry>> keys;
        bool hasMove;
        QList<int> keptFiles;
        BitTorrent::StorageMoveContext context;
        QList<int> renamedIndexes;
    };
    using Context = BitTorrent::StorageMoveContext;
    const lt::entry moveTo {"/srv/b"};
    const Case cases[] {
        {"kept files a string", {{"zDx-moveDestination", moveTo}, {"zDx-moveKeptFiles", lt::entry("abc")}}
            , true, {}, Context::AdjustLocation, {}},
        {"kept files a number", {{"zDx-moveDestination", moveTo}, {"zDx-moveKeptFiles", lt::entry(7)}}
            , true, {}, Context::AdjustLocation, {}},
        {"kept files a dictionary", {{"zDx-moveDestination", moveTo}, {"zDx-moveKeptFiles", lt::entry(lt::entry::dictionary_t)}}
            , true, {}, Context::AdjustLocation, {}},
        {"kept files out of range", {{"zDx-moveDestination", moveTo}, {"zDx-moveKeptFiles"
            , lt::entry::list_type {lt::entry(-1), lt::entry(beyondInt), lt::entry(3), lt::entry("4")}}}
            , true, {3}, Context::AdjustLocation, {}},
        {"context a string", {{"zDx-moveDestination", moveTo}, {"zDx-moveContext", lt::entry("1")}}
            , true, {}, Context::AdjustLocation, {}},
        {"context out of range", {{"zDx-moveDestination", moveTo}, {"zDx-moveContext", lt::entry(beyondInt)}}
            , true, {}, Context::AdjustLocation, {}},
        {"destination a number", {{"zDx-moveDestination", lt::entry(5)}, {"zDx-moveKeptFiles", lt::entry::list_type {lt::entry(1)}}}
            , false, {}, Context::AdjustLocation, {}},
        {"source a list", {{"zDx-moveDestination", moveTo}, {"zDx-moveSource", lt::entry(lt::entry::list_t)}}
            , true, {}, Context::AdjustLocation, {}},
        {"renames a string", {{"zDx-renames", lt::entry("x")}}, false, {}, Context::AdjustLocation, {}},
        {"renames a dictionary", {{"zDx-renames", renameItem(lt::entry(1), lt::entry("a"), lt::entry("b"))}}
            , false, {}, Context::AdjustLocation, {}},
        {"rename items of other types", {{"zDx-renames", lt::entry::list_type {lt::entry(1), lt::entry("a")
            , lt::entry(lt::entry::list_t)}}}, false, {}, Context::AdjustLocation, {}},
        {"rename fields of other types or ranges", {{"zDx-renames", lt::entry::list_type {
            renameItem(lt::entry("1"), lt::entry("a"), lt::entry("b")),
            renameItem(lt::entry(-2), lt::entry("a"), lt::entry("b")),
            renameItem(lt::entry(beyondInt), lt::entry("a"), lt::entry("b")),
            renameItem(lt::entry(2), lt::entry(3), lt::entry("b")),
            renameItem(lt::entry(2), lt::entry("a"), lt::entry(lt::entry::dictionary_t)),
            renameItem(lt::entry(4), lt::entry("a"), lt::entry("b"))}}}
            , false, {}, Context::AdjustLocation, {4}},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        lt::entry data = minimalResumeData();
        for (const auto &[key, value] : c.keys)
            data[key] = value;
        const LoadTorrentParams params = loadOk(data);
        EXPECT_EQ(!params.moveInProgress.destination.isEmpty(), c.hasMove);
        EXPECT_EQ(params.moveInProgress.keptFiles, c.keptFiles);
        EXPECT_EQ(params.moveInProgress.context, c.context);
        QList<int> renamedIndexes;
        for (const BitTorrent::RenameInProgress &rename : params.renamesInProgress)
            renamedIndexes.append(rename.nativeIndex);
        EXPECT_EQ(renamedIndexes, c.renamedIndexes);
    }
}

TEST_F(BencodeResumeDataStorageTest, DerivesStopStateFromEngineFlags)
{
    struct Case
    {
        bool paused;
        bool autoManaged;
        bool stopped;
        BitTorrent::TorrentOperatingMode mode;
    };
    const Case cases[] {
        {true, true, false, BitTorrent::TorrentOperatingMode::AutoManaged},
        {true, false, true, BitTorrent::TorrentOperatingMode::AutoManaged},
        {false, true, false, BitTorrent::TorrentOperatingMode::AutoManaged},
        {false, false, false, BitTorrent::TorrentOperatingMode::Forced},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "paused " << c.paused << ", auto-managed " << c.autoManaged);
        lt::entry data = minimalResumeData();
        data["paused"] = c.paused ? 1 : 0;
        data["auto_managed"] = c.autoManaged ? 1 : 0;
        const LoadTorrentParams params = loadOk(data);
        EXPECT_EQ(params.stopped, c.stopped);
        EXPECT_EQ(params.operatingMode, c.mode);
    }

    lt::entry data = minimalResumeData();
    data["stop_when_ready"] = 1;
    data["zDx-stopCondition"] = "MetadataReceived";
    const LoadTorrentParams params = loadOk(data);
    EXPECT_EQ(params.stopCondition, BitTorrent::Torrent::StopCondition::FilesChecked);
    EXPECT_FALSE(params.nativeParams.flags & lt::torrent_flags::stop_when_ready);
}

TEST_F(BencodeResumeDataStorageTest, ReportsEveryLoadError)
{
    const LoadTorrentParams record = ResumeDataTest::makeRecord(7, true);
    storeAndFlush({record});
    const QString storedID = ResumeDataTest::idOf(record).toString();
    const QByteArray torrentFile = readFile(storedID + u".torrent");

    lt::entry otherHash = minimalResumeData();
    otherHash["info-hash"] = std::string(20, 'z');
    lt::entry noSavePath = minimalResumeData();
    noSavePath["save_path"] = "";
    lt::entry onlyV2Hash = minimalResumeData();
    onlyV2Hash.dict().erase("info-hash");
    onlyV2Hash["info-hash2"] = std::string(32, 'b');
    lt::entry zeroHash = minimalResumeData();
    zeroHash["info-hash"] = std::string(20, '\0');
    lt::entry noInfo;
    noInfo["announce"] = "http://127.0.0.1:1/announce";

    struct Case
    {
        const char *what;
        QByteArray fastresume;
        std::optional<QByteArray> torrent;
        QString error;  // empty: loads
        bool prefixOnly;
    };
    const Case cases[] {
        {"not bencoded", "d3:abc", std::nullopt, u"Cannot parse resume data: "_s, true},
        {"not a dictionary", "i5e", std::nullopt, u"Cannot parse resume data: invalid format"_s, false},
        {"rejected by the engine", ResumeDataTest::bencode(lt::entry(lt::entry::dictionary_t)), std::nullopt
            , u"Cannot parse resume data: invalid file format tag"_s, false},
        {"metadata not bencoded", ResumeDataTest::bencode(minimalResumeData()), QByteArray("xx")
            , u"Cannot parse torrent info: "_s, true},
        {"metadata not a dictionary", ResumeDataTest::bencode(minimalResumeData()), QByteArray("le")
            , u"Cannot parse torrent info: invalid format"_s, false},
        {"metadata rejected by the engine", ResumeDataTest::bencode(minimalResumeData()), ResumeDataTest::bencode(noInfo)
            , u"Cannot parse torrent info: "_s, true},
        {"mismatching hash", ResumeDataTest::bencode(otherHash), torrentFile
            , u"Mismatching info-hash detected in resume data"_s, false},
        {"all-zero hash accepts any metadata", ResumeDataTest::bencode(zeroHash), torrentFile, {}, false},
        {"empty save path", ResumeDataTest::bencode(noSavePath), std::nullopt
            , u"Corrupted resume data: save_path is invalid"_s, false},
        {"neither metadata nor hash", ResumeDataTest::bencode(onlyV2Hash), std::nullopt
            , u"Resume data is invalid: neither metadata nor info-hash was found"_s, false},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const BitTorrent::LoadResumeDataResult result = loadFiles(c.fastresume, c.torrent);
        if (c.error.isEmpty())
        {
            ASSERT_TRUE(result) << result.error().toStdString();
            EXPECT_TRUE(result->nativeParams.ti);
            continue;
        }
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
    }

    {
        SCOPED_TRACE("no .fastresume file");
        const BencodeResumeDataStorage storage {folder()};
        const BitTorrent::LoadResumeDataResult result = storage.load(TorrentID::fromString(hexID('d')));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().startsWith(u"File open error."_s)) << result.error().toStdString();
    }

    {
        SCOPED_TRACE(".torrent file over the size limit");
        Preferences *pref = Preferences::instance();
        const qint64 sizeLimit = pref->torrentFileSizeLimit();
        pref->setTorrentFileSizeLimit(torrentFile.size() - 1);
        const BitTorrent::LoadResumeDataResult result = BencodeResumeDataStorage(folder()).load(TorrentID::fromString(storedID));
        pref->setTorrentFileSizeLimit(sizeLimit);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().startsWith(u"File size exceeds limit."_s)) << result.error().toStdString();
    }
}

TEST_F(BencodeResumeDataStorageTest, RegistersOnlyRecordFileNames)
{
    const QByteArray data = ResumeDataTest::bencode(minimalResumeData());
    writeFile(hexID('a') + u".fastresume", data);
    writeFile(hexID('B') + u".fastresume", data);
    writeFile(QString(39, u'c') + u".fastresume", data);
    writeFile(QString(41, u'd') + u".fastresume", data);
    writeFile(QString(39, u'e') + u"g.fastresume", data);
    writeFile(hexID('f') + u".fastresume.bak", data);
    writeFile(hexID('f') + u".torrent", data);

    const BencodeResumeDataStorage storage {folder()};
    const QList<TorrentID> registered = storage.registeredTorrents();
    ASSERT_EQ(registered.size(), 2);
    EXPECT_TRUE(registered.contains(TorrentID::fromString(hexID('a'))));
    EXPECT_TRUE(registered.contains(TorrentID::fromString(hexID('b'))));

    // A file found under an upper-case name is read, written and removed
    // under that name, so no second record of the torrent appears.
    const TorrentID upperCaseID = TorrentID::fromString(hexID('b'));
    EXPECT_TRUE(storage.load(upperCaseID));

    LoadTorrentParams record = ResumeDataTest::makeRecord(9, true);
    record.nativeParams.info_hashes = lt::info_hash_t(lt::sha1_hash(upperCaseID));
    record.nativeParams.ti.reset();
    storage.store(upperCaseID, record);
    EXPECT_TRUE(TestUtils::waitFor([this] { return readFile(hexID('B') + u".fastresume").contains("zDx-name"); }));
    EXPECT_FALSE(QFile::exists(filePath(hexID('b') + u".fastresume")));

    storage.remove(upperCaseID);
    EXPECT_TRUE(TestUtils::waitFor([this] { return !QFile::exists(filePath(hexID('B') + u".fastresume")); }));
}

TEST_F(BencodeResumeDataStorageTest, OrdersRegisteredTorrentsByQueueFile)
{
    const QByteArray data = ResumeDataTest::bencode(minimalResumeData());
    for (const char digit : {'1', '2', '3', '4'})
        writeFile(hexID(digit) + u".fastresume", data);

    // The folder's listing order, which the queue file then rearranges.
    const QList<TorrentID> listed = BencodeResumeDataStorage(folder()).registeredTorrents();
    ASSERT_EQ(listed.size(), 4);
    const auto line = [&listed](const int index, const QByteArray &around = {}) -> QByteArray
    {
        return around + listed[index].toString().toLatin1() + around;
    };
    const QByteArray unknown = hexID('9').toLatin1();

    struct Case
    {
        const char *what;
        QByteArray queue;
        QList<int> expected;
    };
    const Case cases[] {
        {"one entry", line(2) + '\n', {2, 1, 0, 3}},
        {"blank line ends the queue", line(3) + '\n' + line(0) + "\n\n" + line(1) + '\n', {3, 0, 2, 1}},
        {"white space around entries", line(3, "  ") + "\r\n" + line(0, "\t") + '\n', {3, 0, 2, 1}},
        {"unknown and repeated entries", unknown + '\n' + line(2) + '\n' + line(2) + '\n' + line(0) + '\n', {2, 0, 1, 3}},
        {"other lines", "not a hash\n" + line(2) + '\n', {2, 1, 0, 3}},
        {"upper-case digits", line(2).toUpper() + '\n', {2, 1, 0, 3}},
        {"over-long line", line(3) + "       \n" + line(0) + '\n', {3, 1, 2, 0}},
        {"empty", "", {0, 1, 2, 3}},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFile(u"queue"_s, c.queue);
        QList<TorrentID> expected;
        for (const int index : c.expected)
            expected.append(listed[index]);
        EXPECT_EQ(BencodeResumeDataStorage(folder()).registeredTorrents(), expected);
    }
}

TEST_F(BencodeResumeDataStorageTest, LoadsAllInOrderWithErrorsInPlace)
{
    writeFile(hexID('1') + u".fastresume", ResumeDataTest::bencode(minimalResumeData()));
    writeFile(hexID('2') + u".fastresume", "garbage");
    writeFile(hexID('3') + u".fastresume", ResumeDataTest::bencode(minimalResumeData()));
    writeFile(u"queue"_s, (hexID('2') + u'\n' + hexID('3') + u'\n' + hexID('1') + u'\n').toLatin1());

    BencodeResumeDataStorage storage {folder()};
    const QList<BitTorrent::LoadedResumeData> loaded = ResumeDataTest::loadAll(storage);
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0].torrentID, TorrentID::fromString(hexID('2')));
    EXPECT_FALSE(loaded[0].result);
    EXPECT_EQ(loaded[1].torrentID, TorrentID::fromString(hexID('3')));
    EXPECT_TRUE(loaded[1].result);
    EXPECT_EQ(loaded[2].torrentID, TorrentID::fromString(hexID('1')));
    EXPECT_TRUE(loaded[2].result);
    EXPECT_TRUE(storage.fetchLoadedResumeData().isEmpty());
}

// Records of one torrent that wait together are written once, the newest;
// its metadata, which does not change, is put in place once, and again only
// after a removal took it away.
TEST_F(BencodeResumeDataStorageTest, WritesTheNewestRecordAndTheMetadataOnce)
{
    const LoadTorrentParams first = ResumeDataTest::makeRecord(3000, true);
    const QString id = ResumeDataTest::idOf(first).toString();
    // A file put in place again is a new file.
    const auto inodeOf = [this](const QString &name)
    {
        struct stat info {};
        return (::stat(QFile::encodeName(filePath(name)).constData(), &info) == 0) ? info.st_ino : ino_t {0};
    };
    const auto flushOnce = [](BencodeResumeDataStorage &storage)
    {
        QSignalSpy flushedSpy {&storage, &BitTorrent::ResumeDataStorage::flushed};
        storage.flush();
        return TestUtils::waitFor([&flushedSpy] { return !flushedSpy.isEmpty(); });
    };

    BencodeResumeDataStorage storage {folder()};
    for (int i = 0; i < 50; ++i)
    {
        LoadTorrentParams record = first;
        record.name = u"name %1"_s.arg(i);
        storage.store(ResumeDataTest::idOf(record), record);
    }
    ASSERT_TRUE(flushOnce(storage));
    EXPECT_EQ(storage.load(ResumeDataTest::idOf(first))->name, u"name 49"_s);
    const QByteArray metadata = readFile(id + u".torrent");
    ASSERT_FALSE(metadata.isEmpty());

    const ino_t metadataFile = inodeOf(id + u".torrent");
    const ino_t recordFile = inodeOf(id + u".fastresume");
    LoadTorrentParams later = first;
    later.name = u"later"_s;
    storage.store(ResumeDataTest::idOf(later), later);
    ASSERT_TRUE(flushOnce(storage));
    EXPECT_EQ(storage.load(ResumeDataTest::idOf(first))->name, u"later"_s);
    EXPECT_EQ(inodeOf(id + u".torrent"), metadataFile);
    EXPECT_NE(inodeOf(id + u".fastresume"), recordFile);

    storage.remove(ResumeDataTest::idOf(first));
    storage.store(ResumeDataTest::idOf(later), later);
    ASSERT_TRUE(flushOnce(storage));
    EXPECT_EQ(readFile(id + u".torrent"), metadata);
    EXPECT_TRUE(storage.load(ResumeDataTest::idOf(first)));
}

// Thousands of torrents added at once wait in the store for their turn; once
// they are written, the store holds no room for them any more.
TEST_F(BencodeResumeDataStorageTest, AWrittenBurstLeavesNoRoomHeld)
{
    const int count = 500;
    QList<LoadTorrentParams> records;
    for (int i = 0; i < count; ++i)
        records.append(ResumeDataTest::makeRecord(5000 + i, false));
    const auto flushOnce = [](BencodeResumeDataStorage &storage)
    {
        QSignalSpy flushedSpy {&storage, &BitTorrent::ResumeDataStorage::flushed};
        storage.flush();
        return TestUtils::waitFor([&flushedSpy] { return !flushedSpy.isEmpty(); });
    };

    BencodeResumeDataStorage storage {folder()};
    // What the first write sets up for good is not counted.
    storage.store(ResumeDataTest::idOf(records[0]), records[0]);
    ASSERT_TRUE(flushOnce(storage));
    const std::size_t before = mallinfo2().uordblks;

    for (int i = 1; i < count; ++i)
        storage.store(ResumeDataTest::idOf(records[i]), records[i]);
    ASSERT_TRUE(flushOnce(storage));
    ASSERT_EQ(QDir(folder().data()).entryList({u"*.fastresume"_s}, QDir::Files).size(), count);

    // A whole record per waiting torrent would be about 800 KiB here.
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, (before + (256 * 1024))) << "held " << ((after - before) / 1024) << " KiB";
}

TEST_F(BencodeResumeDataStorageTest, LogsWriteFailures)
{
    const LoadTorrentParams record = ResumeDataTest::makeRecord(8, true);
    const QString id = ResumeDataTest::idOf(record).toString();

    // A folder where a file is to be written makes the write fail.
    QDir().mkpath(filePath(id + u".torrent"));
    QDir().mkpath(filePath(u"queue"_s));
    storeAndFlush({record});
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Couldn't save torrent metadata to '%1'. Error: "_s
            .arg(filePath(id + u".torrent"))).size(), 1);
    EXPECT_FALSE(QFile::exists(filePath(id + u".fastresume")));

    QDir().rmdir(filePath(id + u".torrent"));
    QDir().mkpath(filePath(id + u".fastresume/keep"));
    {
        const BencodeResumeDataStorage storage {folder()};
        storage.store(ResumeDataTest::idOf(record), record);
        storage.storeQueue({ResumeDataTest::idOf(record)});
        storage.remove(ResumeDataTest::idOf(record));
    }
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Couldn't save torrent resume data to '%1'. Error: "_s
            .arg(filePath(id + u".fastresume"))).size(), 1);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Couldn't save data to '%1'. Error: "_s
            .arg(filePath(u"queue"_s))).size(), 1);
    EXPECT_EQ(TestUtils::logMessagesContaining(filePath(id + u".fastresume")).size(), 2);

    // An unreadable queue file leaves the listing order.
    BencodeResumeDataStorage {folder()};
    EXPECT_FALSE(TestUtils::logMessagesContaining(u"Couldn't load torrents queue: "_s).isEmpty());
}

TEST_F(BencodeResumeDataStorageTest, RefusesFolderThatCannotBeCreated)
{
    m_sandbox.writeFile(u"file"_s, "x");
    const Path impossible {m_sandbox.filePath(u"file/BT_backup"_s)};
    try
    {
        BencodeResumeDataStorage storage {impossible};
        FAIL() << "no exception";
    }
    catch (const RuntimeError &err)
    {
        EXPECT_EQ(err.message(), u"Cannot create torrent resume folder: \"%1\""_s.arg(impossible.toString()));
    }

    const Path missing {m_sandbox.filePath(u"new/BT_backup"_s)};
    const BencodeResumeDataStorage storage {missing};
    EXPECT_TRUE(QFileInfo(missing.data()).isDir());
    EXPECT_TRUE(storage.registeredTorrents().isEmpty());
}
