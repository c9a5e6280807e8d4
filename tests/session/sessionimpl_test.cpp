/*
 * Drives a real session on a real libtorrent engine and checks what arrives there: listening
 * sockets, settings packs, peer classes and speed limits. Values are either stored before
 * startSession, which makes the session read them at its start, or changed through setters, whose
 * effect mostly reaches the engine on the next pass of the event loop. Tests that want to see the
 * outcome without that pass call loadLTSettings and inspect the pack it builds. Log lines are the
 * evidence where the session offers no getter, as with the port the system picked.
 */
#include <utility>

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_class_type_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <QCoreApplication>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>

#include "core/logger.h"
#include "settings/preferences.h"
#include "sessionfixture.h"
#include "support/logmessages.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    using SessionImplTest = SessionFixture;

    // The port the engine listens on, from its log line.
    int listeningPort(const QStringList &messages)
    {
        for (const QString &message : messages)
        {
            // The search text is 11 characters long, so mid(start + 11) begins at the number, and
            // chopped(1) drops the closing quote: a line ending in Port: "TCP/40123" gives 40123.
            // This needs the port to be the last thing on the line. With no such line the result
            // is -1.
            const qsizetype start = message.indexOf(u"Port: \"TCP/"_s);
            if (start >= 0)
                return QStringView(message).mid(start + 11).chopped(1).toInt();
        }
        return -1;
    }

    // Tells a string missing from the pack apart from one set to empty. get_str alone gives an
    // empty string for both, and some cases below expect an empty value that is really set.
    std::string readStr(const lt::settings_pack &pack, const int name)
    {
        return pack.has_val(name) ? pack.get_str(name) : std::string("<unset>");
    }
}

TEST_F(SessionImplTest, InstanceLifecycle)
{
    EXPECT_EQ(Session::instance(), nullptr);
    Session::initInstance();
    Session *first = Session::instance();
    ASSERT_NE(first, nullptr);
    // With a session in place this must neither replace it nor create another: pointers handed out
    // earlier stay valid.
    Session::initInstance();
    EXPECT_EQ(Session::instance(), first);

    Session::freeInstance();
    EXPECT_EQ(Session::instance(), nullptr);
    // The fixture's TearDown frees the session once more after the test, so freeing without one
    // has to do nothing.
    Session::freeInstance();
    EXPECT_EQ(Session::instance(), nullptr);
}

TEST_F(SessionImplTest, StartsWithItsIdentityAndProtocolLines)
{
    // With 7 stored here, the encryption line at the end of the list must read OFF.
    storeSetting(sessionKey(u"Encryption"_s), 7);
    startSession();

    const QStringList infoLines = TestUtils::logMessagesOfType(Log::Info);
    const QStringList expected {
        u"Peer ID: \"-zD5100-\""_s,
        u"HTTP User-Agent: \"Zendrix/5.1.0\""_s,
        u"Distributed Hash Table (DHT) support: OFF"_s,
        u"Local Peer Discovery support: OFF"_s,
        u"Peer Exchange (PeX) support: ON"_s,
        u"Anonymous mode: OFF"_s,
        u"Encryption support: OFF"_s,
    };
    // Only the first info lines are compared, in order, so later ones may change freely. The size
    // is asserted before, because mid would otherwise return a shorter list and hide which check
    // failed.
    ASSERT_GE(infoLines.size(), expected.size());
    EXPECT_EQ(infoLines.mid(0, expected.size()), expected);
}

TEST_F(SessionImplTest, EngineStaysPausedUntilRestored)
{
    SessionImpl *session = startSession();
    // Restoring needs passes of the event loop and none has run yet, so this early state can be
    // checked without a race.
    EXPECT_FALSE(session->isRestored());
    EXPECT_TRUE(session->nativeSession()->is_paused());

    // Both spies are connected before the first wait, so they cannot miss a signal. With no
    // torrents to restore, progress is reported a single time, straight at 100.
    QSignalSpy restoredSpy {session, &Session::restored};
    QSignalSpy progressSpy {session, &Session::startupProgressUpdated};
    ASSERT_TRUE(TestUtils::waitFor([&] { return session->isRestored(); }));
    EXPECT_EQ(restoredSpy.count(), 1);
    ASSERT_EQ(progressSpy.count(), 1);
    EXPECT_EQ(progressSpy.first().first().toInt(), 100);
    EXPECT_FALSE(session->nativeSession()->is_paused());

    EXPECT_EQ(session->torrentsCount(), 0);
    EXPECT_TRUE(session->torrents().isEmpty());
    EXPECT_EQ(session->getTorrent(TorrentID()), nullptr);
}

