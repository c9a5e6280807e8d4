/*
 * Drives the watched-folder worker with real files in a sandbox and checks what it hands on,
 * deletes, renames and logs. The fixture builds a worker with millisecond intervals and appends
 * what torrentFound carries to a list; a test writes files, sets a folder, waits on a condition
 * and then compares the list, the disk and the log. Worker and test share one thread, so the list
 * needs no lock, but the waits have to let the worker's timers run. Where the state at the first
 * scan matters, files are written before setWatchedFolder is called.
 */
#include <chrono>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include "intake/torrentfileswatcher.h"
#include "intake/torrentfileswatcherworker.h"
#include "core/tag.h"
#include "support/logmessages.h"
#include "support/networkprofile.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The worker runs in the test's thread here, with short intervals, so that
// what it does between timer ticks can be watched step by step.
namespace
{
    using Options = TorrentFilesWatcher::WatchedFolderOptions;
    using Worker = TorrentFilesWatcher::Worker;

    const QString HASH_1 = u"1111111111111111111111111111111111111111"_s;
    const QString HASH_2 = u"2222222222222222222222222222222222222222"_s;
    const QString HASH_3 = u"3333333333333333333333333333333333333333"_s;

    struct Found
    {
        QString name;
        BitTorrent::InfoHash infoHash;
        BitTorrent::AddTorrentParams params;
    };

    QByteArray torrentNamed(const QString &name)
    {
        return TorrentFixtures::createWithoutContent({.name = name, .files = {{{}, 1}}});
    }

    // The profile and the sandbox are declared before the worker. Members are destroyed in reverse
    // order, so the worker goes while the folders it watches still exist.
    class WorkerTest : public ::testing::Test
    {
    protected:
        WorkerTest()
        {
            // The time bounds in the tests rest on these values: with 50 ms before the first scan
            // and 100 ms per retry, five retries end after about 550 ms.
            makeWorker({50ms, 100ms, 100ms});
        }

        // Replaces the worker, so a test that needs other intervals calls this before it sets a
        // folder: the old worker's folders go with it.
        void makeWorker(const Worker::Intervals &intervals)
        {
            m_worker = std::make_unique<Worker>(new QFileSystemWatcher, intervals);
            // The worker is sender and context at once, so the connection ends when the worker is
            // replaced or destroyed. In one thread the lambda runs inside the emit, which keeps
            // m_found in signal order.
            QObject::connect(m_worker.get(), &Worker::torrentFound, m_worker.get()
                    , [this](const BitTorrent::TorrentDescriptor &descr, const BitTorrent::AddTorrentParams &params)
            {
                const QString name = descr.info() ? descr.info()->name() : QString();
                m_found.append({name, descr.infoHash(), params});
            });
        }

        // Creates the folder with its parents if needed. For a path that must not exist yet, use
        // file(), which leaves the disk alone.
        Path folder(const QString &relative) const
        {
            const QString path = m_files.filePath(relative);
            QDir().mkpath(path);
            return Path(path);
        }

        QString write(const QString &relative, const QByteArray &data) const
        {
            return m_files.writeFile(relative, data);
        }

        QString file(const QString &relative) const
        {
            return m_files.filePath(relative);
        }

        // Passes at the count or above it, so tests that need an exact number compare
        // m_found.size() as well.
        bool waitForFound(const qsizetype count)
        {
            return TestUtils::waitFor([this, count] { return m_found.size() >= count; });
        }

        Found foundNamed(const QString &name) const
        {
            for (const Found &found : m_found)
            {
                if (found.name == name)
                    return found;
            }
            // Records the failure without ending the test; the empty Found returned next gives the
            // caller's comparison something to run on.
            ADD_FAILURE() << "not found: " << name.toStdString();
            return Found();
        }

        NetworkProfile m_profile;
        TestUtils::Sandbox m_files;
        std::unique_ptr<Worker> m_worker;
        QList<Found> m_found;
    };
}

