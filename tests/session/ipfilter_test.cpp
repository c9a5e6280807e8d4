/*
 * Checks that the IP filter file and the list of banned addresses together decide which peers the
 * session refuses. Most tests write a filter file or ban an address, wait for the result and then
 * ask the engine's own filter whether an address is blocked. Two tests go further and let real
 * peers on two loopback addresses offer the same torrent. Parsing and installing finish later than
 * the call that starts them, so the order of waits and checks matters throughout.
 */
#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QHostAddress>
#include <QSignalSpy>

#include "core/logger.h"
#include "core/path.h"
#include "session/sessionimpl.h"
#include "support/loopbackpeer.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/peeraddress.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // The second peer of the swarm, bound to this address of the loopback network.
    const QString OTHER_LOOPBACK = u"127.0.0.2"_s;

    bool isBlocked(const SessionImpl *session, const QString &ip)
    {
        // Asks the engine rather than the session's settings, so the answer is what is really in
        // force. The address must be well formed, as make_address() throws otherwise.
        const lt::ip_filter filter = session->nativeSession()->get_ip_filter();
        return (filter.access(lt::make_address(ip.toStdString())) & lt::ip_filter::blocked) != 0;
    }

    // For changes that take effect some time after the call. With blocked set to false it waits
    // until an address is let through again.
    bool waitForBlocked(const SessionImpl *session, const QString &ip, const bool blocked = true)
    {
        return TestUtils::waitFor([session, ip, blocked] { return isBlocked(session, ip) == blocked; });
    }

    bool hasBlockedPeer(const QString &ip, const QString &reason)
    {
        for (const Log::Peer &peer : Logger::instance()->getPeers())
        {
            // The reason is compared too, so a peer blocked for something else does not count.
            if ((peer.ip == ip) && peer.blocked && (peer.reason == reason))
                return true;
        }
        return false;
    }

    // Binds both listening and outgoing connections to one address, so that the session sees this
    // peer under that address only. Port 0 lets the system choose a free one. With uTP off, TCP is
    // the only transport left, matching the protocol stored in SetUp().
    lt::settings_pack peerSettingsOn(const QString &ip)
    {
        lt::settings_pack pack = TestUtils::loopbackSettings();
        pack.set_str(lt::settings_pack::listen_interfaces, QString(ip + u":0").toStdString());
        pack.set_str(lt::settings_pack::outgoing_interfaces, ip.toStdString());
        pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        return pack;
    }

    class IPFilterTest : public TorrentsFixture
    {
    protected:
        void SetUp() override
        {
            // The base class has to set up first, since storing a setting relies on its fixture.
            TorrentsFixture::SetUp();
            storeSetting(sessionKey(u"BTProtocol"_s), u"TCP"_s);
        }

        // Must be called before the session starts, as it only stores settings. The file name
        // matters as well: its extension tells the parser which format to expect.
        void enableFilterFile(const QString &fileName, const QByteArray &content)
        {
            storeSetting(sessionKey(u"IPFilteringEnabled"_s), true);
            storeSetting(sessionKey(u"IPFilter"_s), m_files.writeFile(fileName, content));
        }

        // A torrent of the session that two seeders have: one on 127.0.0.1,
        // the other on 127.0.0.2. The session is asked to connect to the second
        // first, then to the first; answers whether the torrent completed.
        void expectSecondLoopbackRefused()
        {
            // The ASSERT macros leave only this function and not the calling test, which is why
            // the tests call it as their last step.
            TorrentFixtures::Spec spec;
            spec.name = u"shared"_s;
            spec.files = {{u"f.bin"_s, 100000}};
            const QByteArray data = TorrentFixtures::create(spec, m_content.filePath(u"seed"_s));

            TestUtils::LoopbackPeer seeder;
            seeder.seed(data, m_content.filePath(u"seed"_s));
            TestUtils::LoopbackPeer otherSeeder {peerSettingsOn(OTHER_LOOPBACK)};
            const lt::torrent_handle otherHandle = otherSeeder.seed(data, m_content.filePath(u"seed"_s));
            // Port 0 would mean that the peer is not listening, and the connections below would
            // fail for a reason that has nothing to do with the filter.
            ASSERT_NE(seeder.port(), 0);
            ASSERT_NE(otherSeeder.port(), 0);

            AddTorrentParams params;
            // Differs from the "seed" folder, so the session finds no data of its own and has to
            // fetch the file from a peer.
            params.savePath = Path(m_content.filePath(u"dl"_s));
            params.useAutoTMM = false;
            Torrent *torrent = addTorrent(data, params);
            ASSERT_NE(torrent, nullptr);
            // Attached before the torrent is started, so that the signal cannot be missed.
            QSignalSpy finishedSpy {Session::instance(), &Session::torrentFinished};
            torrent->start();
            ASSERT_TRUE(TestUtils::waitFor([torrent] { return !torrent->isChecking(); }));

            // The blocked peer comes first, while the torrent still needs data. The log entry
            // shows that the connection was tried and refused, rather than not attempted at all.
            torrent->connectPeer(PeerAddress {QHostAddress(OTHER_LOOPBACK), otherSeeder.port()});
            ASSERT_TRUE(TestUtils::waitFor([] { return hasBlockedPeer(OTHER_LOOPBACK, u"IP filter"_s); }));

            torrent->connectPeer(PeerAddress {QHostAddress(QHostAddress::LocalHost), seeder.port()});
            ASSERT_TRUE(TestUtils::waitFor([&finishedSpy] { return !finishedSpy.isEmpty(); }));
            // Seen from the refused seeder's side: it has no connection for this torrent.
            EXPECT_EQ(otherHandle.status().num_peers, 0);
            EXPECT_FALSE(hasBlockedPeer(u"127.0.0.1"_s, u"IP filter"_s));
        }

        // Holds the filter files, apart from the torrent content in m_content.
        TestUtils::Sandbox m_files;
    };
}