TEST_F(SessionImplTest, StartPausedKeepsTheEnginePausedAfterRestoring)
{
    storeSetting(sessionKey(u"StartPaused"_s), true);
    SessionImpl *session = startSession();
    ASSERT_TRUE(TestUtils::waitFor([&] { return session->isRestored(); }));
    // Two reasons to pause meet here: the one that holds the engine during startup ends with
    // restoring, the stored one does not. Session and engine must both still be paused.
    EXPECT_TRUE(session->isPaused());
    EXPECT_TRUE(session->nativeSession()->is_paused());
}

TEST_F(SessionImplTest, ListensOnLoopbackAndReportsIt)
{
    SessionImpl *session = startSession();
    const QString successText = u"Successfully listening on IP. IP: \"127.0.0.1\". Port: \"TCP/"_s;
    ASSERT_TRUE(TestUtils::waitForLog(successText));
    // The fixture's port 0 is passed on as it is, so this line shows 0. The port the system chose
    // appears only in the success line, from which it is read below.
    EXPECT_EQ(logMessagesContaining(u"Trying to listen on the following list of IP addresses: \"127.0.0.1:0\""_s).size(), 1);

    const int port = listeningPort(logMessagesContaining(successText));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    EXPECT_TRUE(socket.waitForConnected(5000));

    // The plug-in learns it only from a statistics report.
    EXPECT_FALSE(session->isListening());
    // This call only asks for the statistics; the report comes back later as an alert, so the
    // answer has to be waited for.
    session->nativeSession()->post_session_stats();
    EXPECT_TRUE(TestUtils::waitFor([&] { return session->isListening(); }));
}

TEST_F(SessionImplTest, ReportsAPortItCannotListenOn)
{
    // Given no port, listen takes a free one. The blocker lives until the end of the test and so
    // holds that port while the engine tries to bind it.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost));
    const int takenPort = blocker.serverPort();
    storeSetting(sessionKey(u"Port"_s), takenPort);
    startSession();

    // The text stops at the opening quote of the reason, whose wording comes from the system and
    // is not checked.
    const QString failure = u"Failed to listen on IP. IP: \"127.0.0.1\". Port: \"TCP/%1\". Reason: \""_s.arg(takenPort);
    ASSERT_TRUE(TestUtils::waitForLog(failure));
    // waitForLog looks at the text alone, so the full messages are searched again to see that this
    // one was logged as critical.
    bool critical = false;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
        critical |= (msg.message.startsWith(failure) && (msg.type == Log::Critical));
    EXPECT_TRUE(critical);
}

