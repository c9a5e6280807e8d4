/*
 * Checks the read-only view of a torrent's metadata: names, sizes, offsets, piece ranges and
 * hashes. Each test describes a torrent, has it created and loaded by libtorrent, and compares the
 * answers with values worked out from the file sizes. The visible file numbering leaves pad files
 * out, while offsets and the total size still count them. Other tests cover empty objects, indexes
 * out of range, and the independence of the metadata from the engine object it was read from.
 */
#include <QCryptographicHash>
#include <QSet>

#include <gtest/gtest.h>

#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentinfo.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;
using TorrentFixtures::File;
using TorrentFixtures::Format;
using TorrentFixtures::Spec;

namespace
{
    // Loads from the returned bytes, so nothing refers to the content folder once this returns.
    TorrentInfo makeInfo(const Spec &spec)
    {
        const TestUtils::Sandbox sandbox;
        const QByteArray data = TorrentFixtures::create(spec, sandbox.path());
        return TorrentInfo(lt::torrent_info(lt::span<const char>(data.constData(), data.size()), lt::from_span));
    }

    // Content of the torrent as the pieces hash it: files in order, pads as zeros.
    QByteArray contentOf(const Spec &spec)
    {
        QByteArray content;
        for (int i = 0; i < spec.files.size(); ++i)
        {
            // The loop index counts pads, matching the index used when the content was written.
            // Skipping pads in the count would give later files the wrong bytes.
            for (qint64 offset = 0; offset < spec.files[i].size; ++offset)
                content.append(spec.files[i].isPad ? '\0' : TorrentFixtures::contentByte(i, offset));
        }
        return content;
    }

    // Turns paths into plain texts so that they can be compared with string literals.
    QStringList pathTexts(const PathList &paths)
    {
        QStringList result;
        for (const Path &path : paths)
            result.append(path.data());
        return result;
    }
}

TEST(TorrentInfoTest, PadFilesAreHidden)
{
    Spec spec;
    // Offsets: a.bin 0, pad 10000, b.bin 11000, pad 21000, c.bin 21500, end 33500.
    spec.files = {
        {u"a.bin"_s, 10000}, {u".pad/1000"_s, 1000, true},
        {u"sub/b.bin"_s, 10000}, {u".pad/500"_s, 500, true},
        {u"c.bin"_s, 12000},
    };
    const TorrentInfo info = makeInfo(spec);

    ASSERT_TRUE(info.isValid());
    EXPECT_EQ(info.filesCount(), 3);
    // Position is the visible index and value the engine's: the pads at 1 and 3 are left out.
    EXPECT_EQ(info.nativeIndexes(), (QList<lt::file_index_t> {lt::file_index_t(0), lt::file_index_t(2), lt::file_index_t(4)}));
    EXPECT_EQ(pathTexts(info.filePaths()), (QStringList {u"content/a.bin"_s, u"content/sub/b.bin"_s, u"content/c.bin"_s}));
    EXPECT_EQ(info.filePath(1), Path(u"content/sub/b.bin"_s));
    EXPECT_EQ(info.fileSize(1), 10000);
    // Hiding a pad does not shift the files behind it: b.bin starts at 10000 + 1000.
    EXPECT_EQ(info.fileOffset(1), 11000);
    EXPECT_EQ(info.fileOffset(2), 21500);
    // The engine counts pad files in the total.
    EXPECT_EQ(info.totalSize(), 33500);
    // Two full pieces reach 32768, and the remaining 732 bytes make the third.
    EXPECT_EQ(info.piecesCount(), 3);

    // Piece 0 holds a, a pad and the start of b; piece 1 the rest of b, a pad
    // and the start of c.
    EXPECT_EQ(info.fileIndicesForPiece(0), (QList<int> {0, 1}));
    // Piece 1 runs from 16384 to 32768: b.bin up to 21000, the pad up to 21500, then c.bin. The
    // pad is not reported.
    EXPECT_EQ(info.fileIndicesForPiece(1), (QList<int> {1, 2}));
    EXPECT_EQ(info.fileIndicesForPiece(2), (QList<int> {2}));
    EXPECT_EQ(pathTexts(info.filesForPiece(1)), (QStringList {u"content/sub/b.bin"_s, u"content/c.bin"_s}));
    // Valid pieces are 0 to 2; one past the end and a negative index both give an empty list.
    EXPECT_TRUE(info.fileIndicesForPiece(3).isEmpty());
    EXPECT_TRUE(info.fileIndicesForPiece(-1).isEmpty());
    EXPECT_TRUE(info.filesForPiece(3).isEmpty());

    // A range is the first piece and a count, not a last piece. b.bin covers 11000 to 21000, so
    // {0, 2} means pieces 0 and 1.
    EXPECT_EQ(info.filePieces(0), (TorrentInfo::PieceRange {0, 1}));
    EXPECT_EQ(info.filePieces(1), (TorrentInfo::PieceRange {0, 2}));
    EXPECT_EQ(info.filePieces(2), (TorrentInfo::PieceRange {1, 2}));
}

