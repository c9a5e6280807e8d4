/*
 * Takes torrents through their whole life in a real session: adding, transfer with a peer on the
 * loopback interface, checking, moving, stopping, and restoring after a restart. Content is made
 * in a sandbox folder, and results are read from the files on disk, from signals, from log
 * messages and from the engine itself. The later tests switch the resume data between a folder and
 * a database and check what is migrated, what is set aside and what is left alone. Settings are
 * stored before a session starts, since a restart is what puts a changed storage type into effect.
 * Each restart replaces the session and its torrents, so only IDs are carried across.
 */
#include <memory>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "core/exceptions.h"
#include "core/io.h"
#include "core/path.h"
#include "session/sessionimpl.h"
#include "settings/profile.h"
#include "sessionfixture.h"
#include "support/folderevents.h"
#include "support/loopbackpeer.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    using TorrentFixtures::Format;

    // Creates the parent folders and replaces existing content. A failed open is a fatal failure
    // that leaves this helper but not the calling test, which runs on without the file.
    void writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file {path};
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // A torrent made the way a user would make one: the files are written
    // under folder/name, the metadata comes back as .torrent bytes.
    QByteArray makeTorrent(const QString &folder, const QString &name, const QList<TorrentFixtures::File> &files
            , const Format format)
    {
        // The name is also the root folder: files of `content` made in `seed` lie in seed/content,
        // and `seed` is the save path that finds them.
        return TorrentFixtures::create({.name = name, .files = files, .format = format}, folder);
    }

    // The sizes add up to 100000 + 40000 + 70001 = 210001 bytes, the figure that the statistics
    // test waits for. One file sits in a subfolder, so nested paths are covered as well.
    const QList<TorrentFixtures::File> THREE_FILES {{u"a.bin"_s, 100000}, {u"sub/b.bin"_s, 40000}, {u"c.bin"_s, 70001}};

    // The other side of the swarm.
    using BarePeer = TestUtils::LoopbackPeer;

    // The peer listens on this machine, so the loopback address with its port is all the session
    // needs. Tests pass it to connectPeer() and do not depend on peer discovery.
    PeerAddress addressOf(const BarePeer &peer)
    {
        PeerAddress address;
        address.ip = QHostAddress(QHostAddress::LocalHost);
        address.port = peer.port();
        return address;
    }

    AddTorrentParams manualParams(const QString &savePath)
    {
        // Automatic management is switched off so that the given save path is the one used.
        AddTorrentParams params;
        params.savePath = Path(savePath);
        params.useAutoTMM = false;
        return params;
    }

    // The content is in place: added without checking, it is seeded at once.
    AddTorrentParams seedParams(const QString &savePath)
    {
        AddTorrentParams params = manualParams(savePath);
        params.skipChecking = true;
        return params;
    }

    class TorrentLifecycleTest : public SessionFixture
    {
    protected:
        // Stored ahead of the first session, which each test starts itself. That leaves a test
        // free to add settings of its own before starting.
        void SetUp() override
        {
            SessionFixture::SetUp();
            storeSetting(u"BitTorrent/Session/BTProtocol"_s, u"TCP"_s);
            storeSetting(u"BitTorrent/Session/DefaultSavePath"_s, m_sandbox.filePath(u"downloads"_s));
            // Quick status refreshes keep the waits short.
            storeSetting(u"BitTorrent/Session/RefreshInterval"_s, 100);
        }

        // Returns null when restoring does not finish in time, and callers assert on that. Looking
        // up a torrent before the session is restored could miss one that is still being loaded.
        SessionImpl *startRestoredSession()
        {
            SessionImpl *session = startSession();
            if (!TestUtils::waitFor([session] { return session->isRestored(); }))
                return nullptr;
            return session;
        }

        // The pointer returned replaces the caller's old one, and TorrentImpl pointers from the
        // earlier session have to be looked up again by ID.
        SessionImpl *restartRestoredSession()
        {
            SessionImpl *session = restartSession();
            if (!TestUtils::waitFor([session] { return session->isRestored(); }))
                return nullptr;
            return session;
        }

        // Adds the torrent and waits for the torrent object.
        TorrentImpl *addTorrent(SessionImpl *session, const QByteArray &torrentData, AddTorrentParams params)
        {
            // Bytes that do not parse give null, the same result as a refused torrent, so a single
            // check by the caller covers both.
            const auto descriptor = TorrentDescriptor::load(torrentData);
            if (!descriptor)
                return nullptr;
            return addTorrent(session, *descriptor, std::move(params));
        }

        TorrentImpl *addTorrent(SessionImpl *session, const TorrentDescriptor &descriptor, AddTorrentParams params)
        {
            // Listening starts before the call so that the signal cannot be missed. The spy is new
            // for each addition, hence its first entry belongs to this torrent.
            QSignalSpy addedSpy {session, &Session::torrentAdded};
            if (!session->addTorrent(descriptor, params))
                return nullptr;
            if (!TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
                return nullptr;
            return static_cast<TorrentImpl *>(addedSpy.first().first().value<Torrent *>());
        }

        // Adds the torrent and lets it download from the peer; null when it
        // does not finish.
        TorrentImpl *downloadFrom(BarePeer &seeder, SessionImpl *session, const QByteArray &torrentData)
        {
            // No stop condition and no skipped check: the session first checks the empty `dl`
            // folder and then downloads from the peer.
            TorrentImpl *torrent = addTorrent(session, torrentData, manualParams(path(u"dl"_s)));
            if (!torrent)
                return nullptr;

            // The peer is connected once the check is over, and a refused connection ends the
            // helper with null. The spy is set up before that, so even a very quick download is
            // noticed.
            QSignalSpy finishedSpy {session, &Session::torrentFinished};
            if (!TestUtils::waitFor([torrent] { return !torrent->isChecking(); }) || !torrent->connectPeer(addressOf(seeder)))
                return nullptr;
            return TestUtils::waitFor([&finishedSpy] { return !finishedSpy.isEmpty(); }) ? torrent : nullptr;
        }

        QString path(const QString &relative) const
        {
            return m_sandbox.filePath(relative);
        }

        TestUtils::Sandbox m_sandbox;
    };

    // Runs its tests once for each torrent format, so that transfers are covered both for v1 and
    // for hybrid metadata.
    class SwarmTest : public TorrentLifecycleTest, public testing::WithParamInterface<Format>
    {
    };
}

// Downloads from the loopback peer and compares each file with the seed's copy. It also checks the
// export of the finished torrent, the signals, the log and the progress figures.
TEST_P(SwarmTest, DownloadsFromPeerByteForByte)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, GetParam());
    BarePeer seeder;
    seeder.seed(torrentData, path(u"seed"_s));

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    // An export never replaces a file: the finished torrent gets a counted name.
    session->setFinishedTorrentExportDirectory(Path(path(u"finished"_s)));
    // Occupies the export's first choice of name, so the torrent has to be written as "content
    // 1.torrent" while this file keeps its bytes.
    writeFile(path(u"finished/content.torrent"_s), "taken");
    QSignalSpy allFinishedSpy {session, &Session::allTorrentsFinished};
    TorrentImpl *torrent = downloadFrom(seeder, session, torrentData);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(allFinishedSpy.count(), 1);
    EXPECT_EQ(TestUtils::readAll(path(u"finished/content.torrent"_s)), "taken");
    const auto exported = TorrentDescriptor::load(TestUtils::readAll(path(u"finished/content 1.torrent"_s)));
    ASSERT_TRUE(exported);
    // The exported file is parsed again and compared by info hash, which shows that it describes
    // the same torrent and not just that some file was written.
    EXPECT_EQ(exported->infoHash(), torrent->infoHash());
    EXPECT_EQ(torrent->filesCount(), 3);
    EXPECT_EQ(torrent->filePriorities(), QList<DownloadPriority>(3, DownloadPriority::Normal));

    for (const TorrentFixtures::File &file : THREE_FILES)
    {
        const QString relative = u"/content/"_s + file.path;
        EXPECT_EQ(TestUtils::readAll(path(u"dl"_s) + relative), TestUtils::readAll(path(u"seed"_s) + relative)) << file.path.toStdString();
    }
    EXPECT_EQ(logMessagesContaining(u"Torrent download finished. Torrent: \"content\""_s).size(), 1);
    EXPECT_EQ(torrent->progress(), 1.0);
    EXPECT_EQ(torrent->filesProgress(), QList<qreal>(3, 1.0));
    EXPECT_TRUE(torrent->isFinished());
    // The piece counts come with the engine's next status report, which on a
    // busy machine may follow the finished state by one refresh.
    EXPECT_TRUE(TestUtils::waitFor([torrent]
    {
        return (torrent->piecesHave() == torrent->piecesCount()) && (torrent->pieces().count(true) == torrent->piecesCount());
    })) << torrent->piecesHave() << " of " << torrent->piecesCount();
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->isCompleted(); }));
}