TEST_F(SessionImplTest, ListeningInterfacesFollowTheSettings)
{
    SessionImpl *session = startSession();
    // Lets work left pending by the start run first, so that it does not mix with the changes made
    // by the cases.
    QCoreApplication::processEvents();

    // One row: the interface, address, port and SSL switch to set, and the two strings the pack
    // must hold afterwards. An empty outgoing string is a value too: the key has to be present and
    // empty, as readStr would give <unset> if it were missing.
    struct Case
    {
        const char *name;
        QString iface;
        QString address;
        int port;
        bool ssl;
        std::string listen;
        std::string outgoing;
        QString logged;  // a critical line it must write, if any
    };
    const QList<Case> cases {
        {"any address", {}, {}, 6881, false, "0.0.0.0:6881,[::]:6881", "", {}},
        {"any address with SSL", {}, {}, 6881, true, "0.0.0.0:6881,0.0.0.0:8443s,[::]:6881,[::]:8443s", "", {}},
        {"all IPv4", {}, u"0.0.0.0"_s, 6881, false, "0.0.0.0:6881", "", {}},
        {"all IPv6", {}, u"::"_s, 6881, false, "[::]:6881", "", {}},
        {"loopback address", {}, u"127.0.0.1"_s, 6881, false, "127.0.0.1:6881", "127.0.0.1", {}},
        {"interface without address", u"lo"_s, {}, 6881, false, "lo:6881", "lo", {}},
        {"interface with all IPv4", u"lo"_s, u"0.0.0.0"_s, 6881, false, "127.0.0.1:6881", "127.0.0.1", {}},
        {"address nobody holds", {}, u"10.0.0.7"_s, 6881, false, "10.0.0.7:6881", "10.0.0.7"
            , u"Failed to find the configured network address to listen on. Address: \"10.0.0.7\""_s},
        {"invalid address", {}, u"999.1.1.1"_s, 6881, false, "999.1.1.1:6881", "999.1.1.1"
            , u"The configured network address is invalid. Address: \"999.1.1.1\""_s},
        {"unknown interface", u"nosuchif0"_s, {}, 6881, false, "nosuchif0:6881", "nosuchif0"
            , u"The configured network interface is invalid. Interface: \"nosuchif0\""_s},
        {"port zero", {}, u"127.0.0.1"_s, 0, false, "127.0.0.1:0", "127.0.0.1", {}},
    };

    // Set once for all rows; 8443 shows up only in the row that turns SSL on.
    session->setSSLPort(8443);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        session->setNetworkInterface(c.iface);
        session->setNetworkInterfaceAddress(c.address);
        session->setSSLEnabled(c.ssl);
        // Two changes so that the interfaces are due even when the port is unchanged.
        session->setPort(c.port + 1);
        session->setPort(c.port);

        // Building the pack also marks the interfaces as applied, so all checks of a row use this
        // one pack. A second call would no longer contain them, as the last check of the loop
        // confirms.
        const lt::settings_pack pack = session->loadLTSettings();
        EXPECT_EQ(readStr(pack, lt::settings_pack::listen_interfaces), c.listen);
        EXPECT_EQ(readStr(pack, lt::settings_pack::outgoing_interfaces), c.outgoing);
        // This key governs retries on other ports when a bind fails. It is sent only for a fixed
        // port, so the row with port 0, where the system picks, must not have it.
        EXPECT_EQ(pack.has_val(lt::settings_pack::max_retry_port_bind), (c.port > 0));
        if (!c.logged.isEmpty())
        {
            EXPECT_FALSE(logMessagesContaining(c.logged).isEmpty());
        }

        // Already applied: the next pack leaves the interfaces alone.
        EXPECT_FALSE(session->loadLTSettings().has_val(lt::settings_pack::listen_interfaces));
    }
}

