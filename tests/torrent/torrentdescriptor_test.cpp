/*
 * Checks how torrent data, torrent files, bare hashes and magnet links become a TorrentDescriptor,
 * and which input is refused with which error. Most torrents are built by TorrentFixtures from a
 * Spec inside a sandbox; the broken ones are files in the data folder, listed in a table with the
 * expected outcome. Torrent data usually goes through both load() and loadFromFile(), which must
 * agree. The fixture class gives each test its own preferences, so a limit changed in one test
 * does not reach the next.
 */
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include "settings/preferences.h"
#include "support/printers.h"
#include "support/tempprofile.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;
using TorrentFixtures::Format;
using TorrentFixtures::Spec;

namespace
{
    // The loaders read their limits from the preferences, which live in a
    // profile of their own for each test.
    class TorrentDescriptorTest : public ::testing::Test
    {
    protected:
        Preferences *preferences() const
        {
            return Preferences::instance();
        }

    private:
        // A member of the fixture, so it is built before the test body runs and lasts until after
        // it. preferences() relies on that.
        TempProfile m_profile {TempProfile::Services::Preferences};
    };

    // Three files of 40000 bytes in total, two trackers in tier 0 and one in tier 1, and every
    // optional text set. LoadsEveryFormat repeats these values as literals, so a change here has
    // to be made there too.
    Spec richSpec(const Format format)
    {
        Spec spec;
        spec.format = format;
        spec.files = {{u"a.bin"_s, 20000}, {u"docs/b.txt"_s, 3000}, {u"c.bin"_s, 17000}};
        spec.trackerTiers = {
            {u"http://t1.example/announce"_s, u"udp://t2.example:6969/announce"_s},
            {u"http://backup.example/announce"_s},
        };
        spec.urlSeeds = {u"http://seed.example/files/"_s, u"http://mirror.example/"_s};
        spec.comment = u"Zendrix fixture \u00e9t\u00e9"_s;
        spec.creator = u"fixture maker 1.0"_s;
        spec.creationDate = 1700000000;
        return spec;
    }

    QString trackerText(const QList<TrackerEntry> &entries)
    {
        QStringList parts;
        for (const TrackerEntry &entry : entries)
            parts.append(u"%1@%2"_s.arg(entry.url).arg(entry.tier));
        return parts.join(u' ');
    }
}

TEST_F(TorrentDescriptorTest, LoadsEveryFormat)
{
    const struct
    {
        const char *name;
        Format format;
        bool hasV1;
        bool hasV2;
    } cases[] = {
        {"v1", Format::V1, true, false},
        {"v2", Format::V2, false, true},
        {"hybrid", Format::Hybrid, true, true},
    };
    for (const auto &c : cases)
    {
        // Adds the format's name to any failure in this round, as the checks themselves look alike
        // for all three.
        SCOPED_TRACE(c.name);
        const TestUtils::Sandbox sandbox;
        const QByteArray data = TorrentFixtures::create(richSpec(c.format), sandbox.path());

        const auto descriptor = TorrentDescriptor::load(data);
        ASSERT_TRUE(descriptor) << qPrintable(descriptor.error());

        EXPECT_TRUE(descriptor->infoHash().isValid());
        EXPECT_EQ(descriptor->infoHash().v1().isValid(), c.hasV1);
        EXPECT_EQ(descriptor->infoHash().v2().isValid(), c.hasV2);

        ASSERT_TRUE(descriptor->info().has_value());
        // The hash is kept in the descriptor and in its info; both must name the same torrent.
        EXPECT_EQ(descriptor->info()->infoHash(), descriptor->infoHash());
        EXPECT_EQ(descriptor->info()->filesCount(), 3);
        EXPECT_EQ(descriptor->info()->name(), u"content"_s);
        EXPECT_FALSE(descriptor->info()->isPrivate());

        // The engine shuffles the trackers within a tier; the tiers keep their order.
        const QList<TrackerEntry> trackers = descriptor->trackers();
        // An assertion rather than an expectation, because the next lines index into the list.
        ASSERT_EQ(trackers.size(), 3);
        EXPECT_EQ(trackers[2].url, u"http://backup.example/announce"_s);
        EXPECT_EQ(trackers[2].tier, 1);
        // A list with a single element: the text of both tier 0 trackers together. Comparing that
        // text with the two possible orders accepts either, but not a lost tracker or a wrong
        // tier.
        const QStringList firstTier {trackerText(trackers.first(2))};
        EXPECT_TRUE((firstTier.first() == u"http://t1.example/announce@0 udp://t2.example:6969/announce@0"_s)
                || (firstTier.first() == u"udp://t2.example:6969/announce@0 http://t1.example/announce@0"_s))
            << qPrintable(firstTier.first());
        EXPECT_EQ(descriptor->urlSeeds(),
                  (QList<QUrl> {QUrl(u"http://seed.example/files/"_s), QUrl(u"http://mirror.example/"_s)}));
        EXPECT_EQ(descriptor->creationDate(), QDateTime::fromSecsSinceEpoch(1700000000));
        // Comparing two QDateTime values compares moments, so a date in UTC would pass the line
        // above. The time specification needs a check of its own.
        EXPECT_EQ(descriptor->creationDate().timeSpec(), Qt::LocalTime);
        EXPECT_EQ(descriptor->creator(), u"fixture maker 1.0"_s);
        EXPECT_EQ(descriptor->comment(), u"Zendrix fixture \u00e9t\u00e9"_s);

        // The same file read from disk gives the same torrent.
        const QString filePath = sandbox.writeFile(u"fixture.torrent"_s, data);
        const auto fromFile = TorrentDescriptor::loadFromFile(Path(filePath));
        ASSERT_TRUE(fromFile) << qPrintable(fromFile.error());
        EXPECT_EQ(fromFile->infoHash(), descriptor->infoHash());
        EXPECT_EQ(fromFile->trackers().size(), 3);
        EXPECT_EQ(fromFile->urlSeeds().size(), 2);
    }
}