// The reverse direction: the session uploads and the peer downloads. If the unchecked content were
// not really taken as complete, the peer could not finish.
TEST_P(SwarmTest, SeedsAddedContentWithoutChecking)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, GetParam());
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    AddTorrentParams params = seedParams(path(u"seed"_s));
    TorrentImpl *torrent = addTorrent(session, torrentData, params);
    ASSERT_NE(torrent, nullptr);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->isFinished(); }));
    // Skip-checking means the content counts as present from the start.
    EXPECT_EQ(torrent->filesProgress(), QList<qreal>(3, 1.0));

    BarePeer leecher;
    const lt::torrent_handle download = leecher.download(torrentData, path(u"dl"_s));
    ASSERT_TRUE(torrent->connectPeer(addressOf(leecher)));
    ASSERT_TRUE(TestUtils::waitFor([&download] { return download.status().is_seeding; }));

    // The peer counts a piece as had once its hash passed, which can be
    // before its disk thread wrote it out: wait for the files themselves.
    for (const TorrentFixtures::File &file : THREE_FILES)
    {
        const QString relative = u"/content/"_s + file.path;
        const QByteArray expected = TestUtils::readAll(path(u"seed"_s) + relative);
        EXPECT_TRUE(TestUtils::waitFor([&] { return TestUtils::readAll(path(u"dl"_s) + relative) == expected; }))
                << file.path.toStdString();
    }
    // The upload total comes with a later status report, so it may lag behind files that have
    // already arrived.
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->totalUpload() > 0; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, SwarmTest
        , testing::Values(Format::V1, Format::Hybrid)
        , [](const testing::TestParamInfo<Format> &info)
        {
            // Becomes part of the test's name, for which GoogleTest accepts letters and digits but
            // no spaces or hyphens.
            return std::string((info.param == Format::V1) ? "V1" : "Hybrid");
        });

// Sets options on a stopped torrent and restarts. Most must come back as they were set, while
// values out of range come back adjusted. Starting it afterwards must be reported once.
TEST_F(TorrentLifecycleTest, StoppedTorrentComesBackStoppedWithItsOptions)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    AddTorrentParams params = seedParams(path(u"seed"_s));
    params.name = u"My name"_s;
    TorrentImpl *torrent = addTorrent(session, torrentData, params);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();

    QSignalSpy stoppedSpy {session, &Session::torrentStopped};
    torrent->stop();
    // The second call finds the torrent already stopped and must neither signal nor log again.
    torrent->stop();
    EXPECT_EQ(stoppedSpy.count(), 1);
    EXPECT_EQ(logMessagesContaining(u"Torrent stopped. Torrent: \"My name\""_s).size(), 1);
    // Deliberately above the permitted maximum: it is read back as 9999 after the restart.
    torrent->setRatioLimit(12345);
    torrent->setSeedingTimeLimit(90);
    torrent->setDownloadLimit(2048);
    // The largest int stands for no limit and is read back as 0.
    torrent->setUploadLimit(std::numeric_limits<int>::max());
    torrent->setSequentialDownload(true);
    torrent->setFirstLastPiecePriority(true);

    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(logMessagesContaining(u"Restored torrent. Torrent: \"My name\""_s).size(), 1);
    // The final save asks only for changed data; "not modified" is no failure.
    EXPECT_TRUE(logMessagesContaining(u"Generate resume data failed"_s).isEmpty());
    auto *restored = static_cast<TorrentImpl *>(session->getTorrent(id));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->isStopped());
    EXPECT_EQ(restored->name(), u"My name"_s);
    EXPECT_EQ(restored->ratioLimit(), 9999);
    EXPECT_EQ(restored->seedingTimeLimit(), 90);
    EXPECT_EQ(restored->downloadLimit(), 2048);
    EXPECT_EQ(restored->uploadLimit(), 0);
    EXPECT_TRUE(restored->isSequentialDownload());
    EXPECT_TRUE(restored->hasFirstLastPiecePriority());
    EXPECT_EQ(restored->savePath(), Path(path(u"seed"_s)));
    EXPECT_FALSE(restored->isAutoTMMEnabled());
    // The state comes from a status report, so it is awaited. The data is complete, hence stopped
    // uploading and not stopped downloading.
    ASSERT_TRUE(TestUtils::waitFor([restored] { return restored->state() == TorrentState::StoppedUploading; }));
    // Asks the engine for the torrent by its hash instead of trusting the object, to show that the
    // torrent is really paused there.
    EXPECT_TRUE(session->nativeSession()->find_torrent(restored->nativeHandle().info_hashes().get_best()).status().flags
            & lt::torrent_flags::paused);

    QSignalSpy startedSpy {session, &Session::torrentStarted};
    restored->start();
    EXPECT_EQ(startedSpy.count(), 1);
    EXPECT_EQ(logMessagesContaining(u"Torrent resumed. Torrent: \"My name\""_s).size(), 1);
    // No peer is connected, so a running seed has nobody to serve and counts as stalled.
    EXPECT_TRUE(TestUtils::waitFor([restored] { return restored->state() == TorrentState::StalledUploading; }));
}

// A recheck has to run even on a stopped torrent. The torrent is released for the check, with a
// stop condition that stops it again when the check is done.
TEST_F(TorrentLifecycleTest, RecheckFindsDamagedDataAndAStoppedTorrentStopsAgain)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    AddTorrentParams params = seedParams(path(u"seed"_s));
    TorrentImpl *torrent = addTorrent(session, torrentData, params);
    ASSERT_NE(torrent, nullptr);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->isFinished(); }));

    // Damage the middle of the first file.
    {
        // The inner block closes the file, and so writes it out, before the check reads it. Bytes
        // 50000 to 50099 lie well inside the 100000 of a.bin, so the other two files keep their
        // full progress.
        QFile file {path(u"seed/content/a.bin"_s)};
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(50000);
        file.write(QByteArray(100, 'x'));
    }

    torrent->stop();
    QSignalSpy checkedSpy {session, &Session::torrentFinishedChecking};
    QList<QList<qreal>> progressSeen;
    // Collects the progress at each update during the check, since a wrong value might show for
    // just one refresh. The lambda refers to a local list and to this torrent, so it is
    // disconnected once the torrent has stopped.
    const auto connection = QObject::connect(session, &Session::torrentsUpdated, session, [&progressSeen, torrent]
    {
        progressSeen.append(torrent->filesProgress());
    });
    torrent->forceRecheck();
    EXPECT_TRUE(torrent->isChecking());
    EXPECT_FALSE(torrent->isStopped());
    // The condition remembers that the torrent was stopped. Without it the torrent would go on
    // running after the check.
    EXPECT_EQ(torrent->stopCondition(), Torrent::StopCondition::FilesChecked);

    ASSERT_TRUE(TestUtils::waitFor([&checkedSpy] { return !checkedSpy.isEmpty(); }));
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->state() == TorrentState::StoppedDownloading; }));
    QObject::disconnect(connection);

    EXPECT_TRUE(torrent->isStopped());
    EXPECT_LT(torrent->progress(), 1.0);
    EXPECT_LT(torrent->pieces().count(true), torrent->piecesCount());
    const QList<qreal> filesProgress = torrent->filesProgress();
    ASSERT_EQ(filesProgress.size(), 3);
    EXPECT_LT(filesProgress[0], 1.0);
    EXPECT_EQ(filesProgress[1], 1.0);
    EXPECT_EQ(filesProgress[2], 1.0);
    // Pieces that leave the bitfield while checking take their bytes back.
    for (const QList<qreal> &progress : std::as_const(progressSeen))
    {
        // If bytes of a piece were counted again without first being taken off, a file could show
        // more than its full size, that is a fraction above 1.0.
        for (const qreal fileProgress : progress)
            EXPECT_LE(fileProgress, 1.0);
    }
}

