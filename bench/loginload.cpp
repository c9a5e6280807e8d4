// A cheap request's throughput and latency while clients fail logins, beside
// the same figures with no login traffic, on a real instance of the program.
//
// Cheap clients fetch the login page over kept-open connections, one request
// after the other, for the given time; in the second run four more clients
// send wrong passwords the same way (failures are not counted towards a ban
// here, so they keep being checked). Password checks are slow by design; the
// ratio shows how much of that reaches everyone else.
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_loginload'
// Options: --duration=SECONDS (each run, default 10), --clients=N (cheap
// clients, default 8). ZENDRIX_BIN picks another binary.

#include <algorithm>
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
#include <QTemporaryDir>

#include "benchinstances.h"
#include "benchresult.h"
#include "loopbackconnect.h"

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace
{
    const QByteArray CHEAP_REQUEST = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray FAILING_LOGIN = "POST /api/v2/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 29\r\n\r\nusername=admin&password=wrong";

    // One kept-open connection that sends a request and reads its response.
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

        // The status code, or 0 when the connection failed.
        int exchange(const QByteArray &request)
        {
            if ((m_fd < 0) || (::send(m_fd, request.constData(), request.size(), MSG_NOSIGNAL) != request.size()))
                return 0;

            qsizetype frame = -1;
            char chunk[65536];
            while (true)
            {
                const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
                if ((headEnd >= 0) && (frame < 0))
                {
                    const qsizetype lengthPos = m_buffer.first(headEnd).toLower().indexOf("content-length:");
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

    private:
        int m_fd = -1;
        QByteArray m_buffer;
    };

    struct RunResult
    {
        double cheapPerSecond = 0;
        double p50 = 0;
        double p99 = 0;
        double loginsPerSecond = 0;
        int failures = 0;
    };

    double percentile(std::vector<double> values, const double p)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const auto index = static_cast<size_t>(std::min<double>((values.size() - 1), (p / 100.0) * values.size()));
        return values[index];
    }

    RunResult run(const quint16 port, const int cheapClients, const int loginClients, const std::chrono::seconds duration)
    {
        std::atomic<bool> stop {false};
        std::atomic<int> failures {0};
        std::atomic<long> logins {0};
        std::vector<std::vector<double>> latencies(cheapClients);
        std::vector<std::thread> threads;

        for (int i = 0; i < loginClients; ++i)
        {
            threads.emplace_back([&]
            {
                Client client {port};
                while (!stop)
                {
                    if (client.exchange(FAILING_LOGIN) != 200)
                    {
                        ++failures;
                        return;
                    }
                    ++logins;
                }
            });
        }
        // The login clients get going first, so that the cheap ones meet them.
        std::this_thread::sleep_for(std::chrono::milliseconds(loginClients > 0 ? 200 : 0));

        const Clock::time_point start = Clock::now();
        for (int i = 0; i < cheapClients; ++i)
        {
            threads.emplace_back([&, i]
            {
                Client client {port};
                while (!stop)
                {
                    const Clock::time_point sent = Clock::now();
                    if (client.exchange(CHEAP_REQUEST) != 200)
                    {
                        ++failures;
                        return;
                    }
                    latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                }
            });
        }

        std::this_thread::sleep_for(duration);
        stop = true;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (std::thread &thread : threads)
            thread.join();

        std::vector<double> all;
        for (const std::vector<double> &perClient : latencies)
            all.insert(all.end(), perClient.cbegin(), perClient.cend());

        RunResult result;
        result.cheapPerSecond = all.size() / seconds;
        result.p50 = percentile(all, 50);
        result.p99 = percentile(all, 99);
        result.loginsPerSecond = logins / seconds;
        result.failures = failures;
        return result;
    }

    void print(const char *name, const RunResult &r)
    {
        std::printf("  %-22s %9.0f req/s  p50 %7.3f ms  p99 %8.3f ms", name, r.cheapPerSecond, r.p50, r.p99);
        if (r.loginsPerSecond > 0)
            std::printf("  (%.1f failed logins/s)", r.loginsPerSecond);
        if (r.failures > 0)
            std::printf("  %d clients failed", r.failures);
        std::printf("\n");
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    int seconds = 10;
    int cheapClients = 8;
    for (const QString &arg : app.arguments().mid(1))
    {
        if (arg.startsWith(u"--duration="_s))
            seconds = arg.sliced(11).toInt();
        else if (arg.startsWith(u"--clients="_s))
            cheapClients = arg.sliced(10).toInt();
    }

    QTemporaryDir profile;
    const quint16 port = BenchInstances::freePort();
    QVariantMap settings = BenchInstances::loopbackSettings();
    settings.insert(u"Preferences/WebUI/Port"_s, port);
    // Every attempt is checked: no ban cuts the login traffic short.
    settings.insert(u"Preferences/WebUI/MaxAuthenticationFailCount"_s, 0);
    BenchInstances::writeProfileSettings(profile.path(), settings);

    BenchInstances::Instance instance {profile.path(), {}};
    const bool listening = BenchInstances::waitFor([port]
    {
        Client probe {port};
        return probe.exchange(CHEAP_REQUEST) == 200;
    }, std::chrono::seconds(60));
    if (!listening)
    {
        std::fprintf(stderr, "the instance did not answer on port %d\n", port);
        return 1;
    }

    const std::chrono::seconds duration {seconds};
    std::printf("GET / (login page) from %d kept-open clients, %d s per run\n", cheapClients, seconds);
    const RunResult quiet = run(port, cheapClients, 0, duration);
    print("no login traffic", quiet);
    const RunResult loaded = run(port, cheapClients, 4, duration);
    print("4 clients fail logins", loaded);

    if ((quiet.cheapPerSecond > 0) && (quiet.p99 > 0))
    {
        std::printf("  ratio with/without login traffic: throughput %.2f, p99 latency %.2f\n",
            loaded.cheapPerSecond / quiet.cheapPerSecond, loaded.p99 / quiet.p99);
    }
    BenchResult::report("loginload", "throughput under failed logins", loaded.cheapPerSecond, "req/s", quiet.cheapPerSecond
            , BenchResult::Better::Higher);
    BenchResult::report("loginload", "p99 under failed logins", loaded.p99, "ms", quiet.p99, BenchResult::Better::Lower);
    return ((quiet.failures + loaded.failures) == 0) ? 0 : 1;
}
