/*
 * Checks how a torrent turns the engine's status into what it reports: state, ratios, estimated
 * time, progress and piece priorities. Most tests add a real torrent, take its current status,
 * change a few fields, feed it back with handleStateUpdate and read the getters. Starting from the
 * real status keeps its handle, without which the torrent ignores the update. Since the session's
 * own refresh is set far off, the order of the updates is the one written in the test, which
 * matters where a result depends on earlier ones.
 */
#include <algorithm>
#include <limits>

#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QSignalSpy>

#include "sessionfixture.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // A torrent whose status the test writes itself: the session's own
    // refresh is too far off to interfere.
    class TorrentStatusTest : public SessionFixture
    {
    protected:
        // The settings are stored before the session starts, which reads them. A failed ASSERT in
        // SetUp keeps the test body from running, so the tests can use m_session without checking
        // it.
        void SetUp() override
        {
            SessionFixture::SetUp();
            storeSetting(u"BitTorrent/Session/RefreshInterval"_s, 3600000);
            storeSetting(u"BitTorrent/Session/QueueingSystemEnabled"_s, true);
            m_session = startSession();
            ASSERT_TRUE(TestUtils::waitFor([this] { return m_session->isRestored(); }));
        }

        // Without data the torrent is added to be downloaded.
        // The content is one file "f.bin", or the files of one folder.
        TorrentImpl *addTorrent(const bool withMetadata, const bool stopped
                , const TorrentFixtures::Spec &spec = {.name = u"f.bin"_s, .files = {{{}, 100000}}}, const bool withData = true)
        {
            const QString folder = m_sandbox.filePath(u"data"_s);
            const QByteArray data = TorrentFixtures::create(spec, folder);
            // The data has to be there while the torrent is made from it and is deleted only
            // afterwards. The whole folder goes, including the content of a torrent added earlier
            // in the same test.
            if (!withData)
                QDir(folder).removeRecursively();
            auto descriptor = TorrentDescriptor::load(data);
            if (!descriptor)
            {
                ADD_FAILURE() << descriptor.error().toStdString();
                return nullptr;
            }
            // Parsing the bare v1 hash gives a descriptor that knows no files or pieces, as from a
            // magnet link.
            if (!withMetadata)
                descriptor = TorrentDescriptor::parse(descriptor->infoHash().v1().toString());

            AddTorrentParams params;
            params.savePath = Path(folder);
            params.useAutoTMM = false;
            // With its data in place the torrent is taken as complete without a check. Without
            // data the check is left on, so that it finds nothing and the torrent has to download.
            params.skipChecking = withData;
            params.addStopped = stopped;
            // Created before the addition, so that the signal cannot slip by.
            QSignalSpy addedSpy {m_session, &Session::torrentAdded};
            if (!m_session->addTorrent(*descriptor, params)
                || !TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
            {
                // No failure is recorded here; the callers' ASSERT_NE on the pointer reports it.
                return nullptr;
            }
            return static_cast<TorrentImpl *>(addedSpy.first().first().value<Torrent *>());
        }

        // The engine's status of the torrent, to be changed and fed back.
        static lt::torrent_status status(const TorrentImpl *torrent)
        {
            return torrent->nativeHandle().status();
        }

        SessionImpl *m_session = nullptr;
        TestUtils::Sandbox m_sandbox;
    };

    // One row of the state table: how the torrent is added, what the engine then reports and the
    // state that must come out. The name becomes part of the test's name, so it has to be unique
    // and made of letters and digits only.
    struct StateCase
    {
        const char *name;
        bool metadata;
        bool stopped;
        lt::torrent_status::state_t engineState;
        lt::torrent_flags_t flags;
        int downloadRate;
        int uploadRate;
        TorrentState expected;
    };

    // GoogleTest finds this function by the type of its argument and prints the name in messages
    // instead of the raw bytes of the struct.
    void PrintTo(const StateCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    class TorrentStateTest : public TorrentStatusTest, public testing::WithParamInterface<StateCase>
    {
    };

    // Paused while auto-managed means that the engine's queue holds the torrent back. Paused
    // without auto_managed is a stop, and auto_managed without paused is a torrent allowed to run.
    const lt::torrent_flags_t QUEUED = lt::torrent_flags::paused | lt::torrent_flags::auto_managed;
}

TEST_P(TorrentStateTest, FollowsTheEngineStatus)
{
    // The stop comes from how the torrent was added and the rest from the edited status, so a row
    // can combine the two freely.
    const StateCase &c = GetParam();
    TorrentImpl *torrent = addTorrent(c.metadata, c.stopped);
    ASSERT_NE(torrent, nullptr);

    lt::torrent_status nativeStatus = status(torrent);
    nativeStatus.state = c.engineState;
    nativeStatus.flags = c.flags;
    nativeStatus.download_payload_rate = c.downloadRate;
    nativeStatus.upload_payload_rate = c.uploadRate;
    torrent->handleStateUpdate(nativeStatus);

    EXPECT_EQ(torrent->state(), c.expected);
}

// The rows also fix which cause wins. Checking resume data beats both upload_mode and a stop, and
// a stop beats checking files. The stopped rows carry no paused flag, so the stop is the torrent's
// own and not read from the status. The rate alone tells a running torrent from a stalled one: a
// seed with an upload rate of 10 is Uploading, with 0 it is StalledUploading.
INSTANTIATE_TEST_SUITE_P(Cases, TorrentStateTest, testing::Values(
    StateCase {"CheckingResumeDataWins", true, true, lt::torrent_status::checking_resume_data, lt::torrent_flags::upload_mode, 0, 0, TorrentState::CheckingResumeData},
    StateCase {"ErrorOfUploadOnlyMode", true, false, lt::torrent_status::seeding, lt::torrent_flags::upload_mode, 0, 0, TorrentState::Error},
    StateCase {"StoppedWithoutMetadata", false, true, lt::torrent_status::downloading_metadata, {}, 0, 0, TorrentState::StoppedDownloading},
    StateCase {"QueuedWithoutMetadata", false, false, lt::torrent_status::downloading_metadata, QUEUED, 0, 0, TorrentState::QueuedDownloading},
    StateCase {"FetchingMetadata", false, false, lt::torrent_status::downloading_metadata, lt::torrent_flags::auto_managed, 0, 0, TorrentState::DownloadingMetadata},
    StateCase {"StoppedWhileCheckingShowsStoppedState", true, true, lt::torrent_status::checking_files, {}, 0, 0, TorrentState::StoppedDownloading},
    StateCase {"CheckingWithSeedStatus", true, false, lt::torrent_status::checking_files, {}, 0, 0, TorrentState::CheckingUploading},
    StateCase {"QueuedSeed", true, false, lt::torrent_status::seeding, QUEUED, 0, 0, TorrentState::QueuedUploading},
    StateCase {"Uploading", true, false, lt::torrent_status::seeding, lt::torrent_flags::auto_managed, 0, 10, TorrentState::Uploading},
    StateCase {"StalledSeed", true, false, lt::torrent_status::seeding, lt::torrent_flags::auto_managed, 0, 0, TorrentState::StalledUploading},
    StateCase {"Downloading", true, false, lt::torrent_status::downloading, lt::torrent_flags::auto_managed, 5, 0, TorrentState::Downloading},
    StateCase {"StalledDownload", true, false, lt::torrent_status::downloading, lt::torrent_flags::auto_managed, 0, 0, TorrentState::StalledDownloading},
    StateCase {"StoppedDownload", true, true, lt::torrent_status::downloading, {}, 0, 0, TorrentState::StoppedDownloading}
), [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

TEST_F(TorrentStatusTest, ForcedStatesAndQueueingSwitch)
{
    TorrentImpl *torrent = addTorrent(true, false);
    ASSERT_NE(torrent, nullptr);
    QSignalSpy startedSpy {m_session, &Session::torrentStarted};
    // A running torrent only changes its mode: the session hears nothing.
    torrent->start(TorrentOperatingMode::Forced);
    // Forced means outside the engine's queue and running, so both flags have to be off.
    EXPECT_FALSE(torrent->nativeHandle().flags() & lt::torrent_flags::auto_managed);
    EXPECT_FALSE(torrent->nativeHandle().flags() & lt::torrent_flags::paused);
    torrent->start();
    EXPECT_TRUE(torrent->nativeHandle().flags() & lt::torrent_flags::auto_managed);
    EXPECT_EQ(startedSpy.count(), 0);
    torrent->start(TorrentOperatingMode::Forced);

    // Taken after the forced start, so its flags agree with that mode. With a rate of 0 a normal
    // seed would be stalled, but a forced one still shows as forced.
    lt::torrent_status nativeStatus = status(torrent);
    nativeStatus.state = lt::torrent_status::seeding;
    nativeStatus.upload_payload_rate = 0;
    torrent->handleStateUpdate(nativeStatus);
    EXPECT_EQ(torrent->state(), TorrentState::ForcedUploading);
    EXPECT_TRUE(torrent->isForced());

    // Back under the queue: paused by it shows as queued only while
    // queueing is on.
    torrent->start();
    nativeStatus.flags = QUEUED;
    torrent->handleStateUpdate(nativeStatus);
    EXPECT_EQ(torrent->state(), TorrentState::QueuedUploading);
    // No new status is fed in: the same paused and auto-managed status has to read differently as
    // soon as the setting changes.
    m_session->setQueueingSystemEnabled(false);
    EXPECT_EQ(torrent->state(), TorrentState::StalledUploading);
}

TEST_F(TorrentStatusTest, StopAndStartShowAtOnceAndAnOlderStatusDoesNotUndoThem)
{
    TorrentImpl *torrent = addTorrent(true, false);
    ASSERT_NE(torrent, nullptr);
    // Two snapshots, running and stopped, are fed in turn to act out statuses that arrive late or
    // in order.
    lt::torrent_status running = status(torrent);
    running.state = lt::torrent_status::seeding;
    running.flags = lt::torrent_flags::auto_managed;
    running.upload_payload_rate = 0;
    torrent->handleStateUpdate(running);
    ASSERT_EQ(torrent->state(), TorrentState::StalledUploading);

    // No status comes in between: the action alone shows.
    torrent->stop();
    EXPECT_EQ(torrent->state(), TorrentState::StoppedUploading);
    // A status the engine made before it paused the torrent.
    torrent->handleStateUpdate(running);
    EXPECT_EQ(torrent->state(), TorrentState::StoppedUploading);
    lt::torrent_status stopped = running;
    stopped.flags = lt::torrent_flags::paused;
    // This one agrees with the stop, so the engine has caught up before the next action.
    torrent->handleStateUpdate(stopped);

    torrent->start();
    // Queued and not yet running: the start put the torrent back under the queue, but no status
    // has said that the engine resumed it.
    EXPECT_EQ(torrent->state(), TorrentState::QueuedUploading);
    // A status of the stopped torrent still on its way does not bring back
    // what the start changed.
    torrent->handleStateUpdate(stopped);
    EXPECT_EQ(torrent->state(), TorrentState::QueuedUploading);
    // The engine's own word, once it has taken the start in, counts again.
    torrent->handleStateUpdate(running);
    EXPECT_EQ(torrent->state(), TorrentState::StalledUploading);
    // Even after the start was confirmed, a status that is paused but not auto-managed shows the
    // torrent as neither stopped nor queued.
    torrent->handleStateUpdate(stopped);
    EXPECT_EQ(torrent->state(), TorrentState::StalledUploading);

    torrent->start(TorrentOperatingMode::Forced);
    EXPECT_EQ(torrent->state(), TorrentState::ForcedUploading);
    torrent->stop();
    EXPECT_EQ(torrent->state(), TorrentState::StoppedUploading);
}

TEST_F(TorrentStatusTest, ReportsOfAReplacedEngineTorrentAreIgnored)
{
    TorrentImpl *torrent = addTorrent(true, true);
    ASSERT_NE(torrent, nullptr);
    const qlonglong eta = torrent->eta();

    lt::torrent_status nativeStatus = status(torrent);
    // An empty handle differs from the torrent's own, so the whole status has to be dropped. The
    // size 12345 serves as a marker, as the torrent's only file has 100000 bytes.
    nativeStatus.handle = lt::torrent_handle();
    nativeStatus.state = lt::torrent_status::downloading;
    nativeStatus.total_wanted = 12345;
    torrent->handleStateUpdate(nativeStatus);

    EXPECT_NE(torrent->wantedSize(), 12345);
    EXPECT_EQ(torrent->eta(), eta);
}

TEST_F(TorrentStatusTest, LimitsAreKeptInRange)
{
    TorrentImpl *torrent = addTorrent(true, true);
    ASSERT_NE(torrent, nullptr);

    // Each pair is the value given and the value kept. -2 and -1 are special values: -2 is kept as
    // it is, anything below it becomes -1, and 12345 is cut to the highest ratio, 9999.
    const std::vector<std::pair<qreal, qreal>> ratios {{-5, -1}, {12345, 9999}, {-2, -2}, {1.5, 1.5}};
    for (const auto &[given, kept] : ratios)
    {
        torrent->setRatioLimit(given);
        EXPECT_EQ(torrent->ratioLimit(), kept) << given;
    }

    // The same rule for both time limits, with 525600 as the highest value: 600000 is cut to it,
    // -3 becomes -1 and -2 stays.
    const std::vector<std::pair<int, int>> minutes {{600000, 525600}, {-3, -1}, {-2, -2}, {60, 60}};
    for (const auto &[given, kept] : minutes)
    {
        torrent->setSeedingTimeLimit(given);
        EXPECT_EQ(torrent->seedingTimeLimit(), kept) << given;
        torrent->setInactiveSeedingTimeLimit(given);
        EXPECT_EQ(torrent->inactiveSeedingTimeLimit(), kept) << given;
    }

    // A negative rate and the largest int both come back as 0. The row with 1000 has to stay last,
    // because the check after the loop expects it in the engine.
    const std::vector<std::pair<int, int>> rates {{-1, 0}, {std::numeric_limits<int>::max(), 0}, {1000, 1000}};
    for (const auto &[given, kept] : rates)
    {
        torrent->setUploadLimit(given);
        EXPECT_EQ(torrent->uploadLimit(), kept) << given;
        torrent->setDownloadLimit(given);
        EXPECT_EQ(torrent->downloadLimit(), kept) << given;
    }
    EXPECT_EQ(torrent->nativeHandle().download_limit(), 1000);
}

TEST_F(TorrentStatusTest, RatiosCountsAndTimes)
{
    TorrentImpl *torrent = addTorrent(true, false);
    ASSERT_NE(torrent, nullptr);

    struct RatioCase
    {
        qint64 upload;
        qint64 download;
        qint64 done;
        qreal ratio;
    };
    // Data added with the torrent counts as downloaded when almost nothing was.
    for (const RatioCase &c : {RatioCase {0, 0, 0, 0}, RatioCase {1, 0, 0, 9999}, RatioCase {5000, 10, 10000, 0.5}
             , RatioCase {5000, 1000, 10000, 5}, RatioCase {1000000000, 10, 10, 9999}})
    {
        lt::torrent_status nativeStatus = status(torrent);
        nativeStatus.all_time_upload = c.upload;
        nativeStatus.all_time_download = c.download;
        nativeStatus.total_done = c.done;
        torrent->handleStateUpdate(nativeStatus);
        EXPECT_EQ(torrent->realRatio(), c.ratio) << c.upload << " " << c.download << " " << c.done;
    }

    lt::torrent_status nativeStatus = status(torrent);
    // -1 means that the number of seeds in the swarm is not known, so the seeds come from the
    // engine's own peer list, 7. The 5 leechers are known and are used as they are.
    nativeStatus.num_complete = -1;
    nativeStatus.num_incomplete = 5;
    nativeStatus.list_seeds = 7;
    nativeStatus.list_peers = 9;
    // An active time of 0 must give a popularity of 0 and not a division by zero.
    nativeStatus.active_duration = std::chrono::seconds(0);
    // An empty time means that nothing was ever uploaded, which reads as -1. The last activity
    // then rests on the download 30 seconds ago.
    nativeStatus.last_upload = {};
    nativeStatus.last_download = lt::clock_type::now() - std::chrono::seconds(30);
    torrent->handleStateUpdate(nativeStatus);
    EXPECT_EQ(torrent->totalPeersCount(), 4);
    EXPECT_EQ(torrent->totalSeedsCount(), 7);
    EXPECT_EQ(torrent->totalLeechersCount(), 5);
    EXPECT_EQ(torrent->popularity(), 0);
    EXPECT_EQ(torrent->timeSinceUpload(), -1);
    EXPECT_EQ(torrent->timeSinceActivity(), 30);
}

TEST_F(TorrentStatusTest, EstimatedTime)
{
    TorrentImpl *torrent = addTorrent(true, false);
    ASSERT_NE(torrent, nullptr);

    lt::torrent_status nativeStatus = status(torrent);
    nativeStatus.state = lt::torrent_status::downloading;
    nativeStatus.total_wanted = 1000000;
    nativeStatus.total_wanted_done = 400000;
    nativeStatus.download_payload_rate = 0;
    torrent->handleStateUpdate(nativeStatus);
    // With a rate of 0 no estimate is possible, and 8640000 is what the torrent reports instead.
    EXPECT_EQ(torrent->eta(), 8640000);

    // Each update adds a sample to the average. 1000000 - 400000 = 600000 bytes are left, and at
    // an average of 1000 a second they take 600 seconds. Another update before this one would
    // change the result.
    nativeStatus.download_payload_rate = 2000;
    torrent->handleStateUpdate(nativeStatus);
    // The average of two samples, 0 and 2000.
    EXPECT_EQ(torrent->eta(), 600);

    // A finished torrent counts towards its share limit; past it the
    // estimate is negative.
    torrent->setRatioLimit(1.0);
    // At a limit of 1.0 the 1000 bytes downloaded call for 1000 uploaded. 2000 have gone out, so
    // what is left is -1000, and so is the sign of the estimate.
    nativeStatus.state = lt::torrent_status::seeding;
    nativeStatus.all_time_download = 1000;
    nativeStatus.all_time_upload = 2000;
    nativeStatus.upload_payload_rate = 100;
    torrent->handleStateUpdate(nativeStatus);
    EXPECT_LT(torrent->eta(), 0);

    // The stop counts at once, without a new status.
    torrent->stop();
    EXPECT_EQ(torrent->eta(), 8640000);
}

TEST_F(TorrentStatusTest, StopConditionIsTakenOnlyWhereItCanApply)
{
    TorrentImpl *withMetadata = addTorrent(true, false);
    ASSERT_NE(withMetadata, nullptr);
    // The metadata is already there, so this condition could never be met and is not taken.
    withMetadata->setStopCondition(Torrent::StopCondition::MetadataReceived);
    EXPECT_EQ(withMetadata->stopCondition(), Torrent::StopCondition::None);
    lt::torrent_status nativeStatus = status(withMetadata);
    // A seeding torrent has its files checked already, which rules out the other condition as
    // well.
    nativeStatus.state = lt::torrent_status::seeding;
    withMetadata->handleStateUpdate(nativeStatus);
    withMetadata->setStopCondition(Torrent::StopCondition::FilesChecked);
    EXPECT_EQ(withMetadata->stopCondition(), Torrent::StopCondition::None);

    withMetadata->stop();
    withMetadata->setStopCondition(Torrent::StopCondition::None);
    EXPECT_EQ(withMetadata->stopCondition(), Torrent::StopCondition::None);
}

TEST_F(TorrentStatusTest, FirstAndLastPiecesOfEveryWantedFileComeFirst)
{
    // 1000 pieces of 16 KiB, then a file that fits in one piece.
    TorrentImpl *torrent = addTorrent(true, true, {.name = u"two"_s, .files = {{u"big.bin"_s, 1000 * 16 * 1024}, {u"small.bin"_s, 1000}}}, false);
    ASSERT_NE(torrent, nullptr);
    // 1000 pieces for big.bin and one for small.bin, so the files share no piece and each priority
    // below belongs to one file.
    ASSERT_EQ(torrent->piecesCount(), 1001);
    // Only a torrent that still downloads keeps piece priorities.
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return !torrent->nativeHandle().status({}).is_seeding; }));

    // The engine's priority type converts to a byte, which would be printed as a character; as an
    // int it shows as a number. A piece past the end makes at() throw.
    const auto priorityOf = [torrent](const int piece)
    {
        return static_cast<int>(static_cast<std::uint8_t>(torrent->nativeHandle().get_piece_priorities().at(piece)));
    };

    torrent->setFirstLastPiecePriority(true);
    EXPECT_TRUE(torrent->hasFirstLastPiecePriority());
    // Ten pieces at each end of big.bin are raised to 7, 0 to 9 and 990 to 999, so 10 and 989 are
    // the first ones left at 1. Piece 1000 is both the first and the last of small.bin.
    for (const auto &[piece, priority] : std::vector<std::pair<int, int>> {{0, 7}, {9, 7}, {10, 1}, {989, 1}, {990, 7}, {999, 7}, {1000, 7}})
        EXPECT_EQ(priorityOf(piece), priority) << piece;

    torrent->prioritizeFiles({DownloadPriority::High, DownloadPriority::Ignored});
    EXPECT_EQ(torrent->filePriorities(), (QList<DownloadPriority> {DownloadPriority::High, DownloadPriority::Ignored}));
    // The engine takes file priorities in through its disk thread and then
    // resets every piece priority from them: the edges must survive that.
    ASSERT_TRUE(TestUtils::waitFor([torrent]
    {
        const std::vector<lt::download_priority_t> filePriorities = torrent->nativeHandle().get_file_priorities();
        return (filePriorities.size() == 2) && (filePriorities[1] == lt::dont_download);
    }));
    // Pieces 5 and 995 lie at the ends of big.bin and keep 7, while 500 takes the 6 of a high
    // priority file. Piece 1000 drops to 0 although it is an edge, because its file is ignored.
    const std::vector<std::pair<int, int>> expectedAfterFileChange {{5, 7}, {500, 6}, {995, 7}, {1000, 0}};
    EXPECT_TRUE(TestUtils::waitFor([&]
    {
        return std::ranges::all_of(expectedAfterFileChange, [&](const auto &entry) { return priorityOf(entry.first) == entry.second; });
    }));
    // Once the wait is over, each piece is compared again on its own, so that a failure names the
    // piece.
    for (const auto &[piece, priority] : expectedAfterFileChange)
        EXPECT_EQ(priorityOf(piece), priority) << piece;

    torrent->setFirstLastPiecePriority(false);
    // With the option off, the edges fall back to the priority of their file: 6 for big.bin and 0
    // for small.bin.
    for (const auto &[piece, priority] : std::vector<std::pair<int, int>> {{0, 6}, {999, 6}, {1000, 0}})
        EXPECT_EQ(priorityOf(piece), priority) << piece;
    EXPECT_EQ(logMessagesContaining(u"Download first and last piece first: Off, torrent: 'two'"_s).size(), 1);

    // Nobody offers anything.
    EXPECT_EQ(torrent->availableFileFractions(), QList<qreal>(2, 0.0));
    // The valid indexes are 0 and 1. One on either side gives an empty path, and a size of -1
    // stands for no such file.
    EXPECT_EQ(torrent->filePath(-1), Path());
    EXPECT_EQ(torrent->filePath(2), Path());
    EXPECT_EQ(torrent->fileSize(2), -1);
}

