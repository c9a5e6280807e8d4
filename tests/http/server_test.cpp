/*
 * Runs a real HTTP server on the loopback interface and checks what comes back to clients that
 * send hand-written request bytes. A fixture couples the server with a scripted handler that picks
 * its answer by path and logs the requests it receives, so a test can compare what went over the
 * wire with what reached the handler. Paths that end in a refusal are also checked through the log
 * messages, caught by a temporary Qt message handler. The later tests depend on limits for time,
 * size and connection count, and the last two repeat the exchange over TLS with a certificate made
 * on the spot.
 */
#include <memory>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include "core/gzip.h"
#include "http/connection.h"
#include "http/httperror.h"
#include "http/irequesthandler.h"
#include "http/responsebuilder.h"
#include "http/server.h"
#include "support/rawhttpclient.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using TestUtils::RawHttpClient;

namespace
{
    // The server lets a connection go this long (ms) after its last request.
    constexpr qint64 IDLE_LIMIT = Http::Server::KEEP_ALIVE_DURATION;

    // Part i is filled with its own letter, so lost or swapped parts change the joined body: size
    // 2 and count 3 give "aa", "bb", "cc". Counts above 26 would run past 'z'.
    QByteArrayList partedBody(const int size, const int count)
    {
        QByteArrayList parts;
        for (int i = 0; i < count; ++i)
            parts.append(QByteArray(size, static_cast<char>('a' + i)));
        return parts;
    }

    // Answers by path: /text?n=&type= gives n bytes of 'a'; /echo reports what it
    // got; /header?v= puts v into a header; /throw and /httperror throw;
    // /later is answered only when the test calls answerLater().
    class TestHandler final : public Http::IRequestHandler, private Http::ResponseBuilder
    {
    public:
        void processRequest(const Http::Request &request, const Http::Environment &env
                , const ResponseReceiver &receiver) override
        {
            // Logged before anything is answered, so requests that make answer() throw, or that
            // are left waiting, are counted too. Tests rely on this to prove that a request was,
            // or was not, handed over.
            requests.append(request);
            lastEnv = env;
            if (request.path == u"/later")
            {
                // Returning without calling the receiver leaves the request unanswered. The stored
                // copy is the only way to answer it afterwards, through answerLater().
                m_waiting.append(receiver);
                return;
            }
            // An exception from answer() leaves this method before the receiver is called, so
            // turning it into a reply is left to the caller.
            receiver(answer(request));
        }

        qsizetype waitingCount() const
        {
            return m_waiting.size();
        }

        // Answers the request that has waited longest. At least one must be waiting, since
        // takeFirst() needs a non-empty list; tests wait for waitingCount() to reach 1 before they
        // call this.
        void answerLater(const QByteArray &body)
        {
            // The handler is its own response builder and is reused for each answer, so what an
            // earlier one printed or set has to be cleared first.
            clear();
            print(body, Http::CONTENT_TYPE_TXT);
            m_waiting.takeFirst()(response());
        }

        QList<Http::Request> requests;
        // Overwritten by each request, so it describes the latest one only.
        Http::Environment lastEnv;

    private:
        Http::Response answer(const Http::Request &request)
        {
            clear();

            if (request.path == u"/throw")
                throw RuntimeError(u"boom"_s);
            if (request.path == u"/httperror")
                throw ForbiddenHTTPError(u"no"_s);

            if (request.path == u"/text")
            {
                // Without n the body is "aa". Several tests use a bare /text, and tlsGet()
                // recognises a complete reply by those two letters.
                const int n = request.query.value(u"n"_s, "2").toInt();
                const QString type = request.query.contains(u"type"_s)
                    ? QString::fromUtf8(request.query.value(u"type"_s)) : Http::CONTENT_TYPE_TXT;
                print(QByteArray(n, 'a'), type);
            }
            else if (request.path == u"/parts")
            {
                // k parts of n bytes each, then "end" printed on its own.
                print(partedBody(request.query.value(u"n"_s).toInt(), request.query.value(u"k"_s).toInt()), Http::CONTENT_TYPE_TXT);
                // Printing again after the list checks that single output is appended behind the
                // parts: n=400 and k=3 must give 1203 bytes.
                print(QByteArray("end"), Http::CONTENT_TYPE_TXT);
            }
            else if (request.path == u"/header")
            {
                // The value goes in exactly as decoded from the query, line breaks included, so
                // any filtering seen by the client happened after the handler.
                setHeader({u"x-value"_s, QString::fromUtf8(request.query.value(u"v"_s))});
                // A date set here competes with the server's own; the test expects the server's to
                // be the one sent.
                setHeader({Http::HEADER_DATE, u"handler date"_s});
                print(u"ok"_s, Http::CONTENT_TYPE_TXT);
            }
            else
            {
                // Reached by any path without a branch above. With no form field "a" the last part
                // is empty but the space before it stays, which is why tests expect "GET /one "
                // with a trailing space.
                print(request.method + u' ' + request.path + u' ' + request.posts.value(u"a"_s), Http::CONTENT_TYPE_TXT);
            }
            return response();
        }