TEST_F(TorrentDescriptorTest, PrivateTorrentWithoutOptionalTexts)
{
    // No trackers, seeds, date or texts are set. Each missing field has to come back empty, and
    // the missing date as a null QDateTime rather than as 1970.
    Spec spec;
    spec.files = {{u"a"_s, 100}};
    spec.isPrivate = true;
    const TestUtils::Sandbox sandbox;
    const auto descriptor = TorrentDescriptor::load(TorrentFixtures::create(spec, sandbox.path()));
    ASSERT_TRUE(descriptor) << qPrintable(descriptor.error());

    ASSERT_TRUE(descriptor->info().has_value());
    EXPECT_TRUE(descriptor->info()->isPrivate());
    EXPECT_TRUE(descriptor->trackers().isEmpty());
    EXPECT_TRUE(descriptor->urlSeeds().isEmpty());
    EXPECT_TRUE(descriptor->creationDate().isNull());
    EXPECT_TRUE(descriptor->creator().isEmpty());
    EXPECT_TRUE(descriptor->comment().isEmpty());
}

TEST_F(TorrentDescriptorTest, CreationDateZeroOrNegativeIsNull)
{
    const TestUtils::Sandbox sandbox;
    Spec spec;
    spec.files = {{u"a"_s, 100}};
    const QByteArray data = TorrentFixtures::create(spec, sandbox.path());

    for (const QByteArray date : {"i0e", "i-5e"})
    {
        // Puts the key at the front of the finished torrent: the opening 'd' is written anew, 13
        // is the length of "creation date", and mid(1) drops the old 'd'. The result starts with
        // "d13:creation datei-5e" and goes on as before, so the info dictionary and its hash are
        // untouched. The spec sets no date, so the key is not meant to occur twice.
        const QByteArray withDate = "d13:creation date" + date + data.mid(1);
        const auto descriptor = TorrentDescriptor::load(withDate);
        ASSERT_TRUE(descriptor) << qPrintable(descriptor.error());
        EXPECT_TRUE(descriptor->creationDate().isNull()) << date.constData();
    }
}

