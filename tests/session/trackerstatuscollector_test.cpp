/*
 * Lets a torrent announce to a tracker on the loopback address and checks the status the session
 * records for it: a normal reply, a refused connection and a failure reason sent by the tracker.
 * The fixture starts the session and begins recording its status updates before a torrent is
 * added. A test then prepares its tracker, adds the torrent and polls with waitForState(), which
 * also checks that the state was announced by a signal.
 */
#include <algorithm>
#include <memory>
#include <optional>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>

#include "support/printers.h"
#include "support/testhttpserver.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"
#include "torrent/trackerentrystatus.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // Two made-up peers in compact form, 127.0.0.1 on ports 40001 and 40002.
    const QByteArray TWO_PEERS {"\x7f\x00\x00\x01\x9c\x41\x7f\x00\x00\x01\x9c\x42", 12};

    class TrackerStatusCollectorTest : public TorrentsFixture
    {
    protected:
        // A running torrent without its content, so that it announces at once.
        Torrent *addAnnouncingTorrent(const QString &trackerURL)
        {
            TorrentFixtures::Spec spec;
            spec.files = {{u"f.bin"_s, 40000}};
            spec.trackerTiers = {{trackerURL}};
            const auto descriptor = TorrentDescriptor::load(TorrentFixtures::createWithoutContent(spec));
            if (!descriptor)
                return nullptr;

            AddTorrentParams params;
            params.savePath = Path(m_content.filePath(u"dl"_s));
            params.useAutoTMM = false;
            params.addStopped = false;
            // The spy has to exist before the call, or an early signal would be missed. A true
            // result from addTorrent() does not give the torrent itself; the pointer comes with
            // the signal.
            QSignalSpy addedSpy {m_session, &Session::torrentAdded};
            if (!m_session->addTorrent(*descriptor, params)
                    || !TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
            {
                return nullptr;
            }
            return addedSpy.first().first().value<Torrent *>();
        }

        // Waits until the torrent's record of the tracker is in the state,
        // which the session has announced, and returns the record.
        // The reply's peer count may come with the update after the one that
        // first shows the tracker working.
        std::optional<TrackerEntryStatus> waitForState(const Torrent *torrent, const QString &url, const TrackerAnnounceState state
                , const int numPeers = -1)
        {
            // Empty when the torrent does not list the URL, which is different from a tracker that
            // is listed but in another state.
            const auto recordOf = [torrent, &url]() -> std::optional<TrackerEntryStatus>
            {
                for (const TrackerEntryStatus &status : torrent->trackers())
                {
                    if (status.url == url)
                        return status;
                }
                return std::nullopt;
            };
            // The peer count must match exactly. The default of -1 therefore waits for a record
            // without a count, while the answering tracker passes 2.
            const auto reached = [state, numPeers](const TrackerEntryStatus &status)
            {
                return (status.state == state) && (status.numPeers == numPeers);
            };
            // On a timeout the last record is returned as it is, so the caller's own checks show
            // which value was wrong.
            if (!TestUtils::waitFor([&] { return recordOf() && reached(*recordOf()); }))
                return recordOf();

            // Looks through the recorded signals, since the matching one need not be the last.
            // Argument 0 is the torrent and argument 1 a hash keyed by tracker URL. contains() is
            // checked first because value() would return a default record for a missing key.
            const bool announced = std::any_of(m_updatedSpy->cbegin(), m_updatedSpy->cend(), [&](const QList<QVariant> &arguments)
            {
                const auto statuses = arguments.at(1).value<QHash<QString, TrackerEntryStatus>>();
                return (arguments.at(0).value<Torrent *>() == torrent) && statuses.contains(url) && reached(statuses.value(url));
            });
            EXPECT_TRUE(announced);
            return recordOf();
        }

        void SetUp() override
        {
            TorrentsFixture::SetUp();
            m_session = startRestoredSession();
            // Needs the session from the line above, and must be in place before a test adds its
            // torrent so that no update is lost.
            m_updatedSpy = std::make_unique<QSignalSpy>(m_session, &Session::trackerEntryStatusesUpdated);
        }

        void TearDown() override
        {
            // Undoes SetUp() in reverse: the spy goes before the base class cleans up.
            m_updatedSpy.reset();
            TorrentsFixture::TearDown();
        }

        SessionImpl *m_session = nullptr;
        std::unique_ptr<QSignalSpy> m_updatedSpy;
    };
}