TEST_F(SessionImplTest, ListeningValuesHoldingASeparatorAreRefused)
{
    // Stored ones are refused at start: the setting's default is used.
    storeSetting(sessionKey(u"Interface"_s), u"lo"_s);
    // The engine takes its interfaces as a list separated by commas, so a single value holding one
    // would be read as two entries.
    storeSetting(sessionKey(u"InterfaceAddress"_s), u"127.0.0.1,0.0.0.0"_s);
    SessionImpl *session = startSession();
    EXPECT_EQ(session->networkInterface(), u"lo"_s);
    EXPECT_TRUE(session->networkInterfaceAddress().isEmpty());
    EXPECT_EQ(logMessagesContaining(u"Refused a network address setting holding a comma or a blank. Address: \"127.0.0.1,0.0.0.0\""_s).size(), 1);

    // Set ones are refused too: the previous value stays and goes to the engine.
    session->setNetworkInterfaceAddress(u"127.0.0.1"_s);
    // The log shows a control character escaped.
    const std::pair<QString, QString> refusedAddresses[] {{u"127.0.0.1,0.0.0.0"_s, u"127.0.0.1,0.0.0.0"_s}
        , {u" 127.0.0.1"_s, u" 127.0.0.1"_s}, {u"127.0.0.1 ::"_s, u"127.0.0.1 ::"_s}, {u"127.0.0.1\t"_s, u"127.0.0.1\\t"_s}};
    for (const auto &[value, shown] : refusedAddresses)
    {
        const QString refusal = u"Refused a network address setting holding a comma or a blank. Address: \"%1\""_s.arg(shown);
        // The first value was already refused at the start and left the same line in the log.
        // Counting before and after makes sure that the new line belongs to this call.
        const qsizetype refusalsBefore = logMessagesContaining(refusal).size();
        session->setNetworkInterfaceAddress(value);
        EXPECT_EQ(session->networkInterfaceAddress(), u"127.0.0.1"_s);
        EXPECT_EQ(logMessagesContaining(refusal).size(), refusalsBefore + 1) << value.toStdString();
    }
    // Neither value has been logged before, so here exactly one line is expected for each, without
    // a count taken beforehand.
    for (const QString &value : {u"lo,eth0"_s, u"lo "_s})
    {
        session->setNetworkInterface(value);
        EXPECT_EQ(session->networkInterface(), u"lo"_s);
        EXPECT_EQ(logMessagesContaining(u"Refused a network interface setting holding a comma or a blank. Interface: \"%1\""_s
                .arg(value)).size(), 1) << value.toStdString();
    }
    // A refused value must not reach the store either, or it would come back at the next start.
    EXPECT_EQ(storedSetting(sessionKey(u"InterfaceAddress"_s)).toString(), u"127.0.0.1"_s);
    EXPECT_EQ(storedSetting(sessionKey(u"Interface"_s)).toString(), u"lo"_s);
    session->setPort(0);
    const lt::settings_pack pack = session->loadLTSettings();
    EXPECT_EQ(readStr(pack, lt::settings_pack::listen_interfaces), "127.0.0.1:0");
    EXPECT_EQ(readStr(pack, lt::settings_pack::outgoing_interfaces), "127.0.0.1");
    // The session is freed before the store is changed behind its back. restartSession then finds
    // no session to free and reads both values again from the settings file.
    Session::freeInstance();

    storeSetting(sessionKey(u"Interface"_s), u"lo lo"_s);
    session = restartSession();
    // Each value is judged by itself: the blank in "lo lo" costs only the interface, and the valid
    // address stored beside it stays.
    EXPECT_TRUE(session->networkInterface().isEmpty());
    EXPECT_EQ(session->networkInterfaceAddress(), u"127.0.0.1"_s);
}

TEST_F(SessionImplTest, BurstOfChangesIsAppliedOnceAfterTheEventLoopPass)
{
    SessionImpl *session = startSession();
    // The start makes its own attempt to listen. It has to be over before the lines are counted,
    // so that the difference comes from the burst alone.
    QCoreApplication::processEvents();
    const int triesBefore = logMessagesContaining(u"Trying to listen on"_s).size();

    session->setConnectionSpeed(77);
    session->setMaxConnections(123);
    session->setMaxUploads(45);
    session->setStopTrackerTimeout(9);
    session->setPort(0);
    // The address moves away and back to where it was. That still counts as a change, so one new
    // attempt to listen is expected: not two for the two calls, and not none for the equal result.
    session->setNetworkInterfaceAddress(u"0.0.0.0"_s);
    session->setNetworkInterfaceAddress(u"127.0.0.1"_s);
    // Nothing reaches the engine before the event loop runs.
    EXPECT_NE(session->nativeSession()->get_settings().get_int(lt::settings_pack::connection_speed), 77);

    QCoreApplication::processEvents();
    // get_settings asks the engine for what it really uses, whereas loadLTSettings would only show
    // the pack meant for it.
    const lt::settings_pack applied = session->nativeSession()->get_settings();
    EXPECT_EQ(applied.get_int(lt::settings_pack::connection_speed), 77);
    EXPECT_EQ(applied.get_int(lt::settings_pack::connections_limit), 123);
    EXPECT_EQ(applied.get_int(lt::settings_pack::unchoke_slots_limit), 45);
    EXPECT_EQ(applied.get_int(lt::settings_pack::stop_tracker_timeout), 9);
    EXPECT_EQ(logMessagesContaining(u"Trying to listen on"_s).size(), triesBefore + 1);
}

