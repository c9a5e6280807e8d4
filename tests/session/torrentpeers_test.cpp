/*
 * Checks what a torrent reports about its peers and about itself, using a running session. One
 * test joins the session's torrent to a second libtorrent peer over loopback and compares the view
 * from both ends; others feed in peer addresses and count the log lines. The rest turn torrents
 * into magnet links and back, for v1, v2 and hybrid metadata and for a bare hash. Settings are
 * stored in SetUp(), so each test starts its session itself before adding anything.
 */
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QHostAddress>
#include <QSignalSpy>
#include <QUrl>

#include "support/loopbackpeer.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/peerinfo.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;
using TorrentFixtures::Format;

namespace
{
    class TorrentPeersTest : public TorrentsFixture
    {
    protected:
        void SetUp() override
        {
            TorrentsFixture::SetUp();
            // uTP stalls over loopback; quick refreshes keep the waits short.
            storeSetting(sessionKey(u"BTProtocol"_s), u"TCP"_s);
            storeSetting(sessionKey(u"RefreshInterval"_s), 100);
        }

        // Returns null if the data does not parse, the session refuses the torrent or no
        // torrentAdded signal arrives in time. Unlike a stopped torrent, the result may connect
        // and download at once.
        Torrent *addRunningTorrent(const QByteArray &torrentData, const QString &savePath)
        {
            const auto descriptor = TorrentDescriptor::load(torrentData);
            if (!descriptor)
                return nullptr;

            AddTorrentParams params;
            params.savePath = Path(savePath);
            params.useAutoTMM = false;
            params.addStopped = false;
            // Slow enough for the connection to outlast the checks.
            params.downloadLimit = 64 * 1024;
            Session *session = Session::instance();
            // Set up before the add so that a signal sent during the call is caught as well.
            QSignalSpy addedSpy {session, &Session::torrentAdded};
            if (!session->addTorrent(*descriptor, params) || !TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
                return nullptr;
            return addedSpy.first().first().value<Torrent *>();
        }
    };

    lt::settings_pack namedPeerSettings()
    {
        // The other end must speak TCP too, since the session is set to TCP alone. The user agent
        // set here is the client name the session is later expected to list for this peer.
        lt::settings_pack pack = TestUtils::loopbackSettings();
        pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        pack.set_str(lt::settings_pack::user_agent, "TestPeer/1.0");
        return pack;
    }
}

// Joined without a tracker, each side lists the other with its client name,
// its progress and the state of the connection.
TEST_F(TorrentPeersTest, ConnectedPeersSeeEachOther)
{
    // At the limit of 64 KiB/s set in addRunningTorrent(), 4 MiB take about 64 seconds. That is
    // longer than the 30 seconds allowed for the connection below, so the download is still under
    // way when both sides are compared.
    const QByteArray torrentData = TorrentFixtures::create({.name = u"content"_s, .files = {{u"big.bin"_s, 4 * 1024 * 1024}}}
            , m_content.filePath(u"seed"_s));
    TestUtils::LoopbackPeer seeder {namedPeerSettings()};
    // Seeds from the folder the content was just written to, while the session downloads into an
    // empty one.
    const lt::torrent_handle seederTorrent = seeder.seed(torrentData, m_content.filePath(u"seed"_s));

    startRestoredSession();
    Torrent *torrent = addRunningTorrent(torrentData, m_content.filePath(u"dl"_s));
    ASSERT_NE(torrent, nullptr);
    // The peer is handed over only after the check of the files, when the torrent is ready to
    // exchange data.
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return !torrent->isChecking(); }));

    PeerAddress seederAddress;
    seederAddress.ip = QHostAddress(QHostAddress::LocalHost);
    seederAddress.port = seeder.port();
    ASSERT_TRUE(torrent->connectPeer(seederAddress));
    EXPECT_EQ(logMessagesContaining(u"Peer \"127.0.0.1:%1\" is added to torrent \"content\""_s.arg(seeder.port())).size(), 1);

    // Once the seed's pieces are known and it sends.
    const auto downloadingFromSeed = [torrent]
    {
        // The size is tested first, so peers[0] is not touched while the list is still empty. Full
        // progress alone would not do: the flag also has to show that data may flow.
        const QList<PeerInfo> peers = torrent->peers();
        return (peers.size() == 1) && (peers[0].progress() == 1.0) && peers[0].flags().contains(u'D');
    };
    ASSERT_TRUE(TestUtils::waitFor(downloadingFromSeed, 30s));
    const PeerInfo peer = torrent->peers().constFirst();
    EXPECT_EQ(peer.address().port, seeder.port());
    EXPECT_EQ(peer.client(), u"TestPeer/1.0"_s);
    EXPECT_TRUE(peer.isSeed());
    // The session opened this connection, so it counts as local here and carries no incoming flag;
    // the seeder's entry at the end of the test must show the opposite.
    EXPECT_TRUE(peer.isLocalConnection());
    EXPECT_FALSE(peer.flags().contains(u'I'));
    EXPECT_EQ(peer.connectionType(), u"BT"_s);

    // Empty until the callback has run, which tells "no answer yet" from an answer with no peers.
    // The callback writes to this local, so the test must wait for it.
    std::optional<QList<PeerInfo>> fetched;
    torrent->fetchPeerInfo([&fetched](QList<PeerInfo> peers) { fetched = std::move(peers); });
    ASSERT_TRUE(TestUtils::waitFor([&fetched] { return fetched.has_value(); }));
    ASSERT_EQ(fetched->size(), 1);
    EXPECT_EQ(fetched->constFirst().client(), u"TestPeer/1.0"_s);

    std::vector<lt::peer_info> seederPeers;
    seederTorrent.get_peer_info(seederPeers);
    ASSERT_EQ(seederPeers.size(), 1u);
    EXPECT_EQ(seederPeers[0].client, "Zendrix/5.1.0");
    // Still below 1 because the limited download cannot have finished.
    EXPECT_LT(seederPeers[0].progress, 1.0f);
    EXPECT_FALSE(seederPeers[0].flags & lt::peer_info::local_connection);
}