// Adds a torrent by magnet link, so its files are unknown until a peer sends the metadata. The
// stop condition then halts it before any content is wanted, and a second start downloads the
// files.
TEST_F(TorrentLifecycleTest, MagnetLinkTakesItsMetadataFromTheSeed)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::Hybrid);
    BarePeer seeder;
    const lt::torrent_handle seed = seeder.seed(torrentData, path(u"seed"_s));

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    session->setTorrentExportDirectory(Path(path(u"export"_s)));

    // The link is built from the peer's own torrent, so it names the same hybrid torrent as the
    // bytes made above.
    const auto descriptor = TorrentDescriptor::parse(QString::fromStdString(lt::make_magnet_uri(seed)));
    ASSERT_TRUE(descriptor);
    AddTorrentParams params = manualParams(path(u"dl"_s));
    params.stopCondition = Torrent::StopCondition::MetadataReceived;
    TorrentImpl *torrent = addTorrent(session, *descriptor, params);
    ASSERT_NE(torrent, nullptr);
    EXPECT_FALSE(torrent->hasMetadata());
    EXPECT_EQ(torrent->filesCount(), -1);
    EXPECT_EQ(torrent->stopCondition(), Torrent::StopCondition::MetadataReceived);

    QSignalSpy metadataSpy {session, &Session::torrentMetadataReceived};
    QSignalSpy stoppedSpy {session, &Session::torrentStopped};
    // The peer is the source of the metadata here, so the connection has to be made by hand before
    // the wait can succeed.
    ASSERT_TRUE(torrent->connectPeer(addressOf(seeder)));
    ASSERT_TRUE(TestUtils::waitFor([&metadataSpy] { return !metadataSpy.isEmpty(); }));

    // Stopped by its condition, told before the metadata report.
    EXPECT_EQ(stoppedSpy.count(), 1);
    EXPECT_TRUE(torrent->isStopped());
    EXPECT_TRUE(torrent->hasMetadata());
    EXPECT_EQ(torrent->filesCount(), 3);
    EXPECT_EQ(torrent->filePaths(), TorrentDescriptor::load(torrentData)->info()->filePaths());
    // The torrent must still be found under its ID after the metadata was taken in, and it must be
    // the same object, since others may hold the pointer.
    EXPECT_EQ(session->getTorrent(torrent->id()), torrent);
    // The export was impossible when the link was added, so the file must be written now that the
    // metadata is there.
    EXPECT_EQ(TestUtils::readAll(path(u"export/content.torrent"_s)).isEmpty(), false);
    // What is saved for it holds the metadata.
    const Path savedMetadata = specialFolderLocation(SpecialFolder::Data) / Path(u"BT_backup/%1.torrent"_s.arg(torrent->id().toString()));
    EXPECT_TRUE(TestUtils::waitFor([&savedMetadata] { return savedMetadata.exists(); }));

    // Started again it downloads the content.
    QSignalSpy finishedSpy {session, &Session::torrentFinished};
    torrent->start();
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return !torrent->isChecking(); }));
    ASSERT_TRUE(torrent->connectPeer(addressOf(seeder)));
    ASSERT_TRUE(TestUtils::waitFor([&finishedSpy] { return !finishedSpy.isEmpty(); }));
    EXPECT_EQ(TestUtils::readAll(path(u"dl/content/sub/b.bin"_s)), TestUtils::readAll(path(u"seed/content/sub/b.bin"_s)));
}

// Downloads a known amount, restarts and checks the all-time figure twice: as stored on disk and
// as shown by the new session.
TEST_F(TorrentLifecycleTest, AllTimeStatisticsSurviveARestart)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    BarePeer seeder;
    seeder.seed(torrentData, path(u"seed"_s));

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(downloadFrom(seeder, session, torrentData), nullptr);
    // Payload is the content alone, at least 210001 bytes for the three files. The wait is needed
    // because the session totals follow the finished signal with a later statistics report.
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->status().totalPayloadDownload >= 210001; }));
    const qint64 downloaded = session->status().allTimeDownload;
    EXPECT_GE(downloaded, 210001);

    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    {
        // Read through a settings object of its own, so that this checks the stored value and not
        // the one in the session's memory.
        const std::unique_ptr<QSettings> stats = Profile::instance()->applicationSettings(u"Zendrix-data"_s);
        EXPECT_GE(stats->value(u"Stats/AllStats"_s).toHash().value(u"AlltimeDL"_s).toLongLong(), downloaded);
    }
    // The figure is compared after the new session has published statistics, so that it is tested
    // after an update and not just as loaded.
    QSignalSpy statsSpy {session, &Session::statsUpdated};
    ASSERT_TRUE(TestUtils::waitFor([&statsSpy] { return !statsSpy.isEmpty(); }));
    EXPECT_GE(session->status().allTimeDownload, downloaded);
}

// When paths inside a torrent clash, the engine renames files to keep them apart. The session must
// use those names for the download, after a restart and when renaming, or two files would share
// one path.
TEST_F(TorrentLifecycleTest, ClashingPathsKeepTheEnginesNamesThroughATransferAndARestart)
{
    // Made with distinct names, then two paths made to clash: one path listed
    // twice, and a file named like a later file's folder. Piece hashes do not
    // depend on names, so the seed's data stays valid under the engine's.
    const QList<TorrentFixtures::File> files {
        {u"bar.txt"_s, 30000}, {u"baz.txt"_s, 25000}, {u"clash.bin"_s, 20000}, {u"other.dir/inner.bin"_s, 15000}};
    QByteArray torrentData = makeTorrent(path(u"made"_s), u"content"_s, files, Format::V1);
    // Both replacements keep the length, 7 bytes for bar.txt and 9 for clash.bin, so the length
    // prefixes and the rest of the bencoded data stay valid.
    torrentData.replace("l7:baz.txte", "l7:bar.txte").replace("l9:other.dir", "l9:clash.bin");
    const std::shared_ptr<lt::torrent_info> engineInfo = TorrentFixtures::nativeInfo(torrentData);
    ASSERT_EQ(engineInfo->num_files(), files.size());

    PathList engineNames;
    for (int i = 0; i < files.size(); ++i)
    {
        engineNames.append(Path(engineInfo->files().file_path(lt::file_index_t(i))));
        // The seed's files are written under the engine's names with the content that belongs to
        // each index, because that is where the seeding peer will look for them.
        writeFile(path(u"seed/"_s) + engineNames.last().data(), TorrentFixtures::content(i, files[i].size));
    }
    // The set drops duplicates, so equal sizes prove that all four names differ.
    ASSERT_EQ(QSet<Path>(engineNames.cbegin(), engineNames.cend()).size(), files.size());
    EXPECT_EQ(engineNames.at(1), Path(u"content/bar.1.txt"_s));
    BarePeer seeder;
    seeder.seed(torrentData, path(u"seed"_s));

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = downloadFrom(seeder, session, torrentData);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    EXPECT_EQ(torrent->filePaths(), engineNames);
    for (int i = 0; i < files.size(); ++i)
    {
        // Comparing by index shows that each file's bytes ended up under its own name and were not
        // swapped with those of its namesake.
        EXPECT_EQ(TestUtils::readAll(path(u"dl/"_s) + engineNames[i].data()), TorrentFixtures::content(i, files[i].size))
                << engineNames[i].data().toStdString();
    }

    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    auto *restored = static_cast<TorrentImpl *>(session->getTorrent(id));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->filePaths(), engineNames);
    ASSERT_TRUE(TestUtils::waitFor([restored] { return !restored->isChecking() && restored->isFinished(); }));
    // After the restart the names on disk must agree as well. If they differed, the check could
    // look for the content in the wrong place.
    EXPECT_EQ(restored->actualFilePaths(), engineNames);

    // A renamed file leaves its namesake where it is.
    restored->renameFile(1, Path(u"content/renamed.txt"_s));
    // The new path shows once the engine has carried out the rename, so the files are read after
    // that and not straight after the call.
    ASSERT_TRUE(TestUtils::waitFor([restored] { return restored->filePath(1) == Path(u"content/renamed.txt"_s); }));
    EXPECT_EQ(TestUtils::readAll(path(u"dl/content/renamed.txt"_s)), TorrentFixtures::content(1, files[1].size));
    EXPECT_EQ(TestUtils::readAll(path(u"dl/content/bar.txt"_s)), TorrentFixtures::content(0, files[0].size));
}

