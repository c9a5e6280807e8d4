/*
 * Checks the removal of a torrent's files and of the folders this leaves empty, using real files
 * in sandbox folders. Each test lays out files, passes the save folder and relative names to
 * runJob(), then looks at the returned error text and at what is left on disk. Empty error text
 * means success. The rules held here are that the save folder and foreign files stay, one failure
 * does not stop the rest, and names cannot reach outside the save folder.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/path.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "torrent/torrentcontentremover.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    PathList paths(const QStringList &names)
    {
        PathList result;
        for (const QString &name : names)
            result.append(Path(name));
        return result;
    }

    // Runs one job and returns the error text it finished with.
    QString runJob(const QString &basePath, const QStringList &fileNames
            , const TorrentContentRemoveOption option = TorrentContentRemoveOption::Delete)
    {
        TorrentContentRemover remover;
        // Must be connected before performJob(): the signal is counted right after that call with
        // no event loop run, so the job has to finish within it.
        QSignalSpy finishedSpy {&remover, &TorrentContentRemover::jobFinished};
        remover.performJob(u"name"_s, Path(basePath), paths(fileNames), option);
        EXPECT_EQ(finishedSpy.size(), 1);
        // EXPECT_EQ does not stop the function, so without this check first() would be called on
        // an empty list. The test has already been marked as failed by then.
        if (finishedSpy.isEmpty())
            return {};
        EXPECT_EQ(finishedSpy.first().at(0).toString(), u"name"_s);
        return finishedSpy.first().at(1).toString();
    }

    bool exists(const QString &path)
    {
        // True for folders as well as files, so the same helper serves both kinds of check.
        return QFileInfo::exists(path);
    }
}

TEST(TorrentContentRemoverTest, EmptyListFinishesAtOnceAndTouchesNothing)
{
    const TestUtils::Sandbox sandbox;
    sandbox.writeFile(u"album/a"_s, "a");

    EXPECT_EQ(runJob(sandbox.path(), {}), QString());
    EXPECT_TRUE(exists(sandbox.filePath(u"album/a"_s)));
}

TEST(TorrentContentRemoverTest, SingleFileGoesWithoutItsFolder)
{
    const TestUtils::Sandbox sandbox;
    sandbox.writeFile(u"single.bin"_s, "x");

    EXPECT_EQ(runJob(sandbox.path(), {u"single.bin"_s}), QString());
    EXPECT_FALSE(exists(sandbox.filePath(u"single.bin"_s)));
    // With a single file at the top level, the parent is the save folder itself, which has to
    // stay.
    EXPECT_TRUE(QDir(sandbox.path()).exists());
}

TEST(TorrentContentRemoverTest, RootFolderGoesWhenLeftEmptyOrWithJunkOnly)
{
    const TestUtils::Sandbox sandbox;
    sandbox.writeFile(u"album/a"_s, "a");
    sandbox.writeFile(u"album/sub/b"_s, "b");
    sandbox.writeFile(u"album/sub/Thumbs.db"_s, "junk");
    sandbox.writeFile(u"neighbour.txt"_s, "stays");

    // Thumbs.db is not in the list, but it does not keep album/sub alive: it goes along with the
    // folder.
    EXPECT_EQ(runJob(sandbox.path(), {u"album/a"_s, u"album/sub/b"_s}), QString());
    EXPECT_FALSE(exists(sandbox.filePath(u"album"_s)));
    EXPECT_TRUE(exists(sandbox.filePath(u"neighbour.txt"_s)));
}

TEST(TorrentContentRemoverTest, StrayUserFileKeepsItsFolder)
{
    const TestUtils::Sandbox sandbox;
    sandbox.writeFile(u"album/a"_s, "a");
    sandbox.writeFile(u"album/sub/b"_s, "b");
    sandbox.writeFile(u"album/notes.txt"_s, "mine");

    EXPECT_EQ(runJob(sandbox.path(), {u"album/a"_s, u"album/sub/b"_s}), QString());
    EXPECT_FALSE(exists(sandbox.filePath(u"album/a"_s)));
    // Folders are judged one by one: sub is empty and goes, while album stays because of
    // notes.txt.
    EXPECT_FALSE(exists(sandbox.filePath(u"album/sub"_s)));
    EXPECT_TRUE(exists(sandbox.filePath(u"album/notes.txt"_s)));
}

TEST(TorrentContentRemoverTest, FirstFailureIsReportedAndTheOtherFilesStillGo)
{
    const TestUtils::Sandbox sandbox;
    // A folder where a file is expected cannot be removed as a file.
    QDir().mkpath(sandbox.filePath(u"album/first/inner"_s));
    QDir().mkpath(sandbox.filePath(u"album/second/inner"_s));
    sandbox.writeFile(u"album/ok"_s, "ok");

    // The good file stands between the two bad entries, so it is removed only if the job goes on
    // after the first failure.
    const QString error = runJob(sandbox.path(), {u"album/first"_s, u"album/ok"_s, u"album/second"_s});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(exists(sandbox.filePath(u"album/ok"_s)));
}

// Names from a torrent must never lead the removal out of its folder.
TEST(TorrentContentRemoverTest, NamesLeadingOutsideAreSkippedAndReported)
{
    const TestUtils::Sandbox outside;
    const QString victim = outside.writeFile(u"victim.txt"_s, "keep me");
    const TestUtils::Sandbox sandbox;
    const QString base = sandbox.filePath(u"save"_s);
    QDir().mkpath(base);
    sandbox.writeFile(u"save/own.bin"_s, "own");
    const QString relativeToVictim = QDir(base).relativeFilePath(victim);
    // Without a leading "../" the first name below would not climb out of the save folder, and the
    // test would prove nothing.
    ASSERT_TRUE(relativeToVictim.startsWith(u"../"_s));

    // One name climbs out by a relative path and one is absolute. The valid name comes last, to
    // show that skipping them does not end the job.
    const QString error = runJob(base, {relativeToVictim, victim, u"own.bin"_s});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(exists(victim));
    EXPECT_FALSE(exists(sandbox.filePath(u"save/own.bin"_s)));
}

TEST(TorrentContentRemoverTest, TrashModeMovesFilesToTheTrashAndDeletesEmptiedFolders)
{
    const TestUtils::Sandbox sandbox;
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // The trash folder is looked up under this variable, so pointing it into the sandbox keeps the
    // test files out of the user's own trash.
    qputenv("XDG_DATA_HOME", sandbox.filePath(u"data"_s).toLocal8Bit());
    sandbox.writeFile(u"content/album/a"_s, "first");
    sandbox.writeFile(u"content/album/sub/b"_s, "second");

    const QString error = runJob(sandbox.filePath(u"content"_s), {u"album/a"_s, u"album/sub/b"_s}
            , TorrentContentRemoveOption::MoveToTrash);
    // Restored before the checks, as the variable belongs to the whole process. A null value means
    // it was not set, which differs from being set to empty text.
    if (previousDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previousDataHome);

    EXPECT_EQ(error, QString());
    EXPECT_FALSE(exists(sandbox.filePath(u"content/album"_s)));
    QStringList trashed;
    // Files are identified by their contents, because names may change in the trash. The search
    // goes into subfolders, and the list is sorted since the iterator promises no order.
    QDirIterator iter {sandbox.filePath(u"data/Trash/files"_s), QDir::Files, QDirIterator::Subdirectories};
    while (iter.hasNext())
        trashed.append(QString::fromUtf8(TestUtils::readAll(iter.next())));
    trashed.sort();
    EXPECT_EQ(trashed, (QStringList {u"first"_s, u"second"_s}));
}