TEST_F(IPFilterTest, FilterFileRefusesBlockedPeer)
{
    enableFilterFile(u"loopback.p2p"_s, "other loopback:127.0.0.2-127.0.0.2\n");
    startRestoredSession();
    // Without this wait the peers could connect before the filter from the file is in force.
    ASSERT_TRUE(TestUtils::waitForLog(u"Successfully parsed the IP filter file. Number of rules applied: 1"_s));

    expectSecondLoopbackRefused();
}

TEST_F(IPFilterTest, BanRefusesPeerAtOnceAndAfterRestart)
{
    SessionImpl *session = startRestoredSession();
    session->banIP(OTHER_LOOPBACK);
    session->banIP(u"10.0.0.1"_s);
    // Known already, or no address: nothing happens.
    session->banIP(OTHER_LOOPBACK);
    session->banIP(u"not an address"_s);
    // The list comes back in sorted order, not in the order of banning, and holds the repeated
    // address once.
    EXPECT_EQ(session->bannedIPs(), (QStringList {u"10.0.0.1"_s, OTHER_LOOPBACK}));
    ASSERT_TRUE(waitForBlocked(session, OTHER_LOOPBACK));
    EXPECT_TRUE(logMessagesContaining(u"IP filter"_s).isEmpty());

    // The bans come back with the session, before any torrent runs.
    session = restartSession();
    EXPECT_EQ(session->bannedIPs(), (QStringList {u"10.0.0.1"_s, OTHER_LOOPBACK}));
    // No waiting here, unlike after banIP() above: stored bans must be in force as soon as the
    // session has started.
    EXPECT_TRUE(isBlocked(session, OTHER_LOOPBACK));
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));

    expectSecondLoopbackRefused();
}

TEST_F(IPFilterTest, BansHoldOnTopOfTheFile)
{
    // The file allows 127.0.0.2 explicitly (level 200) and blocks a range.
    enableFilterFile(u"list.dat"_s, "127.0.0.2 - 127.0.0.2 , 200 , allowed\n10.0.0.0 - 10.0.0.255 , 0 , blocked\n");
    storeSetting(u"State/BannedIPs"_s, QStringList {u"127.0.0.3"_s});
    SessionImpl *session = startSession();
    // From the start, before the file is read.
    EXPECT_TRUE(isBlocked(session, u"127.0.0.3"_s));

    // A ban while the file is being read is not lost when the file's filter comes.
    session->banIP(OTHER_LOOPBACK);
    // One rule for two lines: the line with level 200 allows its address and is not counted.
    ASSERT_TRUE(TestUtils::waitForLog(u"Successfully parsed the IP filter file. Number of rules applied: 1"_s));
    ASSERT_TRUE(waitForBlocked(session, u"10.0.0.7"_s));
    EXPECT_TRUE(isBlocked(session, OTHER_LOOPBACK));
    EXPECT_TRUE(isBlocked(session, u"127.0.0.3"_s));

    // Filtering off: the bans alone.
    session->setIPFilteringEnabled(false);
    // The address known only from the file must become free again, which tells that the filter was
    // replaced before the bans are checked.
    ASSERT_TRUE(waitForBlocked(session, u"10.0.0.7"_s, false));
    EXPECT_TRUE(isBlocked(session, OTHER_LOOPBACK));
    EXPECT_TRUE(isBlocked(session, u"127.0.0.3"_s));
}

