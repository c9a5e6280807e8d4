// Throughput and latency of the HTTP server, side by side with nginx.
//
// 1. wrk against a small fixed response over keep-alive connections: requests/s
//    and p99 latency for this server and for nginx serving the same bytes as a
//    static file (one nginx worker, as this server runs on one thread).
// 2. One kept-open connection polling a ~500 KB JSON reply, as the browser
//    interface does: per-call latency percentiles, and p90 per block of calls to
//    show it stays flat (no delayed-acknowledgement stalls).
//
// Needs wrk and nginx (Debian packages). Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_httpserver'
// Options: --duration=SECONDS (wrk, default 10), --polls=N (default 500).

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
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "benchresult.h"
#include "http/irequesthandler.h"
#include "http/server.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Served by both this server and nginx, so the two throughput runs move the same body.
    const QByteArray SMALL_BODY = "Hello from Zendrix, a small fixed reply.\n";

    QByteArray makeJson()
    {
        QJsonObject torrents;
        // Counts the entries in the object, not the rounds, so a repeated key would not leave the
        // reply short.
        for (int i = 0; torrents.size() < 1475; ++i)
        {
            // The large starting value keeps the number at 16 hex digits without padding; written
            // twice it makes a key of 32 characters. The keys differ because i * 7919 differs.
            const QString hash = QString::number(0x1000000000000000ULL + (i * 7919ULL), 16).repeated(2).left(40);
            torrents.insert(hash, QJsonObject {
                {u"name"_s, u"Some.Linux.Distribution.%1.iso"_s.arg(i)},
                {u"size"_s, 4700000000.0 + i}, {u"progress"_s, (i % 100) / 100.0},
                {u"dlspeed"_s, i * 1024}, {u"upspeed"_s, i * 512}, {u"state"_s, u"downloading"_s},
                {u"category"_s, u"iso"_s}, {u"tags"_s, u"linux,release"_s}, {u"num_seeds"_s, i % 50},
                {u"save_path"_s, u"/srv/downloads/complete/"_s}, {u"tracker"_s, u"http://tracker.example/announce"_s},
                {u"added_on"_s, 1700000000 + i}, {u"eta"_s, 8640000}, {u"ratio"_s, 1.25}});
        }
        return QJsonDocument(QJsonObject {{u"rid"_s, 1}, {u"full_update"_s, true}, {u"torrents"_s, torrents}})
            .toJson(QJsonDocument::Compact);
    }

    // Answers from bodies prepared beforehand and calls the receiver before processRequest
    // returns, so the measured time is that of the server and not of building a reply.
    class FixedHandler final : public Http::IRequestHandler
    {
    public:
        explicit FixedHandler(const QByteArray &json) : m_json {json} {}

        void processRequest(const Http::Request &request, const Http::Environment &, const ResponseReceiver &receiver) override
        {
            Http::Response resp;
            // Any other path gets the small reply, which is why /hello.txt works here without
            // being named, while nginx needs a real file for it.
            if (request.path == u"/data.json")
            {
                resp.headers[Http::HEADER_CONTENT_TYPE] = Http::CONTENT_TYPE_JSON;
                resp.content = m_json;
            }
            else
            {
                resp.headers[Http::HEADER_CONTENT_TYPE] = Http::CONTENT_TYPE_TXT;
                resp.content = SMALL_BODY;
            }
            receiver(resp);
        }

    private:
        QByteArray m_json;
    };

    // Port 0 lets the system choose. The probe closes on return, so the port is free but not
    // reserved, and the caller should bind it soon.
    quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Runs a program to its end while this thread's event loop keeps serving.
    QByteArray runProgram(const QString &program, const QStringList &args)
    {
        QProcess proc;
        // Error text joins the normal output, so runWrk can show it when the figures cannot be
        // parsed.
        proc.setProcessChannelMode(QProcess::MergedChannels);
        QEventLoop loop;
        QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
        // A program that cannot be started emits no finished signal; without this connection the
        // loop would wait forever.
        QObject::connect(&proc, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        proc.start(program, args);
        // If the start has already failed, quit was called before the loop ran and had no effect,
        // so entering exec now would hang. The caller then gets empty output.
        if (proc.state() != QProcess::NotRunning)
            loop.exec();
        return proc.readAll();
    }

    // wrk picks the unit by size: "850us" becomes 0.85 and "1.20s" becomes 1200. Anything else is
    // taken as milliseconds, and an empty value gives 0.
    double toMs(const QString &value, const QString &unit)
    {
        const double v = value.toDouble();
        if (unit == u"us")
            return v / 1000;
        if (unit == u"s")
            return v * 1000;
        return v;
    }

    // Latencies are in milliseconds. ok is set only once a request rate was read, and main reports
    // RESULT lines only when both servers have it.
    struct WrkResult
    {
        double requestsPerSecond = 0;
        double p50 = 0;
        double p99 = 0;
        bool ok = false;
    };

    WrkResult runWrk(const QString &url, const int seconds)
    {
        // Goes through runProgram because the server under test lives on this thread: a plain
        // blocking wait would leave wrk without answers. The --latency option makes wrk print the
        // percentile lines parsed below.
        const QString out = QString::fromLocal8Bit(runProgram(u"wrk"_s,
            {u"-t2"_s, u"-c32"_s, u"-d%1s"_s.arg(seconds), u"--latency"_s, url}));
        WrkResult result;
        const auto rps = QRegularExpression(u"Requests/sec:\\s+([\\d.]+)"_s).match(out);
        const auto p50 = QRegularExpression(u"\\s50%\\s+([\\d.]+)(us|ms|s)"_s).match(out);
        const auto p99 = QRegularExpression(u"\\s99%\\s+([\\d.]+)(us|ms|s)"_s).match(out);
        // Any of these prints the full output for diagnosis, but only a missing rate ends the run
        // without figures. Non-2xx replies or socket errors still return numbers with ok set, so
        // stderr has to be read beside them.
        if (!rps.hasMatch() || !p99.hasMatch() || out.contains(u"Non-2xx"_s) || out.contains(u"Socket errors"_s))
        {
            std::fprintf(stderr, "wrk output for %s:\n%s\n", qPrintable(url), qPrintable(out));
            if (!rps.hasMatch())
                return result;
        }
        result.requestsPerSecond = rps.captured(1).toDouble();
        result.p50 = toMs(p50.captured(1), p50.captured(2));
        result.p99 = toMs(p99.captured(1), p99.captured(2));
        result.ok = true;
        return result;
    }

    // Runs a private nginx out of a temporary folder that holds its configuration, pid file, logs
    // and served files. start must return true before port is used. m_dir is declared before
    // m_process, so the folder is removed only after the process object is gone.
    class Nginx
    {
    public:
        bool start(const QByteArray &smallBody, const QByteArray &json)
        {
            // With a list of folders given, findExecutable searches only those and not PATH.
            const QString nginx = QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s});
            if (nginx.isEmpty() || !m_dir.isValid())
                return false;

            const QString root = m_dir.filePath(u"www"_s);
            QDir().mkpath(root);
            writeFile(root + u"/hello.txt"_s, smallBody);
            writeFile(root + u"/data.json"_s, json);

            port = freePort();
            const QString d = m_dir.path();
            // Every path nginx writes to lies in the temporary folder, so no system folder is
            // needed. The very high keepalive_requests stops nginx from closing connections during
            // a run, which would add reconnects to its figures. Started as root, nginx would hand
            // its worker to another user, who could not enter the owner-only temporary folder;
            // hence the "user root" line in that case only.
            const QByteArray conf = u"worker_processes 1;\n"
                "%1"
                "pid %2/nginx.pid;\n"
                "error_log %2/error.log;\n"
                "events { worker_connections 4096; }\n"
                "http {\n"
                "  access_log off;\n"
                "  client_body_temp_path %2/body; proxy_temp_path %2/proxy; fastcgi_temp_path %2/fastcgi;\n"
                "  uwsgi_temp_path %2/uwsgi; scgi_temp_path %2/scgi;\n"
                "  keepalive_requests 100000000; keepalive_timeout 60s;\n"
                "  types { text/plain txt; application/json json; }\n"
                "  charset_types text/plain; charset UTF-8;\n"
                "  server { listen 127.0.0.1:%3; root %4; }\n"
                "}\n"_s.arg((::geteuid() == 0) ? u"user root;\n"_s : QString(), d, QString::number(port), root).toUtf8();
            writeFile(d + u"/nginx.conf"_s, conf);

            m_process.setProcessChannelMode(QProcess::ForwardedChannels);
            // With "daemon off" nginx stays the direct child of this process. Otherwise it would
            // detach, and m_process could neither see its state nor stop it.
            m_process.start(nginx, {u"-p"_s, d, u"-c"_s, d + u"/nginx.conf"_s, u"-g"_s, u"daemon off;"_s});
            if (!m_process.waitForStarted(5000))
                return false;

            // Ready once it accepts connections.
            for (int i = 0; i < 500; ++i)
            {
                // Each try needs a fresh socket. A refused connection fails at once, so the 500
                // tries usually last a little over 5 seconds; if each one used its full 100 ms,
                // the limit would be about 55.
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                if (probe.waitForConnected(100))
                    return true;
                QThread::msleep(10);
            }
            return false;
        }

        ~Nginx()
        {
            if (m_process.state() != QProcess::NotRunning)
            {
                // Asks nginx to shut down and waits, so that it has normally let go of its files
                // before m_dir deletes them.
                m_process.terminate();
                m_process.waitForFinished(5000);
            }
        }

        // Stays 0 until start has chosen a port. A value other than 0 does not prove that nginx is
        // running; only the result of start does.
        quint16 port = 0;

    private:
        static void writeFile(const QString &path, const QByteArray &data)
        {
            QFile file {path};
            if (file.open(QIODevice::WriteOnly))
                file.write(data);
        }

        QTemporaryDir m_dir;
        QProcess m_process;
    };

    struct PollResult
    {
        std::vector<double> latencies;  // ms, in call order
        // Body size of the last finished reply as it came over the wire, without the head, so it
        // is the compressed size when the reply is gzipped.
        qint64 bodyBytes = 0;
        // True only if every requested call was answered in full.
        bool ok = false;
    };

    // Polls one path over one kept-open connection, one call at a time.
    PollResult poll(const quint16 port, const QByteArray &path, const int calls, const bool gzip)
    {
        PollResult result;
        // A plain blocking socket needs no event loop on the polling thread and keeps Qt's own
        // socket handling out of the measured time.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if ((fd < 0) || (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0))
            return result;

        // HTTP/1.1 keeps the connection open unless a side says otherwise, so no Connection header
        // is needed.
        const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            + (gzip ? QByteArray("Accept-Encoding: gzip\r\n") : QByteArray()) + "\r\n";
        QByteArray buffer;
        // Room for several replies up front, so that growing the buffer does not add to the
        // latencies.
        buffer.reserve(4 * 1024 * 1024);
        std::vector<char> chunk(1024 * 1024);
        for (int i = 0; i < calls; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a
            // SIGPIPE that would end the benchmark. A short or failed send leaves the loop, and
            // the missing latency then keeps ok false.
            if (::send(fd, request.constData(), request.size(), MSG_NOSIGNAL) != request.size())
                break;

            // Full length of the reply, head included; -1 until the whole head has arrived.
            qsizetype frame = -1;
            while (true)
            {
                const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
                if ((headEnd >= 0) && (frame < 0))
                {
                    const auto m = QRegularExpression(u"(?i)content-length:\\s*(\\d+)"_s).match(QString::fromLatin1(buffer.first(headEnd)));
                    // A head ending at offset 120 with a length of 500000 gives 120 + 4 + 500000 =
                    // 500124 bytes. The reply must carry Content-Length: without it the match is
                    // empty and the body counts as 0 bytes.
                    frame = headEnd + 4 + m.captured(1).toLongLong();
                }
                if ((frame >= 0) && (buffer.size() >= frame))
                    break;
                const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                // 0 means that the server closed the connection and a negative value is an error.
                // Either way the latencies so far are returned with ok still false.
                if (n <= 0)
                {
                    ::close(fd);
                    return result;
                }
                buffer.append(chunk.data(), n);
            }
            // Taken once the last body byte is in, so a call covers sending, the server's work and
            // the whole transfer.
            const auto end = std::chrono::steady_clock::now();
            result.latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            result.bodyBytes = frame - (buffer.indexOf("\r\n\r\n") + 4);
            // Removes exactly one reply. If it stayed, the next call would find the old head at
            // once and record a time near zero.
            buffer.remove(0, frame);
        }
        ::close(fd);
        result.ok = (static_cast<int>(result.latencies.size()) == calls);
        return result;
    }

    // Takes the values by copy because sorting the caller's list would destroy the call order that
    // printPoll needs for its blocks.
    double percentile(std::vector<double> values, const double p)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        // For 100 values p90 picks index 90, the 91st smallest. p100 would be index 100 and is
        // capped to 99, the maximum.
        const auto index = static_cast<size_t>(std::min<double>((values.size() - 1), (p / 100.0) * values.size()));
        return values[index];
    }

    // Runs the poller on a thread of its own while the event loop serves.
    PollResult pollWhileServing(const quint16 port, const QByteArray &path, const int calls, const bool gzip)
    {
        // poll blocks, and the server answers on the calling thread, so running poll there
        // directly would deadlock. The worker writes result and this thread reads it only after
        // join, so no lock is needed.
        PollResult result;
        QEventLoop loop;
        std::thread worker([&]
        {
            result = poll(port, path, calls, gzip);
            // Queued, so the quit is delivered inside exec even if the worker finishes before the
            // loop has started. A direct call made that early would be lost and the loop would
            // never end.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        return result;
    }

    void printPoll(const char *name, const PollResult &r)
    {
        if (!r.ok)
        {
            std::printf("%-22s  failed\n", name);
            return;
        }
        std::printf("%-22s  %8.1f KB  p50 %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", name,
            r.bodyBytes / 1024.0, percentile(r.latencies, 50), percentile(r.latencies, 90),
            percentile(r.latencies, 99), percentile(r.latencies, 100));
        std::printf("%-22s  p90 per block of 100 calls:", "");
        // Only whole blocks are shown: 500 calls print five figures, while 250 print two and leave
        // out the last 50. Fewer than 100 calls print none.
        for (size_t i = 0; (i + 100) <= r.latencies.size(); i += 100)
            std::printf(" %.2f", percentile({r.latencies.begin() + i, r.latencies.begin() + i + 100}, 90));
        std::printf(" ms\n");
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Drops all Qt log messages of this process, so that logging neither mixes with the results
    // nor costs time during the runs.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    int duration = 10;
    int polls = 500;
    // Unknown arguments are ignored. The numbers passed to sliced are the lengths of the two
    // prefixes, and a value that is not a number becomes 0.
    for (const QString &arg : app.arguments().mid(1))
    {
        if (arg.startsWith(u"--duration="_s))
            duration = arg.sliced(11).toInt();
        else if (arg.startsWith(u"--polls="_s))
            polls = arg.sliced(8).toInt();
    }

    const QByteArray json = makeJson();
    // Declared before the server, which holds a pointer to it, so that it is destroyed after the
    // server.
    FixedHandler handler {json};
    Http::Server server {&handler};
    // Port 0 lets the system pick a free port, which is read back for the URL below.
    if (!server.listen(QHostAddress::LocalHost, 0))
    {
        std::fprintf(stderr, "cannot listen on 127.0.0.1: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString ourBase = u"http://127.0.0.1:%1"_s.arg(server.serverPort());

    Nginx nginx;
    const bool haveNginx = nginx.start(SMALL_BODY, json);
    if (!haveNginx)
        std::fprintf(stderr, "nginx not available or failed to start: comparison skipped\n");
    // Meaningful only when haveNginx is true; each use below checks that first.
    const QString nginxBase = u"http://127.0.0.1:%1"_s.arg(nginx.port);

    const bool haveWrk = !QStandardPaths::findExecutable(u"wrk"_s).isEmpty();
    if (!haveWrk)
        std::fprintf(stderr, "wrk not found (apt-get install wrk): throughput run skipped\n");

    std::printf("Small fixed reply (%lld bytes), wrk -t2 -c32 -d%ds, keep-alive\n", static_cast<long long>(SMALL_BODY.size()), duration);
    if (haveWrk)
    {
        // The two servers are loaded one after the other, so they do not compete for the
        // processor.
        const WrkResult ours = runWrk(ourBase + u"/hello.txt"_s, duration);
        std::printf("  %-8s  %10.0f req/s  p50 %6.3f ms  p99 %6.3f ms\n", "zendrix", ours.requestsPerSecond, ours.p50, ours.p99);
        if (haveNginx)
        {
            const WrkResult ref = runWrk(nginxBase + u"/hello.txt"_s, duration);
            std::printf("  %-8s  %10.0f req/s  p50 %6.3f ms  p99 %6.3f ms  (1 worker)\n", "nginx", ref.requestsPerSecond, ref.p50, ref.p99);
            if (ours.ok && ref.ok)
            {
                BenchResult::report("httpserver", "small reply throughput", ours.requestsPerSecond, "req/s", ref.requestsPerSecond
                        , BenchResult::Better::Higher);
                BenchResult::report("httpserver", "small reply p99", ours.p99, "ms", ref.p99, BenchResult::Better::Lower);
            }
            // The p99 of a run is 0 when its line was missing from wrk's output, and no ratio is
            // printed if ours is.
            if (ours.ok && ref.ok && (ref.requestsPerSecond > 0) && (ours.p99 > 0))
                std::printf("  ratio zendrix/nginx: throughput %.2f, p99 latency %.2f\n",
                    ours.requestsPerSecond / ref.requestsPerSecond, ours.p99 / ref.p99);
        }
    }

    std::printf("\nPolling a %.0f KB JSON reply over one kept-open connection, %d calls\n", json.size() / 1024.0, polls);
    printPoll("zendrix", pollWhileServing(server.serverPort(), "/data.json", polls, false));
    // Same path and connection pattern as the run before, so the difference between the two shows
    // what asking for gzip costs or saves. nginx is polled without it only, to compare with the
    // plain run.
    printPoll("zendrix, gzip", pollWhileServing(server.serverPort(), "/data.json", polls, true));
    if (haveNginx)
        printPoll("nginx", pollWhileServing(nginx.port, "/data.json", polls, false));
    // Missing tools and failed polls are only printed and do not change the exit code; failing to
    // listen is what returns 1.
    return 0;
}