        // Receivers in order of arrival; answerLater() takes them from the front.
        QList<ResponseReceiver> m_waiting;
    };

    struct ServerFixture
    {
        ServerFixture()
            : server {std::make_unique<Http::Server>(&handler)}
        {
            // Port 0 lets the system choose a free port, so tests don't collide with each other or
            // with a running service. Clients have to ask port() for the number.
            server->listen(QHostAddress::LocalHost, 0);
        }

        quint16 port() const
        {
            return server->serverPort();
        }

        // Must be declared before the server: the constructor passes its address on, and members
        // are destroyed in reverse order, so the handler outlives the server that points to it.
        TestHandler handler;
        std::unique_ptr<Http::Server> server;
    };

    // Collects Qt warnings while alive.
    class WarningCapture
    {
    public:
        WarningCapture()
        {
            // The list is shared by all instances and outlives them, so it is emptied here to keep
            // messages of an earlier capture from satisfying a later check. For the same reason
            // only one capture should be alive at a time.
            messages().clear();
            // Qt takes a plain function pointer here, so the lambda can't capture this and has to
            // reach the list through a static method. It stores messages of every type, and they
            // are not printed while it is installed.
            m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg)
            {
                messages().append(msg);
            });
        }
        ~WarningCapture()
        {
            qInstallMessageHandler(m_previous);
        }
        static QStringList &messages()
        {
            static QStringList list;
            return list;
        }
        bool contains(const QString &text) const
        {
            return std::any_of(messages().cbegin(), messages().cend(), [&text](const QString &m) { return m.contains(text); });
        }

    private:
        QtMessageHandler m_previous = nullptr;
    };

    // Builds a request without a body. Each extra header must bring its own line end, because only
    // the blank line that closes the header block is added after them; calls can be joined with +
    // to pipeline requests.
    QByteArray get(const QByteArray &target, const QByteArray &extraHeaders = {}, const QByteArray &method = "GET")
    {
        return method + ' ' + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
    }

    QString runOpenssl(const QStringList &args)
    {
        // Blocks for up to 60 seconds. The program's standard error is returned when it runs out
        // of time or exits with a nonzero code, and a null string when it exits with zero.
        QProcess proc;
        proc.start(u"openssl"_s, args);
        if (!proc.waitForFinished(60000) || (proc.exitCode() != 0))
            return QString::fromLocal8Bit(proc.readAllStandardError());
        return {};
    }
}

TEST(HttpServer, AnswersPipelinedRequestsInOrderOnOneConnection)
{
    ServerFixture f;
    RawHttpClient client {f.port()};
    ASSERT_TRUE(client.isConnected());

    // The content length of 5 covers exactly "a=x+y", so the next byte on the connection starts
    // the following request. The plus sign is form encoding for a space, hence "x y" in the
    // expected answer.
    const QByteArray post = "POST /form HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: 5\r\n\r\na=x+y";
    ASSERT_TRUE(client.send(get("/one") + post + get("/two?z=1")));

    for (const QByteArray expected : {"GET /one ", "POST /form x y", "GET /two "})
    {
        const auto resp = client.readResponse();
        ASSERT_TRUE(resp);
        EXPECT_EQ(resp->code, 200);
        EXPECT_EQ(resp->header("connection"), "keep-alive");
        EXPECT_EQ(resp->body, expected);
    }

    // The environment is that of /two, the last request handled so far. The client port is chosen
    // by the system, so it can only be checked for being set.
    EXPECT_EQ(f.handler.lastEnv.clientAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(f.handler.lastEnv.localPort, f.port());
    EXPECT_NE(f.handler.lastEnv.clientPort, 0);

    // A request split across writes is answered once it is complete.
    ASSERT_TRUE(client.send("GET /three HT"));
    ASSERT_TRUE(TestUtils::waitFor([&] { return client.pending().isEmpty(); }, 100ms));
    ASSERT_TRUE(client.send("TP/1.1\r\n\r\n"));
    const auto resp = client.readResponse();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->body, "GET /three ");
    EXPECT_FALSE(client.isClosedByPeer());
}

TEST(HttpServer, AnswersHeadAsGetWithoutBody)
{
    ServerFixture f;
    RawHttpClient client {f.port()};
    // The HEAD request also offers gzip, for a body that would be compressed if it were a GET. The
    // reply must still announce the plain 3000 bytes and name no encoding.
    ASSERT_TRUE(client.send(get("/text?n=3000", "accept-encoding: gzip\r\n", "HEAD") + get("/text?n=5")));

    // Passing true tells the client that no body follows the headers; otherwise it would take the
    // next response for the announced 3000 bytes.
    const auto head = client.readResponse(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->code, 200);
    EXPECT_EQ(head->header("content-length"), "3000");
    EXPECT_EQ(head->header("connection"), "keep-alive");
    EXPECT_FALSE(head->hasHeader("content-encoding"));
    // The handler never sees HEAD: the server hands it over as GET and leaves out the body itself.
    EXPECT_EQ(f.handler.requests.first().method, u"GET"_s);

    // The next bytes on the wire are the following response, not a body.
    const auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "aaaaa");
}