TEST(TorrentInfoTest, HybridTorrentsAlignFilesWithHiddenPads)
{
    Spec spec;
    spec.format = Format::Hybrid;
    spec.files = {{u"a.bin"_s, 20000}, {u"b.bin"_s, 5000}, {u"c.bin"_s, 16384}};
    const TorrentInfo info = makeInfo(spec);

    ASSERT_TRUE(info.isValid());
    EXPECT_TRUE(info.infoHash().isHybrid());
    EXPECT_EQ(info.filesCount(), 3);
    // The description lists no pads; the engine's larger count shows that the creator added them.
    EXPECT_GT(info.nativeInfo()->num_files(), 3);
    EXPECT_EQ(pathTexts(info.filePaths()), (QStringList {u"content/a.bin"_s, u"content/b.bin"_s, u"content/c.bin"_s}));
    for (int i = 0; i < info.filesCount(); ++i)
    {
        EXPECT_EQ(info.fileSize(i), spec.files[i].size);
        // Version 2 hashes files separately, so in a hybrid each file must begin at a piece
        // boundary.
        EXPECT_EQ(info.fileOffset(i) % info.pieceLength(), 0) << i;
    }
    // a.bin needs two pieces, so b.bin starts at 32768, piece 2. Piece 1 holds the last 3616 bytes
    // of a.bin and padding, hence just the one file.
    EXPECT_EQ(info.filePieces(1), (TorrentInfo::PieceRange {2, 1}));
    EXPECT_EQ(info.fileIndicesForPiece(1), (QList<int> {0}));
}

TEST(TorrentInfoTest, PieceRangesOfFiles)
{
    Spec spec;
    // Sizes chosen around the boundary at 16384. b has its two bytes on either side of it, and c
    // ends exactly at 32768, so it must not reach into piece 2.
    spec.files = {
        {u"a"_s, 16383}, {u"b"_s, 2}, {u"c"_s, 16383}, {u"empty"_s, 0}, {u"d"_s, 40000},
    };
    const TorrentInfo info = makeInfo(spec);

    // The empty file starts at 32768, so its range begins at piece 2 but counts 0 pieces. d fills
    // 32768 to 72768, which is pieces 2 to 4.
    const TorrentInfo::PieceRange expected[] = {{0, 1}, {0, 2}, {1, 1}, {2, 0}, {2, 3}};
    for (int i = 0; i < info.filesCount(); ++i)
        EXPECT_EQ(info.filePieces(i), expected[i]) << i;
    EXPECT_EQ(info.fileOffset(3), 32768);

    // And back: the files holding bytes of each piece, the empty one in none.
    const QList<int> filesOfPiece[] = {{0, 1}, {1, 2}, {4}, {4}, {4}};
    // Fatal on a mismatch, because the loop indexes an array of exactly five entries.
    ASSERT_EQ(info.piecesCount(), 5);
    for (int piece = 0; piece < info.piecesCount(); ++piece)
        EXPECT_EQ(info.fileIndicesForPiece(piece), filesOfPiece[piece]) << piece;

    // Below the first file and one past the last: both give the default range.
    EXPECT_EQ(info.filePieces(-1), TorrentInfo::PieceRange());
    EXPECT_EQ(info.filePieces(5), TorrentInfo::PieceRange());
}

