// Time per parse of the torrent sources the intake hands us: a .torrent with
// 10,000 files (version 1 and hybrid, from memory and from a file) and magnet
// links. Prints one line per case: the mean and the best of several rounds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <libtorrent/load_torrent.hpp>

#include "benchresult.h"
#include "core/path.h"
#include "support/tempprofile.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    constexpr int FILE_COUNT = 10000;

    // Piece hashes are not checked when metadata is read, so made-up ones
    // serve; the layout (names, sizes, pads) is what the parser works on.
    QByteArray makeTorrent(const bool hybrid)
    {
        TorrentFixtures::Spec spec {.name = u"bench"_s
                , .format = (hybrid ? TorrentFixtures::Format::Hybrid : TorrentFixtures::Format::V1), .pieceLength = (1 << 16)
                , .trackerTiers = {{u"http://tracker.example/announce"_s}, {u"udp://backup.example:6969/announce"_s}}};
        for (int i = 0; i < FILE_COUNT; ++i)
            spec.files.append({u"folder %1/file %2.bin"_s.arg(i / 100).arg(i), 1000 + ((i * 7919) % 100000)});
        return TorrentFixtures::createWithoutContent(spec);
    }

    // The mean microseconds per parse, or -1.
    double measure(const char *name, const int iterations, const std::function<bool ()> &parse)
    {
        using Clock = std::chrono::steady_clock;
        constexpr int ROUNDS = 5;

        if (!parse())
        {
            std::printf("%-34s FAILED\n", name);
            return -1;
        }

        double best = 1e300;
        double total = 0;
        for (int round = 0; round < ROUNDS; ++round)
        {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < iterations; ++i)
                parse();
            const double perParse = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations;
            best = std::min(best, perParse);
            total += perParse;
        }
        std::printf("%-34s %12.2f us/parse (best %.2f, %d x %d)\n", name, (total / ROUNDS), best, ROUNDS, iterations);
        return total / ROUNDS;
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};

    // The loaders read their limits from the preferences: give them a
    // throw-away profile with the default settings.
    const TempProfile profile {TempProfile::Services::Preferences};

    const QByteArray v1Torrent = makeTorrent(false);
    const QByteArray hybridTorrent = makeTorrent(true);
    std::printf("torrent with %d files: v1 %lld bytes, hybrid %lld bytes\n", FILE_COUNT,
            static_cast<long long>(v1Torrent.size()), static_cast<long long>(hybridTorrent.size()));

    QTemporaryDir folder;
    const Path v1File {folder.filePath(u"bench.torrent"_s)};
    {
        QFile file {v1File.data()};
        if (!file.open(QIODevice::WriteOnly) || (file.write(v1Torrent) != v1Torrent.size()))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(v1File.toString()));
            return 1;
        }
    }

    // The engine's own loader alone, to tell its share from ours (the deep copy
    // of the metadata and the file numbering).
    const double engineUs = measure("engine loader alone, v1", 20, [&]
    {
        return lt::load_torrent_buffer(lt::span<const char>(v1Torrent.constData(), v1Torrent.size())).ti != nullptr;
    });
    const double loadUs = measure("load, v1, 10000 files", 20, [&] { return BitTorrent::TorrentDescriptor::load(v1Torrent).has_value(); });
    measure("load, hybrid, 10000 files", 20, [&] { return BitTorrent::TorrentDescriptor::load(hybridTorrent).has_value(); });
    measure("loadFromFile, v1, 10000 files", 20, [&] { return BitTorrent::TorrentDescriptor::loadFromFile(v1File).has_value(); });

    const QString magnet = u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Some%20Name"
        "&tr=http%3A%2F%2Ftracker.example%2Fannounce&tr=udp%3A%2F%2Fbackup.example%3A6969%2Fannounce"
        "&ws=http%3A%2F%2Fseed.example%2F"_s;
    measure("parse, magnet link", 20000, [&] { return BitTorrent::TorrentDescriptor::parse(magnet).has_value(); });
    measure("parse, bare v1 hash", 20000, [] { return BitTorrent::TorrentDescriptor::parse(u"0123456789abcdef0123456789abcdef01234567"_s).has_value(); });

    BenchResult::report("torrentparse", "load, v1, 10000 files", loadUs, "us", engineUs, BenchResult::Better::Lower);
    return 0;
}
