// Hashing speed of torrent creation: a version 1 and a hybrid torrent of one
// 2 GiB file, beside Debian's mktorrent (version 1, same piece size, the
// engine's hashing thread count) and sha1sum/sha256sum of the same file, all
// measured in this run. The file is read once beforehand so that every
// contender reads it from the page cache.
//   bench_torrentcreate [size in MiB, default 2048] [piece size exponent, default 20]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <libtorrent/settings_pack.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "benchresult.h"
#include "support/tempprofile.h"
#include "torrent/torrentcreator.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Runs the work once and returns its wall time on a monotonic clock. Failure comes back as -1,
    // so callers tell it from a real time by the sign alone.
    double seconds(const std::function<bool ()> &work)
    {
        const Clock::time_point start = Clock::now();
        if (!work())
            return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Blocks until the program ends and succeeds only on a normal exit with code 0. Its error
    // output still reaches the terminal.
    bool runProgram(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // cat sends the whole file to standard output, so that output is dropped rather than
        // printed or collected in memory.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, args);
        // The -1 lifts the default 30 second limit, which a large file could exceed. A program
        // that could not start also makes this wait return false.
        return process.waitForFinished(-1) && (process.exitStatus() == QProcess::NormalExit) && (process.exitCode() == 0);
    }

    // Calls run() directly on this thread, so the caller's timing covers the whole creation. The
    // outcome arrives through signals, and ok stays false unless creationSuccess was emitted.
    bool create(const QString &source, const QString &target, const BitTorrent::TorrentFormat format, const int pieceSize)
    {
        BitTorrent::TorrentCreatorParams params;
        params.format = format;
        params.pieceSize = pieceSize;
        params.sourcePath = Path(source);
        params.torrentFilePath = Path(target);
        auto *creator = new BitTorrent::TorrentCreator(params);
        bool ok = false;
        QObject::connect(creator, &BitTorrent::TorrentCreator::creationSuccess, [&ok] { ok = true; });
        QObject::connect(creator, &BitTorrent::TorrentCreator::creationFailure, [](const QString &msg)
        {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
        });
        creator->run();
        QCoreApplication::processEvents();
        return ok;
    }

    // Negative secs prints FAILED. The ratio is left out when referenceSecs is 0 (mktorrent's own
    // row) or -1 (mktorrent failed). For 2147.5 MB in 2 s against a reference of 3 s, it prints
    // 1073.8 MB/s and 1.50x.
    void report(const char *name, const double secs, const double megabytes, const double referenceSecs)
    {
        if (secs < 0)
        {
            std::printf("%-34s FAILED\n", name);
            return;
        }
        const double rate = megabytes / secs;
        if (referenceSecs > 0)
            std::printf("%-34s %8.1f MB/s  %.2fx mktorrent\n", name, rate, referenceSecs / secs);
        else
            std::printf("%-34s %8.1f MB/s\n", name, rate);
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    const TempProfile profile;

    const qint64 sizeMiB = (argc > 1) ? std::atoll(argv[1]) : 2048;
    const int pieceExponent = (argc > 2) ? std::atoi(argv[2]) : 20;
    // An exponent of 20 gives pieces of 1048576 bytes. The creator takes this byte count, while
    // mktorrent's -l takes the exponent itself.
    const int pieceSize = 1 << pieceExponent;
    const int threads = lt::default_settings().get_int(lt::settings_pack::hashing_threads);

    QTemporaryDir dir;
    const QString source = dir.filePath(u"content.bin"_s);
    {
        // The enclosing block closes the file, which flushes its buffer before other processes
        // read it.
        QFile file {source};
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // Starts uninitialized because the loop below overwrites the full 1 MiB as 131072 words of
        // 8 bytes.
        QByteArray block {1 << 20, Qt::Uninitialized};
        // State of a xorshift generator. It must not start at zero, which would stay zero forever.
        // The fixed start repeats the same content on each run, and carrying it across blocks
        // keeps them from being copies of one another.
        quint64 x = 88172645463325252ull;
        for (qint64 mib = 0; mib < sizeMiB; ++mib)
        {
            auto *words = reinterpret_cast<quint64 *>(block.data());
            for (int i = 0; i < (block.size() / 8); ++i)
            {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                words[i] = x;
            }
            if (file.write(block) != block.size())
                return 1;
        }
    }
    // Decimal megabytes, to match the MB/s printed: 2048 MiB becomes about 2147.5.
    const double megabytes = (sizeMiB * 1048576.0) / 1e6;
    std::printf("file %lld MiB, piece size %d, hashing threads %d\n", static_cast<long long>(sizeMiB), pieceSize, threads);

    // Warm the page cache for every contender alike.
    runProgram(u"cat"_s, {source});

    const double sha1Secs = seconds([&] { return runProgram(u"sha1sum"_s, {source}); });
    const double sha256Secs = seconds([&] { return runProgram(u"sha256sum"_s, {source}); });
    const double mktorrentSecs = seconds([&]
    {
        return runProgram(u"mktorrent"_s, {u"-d"_s, u"-l"_s, QString::number(pieceExponent)
                , u"-t"_s, QString::number(threads), u"-a"_s, u"http://127.0.0.1/announce"_s
                , u"-o"_s, dir.filePath(u"mktorrent.torrent"_s), source});
    });
    const double v1Secs = seconds([&] { return create(source, dir.filePath(u"v1.torrent"_s), BitTorrent::TorrentFormat::V1, pieceSize); });
    const double hybridSecs = seconds([&] { return create(source, dir.filePath(u"hybrid.torrent"_s), BitTorrent::TorrentFormat::Hybrid, pieceSize); });

    report("sha1sum", sha1Secs, megabytes, mktorrentSecs);
    report("sha256sum", sha256Secs, megabytes, mktorrentSecs);
    report("mktorrent (v1)", mktorrentSecs, megabytes, 0);
    report("TorrentCreator v1", v1Secs, megabytes, mktorrentSecs);
    report("TorrentCreator hybrid", hybridSecs, megabytes, mktorrentSecs);
    BenchResult::report("torrentcreate", "v1 hashing", (megabytes / v1Secs), "MB/s", (megabytes / sha1Secs), BenchResult::Better::Higher);
    // A hybrid torrent needs both SHA-1 and SHA-256 hashes, so its reference is the two tools run
    // one after the other: 2 s and 3 s make 5 s, or about 429.5 MB/s.
    BenchResult::report("torrentcreate", "hybrid hashing", (megabytes / hybridSecs), "MB/s"
            , (megabytes / (sha1Secs + sha256Secs)), BenchResult::Better::Higher);
    if ((v1Secs > 0) && (sha1Secs > 0))
        std::printf("v1 vs sha1sum: %.2fx; hybrid vs sha1sum+sha256sum in sequence: %.2fx\n"
                , sha1Secs / v1Secs, (sha1Secs + sha256Secs) / hybridSecs);
    // The exit code depends only on the two TorrentCreator runs; a failed external tool does not
    // change it.
    return ((v1Secs > 0) && (hybridSecs > 0)) ? 0 : 1;
}