TEST_F(WorkerTest, FilesOfAWatchedFolderAreHandedOnAndDeleted)
{
    const Path watched = folder(u"watched"_s);
    Options options;
    options.addTorrentParams.category = u"films"_s;
    m_worker->setWatchedFolder(watched, options);
    // The second call with equal options must not announce the folder again: the check below
    // allows one log line for both.
    m_worker->setWatchedFolder(watched, options);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Watching folder"_s)
            , QStringList {u"Watching folder: \"%1\""_s.arg(watched.toString())});

    // Dropped after watching started: found by the first scan or through the
    // change notifications.
    const QString lower = write(u"watched/lower.torrent"_s, torrentNamed(u"lower"_s));
    const QString upper = write(u"watched/UPPER.TORRENT"_s, torrentNamed(u"upper"_s));
    const QString magnet = write(u"watched/LINKS.MAGNET"_s, u"magnet:?xt=urn:btih:%1\n"_s.arg(HASH_1).toLatin1());
    const QString hidden = write(u"watched/.hidden.torrent"_s, torrentNamed(u"hidden"_s));
    const QString other = write(u"watched/other.txt"_s, torrentNamed(u"other"_s));

    ASSERT_TRUE(TestUtils::waitFor([&] { return !QFile::exists(lower) && !QFile::exists(upper) && !QFile::exists(magnet); }));
    ASSERT_TRUE(waitForFound(3));
    EXPECT_EQ(foundNamed(u"lower"_s).params, options.addTorrentParams);
    EXPECT_EQ(foundNamed(u"upper"_s).params, options.addTorrentParams);
    // The magnet link brings no metadata, so it was recorded under the empty name.
    EXPECT_EQ(foundNamed(QString()).infoHash, BitTorrent::TorrentDescriptor::parse(HASH_1).value().infoHash());

    // Another full scan leaves what does not match alone.
    write(u"watched/late.torrent"_s, torrentNamed(u"late"_s));
    // The late file's arrival proves that a scan ran after the hidden and the other file were
    // written, so finding them still there is not a matter of timing.
    ASSERT_TRUE(waitForFound(4));
    EXPECT_EQ(m_found.size(), 4);
    EXPECT_TRUE(QFile::exists(hidden));
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(WorkerTest, MagnetFileHandsOnItsGoodLinesAndReportsTheBadOnes)
{
    const Path watched = folder(u"watched"_s);
    Options options;
    options.addTorrentParams.tags.insert(Tag(u"from-file"_s));
    // Four lines of different form: a link ended by CR LF, a bare hash between spaces, a link
    // whose hash is no hash, and a last link without a line end. Three are good, so three torrents
    // and one warning are due.
    const QString magnet = write(u"watched/links.magnet"_s
            , u"magnet:?xt=urn:btih:%1&dn=one\r\n  %2  \nmagnet:?xt=urn:btih:nonsense\nmagnet:?xt=urn:btih:%3"_s
                .arg(HASH_1, HASH_2.toUpper(), HASH_3).toLatin1());
    const QString empty = write(u"watched/empty.magnet"_s, {});
    m_worker->setWatchedFolder(watched, options);

    // The count is checked next without another wait, so the links must have been handed on by the
    // time the files are gone.
    ASSERT_TRUE(TestUtils::waitFor([&] { return !QFile::exists(magnet) && !QFile::exists(empty); }));
    ASSERT_EQ(m_found.size(), 3);
    const QString hashes[] = {HASH_1, HASH_2, HASH_3};
    for (qsizetype i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m_found[i].infoHash, BitTorrent::TorrentDescriptor::parse(hashes[i]).value().infoHash());
        EXPECT_EQ(m_found[i].params, options.addTorrentParams);
    }

    const QStringList warnings = TestUtils::logMessagesContaining(u"Invalid Magnet URI"_s);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(u"Invalid Magnet URI. URI: magnet:?xt=urn:btih:nonsense. Reason: "_s))
            << warnings.first().toStdString();
}

