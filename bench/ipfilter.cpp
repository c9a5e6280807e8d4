// Time and memory of reading a large IP filter file and installing it in the
// engine, as the session does: a generated PeerGuardian .p2p and an eMule .dat
// of 300,000 ranges each, parsed on the parser's thread, copied out and set
// as the filter of an engine on loopback. The reference, in the same run, is
// reading the same file line by line with QFile::readLine and nothing else:
// the ratio is what parsing and building the filter cost on top of the I/O.
//   bench_ipfilter [ranges [p2p|dat]]
// (one format alone gives its memory figures in a fresh process)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QString>

#include "benchmemory.h"
#include "benchresult.h"
#include "core/path.h"
#include "engine/filterparserthread.h"
#include "support/loopbackpeer.h"
#include "support/tempprofile.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int DEFAULT_RANGES = 300000;
    const int ROUNDS = 3;

    // Disjoint ranges of 64 addresses spread over the IPv4 space, in the
    // formats' usual spelling (the .dat one with leading zeros).
    QByteArray makeFile(const int ranges, const bool dat)
    {
        QByteArray data;
        data.reserve(ranges * 64);
        for (int i = 0; i < ranges; ++i)
        {
            const quint32 first = 0x01000000u + (static_cast<quint32>(i) * 4096u);
            const quint32 last = first + 63;
            const auto text = [dat](const quint32 ip)
            {
                const char *format = dat ? "%03u.%03u.%03u.%03u" : "%u.%u.%u.%u";
                return QString::asprintf(format, (ip >> 24), ((ip >> 16) & 0xFF), ((ip >> 8) & 0xFF), (ip & 0xFF)).toLatin1();
            };
            if (dat)
                data += text(first) + " - " + text(last) + " , 000 , Bench range " + QByteArray::number(i) + '\n';
            else
                data += "Bench range " + QByteArray::number(i) + ':' + text(first) + '-' + text(last) + '\n';
        }
        return data;
    }

    using BenchMemory::statusMiB;

    void resetPeakMemory()
    {
        QFile clearRefs {u"/proc/self/clear_refs"_s};
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
    }

    std::pair<double, double> measure(const std::function<void ()> &run)
    {
        using Clock = std::chrono::steady_clock;
        double best = 1e300;
        double total = 0;
        for (int round = 0; round < ROUNDS; ++round)
        {
            const Clock::time_point start = Clock::now();
            run();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            best = std::min(best, ms);
            total += ms;
        }
        return {(total / ROUNDS), best};
    }

    qint64 readLines(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return -1;
        qint64 lines = 0;
        char buffer[1024];
        while (file.readLine(buffer, sizeof(buffer)) > 0)
            ++lines;
        return lines;
    }

    // Parses the file on the parser's thread and installs the result; answers the rule count.
    int parseAndInstall(FilterParserThread &parser, lt::session &engine, const QString &path)
    {
        int ruleCount = -1;
        QEventLoop loop;
        const QMetaObject::Connection done = QObject::connect(&parser, &FilterParserThread::IPFilterParsed, &loop
                , [&](const int count) { ruleCount = count; loop.quit(); });
        parser.processFilterFile(Path(path));
        loop.exec();
        QObject::disconnect(done);
        parser.wait();

        engine.set_ip_filter(parser.ipFilter());
        // A blocking call: returns once the engine has taken the filter.
        engine.get_ip_filter();
        return ruleCount;
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    const int ranges = (argc > 1) ? std::atoi(argv[1]) : DEFAULT_RANGES;
    const TempProfile profile;
    const TestUtils::Sandbox files;

    lt::session engine {lt::session_params(TestUtils::loopbackSettings())};
    FilterParserThread parser;

    const QString only = (argc > 2) ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const bool dat : {false, true})
    {
        if (!only.isEmpty() && (only != (dat ? u"dat"_s : u"p2p"_s)))
            continue;

        const QString path = files.writeFile(dat ? u"bench.dat"_s : u"bench.p2p"_s, makeFile(ranges, dat));
        const double sizeMB = QFile(path).size() / 1e6;

        // Memory first, before the rounds leave freed blocks in the allocator.
        const double anonBefore = statusMiB("RssAnon");
        const double rssBefore = statusMiB("VmRSS");
        resetPeakMemory();
        // RssAnon has no high-water mark of its own: sampled while the work runs.
        std::atomic_bool sampling = true;
        double peakAnon = anonBefore;
        std::thread sampler {[&sampling, &peakAnon]
        {
            while (sampling)
            {
                peakAnon = std::max(peakAnon, statusMiB("RssAnon"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }};
        const int ruleCount = parseAndInstall(parser, engine, path);
        sampling = false;
        sampler.join();
        const double peak = statusMiB("VmHWM");
        const double anonAfter = statusMiB("RssAnon");
        if (ruleCount != ranges)
        {
            std::fprintf(stderr, "%s: %d rules instead of %d\n", qPrintable(path), ruleCount, ranges);
            return 1;
        }

        const auto [readMean, readBest] = measure([&path] { readLines(path); });
        const auto [parseMean, parseBest] = measure([&] { parseAndInstall(parser, engine, path); });

        const char *name = dat ? ".dat" : ".p2p";
        std::printf("%s: %d ranges, %.1f MB\n", name, ranges, sizeMB);
        std::printf("  %-38s %9.1f ms (best %.1f, %d rounds)\n", "reading the lines (reference)", readMean, readBest, ROUNDS);
        std::printf("  %-38s %9.1f ms (best %.1f, %d rounds)\n", "parsed and installed in the engine", parseMean, parseBest, ROUNDS);
        std::printf("  %-38s %9.2f x the reference (best to best %.2f)\n", "ratio", (parseMean / readMean), (parseBest / readBest));
        BenchResult::report("ipfilter", (dat ? "parse and install, .dat" : "parse and install, .p2p"), parseMean, "ms", readMean
                , BenchResult::Better::Lower);
        std::printf("  %-38s %9.1f MiB (RssAnon %.1f -> %.1f MiB)\n", "held after the first install"
                , (anonAfter - anonBefore), anonBefore, anonAfter);
        std::printf("  %-38s %9.1f MiB (RssAnon sampled every ms; %.1f -> %.1f MiB)\n", "peak while parsing and installing"
                , (peakAnon - anonBefore), anonBefore, peakAnon);
        std::printf("  %-38s %9.1f MiB above the resident size before it\n", "peak resident size (VmHWM)", (peak - rssBefore));
    }
    return 0;
}