TEST_F(IPFilterTest, UnreadableFileKeepsThePreviousFilter)
{
    enableFilterFile(u"first.p2p"_s, "range:10.0.0.0-10.0.0.255\n");
    SessionImpl *session = startSession();
    QSignalSpy parsedSpy {session, &Session::IPFilterParsed};
    ASSERT_TRUE(TestUtils::waitFor([&parsedSpy] { return !parsedSpy.isEmpty(); }));
    // The signal carries an error flag and the number of rules. Taking the entry out empties the
    // spy, so the next wait can end only with the next result.
    EXPECT_EQ(parsedSpy.takeFirst(), (QVariantList {false, 1}));
    ASSERT_TRUE(waitForBlocked(session, u"10.0.0.1"_s));

    for (const QString &name : {u"missing.p2p"_s, u"folder.dat"_s})
    {
        // Writing a file below "folder.dat" makes that path a directory, while "missing.p2p" is
        // never created.
        if (name == u"folder.dat")
            m_files.writeFile(name + u"/inside", "x");
        session->setIPFilterFile(Path(m_files.filePath(name)));
        // A new banned list is in force although the file fails.
        session->setBannedIPs({OTHER_LOOPBACK});
        ASSERT_TRUE(TestUtils::waitFor([&parsedSpy] { return !parsedSpy.isEmpty(); }));
        EXPECT_EQ(parsedSpy.takeFirst(), (QVariantList {true, 0}));
        ASSERT_TRUE(waitForBlocked(session, OTHER_LOOPBACK));
        // The range comes from "first.p2p", the last file that could be read, and must outlive
        // each failure.
        EXPECT_TRUE(isBlocked(session, u"10.0.0.1"_s));
    }

    EXPECT_EQ(logMessagesContaining(u"Failed to parse the IP filter file"_s).size(), 2);
    EXPECT_EQ(logMessagesContaining(u"Successfully parsed the IP filter file"_s).size(), 1);
    EXPECT_EQ(logMessagesContaining(u"I/O Error: Could not open IP filter file in read mode."_s).size(), 1);
}

// A list read as no format, a device, or a list of which nothing is a rule,
// would lift the filter: each is a failure that keeps the previous one. An
// empty file is an empty list.
TEST_F(IPFilterTest, FileThatGivesNoRuleKeepsThePreviousFilter)
{
    // The same bytes serve twice: accepted as "first.p2p", they are refused as "blocklist.txt",
    // because only the extension tells the format.
    const QByteArray rules = "range:10.0.0.0-10.0.0.255\n";
    enableFilterFile(u"first.p2p"_s, rules);
    SessionImpl *session = startSession();
    QSignalSpy parsedSpy {session, &Session::IPFilterParsed};
    ASSERT_TRUE(TestUtils::waitFor([&parsedSpy] { return !parsedSpy.isEmpty(); }));
    EXPECT_EQ(parsedSpy.takeFirst(), (QVariantList {false, 1}));
    ASSERT_TRUE(waitForBlocked(session, u"10.0.0.1"_s));

    const QList<std::pair<QString, QString>> failures {
        {m_files.writeFile(u"blocklist.txt"_s, rules), u"is of no known format"_s},
        {u"/dev/zero"_s, u"I/O Error: Could not open IP filter file in read mode."_s},
        {m_files.writeFile(u"comments.dat"_s, "# nothing but a comment\n"), u"gives no rule"_s},
        {m_files.writeFile(u"allowed.dat"_s, "10.0.0.0 - 10.0.0.255 , 200 , allowed\n"), u"gives no rule"_s}};
    for (qsizetype i = 0; i < failures.size(); ++i)
    {
        const auto &[path, reason] = failures[i];
        session->setIPFilterFile(Path(path));
        ASSERT_TRUE(TestUtils::waitFor([&parsedSpy] { return !parsedSpy.isEmpty(); })) << path.toStdString();
        EXPECT_EQ(parsedSpy.takeFirst(), (QVariantList {true, 0})) << path.toStdString();
        // Installed by the same worker as a filter, in order: once the ban is
        // in force, so is whatever the parse made the session install.
        const QString ban = u"10.1.0.%1"_s.arg(i);
        session->banIP(ban);
        ASSERT_TRUE(waitForBlocked(session, ban));
        EXPECT_TRUE(isBlocked(session, u"10.0.0.1"_s)) << path.toStdString();
        const QStringList messages = logMessagesContaining(reason);
        // The log keeps the messages of earlier rounds. The cases at index 2 and 3 share the
        // reason "gives no rule", so the last one finds two.
        ASSERT_EQ(messages.size(), ((i == 3) ? 2 : 1)) << reason.toStdString();
        // For the device at index 1 only the reason is checked, not whether the message names the
        // path.
        if (i != 1)
        {
            EXPECT_TRUE(messages.last().contains(path)) << messages.last().toStdString();
        }
    }
    EXPECT_EQ(logMessagesContaining(u"Failed to parse the IP filter file"_s).size(), failures.size());

    session->setIPFilterFile(Path(m_files.writeFile(u"empty.p2p"_s, {})));
    ASSERT_TRUE(TestUtils::waitFor([&parsedSpy] { return !parsedSpy.isEmpty(); }));
    // An empty file is a success with zero rules, so unlike the failures above it does replace the
    // filter and frees 10.0.0.1.
    EXPECT_EQ(parsedSpy.takeFirst(), (QVariantList {false, 0}));
    EXPECT_TRUE(waitForBlocked(session, u"10.0.0.1"_s, false));
}

