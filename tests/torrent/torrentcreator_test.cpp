/*
 * Runs TorrentCreator on a thread pool over small generated files and checks what it writes,
 * reports and refuses. A test fills a TorrentCreatorParams and passes it to create(), which blocks
 * until the creator is gone and returns an Outcome filled from its signals. Successful torrents
 * are read back through TorrentDescriptor in several tests, and the layout tests also call
 * passesFullCheck(), where the engine hashes the source files again. Tests that load a descriptor
 * set up a TempProfile first, because the loader takes its limits from the settings.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "core/fs.h"
#include "settings/profile.h"
#include "support/loopbackpeer.h"
#include "support/printers.h"
#include "support/tempprofile.h"
#include "support/testutils.h"
#include "torrent/torrentcreator.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentinfo.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    const int KiB = 1024;

    // What one creator reported, in order.
    struct Outcome
    {
        bool started = false;
        bool finished = false;
        bool deletedOnMainThread = false;
        // Every progressUpdated value in the order of arrival, so tests can check the number of
        // reports as well as the first and last one.
        QList<int> progress;
        // Stays empty when creation fails; tests assert on it before they read through it.
        std::optional<TorrentCreatorResult> result;
        QString error;
    };

    // Runs a creator on a pool of its own and waits until it is gone.
    Outcome create(const TorrentCreatorParams &params, const bool interruptFirst = false)
    {
        Outcome outcome;
        QThreadPool pool;
        // A raw pointer without a matching delete here: the creator goes away by itself after its
        // run, and the wait below depends on that.
        auto *creator = new TorrentCreator(params);
        // The creator emits from a pool thread, while this object lives in the calling thread.
        // With it as the context, Qt queues the lambdas to this thread, so they fill the outcome
        // without a lock. It is declared after the pool and the outcome, so it is destroyed before
        // them, and no lambda can run once the outcome is out of scope, even after a timeout.
        QObject context;
        QObject::connect(creator, &TorrentCreator::started, &context, [&] { outcome.started = true; });
        QObject::connect(creator, &TorrentCreator::progressUpdated, &context, [&](const int p) { outcome.progress.append(p); });
        QObject::connect(creator, &TorrentCreator::creationSuccess, &context, [&](const TorrentCreatorResult &r)
        {
            outcome.result = r;
            outcome.finished = true;
        });
        QObject::connect(creator, &TorrentCreator::creationFailure, &context, [&](const QString &msg)
        {
            outcome.error = msg;
            outcome.finished = true;
        });
        QObject::connect(creator, &QObject::destroyed, &context, [&]
        {
            outcome.deletedOnMainThread = (QThread::currentThread() == qApp->thread());
        });
        // Turns null when the creator is destroyed. The raw pointer would give no sign of that.
        const QPointer<TorrentCreator> guard {creator};
        // Has to come before start(): once the creator runs, the request would race with the
        // hashing, and a small file could be finished before it is noticed.
        if (interruptFirst)
            creator->requestInterruption();
        // From here on the creator may be deleted at any moment, so just the guard is used below.
        pool.start(creator);
        // Both conditions are needed. The final signal arrives before the object is gone, and
        // returning on the signal alone would let a test go on while the creator still exists. A
        // timeout is recorded as a test failure, but the outcome gathered so far is still
        // returned.
        EXPECT_TRUE(TestUtils::waitFor([&] { return outcome.finished && guard.isNull(); }));
        return outcome;
    }

    // Deterministic content that differs from file to file.
    QByteArray content(const int seed, const int size)
    {
        QByteArray data {size, Qt::Uninitialized};
        // The seed picks the starting state, so equal seeds give equal bytes and a shorter file is
        // a prefix of a longer one of the same seed. The callers number their files 1, 2, 3 and so
        // on to keep the contents apart.
        quint32 x = 2654435761u * static_cast<quint32>(seed + 1);
        for (int i = 0; i < size; ++i)
        {
            // Unsigned arithmetic wraps, so the sequence is well defined and repeatable. The byte
            // comes from the top of x, because the low bits of a generator of this kind repeat
            // after a few steps.
            x = (x * 1103515245u) + 12345u;
            data[i] = static_cast<char>(x >> 24);
        }
        return data;
    }

    QStringList texts(const PathList &paths)
    {
        QStringList result;
        for (const Path &path : paths)
            result.append(path.data());
        return result;
    }

    // The engine checks every piece of the content in place: the torrent is
    // complete only when all the created hashes match.
    bool passesFullCheck(const QByteArray &torrentData, const QString &savePath)
    {
        // Has to outlive the wait, since the handle belongs to the session this peer runs. The
        // save path is the folder the torrent's own paths start from, not the content itself: for
        // data/file9 it is the folder that holds data.
        TestUtils::LoopbackPeer peer;
        const lt::torrent_handle handle = peer.download(torrentData, savePath);
        return TestUtils::waitFor([&]
        {
            // Status is a snapshot, so it is fetched again on each poll. Data with a wrong hash
            // never reaches seeding, and the function then returns false when the wait times out.
            const lt::torrent_status status = handle.status();
            return (status.state == lt::torrent_status::seeding) && status.is_seeding;
        });
    }

    struct CreationCase
    {
        // Becomes part of the test's name, so it must be unique and made of letters, digits or
        // underscores.
        const char *name;
        bool isFolder;
        TorrentFormat format;
        // In bytes. With 0 the creator picks the size, and the test then asks for a reported size
        // above 0 that the torrent repeats.
        int pieceSize;
        bool isPrivate;
    };

    class TorrentCreatorCreationTest : public testing::TestWithParam<CreationCase>
    {
    };
}

// Each created torrent reads back with everything asked for, and the engine
// finds every piece of the source complete.
TEST_P(TorrentCreatorCreationTest, CreatesWhatWasAskedAndHashesMatch)
{
    // The descriptor reads its size limits from the settings.
    const TempProfile profile {TempProfile::Services::Preferences};
    const CreationCase &testCase = GetParam();
    const TestUtils::Sandbox sandbox;

    QStringList expectedFiles;
    Path sourcePath;
    if (testCase.isFolder)
    {
        // The names are chosen to tell the orders apart. Natural order puts file9 before file10
        // and sub2 before Sub10, and the files of a folder before its subfolders. Byte order puts
        // File1 and Sub10 first, as capitals sort before small letters, and file10 before file9,
        // as '1' sorts before '9'. The hidden file, the hidden folder's content and the empty
        // folder appear in neither expected list.
        sandbox.writeFile(u"data/file10"_s, content(1, 70 * KiB));
        sandbox.writeFile(u"data/file9"_s, content(2, 3 * KiB));
        sandbox.writeFile(u"data/File1"_s, content(3, 40 * KiB + 7));
        sandbox.writeFile(u"data/.hidden"_s, content(4, 100));
        sandbox.writeFile(u"data/.hiddendir/inside"_s, content(5, 100));
        sandbox.writeFile(u"data/sub2/b"_s, content(6, 20 * KiB));
        sandbox.writeFile(u"data/Sub10/a"_s, content(7, 5));
        sandbox.writeFile(u"data/sub2/deeper/c"_s, content(8, 33 * KiB));
        QDir(sandbox.path()).mkpath(u"data/empty"_s);
        sourcePath = Path(sandbox.filePath(u"data"_s));
        // Folder by folder in natural order; the engine lays version 2 files
        // out in its own canonical order.
        if (testCase.format == TorrentFormat::V1)
            expectedFiles = {u"data/File1"_s, u"data/file9"_s, u"data/file10"_s, u"data/sub2/b"_s
                    , u"data/sub2/deeper/c"_s, u"data/Sub10/a"_s};
        else
            expectedFiles = {u"data/File1"_s, u"data/Sub10/a"_s, u"data/file10"_s, u"data/file9"_s
                    , u"data/sub2/b"_s, u"data/sub2/deeper/c"_s};
    }
    else
    {
        // The odd size leaves a short last piece: 153603 bytes make 9 full pieces of 16 KiB and a
        // rest of 6147 bytes.
        sandbox.writeFile(u"single.bin"_s, content(9, 150 * KiB + 3));
        sourcePath = Path(sandbox.filePath(u"single.bin"_s));
        expectedFiles = {u"single.bin"_s};
    }

    TorrentCreatorParams params;
    params.format = testCase.format;
    params.pieceSize = testCase.pieceSize;
    params.isPrivate = testCase.isPrivate;
    params.sourcePath = sourcePath;
    params.torrentFilePath = Path(sandbox.filePath(u"out/made.torrent"_s));
    QDir(sandbox.path()).mkpath(u"out"_s);
    params.comment = u"a comment ü"_s;
    params.source = u"SRC"_s;
    // An empty entry starts the next tier, and entries are trimmed first. So a and b share tier 0,
    // c follows in tier 1, the two empty entries in a row leave a tier without trackers, and the
    // closing blanks add nothing. Since the empty tier is lost in the file, d is expected in tier
    // 2.
    params.trackers = {u"http://a.example/announce"_s, u" http://b.example/announce "_s, u""_s
            , u"http://c.example/announce"_s, u""_s, u""_s, u"http://d.example/announce"_s, u"   "_s};
    // Trimming turns the first entry into a usable URL and the other two into nothing, so one seed
    // is expected in the torrent.
    params.urlSeeds = {u"  http://seed.example/files/  "_s, u"   "_s, u""_s};

    const Outcome outcome = create(params);
    // Stops the test here on failure, because the lines below dereference the result and take the
    // first and last progress value.
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.deletedOnMainThread);
    EXPECT_EQ(outcome.progress.first(), 0);
    EXPECT_EQ(outcome.progress.last(), 100);
    EXPECT_EQ(outcome.result->torrentFilePath, params.torrentFilePath);
    // The torrent's paths begin with data/ or are just single.bin, so the data is found from the
    // parent of the source.
    EXPECT_EQ(outcome.result->savePath, Path(sandbox.path()));
    if (testCase.pieceSize > 0)
        EXPECT_EQ(outcome.result->pieceSize, testCase.pieceSize);
    else
        EXPECT_GT(outcome.result->pieceSize, 0);

    const QByteArray data = TestUtils::readAll(params.torrentFilePath.data());
    const auto descriptor = TorrentDescriptor::load(data);
    ASSERT_TRUE(descriptor) << descriptor.error().toStdString();
    const TorrentInfo &info = *descriptor->info();
    EXPECT_EQ(texts(info.filePaths()), expectedFiles);
    EXPECT_EQ(info.isPrivate(), testCase.isPrivate);
    EXPECT_EQ(info.pieceLength(), outcome.result->pieceSize);
    // A hybrid torrent passes both lines with both hashes valid; the pure formats must have
    // exactly one.
    EXPECT_EQ(descriptor->infoHash().v1().isValid(), testCase.format != TorrentFormat::V2);
    EXPECT_EQ(descriptor->infoHash().v2().isValid(), testCase.format != TorrentFormat::V1);
    EXPECT_EQ(descriptor->comment(), u"a comment ü"_s);
    EXPECT_EQ(descriptor->creator(), u"Zendrix " ZENDRIX_VERSION_TEXT ""_s);

    // The file keeps the tiers in order but cannot hold an empty one, and the
    // engine does not keep the order within a tier.
    QList<std::pair<int, QString>> trackers;
    for (const TrackerEntry &entry : descriptor->trackers())
        trackers.append({entry.tier, entry.url});
    // Pairs sort by tier first and then by URL, which makes the comparison independent of the
    // order within a tier while a wrong tier still shows.
    std::sort(trackers.begin(), trackers.end());
    const QList<std::pair<int, QString>> expectedTrackers {{0, u"http://a.example/announce"_s}
            , {0, u"http://b.example/announce"_s}, {1, u"http://c.example/announce"_s}, {2, u"http://d.example/announce"_s}};
    EXPECT_EQ(trackers, expectedTrackers);
    EXPECT_EQ(descriptor->urlSeeds(), QList<QUrl> {QUrl(u"http://seed.example/files/"_s)});

    lt::error_code ec;
    // The source tag is read from the raw dictionary inside info. The decoded nodes point into
    // data rather than copying it, so data has to stay alive and unchanged while root is used.
    const lt::bdecode_node root = lt::bdecode({data.constData(), data.size()}, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(root.dict_find_dict("info").dict_find_string_value("source"), "SRC");

    EXPECT_TRUE(passesFullCheck(data, sandbox.path()));
}

// The table runs each format on a single file and on a folder, with private and public torrents
// mixed in. The two hybrid rows with piece size 0 cover the automatic choice.
INSTANTIATE_TEST_SUITE_P(Formats, TorrentCreatorCreationTest, testing::Values(
        CreationCase {"V1File", false, TorrentFormat::V1, 16 * KiB, true},
        CreationCase {"V2File", false, TorrentFormat::V2, 32 * KiB, false},
        CreationCase {"HybridFile", false, TorrentFormat::Hybrid, 0, false},
        CreationCase {"V1Folder", true, TorrentFormat::V1, 32 * KiB, false},
        CreationCase {"V2Folder", true, TorrentFormat::V2, 16 * KiB, true},
        CreationCase {"HybridFolder", true, TorrentFormat::Hybrid, 16 * KiB, false},
        CreationCase {"HybridFolderAutomaticPieces", true, TorrentFormat::Hybrid, 0, true})
    , [](const testing::TestParamInfo<CreationCase> &info) { return std::string(info.param.name); });

// A lone file in its folder: whatever layout the format gives the torrent,
// the result names the save path under which the engine finds its data.
TEST(TorrentCreatorTest, SavePathFindsALoneFileInItsFolder)
{
    // The descriptor reads its size limits from the settings.
    const TempProfile profile {TempProfile::Services::Preferences};
    for (const TorrentFormat format : {TorrentFormat::V1, TorrentFormat::V2, TorrentFormat::Hybrid})
    {
        for (const QString &layout : {u"folder/one.bin"_s, u"folder/sub/one.bin"_s})
        {
            // A new sandbox for each of the six combinations, so no round finds the made.torrent
            // or the folder of an earlier one.
            const TestUtils::Sandbox sandbox;
            sandbox.writeFile(layout, content(1, 50 * KiB));
            TorrentCreatorParams params;
            params.format = format;
            params.pieceSize = 16 * KiB;
            params.sourcePath = Path(sandbox.filePath(u"folder"_s));
            params.torrentFilePath = Path(sandbox.filePath(u"made.torrent"_s));

            const Outcome outcome = create(params);
            ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
            const QByteArray data = TestUtils::readAll(params.torrentFilePath.data());
            const auto descriptor = TorrentDescriptor::load(data);
            ASSERT_TRUE(descriptor) << descriptor.error().toStdString();
            // The save path and the torrent's own path have to fit together. If the torrent holds
            // folder/one.bin, the save path must be the sandbox; if it holds just one.bin, it must
            // be the folder inside. Joining the two gives the real file either way, so the test
            // need not know which layout was used.
            const Path contentPath = outcome.result->savePath / descriptor->info()->filePaths().first();
            EXPECT_EQ(contentPath, Path(sandbox.filePath(layout))) << layout.toStdString() << static_cast<int>(format);
            EXPECT_TRUE(passesFullCheck(data, outcome.result->savePath.data())) << layout.toStdString() << static_cast<int>(format);
        }
    }
}

TEST(TorrentCreatorTest, ProgressIsTruncatedPerPieceAndEndsAtHundred)
{
    const TestUtils::Sandbox sandbox;
    TorrentCreatorParams params;
    params.format = TorrentFormat::V1;
    params.pieceSize = 16 * KiB;
    // Three full pieces, which gives five reports: 0 at the start, one per piece, and 100 at the
    // end. The piece values are 0, 33 and 66, from 0, 1 and 2 thirds with the fraction cut off.
    params.sourcePath = Path(sandbox.writeFile(u"three.bin"_s, content(1, 3 * 16 * KiB)));

    const Outcome outcome = create(params);
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    // Skips the opening 0 and takes the three piece reports. Sorting them keeps the test
    // independent of the order in which the pieces are reported.
    QList<int> perPiece = outcome.progress.mid(1, 3);
    std::sort(perPiece.begin(), perPiece.end());
    EXPECT_EQ(outcome.progress.size(), 5);
    EXPECT_EQ(outcome.progress.first(), 0);
    EXPECT_EQ(perPiece, (QList<int> {0, 33, 66}));
    EXPECT_EQ(outcome.progress.last(), 100);
}

// Without a target the torrent goes to a new file in the temporary folder.
TEST(TorrentCreatorTest, EmptyTargetWritesTemporaryFile)
{
    // The descriptor reads its size limits from the settings.
    const TempProfile profile {TempProfile::Services::Preferences};
    const TestUtils::Sandbox sandbox;
    TorrentCreatorParams params;
    params.format = TorrentFormat::Hybrid;
    params.sourcePath = Path(sandbox.writeFile(u"f.bin"_s, content(1, 1000)));

    const Outcome outcome = create(params);
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    const Path written = outcome.result->torrentFilePath;
    EXPECT_TRUE(written.hasAncestor(Utils::Fs::tempPath()));
    EXPECT_TRUE(TorrentDescriptor::load(TestUtils::readAll(written.data())));
    // The creator chose this path itself, so the test has to remove the file.
    QFile::remove(written.data());
}

TEST(TorrentCreatorTest, InterruptionBeforeStartFailsAfterStarting)
{
    const TestUtils::Sandbox sandbox;
    TorrentCreatorParams params;
    params.sourcePath = Path(sandbox.writeFile(u"f.bin"_s, content(1, 1000)));
    params.torrentFilePath = Path(sandbox.filePath(u"f.torrent"_s));

    // The creator still announces its start and the opening 0 before it notices the request, then
    // ends with a failure like any other. The target must not exist afterwards, not even as an
    // empty file.
    const Outcome outcome = create(params, true);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.progress, QList<int> {0});
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, u"Create new torrent file failed. Reason: Operation aborted."_s);
    EXPECT_FALSE(QFile::exists(params.torrentFilePath.data()));
}

// Every failure is one report with the fixed frame; nothing is written where
// it must not be.
TEST(TorrentCreatorTest, FailuresAreReportedAndLeaveTargetsAlone)
{
    // The descriptor reads its size limits from the settings.
    const TempProfile profile {TempProfile::Services::Preferences};
    const TestUtils::Sandbox sandbox;
    const QString source = sandbox.writeFile(u"f.bin"_s, content(1, 20 * KiB));
    const QString notATorrent = sandbox.writeFile(u"notes.txt"_s, "keep me");
    const QString oldTorrent = sandbox.writeFile(u"old.torrent"_s, "old");
    QDir(sandbox.path()).mkpath(u"folder.torrent"_s);
    // Writing through this link would overwrite old.torrent, which the check after the loop would
    // notice.
    QFile::link(oldTorrent, sandbox.filePath(u"link.torrent"_s));

    struct Case
    {
        QString source;
        QString target;
        int pieceSize;
        // Empty where the wording is left open: contains() is true for an empty string, so those
        // cases check the frame and that some reason follows it.
        QString reasonPart;
    };
    // In order: a source that does not exist, a piece size that is no power of two, a negative
    // one, a target without the .torrent ending, a folder and a link in the target's place, and a
    // target below a regular file, where no folder can be.
    const QList<Case> cases {
        {sandbox.filePath(u"missing"_s), sandbox.filePath(u"a.torrent"_s), 0, {}},
        {source, sandbox.filePath(u"b.torrent"_s), 1000, {}},
        {source, sandbox.filePath(u"c.torrent"_s), -1, {}},
        {source, notATorrent, 0, u"not a .torrent file"_s},
        {source, sandbox.filePath(u"folder.torrent"_s), 0, u"not a regular file"_s},
        {source, sandbox.filePath(u"link.torrent"_s), 0, u"not a regular file"_s},
        {source, sandbox.filePath(u"f.bin/x.torrent"_s), 0, {}},
    };
    for (const Case &testCase : cases)
    {
        TorrentCreatorParams params;
        params.sourcePath = Path(testCase.source);
        params.torrentFilePath = Path(testCase.target);
        params.pieceSize = testCase.pieceSize;
        const Outcome outcome = create(params);
        EXPECT_FALSE(outcome.result) << testCase.target.toStdString();
        EXPECT_TRUE(outcome.error.startsWith(u"Create new torrent file failed. Reason: "_s)) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains(testCase.reasonPart)) << outcome.error.toStdString();
        // The frame with its closing space is 40 characters long, so this asks for a reason of at
        // least three characters.
        EXPECT_GT(outcome.error.size(), 42) << outcome.error.toStdString();
    }
    // Checked after the whole loop, so a write to these files by any of the cases is caught.
    EXPECT_EQ(TestUtils::readAll(notATorrent), "keep me");
    EXPECT_EQ(TestUtils::readAll(oldTorrent), "old");
    EXPECT_TRUE(QFileInfo(sandbox.filePath(u"link.torrent"_s)).isSymLink());

    // An earlier .torrent is replaced.
    TorrentCreatorParams params;
    params.sourcePath = Path(source);
    params.torrentFilePath = Path(oldTorrent);
    ASSERT_TRUE(create(params).result);
    EXPECT_TRUE(TorrentDescriptor::load(TestUtils::readAll(oldTorrent)));
}

// Creating a torrent of the program's own folders, or of a folder holding
// them, would publish the settings and their secrets.
TEST(TorrentCreatorTest, ProfileFoldersAreRefused)
{
    const TempProfile profile;
    const Path configFolder = Profile::instance()->location(SpecialFolder::Config);
    const QString settingsFile = (configFolder / Path(u"Zendrix.conf"_s)).data();
    QFile file {settingsFile};
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Preferences]\nsecret=1\n");
    file.close();

    const TestUtils::Sandbox sandbox;
    // A harmless name outside the profile that leads to the settings file, so comparing the given
    // path as text would not be enough.
    QFile::link(settingsFile, sandbox.filePath(u"linked.conf"_s));
    const QString outside = sandbox.writeFile(u"plain/f.bin"_s, content(1, 100));
    // The folder itself is outside the profile too; what makes it forbidden is this link inside
    // it.
    QFile::link(configFolder.data(), sandbox.filePath(u"plain/config"_s));

    // The settings file, its folder, the root above it, and the two ways in through a link. All
    // five must fail for the same reason, not for some other error on the way.
    for (const QString &source : {settingsFile, configFolder.data(), profile.rootPath()
            , sandbox.filePath(u"linked.conf"_s), sandbox.filePath(u"plain"_s)})
    {
        TorrentCreatorParams params;
        params.sourcePath = Path(source);
        params.torrentFilePath = Path(sandbox.filePath(u"out.torrent"_s));
        const Outcome outcome = create(params);
        EXPECT_FALSE(outcome.result) << source.toStdString();
        EXPECT_TRUE(outcome.error.contains(u"the program's own files"_s)) << outcome.error.toStdString();
    }

    // The counterpart: the plain file next to the forbidden link is accepted when it is the source
    // itself, so the refusal does not spread to everything in that folder.
    TorrentCreatorParams params;
    params.sourcePath = Path(outside);
    params.torrentFilePath = Path(sandbox.filePath(u"out.torrent"_s));
    EXPECT_TRUE(create(params).result);
}