TEST(TorrentInfoTest, PieceLengthsAndOutOfRangeIndexes)
{
    Spec spec;
    spec.name = u"single.bin"_s;
    // A single entry with an empty path makes a single-file torrent, whose file is named after the
    // torrent and has no root folder.
    spec.files = {{u""_s, 40000}};
    const TorrentInfo info = makeInfo(spec);

    EXPECT_EQ(info.name(), u"single.bin"_s);
    EXPECT_EQ(info.piecesCount(), 3);
    EXPECT_EQ(info.pieceLength(), 16384);
    // The last piece holds what two full ones leave: 40000 - 32768 = 7232.
    EXPECT_EQ(info.pieceLength(2), 7232);
    // Only the last piece is shorter. Indexes outside the torrent get the regular length, not an
    // error value.
    for (const int index : {0, 1, 3, 1000, -1})
        EXPECT_EQ(info.pieceLength(index), 16384) << index;

    EXPECT_EQ(pathTexts(info.filePaths()), QStringList {u"single.bin"_s});
    // File queries differ from the piece length here: an index out of range gives -1 or an empty
    // path. -1 cannot be mistaken for the size of an empty file.
    for (const int index : {-1, 1})
    {
        EXPECT_EQ(info.fileSize(index), -1);
        EXPECT_EQ(info.fileOffset(index), -1);
        EXPECT_TRUE(info.filePath(index).isEmpty());
    }
}

TEST(TorrentInfoTest, PieceHashes)
{
    Spec spec;
    // 30000 + 2768 = 32768, so the pad ends piece 1 and b fills a third piece of 5000 bytes. The
    // hash of piece 1 comes out right only if the pad is hashed as zeros.
    spec.files = {{u"a"_s, 30000}, {u".pad/2768"_s, 2768, true}, {u"b"_s, 5000}};
    const TorrentInfo info = makeInfo(spec);

    const QByteArray content = contentOf(spec);
    const QList<QByteArray> hashes = info.pieceHashes();
    // Fatal, so that the loop cannot ask for pieces the torrent does not have.
    ASSERT_EQ(hashes.size(), info.piecesCount());
    for (int i = 0; i < hashes.size(); ++i)
    {
        // The start uses the regular length and the size the piece's own, so the last slice ends
        // with the content. Widening before the multiplication keeps large offsets from
        // overflowing int.
        const QByteArray piece = content.mid(static_cast<qsizetype>(i) * info.pieceLength(), info.pieceLength(i));
        EXPECT_EQ(hashes[i], QCryptographicHash::hash(piece, QCryptographicHash::Sha1)) << i;
    }

    // Version 2-only metadata carries no SHA-1 piece hashes.
    spec.format = Format::V2;
    spec.files = {{u"a"_s, 30000}};
    const TorrentInfo v2Info = makeInfo(spec);
    ASSERT_TRUE(v2Info.isValid());
    EXPECT_FALSE(v2Info.infoHash().v1().isValid());
    EXPECT_TRUE(v2Info.pieceHashes().isEmpty());
}

TEST(TorrentInfoTest, PrivateFlagAndInfoHash)
{
    Spec spec;
    spec.files = {{u"a"_s, 100}};
    spec.isPrivate = true;
    const TorrentInfo info = makeInfo(spec);
    EXPECT_TRUE(info.isPrivate());
    EXPECT_TRUE(info.infoHash().isValid());
    EXPECT_TRUE(info.infoHash().v1().isValid());
    // The default format is version 1, which leaves the second hash unset while the combined one
    // is still valid.
    EXPECT_FALSE(info.infoHash().v2().isValid());

    spec.isPrivate = false;
    EXPECT_FALSE(makeInfo(spec).isPrivate());
}

// Without metadata, numbers answer -1, lists and texts are empty, and the native pointer is null.
// Even index 0 is out of range, and pieceLength(0) gives -1 since there is no regular length to
// fall back on.
TEST(TorrentInfoTest, DefaultValueAnswersEmpty)
{
    const TorrentInfo info;
    EXPECT_FALSE(info.isValid());
    EXPECT_FALSE(info.isPrivate());
    EXPECT_FALSE(info.infoHash().isValid());
    EXPECT_TRUE(info.name().isEmpty());
    EXPECT_EQ(info.totalSize(), -1);
    EXPECT_EQ(info.filesCount(), -1);
    EXPECT_EQ(info.pieceLength(), -1);
    EXPECT_EQ(info.pieceLength(0), -1);
    EXPECT_EQ(info.piecesCount(), -1);
    EXPECT_EQ(info.fileSize(0), -1);
    EXPECT_EQ(info.fileOffset(0), -1);
    EXPECT_TRUE(info.filePath(0).isEmpty());
    EXPECT_EQ(info.filePieces(0), TorrentInfo::PieceRange());
    EXPECT_TRUE(info.filePaths().isEmpty());
    EXPECT_TRUE(info.fileIndicesForPiece(0).isEmpty());
    EXPECT_TRUE(info.filesForPiece(0).isEmpty());
    EXPECT_TRUE(info.pieceHashes().isEmpty());
    EXPECT_EQ(info.nativeInfo(), nullptr);
    EXPECT_TRUE(info.nativeIndexes().isEmpty());
}

