/*
 * Moves the data of seeded torrents between folders and file systems and checks that the paths,
 * the files on disk and the log agree afterwards. Each test seeds a torrent, waits until the
 * engine has settled, requests a move, waits for its end and then compares contents byte for byte.
 * The end of a move says nothing about its success, so the save path tells which way it went.
 * Tests that need a second file system mount a tmpfs before they start the session, and skip that
 * part where mounting is not permitted. Others send further requests or remove the torrent while a
 * move is still under way.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QDir>
#include <QSignalSpy>

#include "torrentmodelfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    // 64 bits wide, so sizes such as 256 * MiB are computed and passed on as qint64.
    const qint64 MiB = 1024 * 1024;

    // A fresh tmpfs of the given size, mounted in a mount namespace of this
    // test process only (threads started from now on share it); empty when
    // this process may not mount.
    QString mountTmpfs(const QString &folder, const qint64 size)
    {
        // The mount point has to exist before mount() is called.
        QDir().mkpath(folder);
        // Needs a privilege that an ordinary user or container often lacks; the empty result then
        // tells the caller to skip.
        if (::unshare(CLONE_NEWNS) != 0)
            return {};
        // Mount events may be shared with the parent namespace by default. Making the whole tree
        // private first keeps the tmpfs below from showing up outside this process.
        if (::mount("none", "/", nullptr, (MS_REC | MS_PRIVATE), nullptr) != 0)
            return {};
        // The size is given in bytes: 16 MiB becomes "size=16777216". Writing beyond it fails for
        // lack of space, which the failing move relies on.
        const QByteArray options = "size=" + QByteArray::number(size);
        if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
            return {};
        return folder;
    }

    // Unmounts when the test ends, so that the sandbox can go.
    struct MountGuard
    {
        // Runs when the test body is left, including by a failed ASSERT or a skip, and so before
        // the fixture itself is destroyed. MNT_DETACH takes the mount out of the tree at once even
        // if the engine still has files open there, where a plain unmount would fail as busy.
        ~MountGuard()
        {
            if (!folder.isEmpty())
                ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH);
        }

        // The mount point, or empty when nothing was mounted and there is nothing to undo.
        QString folder;
    };

    // Two paths lie on different file systems when these numbers differ.
    dev_t deviceOf(const QString &path)
    {
        // Zeroed, so that a failed stat() gives device 0 rather than whatever was on the stack.
        struct stat info {};
        ::stat(path.toLocal8Bit().constData(), &info);
        return info.st_dev;
    }

    class StorageMoveTest : public TorrentModelFixture
    {
    protected:
        // One 100 MiB torrent, seeded from "from".
        TorrentImpl *addLargeTorrent(SessionImpl *session)
        {
            // The data is kept in a member because some tests add the same torrent again after
            // removing it. Its 100 MiB fit the 256 MiB tmpfs but not the 16 MiB one.
            m_torrentData = makeTorrent(path(u"from"_s), u"large"_s
                    , {{u"a.bin"_s, 60 * MiB}, {u"sub/b.bin"_s, 40 * MiB}}, 0);
            return settled(session, addTorrent(session, m_torrentData, seedParams(path(u"from"_s))));
        }

        // The engine's late word that a torrent is complete would, during a
        // move, send the data back to the save path of before the move. The
        // word comes before the refresh that shows the torrent finished and is
        // acted on at a refresh after it: counted from there, not timed, as a
        // loaded machine may bring the word late.
        static bool finishedWordTaken(SessionImpl *session, const TorrentImpl *torrent)
        {
            // This wait has to come first: refreshes counted before the torrent shows as finished
            // would prove nothing about the word being acted on.
            if (!TestUtils::waitFor([torrent] { return torrent->isFinished(); }))
                return false;
            // Created only now, so it counts from 0; ten further refreshes leave ample room for
            // the one that handles the word.
            QSignalSpy refreshSpy {session, &Session::statsUpdated};
            return TestUtils::waitFor([&refreshSpy] { return refreshSpy.size() >= 10; });
        }

        // Passes on a null torrent as null and turns a timeout into null too, so one ASSERT_NE at
        // the caller covers adding, finishing and settling.
        static TorrentImpl *settled(SessionImpl *session, TorrentImpl *torrent)
        {
            return (torrent && finishedWordTaken(session, torrent)) ? torrent : nullptr;
        }

        // Compares both files of the large torrent with the generated content, where the first
        // argument of content() is the file's index in the torrent. The comparison sits inside
        // EXPECT_TRUE because EXPECT_EQ would try to print up to 60 MiB on a mismatch; the folder
        // and the torrent log lines are printed instead.
        void expectContentAt(const QString &folder) const
        {
            const QString moves = TestUtils::logMessagesContaining(u"torrent"_s).join(u'\n');
            EXPECT_TRUE(TestUtils::readAll(folder + u"/large/a.bin"_s) == TorrentFixtures::content(0, 60 * MiB))
                    << folder.toStdString() << '\n' << moves.toStdString();
            EXPECT_TRUE(TestUtils::readAll(folder + u"/large/sub/b.bin"_s) == TorrentFixtures::content(1, 40 * MiB))
                    << folder.toStdString();
        }

        QByteArray m_torrentData;
    };

    // True once no move is pending or running, whether the last one succeeded or failed; false on
    // timeout. Callers must check the save path to learn the outcome.
    bool waitForMoveEnd(const TorrentImpl *torrent)
    {
        return TestUtils::waitFor([torrent] { return !torrent->isMoveInProgress(); });
    }
}

TEST_F(StorageMoveTest, LargeTorrentMovesToAnotherFolderAndToAnotherFileSystem)
{
    // Before the engine's threads exist, so that they see the mount as well.
    const QString otherFileSystem = mountTmpfs(path(u"tmpfs"_s), 256 * MiB);
    // Declared before the session is started, and harmless when the mount failed, since its folder
    // is then empty.
    const MountGuard guard {otherFileSystem};
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addLargeTorrent(session);
    ASSERT_NE(torrent, nullptr);

    // Attached before the request, so a change announced during the call is not missed.
    QSignalSpy savePathSpy {session, &Session::torrentSavePathChanged};
    torrent->setSavePath(Path(path(u"to"_s)));
    // The flag is set by the request itself; otherwise the wait that follows could return before
    // the move had begun.
    EXPECT_TRUE(torrent->isMoveInProgress());
    ASSERT_TRUE(waitForMoveEnd(torrent));
    EXPECT_EQ(torrent->savePath(), Path(path(u"to"_s)));
    EXPECT_EQ(torrent->actualStorageLocation(), Path(path(u"to"_s)));
    expectContentAt(path(u"to"_s));
    EXPECT_FALSE(exists(path(u"from/large/a.bin"_s)));
    EXPECT_FALSE(savePathSpy.isEmpty());

    const QString source = path(u"from"_s);
    const QString target = path(u"to"_s);
    // Exactly one line for each stage: a second one would mean that the move had been queued or
    // run twice.
    EXPECT_EQ(logMessagesContaining(u"Enqueued torrent move. Torrent: \"large\". Source: \"%1\". Destination: \"%2\""_s
            .arg(source, target)).size(), 1);
    EXPECT_EQ(logMessagesContaining(u"Start moving torrent. Torrent: \"large\". Destination: \"%1\""_s.arg(target)).size(), 1);
    EXPECT_EQ(logMessagesContaining(u"Moved torrent successfully. Torrent: \"large\". Destination: \"%1\""_s.arg(target)).size(), 1);

    // Skipped only here, so that the move within one file system is checked even where mounting is
    // not permitted.
    if (otherFileSystem.isEmpty())
        GTEST_SKIP() << "no second file system";
    // Makes sure that the next move really crosses file systems, where a rename is impossible and
    // the data has to be copied and then deleted.
    ASSERT_NE(deviceOf(otherFileSystem), deviceOf(path(u"to"_s)));

    torrent->setSavePath(Path(otherFileSystem));
    ASSERT_TRUE(waitForMoveEnd(torrent));
    EXPECT_EQ(torrent->savePath(), Path(otherFileSystem));
    expectContentAt(otherFileSystem);
    EXPECT_FALSE(exists(path(u"to/large"_s)));
}

// The destination cannot hold the data: the files stay where they are.
TEST_F(StorageMoveTest, FailedMoveLeavesThePathsWhereTheFilesAre)
{
    // 16 MiB against 100 MiB of data: the copy must run out of space on the way.
    const QString smallFileSystem = mountTmpfs(path(u"small"_s), 16 * MiB);
    const MountGuard guard {smallFileSystem};
    if (smallFileSystem.isEmpty())
        GTEST_SKIP() << "may not mount a file system";

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addLargeTorrent(session);
    ASSERT_NE(torrent, nullptr);

    torrent->setSavePath(Path(smallFileSystem));
    ASSERT_TRUE(waitForMoveEnd(torrent));
    // The requested path must not stick: the save path and the actual location both still name the
    // old folder, and both files are complete there.
    EXPECT_EQ(torrent->savePath(), Path(path(u"from"_s)));
    EXPECT_EQ(torrent->actualStorageLocation(), Path(path(u"from"_s)));
    expectContentAt(path(u"from"_s));
    // The text stops at "Reason: " because what follows comes from the failure itself; the match
    // is on a part of the line.
    const QStringList failures = TestUtils::logMessagesContaining(
            u"Failed to move torrent. Torrent: \"large\". Source: \"%1\". Destination: \"%2\". Reason: "_s
                .arg(path(u"from"_s), smallFileSystem));
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(StorageMoveTest, RequestsAreRefusedMergedAndCancelled)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *large = addLargeTorrent(session);
    ASSERT_NE(large, nullptr);
    const QByteArray smallData = makeTorrent(path(u"from"_s), u"small"_s, {{u"s.bin"_s, 50000}});
    TorrentImpl *small = addTorrent(session, smallData, seedParams(path(u"from"_s)));
    ASSERT_NE(small, nullptr);
    // The small torrent has to settle as well, or the engine's late word could disturb its move
    // just as it could the large one's.
    ASSERT_TRUE(finishedWordTaken(session, small));

    // Where it is already.
    EXPECT_FALSE(session->addMoveTorrentStorageJob(small, Path(path(u"from"_s)), StorageMoveMode::KeepExisting
            , StorageMoveContext::ChangeSavePath));
    EXPECT_FALSE(small->isMoveInProgress());
    // Both folders are the same here, and a single arg() call fills both places marked %1.
    EXPECT_EQ(logMessagesContaining(u"Failed to enqueue torrent move. Torrent: \"small\". Source: \"%1\" Destination: \"%1\". Reason: both paths point to the same location"_s
            .arg(path(u"from"_s))).size(), 1);

    // The large move runs; the small torrent asks twice while it waits.
    large->setSavePath(Path(path(u"to"_s)));
    // The move to "first" is still queued when "second" is asked for, so the later request
    // replaces it instead of following it.
    small->setSavePath(Path(path(u"first"_s)));
    small->setSavePath(Path(path(u"second"_s)));
    // The cancelled job is logged with its own destination, while the source is still "from", as
    // nothing has moved yet.
    EXPECT_EQ(logMessagesContaining(u"Torrent move canceled. Torrent: \"small\". Source: \"%1\". Destination: \"%2\""_s
            .arg(path(u"from"_s), path(u"first"_s))).size(), 1);

    // The running move's destination again: refused.
    EXPECT_FALSE(session->addMoveTorrentStorageJob(large, Path(path(u"to"_s)), StorageMoveMode::KeepExisting
            , StorageMoveContext::ChangeSavePath));
    // Unlike a queued job, a running one is not replaced by a request for the same destination;
    // the call returns false and the move carries on.
    EXPECT_EQ(logMessagesContaining(u"Failed to enqueue torrent move. Torrent: \"large\". Source: \"%1\". Destination: \"%2\". Reason: torrent is currently moving to the destination"_s
            .arg(path(u"from"_s), path(u"to"_s))).size(), 1);

    ASSERT_TRUE(waitForMoveEnd(large));
    ASSERT_TRUE(waitForMoveEnd(small));
    EXPECT_EQ(small->savePath(), Path(path(u"second"_s)));
    EXPECT_TRUE(exists(path(u"second/small/s.bin"_s)));
    // The cancelled move left no trace: its folder was never created and, as the next check shows,
    // it was never started.
    EXPECT_FALSE(exists(path(u"first"_s)));
    EXPECT_TRUE(logMessagesContaining(u"Start moving torrent. Torrent: \"small\". Destination: \"%1\""_s.arg(path(u"first"_s))).isEmpty());
    EXPECT_EQ(large->savePath(), Path(path(u"to"_s)));
    expectContentAt(path(u"to"_s));
}

// Removal during a move takes effect in two stages. The session forgets the torrent at once, while
// the move goes on to its end; only then is the content deleted, at the destination. Neither
// folder may keep any of it.
TEST_F(StorageMoveTest, TorrentRemovedWithContentDuringItsMoveLosesItsContentWhereTheMoveLeftIt)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addLargeTorrent(session);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    // A file in the destination folder that does not belong to the torrent: deleting the content
    // must take "to/large" but leave the rest of "to".
    const QString neighbour = m_sandbox.writeFile(u"to/neighbour.txt"_s, "stays");

    torrent->setSavePath(Path(path(u"to"_s)));
    ASSERT_TRUE(session->removeTorrent(id, TorrentRemoveOption::RemoveContent));
    EXPECT_EQ(session->getTorrent(id), nullptr);

    // Deleting starts after the move, so this line marks the point from which both folders can be
    // checked.
    ASSERT_TRUE(TestUtils::waitForLog(u"Torrent content removed. Torrent: \"large\""_s));
    EXPECT_FALSE(exists(path(u"to/large"_s)));
    EXPECT_FALSE(exists(path(u"from/large"_s)));
    EXPECT_TRUE(exists(neighbour));
    // With the torrent gone from the session, the log names it by its id instead of "large".
    EXPECT_EQ(logMessagesContaining(u"Moved torrent successfully. Torrent: \"%1\""_s.arg(id.toString())).size(), 1);

    // The engine has let go of it: it can be added again.
    EXPECT_NE(addTorrent(session, m_torrentData, manualParams(path(u"again"_s))), nullptr);
}

TEST_F(StorageMoveTest, TorrentRemovedWithoutContentDuringItsMoveStaysInTheEngineUntilTheMoveEnded)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addLargeTorrent(session);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();

    torrent->setSavePath(Path(path(u"to"_s)));
    ASSERT_TRUE(session->removeTorrent(id, TorrentRemoveOption::KeepContent));
    // The session no longer knows the id although the engine is still moving the files, so a
    // second removal is refused and logs nothing more.
    EXPECT_FALSE(session->removeTorrent(id, TorrentRemoveOption::KeepContent));
    EXPECT_EQ(logMessagesContaining(u"Torrent removed. Torrent: \"large\""_s).size(), 1);

    // Waiting for the id rather than the name, since the torrent has already been removed when the
    // move ends.
    ASSERT_TRUE(TestUtils::waitForLog(u"Moved torrent successfully. Torrent: \"%1\""_s.arg(id.toString())));
    // Keeping the content does not stop the move: the data arrives complete at the new place.
    expectContentAt(path(u"to"_s));
    // The engine dropped it after the move: the same torrent is welcome again.
    EXPECT_NE(addTorrent(session, m_torrentData, seedParams(path(u"to"_s))), nullptr);
}

// Entries of the torrent's names already at the destination: files are kept
// (and the torrent checked against them), a wrong kind of entry fails the
// move before anything is touched.
TEST_F(StorageMoveTest, MoveOntoExistingEntriesKeepsFilesAndRefusesWrongKinds)
{
    struct Case
    {
        const char *name;
        // Made at the destination before the move: a file, or a folder when
        // the name ends with '/'.
        QString entry;
        // Whether the move is expected to succeed; it selects the set of checks below.
        bool moves;
    };
    const QList<Case> cases {
        {"unrelated file where a file belongs", u"t/a.bin"_s, true},
        {"folder where a file belongs", u"t/a.bin/"_s, false},
        {"file where a folder belongs", u"t/sub"_s, false},
    };

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    // Two files of equal size, so that losing one of them leaves a progress of exactly 0.5.
    const QList<TorrentFixtures::File> files {{u"a.bin"_s, 64 * 1024}, {u"sub/b.bin"_s, 64 * 1024}};
    for (qsizetype i = 0; i < cases.size(); ++i)
    {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case gets folders of its own, so leftovers of one cannot affect the next.
        const QString from = path(u"from-%1"_s.arg(i));
        const QString to = path(u"to-%1"_s.arg(i));
        TorrentImpl *torrent = settled(session, addTorrent(session, makeTorrent(from, u"t"_s, files), seedParams(from, false)));
        ASSERT_NE(torrent, nullptr);
        // For the second case this gives "to-1/t/a.bin/", whose trailing slash asks for a folder
        // where the torrent has a file.
        const QString entry = u"to-%1/%2"_s.arg(i).arg(c.entry);
        if (entry.endsWith(u'/'))
            ASSERT_TRUE(QDir().mkpath(path(entry)));
        else
            m_sandbox.writeFile(entry, "unrelated");

        torrent->setSavePath(Path(to));
        ASSERT_TRUE(waitForMoveEnd(torrent));
        if (c.moves)
        {
            EXPECT_EQ(torrent->savePath(), Path(to));
            // The file that was in the way is left untouched, while the other file of the torrent
            // still moves.
            EXPECT_EQ(TestUtils::readAll(to + u"/t/a.bin"_s), "unrelated");
            EXPECT_EQ(TestUtils::readAll(to + u"/t/sub/b.bin"_s), TorrentFixtures::content(1, 64 * 1024));
            // The previous data stays where it was, and the warning says so.
            EXPECT_EQ(TestUtils::readAll(from + u"/t/a.bin"_s), TorrentFixtures::content(0, 64 * 1024));
            EXPECT_EQ(logMessagesContaining(u"Files kept: \"t/a.bin\". Old folder: \"%1\""_s.arg(from)).size(), 1);
            // Checked against what is there: the kept file has none of its pieces.
            EXPECT_TRUE(TestUtils::waitFor([torrent]
            {
                // Of 128 KiB, the 64 KiB of b.bin are valid and a.bin has none, hence 0.5. The
                // checking states are ruled out first, because a progress read during the check is
                // not its result.
                return (torrent->state() != TorrentState::CheckingUploading)
                    && (torrent->state() != TorrentState::CheckingDownloading)
                    && (torrent->progress() == 0.5);
            }, 60s)) << torrent->progress();
        }
        else
        {
            EXPECT_EQ(torrent->savePath(), Path(from));
            EXPECT_EQ(torrent->actualStorageLocation(), Path(from));
            EXPECT_EQ(TestUtils::readAll(from + u"/t/a.bin"_s), TorrentFixtures::content(0, 64 * 1024));
            EXPECT_EQ(TestUtils::readAll(from + u"/t/sub/b.bin"_s), TorrentFixtures::content(1, 64 * 1024));
            // Not even the file without a conflict may have been moved: the conflict is found
            // before the first one is touched.
            EXPECT_FALSE(exists(to + u"/t/sub/b.bin"_s));
            EXPECT_EQ(logMessagesContaining(u"Failed to move torrent. Torrent: \"t\". Source: \"%1\". Destination: \"%2\""_s
                    .arg(from, to)).size(), 1);
            EXPECT_TRUE(logMessagesContaining(u"Moved torrent successfully. Torrent: \"t\". Destination: \"%1\""_s.arg(to)).isEmpty());
            // A refused move must not cost the torrent its finished state.
            EXPECT_EQ(torrent->progress(), 1);
        }
        // The next case adds a torrent with the same name and contents, which the session would
        // take for this one if it were still there.
        session->removeTorrent(torrent->id(), TorrentRemoveOption::KeepContent);
    }
}

// A place where nothing can be made: the engine's move must not pass for done.
TEST_F(StorageMoveTest, MoveToPlaceWhereNothingCanBeMadeFails)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    struct Case
    {
        // Names the torrent and, after "from-", its source folder.
        QString name;
        QList<TorrentFixtures::File> files;
        // The first file's path below the save path.
        QString firstFile;
    };
    // An empty path stands for a single-file torrent, whose file bears the torrent's name and lies
    // directly in the save path; with several files they lie in a folder of that name.
    const QList<Case> cases {
        {u"single"_s, {{u""_s, 64 * 1024}}, u"single"_s},
        {u"multi"_s, {{u"a.bin"_s, 64 * 1024}, {u"sub/b.bin"_s, 1000}}, u"multi/a.bin"_s},
    };
    for (const auto &[name, files, firstFile] : cases)
    {
        const QString from = path(u"from-"_s + name);
        TorrentImpl *torrent = settled(session, addTorrent(session, makeTorrent(from, name, files), seedParams(from)));
        ASSERT_NE(torrent, nullptr);

        // On Linux, /proc accepts no new files or folders even from root, so this case needs no
        // mount and no special rights.
        torrent->setSavePath(Path(u"/proc"_s));
        ASSERT_TRUE(waitForMoveEnd(torrent));
        EXPECT_EQ(torrent->savePath(), Path(from));
        EXPECT_EQ(torrent->actualStorageLocation(), Path(from));
        EXPECT_EQ(TestUtils::readAll(from + u'/' + firstFile), TorrentFixtures::content(0, 64 * 1024));
        EXPECT_EQ(logMessagesContaining(u"Failed to move torrent. Torrent: \"%1\". Source: \"%2\". Destination: \"/proc\""_s
                .arg(name, from)).size(), 1);
        // Without a destination in the text, a success line for this torrent is caught wherever it
        // claims to have gone.
        EXPECT_TRUE(logMessagesContaining(u"Moved torrent successfully. Torrent: \"%1\""_s.arg(name)).isEmpty());
    }
}