TEST_F(TorrentDescriptorTest, InfoIsADeepCopy)
{
    const TestUtils::Sandbox sandbox;
    const auto descriptor = TorrentDescriptor::load(TorrentFixtures::create(richSpec(Format::V1), sandbox.path()));
    ASSERT_TRUE(descriptor);

    // The parameters are const, but that does not extend to what their ti pointer leads to, so the
    // engine's torrent can be renamed here. Had info() shared that object, file 0 would now answer
    // with the new name.
    descriptor->ltAddTorrentParams().ti->rename_file(lt::file_index_t(0), "elsewhere/renamed");
    EXPECT_EQ(descriptor->info()->filePath(0), Path(u"content/a.bin"_s));

    // Copies share what they were built from and answer alike.
    const TorrentDescriptor copy = *descriptor;
    EXPECT_EQ(copy.infoHash(), descriptor->infoHash());
    // Compares addresses, not values: the copy refers to the very same engine parameters, so a
    // change made through one descriptor is visible through the other.
    EXPECT_EQ(&copy.ltAddTorrentParams(), &descriptor->ltAddTorrentParams());
}

namespace
{
    // A file of tests/data/torrents and what loading it gives, from memory and
    // from the file alike.
    struct DataFileCase
    {
        // Has to end in ".torrent", because the test's name is made by cutting off the last eight
        // characters.
        const char *file;
        QString error;          // empty: the torrent loads
        QStringList filePaths;  // of a torrent that loads, as the engine made them safe
    };

    // Must stay above the table. Objects at namespace scope are initialised in the order of their
    // definition within a file, and the rows copy this list.
    const QStringList CONTENT_FILES {u"content/a.bin"_s, u"content/sub/b.bin"_s};

    // The rows that fail come first, then those that load. Errors are compared as whole texts, so
    // other wording from the engine shows up here. The long name in the name-dot-dot row is the
    // hash of that file's info dictionary, so any edit to that dictionary also changes the
    // expected paths.
    const DataFileCase DATA_FILE_CASES[] = {
        {"empty.torrent", u"unexpected end of file in bencoded string"_s, {}},
        {"not-bencoded.torrent", u"expected value (list, dict, int or string) in bencoded string"_s, {}},
        {"truncated-bencode.torrent", u"unexpected end of file in bencoded string"_s, {}},
        {"one-byte-short.torrent", u"unexpected end of file in bencoded string"_s, {}},
        {"missing-info.torrent", u"missing or invalid 'info' section in torrent file"_s, {}},
        {"info-not-a-dictionary.torrent", u"missing or invalid 'info' section in torrent file"_s, {}},
        {"piece-hashes-length-not-a-multiple-of-20.torrent", u"incorrect number of piece hashes in torrent file"_s, {}},
        {"piece-count-short-of-the-size.torrent", u"incorrect number of piece hashes in torrent file"_s, {}},
        {"zero-piece-length.torrent", u"invalid or missing 'piece length' entry in torrent file"_s, {}},
        {"missing-name.torrent", u"missing name in torrent file"_s, {}},
        {"empty-file-path.torrent", u"missing name in torrent file"_s, {}},
        {"negative-file-length.torrent", u"invalid length of torrent"_s, {}},
        {"hybrid-v1-length-differs-from-v2.torrent", u"the v1 and v2 file metadata does not match"_s, {}},
        {"nesting-150-deep.torrent", u"bencoded nesting depth exceeded"_s, {}},
        // Within the default depth limit of 100.
        {"nesting-90-deep.torrent", {}, CONTENT_FILES},
        // What follows the torrent's dictionary is not read.
        {"trailing-garbage.torrent", {}, CONTENT_FILES},
        // Paths never leave the torrent's folder: ".." elements are dropped,
        // separators within an element removed, a ".." name replaced by the
        // info-hash.
        {"path-with-dot-dot.torrent", {}, {u"content/outside.bin"_s, u"content/sub/b.bin"_s}},
        {"path-element-with-separators.torrent", {}, {u"content/sub....outside.bin"_s, u"content/sub/b.bin"_s}},
        {"name-dot-dot.torrent", {}, {u"43ff63f2ca0c7771e3cebb85b5ea5c4963da504e/a.bin"_s
                , u"43ff63f2ca0c7771e3cebb85b5ea5c4963da504e/sub/b.bin"_s}},
        // The engine renames the second of two files of one name; those are
        // the names, or both files would share one file on disk.
        {"duplicate-file-names.torrent", {}, {u"content/a.bin"_s, u"content/a.1.bin"_s}},
    };

    // The base is already a googletest fixture, so the parameter is added through
    // WithParamInterface; TestWithParam would bring in a second Test base.
    class DataFileTest : public TorrentDescriptorTest, public ::testing::WithParamInterface<DataFileCase>
    {
    };