TEST(TorrentInfoTest, CopiesShareMetadataAndNativeInfoIsFresh)
{
    Spec spec;
    spec.files = {{u"a"_s, 20000}, {u"b"_s, 100}};
    const TestUtils::Sandbox sandbox;
    const QByteArray data = TorrentFixtures::create(spec, sandbox.path());
    // Kept as a named object so that it can be renamed after the metadata has been taken from it.
    lt::torrent_info native {lt::span<const char>(data.constData(), data.size()), lt::from_span};

    const TorrentInfo info {native};
    // A later change to the engine object it was made from is not seen.
    native.rename_file(lt::file_index_t(0), "renamed");

    const TorrentInfo copy = info;
    EXPECT_EQ(copy.filePaths(), info.filePaths());
    EXPECT_EQ(copy.filePath(0), Path(u"content/a"_s));
    EXPECT_EQ(copy.infoHash(), info.infoHash());

    // Each call builds a new engine object, even when the TorrentInfo objects share metadata.
    // Renaming a file in one must reach neither the other nor those handed out later.
    const std::shared_ptr<lt::torrent_info> first = info.nativeInfo();
    const std::shared_ptr<lt::torrent_info> second = copy.nativeInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    first->rename_file(lt::file_index_t(1), "changed");
    EXPECT_EQ(second->files().file_path(lt::file_index_t(1)), "content/b");
    EXPECT_EQ(info.nativeInfo()->files().file_path(lt::file_index_t(1)), "content/b");
}

// The engine renames paths that clash when it loads a torrent; the program's
// names must be those, or two files would share one file on disk. A later
// rename in the engine must not show through either.
TEST(TorrentInfoTest, ClashingPathsTakeTheEnginesNames)
{
    struct Case
    {
        const char *name;
        QList<File> files;
        QList<std::pair<QByteArray, QByteArray>> edits; // made on the bencoded torrent
    };
    // The edits work on bencoded text, so the length prefixes must stay true: "bar.txt" replaces a
    // name of the same 7 bytes, "clash.bin" one of 9, and the empty name is written as "0:".
    // Clashes are made this way after a valid torrent has been created.
    const QList<Case> cases {
        {"path listed twice", {{u"bar.txt"_s, 100}, {u"baz.txt"_s, 200}}, {{"l7:baz.txte", "l7:bar.txte"}}},
        {"file named like a folder", {{u"clash.bin"_s, 100}, {u"other.dir/inner.bin"_s, 200}}
            , {{"l9:other.dir", "l9:clash.bin"}}},
        {"empty path", {{u"bar.txt"_s, 100}, {u"baz.txt"_s, 200}}, {{"l7:baz.txte", "l0:e"}}},
    };
    for (const Case &test : cases)
    {
        Spec spec;
        spec.files = test.files;
        QByteArray data = TorrentFixtures::createWithoutContent(spec);
        for (const auto &[from, to] : test.edits)
            data.replace(from, to);
        const std::shared_ptr<lt::torrent_info> nativeInfo = TorrentFixtures::nativeInfo(data);
        const TorrentInfo info {*nativeInfo};

        // Collected before the rename below, so the list holds the names chosen at loading. These
        // torrents have no pads, so engine order and visible order are the same.
        PathList engineNames;
        for (const lt::file_index_t index : nativeInfo->files().file_range())
            engineNames.append(Path(nativeInfo->files().file_path(index)));
        EXPECT_EQ(info.filePaths(), engineNames) << test.name;
        // A set drops duplicates, so equal sizes prove that the names are distinct.
        EXPECT_EQ(QSet<Path>(engineNames.cbegin(), engineNames.cend()).size(), engineNames.size()) << test.name;

        // Renamed later, as the engine does for a user's rename: the names
        // stay the loaded ones.
        nativeInfo->rename_file(lt::file_index_t(0), "content/renamed.bin");
        EXPECT_EQ(TorrentInfo(*nativeInfo).filePaths(), engineNames) << test.name;
    }
}