// Pausing and resuming signal a change of state and not each call: resuming a running session
// gives no signal, and pausing twice gives one. The engine's own state is checked alongside.
TEST_F(TorrentLifecycleTest, PauseHoldsTheEngineUntilResumed)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    QSignalSpy pausedSpy {session, &Session::paused};
    QSignalSpy resumedSpy {session, &Session::resumed};
    session->resume();
    EXPECT_EQ(resumedSpy.count(), 0);
    session->pause();
    session->pause();
    EXPECT_EQ(pausedSpy.count(), 1);
    EXPECT_TRUE(session->isPaused());
    EXPECT_TRUE(session->nativeSession()->is_paused());
    session->resume();
    EXPECT_EQ(resumedSpy.count(), 1);
    EXPECT_FALSE(session->nativeSession()->is_paused());
}

// Collects input that does not fit the torrent or would lead out of its folder. Each attempt must
// leave the session or the torrent exactly as it was.
TEST_F(TorrentLifecycleTest, RefusesWhatWouldLeaveTheTorrentsFiles)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    const auto descriptor = TorrentDescriptor::load(torrentData);
    ASSERT_TRUE(descriptor);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    AddTorrentParams tooManyPaths = manualParams(path(u"dl"_s));
    // Four paths for a torrent of three files: the lists are matched by index, so the fourth would
    // belong to no file.
    tooManyPaths.filePaths = {Path(u"a"_s), Path(u"b"_s), Path(u"c"_s), Path(u"d"_s)};
    EXPECT_FALSE(session->addTorrent(*descriptor, tooManyPaths));

    AddTorrentParams tooManyPriorities = manualParams(path(u"dl"_s));
    tooManyPriorities.filePriorities = QList<DownloadPriority>(4, DownloadPriority::Normal);
    EXPECT_FALSE(session->addTorrent(*descriptor, tooManyPriorities));

    AddTorrentParams escapingPath = manualParams(path(u"dl"_s));
    // From the save path `dl` this would climb out of the sandbox folder. One such path is enough
    // to refuse the whole torrent, although the other two are harmless.
    escapingPath.filePaths = {Path(u"a"_s), Path(u"../../outside"_s), Path(u"c"_s)};
    EXPECT_FALSE(session->addTorrent(*descriptor, escapingPath));
    // One message for each of the three refusals, and no torrent left behind by any of them.
    EXPECT_EQ(logMessagesContaining(u"Refused to add torrent."_s).size(), 3);
    EXPECT_EQ(session->torrentsCount(), 0);

    AddTorrentParams params = seedParams(path(u"seed"_s));
    TorrentImpl *torrent = addTorrent(session, torrentData, params);
    ASSERT_NE(torrent, nullptr);

    // The same torrent again is a duplicate.
    EXPECT_FALSE(session->addTorrent(*descriptor, params));
    EXPECT_EQ(logMessagesContaining(u"Detected an attempt to add a duplicate torrent. Existing torrent: content. Result: "_s).size(), 1);

    const QList<DownloadPriority> priorities = torrent->filePriorities();
    // Four priorities for three files are ignored as a whole, so none of the first three is
    // applied either.
    torrent->prioritizeFiles(QList<DownloadPriority>(4, DownloadPriority::Ignored));
    EXPECT_EQ(torrent->filePriorities(), priorities);

    // Tries one relative path that climbs out and one absolute path. Renaming by index leaves the
    // file alone without an exception, while renaming by path reports the refusal with a
    // RuntimeError.
    for (const QString &newPath : {u"../a.bin"_s, u"/tmp/a.bin"_s})
    {
        torrent->renameFile(0, Path(newPath));
        EXPECT_THROW(torrent->renameFile(torrent->filePath(0), Path(newPath)), RuntimeError);
    }
    // Lets the event loop run once, so that the checks below do not just look at a rename that has
    // yet to be processed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFile::exists(path(u"seed/content/a.bin"_s)));
    EXPECT_EQ(torrent->filePath(0), Path(u"content/a.bin"_s));
}

namespace
{
    // The place of the stores and of their set-aside copies inside the test profile's data folder,
    // given by file or folder name.
    Path dataFolder(const QString &name)
    {
        return specialFolderLocation(SpecialFolder::Data) / Path(name);
    }
}

// Switches from folder to database and back. After each switch the torrent must be restored, and
// the store it came from must be renamed, not deleted.
TEST_F(TorrentLifecycleTest, SwitchingStoresMovesEveryTorrent)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    AddTorrentParams params = seedParams(path(u"seed"_s));
    params.addStopped = true;
    TorrentImpl *torrent = addTorrent(session, torrentData, params);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();

    // From the folder to the database: the folder is set aside, not deleted.
    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"SQLite"_s);
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->getTorrent(id), nullptr);
    EXPECT_TRUE(session->getTorrent(id)->isStopped());
    EXPECT_TRUE(dataFolder(u"torrents.db"_s).exists());
    EXPECT_TRUE(TestUtils::waitFor([] { return !dataFolder(u"BT_backup"_s).exists(); }));
    // The old record must be readable under the new folder name, which shows that the folder was
    // renamed as a whole.
    EXPECT_TRUE((dataFolder(u"BT_backup.migrated"_s) / Path(id.toString() + u".fastresume")).exists());
    EXPECT_EQ(logMessagesContaining(u"the previous storage was renamed to \"%1\". Records that could not be moved: 0"_s
            .arg(dataFolder(u"BT_backup.migrated"_s).toString())).size(), 1);

    // And back: the database is set aside once everything is in the folder,
    // beside the first one under a counted name if that name is taken.
    ASSERT_TRUE(QDir().mkpath(dataFolder(u"torrents.db.migrated"_s).data()));
    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"Legacy"_s);
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->getTorrent(id), nullptr);
    EXPECT_TRUE(TestUtils::waitFor([] { return !dataFolder(u"torrents.db"_s).exists(); }));
    EXPECT_TRUE(dataFolder(u"torrents.db.migrated.1"_s).exists());
    EXPECT_TRUE((dataFolder(u"BT_backup"_s) / Path(id.toString() + u".fastresume")).exists());

    // One more start without a change of type: the torrent must now come from the folder alone.
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->getTorrent(id), nullptr);
    EXPECT_TRUE(session->getTorrent(id)->isStopped());
}