TEST(HttpServer, NegotiatesGzip)
{
    struct Case
    {
        QByteArray acceptEncoding;
        bool gzip;
    };
    // The rows pin down how the server reads the header. Spaces around ';' and '=' are accepted,
    // the name is case-sensitive, a parameter other than q rules gzip out, and '*' allows it even
    // next to "gzip;q=0". For the empty row no header is sent at all.
    const QList<Case> cases {
        {"gzip", true},
        {"deflate, gzip;q=0.5", true},
        {"gzip;q=0", false},
        {"gzip;q=0, *", true},
        {"*;q=0", false},
        {"GZIP", false},
        {"gzip ; q = 1", true},
        {"gzip;level=1", false},
        {"", false},
    };

    ServerFixture f;
    RawHttpClient client {f.port()};
    for (const Case &c : cases)
    {
        const QByteArray header = c.acceptEncoding.isEmpty() ? QByteArray() : ("accept-encoding: " + c.acceptEncoding + "\r\n");
        ASSERT_TRUE(client.send(get("/text?n=2000", header)));
        const auto resp = client.readResponse();
        ASSERT_TRUE(resp) << c.acceptEncoding.constData();
        EXPECT_EQ((resp->header("content-encoding") == "gzip"), c.gzip) << c.acceptEncoding.constData();
        // Holds in both cases: the length must be that of the bytes sent, so after compression it
        // is the compressed size and not 2000.
        EXPECT_EQ(resp->header("content-length").toInt(), resp->body.size());
        if (c.gzip)
            EXPECT_LT(resp->body.size(), 200) << c.acceptEncoding.constData();
        else
            EXPECT_EQ(resp->body, QByteArray(2000, 'a')) << c.acceptEncoding.constData();
    }

    // Same size and same offer as the rows that were compressed, so only the content type can make
    // the difference here.
    ASSERT_TRUE(client.send(get("/text?n=2000&type=image/png", "accept-encoding: gzip\r\n")));
    const auto png = client.readResponse();
    ASSERT_TRUE(png);
    EXPECT_FALSE(png->hasHeader("content-encoding"));
    EXPECT_EQ(png->body.size(), 2000);
}

// A body handed over in parts (large ones are sent as they are) arrives
// whole, compressed or not, and a HEAD request counts all of it.
TEST(HttpServer, SendsABodyGivenInPartsWhole)
{
    struct Case
    {
        int size;
        int count;
    };
    // The totals with the closing "end" are 1203, 40003, 120003 and 400003 bytes, which mixes
    // small parts with large ones and single parts with several.
    const QList<Case> cases {{400, 3}, {40000, 1}, {40000, 3}, {200000, 2}};

    ServerFixture f;
    RawHttpClient client {f.port()};
    for (const Case &c : cases)
    {
        const QByteArray expected = partedBody(c.size, c.count).join() + "end";
        const QByteArray path = "/parts?n=" + QByteArray::number(c.size) + "&k=" + QByteArray::number(c.count);
        // The same body is asked for three times on one connection: plain, compressed and as HEAD.
        // A wrong length in one reply would also spoil the reading of the next.
        ASSERT_TRUE(client.send(get(path) + get(path, "accept-encoding: gzip\r\n") + get(path, {}, "HEAD")));

        const auto plain = client.readResponse();
        ASSERT_TRUE(plain) << path.constData();
        EXPECT_EQ(plain->header("content-length").toInt(), expected.size()) << path.constData();
        // Compared inside EXPECT_TRUE so that a failure prints the path and not up to 400003 bytes
        // of body.
        EXPECT_TRUE(plain->body == expected) << path.constData();

        const auto compressed = client.readResponse();
        ASSERT_TRUE(compressed) << path.constData();
        EXPECT_EQ(compressed->header("content-encoding"), "gzip") << path.constData();
        EXPECT_TRUE(Utils::Gzip::decompress(compressed->body) == expected) << path.constData();

        const auto head = client.readResponse(true);
        ASSERT_TRUE(head) << path.constData();
        EXPECT_EQ(head->header("content-length").toInt(), expected.size()) << path.constData();
    }

    // Nothing of a body was left on the wire.
    ASSERT_TRUE(client.send(get("/text?n=5")));
    const auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "aaaaa");
}

