#include <memory>
#include <type_traits>

#include <sys/stat.h>

#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "resume/bencoderesumedatastorage.h"
#include "resume/dbresumedatastorage.h"
#include "resume/resumefolderwriter.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "resumedatatestsupport.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    QStringList namesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
}

// Nothing of a batch is under its name before the commit; after it, every
// file is, in the state the last request for it left.
TEST(ResumeFolderWriterTest, PutsABatchInPlaceOnCommit)
{
    const TestUtils::Sandbox folder;
    folder.writeFile(u"kept"_s, "old kept");
    folder.writeFile(u"removed"_s, "old removed");
    folder.writeFile(u"rewritten"_s, "old rewritten");
    ResumeFolderWriter writer {Path(folder.path())};

    ASSERT_TRUE(writer.write(u"kept"_s, "new kept"));
    ASSERT_TRUE(writer.write(u"removed"_s, "written, then removed"));
    writer.remove(u"removed"_s);
    writer.remove(u"rewritten"_s);
    ASSERT_TRUE(writer.write(u"rewritten"_s, "removed, then written"));
    ASSERT_TRUE(writer.write(u"twice"_s, "first"));
    ASSERT_TRUE(writer.write(u"twice"_s, "second"));

    EXPECT_EQ(TestUtils::readAll(folder.filePath(u"kept"_s)), "old kept");
    EXPECT_EQ(TestUtils::readAll(folder.filePath(u"removed"_s)), "old removed");
    EXPECT_FALSE(QFile::exists(folder.filePath(u"twice"_s)));

    EXPECT_TRUE(writer.commit().isEmpty());
    EXPECT_EQ(namesIn(folder.path()), (QStringList {u"kept"_s, u"rewritten"_s, u"twice"_s}));
    EXPECT_EQ(TestUtils::readAll(folder.filePath(u"kept"_s)), "new kept");
    EXPECT_EQ(TestUtils::readAll(folder.filePath(u"rewritten"_s)), "removed, then written");
    EXPECT_EQ(TestUtils::readAll(folder.filePath(u"twice"_s)), "second");
    EXPECT_EQ(writer.pendingCount(), 0);
}

// A kill before the commit leaves the old files and temporary ones, which the
// next run removes.
TEST(ResumeFolderWriterTest, LeftoversOfAKillGo)
{
    const TestUtils::Sandbox folder;
    folder.writeFile(u"a.fastresume"_s, "old");
    // What a killed run (another process) left.
    folder.writeFile(u"a.fastresume.1.0.zdx-tmp"_s, "cut off");
    folder.writeFile(u"b.fastresume.1.1.zdx-tmp"_s, "cut off");
    // A writer of this process at work on the folder keeps its files.
    ResumeFolderWriter writer {Path(folder.path())};
    ASSERT_TRUE(writer.write(u"c.fastresume"_s, "new"));

    ResumeFolderWriter::removeLeftovers(Path(folder.path()), ResumeFolderWriter::fileNames(Path(folder.path())));
    EXPECT_EQ(namesIn(folder.path()).size(), 2);
    EXPECT_EQ(TestUtils::readAll(folder.filePath(u"a.fastresume"_s)), "old");
    EXPECT_TRUE(writer.commit().isEmpty());
    EXPECT_EQ(namesIn(folder.path()), (QStringList {u"a.fastresume"_s, u"c.fastresume"_s}));
}

// A record that names a rename under way, written and read back by either
// store, has the rename settled as it is loaded: the torrent looks for the
// file where it is.
template <typename Storage>
class RenameRecordTest : public ::testing::Test
{
};

using Storages = ::testing::Types<BencodeResumeDataStorage, DBResumeDataStorage>;
TYPED_TEST_SUITE(RenameRecordTest, Storages);