TEST_F(TorrentPeersTest, AddressThatIsNoAddressIsRefusedSilently)
{
    startRestoredSession();
    Torrent *torrent = addTorrent(TorrentFixtures::createWithoutContent({.files = {{u"f.bin"_s, 1000}}}));
    ASSERT_NE(torrent, nullptr);

    // A default PeerAddress holds a null host address. The call returns false, and the log gets
    // neither the line for an added peer nor the one for a failed one.
    EXPECT_FALSE(torrent->connectPeer(PeerAddress()));
    EXPECT_TRUE(logMessagesContaining(u"Peer \""_s).isEmpty());
    EXPECT_TRUE(logMessagesContaining(u"Failed to add peer"_s).isEmpty());
}

// A long list of peers is logged one by one only for its first ten; the
// others come as one line with their count.
TEST_F(TorrentPeersTest, LongPeerListIsLoggedInShort)
{
    startRestoredSession();
    // With 10 peers each gets its own line and no summary follows; with 25, ten lines are followed
    // by a summary for the other 15.
    const struct
    {
        QString name;
        int count;
        qsizetype peerLines;
        QString summary;
    } cases[] = {
        {u"few"_s, 10, 10, {}},
        {u"many"_s, 25, 10, u"15 more peers were handed to torrent \"many\": 15 added, 0 failed"_s},
    };
    for (const auto &c : cases)
    {
        Torrent *torrent = addTorrent(TorrentFixtures::createWithoutContent({.name = c.name, .files = {{u"f.bin"_s, 1000}}}));
        ASSERT_NE(torrent, nullptr);

        QList<PeerAddress> peers;
        for (int i = 0; i < c.count; ++i)
            peers.append(PeerAddress {QHostAddress(u"127.0.0.%1"_s.arg(i + 2)), 6881});
        // Not an address: neither counted nor logged.
        peers.insert(3, PeerAddress());

        // The longer list now has 26 entries, yet 25 is returned. The invalid entry sits among the
        // first ten, so if it used up one of the single lines, only nine would be found below.
        EXPECT_EQ(torrent->connectPeers(peers), c.count) << c.name.toStdString();
        // Searching with the torrent's name keeps the lines of the previous case out of the count,
        // as both cases share one session and log.
        EXPECT_EQ(logMessagesContaining(u"\" is added to torrent \"%1\""_s.arg(c.name)).size(), c.peerLines)
                << c.name.toStdString();
        EXPECT_EQ(logMessagesContaining(u"more peers were handed to torrent \"%1\""_s.arg(c.name)).size()
                , (c.summary.isEmpty() ? 0 : 1)) << c.name.toStdString();
        if (!c.summary.isEmpty())
        {
            EXPECT_EQ(logMessagesContaining(c.summary).size(), 1) << c.name.toStdString();
        }
    }
}

namespace
{
    class MagnetLinkTest : public TorrentsFixture, public testing::WithParamInterface<Format>
    {
    };
}