TEST_F(TorrentStatusTest, FileProgressFollowsThePiecesOfEachRefresh)
{
    // Pieces of 16 KiB: piece 1 spans all three files, piece 3 is short.
    TorrentImpl *torrent = addTorrent(true, true, {.name = u"d"_s, .files = {{u"a.bin"_s, 20000}, {u"b.bin"_s, 10000}, {u"c.bin"_s, 30000}}}, false);
    ASSERT_NE(torrent, nullptr);
    ASSERT_EQ(torrent->piecesCount(), 4);

    // Feeds in a status in which exactly the given pieces are present. The piece count is set
    // along with the bitfield, so that the two agree.
    const auto refresh = [this, torrent](const std::vector<int> &pieces)
    {
        lt::torrent_status nativeStatus = status(torrent);
        nativeStatus.state = lt::torrent_status::downloading;
        nativeStatus.pieces.resize(4, false);
        for (const int piece : pieces)
            nativeStatus.pieces.set_bit(lt::piece_index_t {piece});
        nativeStatus.num_pieces = static_cast<int>(pieces.size());
        torrent->handleStateUpdate(nativeStatus);
        return torrent->filesProgress();
    };

    // Piece 1 covers bytes 16384 to 32767: the last 3616 of a.bin, all 10000 of b.bin and the
    // first 2768 of c.bin. Piece 3 holds what is left after three full pieces, 60000 - 49152 =
    // 10848 bytes, all of c.bin.
    EXPECT_EQ(refresh({1, 3}), (QList<qreal> {3616 / 20000.0, 1.0, (2768 + 10848) / 30000.0}));
    EXPECT_EQ(refresh({0, 1, 2, 3}), QList<qreal>(3, 1.0));
    // A piece the engine drops again takes its bytes back.
    EXPECT_EQ(refresh({0, 2, 3}), (QList<qreal> {16384 / 20000.0, 0.0, (30000 - 2768) / 30000.0}));

    // A snapshot without a bitfield, as while the engine takes the torrent down.
    lt::torrent_status withoutPieces = status(torrent);
    withoutPieces.state = lt::torrent_status::downloading;
    withoutPieces.pieces.clear();
    withoutPieces.num_pieces = 0;
    torrent->handleStateUpdate(withoutPieces);
    EXPECT_EQ(torrent->filesProgress(), QList<qreal>(3, 0.0));
    // Counting starts again from nothing: bytes left over from pieces 0, 2 and 3 would make a.bin
    // and c.bin too large here.
    EXPECT_EQ(refresh({1}), (QList<qreal> {3616 / 20000.0, 1.0, 2768 / 30000.0}));
}