TEST(HttpServer, WritesHeaderValuesFromRequestDataWithoutLineBreaks)
{
    ServerFixture f;
    RawHttpClient client {f.port()};
    // Decoded, v is "a", a line break, "set-cookie: SID=evil", two more line breaks, then é and €.
    // Written unchanged, it would add a header and end the header block early.
    ASSERT_TRUE(client.send(get("/header?v=a%0D%0Aset-cookie:%20SID=evil%0D%0A%0D%0A%C3%A9%E2%82%AC")));
    const auto resp = client.readResponse();
    ASSERT_TRUE(resp);
    // The CR and LF bytes are dropped and the rest stays in one value. Header text is sent as
    // Latin-1: é becomes the byte E9, while € has no place there and becomes a question mark.
    EXPECT_EQ(resp->header("x-value"), "aset-cookie: SID=evil\xE9?");
    EXPECT_FALSE(resp->hasHeader("set-cookie"));
    EXPECT_NE(resp->header("date"), "handler date");
    EXPECT_TRUE(resp->header("date").endsWith(" GMT"));
    EXPECT_EQ(resp->body, "ok");
}

TEST(HttpServer, RepliesToUnservableInputAndCloses)
{
    struct Case
    {
        const char *name;
        QByteArray input;
        int code;
        QString warning;
    };
    // Every input has a valid /after request behind the bad part, which must be dropped with the
    // connection. The length 67108865 is 64 MiB plus one byte, and it is refused although no such
    // body is ever sent.
    const QList<Case> cases {
        {"bad method", "PUT / HTTP/1.1\r\n\r\n" + get("/after"), 501, u"Method: \"PUT\""_s},
        {"bad request line", "GET /\r\n\r\n" + get("/after"), 400, u"Bad Http request, closing socket. IP: 127.0.0.1"_s},
        {"oversized body", "POST / HTTP/1.1\r\ncontent-length: 67108865\r\n\r\n" + get("/after"), 400, u"Bad Http request"_s},
        {"handler throws", get("/throw") + get("/after"), 500, u"boom"_s},
        {"handler throws HTTP error", get("/httperror") + get("/after"), 403, u"no"_s},
    };

    ServerFixture f;
    for (const Case &c : cases)
    {
        // Created anew for each case, so a warning can only come from the input being tested.
        WarningCapture warnings;
        RawHttpClient client {f.port()};
        ASSERT_TRUE(client.send(c.input)) << c.name;
        const auto resp = client.readResponse();
        ASSERT_TRUE(resp) << c.name;
        EXPECT_EQ(resp->code, c.code) << c.name;
        EXPECT_EQ(resp->header("connection"), "close") << c.name;
        EXPECT_EQ(resp->header("content-length"), "0") << c.name;
        EXPECT_TRUE(client.waitForClose()) << c.name;
        EXPECT_TRUE(client.pending().isEmpty()) << c.name;
        EXPECT_TRUE(warnings.contains(c.warning)) << c.name << warnings.messages().join(u'\n').toStdString();
    }
    // The log covers all five cases. /throw and /httperror are in it, since they are recorded
    // before they throw, but nothing sent behind a refused request may be.
    for (const Http::Request &request : f.handler.requests)
        EXPECT_NE(request.path, u"/after"_s);

    // The server keeps serving others.
    RawHttpClient client {f.port()};
    ASSERT_TRUE(client.send(get("/text")));
    const auto resp = client.readResponse();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->code, 200);
}

TEST(HttpServer, WaitsForALateAnswerWhileServingOtherConnections)
{
    ServerFixture f;
    RawHttpClient waiting {f.port()};
    RawHttpClient other {f.port()};

    // /one is already on its way behind /later, so the server has something it could wrongly
    // answer first.
    ASSERT_TRUE(waiting.send(get("/later") + get("/one")));
    ASSERT_TRUE(TestUtils::waitFor([&] { return f.handler.waitingCount() == 1; }));
    ASSERT_TRUE(other.send(get("/two")));
    const auto otherResp = other.readResponse();
    ASSERT_TRUE(otherResp);
    EXPECT_EQ(otherResp->body, "GET /two ");

    // Nothing behind the unanswered request is handled meanwhile.
    EXPECT_FALSE(waiting.readResponse(false, 100ms));
    // The two are /later and /two; /one has not reached the handler yet.
    EXPECT_EQ(f.handler.requests.size(), 2);

    f.handler.answerLater("late");
    for (const QByteArray expected : {"late", "GET /one "})
    {
        const auto resp = waiting.readResponse();
        ASSERT_TRUE(resp);
        EXPECT_EQ(resp->body, expected);
        EXPECT_EQ(resp->header("connection"), "keep-alive");
    }

    // A late answer to a client that has gone is dropped quietly.
    RawHttpClient gone {f.port()};
    ASSERT_TRUE(gone.send(get("/later")));
    ASSERT_TRUE(TestUtils::waitFor([&] { return f.handler.waitingCount() == 1; }));
    gone.close();
    // The handler still holds the receiver of the departed client. With the server destroyed as
    // well, the call below must do nothing rather than touch objects that no longer exist.
    f.server.reset();
    f.handler.answerLater("nobody");
}