TEST_F(SessionImplTest, SettingsPackFollowsTheSettings)
{
    SessionImpl *session = startSession();
    Preferences *prefs = Preferences::instance();
    auto *proxyManager = Net::ProxyConfigurationManager::instance();

    // One row: a change to make and a check of the pack built right after it. All rows share one
    // session and nothing is undone between them, so their order matters: "SOCKS5 without
    // credentials" relies on the proxy configured by the row before it. A new row has to expect
    // the effects of those above it.
    struct Case
    {
        const char *name;
        std::function<void ()> change;
        std::function<void (const lt::settings_pack &)> check;
    };
    const QList<Case> cases {
        {"defaults", [] {}, [](const lt::settings_pack &p)
            {
                // The mask without performance warnings. The next row turns them on and expects
                // one more bit: 2097503 + 512 = 2098015.
                EXPECT_EQ(p.get_int(lt::settings_pack::alert_mask), 2097503);
                // In libtorrent -1 means no limit, which is how switched-off queueing is
                // expressed. The two keys below that concern queueing alone are left out of the
                // pack instead of being reset.
                EXPECT_EQ(p.get_int(lt::settings_pack::active_downloads), -1);
                EXPECT_EQ(p.get_int(lt::settings_pack::active_seeds), -1);
                EXPECT_EQ(p.get_int(lt::settings_pack::active_limit), -1);
                EXPECT_FALSE(p.has_val(lt::settings_pack::dont_count_slow_torrents));
                EXPECT_FALSE(p.has_val(lt::settings_pack::auto_manage_startup));
                // With I2P off, host and port are still written, as empty and 0, so that values
                // from an earlier pack do not stay in the engine.
                EXPECT_EQ(p.get_str(lt::settings_pack::i2p_hostname), "");
                EXPECT_EQ(p.get_int(lt::settings_pack::i2p_port), 0);
                EXPECT_FALSE(p.get_bool(lt::settings_pack::allow_i2p_mixed));
                EXPECT_EQ(p.get_int(lt::settings_pack::allowed_enc_level), lt::settings_pack::pe_rc4);
                EXPECT_EQ(p.get_int(lt::settings_pack::out_enc_policy), lt::settings_pack::pe_enabled);
                EXPECT_EQ(p.get_int(lt::settings_pack::checking_mem_usage), 2048);
                EXPECT_EQ(p.get_int(lt::settings_pack::proxy_type), lt::settings_pack::none);
                EXPECT_EQ(p.get_int(lt::settings_pack::alert_queue_size), 1073741823);
                EXPECT_EQ(p.get_int(lt::settings_pack::seed_choking_algorithm), lt::settings_pack::fastest_upload);
                EXPECT_FALSE(p.get_bool(lt::settings_pack::enable_dht));
                EXPECT_FALSE(p.get_bool(lt::settings_pack::enable_lsd));
                // The key must be missing, which is not the same as false: a missing key leaves
                // the engine's current value alone.
                EXPECT_FALSE(p.has_val(lt::settings_pack::enable_upnp));
            }},
        {"performance warnings", [&] { session->setPerformanceWarningEnabled(true); }, [](const lt::settings_pack &p)
            { EXPECT_EQ(p.get_int(lt::settings_pack::alert_mask), 2098015); }},
        {"queueing", [&] { session->setQueueingSystemEnabled(true); session->setSlowTorrentsDownloadRate(3); }
            , [](const lt::settings_pack &p)
            {
                // 3 and 5 are defaults, since the row sets only the switch and the slow rate. That
                // rate is given in KiB/s and reaches the engine in bytes: 3 becomes 3072.
                EXPECT_EQ(p.get_int(lt::settings_pack::active_downloads), 3);
                EXPECT_EQ(p.get_int(lt::settings_pack::active_limit), 5);
                EXPECT_EQ(p.get_int(lt::settings_pack::inactive_down_rate), 3 * 1024);
                EXPECT_EQ(p.get_int(lt::settings_pack::auto_manage_startup), 60);
            }},
        {"forced encryption", [&] { session->setEncryption(1); }, [](const lt::settings_pack &p)
            {
                EXPECT_EQ(p.get_int(lt::settings_pack::out_enc_policy), lt::settings_pack::pe_forced);
                EXPECT_EQ(p.get_int(lt::settings_pack::in_enc_policy), lt::settings_pack::pe_forced);
            }},
        {"outgoing ports", [&] { session->setOutgoingPortsMin(10000); session->setOutgoingPortsMax(10100); }
            , [](const lt::settings_pack &p)
            {
                EXPECT_EQ(p.get_int(lt::settings_pack::outgoing_port), 10000);
                EXPECT_EQ(p.get_int(lt::settings_pack::num_outgoing_ports), 100);
            }},
        {"I2P", [&] { session->setI2PEnabled(true); session->setI2PMixedMode(true); }, [](const lt::settings_pack &p)
            {
                // Host and port are the defaults; the row itself only switches I2P and its mixed
                // mode on.
                EXPECT_EQ(p.get_str(lt::settings_pack::i2p_hostname), "127.0.0.1");
                EXPECT_EQ(p.get_int(lt::settings_pack::i2p_port), 7656);
                EXPECT_TRUE(p.get_bool(lt::settings_pack::allow_i2p_mixed));
            }},
        {"proxy not used for peers", [&]
            {
                // A proxy is configured, but the preference to use it for BitTorrent is still off,
                // so the engine must see none. The next row flips that preference and nothing
                // else.
                Net::ProxyConfiguration proxy;
                proxy.type = Net::ProxyType::SOCKS5;
                proxy.ip = u"127.0.0.1"_s;
                proxy.port = 1080;
                proxyManager->setProxyConfiguration(proxy);
            }, [](const lt::settings_pack &p)
            { EXPECT_EQ(p.get_int(lt::settings_pack::proxy_type), lt::settings_pack::none); }},
        {"SOCKS5 without credentials", [&] { prefs->setUseProxyForBT(true); }, [](const lt::settings_pack &p)
            {
                EXPECT_EQ(p.get_int(lt::settings_pack::proxy_type), lt::settings_pack::socks5);
                EXPECT_EQ(p.get_str(lt::settings_pack::proxy_hostname), "127.0.0.1");
                EXPECT_EQ(p.get_int(lt::settings_pack::proxy_port), 1080);
                // Without authentication the name is left out altogether, not sent as an empty
                // string.
                EXPECT_FALSE(p.has_val(lt::settings_pack::proxy_username));
            }},
        {"SOCKS5 with credentials", [&]
            {
                // Starting from the current configuration keeps type, address and port, so the
                // credentials alone move the engine from socks5 to socks5_pw.
                Net::ProxyConfiguration proxy = proxyManager->proxyConfiguration();
                proxy.authEnabled = true;
                proxy.username = u"u"_s;
                proxy.password = u"p"_s;
                proxyManager->setProxyConfiguration(proxy);
            }, [](const lt::settings_pack &p)
            {
                EXPECT_EQ(p.get_int(lt::settings_pack::proxy_type), lt::settings_pack::socks5_pw);
                EXPECT_EQ(p.get_str(lt::settings_pack::proxy_username), "u");
                EXPECT_EQ(p.get_str(lt::settings_pack::proxy_password), "p");
            }},
        {"TCP only", [&] { session->setBTProtocol(BTProtocol::TCP); }, [](const lt::settings_pack &p)
            {
                EXPECT_TRUE(p.get_bool(lt::settings_pack::enable_incoming_tcp));
                EXPECT_FALSE(p.get_bool(lt::settings_pack::enable_outgoing_utp));
            }},
        {"disk modes", [&]
            {
                session->setDiskIOReadMode(DiskIOReadMode::DisableOSCache);
                session->setDiskIOWriteMode(DiskIOWriteMode::WriteThrough);
            }, [](const lt::settings_pack &p)
            {
                EXPECT_EQ(p.get_int(lt::settings_pack::disk_io_read_mode), lt::settings_pack::disable_os_cache);
                EXPECT_EQ(p.get_int(lt::settings_pack::disk_io_write_mode), lt::settings_pack::write_through);
            }},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change();
        c.check(session->loadLTSettings());
    }
}

