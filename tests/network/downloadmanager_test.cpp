/*
 * Checks how downloads behave on the wire by running them against a local HTTP server and
 * comparing what the client reports with what the server recorded. The fixture tests start a
 * download, let events run until its result arrives, then read the server's request list for
 * order, headers and arrival times. The download manager is one shared instance, so a service has
 * to be registered as sequential before the downloads it should hold back are started. Three plain
 * tests need no server: they pin service identity, the default user agent and the accepted URL
 * schemes.
 */
#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkCookie>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/serviceid.h"
#include "networktest.h"
#include "settings/preferences.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class DownloadManagerTest : public NetworkTest
    {
    protected:
        // A download whose result and end time are kept for later checks
        struct Tracked
        {
            Net::DownloadHandler *handler = nullptr;
            std::optional<Net::DownloadResult> result;
            std::chrono::steady_clock::time_point finishedAt;
        };

        // The lambda keeps a reference to tracked, so that object must stay in place for as long
        // as its download can still finish. The end time is taken inside the signal handler, as
        // the test body would notice the result later and make a pause look shorter than it was.
        void start(Tracked &tracked, const QString &url)
        {
            tracked.handler = Net::DownloadManager::instance()->download(Net::DownloadRequest(url), false);
            QObject::connect(tracked.handler, &Net::DownloadHandler::finished, &m_context, [&tracked](const Net::DownloadResult &r)
            {
                tracked.result = r;
                tracked.finishedAt = std::chrono::steady_clock::now();
            });
        }

        // Whole milliseconds, cut off towards zero: 899.9 ms counts as 899 and would fail a bound
        // of 900. If from is the later point, the result is negative.
        static qint64 msBetween(const std::chrono::steady_clock::time_point from, const std::chrono::steady_clock::time_point to)
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
        }

        TestHttpServer m_server;
        QObject m_context;
    };

    qint64 nanosecondsSinceEpoch(const QString &isoTime)
    {
        return QDateTime::fromString(isoTime, Qt::ISODate).toMSecsSinceEpoch() * 1000000;
    }
}

TEST(ServiceID, GroupsByDecodedHostAndPortWithEightyAsDefault)
{
    const auto id = [](const char *url) { return Net::ServiceID::fromURL(QUrl(QString::fromLatin1(url))); };

    EXPECT_EQ(id("http://example.com/a"), id("https://example.com/b"));
    EXPECT_EQ(id("http://example.com/a"), id("http://example.com:80/"));
    // A URL without a port counts as port 80 for https as well, so writing out 443 names a
    // different service than leaving the port off.
    EXPECT_NE(id("https://example.com/a"), id("https://example.com:443/a"));
    EXPECT_NE(id("http://example.com/a"), id("http://other.example.com/a"));
    EXPECT_EQ(id("http://example.com:8080/").port, 8080);
    EXPECT_EQ(qHash(id("http://example.com/a"), 7), qHash(id("https://example.com/b"), 7));
}

TEST(DownloadManagerUserAgent, VersionAdvancesEveryMeanMonth)
{
    // The steps lie one mean Gregorian month apart, 30 days 10:29:06 or 2,629,746 s, counted from
    // 2024-04-16, where the version is 125. The new year case is 260 days on: 260 / 30.436875 is
    // about 8.5, so 8 whole steps give 133. Before the start the count is cut towards zero, so
    // 13:30:55 on 16 March, one second short of a full month back, still gives 125.
    const struct
    {
        QString time;
        int version;
    } cases[] = {
        {u"2024-04-16T00:00:00Z"_s, 125},
        {u"2024-05-16T10:29:05Z"_s, 125},
        {u"2024-05-16T10:29:06Z"_s, 126},
        {u"2025-01-01T00:00:00Z"_s, 133},
        {u"2024-03-16T13:30:55Z"_s, 125},
        {u"2024-03-16T13:30:54Z"_s, 124},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(Net::Private::defaultUserAgent(nanosecondsSinceEpoch(c.time))
                , u"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:%1.0) Gecko/20100101 Firefox/%1.0"_s.arg(c.version))
                << c.time.toStdString();
    }
}

