/*
 * Checks how a session pauses, resumes, refreshes and shuts down while it holds torrents. The
 * fixture builds small torrents with trackers on loopback and turns queueing on before a session
 * exists; the tests add them and then watch the session's signals or read the files left in the
 * profile. Where unsaved changes matter, settle first runs the event loop until the torrent's
 * record is written, so that whatever follows is the only thing still to be saved.
 */
#include <libtorrent/session.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>

#include "core/path.h"
#include "session/sessionimpl.h"
#include "settings/profile.h"
#include "support/loopbackpeer.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/peeraddress.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"
#include "torrent/trackerentrystatus.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    class SessionRunStateTest : public TorrentsFixture
    {
    protected:
        void SetUp() override
        {
            TorrentsFixture::SetUp();
            // The base SetUp has to come first, as it opens the store. Queueing gives unfinished
            // torrents a position, which the shutdown test reads back from the queue file.
            storeSetting(sessionKey(u"QueueingSystemEnabled"_s), true);
        }

        // A stopped torrent with its content in place and two trackers.
        QByteArray torrentData(const QString &name)
        {
            TorrentFixtures::Spec spec;
            spec.name = name;
            spec.files = {{u"f.bin"_s, 40000}};
            // Each inner list is a tier of its own, so the second tracker ends up in tier 1, as
            // the pause test expects.
            spec.trackerTiers = {{u"http://127.0.0.1:9/announce"_s}, {u"http://127.0.0.1:9/announce2"_s}};
            return TorrentFixtures::create(spec, m_content.filePath(u"seed"_s));
        }

        // For content that already lies in the seed folder: without checking, the files are taken
        // as complete. Automatic management is off so that the given path is used. Tests that need
        // a download point the path elsewhere and turn checking back on.
        AddTorrentParams seedParams() const
        {
            AddTorrentParams params;
            params.savePath = Path(m_content.filePath(u"seed"_s));
            params.useAutoTMM = false;
            params.skipChecking = true;
            return params;
        }

        static Path backupFile(const QString &name)
        {
            return specialFolderLocation(SpecialFolder::Data) / Path(u"BT_backup"_s) / Path(name);
        }

        // Lets the event loop run until the torrent's own record has been written.
        static bool settle(const Torrent *torrent)
        {
            // Both conditions are needed: the file may exist but be older than the latest change,
            // and needSaveResumeData tells whether one is still to be written. The result is false
            // if the wait runs out, so callers assert it.
            const Path record = backupFile(torrent->id().toString() + u".fastresume");
            return TestUtils::waitFor([&record, torrent]
            {
                return record.exists() && !static_cast<const TorrentImpl *>(torrent)->needSaveResumeData();
            });
        }
    };
}

TEST_F(SessionRunStateTest, PauseBeforeRestoringHoldsTheEngineUntilResumed)
{
    SessionImpl *session = startSession();
    // No event loop has run yet, so pause is certain to arrive during startup.
    ASSERT_FALSE(session->isRestored());
    QSignalSpy pausedSpy {session, &Session::paused};
    session->pause();
    EXPECT_EQ(pausedSpy.count(), 1);
    EXPECT_TRUE(session->isPaused());

    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
    EXPECT_TRUE(session->nativeSession()->is_paused());
    // Both effects are checked right after the call, so resuming may not wait for the event loop.
    session->resume();
    EXPECT_FALSE(session->isPaused());
    EXPECT_FALSE(session->nativeSession()->is_paused());
}

TEST_F(SessionRunStateTest, PauseResetsTheTrackerStatusesOfEveryTorrent)
{
    SessionImpl *session = startRestoredSession();
    for (const QString &name : {u"first"_s, u"second"_s, u"third"_s})
        ASSERT_NE(addTorrent(torrentData(name), seedParams()), nullptr);

    // Connected after the torrents were added, so that it counts only what the pause sends.
    QSignalSpy trackersSpy {session, &Session::trackerEntryStatusesUpdated};
    session->pause();
    // One signal for each of the three torrents, sent within the call itself.
    ASSERT_EQ(trackersSpy.count(), 3);
    for (const QList<QVariant> &arguments : std::as_const(trackersSpy))
    {
        // The second argument maps each tracker URL to its status. A hash has no fixed order, so
        // the keys are sorted before they are compared.
        const auto statuses = arguments.at(1).value<QHash<QString, TrackerEntryStatus>>();
        QStringList urls = statuses.keys();
        urls.sort();
        EXPECT_EQ(urls, QStringList({u"http://127.0.0.1:9/announce"_s, u"http://127.0.0.1:9/announce2"_s}));
        for (const TrackerEntryStatus &status : statuses)
            EXPECT_EQ(status.state, TrackerAnnounceState::NotContacted);
    }
    // Resetting the statuses must leave the tracker list itself alone, including order and tiers.
    for (const Torrent *torrent : session->torrents())
    {
        ASSERT_EQ(torrent->trackers().size(), 2);
        EXPECT_EQ(torrent->trackers().at(1).url, u"http://127.0.0.1:9/announce2"_s);
        EXPECT_EQ(torrent->trackers().at(1).tier, 1);
    }

    // Already paused: nothing happens again.
    session->pause();
    EXPECT_EQ(trackersSpy.count(), 3);
}

