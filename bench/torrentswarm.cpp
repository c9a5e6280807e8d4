// Downloads a 1 GiB torrent from one Zendrix instance into another on
// loopback, and the same between two bare engine sessions that use the
// settings the Zendrix session makes (the engine's own ceiling); prints the
// throughput of each, their ratio and the CPU seconds per GiB each peer spent,
// per round and as medians. A tracker run by the benchmark introduces the
// peers and times each transfer from the downloader's first announce to its
// "completed" announce, so that both runs are measured alike. The bare
// sessions run in processes of their own, so that each peer's CPU time is its
// own.
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_torrentswarm [MiB] [rounds]'

#include <cstdio>
#include <string_view>
#include <vector>

#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "benchinstances.h"
#include "benchresult.h"
#include "session/sessionimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BenchInstances;
using namespace std::chrono_literals;
using TestUtils::LoopbackTracker;

namespace
{
    // Names the file inside the torrent as well as the paths that main compares after a run, so
    // the source and the download are both looked up under this one name.
    const QString CONTENT_NAME = u"payload.bin"_s;

    // Writes the content into the folder; the engine picks the piece size.
    QByteArray makeTorrent(const QString &folder, const qint64 size, const QString &trackerUrl)
    {
        return TorrentFixtures::create({.name = CONTENT_NAME, .files = {{{}, size}}, .pieceLength = 0
                , .trackerTiers = {{trackerUrl}}}, folder);
    }

    // Compares sizes before contents, then reads both files in 8 MiB pieces so that a payload of a
    // gigabyte never has to fit in memory. A file that can't be opened counts as different, which
    // turns a missing download into a failed round.
    bool sameContent(const QString &left, const QString &right)
    {
        QFile a {left};
        QFile b {right};
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || (a.size() != b.size()))
            return false;
        // Testing one file for its end is enough, because the sizes were found equal above.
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
        // The profile has to be on disk before the session is constructed on the same root, or the
        // loopback settings would not shape the engine settings returned here.
        writeProfileSettings(profileRoot, loopbackSettings());
        const InProcessSession services {profileRoot};
        return static_cast<BitTorrent::SessionImpl *>(services.session())->loadLTSettings();
    }

    // Uses decimal megabytes, unlike the CPU figures, which are per binary GiB: 1 GiB in 2000 ms
    // is 1073.7 MB / 2 s = 536.9 MB/s. The time must not be zero; main calls this after checking
    // that ms is positive.
    double megabytesPerSecond(const qint64 bytes, const qint64 milliseconds)
    {
        return (bytes / 1e6) / (milliseconds / 1000.0);
    }

    struct Round
    {
        // Stays -1 unless the transfer completed, so a positive value is what main takes as a
        // finished run.
        qint64 ms = -1;
        double leecherCpu = 0;
        double seederCpu = 0;
    };

    // Waits for the leecher's first announce and its completion, taking each
    // peer's CPU time at both.
    Round timeTransfer(LoopbackTracker &tracker, const quint16 leecherPort, const qint64 leecherPid, const qint64 seederPid)
    {
        Round round;
        double leecherStart = -1;
        double seederStart = -1;
        if (!waitFor([&] { return tracker.firstAnnounce(leecherPort).has_value(); }, 60s))
            return round;
        // Baselines taken here keep the CPU time of starting up out of the result, since the later
        // readings have them subtracted.
        leecherStart = cpuSeconds(leecherPid);
        seederStart = cpuSeconds(seederPid);
        // A transfer that needs more than 600 seconds is given up and returned with ms still -1,
        // which limits how large a payload a slow machine can measure.
        if (!waitFor([&] { return tracker.completed(leecherPort).has_value(); }, 600s))
            return round;
        round.leecherCpu = cpuSeconds(leecherPid) - leecherStart;
        round.seederCpu = cpuSeconds(seederPid) - seederStart;
        // Both times come from the tracker's own records, so a delay in noticing the completion
        // above does not lengthen the measured time.
        round.ms = *tracker.completed(leecherPort) - *tracker.firstAnnounce(leecherPort);
        return round;
    }

    // Starts the seeder, waits until the tracker knows it, then starts the leecher and times it.
    // Both sessions are locals that outlive the timeTransfer call, which needs their processes
    // alive to read CPU times.
    Round runBare(const QString &settingsPath, const QString &torrentPath
            , const QString &contentFolder, const QString &downloadFolder, LoopbackTracker &tracker)
    {
        BareSession seeder {u"seed"_s, settingsPath, contentFolder, torrentPath};
        const quint16 seederPort = seeder.port();
        // Without this wait the leecher's first announce could return no peers, and the time until
        // its next announce would be counted as transfer time.
        if (!waitFor([&] { return tracker.firstAnnounce(seederPort).has_value(); }, 30s))
            return {};
        BareSession leecher {u"download"_s, settingsPath, downloadFolder, torrentPath};
        return timeTransfer(tracker, leecher.port(), leecher.pid(), seeder.pid());
    }

    Round runInstances(const QString &root, const QString &torrentPath
            , const QString &contentFolder, const QString &downloadFolder, LoopbackTracker &tracker)
    {
        // The ports are chosen here rather than by the instances, because the tracker's records
        // are looked up by port.
        const quint16 seederPort = freePort();
        const quint16 leecherPort = freePort();
        // The names double as profile folders and must match the paths given to the two instances
        // below.
        for (const auto &[name, port] : {std::pair {u"seeder"_s, seederPort}, std::pair {u"leecher"_s, leecherPort}})
        {
            QVariantMap settings = loopbackSettings();
            settings.insert(u"BitTorrent/Session/Port"_s, port);
            settings.insert(u"Preferences/WebUI/Port"_s, freePort());
            writeProfileSettings(root + u'/' + name, settings);
        }

        // The seeder saves to the folder that already holds the payload, and skipping the hash
        // check spares it from reading all of it before seeding. The leecher gets no such option,
        // as it starts without data.
        Instance seeder {root + u"/seeder"_s, {u"--save-path="_s + contentFolder, u"--skip-hash-check"_s, torrentPath}};
        if (!waitFor([&] { return tracker.firstAnnounce(seederPort).has_value(); }, 60s))
            return {};

        Instance leecher {root + u"/leecher"_s, {u"--save-path="_s + downloadFolder, torrentPath}};
        return timeTransfer(tracker, leecherPort, leecher.pid(), seeder.pid());
    }
}

