/*
 * Checks the embedded tracker from outside, by connecting to its port over TCP. The port comes
 * from Preferences and the switch from the session, so a test sets the port first and then enables
 * the tracker or starts the session.
 */
#include <QHostAddress>
#include <QTcpServer>

#include "sessionfixture.h"
#include "support/rawhttpclient.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace BitTorrent;

namespace
{
    using SessionTrackerTest = SessionFixture;

    // Port 0 lets the system pick a free one. The probe closes on return, which releases the port
    // for the tracker.
    quint16 freeDualStackPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::Any, 0);
        return probe.serverPort();
    }

    bool acceptsConnections(const quint16 port)
    {
        return TestUtils::RawHttpClient(port, 2s).isConnected();
    }
}

TEST_F(SessionTrackerTest, SwitchFollowsTheSettingAndTakesUpANewPort)
{
    const quint16 port = freeDualStackPort();
    Preferences::instance()->setTrackerPort(port);
    SessionImpl *session = startSession();
    EXPECT_FALSE(session->isTrackerEnabled());
    EXPECT_FALSE(acceptsConnections(port));

    session->setTrackerEnabled(true);
    EXPECT_TRUE(acceptsConnections(port));
    EXPECT_EQ(storedSetting(u"BitTorrent/TrackerEnabled"_s), true);

    // Switching it on again applies a changed port.
    const quint16 newPort = freeDualStackPort();
    Preferences::instance()->setTrackerPort(newPort);
    // Already enabled, yet the call must not be skipped as unchanged: it moves the tracker, and
    // the old port has to close.
    session->setTrackerEnabled(true);
    EXPECT_TRUE(acceptsConnections(newPort));
    EXPECT_FALSE(acceptsConnections(port));

    session->setTrackerEnabled(false);
    EXPECT_FALSE(session->isTrackerEnabled());
    EXPECT_FALSE(acceptsConnections(newPort));
}

TEST_F(SessionTrackerTest, StartsWithTheSessionOnlyWhenEnabled)
{
    const quint16 port = freeDualStackPort();
    Preferences::instance()->setTrackerPort(port);
    // Stored before the start, so no setter is involved.
    storeSetting(u"BitTorrent/TrackerEnabled"_s, true);

    startSession();
    EXPECT_TRUE(acceptsConnections(port));
    // Exactly one message also rules out a second start of the listener.
    EXPECT_EQ(logMessagesContaining(u"Embedded Tracker: Now listening on IP: 0.0.0.0, port: %1"_s.arg(port)).size(), 1);

    storeSetting(u"BitTorrent/TrackerEnabled"_s, false);
    restartSession();
    EXPECT_FALSE(acceptsConnections(port));
}
