// The torrent list under many polling clients, on a real instance of the
// program holding 1,000 stopped torrents (added by upload, skip-checking), each
// figure beside a bare reference serving the same torrents in the same run:
// (a) the full list, a new connection per call;
// (b) torrents/info?limit=10 over a kept-open connection;
// (c) 20 clients polling the full list over kept-open connections: answers
//     per second, and meanwhile a cheap request's (app/version) p50 and p99;
// (d) 50 clients, each with its own web session, polling torrents/info and
//     sync/maindata (with their own rid): the cheap request's p99, the CPU
//     share of one core and the peak RssAnon;
// (e) the program's RssAnon before the polling, right after it, 30 s after
//     it ended (the 50 web sessions still open, as clients that stopped
//     without logging out leave them) and once they logged out, each against
//     the first;
// (f) the first full sync/maindata of a new web session against the first
//     torrents/info of another new one, on the same torrents.
//
// The reference is this program started again with --reference-server: one
// thread holding a bare libtorrent session with the same torrents, which
// answers every list from a fresh torrent_status of each torrent, the same
// fields with QJsonDocument, one request at a time; app/version is a fixed
// text. It has no sync state: its sync/maindata answers the full list each
// time, a cost a real incremental answer also pays to find what changed.
//
// The issue this measures was filed against Transmission 3.00's torrent-get on
// the same 1,000 torrents: 25 ms for the full list, 52-63 polls served per
// second to 20 clients, a cheap request's p99 354-400 ms meanwhile. Those are
// its figures, not measured here: no other client is run.
//
// Clients are threads with blocking sockets that frame answers by their
// Content-Length and never parse the JSON (sync/maindata's "rid" is found by
// a plain search), so that they are not what is measured.
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_listload'
// Options: --duration=SECONDS (each polling run, default 10), --quick (fewer
// rounds, for bench/run-all --quick). ZENDRIX_BIN picks another binary.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "core/password.h"
#include "benchinstances.h"
#include "benchresult.h"
#include "loopbackconnect.h"

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace
{
    // The labels passed to BenchResult::report in main spell out "1000 torrents" as text, so a
    // change here has to be made there too. Names and file names pad their number to five digits,
    // which keeps them in numeric order up to 100,000 torrents.
    const int TORRENTS = 1000;
    const char USERNAME[] = "admin";
    const char PASSWORD[] = "listload-bench";
    // Marks the child's command line. ReferenceProcess passes it with two folders after it, and
    // main looks for it together with exactly four arguments, so the three places must change
    // together.
    const char REFERENCE_SERVER_ARG[] = "--reference-server";
    // What a client waits for one answer before it calls the run broken.
    const int ANSWER_TIMEOUT_S = 300;

    double msSince(const Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    // Takes the values by copy because it sorts them. The index is p percent of the count, cut to
    // a whole number and held to the last element: of 10 values, p50 takes index 5 and p99 takes
    // min(9, 9.9) = 9, the largest.
    double percentile(std::vector<double> values, const double p)
    {
        // Without this, size() - 1 would wrap around for an empty list. A run in which no cheap
        // request was answered therefore shows 0 ms.
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const auto index = static_cast<size_t>(std::min<double>((values.size() - 1), (p / 100.0) * values.size()));
        return values[index];
    }

    // Index 7 gives "Some.Linux.Distribution.00007.iso".
    QByteArray torrentName(const int index)
    {
        return u"Some.Linux.Distribution.%1.iso"_s.arg(index, 5, 10, QChar(u'0')).toUtf8();
    }

    // One-file torrents of 1 KiB, each its own info-hash; nothing is written.
    QList<QByteArray> makeTorrents(const int count)
    {
        QList<QByteArray> torrents;
        for (int i = 0; i < count; ++i)
        {
            TorrentFixtures::Spec spec;
            // The name is part of the data an info-hash is computed over, so a different name for
            // each index is enough to keep the hashes apart.
            spec.name = QString::fromUtf8(torrentName(i));
            spec.files = {{.path = {}, .size = 1024}};
            // The tracker is on loopback, so an announce would not leave the machine.
            spec.trackerTiers = {{u"http://127.0.0.1:9/announce"_s}};
            torrents.append(TorrentFixtures::createWithoutContent(spec, i));
        }
        return torrents;
    }

    // ----- the clients -----

    struct Answer
    {
        int status = 0; // 0: the connection failed
        QByteArray head;
        QByteArray body;
        qsizetype size = 0; // of the body, also when it is not kept
    };

    // One connection that sends a request and reads its answer, framed by
    // its Content-Length.
    class Connection
    {
    public:
        // A failed connect is not reported here. It leaves a negative descriptor, for which
        // isConnected() answers false and exchange() returns status 0 without sending.
        explicit Connection(const quint16 port)
            : m_port {port}
        {
            m_fd = BenchInstances::connectLoopback(port, ANSWER_TIMEOUT_S);
        }

        ~Connection()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }

        // The destructor closes the descriptor, so a copy would close it twice, perhaps after the
        // number had been given to another connection. Deleting the copy also leaves the class
        // without a move, which is why SessionConnection holds it by pointer.
        Connection(const Connection &) = delete;
        Connection &operator=(const Connection &) = delete;

        // Only builds the text of the request and sends nothing, so a caller that repeats a
        // request can build it once and keep it, as poll() does. The path is given without a
        // leading slash, and an empty cookie leaves the header out.
        QByteArray get(const QByteArray &path, const QByteArray &cookie) const
        {
            return "GET /api/v2/" + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n"
                + (cookie.isEmpty() ? QByteArray() : ("Cookie: " + cookie + "\r\n")) + "\r\n";
        }

        // Content-Length is written for an empty body too, as logOut() sends one; a keep-alive
        // server needs it to know where the request ends.
        QByteArray post(const QByteArray &path, const QByteArray &cookie, const QByteArray &contentType, const QByteArray &body) const
        {
            return "POST /api/v2/" + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n"
                + (cookie.isEmpty() ? QByteArray() : ("Cookie: " + cookie + "\r\n"))
                + "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }

        // Sends one request and blocks until one whole answer is in m_buffer. The early returns
        // leave status at 0, so callers need only compare it with 200. One request at a time: the
        // answer is taken to belong to the request just sent.
        Answer exchange(const QByteArray &request, const bool keepBody = true)
        {
            Answer answer;
            if ((m_fd < 0) || !sendAll(request))
                return answer;

            qsizetype headEnd = -1;
            qsizetype frame = -1;
            char chunk[65536];
            while (true)
            {
                // The frame's length can be known only once the whole head has arrived. Until then
                // the search runs again after each read, from the start of the buffer, since the
                // blank line may be split between two reads; afterwards it is skipped.
                if (frame < 0)
                {
                    headEnd = m_buffer.indexOf("\r\n\r\n");
                    if (headEnd >= 0)
                    {
                        // Header names may come in either case, so the search runs on a lower-case
                        // copy. The head handed to the caller keeps its case, which a cookie's
                        // value needs.
                        const QByteArray head = m_buffer.first(headEnd).toLower();
                        // The leading line break makes sure that a header's name is matched at the
                        // start of its line, and not inside another header's name or value.
                        const qsizetype lengthPos = head.indexOf("\r\ncontent-length:");
                        const qsizetype lineEnd = head.indexOf("\r\n", lengthPos + 2);
                        // 17 is the length of "\r\ncontent-length:". The head was cut before its
                        // final line break, so when this header is the last one no line end is
                        // found and the value runs to the end of the head. An answer without the
                        // header counts as having no body.
                        const qsizetype length = (lengthPos < 0) ? 0
                            : head.mid(lengthPos + 17, ((lineEnd < 0) ? head.size() : lineEnd) - lengthPos - 17).trimmed().toLongLong();
                        // Counted from the start of the buffer: a head of 80 bytes, the 4 bytes of
                        // the blank line and a body of 6 make a frame of 90.
                        frame = headEnd + 4 + length;
                    }
                }
                // Tested before reading: once the answer is complete the server sends nothing more
                // on a kept-open connection, and another recv would block until its timeout.
                if ((frame >= 0) && (m_buffer.size() >= frame))
                    break;
                const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
                // Either the server closed the connection or the read failed. Status stays 0 even
                // if part of the answer had arrived.
                if (n <= 0)
                    return answer;
                m_buffer.append(chunk, n);
            }
            // In "HTTP/1.1 200 OK" the code is the three characters after the first nine.
            answer.status = m_buffer.mid(9, 3).toInt();
            answer.head = m_buffer.first(headEnd);
            answer.size = frame - headEnd - 4;
            // A full list is large, so callers that need only its status and size skip this copy,
            // which would otherwise be part of the client's own cost.
            if (keepBody)
                answer.body = m_buffer.mid(headEnd + 4, answer.size);
            // Comes last because the offsets above count from the start of the buffer. Bytes past
            // the frame stay for the next exchange.
            m_buffer.remove(0, frame);
            return answer;
        }

        // Tells whether the connect succeeded. It stays true if the server closes the connection
        // later; that shows only as a failed exchange.
        bool isConnected() const
        {
            return m_fd >= 0;
        }

    private:
        bool sendAll(const QByteArray &data)
        {
            qsizetype sent = 0;
            while (sent < data.size())
            {
                // The kernel may take only part of a large request, such as a batch of uploaded
                // torrents, hence the loop. MSG_NOSIGNAL turns a write to a closed connection into
                // an error return; without it SIGPIPE would end the whole bench.
                const ssize_t n = ::send(m_fd, data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                sent += n;
            }
            return true;
        }

        int m_fd = -1;
        quint16 m_port = 0;
        // Bytes received and not yet returned as an answer; kept between exchanges.
        QByteArray m_buffer;
    };

    // A web session's cookie ("SID=..."), or empty when the login failed.
    QByteArray logIn(Connection &connection)
    {
        const Answer answer = connection.exchange(connection.post("auth/login", {}, "application/x-www-form-urlencoded"
                , QByteArray("username=") + USERNAME + "&password=" + PASSWORD));
        // Status 200 alone is not taken as a login: the body must be exactly "Ok." as well, and a
        // cookie must follow.
        if ((answer.status != 200) || (answer.body != "Ok."))
            return {};
        // The position is found in a lower-case copy and used in the original. That works because
        // toLower() changes no lengths, and it leaves the case of the cookie's value alone.
        const qsizetype pos = answer.head.toLower().indexOf("\r\nset-cookie:");
        if (pos < 0)
            return {};
        const qsizetype end = answer.head.indexOf("\r\n", pos + 2);
        // 13 is the length of "\r\nset-cookie:".
        const QByteArray value = answer.head.mid(pos + 13, ((end < 0) ? answer.head.size() : end) - pos - 13).trimmed();
        // Keeps only the name and value, which is what a Cookie header sends back: "SID=abc;
        // HttpOnly; path=/" becomes "SID=abc".
        return value.first(value.contains(';') ? value.indexOf(';') : value.size());
    }

    bool logOut(Connection &connection, const QByteArray &cookie)
    {
        return connection.exchange(connection.post("auth/logout", cookie, "application/x-www-form-urlencoded", {})).status == 200;
    }

    // The "rid" of a sync/maindata answer, found without parsing it.
    qint64 ridOf(const QByteArray &body)
    {
        // Matches only the compact spelling, without a space after the colon, and takes the first
        // match. From {"full_update":true,"rid":12} it reads 12. Without a match the answer is 0,
        // the same number a client starts from.
        const qsizetype pos = body.indexOf("\"rid\":");
        if (pos < 0)
            return 0;
        qsizetype end = pos + 6;
        while ((end < body.size()) && (body[end] >= '0') && (body[end] <= '9'))
            ++end;
        return body.mid(pos + 6, end - pos - 6).toLongLong();
    }

    // What the load runs need of a server: its port, the login it wants (the
    // reference wants none) and its process for CPU and memory figures.
    struct Server
    {
        const char *name;
        quint16 port;
        bool needsLogin;
        qint64 pid;
    };

    // A connection of its own web session.
    struct SessionConnection
    {
        // Held by pointer because a Connection can be neither copied nor moved, while a vector of
        // these has to move its elements when it grows.
        std::unique_ptr<Connection> connection;
        QByteArray cookie;
    };

    // A failed connect or login is not reported here. openSessions() checks for it; the other
    // callers notice it when their first request fails.
    SessionConnection openSession(const Server &server)
    {
        SessionConnection session {std::make_unique<Connection>(server.port), {}};
        if (server.needsLogin)
            session.cookie = logIn(*session.connection);
        return session;
    }

    // Times `rounds` GETs of `path` (after one to warm up), each on a new
    // connection or all on one kept open; the answers' size goes to `size`.
    std::vector<double> timeGets(const Server &server, const QByteArray &cookie, const QByteArray &path, const int rounds
            , const bool newConnections, qsizetype &size, int &failures)
    {
        std::vector<double> times;
        std::unique_ptr<Connection> kept;
        // Runs one round more than asked: with 30 rounds, 31 requests are sent and the first, i =
        // 0, is not recorded. A failed round is not repeated, so the result can hold fewer times
        // than rounds.
        for (int i = 0; i <= rounds; ++i)
        {
            // The clock starts before the connection is made, so with newConnections each time
            // includes the TCP connect, and also the close of the previous connection, which the
            // assignment destroys.
            const Clock::time_point start = Clock::now();
            if (newConnections || !kept)
                kept = std::make_unique<Connection>(server.port);
            const Answer answer = kept->exchange(kept->get(path, cookie), false);
            const double ms = msSince(start);
            if (answer.status != 200)
            {
                ++failures;
                // Drops the connection, since after a failure its stream may be closed or stopped
                // in the middle of an answer. The next round then opens a new one, even in
                // kept-open mode.
                kept.reset();
                continue;
            }
            // Each success overwrites it, so the caller gets the last answer's size. If no request
            // succeeds it is left as the caller set it.
            size = answer.size;
            if (i > 0)
                times.push_back(ms);
        }
        return times;
    }

    struct PollResult
    {
        double listsPerSecond = 0;
        double syncsPerSecond = 0;
        double cheapP50 = 0;
        double cheapP99 = 0;
        int cheapCount = 0;
        double cpuShare = 0; // of one core, in %
        double peakRssAnon = 0;
        int failures = 0;
    };

    // `clients` poll back to back on kept-open connections, each in its own
    // web session (taken from `sessions`): the full list, or with `maindata`
    // torrents/info and sync/maindata by turns. Meanwhile one more client
    // sends app/version every 20 ms (a person's click, not a load of its own).
    PollResult poll(const Server &server, std::vector<SessionConnection> &sessions, const bool maindata
            , const std::chrono::seconds duration)
    {
        // The client threads share these four counters, hence the atomics. The vector of times
        // below needs none: one thread alone fills it, and it is read after that thread has been
        // joined.
        std::atomic<bool> stop {false};
        std::atomic<long> lists {0};
        std::atomic<long> syncs {0};
        std::atomic<int> failures {0};
        std::vector<double> cheap;
        std::vector<std::thread> threads;
        // Opened before the clock starts, so that its login falls outside the measured time.
        SessionConnection cheapSession = openSession(server);
        const Clock::time_point start = Clock::now();
        // The process's CPU time so far; the share is worked out from the difference at the end.
        const double cpuStart = BenchInstances::cpuSeconds(server.pid);

        for (SessionConnection &session : sessions)
        {
            // Captures by reference, so `session` is the element of the caller's vector itself.
            // That holds because the vector is not changed while the threads run and they are
            // joined before this function returns.
            threads.emplace_back([&]
            {
                Connection &connection = *session.connection;
                // The list request never changes and is built once. The sync/maindata request is
                // built anew each turn, as its rid changes.
                const QByteArray info = connection.get("torrents/info", session.cookie);
                qint64 rid = 0;
                // Without maindata the step gives true each time, so each turn is a list. With it
                // the turns alternate: list, sync, list, sync.
                for (bool listTurn = true; !stop; listTurn = (!maindata || !listTurn))
                {
                    // Only a sync answer is kept, for its rid; a list's body is dropped inside
                    // exchange().
                    const bool keepBody = !listTurn;
                    const Answer answer = connection.exchange(listTurn ? info
                            : connection.get("sync/maindata?rid=" + QByteArray::number(rid), session.cookie), keepBody);
                    if (answer.status != 200)
                    {
                        ++failures;
                        // A client that fails once stops for the rest of the run, so it adds at
                        // most one failure, and the rates after that come from fewer clients.
                        // printPoll() marks such a run.
                        return;
                    }
                    if (listTurn)
                    {
                        ++lists;
                    }
                    else
                    {
                        ++syncs;
                        // Sending back the rid of the last answer is what lets the server reply
                        // with changes only. The first request of a run sends 0.
                        rid = ridOf(answer.body);
                    }
                }
            });
        }
        threads.emplace_back([&]
        {
            Connection &connection = *cheapSession.connection;
            const QByteArray version = connection.get("app/version", cheapSession.cookie);
            // The answer that is under way when the time is up still counts.
            while (!stop)
            {
                // Times the exchange alone, not the pause after it. The next request waits for
                // this answer, so slow answers also mean fewer samples: at 20 ms each there are
                // about 25 a second, at 180 ms about 5.
                const Clock::time_point sent = Clock::now();
                if (connection.exchange(version).status != 200)
                {
                    ++failures;
                    return;
                }
                cheap.push_back(msSince(sent));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

        PollResult result;
        const Clock::time_point end = start + duration;
        while (Clock::now() < end)
        {
            // Sampled from this thread every 200 ms, about 50 times in a 10 s run, so a shorter
            // spike between two samples can be missed.
            result.peakRssAnon = std::max(result.peakRssAnon, BenchInstances::statusMiB(server.pid, "RssAnon"));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Measured rather than taken from `duration`, because the last sleep may run past the end
        // by up to 200 ms.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = BenchInstances::cpuSeconds(server.pid) - cpuStart;
        // The counts are copied before the threads are told to stop. Answers that arrive while
        // they are being joined would otherwise be counted without their time being in `seconds`.
        const long listsInTime = lists;
        const long syncsInTime = syncs;
        stop = true;
        // Each thread ends only after the answer it is waiting for, so this can take as long as
        // the slowest one. Nothing the threads write to may be read without this join, apart from
        // the atomics.
        for (std::thread &thread : threads)
            thread.join();

        // Has to follow the join, since until then the connection belongs to the cheap client's
        // thread. With the reference the cookie is empty and there is nothing to log out. The
        // polling sessions are left open for the caller.
        if (!cheapSession.cookie.isEmpty() && !logOut(*cheapSession.connection, cheapSession.cookie))
            ++failures;

        result.listsPerSecond = listsInTime / seconds;
        result.syncsPerSecond = syncsInTime / seconds;
        result.cheapP50 = percentile(cheap, 50);
        result.cheapP99 = percentile(cheap, 99);
        result.cheapCount = static_cast<int>(cheap.size());
        // The process's CPU time over the elapsed time: 5 s of CPU in 10 s is 50 %. With several
        // busy threads it can pass 100 %.
        result.cpuShare = 100 * cpu / seconds;
        result.failures = failures;
        return result;
    }

    // A session that failed is counted and still stays in the list, so poll() starts a client for
    // it and counts its failed request as well.
    std::vector<SessionConnection> openSessions(const Server &server, const int count, int &failures)
    {
        std::vector<SessionConnection> sessions;
        for (int i = 0; i < count; ++i)
        {
            sessions.push_back(openSession(server));
            if (!sessions.back().connection->isConnected() || (server.needsLogin && sessions.back().cookie.isEmpty()))
                ++failures;
        }
        return sessions;
    }

    // Each session logs out, as a client that is done; on a new connection,
    // since the server may have closed one that stayed idle.
    void closeSessions(const Server &server, std::vector<SessionConnection> &sessions, int &failures)
    {
        for (SessionConnection &session : sessions)
        {
            Connection connection {server.port};
            // A session without a cookie never logged in, or belongs to the reference server, and
            // has nothing to end.
            if (!session.cookie.isEmpty() && !logOut(connection, session.cookie))
                ++failures;
        }
        // Destroying the elements closes the connections they kept open for polling.
        sessions.clear();
    }

    // ----- the reference server -----

    // What a torrent's record takes from its metadata, kept from the add as
    // any client keeps it.
    struct StaticInfo
    {
        QString hash;
        QString magnet;
        QString comment;
        QString tracker;
        qint64 trackersCount = 0;
        bool isPrivate = false;
        qint64 totalSize = 0;
    };

    const char *stateName(const lt::torrent_status &status)
    {
        // In libtorrent a torrent that is paused but auto-managed is waiting in the queue, not
        // stopped by the user; both flags have to be looked at to tell the two apart.
        const bool paused = (status.flags & lt::torrent_flags::paused) && !(status.flags & lt::torrent_flags::auto_managed);
        const bool seed = status.is_seeding || status.is_finished;
        // Comes before the switch, so a stopped torrent is reported as stopped whatever its state.
        // The reference's torrents are added paused and not auto-managed, so they end here.
        if (paused)
            return seed ? "stoppedUP" : "stoppedDL";
        switch (status.state)
        {
        case lt::torrent_status::checking_files:
            return seed ? "checkingUP" : "checkingDL";
        case lt::torrent_status::downloading_metadata:
            return "metaDL";
        case lt::torrent_status::checking_resume_data:
            return "checkingResumeData";
        default:
            return seed ? "stalledUP" : "stalledDL";
        }
    }

    // `now` is wall-clock time in seconds, read once per answer so that its records agree.
    // libtorrent's own clock has another starting point, so last_activity is `now` less the age of
    // the last transfer: 1000 with an age of 40 s gives 960.
    QJsonObject record(const lt::torrent_status &status, const StaticInfo &info, const qint64 now)
    {
        const auto seconds = [](const std::time_t time) { return static_cast<qint64>(time); };
        const qint64 wanted = status.total_wanted;
        // The test avoids a division by zero for torrents that never downloaded. The cast keeps
        // the fraction: 512 bytes up and 1024 down give 0.5, where whole numbers would give 0.
        const double ratio = (status.all_time_download > 0)
            ? (static_cast<double>(status.all_time_upload) / status.all_time_download) : 0.0;
        const QString savePath = QString::fromStdString(status.save_path);
        const QString name = QString::fromStdString(status.name);
        const qint64 activeSeconds = status.active_duration.count();
        // priority counts from 1, while libtorrent's queue counts from 0 and uses a negative
        // position for a torrent outside it: position 0 becomes 1, and a negative one becomes 0.
        return QJsonObject {
            {u"hash"_s, info.hash},
            {u"infohash_v1"_s, info.hash},
            {u"infohash_v2"_s, QString()},
            {u"name"_s, name},
            {u"magnet_uri"_s, info.magnet},
            {u"size"_s, wanted},
            {u"progress"_s, static_cast<double>(status.progress)},
            {u"dlspeed"_s, status.download_payload_rate},
            {u"upspeed"_s, status.upload_payload_rate},
            {u"priority"_s, (status.queue_position < lt::queue_position_t {0}) ? 0 : (static_cast<int>(status.queue_position) + 1)},
            {u"num_seeds"_s, status.num_seeds},
            {u"num_complete"_s, status.num_complete},
            {u"num_leechs"_s, status.num_peers - status.num_seeds},
            {u"num_incomplete"_s, status.num_incomplete},
            {u"state"_s, QString::fromLatin1(stateName(status))},
            {u"eta"_s, 8640000},
            {u"seq_dl"_s, static_cast<bool>(status.flags & lt::torrent_flags::sequential_download)},
            {u"f_l_piece_prio"_s, false},
            {u"category"_s, QString()},
            {u"tags"_s, QString()},
            {u"super_seeding"_s, static_cast<bool>(status.flags & lt::torrent_flags::super_seeding)},
            {u"force_start"_s, false},
            {u"save_path"_s, savePath},
            {u"download_path"_s, QString()},
            {u"content_path"_s, QString(savePath + u'/' + name)},
            {u"root_path"_s, QString()},
            {u"added_on"_s, seconds(status.added_time)},
            {u"completion_on"_s, seconds(status.completed_time)},
            {u"tracker"_s, info.tracker},
            {u"trackers_count"_s, info.trackersCount},
            {u"dl_limit"_s, -1},
            {u"up_limit"_s, -1},
            {u"downloaded"_s, static_cast<qint64>(status.all_time_download)},
            {u"uploaded"_s, static_cast<qint64>(status.all_time_upload)},
            {u"downloaded_session"_s, static_cast<qint64>(status.total_payload_download)},
            {u"uploaded_session"_s, static_cast<qint64>(status.total_payload_upload)},
            {u"amount_left"_s, wanted - static_cast<qint64>(status.total_wanted_done)},
            {u"completed"_s, static_cast<qint64>(status.total_wanted_done)},
            {u"max_ratio"_s, -1},
            {u"max_seeding_time"_s, -1},
            {u"max_inactive_seeding_time"_s, -1},
            {u"ratio"_s, ratio},
            {u"ratio_limit"_s, -2},
            {u"popularity"_s, 0.0},
            {u"seeding_time_limit"_s, -2},
            {u"inactive_seeding_time_limit"_s, -2},
            {u"seen_complete"_s, seconds(status.last_seen_complete)},
            {u"auto_tmm"_s, false},
            {u"time_active"_s, activeSeconds},
            {u"seeding_time"_s, static_cast<qint64>(status.seeding_duration.count())},
            {u"last_activity"_s, now - static_cast<qint64>(std::chrono::duration_cast<std::chrono::seconds>(
                    lt::clock_type::now() - std::max(status.last_upload, status.last_download)).count())},
            {u"availability"_s, static_cast<double>(status.distributed_copies)},
            {u"reannounce"_s, static_cast<qint64>(std::chrono::duration_cast<std::chrono::seconds>(status.next_announce).count())},
            {u"comment"_s, info.comment},
            {u"private"_s, info.isPrivate},
            {u"total_size"_s, info.totalSize},
            {u"has_metadata"_s, status.has_metadata}
        };
    }

    // To be used in order: the constructor adds the torrents, listen() opens the port and serve()
    // runs until the input closes. Requests are handled on the calling thread alone, and the two
    // containers do not change after the constructor, so they need no lock.
    class ReferenceServer
    {
    public:
        ReferenceServer(const QString &torrentFolder, const QString &saveFolder)
        {
            lt::settings_pack pack;
            // With the discovery services off and the listening address on loopback, the session
            // neither looks for peers nor is reachable from outside.
            pack.set_bool(lt::settings_pack::enable_dht, false);
            pack.set_bool(lt::settings_pack::enable_lsd, false);
            pack.set_bool(lt::settings_pack::enable_upnp, false);
            pack.set_bool(lt::settings_pack::enable_natpmp, false);
            pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
            pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
            m_session = std::make_unique<lt::session>(lt::session_params(pack));

            // Sorted by name, which for the five-digit file names is the order in which the
            // program gets the same torrents. statuses() relies on it for what "the first"
            // torrents are.
            const QStringList files = QDir(torrentFolder).entryList({u"*.torrent"_s}, QDir::Files, QDir::Name);
            for (const QString &file : files)
            {
                lt::add_torrent_params params;
                const QByteArray data = TestUtils::readAll(torrentFolder + u'/' + file);
                params.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(data.constData(), data.size()), lt::from_span);
                params.save_path = saveFolder.toStdString();
                // seed_mode makes libtorrent take the files as complete without checking them at
                // the add, the counterpart of skip_checking in the upload to the program.
                params.flags |= lt::torrent_flags::paused | lt::torrent_flags::seed_mode;
                // auto_managed is among the default flags. Left set, it would let libtorrent's
                // queue start the torrents again.
                params.flags &= ~lt::torrent_flags::auto_managed;
                // Refers into params, so the fields below are filled in before params is moved
                // into the session.
                const lt::torrent_info &ti = *params.ti;

                StaticInfo info;
                // The 20 raw bytes of the hash become 40 hexadecimal digits.
                info.hash = QString::fromLatin1(QByteArray(ti.info_hashes().v1.data(), lt::sha1_hash::size()).toHex());
                info.comment = QString::fromStdString(ti.comment());
                info.trackersCount = static_cast<qint64>(ti.trackers().size());
                info.isPrivate = ti.priv();
                info.totalSize = ti.total_size();
                info.magnet = QString::fromStdString(lt::make_magnet_uri(ti));
                const lt::torrent_handle handle = m_session->add_torrent(std::move(params));
                // Keyed by the v1 hash because a torrent_status carries it too, which is how
                // answer() finds the record. It looks it up with at(), which throws for an unknown
                // hash, so no torrent may be added without its entry here.
                m_infos.emplace(handle.info_hashes().v1, info);
                m_handles.push_back(handle);
            }
        }

        // Binds 127.0.0.1 on any port; returns the port.
        quint16 listen()
        {
            m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
            const int one = 1;
            ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
            // Zeroed, so the port is 0 and the kernel picks a free one; getsockname() below then
            // tells which.
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // 0 stands for failure, as no socket is ever bound to it. The backlog of 256 leaves
            // room for the 50 clients that connect one after another before their first requests
            // are served.
            if ((::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) || (::listen(m_listener, 256) != 0))
                return 0;
            socklen_t length = sizeof(addr);
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &length);
            return ntohs(addr.sin_port);
        }

        // Serves one request at a time until standard input closes.
        void serve()
        {
            // The received bytes not yet answered, for each open connection. Its keys are also the
            // list of open connections, from which the poll set is built.
            std::unordered_map<int, QByteArray> buffers;
            while (true)
            {
                // Built anew on each pass because connections come and go. Standard input and the
                // listener keep places 0 and 1; the clients follow from 2.
                std::vector<pollfd> fds {{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0}
                    , {.fd = m_listener, .events = POLLIN, .revents = 0}};
                for (const auto &[fd, buffer] : buffers)
                    fds.push_back({.fd = fd, .events = POLLIN, .revents = 0});
                // Waits without a time limit. A failure, such as an interruption by a signal, just
                // starts the next pass.
                if (::poll(fds.data(), fds.size(), -1) < 0)
                    continue;
                // Tests for more than POLLIN, since a closed pipe may report only a hang-up. The
                // read then returns 0 and ends the loop; anything actually written to the input is
                // thrown away.
                if (fds[0].revents)
                {
                    char ignored[256];
                    if (::read(STDIN_FILENO, ignored, sizeof(ignored)) <= 0)
                        break;
                }
                if (fds[1].revents & POLLIN)
                {
                    const int fd = ::accept(m_listener, nullptr, nullptr);
                    if (fd >= 0)
                    {
                        // Without TCP_NODELAY the last small segment of an answer could wait for
                        // the client to acknowledge earlier ones, adding a delay that has nothing
                        // to do with building the answer.
                        const int one = 1;
                        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                        // The new connection is not in this pass's poll set, so its first request
                        // is read on the next one.
                        buffers.emplace(fd, QByteArray());
                    }
                }
                for (size_t i = 2; i < fds.size(); ++i)
                {
                    if (!fds[i].revents)
                        continue;
                    const int fd = fds[i].fd;
                    QByteArray &buffer = buffers[fd];
                    char chunk[16384];
                    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
                    // On a close or an error, requests still in the buffer go unanswered.
                    bool open = (n > 0);
                    if (open)
                        buffer.append(chunk, n);
                    // One read may hold part of a request or several, so each complete head is
                    // answered and the rest stays for the next read. A request is taken to end at
                    // its blank line: this server expects GETs and does not skip a body.
                    for (qsizetype end = buffer.indexOf("\r\n\r\n"); open && (end >= 0); end = buffer.indexOf("\r\n\r\n"))
                    {
                        // Copied out before the head is removed from the buffer.
                        const QByteArray requestLine = buffer.first(buffer.indexOf("\r\n"));
                        buffer.remove(0, end + 4);
                        // The target is the second word of "GET /path HTTP/1.1". If there is none,
                        // value(1) gives an empty one, which is answered with 404.
                        open = answer(fd, requestLine.split(' ').value(1));
                    }
                    if (!open)
                    {
                        ::close(fd);
                        // Ends the life of the `buffer` reference, so it must stay the last step.
                        // New connections are accepted before this loop, so a descriptor number
                        // closed here cannot come back within the same pass.
                        buffers.erase(fd);
                    }
                }
            }
        }

    private:
        // Returns whether the connection can still be used, not whether the request was
        // understood: a 404 gives true, and only a failed send gives false, on which serve()
        // closes the connection.
        bool answer(const int fd, const QByteArray &target)
        {
            const QUrl url {QString::fromLatin1(target)};
            const QUrlQuery query {url};
            QByteArray body;
            const char *type = "application/json";
            int status = 200;
            if (url.path() == u"/api/v2/app/version")
            {
                body = "v5.1.0";
                type = "text/plain; charset=UTF-8";
            }
            else if (url.path() == u"/api/v2/torrents/info")
            {
                // Without a limit it is -1, which statuses() takes as no limit. Text that is not a
                // number becomes 0 and gives an empty list.
                const int limit = query.hasQueryItem(u"limit"_s) ? query.queryItemValue(u"limit"_s).toInt() : -1;
                QJsonArray list;
                const qint64 now = std::time(nullptr);
                for (const lt::torrent_status &torrent : statuses(limit))
                    list.append(record(torrent, m_infos.at(torrent.info_hashes.v1), now));
                body = QJsonDocument(list).toJson(QJsonDocument::Compact);
            }
            else if (url.path() == u"/api/v2/sync/maindata")
            {
                QJsonObject torrents;
                const qint64 now = std::time(nullptr);
                for (const lt::torrent_status &torrent : statuses(-1))
                {
                    const StaticInfo &info = m_infos.at(torrent.info_hashes.v1);
                    QJsonObject fields = record(torrent, info, now);
                    // In this answer the hash is the key of the torrent's entry, so it is not
                    // repeated among the fields.
                    fields.remove(u"hash"_s);
                    torrents.insert(info.hash, fields);
                }
                // Nothing is remembered between requests. The number is simply the client's own
                // plus one, so rid=4 is answered with 5 and a missing rid with 1.
                const qint64 rid = query.queryItemValue(u"rid"_s).toLongLong();
                body = QJsonDocument(QJsonObject {{u"rid"_s, rid + 1}, {u"full_update"_s, true}, {u"torrents"_s, torrents}})
                    .toJson(QJsonDocument::Compact);
            }
            else
            {
                status = 404;
                body = "Not Found";
                type = "text/plain; charset=UTF-8";
            }
            // Content-Length counts the bytes of the finished body, so the body is built
            // completely first. The clients depend on it to find the end of the answer.
            const QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ((status == 200) ? " OK" : " Not Found")
                + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            qsizetype sent = 0;
            while (sent < response.size())
            {
                // The socket is blocking, so while one client is slow to read, the others wait.
                const ssize_t n = ::send(fd, response.constData() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                sent += n;
            }
            return true;
        }

        // A fresh status of every torrent, or of the first `limit` of them.
        std::vector<lt::torrent_status> statuses(const int limit) const
        {
            // libtorrent leaves the name and the save path empty in a status unless they are asked
            // for, and record() needs both.
            const lt::status_flags_t flags = lt::torrent_handle::query_name | lt::torrent_handle::query_save_path;
            // One call to the session for the statuses of all torrents, where the loop below makes
            // a blocking call to libtorrent's thread for each. A limit as large as the list takes
            // this way too.
            if ((limit < 0) || (limit >= static_cast<int>(m_handles.size())))
                return m_session->get_torrent_status([](const lt::torrent_status &) { return true; }, flags);
            std::vector<lt::torrent_status> result;
            for (int i = 0; i < limit; ++i)
                result.push_back(m_handles[i].status(flags));
            return result;
        }

        std::unique_ptr<lt::session> m_session;
        std::vector<lt::torrent_handle> m_handles;
        std::unordered_map<lt::sha1_hash, StaticInfo> m_infos;
        int m_listener = -1;
    };

    // The child's side: loads the torrents, prints "PORT <port>" and serves
    // until its input closes.
    int runReferenceServer(char *argv[])
    {
        // main has checked that there are four arguments, so both folders are present. The
        // constructor returns once the torrents are added, and so the port is reported only when
        // lists can be answered in full.
        ReferenceServer server {QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])};
        const quint16 port = server.listen();
        if (port == 0)
            return 1;
        std::printf("PORT %u\n", static_cast<unsigned>(port));
        // Output to a pipe is held back until its buffer fills. Without the flush the parent would
        // not see the port, as serve() does not return while the parent keeps the input open.
        std::fflush(stdout);
        server.serve();
        return 0;
    }

    // The reference server; its port is known once every torrent is added.
    class ReferenceProcess : public BenchInstances::PortReportingProcess
    {
    public:
        // The order of the two folders is the one in which runReferenceServer() reads them from
        // argv.
        ReferenceProcess(const QString &torrentFolder, const QString &saveFolder)
            : PortReportingProcess({QString::fromLatin1(REFERENCE_SERVER_ARG), torrentFolder, saveFolder})
        {
        }
    };
}

namespace
{
    // Uploads the torrents in batches of 250, stopped and without checking, as
    // a script would; true once the program holds all of them.
    bool addTorrents(const quint16 port, const QByteArray &cookie, const QList<QByteArray> &torrents, const QString &savePath)
    {
        // One kept-open connection carries the batches and the later counts.
        Connection connection {port};
        const QByteArray boundary = "listload-bench-boundary";
        const auto field = [&](const QByteArray &name, const QByteArray &value) -> QByteArray
        {
            return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        };
        // 1000 torrents make four requests, starting at 0, 250, 500 and 750. The stop and save
        // path fields are repeated in each, as they apply to the request that carries them.
        for (qsizetype first = 0; first < torrents.size(); first += 250)
        {
            QByteArray body = field("skip_checking", "true") + field("stopped", "true") + field("savepath", savePath.toUtf8());
            for (qsizetype i = first; i < std::min<qsizetype>(torrents.size(), first + 250); ++i)
            {
                body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"torrents\"; filename=\"t"
                    + QByteArray::number(i) + ".torrent\"\r\nContent-Type: application/x-bittorrent\r\n\r\n" + torrents[i] + "\r\n";
            }
            // The two dashes after the boundary mark the end of the multipart body; without them
            // it would be incomplete.
            body += "--" + boundary + "--\r\n";
            const Answer answer = connection.exchange(connection.post("torrents/add", cookie, "multipart/form-data; boundary=" + boundary, body));
            if ((answer.status != 200) || (answer.body != "Ok."))
            {
                std::fprintf(stderr, "torrents/add answered %d: %s\n", answer.status, answer.body.left(200).constData());
                return false;
            }
        }
        // An accepted upload is not taken as proof that its torrents are in the list, so the count
        // is asked for until its text equals the number sent, for at most 600 s.
        return BenchInstances::waitFor([&]
        {
            return connection.exchange(connection.get("torrents/count", cookie)).body == QByteArray::number(torrents.size());
        }, std::chrono::seconds(600));
    }

    struct OneShot
    {
        double fullList = 0;
        qsizetype fullListSize = 0;
        double limit10 = 0;
        double keptList = 0;
    };

    // (a) and (b), and torrents/info over a kept-open connection for (f).
    OneShot oneShots(const Server &server, const QByteArray &cookie, const int rounds, int &failures)
    {
        OneShot result;
        qsizetype size = 0;
        // Only this call keeps the answer's size, for the printed line; the other two write theirs
        // to `size`, which is not used further.
        result.fullList = BenchResult::median(timeGets(server, cookie, "torrents/info", rounds, true, result.fullListSize, failures));
        result.limit10 = BenchResult::median(timeGets(server, cookie, "torrents/info?limit=10", rounds * 3, false, size, failures));
        result.keptList = BenchResult::median(timeGets(server, cookie, "torrents/info", rounds, false, size, failures));
        std::printf("  %-9s full list %8.2f ms (%.0f KiB, new connection per call), on a kept-open connection %8.2f ms;"
                " limit=10 %6.3f ms\n", server.name, result.fullList, result.fullListSize / 1024.0, result.keptList, result.limit10);
        return result;
    }

    struct FirstAnswers
    {
        double maindata = 0;
        double list = 0;
    };

    // (f): the first answer of each of `count` pairs of new web sessions, one
    // asking sync/maindata?rid=0 and the other torrents/info, so that both
    // come over a connection that has only carried its login (a new
    // connection's first large answer is slower than a kept-open one's,
    // whatever it holds). Which of the two goes first alternates.
    FirstAnswers firstAnswers(const Server &server, const int count, int &failures)
    {
        std::vector<double> maindataTimes;
        std::vector<double> listTimes;
        const auto timeFirst = [&](const QByteArray &path, std::vector<double> &times)
        {
            // The login is done before the clock starts, so the time covers just the first answer.
            SessionConnection session = openSession(server);
            const Clock::time_point start = Clock::now();
            const Answer answer = session.connection->exchange(session.connection->get(path, session.cookie), false);
            times.push_back(msSince(start));
            if (answer.status != 200)
                ++failures;
            // Ends each session before the next one opens, so that 80 of them do not pile up in
            // the program and weigh on the later figures.
            if (server.needsLogin && !logOut(*session.connection, session.cookie))
                ++failures;
        };
        // Even rounds ask maindata first and odd rounds the list first, so neither always profits
        // from what the other has just warmed up. Each vector ends with `count` times.
        for (int i = 0; i < count; ++i)
        {
            if (i % 2 == 0)
                timeFirst("sync/maindata?rid=0", maindataTimes);
            timeFirst("torrents/info", listTimes);
            if (i % 2 == 1)
                timeFirst("sync/maindata?rid=0", maindataTimes);
        }
        return {BenchResult::median(maindataTimes), BenchResult::median(listTimes)};
    }

    void printPoll(const Server &server, const int clients, const PollResult &r)
    {
        std::printf("  %-9s %2d clients: %7.1f lists/s, %7.1f maindata/s; app/version p50 %8.2f ms  p99 %8.2f ms (%d requests);"
                " CPU %5.1f %% of a core; RssAnon peak %6.1f MiB%s\n", server.name, clients, r.listsPerSecond, r.syncsPerSecond, r.cheapP50
                , r.cheapP99, r.cheapCount, r.cpuShare, r.peakRssAnon, (r.failures ? "  CLIENTS FAILED" : ""));
    }
}

// Prepares the torrents, starts the reference and the program on them, then measures (a), (b) and
// (f), the polling of (c) and (d) with the memory of (e) around it, and reports. The two servers
// are measured in turn, not at the same time, so that they do not compete for the CPU.
int main(int argc, char **argv)
{
    // Comes before anything else: in the child, this same executable must become the server and
    // not start a bench of its own.
    if ((argc == 4) && (std::strcmp(argv[1], REFERENCE_SERVER_ARG) == 0))
        return runReferenceServer(argv);

    QCoreApplication app(argc, argv);
    int seconds = 10;
    bool quick = false;
    for (const QString &arg : app.arguments().mid(1))
    {
        // 11 is the length of "--duration=".
        if (arg.startsWith(u"--duration="_s))
            seconds = arg.sliced(11).toInt();
        else if (arg == u"--quick"_s)
            quick = true;
    }
    const std::chrono::seconds duration {seconds};
    const int rounds = quick ? 10 : 30;
    const int newSessions = quick ? 10 : 40;
    int failures = 0;

    // Declared before both process objects. Locals are destroyed in reverse order, so the folder
    // is removed only after the objects whose processes use it are gone.
    QTemporaryDir tmp;
    const QString torrentFolder = tmp.path() + u"/torrents"_s;
    QDir().mkpath(torrentFolder);
    const QList<QByteArray> torrents = makeTorrents(TORRENTS);
    for (qsizetype i = 0; i < torrents.size(); ++i)
    {
        QFile file {torrentFolder + u"/t%1.torrent"_s.arg(i, 5, 10, QChar(u'0'))};
        // A short write counts as a failure too. The file is closed at the end of each turn, so
        // the data is complete before the child reads it.
        if (!file.open(QIODevice::WriteOnly) || (file.write(torrents[i]) != torrents[i].size()))
            return 1;
    }

    // Must follow the loop above, because the child lists the folder once, at its start.
    ReferenceProcess referenceProcess {torrentFolder, tmp.path() + u"/reference-data"_s};

    // Chosen here because the program learns its port from the settings, which have to be written
    // before it starts.
    const quint16 port = BenchInstances::freePort();
    QVariantMap settings = BenchInstances::loopbackSettings();
    settings.insert(u"Preferences/WebUI/Port"_s, port);
    settings.insert(u"Preferences/WebUI/Username"_s, QString::fromLatin1(USERNAME));
    // The profile holds a hash made from the same constant that logIn() sends in plain text, so
    // the two cannot drift apart.
    settings.insert(u"Preferences/WebUI/Password_PBKDF2"_s, Utils::Password::PBKDF2::generate(QByteArray(PASSWORD)));
    const QString profile = tmp.path() + u"/profile"_s;
    BenchInstances::writeProfileSettings(profile, settings);
    BenchInstances::Instance instance {profile, {}};
    const Server daemon {"program", port, true, instance.pid()};

    QByteArray admin;
    const bool listening = BenchInstances::waitFor([&]
    {
        // A new connection for each try, since one that was refused cannot be used again. The
        // cookie of the first login that works is kept in `admin` for the upload and for (a) and
        // (b).
        Connection probe {port};
        admin = logIn(probe);
        return !admin.isEmpty();
    }, std::chrono::seconds(120));
    if (!listening)
    {
        std::fprintf(stderr, "the program did not answer a login on port %d\n", port);
        return 1;
    }
    const Clock::time_point addStart = Clock::now();
    if (!addTorrents(port, admin, torrents, tmp.path() + u"/data"_s))
        return 1;
    // Asked for only now, after the upload, so the child had that time to load its own torrents.
    const quint16 referencePort = referenceProcess.port();
    if (referencePort == 0)
    {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }
    const Server reference {"reference", referencePort, false, referenceProcess.pid()};
    std::printf("%d torrents added by upload in %.1f s\n", TORRENTS, msSince(addStart) / 1000);

    std::printf("(a) full list and (b) limit=10, %d rounds each (limit=10: %d):\n", rounds, rounds * 3);
    const OneShot daemonShots = oneShots(daemon, admin, rounds, failures);
    // The reference wants no login, hence the empty cookie.
    const OneShot referenceShots = oneShots(reference, {}, rounds, failures);

    std::printf("(f) the first answer of %d new web sessions each, sync/maindata?rid=0 against torrents/info:\n", newSessions);
    const FirstAnswers first = firstAnswers(daemon, newSessions, failures);
    std::printf("  program   %8.2f ms against %8.2f ms (torrents/info on a kept-open connection %8.2f ms)\n", first.maindata
            , first.list, daemonShots.keptList);

    // (c) and (d) on the program; (e) around them.
    const double rssBefore = BenchInstances::statusMiB(daemon.pid, "RssAnon");
    std::printf("(c) 20 clients polling the full list, (d) 50 clients polling torrents/info and sync/maindata, %d s each:\n", seconds);
    std::vector<SessionConnection> sessions = openSessions(daemon, 20, failures);
    const PollResult daemon20 = poll(daemon, sessions, false, duration);
    printPoll(daemon, 20, daemon20);
    // The 20 sessions log out before the 50 are opened, so that (d) and the memory figures after
    // it concern 50 sessions alone.
    closeSessions(daemon, sessions, failures);
    sessions = openSessions(daemon, 50, failures);
    const PollResult daemon50 = poll(daemon, sessions, true, duration);
    printPoll(daemon, 50, daemon50);
    // Read before a session is closed, as it is the figure with the 50 still open.
    const double rssAfter = BenchInstances::statusMiB(daemon.pid, "RssAnon");
    const Clock::time_point pollingEnd = Clock::now();

    // The reference's turn while the program rests. The program's 50 web
    // sessions stay, as clients that stopped polling without logging out do.
    std::vector<SessionConnection> referenceSessions = openSessions(reference, 20, failures);
    const PollResult reference20 = poll(reference, referenceSessions, false, duration);
    printPoll(reference, 20, reference20);
    // The assignment closes the 20 earlier connections. No logout is needed, since the reference
    // keeps no web sessions.
    referenceSessions = openSessions(reference, 50, failures);
    const PollResult reference50 = poll(reference, referenceSessions, true, duration);
    printPoll(reference, 50, reference50);
    referenceSessions.clear();

    // The reference's two runs count towards the 30 s: at 10 s each, about 10 s are left to wait.
    // If the time has already passed, this returns at once.
    std::this_thread::sleep_until(pollingEnd + std::chrono::seconds(30));
    const double rssRested = BenchInstances::statusMiB(daemon.pid, "RssAnon");
    // The order matters: the rested figure above needs the sessions open, the one below needs them
    // gone.
    closeSessions(daemon, sessions, failures);
    const double rssLoggedOut = BenchInstances::statusMiB(daemon.pid, "RssAnon");
    std::printf("(e) program's RssAnon: %.1f MiB before the polling, %.1f MiB after it, %.1f MiB 30 s later,"
            " %.1f MiB once its 50 web sessions logged out; the reference's now: %.1f MiB\n", rssBefore, rssAfter
            , rssRested, rssLoggedOut, BenchInstances::statusMiB(reference.pid, "RssAnon"));
    // The polling runs keep their own failure counts, so they are added to those of the single
    // requests and logins.
    const int failed = failures + daemon20.failures + daemon50.failures + reference20.failures + reference50.failures;
    if (failed > 0)
        std::printf("%d requests or clients failed\n", failed);

    using BenchResult::Better;
    BenchResult::report("listload", "1000 torrents, full list, new connection per call", daemonShots.fullList, "ms"
            , referenceShots.fullList, Better::Lower, "ratio<=1.0");
    // This target is on the figure itself, at most 2 ms, while a "ratio" target compares it with
    // the reference value given before it.
    BenchResult::report("listload", "1000 torrents, torrents/info?limit=10", daemonShots.limit10, "ms"
            , referenceShots.limit10, Better::Lower, "figure<=2");
    BenchResult::report("listload", "20 clients polling the full list, answers", daemon20.listsPerSecond, "1/s"
            , reference20.listsPerSecond, Better::Higher, "ratio>=1.0");
    // Without a target at the end, the figure is reported for information.
    BenchResult::report("listload", "20 clients polling, app/version p50", daemon20.cheapP50, "ms"
            , reference20.cheapP50, Better::Lower);
    BenchResult::report("listload", "20 clients polling, app/version p99", daemon20.cheapP99, "ms"
            , reference20.cheapP99, Better::Lower, "figure<=50");
    BenchResult::report("listload", "50 clients polling info and maindata, app/version p99", daemon50.cheapP99, "ms"
            , reference50.cheapP99, Better::Lower, "figure<=100");
    BenchResult::report("listload", "50 clients polling, CPU", daemon50.cpuShare, "% core"
            , reference50.cpuShare, Better::Lower);
    BenchResult::report("listload", "50 clients polling, RssAnon peak", daemon50.peakRssAnon, "MiB"
            , reference50.peakRssAnon, Better::Lower);
    // In the three memory lines the reference is the program's own figure from before the polling,
    // not the other server: a ratio of 1.1 means 10 % more than it started with.
    BenchResult::report("listload", "RssAnon right after polling, vs before", rssAfter, "MiB", rssBefore, Better::Lower);
    BenchResult::report("listload", "RssAnon 30 s after polling, vs before", rssRested, "MiB", rssBefore, Better::Lower
            , "ratio<=1.1");
    BenchResult::report("listload", "RssAnon once the sessions logged out, vs before", rssLoggedOut, "MiB", rssBefore
            , Better::Lower);
    // Here the reference is the program's own first torrents/info on an equally new session.
    BenchResult::report("listload", "first full maindata of a session, vs torrents/info", first.maindata, "ms"
            , first.list, Better::Lower, "ratio<=1.0");
    // The exit code depends on failed requests and clients alone.
    return (failed == 0) ? 0 : 1;
}
