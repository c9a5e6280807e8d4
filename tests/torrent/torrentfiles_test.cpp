/*
 * Exercises the per-file state of a torrent: progress, priorities, completion and the names used
 * on disk. A small real torrent with a pad file is built in memory, and the fixture loads it into
 * a TorrentFiles object before each of its tests. The engine counts the pad as a file while
 * TorrentFiles hides it, so many expectations turn on converting between the two numberings. The
 * expected numbers follow from the file sizes and the 16384-byte pieces, so changing a size in the
 * helper means working them out again.
 */
#include <vector>

#include <gtest/gtest.h>

#include <libtorrent/torrent_info.hpp>

#include "support/printers.h"
#include "support/testutils.h"
#include "torrent/torrentfiles.h"
#include "support/torrentfixtures.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;
using TorrentFixtures::Spec;

namespace
{
    // Pieces of 16384 bytes over a.bin, a pad aligning b.bin to piece 1,
    // b.bin (pieces 1 to 3) and c.bin, which shares piece 3 with b.bin.
    TorrentInfo makeInfo()
    {
        Spec spec;
        // Offsets: a.bin 0, pad 10000, b.bin 16384, c.bin 56384, end 61384. That makes 4 pieces;
        // piece 3 starts at 49152 and holds 7232 bytes of b.bin and 5000 of c.bin.
        spec.files = {
            {u"a.bin"_s, 10000}, {u".pad/6384"_s, 6384, true},
            {u"b.bin"_s, 40000}, {u"c.bin"_s, 5000},
        };
        // The folder is needed only while create() hashes the content; the torrent itself is
        // loaded from the returned bytes.
        const TestUtils::Sandbox sandbox;
        const QByteArray data = TorrentFixtures::create(spec, sandbox.path());
        return TorrentInfo(lt::torrent_info(lt::span<const char>(data.constData(), data.size()), lt::from_span));
    }

    QBitArray bits(const QList<bool> &values)
    {
        QBitArray result(values.size());
        for (qsizetype i = 0; i < values.size(); ++i)
            result.setBit(i, values[i]);
        return result;
    }

    // Goes through the 8-bit type to int so that a failed comparison prints numbers and not
    // characters.
    std::vector<int> numbers(const std::vector<lt::download_priority_t> &priorities)
    {
        std::vector<int> result;
        for (const lt::download_priority_t priority : priorities)
            result.push_back(static_cast<int>(static_cast<std::uint8_t>(priority)));
        return result;
    }

    class TorrentFilesTest : public testing::Test
    {
    protected:
        // Lists passed to reset() have one entry per visible file, three here, not one per engine
        // file. The last argument is the seed mode flag.
        void SetUp() override
        {
            const TorrentInfo info = makeInfo();
            // A fatal failure in SetUp keeps the test body from running, so tests never index into
            // a torrent of another shape.
            ASSERT_EQ(info.piecesCount(), 4);
            m_files.reset(info, info.filePaths()
                    , {DownloadPriority::Normal, DownloadPriority::High, DownloadPriority::Ignored}, false);
        }

        TorrentFiles m_files;
    };
}

// Pieces reported before reset() has supplied metadata are dropped, since there are no files to
// credit them to.
TEST(TorrentFilesWithoutMetadataTest, HaveNoFilesAndIgnorePieces)
{
    TorrentFiles files;
    files.updatePieces(bits({true, true}));

    EXPECT_FALSE(files.hasMetadata());
    EXPECT_TRUE(files.progress().isEmpty());
    EXPECT_TRUE(files.pieces().isEmpty());
    EXPECT_EQ(files.filePath(0), Path());
}

// Maps engine indexes to visible ones: 0, 2 and 3 become 0, 1 and 2. The pad at 1 and the index 9
// beyond the last file both give -1.
TEST_F(TorrentFilesTest, PadFilesHaveNoIndex)
{
    EXPECT_EQ(m_files.indexOf(lt::file_index_t {0}), 0);
    EXPECT_EQ(m_files.indexOf(lt::file_index_t {1}), -1);
    EXPECT_EQ(m_files.indexOf(lt::file_index_t {2}), 1);
    EXPECT_EQ(m_files.indexOf(lt::file_index_t {3}), 2);
    EXPECT_EQ(m_files.indexOf(lt::file_index_t {9}), -1);
}