// The magnet link of a torrent gives back its hashes, name, trackers and web
// seeds when read again.
TEST_P(MagnetLinkTest, RoundTripsThroughTheParser)
{
    TorrentFixtures::Spec spec;
    // The space and the non-ASCII letter force percent-encoding in the link.
    spec.name = u"My torrent ü"_s;
    spec.files = {{u"a.bin"_s, 30000}, {u"b.bin"_s, 20000}};
    spec.format = GetParam();
    // The second tracker contains "&", "=" and a space. Left unescaped, its "&b=c d" would be read
    // as a separate parameter of the link and the tracker would come back cut short.
    spec.trackerTiers = {{u"http://127.0.0.1:9/announce"_s}, {u"http://127.0.0.1:9/announce?key=a&b=c d"_s}};
    spec.urlSeeds = {u"http://127.0.0.1:9/seed/"_s};
    startRestoredSession();
    Torrent *torrent = addTorrent(TorrentFixtures::createWithoutContent(spec));
    ASSERT_NE(torrent, nullptr);

    const QString magnet = torrent->createMagnetURI();

    const QString v1 = u"xt=urn:btih:"_s + torrent->infoHash().v1().toString();
    // A v2 hash is written as a multihash: 12 names SHA-256 and 20 is the length in hex, 32 bytes.
    const QString v2 = u"xt=urn:btmh:1220"_s + torrent->infoHash().v2().toString();
    switch (GetParam())
    {
    case Format::V1:
        // The closing "&" proves that the hash ends there and that another parameter follows.
        EXPECT_TRUE(magnet.startsWith(u"magnet:?"_s + v1 + u'&')) << magnet.toStdString();
        EXPECT_FALSE(magnet.contains(u"btmh"_s));
        break;
    case Format::V2:
        EXPECT_TRUE(magnet.startsWith(u"magnet:?"_s + v2 + u'&')) << magnet.toStdString();
        EXPECT_FALSE(magnet.contains(u"btih"_s));
        break;
    case Format::Hybrid:
        // A hybrid torrent carries both hashes, v1 first.
        EXPECT_TRUE(magnet.startsWith(u"magnet:?"_s + v1 + u'&' + v2 + u'&')) << magnet.toStdString();
        break;
    }
    // arg() replaces only the lowest-numbered marker, here %1, so each %20 stays as it is. The
    // size is taken from the torrent rather than written out as a number.
    EXPECT_TRUE(magnet.contains(u"&dn=My%20torrent%20%C3%BC&xl=%1&"_s.arg(torrent->totalSize()))) << magnet.toStdString();

    const auto descriptor = TorrentDescriptor::parse(magnet);
    ASSERT_TRUE(descriptor) << descriptor.error().toStdString();
    EXPECT_EQ(descriptor->infoHash(), torrent->infoHash());
    EXPECT_EQ(QString::fromStdString(descriptor->ltAddTorrentParams().name), spec.name);
    QStringList trackerURLs;
    for (const TrackerEntry &tracker : descriptor->trackers())
        trackerURLs.append(tracker.url);
    // Order matters: the trackers must come back in the order of their tiers, unescaped.
    EXPECT_EQ(trackerURLs, (QStringList {spec.trackerTiers[0][0], spec.trackerTiers[1][0]}));
    EXPECT_EQ(descriptor->urlSeeds(), QList<QUrl> {QUrl(spec.urlSeeds[0])});
}

INSTANTIATE_TEST_SUITE_P(Formats, MagnetLinkTest, testing::Values(Format::V1, Format::V2, Format::Hybrid)
        , [](const testing::TestParamInfo<Format> &info)
        {
            // GoogleTest accepts only letters, digits and underscores in these names, and they
            // must be unique. They end the test's name, as in
            // Formats/MagnetLinkTest.RoundTripsThroughTheParser/V1.
            return std::string((info.param == Format::V1) ? "V1" : ((info.param == Format::V2) ? "V2" : "Hybrid"));
        });

// Added by its bare hash, a torrent is known by its hash alone: its name, its
// magnet link, and no .torrent to export.
TEST_F(TorrentPeersTest, TorrentWithoutMetadataIsItsHash)
{
    // 40 hex digits, the length of a v1 hash, which is why the link below uses btih.
    const QString hash = u"0123456789abcdef0123456789abcdef01234567"_s;
    const auto descriptor = TorrentDescriptor::parse(hash);
    ASSERT_TRUE(descriptor);
    startRestoredSession();
    Torrent *torrent = addTorrent(*descriptor);
    ASSERT_NE(torrent, nullptr);

    EXPECT_EQ(torrent->name(), hash);
    // Compared as a whole, so a dn parameter repeating the hash as a name would fail here, as
    // would a size or a tracker.
    EXPECT_EQ(torrent->createMagnetURI(), u"magnet:?xt=urn:btih:"_s + hash);
    EXPECT_EQ(torrent->exportToBuffer().error(), u"Missing metadata"_s);
    EXPECT_EQ(torrent->exportToFile(Path(m_content.filePath(u"x.torrent"_s))).error(), u"Missing metadata"_s);

    std::optional<QBitArray> downloading;
    std::optional<QList<qreal>> fractions;
    torrent->fetchDownloadingPieces([&downloading](QBitArray pieces) { downloading = std::move(pieces); });
    torrent->fetchAvailableFileFractions([&fractions](QList<qreal> values) { fractions = std::move(values); });
    // Both answers come through callbacks, in no assumed order, so the wait ends only when the two
    // are in.
    ASSERT_TRUE(TestUtils::waitFor([&] { return downloading && fractions; }));
    // Without metadata neither pieces nor files are known, yet the callbacks still run and deliver
    // empty results.
    EXPECT_TRUE(downloading->isEmpty());
    EXPECT_TRUE(fractions->isEmpty());

    // A name of the user's shows in the link.
    torrent->setName(u"named"_s);
    EXPECT_EQ(torrent->createMagnetURI(), u"magnet:?xt=urn:btih:"_s + hash + u"&dn=named"_s);
}