TEST(DownloadManagerSchemes, OnlyNetworkSchemesAreDownloadable)
{
    // Upper case in the scheme does not matter, and data: is accepted although it needs no server.
    // A bare path, an empty string and "http//", which lacks the colon, have no scheme at all and
    // are refused.
    const struct
    {
        const char *url;
        bool supported;
    } cases[] = {
        {"http://example.com/a.torrent", true},
        {"HTTPS://example.com/a.torrent", true},
        {"data:text/plain,x", true},
        {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", false},
        {"/home/user/a.torrent", false},
        {"file:///home/user/a.torrent", false},
        {"qrc:/www/index.html", false},
        {"http//example.com", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Net::DownloadManager::hasSupportedScheme(QString::fromLatin1(c.url)), c.supported) << c.url;
}

TEST_F(DownloadManagerTest, SendsUserAgentAndTheURLItselfAsReferer)
{
    m_server.route("/a b", TestHttpServer::text("x"));
    m_server.route("/a%20b", TestHttpServer::text("x"));

    EXPECT_EQ(fetch(Net::DownloadRequest(m_server.url(u"/a b"_s))).status, Net::DownloadStatus::Success);
    EXPECT_EQ(fetch(Net::DownloadRequest(m_server.url(u"/a b"_s)).setUserAgent(u"Zendrix-Test/1.0 ü"_s)).status
            , Net::DownloadStatus::Success);

    const QList<TestHttpServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    const QByteArray defaultAgent = Net::Private::defaultUserAgent(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count()).toUtf8();
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"), defaultAgent);
    EXPECT_EQ(requests[0].header("Referer"), m_server.url(u"/a%20b"_s).toLatin1());
    EXPECT_EQ(requests[1].header("User-Agent"), u"Zendrix-Test/1.0 ü"_s.toUtf8());
    EXPECT_EQ(requests[1].header("Referer"), m_server.url(u"/a%20b"_s).toLatin1());
}

TEST_F(DownloadManagerTest, RefererLeavesOutTheUserInformation)
{
    m_server.route("/a", TestHttpServer::text("x"));
    QUrl url {m_server.url(u"/a?q=1"_s)};
    url.setUserInfo(u"user:secret"_s);
    // Makes sure the credentials really are in the string handed over; without them the Referer
    // check below could pass for the wrong reason.
    ASSERT_TRUE(url.toString().contains(u"user:secret@"_s));

    EXPECT_EQ(fetch(Net::DownloadRequest(url.toString())).status, Net::DownloadStatus::Success);
    const QList<TestHttpServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Referer"), m_server.url(u"/a?q=1"_s).toLatin1());
}

TEST_F(DownloadManagerTest, SequentialServiceSendsOneRequestAtATimeWithPause)
{
    for (const QByteArray path : {"/a", "/b", "/c", "/d"})
        m_server.route(path, TestHttpServer::text(path));
    // The pause is 1 s. Services are told apart by host and port, so the four paths on this server
    // share one queue.
    Net::DownloadManager::instance()->registerSequentialService(Net::ServiceID::fromURL(QUrl(m_server.url(u"/"_s))), 1);

    Tracked a, b, c, d;
    // Kept as the yardstick for the last check: how long a request takes to arrive when nothing
    // holds it back.
    const auto firstSentAt = std::chrono::steady_clock::now();
    start(a, m_server.url(u"/a"_s));
    start(b, m_server.url(u"/b"_s));
    start(c, m_server.url(u"/c"_s));
    ASSERT_TRUE(TestUtils::waitFor([&] { return c.result.has_value(); }));
    ASSERT_TRUE(a.result && b.result);
    EXPECT_EQ(c.result->data, "/c");

    const QList<TestHttpServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path, "/a");
    EXPECT_EQ(requests[1].path, "/b");
    EXPECT_EQ(requests[2].path, "/c");
    // Timers may fire a little early; the pause must still be there
    EXPECT_GE(msBetween(a.finishedAt, requests[1].arrival), 900);
    EXPECT_GE(msBetween(b.finishedAt, requests[2].arrival), 900);

    // A request during the pause after the last reply still waits for it
    start(d, m_server.url(u"/d"_s));
    ASSERT_TRUE(TestUtils::waitFor([&] { return d.result.has_value(); }));
    EXPECT_GE(msBetween(c.finishedAt, m_server.requests().constLast().arrival), 900);

    // Once the pause has run out with nothing waiting, the service is idle again
    const auto idleAt = d.finishedAt + 1100ms;
    // The wait covers the 1000 ms pause plus 100 ms of slack, and goes through waitFor so that
    // timers can fire meanwhile.
    ASSERT_TRUE(TestUtils::waitFor([&] { return std::chrono::steady_clock::now() > idleAt; }));
    Tracked e;
    const auto sentAt = std::chrono::steady_clock::now();
    start(e, m_server.url(u"/a"_s));
    ASSERT_TRUE(TestUtils::waitFor([&] { return e.result.has_value(); }));
    // As soon as the first request of all, not a pause (1 s) later; measured
    // against that first one, so a slow machine slows both alike.
    EXPECT_LT(msBetween(sentAt, m_server.requests().constLast().arrival)
            , msBetween(firstSentAt, requests[0].arrival) + 800);
}

TEST_F(DownloadManagerTest, CancellingAWaitingRequestLeavesTheQueueInOrder)
{
    for (const QByteArray path : {"/a", "/b", "/c"})
        m_server.route(path, TestHttpServer::text(path));
    Net::DownloadManager::instance()->registerSequentialService(Net::ServiceID::fromURL(QUrl(m_server.url(u"/"_s))), 1);

    Tracked a, b, c;
    start(a, m_server.url(u"/a"_s));
    start(b, m_server.url(u"/b"_s));
    start(c, m_server.url(u"/c"_s));

    // The result is checked straight after this call, with no event processing in between, so
    // cancel() has to report before it returns.
    b.handler->cancel();
    ASSERT_TRUE(b.result.has_value());
    EXPECT_EQ(b.result->status, Net::DownloadStatus::Failed);
    EXPECT_EQ(b.result->errorString, u"The operation was canceled"_s);

    ASSERT_TRUE(TestUtils::waitFor([&] { return c.result.has_value(); }));
    EXPECT_EQ(c.result->status, Net::DownloadStatus::Success);
    const QList<TestHttpServer::Request> requests = m_server.requests();
    // b never reached the server; c moved up behind a and still waited out the pause.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/a");
    EXPECT_EQ(requests[1].path, "/c");
    EXPECT_GE(msBetween(a.finishedAt, requests[1].arrival), 900);
}

TEST_F(DownloadManagerTest, UnregisteredServicesAreNotPaced)
{
    m_server.route("/silent", TestHttpServer::silent());
    m_server.route("/a", TestHttpServer::text("a"));

    Tracked hanging;
    start(hanging, m_server.url(u"/silent"_s));
    EXPECT_EQ(fetch(Net::DownloadRequest(m_server.url(u"/a"_s))).data, "a");
    EXPECT_FALSE(hanging.result.has_value());
    // Ended while hanging still exists, since the finished signal writes into it.
    hanging.handler->cancel();
}

TEST_F(DownloadManagerTest, ExitWithDownloadsInFlightReportsNothing)
{
    // Sent, waiting behind it, and following a redirect on another server
    m_server.route("/silent", TestHttpServer::silent());
    Net::DownloadManager::instance()->registerSequentialService(Net::ServiceID::fromURL(QUrl(m_server.url(u"/"_s))), 1);
    TestHttpServer other;
    other.route("/silent", TestHttpServer::silent());
    other.route("/hop", TestHttpServer::redirect("/silent"));

    Tracked running, waiting, redirected;
    start(running, m_server.url(u"/silent"_s));
    start(waiting, m_server.url(u"/silent"_s));
    start(redirected, other.url(u"/hop"_s));
    // The first condition shows that running has been sent, the second that the redirect was
    // followed up to its target. waiting leaves no trace to wait for, as it must not be sent yet.
    ASSERT_TRUE(TestUtils::waitFor([&] { return !m_server.requests().isEmpty() && !other.requestsTo("/silent").isEmpty(); }));

    Net::DownloadManager::freeInstance();
    QCoreApplication::processEvents();
    EXPECT_FALSE(running.result || waiting.result || redirected.result);
    // Other tests reach the manager through instance(), so a new one has to be in place before
    // this test ends.
    Net::DownloadManager::initInstance();
}

TEST_F(DownloadManagerTest, CookiesLastAcrossRestartsUnlessSessionOrExpired)
{
    const QByteArray future = QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::RFC2822Date).toLatin1();
    const QByteArray past = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::RFC2822Date).toLatin1();
    // future and past are captured by reference and read when the request comes in, so both must
    // live for as long as the route is used.
    m_server.route("/set", [&](const TestHttpServer::Request &, QTcpSocket *socket)
    {
        TestHttpServer::reply(socket, 200, "ok", {
            {"Set-Cookie", "persistent=1; Path=/; Expires=" + future},
            {"Set-Cookie", "session=2; Path=/"},
            {"Set-Cookie", "stale=3; Path=/; Expires=" + past},
        });
    });
    m_server.route("/get", TestHttpServer::text("ok"));
    const auto sentCookies = [this]
    {
        QList<QByteArray> names;
        // A Cookie header joins its pairs with semicolons, whereas parseCookies() expects one
        // cookie per line. "persistent=1; session=2" becomes two lines and so two cookies.
        for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(m_server.requests().constLast().header("Cookie").replace(';', '\n')))
            names.append(cookie.name());
        std::sort(names.begin(), names.end());
        return names;
    };

    ASSERT_EQ(fetch(Net::DownloadRequest(m_server.url(u"/set"_s))).status, Net::DownloadStatus::Success);
    ASSERT_EQ(fetch(Net::DownloadRequest(m_server.url(u"/get"_s))).status, Net::DownloadStatus::Success);
    EXPECT_EQ(sentCookies(), (QList<QByteArray> {"persistent", "session"}));

    // Set by hand, an expired cookie is held but never sent nor kept
    QList<QNetworkCookie> cookies = Net::DownloadManager::instance()->allCookies();
    QNetworkCookie expired {"expired", "4"};
    expired.setDomain(u"127.0.0.1"_s);
    expired.setPath(u"/"_s);
    expired.setExpirationDate(QDateTime::currentDateTime().addSecs(-10));
    cookies.append(expired);
    Net::DownloadManager::instance()->setAllCookies(cookies);
    // The three are persistent, session and expired; stale was already dropped when its reply came
    // in.
    EXPECT_EQ(Net::DownloadManager::instance()->allCookies().size(), 3);
    ASSERT_EQ(fetch(Net::DownloadRequest(m_server.url(u"/get"_s))).status, Net::DownloadStatus::Success);
    EXPECT_EQ(sentCookies(), (QList<QByteArray> {"persistent", "session"}));

    restart();
    const QList<QNetworkCookie> stored = Preferences::instance()->networkCookies();
    // session has no expiry date and expired lies in the past, so persistent alone reaches the
    // stored list.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name(), "persistent");
    ASSERT_EQ(fetch(Net::DownloadRequest(m_server.url(u"/get"_s))).status, Net::DownloadStatus::Success);
    EXPECT_EQ(sentCookies(), (QList<QByteArray> {"persistent"}));
}