TEST_F(SessionRunStateTest, ShutdownSavesChangesMadeJustBefore)
{
    SessionImpl *session = startRestoredSession();
    // Still to be downloaded, so it has a place in the queue.
    AddTorrentParams params = seedParams();
    // Nothing lies in this folder and checking is on, so the torrent is found to be incomplete.
    params.savePath = Path(m_content.filePath(u"empty"_s));
    params.skipChecking = false;
    Torrent *first = addTorrent(torrentData(u"first"_s), params);
    ASSERT_NE(first, nullptr);
    // Kept as a value, because the torrent goes away with the session while its id is needed
    // afterwards.
    const TorrentID firstID = first->id();
    // The record from adding is written first. Otherwise that write could carry the changes below,
    // and the shutdown would not have to save them itself.
    ASSERT_TRUE(settle(first));

    // Changes only this program knows about, made with no event-loop pass
    // before the shutdown.
    first->setRatioLimit(5);
    first->setName(u"renamed"_s);
    Session::freeInstance();

    // The queue file holds one id per line. It is read before the restart, while it is still as
    // the shutdown left it.
    const QByteArray queue = TestUtils::readAll(backupFile(u"queue"_s).data());
    EXPECT_TRUE(queue.startsWith(QByteArray(firstID.toString().toLatin1() + '\n'))) << queue.toStdString();

    session = restartSession();
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
    const Torrent *restored = session->getTorrent(firstID);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->ratioLimit(), 5);
    EXPECT_EQ(restored->name(), u"renamed"_s);
    EXPECT_TRUE(logMessagesContaining(u"Aborted saving resume data"_s).isEmpty());
}

TEST_F(SessionRunStateTest, OneRefreshAtATimeAtTheIntervalInForce)
{
    storeSetting(sessionKey(u"RefreshInterval"_s), 100);
    SessionImpl *session = startRestoredSession();
    QSignalSpy statsSpy {session, &Session::statsUpdated};
    // Returns the milliseconds until count more updates have come. The target starts from the
    // number seen so far, so earlier updates do not shorten the time.
    const auto timeOfAnswers = [&statsSpy](const int count)
    {
        QElapsedTimer timer;
        timer.start();
        const qsizetype target = statsSpy.count() + count;
        EXPECT_TRUE(TestUtils::waitFor([&statsSpy, target] { return statsSpy.count() >= target; }));
        return timer.elapsed();
    };

    // Each cycle waits for both answers of the one before: were a second
    // cycle armed, answers would come twice as often or more.
    ASSERT_TRUE(TestUtils::waitFor([&statsSpy] { return !statsSpy.isEmpty(); }));
    // At one update per 100 ms, ten take about 900 to 1000 ms, as the first may already be under
    // way. At twice the rate they would take about 500 and miss the bound.
    EXPECT_GE(timeOfAnswers(10), 800);

    // A new interval applies from the next arming on.
    session->setRefreshInterval(250);
    // The update already under way still runs on the old 100 ms and is left out. The next four
    // then take about 1000 ms, where the old interval would give about 400.
    timeOfAnswers(1);
    EXPECT_GE(timeOfAnswers(4), 900);
}

TEST_F(SessionRunStateTest, AllFinishedWaitsForEveryRunningTorrent)
{
    storeSetting(sessionKey(u"BTProtocol"_s), u"TCP"_s);
    SessionImpl *session = startRestoredSession();
    const QByteArray wanted = torrentData(u"wanted"_s);

    // The other side: a bare engine seeding the content, TCP only.
    TestUtils::LoopbackPeer seeder;
    seeder.seed(wanted, m_content.filePath(u"seed"_s));
    // Port 0 would mean that the seeder is not listening, and the wait for the download below
    // would only time out.
    ASSERT_NE(seeder.port(), 0);

    AddTorrentParams params = seedParams();
    params.savePath = Path(m_content.filePath(u"dl"_s));
    params.skipChecking = false;
    // Running with no peer that has it: it never finishes.
    Torrent *stalled = addTorrent(torrentData(u"stalled"_s), params);
    ASSERT_NE(stalled, nullptr);
    stalled->start();
    Torrent *torrent = addTorrent(wanted, params);
    ASSERT_NE(torrent, nullptr);
    torrent->start();
    // The check of the empty folder has to be over before the peer is connected, so that the
    // torrent is ready to download.
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return !torrent->isChecking(); }));

    QSignalSpy finishedSpy {session, &Session::torrentFinished};
    QSignalSpy allFinishedSpy {session, &Session::allTorrentsFinished};
    PeerAddress address;
    address.ip = QHostAddress(QHostAddress::LocalHost);
    address.port = seeder.port();
    // The trackers offer no peers and discovery is off, so the seeder's address is handed over
    // directly.
    ASSERT_TRUE(torrent->connectPeer(address));
    ASSERT_TRUE(TestUtils::waitFor([&finishedSpy] { return !finishedSpy.isEmpty(); }));

    EXPECT_EQ(finishedSpy.count(), 1);
    EXPECT_EQ(finishedSpy.first().first().value<Torrent *>(), torrent);
    EXPECT_EQ(logMessagesContaining(u"Torrent download finished. Torrent: \"wanted\""_s).size(), 1);
    // The stalled torrent is still running and unfinished, so one finished download must not be
    // reported as all of them.
    EXPECT_EQ(allFinishedSpy.count(), 0);
}