    QString dataFilePath(const char *file)
    {
        return TestUtils::dataPath(u"torrents/"_s + QString::fromLatin1(file));
    }

    QStringList texts(const PathList &paths)
    {
        QStringList result;
        for (const Path &path : paths)
            result.append(path.data());
        return result;
    }
}

TEST_P(DataFileTest, LoadsAsRecorded)
{
    const DataFileCase &c = GetParam();
    const QString filePath = dataFilePath(c.file);
    // Without this a missing data file would show up as a puzzling load error instead of naming
    // the path.
    ASSERT_TRUE(QFileInfo(filePath).isFile()) << qPrintable(filePath);

    // Loaded twice on purpose, once from bytes and once by path, so the two entry points cannot
    // drift apart in what they accept or how they word an error.
    const auto loaded = TorrentDescriptor::load(TestUtils::readAll(filePath));
    const auto fromFile = TorrentDescriptor::loadFromFile(Path(filePath));
    if (!c.error.isEmpty())
    {
        // error() may be called just when there is no value, so a torrent that loads unexpectedly
        // has to end the test here.
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), c.error);
        ASSERT_FALSE(fromFile);
        EXPECT_EQ(fromFile.error(), c.error);
        return;
    }

    ASSERT_TRUE(loaded) << qPrintable(loaded.error());
    ASSERT_TRUE(fromFile) << qPrintable(fromFile.error());
    EXPECT_EQ(fromFile->infoHash(), loaded->infoHash());
    ASSERT_TRUE(loaded->info().has_value());
    // Whole lists are compared, so the order of the files counts and an extra or missing file
    // fails too.
    EXPECT_EQ(texts(loaded->info()->filePaths()), c.filePaths);
    EXPECT_EQ(texts(fromFile->info()->filePaths()), c.filePaths);
}

INSTANTIATE_TEST_SUITE_P(BrokenTorrents, DataFileTest, ::testing::ValuesIn(DATA_FILE_CASES)
        , [](const ::testing::TestParamInfo<DataFileCase> &info)
        {
            // Test names may hold letters, digits and underscores. The eight characters of
            // ".torrent" are cut off and hyphens replaced, so zero-piece-length.torrent becomes
            // zero_piece_length.
            std::string name = QString::fromLatin1(info.param.file).chopped(8).toStdString();
            std::replace(name.begin(), name.end(), '-', '_');
            return name;
        });

// A file added to the folder without a case here would go untested.
TEST(DataFileCases, CoverEveryFileOfTheFolder)
{
    QStringList inTable;
    for (const DataFileCase &c : DATA_FILE_CASES)
        inTable.append(QString::fromLatin1(c.file));
    // The table is grouped by outcome while the folder is listed by name, so it is sorted before
    // the comparison. Equality works in both directions: a row without a file, or a file listed
    // twice, fails as well.
    inTable.sort();
    EXPECT_EQ(QDir(TestUtils::dataPath(u"torrents"_s)).entryList({u"*.torrent"_s}, QDir::Files, QDir::Name), inTable);
}

TEST_F(TorrentDescriptorTest, MissingFileIsAnError)
{
    const TestUtils::Sandbox sandbox;
    const auto loaded = TorrentDescriptor::loadFromFile(Path(sandbox.filePath(u"missing.torrent"_s)));
    ASSERT_FALSE(loaded);
    // The system's own text for a missing file, passed on unchanged.
    EXPECT_EQ(loaded.error(), u"No such file or directory"_s);

    // An empty path has to come back as an error too; its wording is left open.
    EXPECT_FALSE(TorrentDescriptor::loadFromFile(Path()));
}

TEST_F(TorrentDescriptorTest, OnlyRegularFilesAreReadAndNothingBlocks)
{
    const TestUtils::Sandbox sandbox;
    const QString fifo = sandbox.filePath(u"pipe.torrent"_s);
    // Creates a named pipe that nothing ever writes to.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The link is judged by what it leads to, so it must give the same answer as the pipe.
    const QString link = sandbox.filePath(u"link.torrent"_s);
    ASSERT_TRUE(QFile::link(fifo, link));

    // A FIFO without a writer would hold a blocking open() for ever.
    for (const QString &path : {fifo, link, sandbox.path(), u"/dev/zero"_s, u"/dev/null"_s})
    {
        // The refusal has to rest on the kind of file, before any reading. /dev/zero never ends,
        // and /dev/null would read as empty data and give the error for an unexpected end instead.
        const auto loaded = TorrentDescriptor::loadFromFile(Path(path));
        ASSERT_FALSE(loaded) << path.toStdString();
        EXPECT_EQ(loaded.error(), u"not a regular file"_s) << path.toStdString();
    }
}