TEST(HttpServer, EndsTheConnectionWhenTheClientAsks)
{
    struct Case
    {
        QByteArray version;
        QByteArray connection;
        bool keptOpen;
    };
    // Without a connection header, 1.0 and 0.9 end the connection while 1.1 and 2.0 keep it. The
    // header is a list read without regard to case, and "close" wins over "keep-alive" wherever it
    // stands.
    const QList<Case> cases {
        {"1.1", "", true},
        {"1.1", "close", false},
        {"1.1", "Upgrade, CLOSE", false},
        {"1.0", "", false},
        {"1.0", "keep-alive", true},
        {"1.0", "Keep-Alive, close", false},
        {"0.9", "", false},
        {"2.0", "", true},
    };

    ServerFixture f;
    for (const Case &c : cases)
    {
        const QByteArray name = c.version + ' ' + c.connection;
        RawHttpClient client {f.port()};
        const QByteArray header = c.connection.isEmpty() ? QByteArray() : ("connection: " + c.connection + "\r\n");
        QElapsedTimer sent;
        sent.start();
        // The second request tells the two outcomes apart: "aaa" comes back if the connection is
        // kept, nothing if it is not.
        ASSERT_TRUE(client.send("GET /text HTTP/" + c.version + "\r\n" + header + "\r\n" + get("/text?n=3")));
        const auto resp = client.readResponse();
        ASSERT_TRUE(resp) << name.constData();
        EXPECT_EQ(resp->code, 200) << name.constData();
        EXPECT_EQ(resp->header("connection"), (c.keptOpen ? "keep-alive" : "close")) << name.constData();
        if (c.keptOpen)
        {
            const auto next = client.readResponse();
            ASSERT_TRUE(next) << name.constData();
            EXPECT_EQ(next->body, "aaa");
        }
        else
        {
            EXPECT_TRUE(client.waitForClose()) << name.constData();
            // At once: before the idle rule could have ended it.
            EXPECT_LT(sent.elapsed(), IDLE_LIMIT) << name.constData();
            EXPECT_TRUE(client.pending().isEmpty()) << name.constData();
        }
    }
}

TEST(HttpServer, UnansweredRequestsShareOneMemoryLimit)
{
    ServerFixture f;
    f.server->setReceiveLimit(1024 * 1024);
    // The length is 800000 bytes of value plus two for "a=". One such request fits into the limit
    // of 1048576, two do not.
    const QByteArray head = "POST /big HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: 800002\r\n\r\na=";
    const QByteArray body(800000, 'x');

    // Between them the two pass the limit; whichever the server reads last is refused.
    WarningCapture warnings;
    RawHttpClient first {f.port()};
    RawHttpClient second {f.port()};
    // Together 1100000 bytes of value, over the limit, though neither request is complete or too
    // large by itself.
    ASSERT_TRUE(first.send(head + body.first(600000)));
    ASSERT_TRUE(second.send(head + body.first(500000)));
    ASSERT_TRUE(TestUtils::waitFor([&] { return first.waitForClose(0ms) || second.waitForClose(0ms); }));
    RawHttpClient &refused = first.isClosedByPeer() ? first : second;
    RawHttpClient &kept = first.isClosedByPeer() ? second : first;
    // How much of the body the surviving client has already sent, so that exactly the rest can
    // follow.
    const qsizetype keptSent = first.isClosedByPeer() ? 500000 : 600000;

    const auto refusal = refused.readResponse();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, 503);
    EXPECT_EQ(refusal->reason, "Service Unavailable");
    EXPECT_EQ(refusal->header("connection"), "close");
    EXPECT_TRUE(warnings.contains(u"exceed the memory limit, closing socket. Limit: 1048576, IP: 127.0.0.1"_s))
        << warnings.messages().join(u'\n').toStdString();

    // The refused connection's bytes are given back: the other one completes.
    ASSERT_TRUE(kept.send(body.sliced(keptSent)));
    const auto resp = kept.readResponse();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->code, 200);
    // The echo puts the 10 bytes of "POST /big " in front of the value, which makes 800010.
    EXPECT_EQ(resp->body.size(), QByteArray("POST /big ").size() + body.size());
    EXPECT_FALSE(kept.isClosedByPeer());

    // And so are the bytes of answered requests.
    RawHttpClient third {f.port()};
    // Another 800002 bytes of body would not fit if those of the request just answered were still
    // counted.
    ASSERT_TRUE(third.send(head + body));
    const auto again = third.readResponse();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 200);
}

