/*
 * Checks which extra trackers a newly added torrent gets from the configured list and from a list
 * downloaded over HTTP, and in which tiers they land. Settings are stored before the session
 * starts and reads them; then torrents from torrentData() are added and trackerList() turns the
 * result into sorted text to compare. Downloads come from the local m_server and end
 * asynchronously, so the tests wait for a log message before they look at the list.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "network/downloadmanager.h"
#include "session/trackerlistfilter.h"
#include "support/logmessages.h"
#include "support/printers.h"
#include "support/testhttpserver.h"
#include "support/torrentfixtures.h"
#include "torrent/trackerentrystatus.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    class AdditionalTrackersTest : public TorrentsFixture
    {
    protected:
        void SetUp() override
        {
            TorrentsFixture::SetUp();
            Net::DownloadManager::initInstance();
        }

        void TearDown() override
        {
            // As the application does: the session goes before the download
            // manager, and the manager (which saves its cookies to the
            // preferences) before the preferences.
            BitTorrent::Session::freeInstance();
            Net::DownloadManager::freeInstance();
            TorrentsFixture::TearDown();
        }

        // The name and the private flag are part of the hashed info dictionary, so a new name
        // gives a new torrent instead of a duplicate. The two own tiers, 0 and 1, mean that added
        // trackers start at tier 2.
        QByteArray torrentData(const QString &name, const bool isPrivate = false) const
        {
            TorrentFixtures::Spec spec;
            spec.name = name;
            spec.files = {{u"f.bin"_s, 100}};
            spec.isPrivate = isPrivate;
            spec.trackerTiers = {{u"http://own0.example/announce"_s, u"http://own0b.example/announce"_s}
                    , {u"http://own1.example/announce"_s}};
            return TorrentFixtures::create(spec, m_content.path());
        }

        // "url@tier" for each of the torrent's trackers, sorted: the engine
        // shuffles the trackers of one tier.
        static QStringList trackerList(const Torrent *torrent)
        {
            QStringList result;
            for (const TrackerEntryStatus &status : torrent->trackers())
                result.append(u"%1@%2"_s.arg(status.url).arg(status.tier));
            result.sort();
            return result;
        }

        static QStringList sorted(QStringList list)
        {
            list.sort();
            return list;
        }

        // Destroyed with the fixture object, after TearDown() has freed the session and the
        // download manager, so it outlives their requests.
        TestHttpServer m_server;
    };

    // Kept in sorted order ('.' comes before 'b'), since some tests compare it with trackerList()
    // without sorting it.
    const QStringList OWN_TRACKERS {
        u"http://own0.example/announce@0"_s,
        u"http://own0b.example/announce@0"_s,
        u"http://own1.example/announce@1"_s,
    };
}

TEST_F(AdditionalTrackersTest, ConfiguredTrackersGoBelowTheTorrentsOwnTiers)
{
    storeSetting(sessionKey(u"AddTrackersEnabled"_s), true);
    // Each blank line raises the tier by one: a starts at 0, b follows one blank line at 1, c two
    // more at 3. Shifted by the torrent's own two tiers that gives 2, 3 and 5. The spaces around b
    // must go.
    storeSetting(sessionKey(u"AdditionalTrackers"_s), u"http://a.example/announce\n\n  udp://b.example:80  \n\n\nhttp://c.example/announce\n"_s);
    SessionImpl *session = startRestoredSession();

    Torrent *torrent = addTorrent(torrentData(u"public"_s));
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(trackerList(torrent), sorted(OWN_TRACKERS + QStringList({
        u"http://a.example/announce@2"_s, u"udp://b.example:80@3"_s, u"http://c.example/announce@5"_s})));

    // A private torrent keeps to its own trackers, unless its privacy cannot be told yet.
    torrent = addTorrent(torrentData(u"private"_s, true));
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(trackerList(torrent), OWN_TRACKERS);

    session->setAdditionalTrackers(u"udp://d.example:1"_s);
    const auto privateDescriptor = TorrentDescriptor::load(torrentData(u"private by magnet"_s, true));
    ASSERT_TRUE(privateDescriptor);
    // The link carries just the v1 hash, so the session cannot see the private flag yet. Without
    // trackers of its own, the torrent takes the extra one at tier 0.
    const auto magnet = TorrentDescriptor::parse(u"magnet:?xt=urn:btih:"_s + privateDescriptor->infoHash().v1().toString());
    ASSERT_TRUE(magnet);
    torrent = addTorrent(*magnet);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(trackerList(torrent), (QStringList {u"udp://d.example:1@0"_s}));

    session->setAddTrackersEnabled(false);
    EXPECT_EQ(storedSetting(sessionKey(u"AddTrackersEnabled"_s)).toBool(), false);
    torrent = addTorrent(torrentData(u"plain"_s));
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(trackerList(torrent), OWN_TRACKERS);
}

TEST_F(AdditionalTrackersTest, ListFromURL)
{
    // The HTML line and the file URL are to be filtered out, while the blank line and the CRLF
    // line ends stay. That leaves u1 and u2 one blank line apart, and so one tier.
    const QByteArray served = "udp://u1.example:80/announce\r\n"
            "<html>not a tracker</html>\r\n"
            "\r\n"
            "file:///etc/passwd\r\n"
            "https://u2.example/announce\r\n";
    m_server.route("/list", TestHttpServer::text(served));
    m_server.route("/other", TestHttpServer::text("http://other.example/announce"));
    m_server.route("/missing", [](const TestHttpServer::Request &, QTcpSocket *socket) { TestHttpServer::reply(socket, 404); });

    storeSetting(sessionKey(u"AddTrackersEnabled"_s), true);
    storeSetting(sessionKey(u"AdditionalTrackers"_s), u"http://setting.example/announce"_s);
    SessionImpl *session = startRestoredSession();

    // Off: a new URL downloads nothing.
    session->setAdditionalTrackersURL(u"  %1  "_s.arg(m_server.url(u"/list"_s)));
    EXPECT_EQ(session->additionalTrackersURL(), m_server.url(u"/list"_s));
    EXPECT_TRUE(m_server.requests().isEmpty());

    session->setAddTrackersFromURLEnabled(true);
    ASSERT_TRUE(TestUtils::waitForLog(u"Tracker list updated"_s));
    // A single request also shows that the URL set earlier, while the feature was off, caused no
    // download of its own.
    EXPECT_EQ(m_server.requestsTo("/list").size(), 1);
    EXPECT_EQ(session->additionalTrackersFromURL(), filterTrackerList(QString::fromUtf8(served)));
    EXPECT_EQ(session->additionalTrackersFromURL()
            , u"udp://u1.example:80/announce\r\n\r\nhttps://u2.example/announce\r\n"_s);

    Torrent *torrent = addTorrent(torrentData(u"first"_s));
    ASSERT_NE(torrent, nullptr);
    // The downloaded list starts in the tier after the last configured tracker: setting at 2, u1
    // at 3, and u2 at 4 after the blank line.
    EXPECT_EQ(trackerList(torrent), sorted(OWN_TRACKERS + QStringList({
        u"http://setting.example/announce@2"_s,
        u"udp://u1.example:80/announce@3"_s, u"https://u2.example/announce@4"_s})));

    // A failed download keeps the list it had.
    session->setAdditionalTrackersURL(m_server.url(u"/missing"_s));
    ASSERT_TRUE(TestUtils::waitForLog(u"Failed to update tracker list. Reason: \""_s));
    EXPECT_EQ(logMessagesContaining(u"Tracker list updated"_s).size(), 1);
    EXPECT_FALSE(session->additionalTrackersFromURL().isEmpty());

    session->setAdditionalTrackersURL(m_server.url(u"/other"_s));
    // The log still holds the first success, so the wait asks for a second one; a plain wait would
    // end at once.
    ASSERT_TRUE(TestUtils::waitForLog(u"Tracker list updated"_s, 2));
    EXPECT_EQ(session->additionalTrackersFromURL(), u"http://other.example/announce"_s);

    // A blank URL empties the list at once.
    session->setAdditionalTrackersURL(u" "_s);
    EXPECT_EQ(session->additionalTrackersURL(), u""_s);
    EXPECT_EQ(session->additionalTrackersFromURL(), u""_s);

    session->setAdditionalTrackersURL(m_server.url(u"/other"_s));
    ASSERT_TRUE(TestUtils::waitForLog(u"Tracker list updated"_s, 3));
    // Switching off empties the downloaded list, but the configured tracker still goes to new
    // torrents.
    session->setAddTrackersFromURLEnabled(false);
    EXPECT_EQ(session->additionalTrackersFromURL(), u""_s);
    torrent = addTorrent(torrentData(u"second"_s));
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(trackerList(torrent), sorted(OWN_TRACKERS + QStringList {u"http://setting.example/announce@2"_s}));
}

TEST_F(AdditionalTrackersTest, DownloadedAtStartAndCappedInSize)
{
    m_server.route("/list", TestHttpServer::text("udp://start.example:80"));
    // One byte above the accepted size, so the download has to fail and leave the previous list in
    // force.
    m_server.route("/huge", TestHttpServer::text(QByteArray(MAX_TRACKER_LIST_SIZE + 1, '\n')));
    storeSetting(sessionKey(u"AddTrackersFromURLEnabled"_s), true);
    storeSetting(sessionKey(u"AdditionalTrackersURL"_s), m_server.url(u"/list"_s));

    // No setter is called before the first wait, so the start alone must fetch the stored URL.
    SessionImpl *session = startSession();
    ASSERT_TRUE(TestUtils::waitForLog(u"Tracker list updated"_s));
    EXPECT_EQ(session->additionalTrackersFromURL(), u"udp://start.example:80"_s);

    session->setAdditionalTrackersURL(m_server.url(u"/huge"_s));
    ASSERT_TRUE(TestUtils::waitForLog(u"Failed to update tracker list. Reason: \""_s));
    EXPECT_EQ(session->additionalTrackersFromURL(), u"udp://start.example:80"_s);
}
