// Time and memory of reading a large IP filter file and installing it in the
// engine, as the session does: a generated PeerGuardian .p2p, an eMule .dat
// and a PeerGuardian .p2b of 300,000 ranges each, parsed on the parser's
// thread, handed over, built into the engine's filter and set in an engine on
// loopback; the ranges stay held, as the session keeps them for its bans.
// The time reference, in the same run, is reading the same file and nothing
// else: its lines with QFile::readLine, or for .p2b its records (name up to
// the 0 byte, two addresses) from 64 KiB reads. The memory reference is the
// ranges' own size: two addresses as the engine takes them (lt::address, 32
// bytes) and a 4-byte flag, 68 bytes a range.
//   bench_ipfilter [ranges [p2p|dat|p2b]]
// (one format alone gives its memory figures in a fresh process)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <malloc.h>

#include <libtorrent/address.hpp>

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QtEndian>

#include "benchmemory.h"
#include "benchresult.h"
#include "core/path.h"
#include "ipfilter/filterparserthread.h"
#include "ipfilter/ipfilterranges.h"
#include "support/loopbackpeer.h"
#include "support/tempprofile.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int DEFAULT_RANGES = 300000;
    const int ROUNDS = 3;

    enum class Format
    {
        P2P,
        DAT,
        P2B
    };

    const struct
    {
        Format format;
        const char *name;
        const char *fileName;
    } FORMATS[] {{Format::P2P, "p2p", "bench.p2p"}, {Format::DAT, "dat", "bench.dat"}, {Format::P2B, "p2b", "bench.p2b"}};

    // What a range is counted as for the memory reference.
    const double RANGE_SIZE = (2 * sizeof(lt::address)) + sizeof(std::uint32_t);

    quint32 firstAddress(const int range)
    {
        return 0x01000000u + (static_cast<quint32>(range) * 4096u);
    }

    // Version 3: every name first, then the ranges pointing at them.
    QByteArray makeP2BFile(const int ranges)
    {
        QByteArray data;
        QDataStream stream {&data, QIODevice::WriteOnly};
        stream.writeRawData("\xFF\xFF\xFF\xFFP2B", 7);
        stream << quint8(3) << quint32(ranges);
        for (int i = 0; i < ranges; ++i)
        {
            const QByteArray name = "Bench range " + QByteArray::number(i);
            stream.writeRawData(name.constData(), static_cast<int>(name.size() + 1));
        }
        stream << quint32(ranges);
        for (int i = 0; i < ranges; ++i)
            stream << quint32(i) << firstAddress(i) << (firstAddress(i) + 63);
        return data;
    }

    // Disjoint ranges of 64 addresses spread over the IPv4 space, in the
    // formats' usual spelling (the .dat one with leading zeros).
    QByteArray makeFile(const int ranges, const Format format)
    {
        if (format == Format::P2B)
            return makeP2BFile(ranges);

        const bool dat = (format == Format::DAT);
        QByteArray data;
        data.reserve(ranges * 64);
        for (int i = 0; i < ranges; ++i)
        {
            const quint32 first = firstAddress(i);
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

    // The plain read of a .p2b file (version 3): its names found and its
    // addresses looked at, from 64 KiB reads.
    qint64 readP2BRecords(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return -1;

        QByteArray buffer;
        qsizetype position = 0;
        // Names and ranges still to come; -1 before their count was read.
        qint64 names = -1;
        qint64 ranges = -1;
        qint64 records = 0;
        quint32 sum = 0;
        while (true)
        {
            const QByteArray chunk = file.read(65536);
            if (chunk.isEmpty())
                break;
            buffer = buffer.sliced(position) + chunk;
            position = 0;
            const auto left = [&] { return buffer.size() - position; };
            const auto number = [&](const qsizetype offset) { return qFromBigEndian<quint32>(buffer.constData() + position + offset); };

            if (names < 0)
            {
                if (left() < 12)
                    continue;
                names = number(8);
                position = 12;
            }
            while (names > 0)
            {
                const auto *zero = static_cast<const char *>(std::memchr(buffer.constData() + position, 0
                    , static_cast<std::size_t>(left())));
                if (!zero)
                    break;
                position = zero + 1 - buffer.constData();
                --names;
                ++records;
            }
            if (names > 0)
                continue;
            if (ranges < 0)
            {
                if (left() < 4)
                    continue;
                ranges = number(0);
                position += 4;
            }
            for (; (ranges > 0) && (left() >= 12); --ranges)
            {
                sum += number(4) ^ number(8);
                position += 12;
            }
        }
        return records + (sum & 1);
    }

    // Parses the file on the parser's thread and installs the result, keeping
    // the ranges in held; answers the rule count.
    int parseAndInstall(FilterParserThread &parser, lt::session &engine, const QString &path, IPFilterRanges &held)
    {
        int ruleCount = -1;
        QEventLoop loop;
        const QMetaObject::Connection done = QObject::connect(&parser, &FilterParserThread::IPFilterParsed, &loop
                , [&](const int count) { ruleCount = count; loop.quit(); });
        parser.processFilterFile(Path(path));
        loop.exec();
        QObject::disconnect(done);
        parser.wait();

        held = parser.takeRanges();
        lt::ip_filter filter;
        held.blockIn(filter);
        engine.set_ip_filter(std::move(filter));
        // As the session does: once the engine has taken the filter (a
        // blocking call, served after it), the one it replaced is freed and
        // its memory goes back.
        engine.listen_port();
        ::malloc_trim(0);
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
    const double rangesMiB = (ranges * RANGE_SIZE) / (1024 * 1024);

    const QString only = (argc > 2) ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const auto &[format, formatName, fileName] : FORMATS)
    {
        if (!only.isEmpty() && (only != QLatin1StringView(formatName)))
            continue;

        const QString path = files.writeFile(QString::fromLatin1(fileName), makeFile(ranges, format));
        const double sizeMB = QFile(path).size() / 1e6;

        // Each format from the same start: no filter, and the last one's memory given back.
        IPFilterRanges held;
        engine.set_ip_filter(lt::ip_filter());
        engine.listen_port();
        ::malloc_trim(0);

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
        const int ruleCount = parseAndInstall(parser, engine, path, held);
        sampling = false;
        sampler.join();
        const double peak = statusMiB("VmHWM");
        const double anonAfter = statusMiB("RssAnon");
        if (ruleCount != ranges)
        {
            std::fprintf(stderr, "%s: %d rules instead of %d\n", qPrintable(path), ruleCount, ranges);
            return 1;
        }

        const auto [readMean, readBest] = measure([&path, format]
        {
            (format == Format::P2B) ? readP2BRecords(path) : readLines(path);
        });
        const auto [parseMean, parseBest] = measure([&] { parseAndInstall(parser, engine, path, held); });
        const double anonAfterRounds = statusMiB("RssAnon");

        const QByteArray name = '.' + QByteArray(formatName);
        std::printf("%s: %d ranges, %.1f MB\n", name.constData(), ranges, sizeMB);
        std::printf("  %-38s %9.1f ms (best %.1f, %d rounds)\n", ((format == Format::P2B) ? "reading the records (reference)"
                : "reading the lines (reference)"), readMean, readBest, ROUNDS);
        std::printf("  %-38s %9.1f ms (best %.1f, %d rounds)\n", "parsed and installed in the engine", parseMean, parseBest, ROUNDS);
        std::printf("  %-38s %9.2f x the reference (best to best %.2f)\n", "ratio", (parseMean / readMean), (parseBest / readBest));
        BenchResult::report("ipfilter", QByteArray("parse and install, " + name).constData(), parseMean, "ms", readMean
                , BenchResult::Better::Lower, "ratio<=5");
        std::printf("  %-38s %9.1f MiB (%.0f bytes a range)\n", "the ranges' own size (reference)", rangesMiB, RANGE_SIZE);
        std::printf("  %-38s %9.1f MiB (RssAnon %.1f -> %.1f MiB)\n", "held after the first install"
                , (anonAfter - anonBefore), anonBefore, anonAfter);
        std::printf("  %-38s %9.1f MiB (RssAnon sampled every ms; %.1f -> %.1f MiB)\n", "peak while parsing and installing"
                , (peakAnon - anonBefore), anonBefore, peakAnon);
        std::printf("  %-38s %9.1f MiB above the resident size before it\n", "peak resident size (VmHWM)", (peak - rssBefore));
        std::printf("  %-38s %9.1f MiB (RssAnon %.1f MiB)\n", QByteArray("held after " + QByteArray::number(ROUNDS) + " more installs").constData()
                , (anonAfterRounds - anonBefore), anonAfterRounds);
        BenchResult::report("ipfilter", QByteArray("memory held after install, " + name).constData(), (anonAfter - anonBefore), "MiB"
                , rangesMiB, BenchResult::Better::Lower, "ratio<=2");
        BenchResult::report("ipfilter", QByteArray("memory peak while parsing, " + name).constData(), (peakAnon - anonBefore), "MiB"
                , rangesMiB, BenchResult::Better::Lower, "ratio<=2");
    }
    return 0;
}