// Spoils one of two records in a database and then switches to the folder store. The good torrent
// moves and the bad one is reported once. The database is set aside even so, so that later starts
// do not read it again.
TEST_F(TorrentLifecycleTest, StoreWithUnreadableRecordsIsSetAsideAndNeverReadAgain)
{
    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"SQLite"_s);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    // A fresh profile: the database is made, and there is no folder to migrate from.
    EXPECT_TRUE(dataFolder(u"torrents.db"_s).exists());
    EXPECT_FALSE(dataFolder(u"BT_backup"_s).exists());
    EXPECT_EQ(session->torrentsCount(), 0);
    QList<TorrentID> ids;
    for (const QString &name : {u"first"_s, u"second"_s, u"third"_s})
    {
        const QByteArray torrentData = makeTorrent(path(u"seed"_s), name, THREE_FILES, Format::V1);
        // Only the ID of the third torrent is noted here. It is added after the switch, to show
        // that new torrents and old ones are restored together.
        if (name == u"third")
        {
            ids.append(TorrentDescriptor::load(torrentData)->infoHash().toTorrentID());
            continue;
        }
        AddTorrentParams params = seedParams(path(u"seed"_s));
        TorrentImpl *torrent = addTorrent(session, torrentData, params);
        ASSERT_NE(torrent, nullptr);
        ids.append(torrent->id());
    }
    // Ends the session so that the database is not in use while the test changes it directly.
    Session::freeInstance();

    {
        // The inner block destroys the connection and the query before removeDatabase() below,
        // since Qt wants no open use of a connection when its name is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damage"_s);
        db.setDatabaseName(dataFolder(u"torrents.db"_s).data());
        ASSERT_TRUE(db.open());
        QSqlQuery query {db};
        ASSERT_TRUE(query.prepare(u"UPDATE torrents SET libtorrent_resume_data = :data WHERE torrent_id = :id"_s));
        // Replaces the second torrent's engine data with bytes that cannot be decoded. The row
        // itself stays, so the store still lists the ID and has to deal with the broken record.
        query.bindValue(u":data"_s, QByteArray("not bencoded"));
        query.bindValue(u":id"_s, ids[1].toString());
        ASSERT_TRUE(query.exec());
        EXPECT_EQ(query.numRowsAffected(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(u"damage"_s);

    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"Legacy"_s);
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->getTorrent(ids[0]), nullptr);
    EXPECT_EQ(session->getTorrent(ids[1]), nullptr);
    const QString failedToResume = u"Failed to resume torrent. Torrent: \"%1\""_s.arg(ids[1].toString());
    EXPECT_EQ(logMessagesContaining(failedToResume).size(), 1);
    // Set aside, named in the log with the number of torrents left in it.
    const Path setAside = dataFolder(u"torrents.db.migrated"_s);
    ASSERT_TRUE(TestUtils::waitFor([&setAside] { return setAside.exists(); }));
    EXPECT_FALSE(dataFolder(u"torrents.db"_s).exists());
    EXPECT_EQ(logMessagesContaining(u"the previous storage was renamed to \"%1\". Records that could not be moved: 1"_s
            .arg(setAside.toString())).size(), 1);

    // Later starts read the folder alone: what changed since, and what was
    // added since, is restored as it is now.
    session->getTorrent(ids[0])->setName(u"renamed"_s);
    const QByteArray thirdData = makeTorrent(path(u"seed"_s), u"third"_s, THREE_FILES, Format::V1);
    ASSERT_NE(addTorrent(session, thirdData, seedParams(path(u"seed"_s))), nullptr);
    // Two rounds, because the first start after the change could itself alter what the next one
    // finds. The count of 2 stands for the first and the third torrent.
    for (int restart = 0; restart < 2; ++restart)
    {
        session = restartRestoredSession();
        ASSERT_NE(session, nullptr);
        ASSERT_NE(session->getTorrent(ids[0]), nullptr);
        EXPECT_EQ(session->getTorrent(ids[0])->name(), u"renamed"_s);
        EXPECT_NE(session->getTorrent(ids[2]), nullptr);
        EXPECT_EQ(session->torrentsCount(), 2);
    }
    // The log covers all the restarts, so a count that is still one proves that the damaged record
    // was not tried again.
    EXPECT_EQ(logMessagesContaining(failedToResume).size(), 1);
    EXPECT_TRUE(setAside.exists());
}

// Checks the order of work in a migration: the old database may disappear only after all new
// records have appeared. Otherwise a crash in between could lose torrents.
TEST_F(TorrentLifecycleTest, SwitchedFromStoreIsSetAsideOnlyOnceEveryRecordIsOnDisk)
{
    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"SQLite"_s);
    // With queueing on there is a queue order to migrate, and the check at the end expects its
    // file among the new ones.
    storeSetting(u"BitTorrent/Session/QueueingSystemEnabled"_s, true);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    QList<TorrentID> ids;
    // Sixty torrents make enough writes for a wrong order to show. Sizes run from 1000 to 1059
    // bytes, so they are quick to make.
    for (int i = 0; i < 60; ++i)
    {
        const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"t%1"_s.arg(i), {{u"f.bin"_s, 1000 + i}}, Format::V1);
        TorrentImpl *torrent = addTorrent(session, torrentData, seedParams(path(u"seed"_s)));
        ASSERT_NE(torrent, nullptr);
        ids.append(torrent->id());
    }
    Session::freeInstance();

    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"Legacy"_s);
    const QString dataPath = specialFolderLocation(SpecialFolder::Data).data();
    const QString backupPath = dataFolder(u"BT_backup"_s).data();
    // The folder is created before the switch because it has to exist to be watched. The watch
    // starts before the session, so no early event is missed.
    ASSERT_TRUE(QDir().mkpath(backupPath));
    TestUtils::FolderEvents events {{dataPath, backupPath}};
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->torrentsCount(), ids.size());
    ASSERT_TRUE(TestUtils::waitFor([] { return !dataFolder(u"torrents.db"_s).exists(); }));

    // The order in which the system saw the names come and go.
    const qsizetype retired = events.indexOf(TestUtils::FolderEvents::Kind::Disappeared, dataPath + u"/torrents.db");
    ASSERT_GE(retired, 0);
    for (const TorrentID &id : std::as_const(ids))
    {
        const qsizetype written = events.indexOf(TestUtils::FolderEvents::Kind::Appeared
                , backupPath + u'/' + id.toString() + u".fastresume");
        // Needed beside the order check: a record that was never written has a negative index,
        // which would also count as less than `retired`.
        EXPECT_GE(written, 0) << id.toString().toStdString();
        EXPECT_LT(written, retired) << id.toString().toStdString();
    }
    const qsizetype queueWritten = events.indexOf(TestUtils::FolderEvents::Kind::Appeared, backupPath + u"/queue");
    EXPECT_GE(queueWritten, 0);
    EXPECT_LT(queueWritten, retired);
}

// Ends the session directly after restoring. Shutting down must wait for the records still being
// written and then set the database aside, or the next start would find a half-finished switch.
TEST_F(TorrentLifecycleTest, SwitchedFromStoreIsSetAsideAlsoWhenTheSessionEndsRightAfterRestoring)
{
    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"SQLite"_s);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    QList<TorrentID> ids;
    for (int i = 0; i < 30; ++i)
    {
        const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"t%1"_s.arg(i), {{u"f.bin"_s, 1000 + i}}, Format::V1);
        TorrentImpl *torrent = addTorrent(session, torrentData, seedParams(path(u"seed"_s)));
        ASSERT_NE(torrent, nullptr);
        ids.append(torrent->id());
    }

    // Ended while the moved records may still be on their way to disk.
    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"Legacy"_s);
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    // There is no waiting between the restored state and this call, and the checks below do not
    // poll, so everything must be complete when it returns.
    Session::freeInstance();

    EXPECT_FALSE(dataFolder(u"torrents.db"_s).exists());
    EXPECT_TRUE(dataFolder(u"torrents.db.migrated"_s).exists());
    for (const TorrentID &id : std::as_const(ids))
        EXPECT_TRUE((dataFolder(u"BT_backup"_s) / Path(id.toString() + u".fastresume")).exists()) << id.toString().toStdString();
    EXPECT_EQ(logMessagesContaining(u"Records that could not be moved: 0"_s).size(), 1);
}