TYPED_TEST(RenameRecordTest, LoadingSettlesARenameUnderWay)
{
    const TestUtils::Sandbox folder;
    const QByteArray torrent = TorrentFixtures::create({.name = u"t"_s, .files = {{u"a.bin"_s, 1000}, {u"b.bin"_s, 2000}}}
            , folder.filePath(u"data"_s));
    LoadTorrentParams record;
    record.nativeParams.ti = TorrentFixtures::nativeInfo(torrent);
    record.nativeParams.info_hashes = record.nativeParams.ti->info_hashes();
    record.nativeParams.save_path = folder.filePath(u"data"_s).toStdString();
    record.savePath = Path(folder.filePath(u"data"_s));
    const lt::file_storage &files = record.nativeParams.ti->files();
    int nativeIndex = -1;
    for (const lt::file_index_t index : files.file_range())
    {
        if (files.file_path(index) == "t/b.bin")
            nativeIndex = static_cast<int>(index);
    }
    ASSERT_GE(nativeIndex, 0);
    record.renamesInProgress = {{nativeIndex, Path(u"t/b.bin"_s), Path(u"t/renamed/b.bin"_s)}};
    const TorrentID id = TorrentID::fromInfoHash(record.nativeParams.ti->info_hashes());
    const Path location {(std::is_same_v<TypeParam, DBResumeDataStorage>)
            ? folder.filePath(u"torrents.db"_s) : folder.filePath(u"BT_backup"_s)};
    {
        const TypeParam storage {location};
        storage.store(id, record);
    }

    QList<LoadedResumeData> loaded;
    {
        TypeParam storage {location};
        loaded = ResumeDataTest::loadAll(storage);
    }
    ASSERT_EQ(loaded.size(), 1);
    ASSERT_TRUE(loaded[0].result);
    const LoadTorrentParams &restored = *loaded[0].result;
    EXPECT_TRUE(restored.renamesInProgress.isEmpty());
    const auto renamed = restored.nativeParams.renamed_files.find(lt::file_index_t {nativeIndex});
    ASSERT_NE(renamed, restored.nativeParams.renamed_files.end());
    EXPECT_EQ(renamed->second, "t/renamed/b.bin");
    EXPECT_EQ(TestUtils::readAll(folder.filePath(u"data/t/renamed/b.bin"_s)), TorrentFixtures::content(1, 2000));
    EXPECT_FALSE(QFile::exists(folder.filePath(u"data/t/b.bin"_s)));

    // The settled record was stored again: the next start finds nothing to do.
    TypeParam storage {location};
    const LoadResumeDataResult again = storage.load(id);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->renamesInProgress.isEmpty());
    EXPECT_EQ(again->nativeParams.renamed_files.at(lt::file_index_t {nativeIndex}), "t/renamed/b.bin");
}

// The listing the store starts from: regular files only, also behind a
// link, without hidden ones.
TEST(ResumeFolderWriterTest, ListsRegularFilesOnly)
{
    const TestUtils::Sandbox folder;
    folder.writeFile(u"a.fastresume"_s, "a");
    folder.writeFile(u"b.torrent"_s, "b");
    folder.writeFile(u".hidden"_s, "h");
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"c.fastresume"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(u"d.fastresume"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(folder.filePath(u"a.fastresume"_s), folder.filePath(u"e.fastresume"_s)));
    ASSERT_TRUE(QFile::link(folder.filePath(u"missing"_s), folder.filePath(u"f.fastresume"_s)));
    ASSERT_TRUE(QFile::link(folder.filePath(u"c.fastresume"_s), folder.filePath(u"g.fastresume"_s)));

    QStringList names = ResumeFolderWriter::fileNames(Path(folder.path()));
    names.sort();
    EXPECT_EQ(names, (QStringList {u"a.fastresume"_s, u"b.torrent"_s, u"e.fastresume"_s}));
    EXPECT_TRUE(ResumeFolderWriter::fileNames(Path(folder.filePath(u"missing"_s))).isEmpty());
}