TEST_F(SessionImplTest, PeerClassesFollowTheLimitExemptions)
{
    SessionImpl *session = startSession();
    const lt::address lanPeer = lt::make_address("192.168.1.5");
    // The filters work on masks with one bit per peer class, placed at the number of the class.
    const std::uint32_t globalClass = 1 << static_cast<int>(lt::session::global_peer_class_id);
    const std::uint32_t localClass = 1 << static_cast<int>(lt::session::local_peer_class_id);

    // The state before any exemption: a peer on the local network belongs to the global class and
    // so falls under the global limits.
    EXPECT_EQ(session->nativeSession()->get_peer_class_filter().access(lanPeer), globalClass);
    lt::peer_class_type_filter typeFilter = session->nativeSession()->get_peer_class_type_filter();
    // apply takes a class mask and returns what is left or added for that kind of socket. Here the
    // global bit passes through unchanged.
    EXPECT_EQ(typeFilter.apply(lt::peer_class_type_filter::utp_socket, globalClass), globalClass);

    session->setIgnoreLimitsOnLAN(true);
    session->setUTPRateLimited(false);
    // The filters are replaced in the deferred step, so the checks below need this pass.
    QCoreApplication::processEvents();

    EXPECT_EQ(session->nativeSession()->get_peer_class_filter().access(lanPeer), localClass);
    // An address outside the local networks has to stay in the global class, or the exemption
    // would lift the limits for everyone.
    EXPECT_EQ(session->nativeSession()->get_peer_class_filter().access(lt::make_address("8.8.8.8")), globalClass);
    typeFilter = session->nativeSession()->get_peer_class_type_filter();
    // uTP sockets lose the global class and with it the global rate limits, while TCP sockets keep
    // it. The TCP check masks the result because that type may carry further classes as well.
    EXPECT_EQ(typeFilter.apply(lt::peer_class_type_filter::utp_socket, globalClass), 0u);
    EXPECT_NE(typeFilter.apply(lt::peer_class_type_filter::tcp_socket, globalClass) & globalClass, 0u);
}