// Goes from folder to database and back, with one torrent removed and one added in between. The
// final set must be that of the database; the first folder still holds the removed torrent and
// must not bring it back.
TEST_F(TorrentLifecycleTest, RoundTripBetweenStoresKeepsTheTorrentsOfTheLastSwitch)
{
    // Collects the IDs into a set, so that two sessions can be compared whatever order their
    // torrents are in.
    const auto torrentIDs = [](const SessionImpl *session)
    {
        QSet<TorrentID> ids;
        for (const Torrent *torrent : session->torrents())
            ids.insert(torrent->id());
        return ids;
    };

    // On the folder: kept, removed while on the database, added there.
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    QList<TorrentID> ids;
    for (const QString &name : {u"kept"_s, u"removed"_s, u"added"_s})
    {
        const QByteArray torrentData = makeTorrent(path(u"seed"_s), name, THREE_FILES, Format::V1);
        // On the third name the store is switched first, so `ids` holds the two earlier torrents
        // at that moment. After the loop, index 0 is kept, 1 is removed and 2 is added.
        if (name == u"added")
        {
            storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"SQLite"_s);
            session = restartRestoredSession();
            ASSERT_NE(session, nullptr);
            ASSERT_EQ(torrentIDs(session), QSet<TorrentID>(ids.cbegin(), ids.cend()));
            Session::freeInstance();

            // What removing the torrent leaves in the database.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"remove"_s);
            db.setDatabaseName(dataFolder(u"torrents.db"_s).data());
            ASSERT_TRUE(db.open());
            QSqlQuery query {db};
            // Removes the row while no session is running, so the torrent is missing from the
            // database but still has its record in the folder that was set aside.
            ASSERT_TRUE(query.exec(u"DELETE FROM torrents WHERE torrent_id = '%1'"_s.arg(ids[1].toString())));
            EXPECT_EQ(query.numRowsAffected(), 1);
            query.finish();
            db.close();
            db = {};
            QSqlDatabase::removeDatabase(u"remove"_s);

            session = restartRestoredSession();
            ASSERT_NE(session, nullptr);
        }
        TorrentImpl *torrent = addTorrent(session, torrentData, seedParams(path(u"seed"_s)));
        ASSERT_NE(torrent, nullptr);
        ids.append(torrent->id());
    }

    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"Legacy"_s);
    // The first round performs the switch and the second starts without one, so a torrent that
    // came back late would show in either.
    for (int restart = 0; restart < 2; ++restart)
    {
        session = restartRestoredSession();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(torrentIDs(session), (QSet<TorrentID> {ids[0], ids[2]})) << "restart " << restart;
        EXPECT_TRUE(TestUtils::waitFor([] { return !dataFolder(u"torrents.db"_s).exists(); }));
    }
    // Nothing of the first folder mixed in, not even its queue order.
    EXPECT_FALSE((dataFolder(u"BT_backup"_s) / Path(ids[1].toString() + u".fastresume")).exists());
    EXPECT_FALSE((dataFolder(u"BT_backup"_s) / Path(u"queue"_s)).exists());
    // The removed torrent's record does still exist in the folder set aside earlier, so its
    // absence from the new one means that the two were kept apart.
    EXPECT_TRUE((dataFolder(u"BT_backup.migrated"_s) / Path(ids[1].toString() + u".fastresume")).exists());
}

// Tells two similar situations apart by a marker file. A folder beside a database with the marker
// means an unfinished migration, which must run again; without the marker the folder is ignored.
TEST_F(TorrentLifecycleTest, MigrationIntoTheDatabaseCutShortRunsAgainAndALeftoverFolderDoesNot)
{
    // Takes one torrent out of the database, which is how the test imitates a record that did not
    // arrive. Call it only while no session is running.
    const auto deleteFromDatabase = [](const TorrentID &id)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"cut"_s);
        db.setDatabaseName(dataFolder(u"torrents.db"_s).data());
        ASSERT_TRUE(db.open());
        QSqlQuery query {db};
        ASSERT_TRUE(query.exec(u"DELETE FROM torrents WHERE torrent_id = '%1'"_s.arg(id.toString())));
        EXPECT_EQ(query.numRowsAffected(), 1);
        query.finish();
        db.close();
        db = {};
        QSqlDatabase::removeDatabase(u"cut"_s);
    };
    const Path folder = dataFolder(u"BT_backup"_s);
    const Path folderCopy = dataFolder(u"copy"_s);
    // Stands beside the database while a migration is under way and must be gone when it has
    // finished.
    const Path marker = dataFolder(u"torrents.db.migrating"_s);

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    QList<TorrentID> ids;
    for (const QString &name : {u"first"_s, u"second"_s})
    {
        TorrentImpl *torrent = addTorrent(session
                , makeTorrent(path(u"seed"_s), name, THREE_FILES, Format::V1), seedParams(path(u"seed"_s)));
        ASSERT_NE(torrent, nullptr);
        ids.append(torrent->id());
    }
    Session::freeInstance();
    // Keeps a copy of the folder store from before the migration, because the migration renames
    // the original. The copy is later put back in its place to build each situation.
    ASSERT_TRUE(QDir().mkpath(folderCopy.data()));
    for (const QFileInfo &entry : QDir(folder.data()).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(entry.filePath(), (folderCopy / Path(entry.fileName())).data()));

    storeSetting(u"BitTorrent/Session/ResumeDataStorageType"_s, u"SQLite"_s);
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(TestUtils::waitFor([&] { return dataFolder(u"BT_backup.migrated"_s).exists(); }));
    EXPECT_FALSE(marker.exists());
    Session::freeInstance();

    // A crash before the second record reached the database: the folder is
    // still in place and the marker says the migration did not finish.
    deleteFromDatabase(ids[1]);
    ASSERT_TRUE(QDir().rename(folderCopy.data(), folder.data()));
    // The file is empty: here it is its presence that says the migration was cut short.
    ASSERT_TRUE(Utils::IO::saveToFile(marker, QByteArray()).has_value());
    // The folder is copied again, since the second migration will rename this one too and the last
    // part of the test needs it once more.
    ASSERT_TRUE(QDir().mkpath(folderCopy.data()));
    for (const QFileInfo &entry : QDir(folder.data()).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(entry.filePath(), (folderCopy / Path(entry.fileName())).data()));
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_NE(session->getTorrent(ids[0]), nullptr);
    EXPECT_NE(session->getTorrent(ids[1]), nullptr);
    // The name "BT_backup.migrated" is still taken by the first run, so the second run has to use
    // the next counted name.
    ASSERT_TRUE(TestUtils::waitFor([&] { return dataFolder(u"BT_backup.migrated.1"_s).exists(); }));
    EXPECT_FALSE(marker.exists());
    Session::freeInstance();

    // A folder left beside a complete database, with no marker, is a leftover
    // and never a source: what it holds stays out.
    deleteFromDatabase(ids[1]);
    ASSERT_TRUE(QDir().rename(folderCopy.data(), folder.data()));
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_NE(session->getTorrent(ids[0]), nullptr);
    EXPECT_EQ(session->getTorrent(ids[1]), nullptr);
    // A folder that was not used as a source is not renamed either.
    EXPECT_TRUE(folder.exists());
}

