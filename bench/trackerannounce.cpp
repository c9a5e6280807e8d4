// Announces per second to the embedded tracker of a real instance of the
// program, and its memory, with the tables at their limits: 10,000 torrents of
// 200 peers each.
//
// Clients keep their connections open and send announces in batches (the next
// batch once the answers to the last one are in). Phases:
// 1. fill: one announce per peer until every torrent has 200 peers;
// 2. steady: announces of known peers to full torrents (50 peers wanted,
//    compact), as re-announcing clients send them.
// The reference is GET /scrape, which the tracker refuses with 404 at once:
// the cost of the HTTP road alone, on the same connections. Each phase runs in
// five parts, each after a slice of the reference, so that both meet the same
// load of a busy machine; a phase is compared with its own slices.
// The daemon's RssAnon is read before the fill and after it.
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_trackerannounce'
// Options: --duration=SECONDS (the steady run, and the reference beside each
// phase; default 10),
// --clients=N (connections, default 4), --batch=N (default 32). ZENDRIX_BIN
// picks another binary.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include "benchinstances.h"
#include "benchresult.h"
#include "loopbackconnect.h"

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace
{
    const int TORRENTS = 10000;
    const int PEERS_PER_TORRENT = 200;
    const int SLICES = 5;

    // One kept-open connection that sends a batch of requests and reads their responses.
    class Client
    {
    public:
        explicit Client(const quint16 port)
        {
            m_fd = BenchInstances::connectLoopback(port);
        }

        ~Client()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }

        Client(const Client &) = delete;
        Client &operator=(const Client &) = delete;

        // How many of the requests were answered with `expectedStatus`.
        int exchange(const QByteArray &requests, const int count, const int expectedStatus)
        {
            if ((m_fd < 0) || (::send(m_fd, requests.constData(), requests.size(), MSG_NOSIGNAL) != requests.size()))
                return 0;

            int matching = 0;
            for (int i = 0; i < count; ++i)
            {
                const int status = readResponse();
                if (status == 0)
                    return matching;
                if (status == expectedStatus)
                    ++matching;
            }
            return matching;
        }

    private:
        int readResponse()
        {
            qsizetype frame = -1;
            char chunk[65536];
            while (true)
            {
                const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
                if ((headEnd >= 0) && (frame < 0))
                {
                    const qsizetype lengthPos = m_buffer.first(headEnd).indexOf("content-length:");
                    const qsizetype lineEnd = m_buffer.indexOf("\r\n", lengthPos);
                    frame = headEnd + 4 + m_buffer.mid(lengthPos + 15, lineEnd - lengthPos - 15).trimmed().toLongLong();
                }
                if ((frame >= 0) && (m_buffer.size() >= frame))
                    break;
                const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
                if (n <= 0)
                    return 0;
                m_buffer.append(chunk, n);
            }
            const int status = m_buffer.mid(9, 3).toInt();
            m_buffer.remove(0, frame);
            return status;
        }

        int m_fd = -1;
        QByteArray m_buffer;
    };

    std::vector<QByteArray> makeInfoHashes()
    {
        std::vector<QByteArray> hashes;
        hashes.reserve(TORRENTS);
        for (int i = 0; i < TORRENTS; ++i)
            hashes.push_back(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha1).toPercentEncoding());
        return hashes;
    }

    // Peer p of a torrent: its own private address (allowed from loopback), a
    // port, a 20-byte id; every fourth one a seeder.
    QByteArray announce(const QByteArray &infoHash, const int peer, const QByteArray &extra)
    {
        return "GET /announce?info_hash=" + infoHash + "&peer_id=-ZB0001-" + QByteArray::number(100000000000 + peer)
            + "&port=" + QByteArray::number(6881 + (peer % 50)) + "&ip=10.0." + QByteArray::number(peer / 250) + '.'
            + QByteArray::number(peer % 250) + "&left=" + ((peer % 4) ? "1000" : "0") + "&key=bench&uploaded=0"
            + "&downloaded=0&compact=1" + extra + " HTTP/1.1\r\nhost: 127.0.0.1\r\nuser-agent: bench\r\n\r\n";
    }

    struct Run
    {
        long answered = 0;
        long failed = 0;
        double seconds = 0;

        double perSecond() const
        {
            return (seconds > 0) ? (answered / seconds) : 0;
        }

        Run &operator+=(const Run &other)
        {
            answered += other.answered;
            failed += other.failed;
            seconds += other.seconds;
            return *this;
        }
    };

    // Every client sends batches made by next(client, index) until it stops.
    template <typename Next>
    Run run(const quint16 port, const int clients, const int batch, const int expectedStatus, Next next
            , const std::chrono::milliseconds duration = {}, const long total = 0)
    {
        std::atomic<long> issued {0};
        std::atomic<long> answered {0};
        std::atomic<long> failed {0};
        std::atomic<bool> stop {false};
        std::vector<std::thread> threads;

        const Clock::time_point start = Clock::now();
        for (int c = 0; c < clients; ++c)
        {
            threads.emplace_back([&]
            {
                Client client {port};
                while (!stop)
                {
                    const long first = issued.fetch_add(batch);
                    const long count = (total > 0) ? std::min<long>(batch, total - first) : batch;
                    if (count <= 0)
                        return;
                    QByteArray requests;
                    for (long i = first; i < (first + count); ++i)
                        requests += next(i);
                    const int ok = client.exchange(requests, static_cast<int>(count), expectedStatus);
                    answered += ok;
                    if (ok != count)
                    {
                        failed += count - ok;
                        return;
                    }
                }
            });
        }

        if (total <= 0)
        {
            std::this_thread::sleep_for(duration);
            stop = true;
        }
        for (std::thread &thread : threads)
            thread.join();

        return {answered, failed, std::chrono::duration<double>(Clock::now() - start).count()};
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    int seconds = 10;
    int clients = 4;
    int batch = 32;
    for (const QString &arg : app.arguments().mid(1))
    {
        if (arg.startsWith(u"--duration="_s))
            seconds = arg.sliced(11).toInt();
        else if (arg.startsWith(u"--clients="_s))
            clients = arg.sliced(10).toInt();
        else if (arg.startsWith(u"--batch="_s))
            batch = arg.sliced(8).toInt();
    }

    QTemporaryDir profile;
    const quint16 trackerPort = BenchInstances::freePort();
    QVariantMap settings = BenchInstances::loopbackSettings();
    settings.insert(u"Preferences/WebUI/Port"_s, BenchInstances::freePort());
    settings.insert(u"BitTorrent/TrackerEnabled"_s, true);
    settings.insert(u"Preferences/Advanced/trackerPort"_s, trackerPort);
    BenchInstances::writeProfileSettings(profile.path(), settings);

    BenchInstances::Instance instance {profile.path(), {}};
    const QByteArray scrape = "GET /scrape HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n";
    const bool listening = BenchInstances::waitFor([&]
    {
        Client probe {trackerPort};
        return probe.exchange(scrape, 1, 404) == 1;
    }, std::chrono::seconds(60));
    if (!listening)
    {
        std::fprintf(stderr, "the tracker did not answer on port %d\n", trackerPort);
        return 1;
    }

    const std::vector<QByteArray> hashes = makeInfoHashes();
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(seconds)) / SLICES;
    std::printf("embedded tracker, %d kept-open clients, batches of %d requests\n", clients, batch);
    const auto reference = [&] { return run(trackerPort, clients, batch, 404, [&](long) { return scrape; }, slice); };

    const double idleMiB = BenchInstances::statusMiB(instance.pid(), "RssAnon");
    const long peers = static_cast<long>(TORRENTS) * PEERS_PER_TORRENT;
    Run fillReference;
    Run fill;
    for (long part = 0; part < SLICES; ++part)
    {
        fillReference += reference();
        const long first = (peers * part) / SLICES;
        fill += run(trackerPort, clients, batch, 200, [&](const long i)
        {
            return announce(hashes[(first + i) % TORRENTS], static_cast<int>((first + i) / TORRENTS), "&numwant=50");
        }, {}, (((peers * (part + 1)) / SLICES) - first));
    }
    const double fullMiB = BenchInstances::statusMiB(instance.pid(), "RssAnon");
    std::printf("  fill, %ld new peers            %9.0f announces/s (reference, 404 for /scrape, %.0f req/s)\n"
        , fill.answered, fill.perSecond(), fillReference.perSecond());

    Run steadyReference;
    Run steady;
    for (int part = 0; part < SLICES; ++part)
    {
        steadyReference += reference();
        steady += run(trackerPort, clients, batch, 200, [&](const long i)
        {
            const long n = (((part * 1000003L) + i) * 7919) % peers;
            return announce(hashes[n % TORRENTS], static_cast<int>(n / TORRENTS), {});
        }, slice);
    }
    std::printf("  steady, full torrents, 50 wanted %7.0f announces/s (reference %.0f req/s)\n", steady.perSecond()
        , steadyReference.perSecond());
    const double steadyMiB = BenchInstances::statusMiB(instance.pid(), "RssAnon");

    std::printf("  RssAnon: %.1f MiB before, %.1f MiB with %d x %d peers (%.1f after steady run), %.0f bytes per peer\n",
        idleMiB, fullMiB, TORRENTS, PEERS_PER_TORRENT, steadyMiB, ((fullMiB - idleMiB) * 1024 * 1024) / peers);
    std::printf("  ratio to the reference: fill %.2f, steady %.2f\n", fill.perSecond() / fillReference.perSecond()
        , steady.perSecond() / steadyReference.perSecond());

    BenchResult::report("trackerannounce", "fill announces", fill.perSecond(), "1/s", fillReference.perSecond()
        , BenchResult::Better::Higher, "ratio>=0.5");
    BenchResult::report("trackerannounce", "steady announces", steady.perSecond(), "1/s", steadyReference.perSecond()
        , BenchResult::Better::Higher, "ratio>=0.5");
    const long failed = fillReference.failed + fill.failed + steadyReference.failed + steady.failed;
    if (failed > 0)
        std::fprintf(stderr, "%ld requests failed\n", failed);
    return (failed == 0) ? 0 : 1;
}