int main(int argc, char *argv[])
{
    // With BARE_SESSION_ARG and four further arguments this process acts as one bare peer. The
    // test must come before argv[1] is read as a size.
    if ((argc == 6) && (std::string_view(argv[1]) == BARE_SESSION_ARG))
        return runBareSession(argv);

    QCoreApplication app {argc, argv};
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    const qint64 sizeMiB = (argc > 1) ? QByteArray(argv[1]).toLongLong() : 1024;
    const int rounds = (argc > 2) ? QByteArray(argv[2]).toInt() : 3;
    const qint64 size = sizeMiB * 1024 * 1024;
    // Scales CPU seconds to a full GiB: with 256 MiB this is 0.25, so 0.5 s of CPU time is
    // reported as 2 s/GiB.
    const double gib = size / double(1024 * 1024 * 1024);

    QTemporaryDir dir;
    const QString contentFolder = dir.filePath(u"content"_s);
    QDir().mkpath(contentFolder);
    std::printf("Writing %lld MiB of content and hashing it...\n", sizeMiB);
    // Has to exist before the torrent is made, which embeds its URL, and serves all rounds.
    LoopbackTracker tracker;
    const QByteArray torrentData = makeTorrent(contentFolder, size, tracker.url());
    const QString torrentPath = dir.filePath(u"payload.torrent"_s);
    {
        // The enclosing scope closes the file, and so flushes it, before a peer opens it.
        QFile file {torrentPath};
        file.open(QIODevice::WriteOnly);
        file.write(torrentData);
    }

    const QString settingsPath = dir.filePath(u"engine-settings"_s);
    writeEngineSettings(settingsPath, zendrixEngineSettings(dir.filePath(u"settings-profile"_s)));

    std::printf("%lld MiB over loopback, TCP, first announce to completion; CPU s/GiB of leecher and seeder:\n", sizeMiB);
    std::vector<double> bareRates, zendrixRates, ratios, bareLeecherCpu, zendrixLeecherCpu, bareSeederCpu, zendrixSeederCpu;
    for (int i = 0; i < rounds; ++i)
    {
        const QString bareDownload = dir.filePath(u"bare"_s);
        const Round bare = runBare(settingsPath, torrentPath, contentFolder, bareDownload, tracker);
        // The contents are compared after a finished transfer only; a timed-out run fails without
        // reading the files.
        const bool bareOk = (bare.ms > 0) && sameContent(contentFolder + u'/' + CONTENT_NAME, bareDownload + u'/' + CONTENT_NAME);
        // The next round reuses this path and must find it empty, or its leecher could start with
        // the payload already there.
        QDir(bareDownload).removeRecursively();

        const QString zendrixDownload = dir.filePath(u"zendrix"_s);
        const QString profiles = dir.filePath(u"profiles"_s);
        const Round zendrix = runInstances(profiles, torrentPath, contentFolder, zendrixDownload, tracker);
        const bool zendrixOk = (zendrix.ms > 0) && sameContent(contentFolder + u'/' + CONTENT_NAME, zendrixDownload + u'/' + CONTENT_NAME);
        QDir(zendrixDownload).removeRecursively();
        // Removing the profiles as well keeps the next round's instances from inheriting state
        // from this one.
        QDir(profiles).removeRecursively();

        if (!bareOk || !zendrixOk)
        {
            // A time of -1 here means a timeout, while a positive time next to "failed" means that
            // the downloaded content differed.
            std::printf("FAILED: bare %s (%lld ms), instances %s (%lld ms)\n", (bareOk ? "ok" : "failed"), bare.ms
                    , (zendrixOk ? "ok" : "failed"), zendrix.ms);
            return 1;
        }

        bareRates.push_back(megabytesPerSecond(size, bare.ms));
        zendrixRates.push_back(megabytesPerSecond(size, zendrix.ms));
        // Pairs runs of the same round, so the median ratio can differ from the ratio of the
        // medians: bare 400, 500, 600 and Zendrix 400, 350, 540 give ratios 1.0, 0.7, 0.9 with
        // median 0.9, while the medians give 400 / 500 = 0.8.
        ratios.push_back(zendrixRates.back() / bareRates.back());
        bareLeecherCpu.push_back(bare.leecherCpu / gib);
        zendrixLeecherCpu.push_back(zendrix.leecherCpu / gib);
        bareSeederCpu.push_back(bare.seederCpu / gib);
        zendrixSeederCpu.push_back(zendrix.seederCpu / gib);
        std::printf("  round %d: bare %7.1f MB/s (%lld ms, CPU %.2f / %.2f), Zendrix %7.1f MB/s (%lld ms, CPU %.2f / %.2f), ratio %.2f\n"
                , (i + 1), bareRates.back(), bare.ms, bareLeecherCpu.back(), bareSeederCpu.back()
                , zendrixRates.back(), zendrix.ms, zendrixLeecherCpu.back(), zendrixSeederCpu.back(), ratios.back());
    }

    using BenchResult::median;
    std::printf("  medians of %d rounds:\n", rounds);
    std::printf("  bare engine sessions:  %7.1f MB/s, leecher %.2f CPU s/GiB, seeder %.2f CPU s/GiB\n"
            , median(bareRates), median(bareLeecherCpu), median(bareSeederCpu));
    std::printf("  two Zendrix instances: %7.1f MB/s, leecher %.2f CPU s/GiB, seeder %.2f CPU s/GiB\n"
            , median(zendrixRates), median(zendrixLeecherCpu), median(zendrixSeederCpu));
    std::printf("  ratio Zendrix / bare:  %7.2f (rounds: min %.2f, max %.2f)\n", median(ratios)
            , *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));

    using BenchResult::Better;
    BenchResult::report("torrentswarm", "throughput, median", median(zendrixRates), "MB/s", median(bareRates), Better::Higher);
    // The reference of 1 stands for a round in which the instances were as fast as the bare
    // sessions.
    BenchResult::report("torrentswarm", "throughput, worst round ratio", *std::min_element(ratios.begin(), ratios.end())
            , "ratio", 1, Better::Higher);
    BenchResult::report("torrentswarm", "leecher CPU", median(zendrixLeecherCpu), "s/GiB", median(bareLeecherCpu), Better::Lower);
    BenchResult::report("torrentswarm", "seeder CPU", median(zendrixSeederCpu), "s/GiB", median(bareSeederCpu), Better::Lower);
    return 0;
}