// Restores 120 torrents and follows the progress signal. All must be back, with one log line each,
// and the reported values must not go down and must end at 100.
TEST_F(TorrentLifecycleTest, RestoresManyTorrentsInBatchesWithRisingProgress)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    const int count = 120;
    for (int i = 0; i < count; ++i)
    {
        const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"t%1"_s.arg(i), {{u"f.bin"_s, 1000 + i}}, Format::V1);
        AddTorrentParams params = seedParams(path(u"seed"_s));
        ASSERT_NE(addTorrent(session, torrentData, params), nullptr);
    }

    Session::freeInstance();
    QList<int> progress;
    session = restartSession();
    // Connected as soon as the session exists and before the event loop runs again in the wait, so
    // that the reports made during restoring are received.
    QObject::connect(session, &Session::startupProgressUpdated, session, [&progress](const int value) { progress.append(value); });
    ASSERT_TRUE(TestUtils::waitFor([&] { return session->isRestored(); }));

    EXPECT_EQ(session->torrentsCount(), count);
    EXPECT_EQ(logMessagesContaining(u"Restored torrent."_s).size(), count);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 100);
    // Equal neighbours are allowed, since several batches may round to the same percentage.
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
}

// Moves the content away across a restart, which puts the torrent into the missing-files state,
// then moves it back and starts the torrent.
TEST_F(TorrentLifecycleTest, MissingFilesAreFoundAgainWhenStarted)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addTorrent(session, torrentData, seedParams(path(u"seed"_s)));
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->isFinished(); }));

    ASSERT_TRUE(QDir(path(u"seed/content"_s)).rename(path(u"seed/content"_s), path(u"seed/moved"_s)));
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    torrent = static_cast<TorrentImpl *>(session->getTorrent(id));
    ASSERT_NE(torrent, nullptr);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->state() == TorrentState::MissingFiles; }));
    EXPECT_TRUE(torrent->hasMissingFiles());
    EXPECT_TRUE(torrent->isErrored());
    EXPECT_EQ(logMessagesContaining(u"Failed to restore torrent. Files were probably moved or storage isn't accessible. Torrent: \"content\""_s).size(), 1);

    // Starting puts the torrent into the engine again, which finds the files.
    ASSERT_TRUE(QDir(path(u"seed/moved"_s)).rename(path(u"seed/moved"_s), path(u"seed/content"_s)));
    // Kept to show that the torrent object got a new engine torrent: a handle equal to this one
    // would mean that the old one was merely resumed.
    const lt::torrent_handle oldHandle = torrent->nativeHandle();
    torrent->start();
    EXPECT_FALSE(torrent->hasMissingFiles());
    EXPECT_NE(torrent->nativeHandle(), oldHandle);
    // The engine has to take the torrent in again, so completion is awaited, while the
    // missing-files state must be gone as soon as start() returns.
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->isCompleted(); }));
    EXPECT_EQ(torrent->filesProgress(), QList<qreal>(3, 1.0));
}

// Downloads into a separate folder for incomplete data. The files must be moved before the torrent
// is reported as finished, and a later change of the save path must move them again.
TEST_F(TorrentLifecycleTest, DataMovesFromTheDownloadPathWhenFinishedAndFollowsANewSavePath)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    BarePeer seeder;
    seeder.seed(torrentData, path(u"seed"_s));
    // Both settings go in before the session starts, so that the torrent added by downloadFrom()
    // gets the download path without naming one itself.
    storeSetting(u"BitTorrent/Session/TempPathEnabled"_s, true);
    storeSetting(u"BitTorrent/Session/TempPath"_s, path(u"incomplete"_s));

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    // Returns with the finished signal. The checks that follow do not wait, so they prove that the
    // move was over when the signal came.
    TorrentImpl *torrent = downloadFrom(seeder, session, torrentData);
    ASSERT_NE(torrent, nullptr);

    // Reported finished only once the data is in the save path.
    EXPECT_EQ(torrent->downloadPath(), Path(path(u"incomplete"_s)));
    EXPECT_EQ(torrent->actualStorageLocation(), Path(path(u"dl"_s)));
    EXPECT_FALSE(torrent->isMoveInProgress());
    EXPECT_EQ(TestUtils::readAll(path(u"dl/content/a.bin"_s)), TestUtils::readAll(path(u"seed/content/a.bin"_s)));
    EXPECT_FALSE(QFile::exists(path(u"incomplete/content/a.bin"_s)));
    EXPECT_EQ(logMessagesContaining(u"Moved torrent successfully. Torrent: \"content\""_s).size(), 1);

    // A finished torrent's data follows a new save path; the same one again is refused.
    torrent->setSavePath(Path(path(u"elsewhere"_s)));
    EXPECT_TRUE(torrent->isMoveInProgress());
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return !torrent->isMoveInProgress(); }));
    EXPECT_EQ(torrent->savePath(), Path(path(u"elsewhere"_s)));
    EXPECT_EQ(torrent->actualStorageLocation(), Path(path(u"elsewhere"_s)));
    EXPECT_EQ(TestUtils::readAll(path(u"elsewhere/content/sub/b.bin"_s)), TestUtils::readAll(path(u"seed/content/sub/b.bin"_s)));
    torrent->setSavePath(Path(path(u"elsewhere"_s)));
    // The path is already in use, so no move may be started. One that did start would have no
    // target of its own.
    EXPECT_FALSE(torrent->isMoveInProgress());
}

// With this setting a download is checked again once it is complete. The order of the signals
// shows that the finished report waits for that check.
TEST_F(TorrentLifecycleTest, RecheckOnCompletionReportsFinishedOnlyAfterTheCheck)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    BarePeer seeder;
    seeder.seed(torrentData, path(u"seed"_s));
    storeSetting(u"Preferences/Advanced/RecheckOnCompletion"_s, true);

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    // The handlers are connected before the torrent is added, so the check made on adding is
    // recorded as well. Both signals write to one list, which keeps their order.
    QStringList events;
    QObject::connect(session, &Session::torrentFinishedChecking, session, [&events] { events.append(u"checked"_s); });
    QObject::connect(session, &Session::torrentFinished, session, [&events] { events.append(u"finished"_s); });

    TorrentImpl *torrent = downloadFrom(seeder, session, torrentData);
    ASSERT_NE(torrent, nullptr);
    // The check when added, the one after the download, then the report.
    EXPECT_EQ(events, (QStringList {u"checked"_s, u"checked"_s, u"finished"_s}));
    EXPECT_EQ(torrent->progress(), 1.0);
    EXPECT_EQ(logMessagesContaining(u"Torrent download finished. Torrent: \"content\""_s).size(), 1);
}

namespace
{
    // One way in which the files can be arranged when metadata arrives after the torrent was
    // added. The expected paths are relative to the save path.
    struct MetadataLayoutCase
    {
        // Printed on failure and used as part of the test's name, so it has to be unique and made
        // of letters and digits.
        const char *name;
        bool singleFile;
        TorrentContentLayout layout;
        // A partial copy of the first file waits under its incomplete name.
        bool incompleteSuffix;
        PathList expectedPaths;
        QString seedFile;  // the first file, relative to the seed's folder
        QString downloadedFile;  // where it lands, relative to the save path
    };