// The tracker's reply shows as a working tracker with the peers it gave and
// its scrape figures, per local endpoint as well.
TEST_F(TrackerStatusCollectorTest, AnsweringTrackerIsWorkingWithItsCounts)
{
    TestHttpServer tracker;
    // The route is set before the torrent is added, because the announce follows at once. In this
    // bencoded reply "complete" becomes the seeds (5), "incomplete" the leeches (3) and
    // "downloaded" stays 7. The "12:" is the byte length of TWO_PEERS, two peers of four address
    // bytes and two port bytes, so it has to change along with that constant.
    tracker.route("/announce", TestHttpServer::text(
            "d8:completei5e10:downloadedi7e10:incompletei3e8:intervali1800e5:peers12:" + TWO_PEERS + "e"));
    const QString url = tracker.url(u"/announce"_s);
    const Torrent *torrent = addAnnouncingTorrent(url);
    ASSERT_NE(torrent, nullptr);

    const std::optional<TrackerEntryStatus> status = waitForState(torrent, url, TrackerAnnounceState::Working, 2);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, TrackerAnnounceState::Working);
    EXPECT_EQ(status->numPeers, 2);
    EXPECT_EQ(status->numSeeds, 5);
    EXPECT_EQ(status->numLeeches, 3);
    EXPECT_EQ(status->numDownloaded, 7);
    EXPECT_TRUE(status->message.isEmpty());
    // The reply asks for an interval of 1800 seconds, so the next announce lies in the future.
    EXPECT_GT(status->nextAnnounceTime, lt::clock_type::now());
    // Without this check an empty list would skip the loop and pass.
    ASSERT_FALSE(status->endpoints.isEmpty());
    for (const TrackerEndpointStatus &endpoint : status->endpoints)
    {
        // The local port is not known beforehand, so just the address part is compared.
        EXPECT_TRUE(endpoint.name.startsWith(u"127.0.0.1:"_s)) << endpoint.name.toStdString();
        EXPECT_EQ(endpoint.btVersion, 1);
        EXPECT_EQ(endpoint.state, TrackerAnnounceState::Working);
        EXPECT_EQ(endpoint.numPeers, 2);
    }
}

TEST_F(TrackerStatusCollectorTest, TrackerWhereNothingListensIsNotWorking)
{
    // Listening on port 0 lets the system pick a free port, and closing the server again leaves
    // nobody behind it. The port must be read before close(), as a server that is not listening
    // reports 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString url = u"http://127.0.0.1:%1/announce"_s.arg(closed.serverPort());
    closed.close();
    const Torrent *torrent = addAnnouncingTorrent(url);
    ASSERT_NE(torrent, nullptr);

    const std::optional<TrackerEntryStatus> status = waitForState(torrent, url, TrackerAnnounceState::NotWorking);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, TrackerAnnounceState::NotWorking);
    // The engine's own words for the refused connection.
    EXPECT_TRUE(status->message.contains(u"refused"_s, Qt::CaseInsensitive)) << status->message.toStdString();
    EXPECT_EQ(status->numPeers, -1);
}

TEST_F(TrackerStatusCollectorTest, FailureReasonOfTheTrackerIsShown)
{
    TestHttpServer tracker;
    // The lengths are part of the format: "failure reason" has 14 characters and "torrent not
    // allowed" has 19. The HTTP exchange itself succeeds, so the state must be TrackerError and
    // not NotWorking.
    tracker.route("/announce", TestHttpServer::text("d14:failure reason19:torrent not allowede"));
    const QString url = tracker.url(u"/announce"_s);
    const Torrent *torrent = addAnnouncingTorrent(url);
    ASSERT_NE(torrent, nullptr);

    const std::optional<TrackerEntryStatus> status = waitForState(torrent, url, TrackerAnnounceState::TrackerError);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, TrackerAnnounceState::TrackerError);
    EXPECT_EQ(status->message, u"torrent not allowed"_s);
}