TEST_F(SessionImplTest, SpeedLimitsOfThePairInForceReachTheEngine)
{
    SessionImpl *session = startSession();
    QSignalSpy modeSpy {session, &Session::speedLimitModeChanged};
    // Asks the engine anew on each call, so the same expression shows the limit before and after a
    // change.
    const auto engineDownloadLimit = [&] { return session->nativeSession()->get_settings().get_int(lt::settings_pack::download_rate_limit); };

    // Both pairs are filled while the normal one is in force, so the engine has to receive 102400
    // and not 20480.
    session->setGlobalDownloadSpeedLimit(100 * 1024);
    session->setAlternativeGlobalDownloadSpeedLimit(20 * 1024);
    QCoreApplication::processEvents();
    EXPECT_EQ(engineDownloadLimit(), 100 * 1024);

    session->setAlternativeGlobalSpeedLimitEnabled(true);
    // The repeated call changes nothing and so must not send the signal a second time.
    session->setAlternativeGlobalSpeedLimitEnabled(true);
    ASSERT_EQ(modeSpy.count(), 1);
    EXPECT_TRUE(modeSpy.first().first().toBool());
    // Applied at once, without waiting for the event loop.
    EXPECT_EQ(engineDownloadLimit(), 20 * 1024);
    EXPECT_EQ(session->downloadSpeedLimit(), 20 * 1024);

    // This setter writes to whichever pair is in force. Here that is the alternative one, which
    // goes from 20 to 50 KiB/s, while the normal pair keeps its 100.
    session->setDownloadSpeedLimit(50 * 1024);
    EXPECT_EQ(session->alternativeGlobalDownloadSpeedLimit(), 50 * 1024);
    EXPECT_EQ(session->globalDownloadSpeedLimit(), 100 * 1024);
    QCoreApplication::processEvents();
    EXPECT_EQ(engineDownloadLimit(), 50 * 1024);

    // The pair not in force is only stored.
    session->setGlobalDownloadSpeedLimit(300 * 1024);
    QCoreApplication::processEvents();
    EXPECT_EQ(engineDownloadLimit(), 50 * 1024);
}

