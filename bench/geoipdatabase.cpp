// Load time, lookups per second and memory of the country database reader on
// a database of about 300,000 networks that the benchmark writes itself
// (IPv4 /24 networks under ::ffff:0:0/96, 250 countries, like the monthly
// free file). References from the same run: the load beside a plain copy of
// the same bytes, the lookups beside QHash lookups of the same addresses.
//   bench_geoipdatabase [networks]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>

#include "benchmemory.h"
#include "benchresult.h"
#include "network/geoipdatabase.h"
#include "support/mmdbwriter.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int DEFAULT_NETWORKS = 300000;
    const int LOOKUPS = 1000000;
    // bestMs runs each measured step this many times and keeps the fastest round.
    const int ROUNDS = 5;

    using BenchMemory::statusMiB;

    // Keeps the minimum rather than the mean, because other load on the machine can only lengthen
    // a round. The huge starting value is replaced by the first round.
    double bestMs(const std::function<void ()> &run)
    {
        using Clock = std::chrono::steady_clock;
        double best = 1e300;
        for (int round = 0; round < ROUNDS; ++round)
        {
            const Clock::time_point start = Clock::now();
            run();
            best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        return best;
    }

    // The first letter cycles through A to Y and the second through A to J, which gives 250
    // distinct codes before they repeat: 249 gives "YJ" and 250 is "AA" again.
    QString code(const quint32 index)
    {
        return QString(QChar(u'A' + (index % 25))) + QChar(u'A' + ((index / 25) % 10));
    }
}

int main(int argc, char *argv[])
{
    const int networks = (argc > 1) ? std::atoi(argv[1]) : DEFAULT_NETWORKS;

    // Every other /24 from 1.0.0.0 on, so that unknown addresses lie between.
    MmdbWriter writer;
    for (int i = 0; i < networks; ++i)
    {
        const quint32 base = 0x01000000u + (static_cast<quint32>(i) * 512u);
        writer.insertCountry(u"%1/24"_s.arg(QHostAddress(base).toString()), code(static_cast<quint32>(i)));
    }
    const QByteArray bytes = writer.build();

    // The fixed seed gives the same addresses in each run with the same network count, so figures
    // from different runs can be compared.
    QRandomGenerator random {7};
    QList<QHostAddress> addresses;
    QList<quint32> keys;
    addresses.reserve(LOOKUPS);
    keys.reserve(LOOKUPS);
    for (int i = 0; i < LOOKUPS; ++i)
    {
        // Drawn from the whole span, gaps included, so about half of the addresses fall in a
        // written network.
        const quint32 address = 0x01000000u + random.bounded(static_cast<quint32>(networks) * 512u);
        addresses.append(QHostAddress(address));
        // Dropping the low 8 bits leaves the number of the /24, which is how the QHash below is
        // keyed.
        keys.append(address >> 8);
    }

    // Memory first, before the rounds leave freed blocks behind.
    const double anonBefore = statusMiB("RssAnon");
    QString error;
    // Built from pointer and size, the QByteArray is a real copy. Passing bytes itself would share
    // its buffer, and the memory growth would then miss the data.
    std::unique_ptr<GeoIPDatabase> db = GeoIPDatabase::loadFromBytes(QByteArray(bytes.constData(), bytes.size()), error);
    if (!db)
    {
        std::fprintf(stderr, "load failed: %s\n", qUtf8Printable(error));
        return 1;
    }
    const double anonLoaded = statusMiB("RssAnon");
    qsizetype found = 0;
    for (const QHostAddress &address : addresses)
        found += db->lookup(address).isEmpty() ? 0 : 1;
    const double anonAfterLookups = statusMiB("RssAnon");

    // Each round also covers the copy of the bytes and the destruction of the loaded database; the
    // copy alone is timed next as the reference.
    const double loadMs = bestMs([&bytes]
    {
        QString e;
        const std::unique_ptr<GeoIPDatabase> loaded = GeoIPDatabase::loadFromBytes(QByteArray(bytes.constData(), bytes.size()), e);
        if (!loaded)
            std::abort();
    });
    const double copyMs = bestMs([&bytes]
    {
        const QByteArray copy(bytes.constData(), bytes.size());
        if (copy.size() != bytes.size())
            std::abort();
    });

    // Collects the result sizes and feeds the exit code, so the compiler cannot drop the lookups
    // as unused work.
    qsizetype sink = 0;
    const double lookupMs = bestMs([&db, &addresses, &sink]
    {
        for (const QHostAddress &address : addresses)
            sink += db->lookup(address).size();
    });

    // Holds only the written networks. A key from a gap yields an empty QString, so misses are
    // part of this reference too.
    QHash<quint32, QString> table;
    for (int i = 0; i < networks; ++i)
        table.insert((0x01000000u + (static_cast<quint32>(i) * 512u)) >> 8, code(static_cast<quint32>(i)));
    const double hashMs = bestMs([&table, &keys, &sink]
    {
        for (const quint32 key : keys)
            sink += table.value(key).size();
    });

    std::printf("database: %d networks, %d nodes, %.1f MiB; %lld of %d random addresses known\n"
            , networks, writer.nodeCount(), (bytes.size() / 1048576.0), static_cast<long long>(found), LOOKUPS);
    std::printf("load:    %8.2f ms   (copy of the bytes %.2f ms, ratio %.1f)\n", loadMs, copyMs, (loadMs / copyMs));
    // This ratio divides times, while the RESULT line divides rates, so one is the inverse of the
    // other: 200 ms against 50 ms prints 4.00 here and 0.25 there.
    std::printf("lookup:  %8.0f per s (QHash of the same keys %.0f per s, ratio %.2f)\n"
            , (LOOKUPS / lookupMs * 1000), (LOOKUPS / hashMs * 1000), (lookupMs / hashMs));
    // Both growths count from the same starting point, so the second includes the first.
    std::printf("RssAnon: +%.1f MiB loaded, +%.1f MiB after %d lookups (the file: %.1f MiB)\n"
            , (anonLoaded - anonBefore), (anonAfterLookups - anonBefore), LOOKUPS, (bytes.size() / 1048576.0));
    BenchResult::report("geoipdatabase", "load", loadMs, "ms", copyMs, BenchResult::Better::Lower);
    BenchResult::report("geoipdatabase", "lookup", (LOOKUPS / lookupMs * 1000), "1/s", (LOOKUPS / hashMs * 1000), BenchResult::Better::Higher);
    return (sink >= 0) ? 0 : 1;
}
