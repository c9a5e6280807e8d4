/*
 * Checks fetching a torrent's metadata from a magnet link without adding the torrent to the
 * session. One test lets a loopback peer deliver the metadata; the other two start a download that
 * no peer answers, then cancel it or add the torrent over it. Each ends by adding the same torrent
 * for real, which works only if the engine has let go of the temporary one, since it holds a
 * torrent once per info hash.
 */
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDirIterator>
#include <QSignalSpy>

#include "core/fs.h"
#include "support/loopbackpeer.h"
#include "torrentmodelfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    const QList<TorrentFixtures::File> FILES {{u"a.bin"_s, 300000}, {u"b.bin"_s, 70001}};

    class MetadataDownloadTest : public TorrentModelFixture
    {
    protected:
        TorrentDescriptor magnetOf(const QByteArray &torrentData, const quint16 peerPort) const
        {
            const auto info = TorrentFixtures::nativeInfo(torrentData);
            // The x.pe part names the peer's address, so the engine can connect to it directly and
            // needs no tracker or DHT.
            const QString magnet = u"magnet:?xt=urn:btih:%1&dn=content&x.pe=127.0.0.1:%2"_s
                    .arg(TorrentID::fromInfoHash(InfoHash(info->info_hashes())).toString(), QString::number(peerPort));
            return *TorrentDescriptor::parse(magnet);
        }

        // Files below the program's temporary folder.
        static QStringList tempFiles()
        {
            QStringList files;
            QDirIterator iter {Utils::Fs::tempPath().data(), QDir::Files, QDirIterator::Subdirectories};
            while (iter.hasNext())
                files.append(iter.next());
            return files;
        }
    };
}

TEST_F(MetadataDownloadTest, MagnetMetadataComesFromASeedingPeerWithoutAnyContent)
{
    const QByteArray torrentData = makeTorrent(path(u"seed"_s), u"content"_s, FILES);
    TestUtils::LoopbackPeer seeder;
    seeder.seed(torrentData, path(u"seed"_s));
    // The port becomes part of the magnet link, so it has to be known before the link is built.
    ASSERT_TRUE(TestUtils::waitFor([&seeder] { return seeder.port() != 0; }));

    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    const TorrentDescriptor magnet = magnetOf(torrentData, seeder.port());

    // Attached before the download starts, so that the result cannot be missed.
    QSignalSpy downloadedSpy {session, &Session::metadataDownloaded};
    ASSERT_TRUE(session->downloadMetadata(magnet));
    // Already being fetched; and a descriptor with metadata needs no fetching.
    EXPECT_FALSE(session->downloadMetadata(magnet));
    EXPECT_FALSE(session->downloadMetadata(*TorrentDescriptor::load(torrentData)));
    // While it is being fetched the torrent is known to the session, yet it does not count as one
    // of its torrents.
    EXPECT_TRUE(session->isKnownTorrent(magnet.infoHash()));
    EXPECT_EQ(session->torrentsCount(), 0);

    ASSERT_TRUE(TestUtils::waitFor([&downloadedSpy] { return !downloadedSpy.isEmpty(); }));
    const auto info = downloadedSpy.first().first().value<TorrentInfo>();
    EXPECT_EQ(info.name(), u"content"_s);
    EXPECT_EQ(info.filesCount(), 2);
    // Once the metadata is delivered the session forgets the torrent again, so it may be added or
    // fetched anew.
    EXPECT_FALSE(session->isKnownTorrent(magnet.infoHash()));
    EXPECT_EQ(session->torrentsCount(), 0);
    // Fetching metadata must leave no content files behind. On failure the message lists those
    // found.
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(u' ').toStdString();

    // The engine let go of it: adding it for real meets no duplicate.
    EXPECT_NE(addTorrent(session, torrentData, manualParams(path(u"dl"_s))), nullptr);
}

TEST_F(MetadataDownloadTest, CancelledDownloadsLeaveNothingBehindInTheEngine)
{
    const QByteArray torrentData = TorrentFixtures::createWithoutContent({.name = u"content"_s, .files = FILES});
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    // No seeder is started in this test, so the metadata cannot arrive and the download stays open
    // until it is cancelled.
    const TorrentDescriptor magnet = magnetOf(torrentData, 1);
    const auto id = TorrentID::fromInfoHash(magnet.infoHash());

    // Nothing is running yet, so there is nothing to cancel.
    EXPECT_FALSE(session->cancelDownloadMetadata(id));

    // Cancelled before the engine confirmed it.
    ASSERT_TRUE(session->downloadMetadata(magnet));
    EXPECT_TRUE(session->cancelDownloadMetadata(id));
    EXPECT_FALSE(session->isKnownTorrent(magnet.infoHash()));
    // Adds the same magnet right after cancelling. A leftover in the engine would make this a
    // duplicate and log a load failure.
    EXPECT_NE(addTorrent(session, magnet, manualParams(path(u"dl"_s))), nullptr);
    EXPECT_TRUE(logMessagesContaining(u"Failed to load torrent"_s).isEmpty());
}

TEST_F(MetadataDownloadTest, AddingTheTorrentEndsItsRunningMetadataDownload)
{
    const QByteArray torrentData = TorrentFixtures::createWithoutContent({.name = u"content"_s, .files = FILES});
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    const TorrentDescriptor magnet = magnetOf(torrentData, 1);

    ASSERT_TRUE(session->downloadMetadata(magnet));
    // Let the engine take it first.
    const auto id = TorrentID::fromInfoHash(magnet.infoHash());
    // Waits for a valid handle, so that the add below meets a download the engine already holds.
    // The cancelling test covers the earlier moment.
    ASSERT_TRUE(TestUtils::waitFor([session, &id] { return session->nativeSession()->find_torrent(id).is_valid(); }));
    // The full torrent has the same info hash as the magnet, so its temporary download has to make
    // way first.
    TorrentImpl *torrent = addTorrent(session, torrentData, manualParams(path(u"dl"_s)));
    ASSERT_NE(torrent, nullptr);
    EXPECT_TRUE(logMessagesContaining(u"Failed to load torrent"_s).isEmpty());
    // Only the torrent added for real counts.
    EXPECT_EQ(session->torrentsCount(), 1);
}