TEST_F(SessionImplTest, SchedulerSwitchesTheAlternativeLimitsAtOnce)
{
    // A window around the whole day, on every day.
    Preferences::instance()->setSchedulerStartTime(QTime(0, 0));
    // The days are not set here, so the test relies on their default covering the whole week.
    Preferences::instance()->setSchedulerEndTime(QTime(23, 59, 59, 999));
    SessionImpl *session = startSession();
    QSignalSpy modeSpy {session, &Session::speedLimitModeChanged};

    // Switching the scheduler on evaluates the window within the call. No event loop runs before
    // the checks, so a result that came only with a later timer would fail them.
    session->setBandwidthSchedulerEnabled(true);
    EXPECT_TRUE(session->isAlternativeGlobalSpeedLimitEnabled());
    EXPECT_EQ(modeSpy.count(), 1);

    // Switching it off only ends the automatic changes. The limits stay as the scheduler left
    // them, and no further signal is sent.
    session->setBandwidthSchedulerEnabled(false);
    EXPECT_TRUE(session->isAlternativeGlobalSpeedLimitEnabled());
    EXPECT_EQ(modeSpy.count(), 1);
}

TEST_F(SessionImplTest, BlockedPeerGoesToThePeerLog)
{
    // With TCP switched off, an incoming TCP peer is refused and logged.
    storeSetting(sessionKey(u"BTProtocol"_s), u"UTP"_s);
    const SessionImpl *session = startSession();
    // A paused engine drops incoming peers without a word.
    ASSERT_TRUE(TestUtils::waitFor([&] { return session->isRestored(); }));
    const QString successText = u"Successfully listening on IP. IP: \"127.0.0.1\". Port: \"TCP/"_s;
    ASSERT_TRUE(TestUtils::waitForLog(successText));
    const int port = listeningPort(logMessagesContaining(successText));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    // The system completes the connection before the engine takes it up, so this succeeds even
    // though the peer is refused right afterwards.
    ASSERT_TRUE(socket.waitForConnected(5000));

    // The engine reports the refusal from its own thread, so the entry turns up some time after
    // the connection.
    ASSERT_TRUE(TestUtils::waitFor([] { return !Logger::instance()->getPeers().isEmpty(); }));
    const Log::Peer peer = Logger::instance()->getPeers().first();
    EXPECT_EQ(peer.ip, u"127.0.0.1"_s);
    EXPECT_TRUE(peer.blocked);
    EXPECT_EQ(peer.reason, u"TCP is disabled"_s);
}

TEST_F(SessionImplTest, ShutdownReportsEachStep)
{
    SessionImpl *session = startSession();
    ASSERT_TRUE(TestUtils::waitFor([&] { return session->isRestored(); }));
    // Freeing carries out the whole shutdown before it returns. The logger outlives the session,
    // so its lines can be read afterwards.
    Session::freeInstance();

    const QStringList expected {u"Saving resume data completed."_s, u"BitTorrent session successfully finished."_s};
    QStringList lastLines;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
        lastLines << msg.message;
    ASSERT_GE(lastLines.size(), 2);
    // Comparing the very end of the log also proves the order of the two lines and that nothing is
    // logged after the closing one.
    EXPECT_EQ(lastLines.mid(lastLines.size() - 2), expected);
    EXPECT_TRUE(logMessagesContaining(u"Aborted saving resume data"_s).isEmpty());
}