TEST_F(IPFilterTest, ListThatFailsToParseKeepsThePreviousFilterAndBans)
{
    enableFilterFile(u"first.p2p"_s, "range:10.0.0.0-10.0.0.255\n");
    storeSetting(u"State/BannedIPs"_s, QStringList {OTHER_LOOPBACK});
    SessionImpl *session = startSession();
    QSignalSpy parsedSpy {session, &Session::IPFilterParsed};
    ASSERT_TRUE(TestUtils::waitFor([&parsedSpy] { return !parsedSpy.isEmpty(); }));
    EXPECT_EQ(parsedSpy.takeFirst(), (QVariantList {false, 1}));
    ASSERT_TRUE(waitForBlocked(session, u"10.0.0.1"_s));

    // An error page saved as a list, a packed list with a bad header, and one
    // cut short after its first range (11.0.0.0 - 11.0.0.9).
    const QList<std::pair<QString, QByteArray>> lists {
        {u"page.p2p"_s, "<html>\n<body>Too many requests</body>\n</html>\n"},
        {u"header.p2b"_s, "<html>P2B</html>"},
        {u"cut.p2b"_s, QByteArray::fromHex("ffffffff50324201" "6100" "0b000000" "0b000009" "6200" "0c")}};
    for (qsizetype i = 0; i < lists.size(); ++i)
    {
        const auto &[name, content] = lists[i];
        session->setIPFilterFile(Path(m_files.writeFile(name, content)));
        ASSERT_TRUE(TestUtils::waitFor([&parsedSpy] { return !parsedSpy.isEmpty(); })) << name.toStdString();
        EXPECT_EQ(parsedSpy.takeFirst(), (QVariantList {true, 0})) << name.toStdString();
        // A ban is installed by the same worker as a filter, in order: once
        // it is in force, so is whatever the parse made the session install.
        const QString ban = u"10.1.0.%1"_s.arg(i);
        session->banIP(ban);
        ASSERT_TRUE(waitForBlocked(session, ban));
        EXPECT_TRUE(isBlocked(session, u"10.0.0.1"_s)) << name.toStdString();
        // The stored ban must hold as well, so a failed parse may drop neither part of the filter.
        EXPECT_TRUE(isBlocked(session, OTHER_LOOPBACK)) << name.toStdString();
        // Lies in the range that "cut.p2b" gives in full before it breaks off. Rules read before
        // an error must not be installed.
        EXPECT_FALSE(isBlocked(session, u"11.0.0.5"_s)) << name.toStdString();
    }

    EXPECT_EQ(logMessagesContaining(u"Failed to parse the IP filter file"_s).size(), lists.size());
    // The one success is "first.p2p" at the start.
    EXPECT_EQ(logMessagesContaining(u"Successfully parsed the IP filter file"_s).size(), 1);
}

TEST_F(IPFilterTest, BannedListIsNormalised)
{
    SessionImpl *session = startRestoredSession();
    // One valid address given twice, one entry that is no address, and an IPv6 address in upper
    // case, which comes back in lower case.
    session->setBannedIPs({u"10.0.0.1"_s, u"bad"_s, u"10.0.0.1"_s, u"2001:DB8::1"_s});
    EXPECT_EQ(session->bannedIPs(), (QStringList {u"10.0.0.1"_s, u"2001:db8::1"_s}));
    // Comparing the whole list shows that only "bad" is reported; the duplicate is dropped without
    // this message.
    EXPECT_EQ(logMessagesContaining(u"Rejected invalid IP address while applying the list of banned IP addresses."_s)
        , QStringList {u"Rejected invalid IP address while applying the list of banned IP addresses. IP: \"bad\""_s});
    // The cleaned list is what gets stored, not the one passed in.
    EXPECT_EQ(storedSetting(u"State/BannedIPs"_s).toStringList(), session->bannedIPs());
    ASSERT_TRUE(waitForBlocked(session, u"2001:db8::1"_s));
    EXPECT_TRUE(isBlocked(session, u"10.0.0.1"_s));
}