TEST_F(TorrentDescriptorTest, ParseBareHashesAndMagnetLinks)
{
    // The text's length decides how it is read: 40 hex digits are a version 1 hash, 64 a version 2
    // hash, and 32 characters a version 1 hash in base32, as 32 times 5 bits make the same 160
    // bits.
    const QString v1Hex = u"0123456789abcdef0123456789abcdef01234567"_s;
    const QString v2Hex = u"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"_s;
    // Holds each base32 digit once, with the values 0 to 31 in order. The first eight, ABCDEFGH,
    // carry the values 0 to 7, which pack into the bytes 00 44 32 14 c7, the start of the expected
    // hash.
    const QString base32 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"_s;

    const struct
    {
        QString text;
        QString v1; // empty: no version 1 hash expected
        QString v2;
    } accepted[] = {
        {v1Hex, v1Hex, {}},
        {v1Hex.toUpper(), v1Hex, {}},
        {base32, u"00443214c74254b635cf84653a56d7c675be77df"_s, {}},
        {base32.toLower(), u"00443214c74254b635cf84653a56d7c675be77df"_s, {}},
        {v2Hex, {}, v2Hex},
        {u"magnet:?xt=urn:btih:"_s + v1Hex + u"&dn=name"_s, v1Hex, {}},
    };
    for (const auto &c : accepted)
    {
        const auto descriptor = TorrentDescriptor::parse(c.text);
        ASSERT_TRUE(descriptor) << qPrintable(c.text) << ": " << qPrintable(descriptor.error());
        // A hash or a magnet link names a torrent but carries no metadata, so there is an
        // info-hash and no info.
        EXPECT_FALSE(descriptor->info().has_value());
        EXPECT_TRUE(descriptor->infoHash().isValid());
        // A hash that is not valid gives an empty text, so the empty columns of the table also
        // check that no second hash was made up.
        EXPECT_EQ(descriptor->infoHash().v1().toString(), c.v1) << qPrintable(c.text);
        EXPECT_EQ(descriptor->infoHash().v2().toString(), c.v2) << qPrintable(c.text);
        EXPECT_TRUE(descriptor->creationDate().isNull());
    }

    // Near misses of the accepted forms: 32 characters ending in 1 or 8, which base32 lacks, 40
    // characters with a 'g', one hex digit too few for version 1, and one too many for version 2.
    // The rest are empty text, magnet links without a hash or with a short one, and a web address.
    const QString refused[] = {
        u""_s,
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234561"_s,
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234568"_s,
        u"0123456789abcdef0123456789abcdef0123456g"_s,
        v1Hex.left(39),
        v2Hex + u'0',
        u"magnet:?dn=no-hash"_s,
        u"magnet:?xt=urn:btih:0123"_s,
        u"http://example.com/file.torrent"_s,
    };
    for (const QString &text : refused)
    {
        const auto descriptor = TorrentDescriptor::parse(text);
        ASSERT_FALSE(descriptor) << qPrintable(text);
        // The wording may differ, but the caller must get some text to show.
        EXPECT_FALSE(descriptor.error().isEmpty()) << qPrintable(text);
    }
}

TEST_F(TorrentDescriptorTest, MagnetTrackersAndSeedsKeepTheirOrder)
{
    // Trackers and seeds are given against the alphabet, b before a and seed2 before seed1, so a
    // sorted list would be noticed. The first of each pair is percent-encoded as a whole and the
    // second written plainly; both must come out as ordinary URLs.
    const auto descriptor = TorrentDescriptor::parse(
            u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"
            "&tr=http%3A%2F%2Fb.example%2Fannounce&tr=udp://a.example:80"
            "&ws=http%3A%2F%2Fseed2.example%2F&ws=http://seed1.example/path%20with%20space"_s);
    ASSERT_TRUE(descriptor) << qPrintable(descriptor.error());

    const QList<TrackerEntry> trackers = descriptor->trackers();
    ASSERT_EQ(trackers.size(), 2);
    EXPECT_EQ(trackers[0].url, u"http://b.example/announce"_s);
    EXPECT_EQ(trackers[1].url, u"udp://a.example:80"_s);
    // QUrl encodes the blanks itself, so the expected seed equals one that was parsed with %20.
    EXPECT_EQ(descriptor->urlSeeds(),
              (QList<QUrl> {QUrl(u"http://seed2.example/"_s), QUrl(u"http://seed1.example/path with space"_s)}));
}

