#include "resumetestrecords.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QSslCertificate>
#include <QSslKey>

#include "core/sslkey.h"
#include "support/torrentfixtures.h"
#include "torrent/infohash.h"

using namespace Qt::Literals::StringLiterals;

const QByteArray ResumeDataTest::SSL_CERTIFICATE_PEM = QByteArrayLiteral(
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhjCCASugAwIBAgIUPIcv7CEvIpZVi5cGt0r8AI8USH0wCgYIKoZIzj0EAwIw\n"
    "FzEVMBMGA1UEAwwMemVuZHJpeC10ZXN0MCAXDTI2MTIxNzA5MDMzMVoYDzIxMjYx\n"
    "MTIzMDkwMzMxWjAXMRUwEwYDVQQDDAx6ZW5kcml4LXRlc3QwWTATBgcqhkjOPQIB\n"
    "BggqhkjOPQMBBwNCAATJySGzfNNmYO/QFNdOUiEMsmMv5nqMe8ljmmT2MgMDkvvT\n"
    "ELiikMvzGG+/NVg2opEm2nyYqQ+e38hZrK3D5Gg0o1MwUTAdBgNVHQ4EFgQU9YYu\n"
    "TCa/RDz0+AzYKXpqa8Ms6GkwHwYDVR0jBBgwFoAU9YYuTCa/RDz0+AzYKXpqa8Ms\n"
    "6GkwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEArvajKY5VR8R3\n"
    "CDpzSzZAcNtLJkgl7LyhWrUMpB1ceXsCIQCj3esaBq5wytyZK8yxFgurVxcxrpC9\n"
    "mw2yIzzjMnbcJA==\n"
    "-----END CERTIFICATE-----\n");

const QByteArray ResumeDataTest::SSL_PRIVATE_KEY_PEM = QByteArrayLiteral(
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIDVVgsnsLSKbrF5h3af0TieJZJGfGqOXKiwlxdoP5ZScoAoGCCqGSM49\n"
    "AwEHoUQDQgAEyckhs3zTZmDv0BTXTlIhDLJjL+Z6jHvJY5pk9jIDA5L70xC4opDL\n"
    "8xhvvzVYNqKRJtp8mKkPnt/IWaytw+RoNA==\n"
    "-----END EC PRIVATE KEY-----\n");

const QByteArray ResumeDataTest::SSL_DH_PARAMS_PEM = QByteArrayLiteral(
    "-----BEGIN DH PARAMETERS-----\n"
    "MEYCQQCC1S8DiEc8zpGCCeoP6YdQzIiXcYH2mKvpL1Lu5piIpF9vy6lptTiHte1s\n"
    "cX2W7q01TzMTPbP1T+f4fS9fRQh3AgEC\n"
    "-----END DH PARAMETERS-----\n");

std::shared_ptr<const lt::torrent_info> ResumeDataTest::makeTorrentInfo(const int seed)
{
    TorrentFixtures::Spec spec;
    spec.files = {{u"a.bin"_s, 40000 + seed}, {u"sub/b.bin"_s, 1000}};
    spec.comment = u"comment of the test torrent"_s;
    spec.creator = u"zendrix tests"_s;
    spec.creationDate = 1700000000;
    return TorrentFixtures::nativeInfo(TorrentFixtures::createWithoutContent(spec, seed));
}

BitTorrent::LoadTorrentParams ResumeDataTest::makeRecord(const int seed, const bool withMetadata)
{
    const auto torrentInfo = makeTorrentInfo(seed);

    BitTorrent::LoadTorrentParams record;
    lt::add_torrent_params &p = record.nativeParams;
    if (withMetadata)
        p.ti = std::const_pointer_cast<lt::torrent_info>(torrentInfo);
    p.info_hashes = torrentInfo->info_hashes();
    p.save_path = "/srv/downloads/incoming";
    p.trackers = {"http://127.0.0.1:1/announce", "udp://127.0.0.1:2/announce"};
    p.tracker_tiers = {0, 1};
    p.total_uploaded = 123456789;
    p.total_downloaded = 987654321;
    p.added_time = 1690000000 + seed;
    p.flags = lt::torrent_flags::paused | lt::torrent_flags::auto_managed | lt::torrent_flags::sequential_download;

    record.name = u"Renamed torrent %1"_s.arg(seed);
    record.category = u"films/old"_s;
    record.tags = TagSet({Tag(u"tag2"_s), Tag(u"Tag10"_s), Tag(u"urgent"_s)});
    record.savePath = Path(u"/srv/downloads/films"_s);
    record.downloadPath = Path(u"/srv/incomplete"_s);
    record.contentLayout = BitTorrent::TorrentContentLayout::Subfolder;
    record.operatingMode = BitTorrent::TorrentOperatingMode::AutoManaged;
    record.useAutoTMM = false;
    record.firstLastPiecePriority = true;
    record.hasSeedStatus = true;
    record.stopped = false;
    record.stopCondition = BitTorrent::Torrent::StopCondition::MetadataReceived;
    record.ratioLimit = 1.5;
    record.seedingTimeLimit = 1440;
    record.inactiveSeedingTimeLimit = 90;
    record.shareLimitAction = BitTorrent::ShareLimitAction::EnableSuperSeeding;
    record.sslParameters = {
        .certificate = QSslCertificate(SSL_CERTIFICATE_PEM),
        .privateKey = Utils::SSLKey::load(SSL_PRIVATE_KEY_PEM),
        .dhParams = SSL_DH_PARAMS_PEM
    };
    return record;
}

BitTorrent::TorrentID ResumeDataTest::idOf(const BitTorrent::LoadTorrentParams &record)
{
    return BitTorrent::InfoHash(record.nativeParams.info_hashes).toTorrentID();
}

QByteArray ResumeDataTest::bencode(const lt::entry &data)
{
    QByteArray result;
    lt::bencode(std::back_inserter(result), data);
    return result;
}

QList<BitTorrent::TorrentID> ResumeDataTest::crashTestQueue(const int generation)
{
    QList<BitTorrent::TorrentID> queue;
    for (int i = 0; i < CRASH_TEST_TORRENTS; ++i)
        queue.append(idOf(makeRecord((i + generation) % CRASH_TEST_TORRENTS, false)));
    return queue;
}