TEST_F(WorkerTest, OversizedMagnetFileStaysUnread)
{
    const Path watched = folder(u"watched"_s);
    // Has to reach its full size before the folder is set: a scan that met it while empty would
    // delete it, as it does the empty magnet file in the test above.
    const QString big = write(u"watched/big.magnet"_s, {});
    // Sparse: no 100 MiB are written.
    ASSERT_TRUE(QFile::resize(big, (100 * 1024 * 1024) + 1));
    m_worker->setWatchedFolder(watched, Options());

    const QString warning = u"Magnet file too big. File: %1"_s.arg(Path(big).toString());
    ASSERT_TRUE(TestUtils::waitFor([&] { return !TestUtils::logMessagesContaining(warning).isEmpty(); }));
    // Means something only after the wait for the warning, which shows that the worker has looked
    // at the file and refused it.
    EXPECT_TRUE(QFile::exists(big));
    EXPECT_TRUE(m_found.isEmpty());
}

namespace
{
    // With automatic management on, a subfolder extends the category; with it off, the save path.
    // An unset useAutoTMM follows the session's default, which sessionDisablesAutoTMM turns off.
    struct SubfolderCase
    {
        const char *label;
        std::optional<bool> useAutoTMM;
        bool sessionDisablesAutoTMM;
        QString category;
        QString savePath;
        QString expectedCategory;
        QString expectedSavePath;
    };

    class SubfolderTest : public WorkerTest, public ::testing::WithParamInterface<SubfolderCase>
    {
    };
}

TEST_P(SubfolderTest, SubfolderContinuesTheCategoryOrTheSavePath)
{
    const SubfolderCase &c = GetParam();
    const Path watched = folder(u"watched"_s);
    write(u"watched/top.torrent"_s, torrentNamed(u"top"_s));
    write(u"watched/a/b/deep.torrent"_s, torrentNamed(u"deep"_s));

    Options options;
    options.recursive = true;
    options.addTorrentParams.useAutoTMM = c.useAutoTMM;
    options.addTorrentParams.category = c.category;
    options.addTorrentParams.savePath = Path(c.savePath);
    m_worker->setAutoTMMDisabledByDefault(c.sessionDisablesAutoTMM);
    m_worker->setWatchedFolder(watched, options);

    ASSERT_TRUE(waitForFound(2));
    EXPECT_EQ(foundNamed(u"top"_s).params, options.addTorrentParams);
    const BitTorrent::AddTorrentParams deep = foundNamed(u"deep"_s).params;
    EXPECT_EQ(deep.category, c.expectedCategory);
    EXPECT_EQ(deep.savePath, Path(c.expectedSavePath));
    // Stays unset where it was unset: the default decides which path is continued but is not
    // written into the params.
    EXPECT_EQ(deep.useAutoTMM, c.useAutoTMM);
}

// A managed folder with Movies gives Movies/a/b, and without a category plain a/b, with no leading
// slash. A manual one with /data gives /data/a/b and keeps its category. The first case sets true
// while the session default is off, so the folder's own value has to win.
INSTANTIATE_TEST_SUITE_P(ManagedOrNot, SubfolderTest, ::testing::Values(
    SubfolderCase {"managed", true, true, u"Movies"_s, {}, u"Movies/a/b"_s, {}},
    SubfolderCase {"managedWithoutCategory", true, true, {}, {}, u"a/b"_s, {}},
    SubfolderCase {"managedBySessionDefault", std::nullopt, false, u"Movies"_s, {}, u"Movies/a/b"_s, {}},
    SubfolderCase {"manual", false, false, u"Movies"_s, u"/data"_s, u"Movies"_s, u"/data/a/b"_s},
    SubfolderCase {"manualBySessionDefault", std::nullopt, true, {}, u"/data"_s, {}, u"/data/a/b"_s},
    SubfolderCase {"manualWithoutSavePath", false, false, {}, {}, {}, u"a/b"_s}
), [](const ::testing::TestParamInfo<SubfolderCase> &info) { return info.param.label; });