TEST_F(TorrentStatusTest, ProgressAndSeenCompleteTimes)
{
    TorrentImpl *torrent = addTorrent(true, true, {.name = u"f.bin"_s, .files = {{{}, 100000}}}, false);
    ASSERT_NE(torrent, nullptr);

    lt::torrent_status nativeStatus = status(torrent);
    nativeStatus.state = lt::torrent_status::downloading;
    // With nothing wanted the progress has to be 0 and not the result of 0 / 0.
    nativeStatus.total_wanted = 0;
    nativeStatus.total_wanted_done = 0;
    nativeStatus.last_seen_complete = 1000;
    torrent->handleStateUpdate(nativeStatus);
    EXPECT_EQ(torrent->progress(), 0.0);
    EXPECT_EQ(torrent->lastSeenComplete(), QDateTime::fromSecsSinceEpoch(1000));

    // While files are checked, progress is the engine's own figure and not done / wanted, which
    // would still be 0. 0.25 has an exact binary form, so the float can be compared for equality.
    nativeStatus.state = lt::torrent_status::checking_files;
    nativeStatus.progress = 0.25f;
    nativeStatus.total_wanted = 100000;
    // Once seen, a time of 0 is the start of the epoch, not "never".
    nativeStatus.last_seen_complete = 0;
    torrent->handleStateUpdate(nativeStatus);
    EXPECT_EQ(torrent->progress(), 0.25);
    EXPECT_EQ(torrent->lastSeenComplete(), QDateTime::fromSecsSinceEpoch(0));

    nativeStatus.state = lt::torrent_status::downloading;
    // More done than wanted is passed on as it is, 150000 / 100000 = 1.5, and logged once with
    // both numbers.
    nativeStatus.total_wanted_done = 150000;
    torrent->handleStateUpdate(nativeStatus);
    EXPECT_EQ(torrent->progress(), 1.5);
    EXPECT_EQ(logMessagesContaining(u"Unexpected data detected. Torrent: f.bin. Data: total_wanted=100000 total_wanted_done=150000."_s).size(), 1);
}