TEST_F(TorrentDescriptorTest, DefaultDescriptor)
{
    const TorrentDescriptor descriptor;
    EXPECT_FALSE(descriptor.info().has_value());
    // The combined hash reports itself valid although it holds no version 1 hash. To learn whether
    // a torrent is named at all, ask v1() and v2() instead.
    EXPECT_TRUE(descriptor.infoHash().isValid());
    EXPECT_FALSE(descriptor.infoHash().v1().isValid());
    EXPECT_TRUE(descriptor.trackers().isEmpty());
    // Without metadata there is no engine torrent, so ti has to be checked before it is used.
    EXPECT_EQ(descriptor.ltAddTorrentParams().ti, nullptr);
}

TEST_F(TorrentDescriptorTest, ConfiguredLimitsApply)
{
    const TestUtils::Sandbox sandbox;
    Spec spec;
    spec.files = {{u"a"_s, 40000}, {u"b"_s, 100}};
    const QByteArray valid = TorrentFixtures::create(spec, sandbox.path());
    const Path validFile {sandbox.writeFile(u"valid.torrent"_s, valid)};
    // Thirty levels lie under the default depth limit of 100 and over the 20 set further down.
    const QByteArray nested = TorrentFixtures::withNesting(valid, 30);
    const Path nestedFile {sandbox.writeFile(u"nested.torrent"_s, nested)};

    // Loads the same torrent from memory and from disk and reports any disagreement in success or
    // error text. It returns true just when both load, so a false result without a reported
    // failure means that both were refused for the same reason.
    const auto loadsBoth = [](const QByteArray &data, const Path &file)
    {
        const auto fromData = TorrentDescriptor::load(data);
        const auto fromFile = TorrentDescriptor::loadFromFile(file);
        EXPECT_EQ(fromData.has_value(), fromFile.has_value());
        // The texts are compared when both failed, since error() must not be called on a loaded
        // torrent.
        if (!fromData && !fromFile)
        {
            EXPECT_EQ(fromData.error(), fromFile.error());
        }
        return fromData.has_value() && fromFile.has_value();
    };

    // The size limit holds for data handed over in memory as for files.
    preferences()->setTorrentFileSizeLimit(valid.size());
    // The limit is inclusive: a torrent of exactly that size loads, and with one byte less allowed
    // it is refused.
    EXPECT_TRUE(loadsBoth(valid, validFile));
    preferences()->setTorrentFileSizeLimit(valid.size() - 1);
    EXPECT_FALSE(loadsBoth(valid, validFile));
    EXPECT_EQ(TorrentDescriptor::load(valid).error(), u"metadata too large"_s);
    // Limits beyond what the engine counts in are taken as its largest.
    preferences()->setTorrentFileSizeLimit(qint64(1) << 40);
    // The cast comes before the shift because 1 << 40 does not fit in an int. A careless narrowing
    // of this value would give 0 and refuse everything.
    EXPECT_TRUE(loadsBoth(valid, validFile));

    // Loads under the default depth, which shows that the refusal below comes from the new limit.
    // The large size limit must still be in force, because the nested torrent would not fit the
    // small one set earlier.
    EXPECT_TRUE(loadsBoth(nested, nestedFile));
    preferences()->setBdecodeDepthLimit(20);
    EXPECT_FALSE(loadsBoth(nested, nestedFile));
    EXPECT_TRUE(loadsBoth(valid, validFile));
    // Put back so that the token checks below depend on one changed limit alone.
    preferences()->setBdecodeDepthLimit(100);

    preferences()->setBdecodeTokenLimit(10);
    // Even this small torrent holds more than 10 tokens. Raising the limit again and loading the
    // same data shows that the token count was what stopped it.
    EXPECT_FALSE(loadsBoth(valid, validFile));
    preferences()->setBdecodeTokenLimit(10000000);
    EXPECT_TRUE(loadsBoth(valid, validFile));
}