TEST(HttpServer, ParsesLargeRequestsInTurn)
{
    ServerFixture f;
    RawHttpClient client {f.port()};
    // With "a=" in front, the body is two bytes larger than this constant, which puts the whole
    // request above it.
    const QByteArray value(Http::Connection::LARGE_REQUEST_SIZE, 'x');
    const QByteArray post = "POST /big HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: "
        + QByteArray::number(value.size() + 2) + "\r\n\r\na=" + value;
    // All four requests are sent at once, with the large one between small ones: /two must not
    // overtake it while it is being parsed. The last announces 6000000 bytes but gives no content
    // type.
    ASSERT_TRUE(client.send(get("/one") + post + get("/two") + "POST /bad HTTP/1.1\r\ncontent-length: 6000000\r\n\r\n"
        + QByteArray(6000000, 'y')));

    const auto one = client.readResponse();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->body, "GET /one ");
    const auto big = client.readResponse();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body, "POST /big " + value);
    const auto two = client.readResponse();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->body, "GET /two ");
    // A large body that does not parse is refused like a small one.
    const auto bad = client.readResponse();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->code, 400);
    EXPECT_TRUE(client.waitForClose());
}

TEST(HttpServer, RefusesAHeaderBlockBeyondItsLimit)
{
    ServerFixture f;
    const qsizetype limit = Http::Connection::MAX_HEADER_SIZE;
    const QByteArray head = "GET / HTTP/1.1\r\nx-filler: ";
    struct Case
    {
        const char *name;
        QByteArray input;
    };
    // The second input adds up to the limit plus one: 26 bytes of head, 65507 of filler and 4 for
    // the end make 65537. The third announces a body, but its filler belongs to a header that
    // never ends, so the body's size must not widen the limit.
    const QList<Case> cases {
        {"no end in sight", QByteArray(limit + 1, 'x')},
        {"complete but one byte over", head + QByteArray(limit - head.size() - 3, 'x') + "\r\n\r\n"},
        {"large body behind it", "POST / HTTP/1.1\r\ncontent-length: 1000\r\nx-filler: " + QByteArray(limit, 'x')}
    };
    for (const Case &c : cases)
    {
        WarningCapture warnings;
        RawHttpClient client {f.port()};
        ASSERT_TRUE(client.send(c.input)) << c.name;
        const auto resp = client.readResponse(false, 30s);
        ASSERT_TRUE(resp) << c.name;
        EXPECT_EQ(resp->code, 431) << c.name;
        EXPECT_EQ(resp->reason, "Request Header Fields Too Large") << c.name;
        EXPECT_TRUE(client.waitForClose()) << c.name;
        EXPECT_TRUE(warnings.contains(u"Http request header block exceeds the limit, closing socket. Limit: 65536, IP: 127.0.0.1"_s))
            << c.name;
    }
    // Checked before the request at the limit is sent below, which does reach the handler.
    EXPECT_TRUE(f.handler.requests.isEmpty());

    // One exactly at the limit is served; one at the limit still without its
    // end is still waited for.
    RawHttpClient atLimit {f.port()};
    // One filler byte less than in the refused case, so the closing blank line ends exactly at
    // byte 65536.
    ASSERT_TRUE(atLimit.send(head + QByteArray(limit - head.size() - 4, 'x') + "\r\n\r\n"));
    const auto served = atLimit.readResponse();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->code, 200);
    RawHttpClient waiting {f.port()};
    ASSERT_TRUE(waiting.send(QByteArray(limit, 'x')));
    EXPECT_FALSE(waiting.readResponse(false, 200ms));
    EXPECT_FALSE(waiting.isClosedByPeer());
}

TEST(HttpServer, LeavesWhatIsPipelinedBehindAnAwaitedAnswerWithTheClient)
{
    ServerFixture f;
    RawHttpClient client {f.port()};
    ASSERT_TRUE(client.send(get("/later")));
    ASSERT_TRUE(TestUtils::waitFor([&f] { return f.handler.waitingCount() == 1; }));

    // Far more than the socket buffers hold: the server takes none of it
    // meanwhile, so the client cannot send it all.
    const QByteArray flood = get("/next") + QByteArray((64 * 1024 * 1024), 'x');
    // A failed send is the expected result: it shows that the server has stopped reading instead
    // of storing the 64 MiB.
    EXPECT_FALSE(client.send(flood, 2s));

    f.handler.answerLater("late");
    const auto late = client.readResponse();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->body, "late");
    const auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET /next ");
    // Once the late answer is out, reading goes on. Behind /next there are only 'x' bytes without
    // an end, which soon pass the header limit.
    const auto refused = client.readResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 431);
}

TEST(HttpServer, AnswersAPipelinedFloodInTurnWithOtherClients)
{
    ServerFixture f;
    RawHttpClient flooder {f.port()};
    // Must come before the first request, or answers would be read and the server would have no
    // reason to stop.
    flooder.pauseReading(true);
    const QByteArray request = get("/text?n=1000");
    // Well beyond what the kernel's buffers of both ends can take in between
    // (they grow to 32 MiB on some machines).
    const qsizetype count = (256 * 1024 * 1024) / request.size();
    QByteArray flood;
    flood.reserve(count * request.size());
    for (qsizetype i = 0; i < count; ++i)
        flood += request;
    // The client reads none of its answers: the server stops answering, then
    // stops taking its requests, so the client cannot send them all.
    const bool sentAll = flooder.send(flood, 2s);
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer the whole flood has been seen to get
    // through within the time; what the server handled is still bounded.
    EXPECT_FALSE(sentAll);
#else
    static_cast<void>(sentAll);
#endif
    // Holds whether or not the sending finished: the server must not have worked through the whole
    // flood for a client that reads nothing.
    EXPECT_LT(f.handler.requests.size(), count);

    RawHttpClient other {f.port()};
    ASSERT_TRUE(other.send(get("/text")));
    const auto resp = other.readResponse();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->body, "aa");
}