TEST_F(WorkerTest, RecursiveScanSkipsWatchedSubfoldersAndLinksBackUp)
{
    const Path watched = folder(u"watched"_s);
    const Path inner = folder(u"watched/inner"_s);
    write(u"watched/a/found.torrent"_s, torrentNamed(u"found"_s));
    const QString innerFile = write(u"watched/inner/own.torrent"_s, torrentNamed(u"own"_s));
    // Links to the folder itself and to a folder on the way down: followed,
    // these would never end.
    folder(u"watched/a/b"_s);
    ASSERT_TRUE(QFile::link(watched.data(), file(u"watched/a/top"_s)));
    ASSERT_TRUE(QFile::link(file(u"watched/a"_s), file(u"watched/a/self"_s)));
    ASSERT_TRUE(QFile::link(file(u"watched/a"_s), file(u"watched/a/b/up"_s)));
    // A link to a folder elsewhere is followed like a subfolder.
    write(u"elsewhere/linked.torrent"_s, torrentNamed(u"linked"_s));
    ASSERT_TRUE(QFile::link(file(u"elsewhere"_s), file(u"watched/link"_s)));

    Options innerOptions;
    innerOptions.addTorrentParams.category = u"inner"_s;
    // The inner folder is registered first, so the outer scan knows from the start to leave it
    // alone.
    m_worker->setWatchedFolder(inner, innerOptions);
    Options options;
    options.recursive = true;
    options.addTorrentParams.useAutoTMM = true;
    m_worker->setWatchedFolder(watched, options);

    ASSERT_TRUE(waitForFound(3));
    // Polled again a few times: still nothing more.
    ASSERT_FALSE(TestUtils::waitFor([this] { return m_found.size() > 3; }, 500ms));
    EXPECT_EQ(foundNamed(u"found"_s).params.category, u"a"_s);
    EXPECT_EQ(foundNamed(u"linked"_s).params.category, u"link"_s);
    // The outer scan would also have given the category inner, from the folder's name. Comparing
    // the whole params tells the two apart, since the outer options set useAutoTMM.
    EXPECT_EQ(foundNamed(u"own"_s).params, innerOptions.addTorrentParams);
    EXPECT_FALSE(QFile::exists(innerFile));
}

// Watched by notification, or polled as a whole tree.
class MissingFolderTest : public WorkerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(MissingFolderTest, FolderMissingAtStartOrMadeAgainIsWatchedOnceItIsThere)
{
    const Path watched {file(u"watched"_s)};
    const auto warnings = [] { return TestUtils::logMessagesOfType(Log::Warning); };
    const QString missing = u"Watched folder is missing: \"%1\". It is watched again once it exists."_s
            .arg(watched.toString());
    Options options;
    options.recursive = GetParam();
    m_worker->setWatchedFolder(watched, options);
    // Read without a wait, so the warning has to come from within setWatchedFolder.
    EXPECT_EQ(warnings(), QStringList {missing});
    // Polled a few times meanwhile: warned once.
    EXPECT_FALSE(TestUtils::waitFor([&] { return warnings().size() > 1; }, 500ms));

    folder(u"watched"_s);
    const QString first = write(u"watched/first.torrent"_s, torrentNamed(u"first"_s));
    ASSERT_TRUE(waitForFound(1));
    EXPECT_TRUE(TestUtils::waitFor([&] { return !QFile::exists(first); }));
    write(u"watched/later.torrent"_s, torrentNamed(u"later"_s));
    ASSERT_TRUE(waitForFound(2));