    // GoogleTest finds this overload by the argument's type and prints the short name instead of
    // the bytes of the structure.
    void PrintTo(const MetadataLayoutCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    class MetadataLayoutTest : public TorrentLifecycleTest, public testing::WithParamInterface<MetadataLayoutCase>
    {
    };
}

// Adds a magnet link with a chosen layout, lets the metadata arrive from a peer and checks the
// file paths, the place in the queue and finally the downloaded file.
TEST_P(MetadataLayoutTest, FilesAreLaidOutWhenMetadataArrives)
{
    const MetadataLayoutCase &c = GetParam();
    TorrentFixtures::Spec spec;
    spec.format = TorrentFixtures::Format::Hybrid;
    if (c.singleFile)
    {
        spec.name = u"single.bin"_s;
        // An empty path makes the torrent's only file carry the torrent's own name, with no folder
        // around it.
        spec.files = {{QString(), 50000}};
    }
    else
    {
        spec.files = {{u"a.bin"_s, 100000}, {u"sub/b.bin"_s, 40000}};
    }
    const QByteArray torrentData = TorrentFixtures::create(spec, path(u"seed"_s));
    BarePeer seeder;
    const lt::torrent_handle seed = seeder.seed(torrentData, path(u"seed"_s));
    if (c.incompleteSuffix)
    {
        storeSetting(u"BitTorrent/Session/AddExtensionToIncompleteFiles"_s, true);
        // Leaves the first 50000 of 100000 bytes under the incomplete name, as an interrupted
        // download would. The torrent has to recognise this file once it learns the real names.
        writeFile(path(u"dl/content/a.bin.!zD"_s), TestUtils::readAll(path(u"seed/content/a.bin"_s)).left(50000));
    }

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    const auto descriptor = TorrentDescriptor::parse(QString::fromStdString(lt::make_magnet_uri(seed)));
    ASSERT_TRUE(descriptor);
    AddTorrentParams params = manualParams(path(u"dl"_s));
    params.contentLayout = c.layout;
    TorrentImpl *torrent = addTorrent(session, *descriptor, params);
    ASSERT_NE(torrent, nullptr);
    // Queued behind it: taking in the metadata puts the torrent into the
    // engine anew, which must not send it to the back of the queue.
    AddTorrentParams otherParams = manualParams(path(u"other"_s));
    otherParams.addStopped = true;
    ASSERT_NE(addTorrent(session, makeTorrent(path(u"other"_s), u"other"_s, {{u"x.bin"_s, 20000}}, Format::V1)
            , otherParams), nullptr);
    // Fixes the starting point: the magnet torrent is first in the queue. Without this check,
    // position 0 further down could not be read as "unchanged".
    ASSERT_EQ(torrent->nativeHandle().queue_position(), lt::queue_position_t {0});

    QSignalSpy metadataSpy {session, &Session::torrentMetadataReceived};
    ASSERT_TRUE(torrent->connectPeer(addressOf(seeder)));
    ASSERT_TRUE(TestUtils::waitFor([&metadataSpy] { return !metadataSpy.isEmpty(); }));
    EXPECT_EQ(torrent->filePaths(), c.expectedPaths);
    EXPECT_EQ(torrent->queuePosition(), 0);
    EXPECT_EQ(torrent->nativeHandle().queue_position(), lt::queue_position_t {0});
    if (c.incompleteSuffix)
    {
        // The partial copy must be in use already at this point, before the rest of the content
        // has arrived.
        EXPECT_EQ(torrent->actualFilePath(0), Path(u"content/a.bin.!zD"_s));
    }

    QSignalSpy finishedSpy {session, &Session::torrentFinished};
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return !torrent->isChecking(); }));
    ASSERT_TRUE(torrent->connectPeer(addressOf(seeder)));
    ASSERT_TRUE(TestUtils::waitFor([&finishedSpy] { return !finishedSpy.isEmpty(); }));
    // The engine may report the last piece before its disk thread has
    // written it out: the file is given a moment to get there.
    const QByteArray seedContent = TestUtils::readAll(path(u"seed/"_s + c.seedFile));
    const QString downloaded = path(u"dl/"_s + c.downloadedFile);
    // The result is discarded on purpose: the comparison below fails if the wait ran out and then
    // shows the contents that differ.
    static_cast<void>(TestUtils::waitFor([&] { return TestUtils::readAll(downloaded) == seedContent; }));
    EXPECT_EQ(TestUtils::readAll(downloaded), seedContent);
    // A completed file loses its incomplete name.
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->actualFilePath(0) == torrent->filePath(0); }));
    EXPECT_FALSE(QFile::exists(path(u"dl/content/a.bin.!zD"_s)));
}

// Three cases: the root folder is dropped, so content/a.bin becomes a.bin; a folder is added, so
// single.bin becomes single/single.bin; and the original layout is kept while a partial file is
// picked up.
INSTANTIATE_TEST_SUITE_P(Cases, MetadataLayoutTest, testing::Values(
    MetadataLayoutCase {"NoSubfolderDropsTheRootFolder", false, TorrentContentLayout::NoSubfolder, false
        , {Path(u"a.bin"_s), Path(u"sub/b.bin"_s)}, u"content/a.bin"_s, u"a.bin"_s},
    MetadataLayoutCase {"SubfolderIsNamedAfterTheOnlyFile", true, TorrentContentLayout::Subfolder, false
        , {Path(u"single/single.bin"_s)}, u"single.bin"_s, u"single/single.bin"_s},
    MetadataLayoutCase {"FileFoundUnderItsIncompleteName", false, TorrentContentLayout::Original, true
        , {Path(u"content/a.bin"_s), Path(u"content/sub/b.bin"_s)}, u"content/a.bin"_s, u"content/a.bin"_s}
), [](const testing::TestParamInfo<MetadataLayoutCase> &info) { return std::string(info.param.name); });

// A forced torrent is not under the engine's automatic management, so after a check it has to be
// let go explicitly. If that step were missing, it would stay paused.
TEST_F(TorrentLifecycleTest, ForcedTorrentRunsAgainAfterItsCheck)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addTorrent(session, torrentData, seedParams(path(u"seed"_s)));
    ASSERT_NE(torrent, nullptr);
    torrent->start(TorrentOperatingMode::Forced);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->state() == TorrentState::ForcedUploading; }));

    QSignalSpy checkedSpy {session, &Session::torrentFinishedChecking};
    torrent->forceRecheck();
    EXPECT_TRUE(torrent->isChecking());
    // Waits for the end of the check first. The state before the check was also forced uploading,
    // so looking for that state alone could succeed too early.
    ASSERT_TRUE(TestUtils::waitFor([&checkedSpy] { return !checkedSpy.isEmpty(); }));
    // The engine holds every torrent that leaves checking; nothing else lets a forced one go.
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->state() == TorrentState::ForcedUploading; }));
    EXPECT_FALSE(torrent->nativeHandle().flags() & lt::torrent_flags::paused);
    EXPECT_FALSE(torrent->isStopped());
    EXPECT_EQ(torrent->filesProgress(), QList<qreal>(3, 1.0));
}

// With queueing off, a torrent must be running when it is announced and not be left paused until
// the engine next looks at its queue. A torrent with a stop condition is the exception.
TEST_F(TorrentLifecycleTest, WithoutQueueingANewTorrentRunsAtOnce)
{
    // Queued, it would wait for the engine's next round of the queue.
    storeSetting(u"BitTorrent/Session/QueueingSystemEnabled"_s, false);
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, THREE_FILES, Format::V1);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    TorrentImpl *torrent = addTorrent(session, torrentData, manualParams(path(u"dl"_s)));
    ASSERT_NE(torrent, nullptr);
    // Read directly after adding, with no waiting, since the point is that the torrent is not
    // paused even for a moment after it is announced. It is still managed automatically.
    EXPECT_FALSE(torrent->nativeHandle().flags() & lt::torrent_flags::paused);
    EXPECT_TRUE(torrent->nativeHandle().flags() & lt::torrent_flags::auto_managed);

    // One that is to stop once checked still waits for its check.
    AddTorrentParams params = manualParams(path(u"dl2"_s));
    // The folder `dl2` holds no data, so the check has nothing to find and ends quickly. The
    // torrent must then stop instead of starting to download.
    params.stopCondition = Torrent::StopCondition::FilesChecked;
    const QByteArray otherData = makeTorrent(path(u"seed"_s), u"other"_s, THREE_FILES, Format::V1);
    TorrentImpl *other = addTorrent(session, otherData, params);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(TestUtils::waitFor([other] { return other->isStopped(); }));
    EXPECT_TRUE(other->nativeHandle().flags() & lt::torrent_flags::paused);
}