TEST(HttpServer, DropsIdleConnectionsOnly)
{
    ServerFixture f;
    // Three kinds of quiet connection: one that never sends a request, one that asks again after
    // five seconds, and one whose answer can't be delivered yet. Only the first may be dropped.
    RawHttpClient idle {f.port()};
    RawHttpClient active {f.port()};
    RawHttpClient slowReader {f.port()};
    QElapsedTimer clock;
    clock.start();

    // A response far larger than the socket buffers stays queued on the server.
    const int bigSize = 64 * 1024 * 1024;
    slowReader.pauseReading(true);
    ASSERT_TRUE(slowReader.send(get("/text?n=" + QByteArray::number(bigSize))));
    ASSERT_TRUE(active.send(get("/text")));
    ASSERT_TRUE(active.readResponse());

    ASSERT_TRUE(TestUtils::waitFor([&] { return clock.elapsed() > 5000; }));
    ASSERT_TRUE(active.send(get("/text")));
    ASSERT_TRUE(active.readResponse());
    // Taken after the answer has arrived, so it is no earlier than the moment the server saw the
    // request.
    const qint64 activeQuietSince = clock.elapsed();

    ASSERT_TRUE(idle.waitForClose());
    const qint64 closedAfter = clock.elapsed();
    EXPECT_GE(closedAfter, IDLE_LIMIT);
    // The idle one goes before the active one has been quiet as long: the
    // rule is per connection. (Measured against the active one's last
    // request, not the clock alone, so a slow machine does not matter.)
    EXPECT_LT(closedAfter, activeQuietSince + IDLE_LIMIT);

    // Quiet for 5 s now, past the mark where the idle one went, the active
    // one is still served.
    ASSERT_TRUE(TestUtils::waitFor([&] { return clock.elapsed() > std::max(closedAfter, activeQuietSince + 5000); }));
    ASSERT_TRUE(active.send(get("/text")));
    EXPECT_TRUE(active.readResponse());

    // This client has sent nothing since its first request, which is longer than the idle one was
    // allowed. The full 64 MiB must still arrive, as an unfinished answer keeps a connection from
    // counting as idle.
    slowReader.pauseReading(false);
    const auto big = slowReader.readResponse();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body.size(), bigSize);
}

TEST(HttpServer, ClosesConnectionsBeyondTheLimit)
{
    ServerFixture f;
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    // Reading each answer makes sure the server has accepted that connection before the next is
    // opened, and keeping the clients in the vector holds their places. The loop has to finish
    // within the idle limit, or the first ones would be dropped.
    for (int i = 0; i < Http::Server::CONNECTIONS_LIMIT; ++i)
    {
        auto client = std::make_unique<RawHttpClient>(f.port());
        ASSERT_TRUE(client->send(get("/text")));
        ASSERT_TRUE(client->readResponse()) << i;
        clients.push_back(std::move(client));
    }

    {
        WarningCapture warnings;
        RawHttpClient refused {f.port()};
        ASSERT_TRUE(refused.isConnected());
        // The result is ignored because the server may close the connection before the request is
        // out.
        refused.send(get("/text"));
        EXPECT_TRUE(refused.waitForClose());
        EXPECT_FALSE(refused.readResponse(false, 0ms));
        EXPECT_TRUE(warnings.contains(u"Too many connections. Exceeded CONNECTIONS_LIMIT (500). Connection closed."_s));
    }

    clients.front()->close();
    // The server notices the closed connection only after a while, so new clients are tried until
    // one is served. A refused attempt is given up when its client goes out of scope, so attempts
    // don't add up.
    const bool servedAgain = TestUtils::waitFor([&]
    {
        RawHttpClient client {f.port()};
        return client.send(get("/text")) && client.readResponse().has_value();
    });
    EXPECT_TRUE(servedAgain);
}