    // Deleted, then made again.
    ASSERT_TRUE(QDir(watched.data()).removeRecursively());
    // The folder is made again only once its loss was noticed; recreated sooner, the gap could
    // pass unseen and bring no second warning.
    ASSERT_TRUE(TestUtils::waitFor([&] { return warnings().size() == 2; }));
    EXPECT_EQ(warnings(), (QStringList {missing, missing}));
    folder(u"watched"_s);
    write(u"watched/again.torrent"_s, torrentNamed(u"again"_s));
    ASSERT_TRUE(waitForFound(3));
    // The scan on the folder's return may already bring the file before; this one needs the
    // watching itself to be back.
    write(u"watched/last.torrent"_s, torrentNamed(u"last"_s));
    ASSERT_TRUE(waitForFound(4));
    EXPECT_EQ(foundNamed(u"last"_s).params, options.addTorrentParams);
    EXPECT_EQ(warnings().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, MissingFolderTest, ::testing::Values(false, true)
    , [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Polled" : "Notified"; });

TEST_F(WorkerTest, TorrentFileThatNeverLoadsIsRenamedAfterTheRetries)
{
    const Path watched = folder(u"watched"_s);
    // Complete bencoded data, but its info is the number 1 and not a dictionary, so no retry can
    // succeed.
    const QString broken = write(u"watched/broken.torrent"_s, "d4:infoi1ee");
    m_worker->setWatchedFolder(watched, Options());

    // Starts just after the worker was given the folder; the 10 ms taken off below allow for that
    // gap. The bound is 50 + 500 - 10 = 540 ms.
    QElapsedTimer timer;
    timer.start();
    // The suffix goes behind .torrent, so the renamed file no longer matches and is not picked up
    // again.
    const QString rejected = broken + u".zdx_rejected"_s;
    ASSERT_TRUE(TestUtils::waitFor([&] { return QFile::exists(rejected); }));
    // The first scan and five failed retries come before it; the notified scan
    // of the rename finds nothing to match.
    EXPECT_GE(timer.elapsed(), 50 + (5 * 100) - 10);
    EXPECT_FALSE(QFile::exists(broken));
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Rejecting failed torrent file"_s)
            , QStringList {u"Rejecting failed torrent file: %1"_s.arg(Path(broken).toString())});
    EXPECT_TRUE(m_found.isEmpty());
}

TEST_F(WorkerTest, RetriedFileKeepsTheOptionsOfItsSubfolder)
{
    // Retries come slowly enough for the test to finish the file in time.
    makeWorker({50ms, 50ms, 300ms});

    const Path watched = folder(u"watched"_s);
    const QByteArray data = torrentNamed(u"slow"_s);
    const QString slow = write(u"watched/a/slow.torrent"_s, data.left(data.size() / 2));
    // Found in the same scan as the half-written file: once it is reported,
    // that scan is over.
    write(u"watched/a/sentinel.torrent"_s, torrentNamed(u"sentinel"_s));

    Options options;
    options.recursive = true;
    options.addTorrentParams.savePath = Path(u"/data"_s);
    options.addTorrentParams.useAutoTMM = false;
    m_worker->setWatchedFolder(watched, options);
    ASSERT_TRUE(waitForFound(1));

    // No longer recursive: only the retry can still find the file in the subfolder.
    Options flat = options;
    flat.recursive = false;
    // Replacing the options must not touch the pending retry, which keeps the options worked out
    // for the subfolder a.
    m_worker->setWatchedFolder(watched, flat);
    // Has to be complete before the retries run out, or the file would be rejected.
    write(u"watched/a/slow.torrent"_s, data);

    ASSERT_TRUE(waitForFound(2));
    // This is /data with the subfolder a appended, from the recursive scan; the flat options alone
    // would give /data.
    EXPECT_EQ(foundNamed(u"slow"_s).params.savePath, Path(u"/data/a"_s));
    EXPECT_TRUE(TestUtils::waitFor([&] { return !QFile::exists(slow); }));
}

TEST_F(WorkerTest, RemovedFolderIsNoLongerScannedAndItsFailuresAreForgotten)
{
    const Path watched = folder(u"watched"_s);
    const QString broken = write(u"watched/broken.torrent"_s, "d4:infoi1ee");
    const QString sentinel = write(u"watched/sentinel.torrent"_s, torrentNamed(u"sentinel"_s));
    m_worker->setWatchedFolder(watched, Options());
    ASSERT_TRUE(waitForFound(1));

    // Has to end two things: the folder's scans, tested by the file dropped next, and the pending
    // retries, tested by the broken one.
    m_worker->removeWatchedFolder(watched);
    // The broken file's rejection would be due about 550 ms after watching started, within the
    // second waited below.
    const QString dropped = write(u"watched/dropped.torrent"_s, torrentNamed(u"dropped"_s));
    // Longer than the retries would take to reject the broken file.
    EXPECT_FALSE(TestUtils::waitFor([&] { return !QFile::exists(dropped) || !QFile::exists(broken); }, 1000ms));
    EXPECT_EQ(m_found.size(), 1);
    EXPECT_TRUE(TestUtils::logMessagesContaining(u"Rejecting"_s).isEmpty());
}
