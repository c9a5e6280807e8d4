#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "network/portforwarder.h"
#include "session/sessionimpl.h"
#include "sessionfixture.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

// Inside the test's network namespace there is no router: UPnP finds no
// multicast device and NAT-PMP no default route, so the engine maps nothing
// and nothing leaves the machine. What the tests see is the engine's switches
// and the session's log.
namespace
{
    const QString ON_LINE = u"UPnP/NAT-PMP support: ON"_s;
    const QString OFF_LINE = u"UPnP/NAT-PMP support: OFF"_s;

    bool engineMapsPorts(const SessionImpl *session)
    {
        const lt::settings_pack settings = session->nativeSession()->get_settings();
        return settings.get_bool(lt::settings_pack::enable_upnp) && settings.get_bool(lt::settings_pack::enable_natpmp);
    }

    bool engineMapsNoPorts(const SessionImpl *session)
    {
        const lt::settings_pack settings = session->nativeSession()->get_settings();
        return !settings.get_bool(lt::settings_pack::enable_upnp) && !settings.get_bool(lt::settings_pack::enable_natpmp);
    }

    // Every job posted to the session's worker before has run.
    void drainWorker(SessionImpl *session)
    {
        bool done = false;
        session->invokeAsync([] {}, [&done] { done = true; });
        ASSERT_TRUE(TestUtils::waitFor([&done] { return done; }));
    }

    class PortForwarderImplTest : public SessionFixture
    {
    };
}

TEST_F(PortForwarderImplTest, SwitchTurnsTheEngineOnAndOff)
{
    storeSetting(u"Network/PortForwardingEnabled"_s, true);
    SessionImpl *session = startSession();
    Net::PortForwarder *forwarder = Net::PortForwarder::instance();
    ASSERT_NE(forwarder, nullptr);
    EXPECT_TRUE(forwarder->isEnabled());
    ASSERT_TRUE(TestUtils::waitForLog(ON_LINE));
    EXPECT_TRUE(engineMapsPorts(session));

    forwarder->setPorts(u"webui"_s, {9000});
    forwarder->setPorts(u"embeddedTracker"_s, {9000, 9001});
    forwarder->removePorts(u"webui"_s);
    // Already on: nothing is asked of the session.
    forwarder->setEnabled(true);
    drainWorker(session);
    EXPECT_EQ(logMessagesContaining(ON_LINE).size(), 1);

    forwarder->setEnabled(false);
    ASSERT_TRUE(TestUtils::waitForLog(OFF_LINE));
    EXPECT_TRUE(engineMapsNoPorts(session));
    EXPECT_EQ(storedSetting(u"Network/PortForwardingEnabled"_s), QVariant(false));
    forwarder->setEnabled(false);
    drainWorker(session);
    EXPECT_EQ(logMessagesContaining(OFF_LINE).size(), 1);

    // Back on, the profiles' ports are handed over again.
    forwarder->setEnabled(true);
    ASSERT_TRUE(TestUtils::waitForLog(ON_LINE, 2));
    EXPECT_TRUE(engineMapsPorts(session));

    // Destroying the forwarder switches the engine's port mapping off.
    delete forwarder;
    EXPECT_EQ(Net::PortForwarder::instance(), nullptr);
    ASSERT_TRUE(TestUtils::waitForLog(OFF_LINE, 2));
    EXPECT_TRUE(engineMapsNoPorts(session));
}

TEST_F(PortForwarderImplTest, OffMapsNothing)
{
    SessionImpl *session = startSession();
    Net::PortForwarder *forwarder = Net::PortForwarder::instance();
    ASSERT_NE(forwarder, nullptr);
    EXPECT_FALSE(forwarder->isEnabled());

    forwarder->setPorts(u"webui"_s, {9000});
    drainWorker(session);
    EXPECT_TRUE(engineMapsNoPorts(session));
    EXPECT_TRUE(logMessagesContaining(u"UPnP/NAT-PMP"_s).isEmpty());
}

TEST_F(PortForwarderImplTest, UnreadableSwitchReadsAsOn)
{
    for (const QVariant &stored : {QVariant(), QVariant(u"maybe"_s)})
    {
        if (stored.isNull())
            removeSetting(u"Network/PortForwardingEnabled"_s);
        else
            storeSetting(u"Network/PortForwardingEnabled"_s, stored);
        SessionImpl *session = startSession();
        EXPECT_TRUE(Net::PortForwarder::instance()->isEnabled());
        ASSERT_TRUE(TestUtils::waitFor([session] { return engineMapsPorts(session); }));
        BitTorrent::Session::freeInstance();
        EXPECT_EQ(Net::PortForwarder::instance(), nullptr);
    }
}