class HttpsServer : public ::testing::Test
{
protected:
    // Runs before each test and makes a fresh self-signed certificate. A failed assertion here
    // keeps the test body from running.
    void SetUp() override
    {
        const QString key = m_sandbox.filePath(u"key.pem"_s);
        const QString cert = m_sandbox.filePath(u"cert.pem"_s);
        // The elliptic-curve key matters for the cipher test, whose ECDSA suites can't be used
        // with an RSA key. "-nodes" leaves the key without a passphrase, as setupHttps() is given
        // none.
        const QString error = runOpenssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
            u"-nodes"_s, u"-keyout"_s, key, u"-out"_s, cert, u"-days"_s, u"1"_s, u"-subj"_s, u"/CN=localhost"_s});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();

        QFile certFile {cert};
        QFile keyFile {key};
        ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        m_cert = certFile.readAll();
        m_key = keyFile.readAll();
    }

    // Sends one GET over TLS and returns the raw reply, empty when none came.
    QByteArray tlsGet(quint16 port, const QList<QSslCipher> &ciphers = {})
    {
        QSslSocket socket;
        QSslConfiguration conf = socket.sslConfiguration();
        // The certificate is self-signed, so verifying it would end every handshake before a
        // request could be sent.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (!ciphers.isEmpty())
        {
            // The names in the list are TLS 1.2 suites. TLS 1.3 has its own set, so with it
            // allowed the two sides could agree on something outside the list.
            conf.setProtocol(QSsl::TlsV1_2);
            conf.setCiphers(ciphers);
        }
        socket.setSslConfiguration(conf);
        QByteArray reply;
        // The request is written only once the handshake is done; if that fails, nothing is sent
        // and the reply stays empty.
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&socket] { socket.write(get("/text")); });
        QObject::connect(&socket, &QIODevice::readyRead, &socket, [&] { reply += socket.readAll(); });
        socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
        // Stops at the complete body "aa" or when the socket is disconnected, so a refused
        // handshake doesn't use up the whole waiting time.
        TestUtils::waitFor([&] { return reply.endsWith("\r\n\r\naa") || (socket.state() == QAbstractSocket::UnconnectedState); });
        return reply;
    }

    TestUtils::Sandbox m_sandbox;
    QByteArray m_cert;
    QByteArray m_key;
};

TEST_F(HttpsServer, ServesTlsOnlyOnConnectionsAcceptedAfterSetup)
{
    ServerFixture f;
    EXPECT_FALSE(f.server->isHttps());

    RawHttpClient plainBefore {f.port()};
    ASSERT_TRUE(plainBefore.send(get("/text")));
    // Waiting for the answer proves that this connection was accepted before HTTPS is set up
    // below.
    ASSERT_TRUE(plainBefore.readResponse());

    // A failed setup must leave the server as it was, serving plain HTTP.
    EXPECT_FALSE(f.server->setupHttps(m_cert, "not a key"));
    EXPECT_FALSE(f.server->isHttps());
    ASSERT_TRUE(f.server->setupHttps(m_cert, m_key));
    EXPECT_TRUE(f.server->isHttps());

    EXPECT_TRUE(tlsGet(f.port()).startsWith("HTTP/1.1 200 OK\r\n"));

    // A connection accepted before the switch stays plain.
    ASSERT_TRUE(plainBefore.send(get("/text")));
    const auto plainResp = plainBefore.readResponse();
    ASSERT_TRUE(plainResp);
    EXPECT_EQ(plainResp->code, 200);

    // A plain client on the TLS server fails the handshake and gets no HTTP reply.
    RawHttpClient plainAfter {f.port()};
    ASSERT_TRUE(plainAfter.send(get("/text")));
    EXPECT_TRUE(plainAfter.waitForClose());
    // Some bytes may have arrived, such as a TLS alert, so the check is only that they are not an
    // HTTP reply.
    EXPECT_FALSE(plainAfter.pending().startsWith("HTTP/"));

    f.server->disableHttps();
    EXPECT_FALSE(f.server->isHttps());
    RawHttpClient plainAgain {f.port()};
    ASSERT_TRUE(plainAgain.send(get("/text")));
    EXPECT_TRUE(plainAgain.readResponse());
}

TEST_F(HttpsServer, RefusesWeakCiphers)
{
    ServerFixture f;
    ASSERT_TRUE(f.server->setupHttps(m_cert, m_key));

    // The counterpart to the refusals below: it shows that TLS 1.2 with this certificate works, so
    // a failed handshake there comes from the cipher. An unknown name gives a null cipher, which
    // would make the result meaningless.
    const QSslCipher strong {u"ECDHE-ECDSA-AES128-GCM-SHA256"_s};
    ASSERT_FALSE(strong.isNull());
    EXPECT_TRUE(tlsGet(f.port(), {strong}).startsWith("HTTP/1.1 200 OK\r\n"));

    // Both use AES in CBC mode with a separate HMAC, unlike the GCM suite above. The second shows
    // that a longer key and a newer hash don't make such a suite acceptable.
    for (const QString &name : {u"ECDHE-ECDSA-AES128-SHA"_s, u"ECDHE-ECDSA-AES256-SHA384"_s})
    {
        const QSslCipher weak {name};
        ASSERT_FALSE(weak.isNull()) << name.toStdString();
        EXPECT_TRUE(tlsGet(f.port(), {weak}).isEmpty()) << name.toStdString();
    }
}