// Each piece's bytes go to the files it covers, and leave them again when
// the engine drops the piece; a shorter bitfield drops the pieces beyond it.
TEST_F(TorrentFilesTest, ProgressFollowsThePiecesBothWays)
{
    // Piece 0 completes a.bin; its 6384 pad bytes are credited to no file.
    m_files.updatePieces(bits({true, false, false, false}));
    EXPECT_EQ(m_files.progress(), (QList<qreal> {1.0, 0.0, 0.0}));

    // b.bin gets all of piece 1 and its 7232 bytes of piece 3, so 23616 / 40000 = 0.5904. The same
    // piece 3 completes c.bin.
    m_files.updatePieces(bits({true, true, false, true}));
    EXPECT_EQ(m_files.progress(), (QList<qreal> {1.0, (16384.0 + 7232.0) / 40000.0, 1.0}));

    // Losing piece 0 takes a.bin back to 0 and leaves the others alone.
    m_files.updatePieces(bits({false, true, false, true}));
    EXPECT_EQ(m_files.progress(), (QList<qreal> {0.0, (16384.0 + 7232.0) / 40000.0, 1.0}));

    // Piece 2 brings the missing 16384 bytes: 23616 + 16384 = 40000.
    m_files.updatePieces(bits({false, true, true, true}));
    EXPECT_EQ(m_files.progress(), (QList<qreal> {0.0, 1.0, 1.0}));
    EXPECT_EQ(m_files.pieces(), bits({false, true, true, true}));

    // An empty bitfield is the extreme of a shorter one: all four pieces count as dropped.
    m_files.updatePieces(QBitArray());
    EXPECT_EQ(m_files.progress(), (QList<qreal> {0.0, 0.0, 0.0}));

    m_files.updatePieces(bits({true, true, true, true}));
    // Clearing keeps the bitfield's length: four unset bits remain, not an empty array.
    m_files.clearProgress();
    EXPECT_EQ(m_files.progress(), (QList<qreal> {0.0, 0.0, 0.0}));
    EXPECT_EQ(m_files.pieces(), bits({false, false, false, false}));
}

TEST_F(TorrentFilesTest, SeedModeStartsWithEveryFileComplete)
{
    // Loads the same info, paths and priorities again, so the seed mode flag is the one thing that
    // differs from SetUp.
    m_files.reset(m_files.info(), m_files.filePaths(), m_files.priorities(), true);

    EXPECT_EQ(m_files.progress(), (QList<qreal> {1.0, 1.0, 1.0}));
    EXPECT_TRUE(m_files.isFileCompleted(2));
    // The last visible file is 2; an index past it answers false.
    EXPECT_FALSE(m_files.isFileCompleted(3));
}

TEST_F(TorrentFilesTest, PadFilesKeepNormalPriorityForTheEngine)
{
    // One entry per engine file: a.bin Normal 1, the pad 1, b.bin High 6, c.bin Ignored 0.
    EXPECT_EQ(numbers(m_files.nativePriorities()), (std::vector<int> {1, 1, 6, 0}));
}

// b.bin spans pieces 1 to 3; 1% of it fits into one piece at either end.
// c.bin is ignored but shares piece 3 with b.bin, which keeps it.
TEST_F(TorrentFilesTest, FirstAndLastPiecesOfWantedFilesComeFirst)
{
    // A shared piece takes the highest priority among its files, so piece 3 gets 6 from b.bin over
    // 0 from c.bin. With the flag set, piece 0 is both ends of a.bin, and 1 and 3 are the ends of
    // b.bin; these rise to 7 while the middle piece 2 stays at 6.
    EXPECT_EQ(numbers(m_files.piecePriorities(false)), (std::vector<int> {1, 6, 6, 6}));
    EXPECT_EQ(numbers(m_files.piecePriorities(true)), (std::vector<int> {7, 7, 6, 7}));

    // Now c.bin alone is wanted. It lies wholly in piece 3, which is therefore its first and last
    // piece, and the unwanted files get no boost.
    m_files.setPriorities({DownloadPriority::Ignored, DownloadPriority::Ignored, DownloadPriority::Normal});
    EXPECT_EQ(numbers(m_files.piecePriorities(true)), (std::vector<int> {0, 0, 0, 7}));
}

