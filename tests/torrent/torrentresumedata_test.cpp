/*
 * Checks how stored resume parameters are merged with what the engine reports and how they are
 * prepared for adding the torrent again. Tests start from hand-made libtorrent parameters, apply
 * one operation and read the result back. Bitfield lengths and unusual values serve as markers
 * that show which side a result came from. File priorities and renamed files are stored by engine
 * index, which counts pad files, while callers hand in lists for the visible files.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include "support/printers.h"
#include "support/testutils.h"
#include "torrent/torrentfiles.h"
#include "torrent/torrentinfo.h"
#include "torrent/torrentresumedata.h"
#include "support/torrentfixtures.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;
using TorrentFixtures::Spec;

namespace
{
    // Three files with a pad file after the first: four engine files.
    std::shared_ptr<lt::torrent_info> makeNativeInfo()
    {
        Spec spec;
        // 10000 + 6384 + 20000 + 3000 = 39384 bytes, which makes three pieces. Engine indexes 0, 2
        // and 3 are the visible files 0, 1 and 2.
        spec.files = {
            {u"a.bin"_s, 10000}, {u".pad/6384"_s, 6384, true},
            {u"b.bin"_s, 20000}, {u"c.bin"_s, 3000},
        };
        const TestUtils::Sandbox sandbox;
        const QByteArray data = TorrentFixtures::create(spec, sandbox.path());
        return std::make_shared<lt::torrent_info>(lt::span<const char>(data.constData(), data.size()), lt::from_span);
    }

    // All bits are set; the tests look at the length, which tells one source from another.
    lt::typed_bitfield<lt::piece_index_t> havePieces(const int count)
    {
        lt::typed_bitfield<lt::piece_index_t> pieces(count);
        pieces.set_all();
        return pieces;
    }

    std::vector<int> numbers(const std::vector<lt::download_priority_t> &priorities)
    {
        std::vector<int> result;
        for (const lt::download_priority_t priority : priorities)
            result.push_back(static_cast<int>(static_cast<std::uint8_t>(priority)));
        return result;
    }

    // One combination of stored state, answer and surroundings. The name ends up in the test's
    // name, so it must be unique and alphanumeric.
    struct AnswerCase
    {
        const char *name;
        bool storedPieces;
        bool storedSeedMode;
        bool answerPieces;
        bool missingFiles;
        bool hasMetadata;
        // What the merged parameters hold
        int havePieces;
        bool seedMode;
    };

    class TorrentResumeAnswerTest : public testing::TestWithParam<AnswerCase>
    {
    };
}

// An answer replaces the stored parameters, but keeps the stored pieces
// while files are missing or when it has none, and seed mode while the
// torrent has no metadata; upload mode never makes it into a record.
TEST_P(TorrentResumeAnswerTest, KeepsWhatTheAnswerLacks)
{
    const AnswerCase &param = GetParam();
    lt::add_torrent_params stored;
    if (param.storedPieces)
        stored.have_pieces = havePieces(3);
    if (param.storedSeedMode)
        stored.flags |= lt::torrent_flags::seed_mode;
    TorrentResumeData resumeData {stored};

    lt::add_torrent_params answer;
    // Marks the answer: the value can appear in the result only if the parameters were replaced.
    // Upload mode is set in each case to show that it is stripped regardless of the others.
    answer.upload_limit = 4242;
    answer.flags |= lt::torrent_flags::upload_mode;
    if (param.answerPieces)
        answer.have_pieces = havePieces(1);

    // Left as constructed, this object has no metadata, which is what the cases without it need.
    TorrentFiles files;
    if (param.hasMetadata)
    {
        // The engine object is a temporary that ends with this statement; the info does not depend
        // on it later.
        const TorrentInfo info {*makeNativeInfo()};
        files.reset(info, info.filePaths(), QList<DownloadPriority>(info.filesCount(), DownloadPriority::Normal), false);
    }
    resumeData.takeAnswer(answer, param.missingFiles, files);

    const lt::add_torrent_params &merged = resumeData.params();
    EXPECT_EQ(merged.upload_limit, 4242);
    EXPECT_EQ(merged.have_pieces.size(), param.havePieces);
    EXPECT_EQ(resumeData.isSeedMode(), param.seedMode);
    EXPECT_FALSE(merged.flags & lt::torrent_flags::upload_mode);
}

// Missing files make the stored 3 pieces win even over an answer that has 1. Seed mode survives
// just where there is neither metadata nor a missing file; either of them ends it.
INSTANTIATE_TEST_SUITE_P(Cases, TorrentResumeAnswerTest, testing::Values(
        AnswerCase {"AnswerPiecesWin", true, false, true, false, true, 1, false},
        AnswerCase {"NoAnswerPiecesKeepsStored", true, false, false, false, true, 3, false},
        AnswerCase {"MissingFilesKeepStored", true, false, true, true, true, 3, false},
        AnswerCase {"NothingStoredNothingKept", false, false, false, false, true, 0, false},
        AnswerCase {"SeedModeKeptWithoutMetadata", false, true, false, false, false, 0, true},
        AnswerCase {"SeedModeEndsWithMetadata", false, true, false, false, true, 0, false},
        AnswerCase {"SeedModeEndsWithMissingFiles", false, true, false, true, false, 0, false})
    , [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// The engine leaves the file priorities out for a torrent in seed mode: the
// files' own fill in, pad files at "Normal".
TEST(TorrentResumeDataTest, AnswerWithoutFilePrioritiesTakesTheFilesOwn)
{
    const TorrentInfo info {*makeNativeInfo()};
    TorrentFiles files;
    // Given by visible file: High, Ignored, Normal. By engine index, with the pad second, that
    // reads 6, 1, 0, 1.
    files.reset(info, info.filePaths(), {DownloadPriority::High, DownloadPriority::Ignored, DownloadPriority::Normal}, true);
    TorrentResumeData resumeData {lt::add_torrent_params {}};

    resumeData.takeAnswer(lt::add_torrent_params {}, false, files);
    EXPECT_EQ(numbers(resumeData.params().file_priorities), (std::vector<int> {6, 1, 0, 1}));

    lt::add_torrent_params answer;
    // A list that the answer does bring is taken as it is, even with one entry for four files.
    answer.file_priorities = {lt::download_priority_t {7}};
    resumeData.takeAnswer(answer, false, files);
    EXPECT_EQ(numbers(resumeData.params().file_priorities), (std::vector<int> {7}));
}

TEST(TorrentResumeDataTest, ReloadRunsAsTheTorrentDoes)
{
    lt::add_torrent_params stored;
    // Assigned, not added with |=, so libtorrent's default flags are gone and the comparisons
    // below can be exact.
    stored.flags = lt::torrent_flags::paused | lt::torrent_flags::sequential_download;
    const TorrentResumeData resumeData {stored};
    // Expected in each reload. The first three are added by reloadParams(), while sequential
    // download must carry over from the stored flags.
    const lt::torrent_flags_t always = lt::torrent_flags::update_subscribe | lt::torrent_flags::override_trackers
            | lt::torrent_flags::override_web_seeds | lt::torrent_flags::sequential_download;

    // The first argument says whether the torrent is stopped. Stopped gives paused, and running in
    // forced mode clears the stored paused flag. Running in automatic mode needs paused together
    // with auto_managed, which leaves starting it to the engine's queue.
    EXPECT_EQ(resumeData.reloadParams(true, TorrentOperatingMode::Forced).flags, always | lt::torrent_flags::paused);
    EXPECT_EQ(resumeData.reloadParams(false, TorrentOperatingMode::Forced).flags, always);
    EXPECT_EQ(resumeData.reloadParams(false, TorrentOperatingMode::AutoManaged).flags
            , always | lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    // The stored parameters stay as they were.
    EXPECT_EQ(resumeData.params().flags, lt::torrent_flags::paused | lt::torrent_flags::sequential_download);
}

// Unlike takeAnswer(), this keeps seed mode although metadata has arrived. Both piece lists of the
// answer are dropped, so their size becomes 0 and not 3.
TEST(TorrentResumeDataTest, MetadataAnswerKeepsSeedModeAndCountsPiecesAgain)
{
    lt::add_torrent_params stored;
    stored.flags |= lt::torrent_flags::seed_mode;
    TorrentResumeData resumeData {stored};

    lt::add_torrent_params answer;
    answer.ti = makeNativeInfo();
    answer.have_pieces = havePieces(3);
    answer.verified_pieces = havePieces(3);
    resumeData.takeMetadataAnswer(answer);

    EXPECT_TRUE(resumeData.isSeedMode());
    // Shared pointers compare by address, so this is the very object from the answer and not a
    // copy.
    EXPECT_EQ(resumeData.torrentInfo(), answer.ti);
    EXPECT_EQ(resumeData.params().have_pieces.size(), 0);
    EXPECT_EQ(resumeData.params().verified_pieces.size(), 0);
}

// A stored list may be short: the files it does not cover were added as
// unwanted, unless nothing was stored at all.
TEST(TorrentResumeDataTest, StoredFilePrioritiesCoverEveryFile)
{
    const std::shared_ptr<lt::torrent_info> nativeInfo = makeNativeInfo();
    const TorrentInfo info {*nativeInfo};

    // The last argument is read and written: the result is by visible file, and the list itself is
    // filled up to one entry per engine file.
    std::vector<lt::download_priority_t> none;
    EXPECT_EQ(TorrentResumeData::filePriorities(*nativeInfo, info, none)
            , (QList<DownloadPriority> {DownloadPriority::Normal, DownloadPriority::Normal, DownloadPriority::Normal}));
    EXPECT_EQ(numbers(none), (std::vector<int> {1, 1, 1, 1}));

    // The two entries cover a.bin (6) and the pad (1). b.bin and c.bin lie beyond the end and
    // become 0, whereas the empty list above gave 1 to each file.
    std::vector<lt::download_priority_t> shortList {lt::download_priority_t {6}, lt::download_priority_t {1}};
    EXPECT_EQ(TorrentResumeData::filePriorities(*nativeInfo, info, shortList)
            , (QList<DownloadPriority> {DownloadPriority::High, DownloadPriority::Ignored, DownloadPriority::Ignored}));
    EXPECT_EQ(numbers(shortList), (std::vector<int> {6, 1, 0, 0}));

    lt::add_torrent_params stored;
    stored.file_priorities = shortList;
    TorrentResumeData resumeData {stored};
    // Replaces the stored list as a whole: Ignored 0, the pad back at 1, Maximum 7, Normal 1.
    resumeData.setFilePriorities(info, {DownloadPriority::Ignored, DownloadPriority::Maximum, DownloadPriority::Normal});
    EXPECT_EQ(numbers(resumeData.params().file_priorities), (std::vector<int> {0, 1, 7, 1}));
}

// The key is the engine index: 2 is b.bin because the pad takes 1. An index without an entry gives
// an empty optional, also after another file has been renamed.
TEST(TorrentResumeDataTest, RenamedFilesByEngineIndex)
{
    TorrentResumeData resumeData {lt::add_torrent_params {}};
    EXPECT_FALSE(resumeData.hasRenamedFiles());
    EXPECT_FALSE(resumeData.renamedFile(lt::file_index_t {2}).has_value());

    resumeData.setRenamedFile(lt::file_index_t {2}, Path(u"content/b.bin.!zD"_s));

    EXPECT_TRUE(resumeData.hasRenamedFiles());
    EXPECT_EQ(resumeData.renamedFile(lt::file_index_t {2}), Path(u"content/b.bin.!zD"_s));
    EXPECT_FALSE(resumeData.renamedFile(lt::file_index_t {0}).has_value());
}
