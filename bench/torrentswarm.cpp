// Downloads a 1 GiB torrent from one Zendrix instance into another on
// loopback, and the same between two bare engine sessions that use the
// settings the Zendrix session makes (the engine's own ceiling); prints the
// throughput of each and their ratio. A tracker run by the benchmark
// introduces the peers and times each transfer from the downloader's first
// announce to its "completed" announce, so that both runs are measured alike.
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_torrentswarm [MiB]'

#include <cstdio>

#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "benchinstances.h"
#include "session/sessionimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BenchInstances;
using namespace std::chrono_literals;
using TestUtils::LoopbackPeer;
using TestUtils::LoopbackTracker;

namespace
{
    const QString CONTENT_NAME = u"payload.bin"_s;

    // Writes the content into the folder; the engine picks the piece size.
    QByteArray makeTorrent(const QString &folder, const qint64 size, const QString &trackerUrl)
    {
        return TorrentFixtures::create({.name = CONTENT_NAME, .files = {{{}, size}}, .pieceLength = 0
                , .trackerTiers = {{trackerUrl}}}, folder);
    }

    bool sameContent(const QString &left, const QString &right)
    {
        QFile a {left};
        QFile b {right};
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || (a.size() != b.size()))
            return false;
        while (!a.atEnd())
        {
            if (a.read(8 * 1024 * 1024) != b.read(8 * 1024 * 1024))
                return false;
        }
        return true;
    }

    // The engine settings a Zendrix session makes of a loopback profile.
    lt::settings_pack zendrixEngineSettings(const QString &profileRoot)
    {
        writeProfileSettings(profileRoot, loopbackSettings());
        const InProcessSession services {profileRoot};
        return static_cast<BitTorrent::SessionImpl *>(services.session())->loadLTSettings();
    }

    double megabytesPerSecond(const qint64 bytes, const qint64 milliseconds)
    {
        return (bytes / 1e6) / (milliseconds / 1000.0);
    }

    // Milliseconds of the bare transfer, or -1.
    qint64 runBare(const lt::settings_pack &zendrixPack, const QByteArray &torrentData
            , const QString &contentFolder, const QString &downloadFolder, LoopbackTracker &tracker)
    {
        lt::settings_pack pack = zendrixPack;
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        LoopbackPeer seeder {pack};
        LoopbackPeer leecher {pack};

        seeder.seed(torrentData, contentFolder);
        const quint16 seederPort = seeder.port();
        if (!waitFor([&] { return tracker.firstAnnounce(seederPort).has_value(); }, 30s))
            return -1;

        leecher.download(torrentData, downloadFolder);
        const quint16 leecherPort = leecher.port();
        if (!waitFor([&] { return tracker.completed(leecherPort).has_value(); }, 600s))
            return -1;
        return *tracker.completed(leecherPort) - *tracker.firstAnnounce(leecherPort);
    }

    // Milliseconds of the transfer between two instances, or -1.
    qint64 runInstances(const QString &root, const QString &torrentPath
            , const QString &contentFolder, const QString &downloadFolder, LoopbackTracker &tracker)
    {
        const quint16 seederPort = freePort();
        const quint16 leecherPort = freePort();
        for (const auto &[name, port] : {std::pair {u"seeder"_s, seederPort}, std::pair {u"leecher"_s, leecherPort}})
        {
            QVariantMap settings = loopbackSettings();
            settings.insert(u"BitTorrent/Session/Port"_s, port);
            settings.insert(u"Preferences/WebUI/Port"_s, freePort());
            writeProfileSettings(root + u'/' + name, settings);
        }

        Instance seeder {root + u"/seeder"_s, {u"--save-path="_s + contentFolder, u"--skip-hash-check"_s, torrentPath}};
        if (!waitFor([&] { return tracker.firstAnnounce(seederPort).has_value(); }, 60s))
            return -1;

        Instance leecher {root + u"/leecher"_s, {u"--save-path="_s + downloadFolder, torrentPath}};
        if (!waitFor([&] { return tracker.completed(leecherPort).has_value(); }, 600s))
            return -1;
        return *tracker.completed(leecherPort) - *tracker.firstAnnounce(leecherPort);
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    const qint64 sizeMiB = (argc > 1) ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 size = sizeMiB * 1024 * 1024;

    QTemporaryDir dir;
    const QString contentFolder = dir.filePath(u"content"_s);
    QDir().mkpath(contentFolder);
    std::printf("Writing %lld MiB of content and hashing it...\n", sizeMiB);
    LoopbackTracker tracker;
    const QByteArray torrentData = makeTorrent(contentFolder, size, tracker.url());
    const QString torrentPath = dir.filePath(u"payload.torrent"_s);
    {
        QFile file {torrentPath};
        file.open(QIODevice::WriteOnly);
        file.write(torrentData);
    }

    const lt::settings_pack pack = zendrixEngineSettings(dir.filePath(u"settings-profile"_s));

    const QString bareDownload = dir.filePath(u"bare"_s);
    const qint64 bareMs = runBare(pack, torrentData, contentFolder, bareDownload, tracker);
    const bool bareOk = (bareMs > 0) && sameContent(contentFolder + u'/' + CONTENT_NAME, bareDownload + u'/' + CONTENT_NAME);
    QDir(bareDownload).removeRecursively();

    const QString zendrixDownload = dir.filePath(u"zendrix"_s);
    const qint64 zendrixMs = runInstances(dir.filePath(u"profiles"_s), torrentPath, contentFolder, zendrixDownload, tracker);
    const bool zendrixOk = (zendrixMs > 0) && sameContent(contentFolder + u'/' + CONTENT_NAME, zendrixDownload + u'/' + CONTENT_NAME);

    if (!bareOk || !zendrixOk)
    {
        std::printf("FAILED: bare %s (%lld ms), instances %s (%lld ms)\n", (bareOk ? "ok" : "failed"), bareMs
                , (zendrixOk ? "ok" : "failed"), zendrixMs);
        return 1;
    }

    const double bareRate = megabytesPerSecond(size, bareMs);
    const double zendrixRate = megabytesPerSecond(size, zendrixMs);
    std::printf("%lld MiB over loopback, TCP, first announce to completion:\n", sizeMiB);
    std::printf("  bare engine sessions:  %7.1f MB/s (%lld ms)\n", bareRate, bareMs);
    std::printf("  two Zendrix instances: %7.1f MB/s (%lld ms)\n", zendrixRate, zendrixMs);
    std::printf("  ratio Zendrix / bare:  %7.2f\n", zendrixRate / bareRate);
    return 0;
}