// Compares the new priorities with the current ones. File 1 is ignored but complete, so wanting it
// does not count; file 0 is ignored and unfinished, so wanting it does; the last list wants
// nothing.
TEST_F(TorrentFilesTest, WantingAnIgnoredFileCountsOnlyWhenItIsUnfinished)
{
    m_files.setPriorities({DownloadPriority::Ignored, DownloadPriority::Ignored, DownloadPriority::Normal});
    m_files.setFileCompleted(1);

    EXPECT_FALSE(m_files.wantsIgnoredUnfinishedFile(
            {DownloadPriority::Ignored, DownloadPriority::Normal, DownloadPriority::Normal}));
    EXPECT_TRUE(m_files.wantsIgnoredUnfinishedFile(
            {DownloadPriority::High, DownloadPriority::Ignored, DownloadPriority::Normal}));
    EXPECT_FALSE(m_files.wantsIgnoredUnfinishedFile(
            {DownloadPriority::Ignored, DownloadPriority::Ignored, DownloadPriority::Ignored}));
}

TEST_F(TorrentFilesTest, AvailableFractionsPerFile)
{
    // Without availability data each file answers -1, which keeps "unknown" apart from 0.
    EXPECT_EQ(TorrentFiles::availableFractions(m_files.info(), {}), (QList<qreal> {-1.0, -1.0, -1.0}));
    // A file's fraction is its pieces with a count above zero over the pieces it touches. b.bin
    // covers counts 0, 2, 0 and gets 1/3, as the 2 counts once; c.bin has just piece 3 with count
    // 0.
    EXPECT_EQ(TorrentFiles::availableFractions(m_files.info(), {1, 0, 2, 0}), (QList<qreal> {1.0, 1.0 / 3, 0.0}));
    EXPECT_TRUE(TorrentFiles::availableFractions(TorrentInfo(), {1}).isEmpty());
}

namespace
{
    // One row of settings and the path expected for a.bin. The name becomes part of the test's
    // name, so it must be unique and contain letters and digits only.
    struct DiskNameCase
    {
        const char *name;
        bool completed;
        bool ignored;
        bool addSuffix;
        bool useUnwantedFolder;
        QString actualPath;
    };

    // Inherits the SetUp that loads the torrent and adds the parameter, so each row starts from
    // freshly reset files.
    class TorrentFilesDiskNameTest : public TorrentFilesTest
        , public testing::WithParamInterface<DiskNameCase>
    {
    };
}

// The name on disk carries the incomplete suffix and the unwanted folder as
// the settings ask, and the user's name comes back from it unchanged.
TEST_P(TorrentFilesDiskNameTest, NameOnDiskAndBack)
{
    const DiskNameCase &param = GetParam();
    if (param.completed)
        m_files.setFileCompleted(0);
    if (param.ignored)
        m_files.setPriorities({DownloadPriority::Ignored, DownloadPriority::High, DownloadPriority::Ignored});

    const Path userPath = m_files.filePath(0);
    ASSERT_EQ(userPath, Path(u"content/a.bin"_s));
    const Path actualPath = m_files.actualPath(0, userPath, param.addSuffix, param.useUnwantedFolder);

    EXPECT_EQ(actualPath, Path(param.actualPath));
    EXPECT_EQ(TorrentFiles::userPath(actualPath), userPath);
    // The expected flag is read from the row's path, so a row needs no extra field for it.
    EXPECT_EQ(TorrentFiles::isInUnwantedFolder(actualPath), param.actualPath.contains(u".unwanted"_s));
}

// The suffix needs both its setting and an unfinished file; the folder needs its setting and an
// ignored file. The two combine, and the folder goes directly before the file name, below the
// torrent's root.
INSTANTIATE_TEST_SUITE_P(Cases, TorrentFilesDiskNameTest, testing::Values(
        DiskNameCase {"SettingsOff", false, true, false, false, u"content/a.bin"_s},
        DiskNameCase {"Unfinished", false, false, true, true, u"content/a.bin.!zD"_s},
        DiskNameCase {"Finished", true, false, true, true, u"content/a.bin"_s},
        DiskNameCase {"Ignored", true, true, true, true, u"content/.unwanted/a.bin"_s},
        DiskNameCase {"IgnoredUnfinished", false, true, true, true, u"content/.unwanted/a.bin.!zD"_s},
        DiskNameCase {"IgnoredWithoutFolder", false, true, true, false, u"content/a.bin.!zD"_s})
    , [](const testing::TestParamInfo<DiskNameCase> &info) { return std::string(info.param.name); });
