/*
 * Drives whole downloads through the download manager against a local HTTP server and checks what
 * the caller gets back: status, error text, body, saved file and URL. A test registers routes for
 * the paths it needs, calls fetch() for the finished result, and may then count the requests the
 * server saw. Redirects, the size limit and saving to a file are covered this way. The
 * cancellation test talks to the manager itself, because it must act while a download is still
 * under way.
 */
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "core/misc.h"
#include "network/downloadhandler.h"
#include "network/downloadhandlerimpl.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/downloadresult.h"
#include "networktest.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A new fixture is built for each test, so the server's routes and request counts start empty
    // every time.
    class DownloadHandlerTest : public NetworkTest
    {
    protected:
        TestHttpServer m_server;
    };

    // /hop?n=K redirects to /hop?n=K+1 until K reaches the query's "last"
    void addRedirectLoop(TestHttpServer &server)
    {
        server.route("/hop", [](const TestHttpServer::Request &request, QTcpSocket *socket)
        {
            const QUrlQuery query {QUrl::fromEncoded(request.target)};
            // A missing or unreadable number gives 0, so a plain /hop is answered with 200 at
            // once. Otherwise the number of redirects is last minus n.
            const int n = query.queryItemValue(u"n"_s).toInt();
            const int last = query.queryItemValue(u"last"_s).toInt();
            if (n < last)
                TestHttpServer::reply(socket, 302, {}, {{"Location", "/hop?n=" + QByteArray::number(n + 1) + "&last=" + QByteArray::number(last)}});
            else
                TestHttpServer::reply(socket, 200, "end");
        });
    }
}

// The body comes from the last hop, but the result keeps the URL the caller asked for, and the
// caller's user agent has to go out with each of the four requests.
TEST_F(DownloadHandlerTest, RedirectChainReportsFinalBodyUnderCallerURL)
{
    // Absolute, then relative to the hop's own folder, then absolute path
    m_server.route("/start", TestHttpServer::redirect(m_server.url(u"/dir/one"_s).toLatin1(), 301));
    m_server.route("/dir/one", TestHttpServer::redirect("two", 307));
    m_server.route("/dir/two", TestHttpServer::redirect("/final", 302));
    m_server.route("/final", TestHttpServer::text("payload"));

    const QString url = m_server.url(u"/start"_s);
    const Net::DownloadResult result = fetch(Net::DownloadRequest(url).setUserAgent(u"agent/1"_s));

    EXPECT_EQ(result.status, Net::DownloadStatus::Success);
    EXPECT_EQ(result.url, url);
    EXPECT_EQ(result.data, "payload");
    EXPECT_TRUE(result.errorString.isEmpty());
    ASSERT_EQ(m_server.requests().size(), 4);
    for (const TestHttpServer::Request &request : m_server.requests())
        EXPECT_EQ(request.header("User-Agent"), "agent/1") << request.target.constData();
}

TEST_F(DownloadHandlerTest, FollowsTwentyRedirectsAndRefusesTheTwentyFirst)
{
    addRedirectLoop(m_server);

    const Net::DownloadResult twenty = fetch(Net::DownloadRequest(m_server.url(u"/hop?n=0&last=20"_s)));
    EXPECT_EQ(twenty.status, Net::DownloadStatus::Success);
    EXPECT_EQ(twenty.data, "end");

    // Here n=0 to n=20 are each answered with a redirect, and the 21st is not followed, so n=21 is
    // never requested. With last=20 above, the request for n=20 gets the body instead.
    const QString url = m_server.url(u"/hop?n=0&last=21"_s);
    const Net::DownloadResult tooMany = fetch(Net::DownloadRequest(url));
    EXPECT_EQ(tooMany.status, Net::DownloadStatus::Failed);
    EXPECT_EQ(tooMany.errorString, u"Exceeded max redirections (20)"_s);
    EXPECT_EQ(tooMany.url, url);
    // 21 requests for the first download, 21 until the refused redirect for the second
    EXPECT_EQ(m_server.requests().size(), 42);
}

TEST_F(DownloadHandlerTest, RedirectToMagnetLinkEndsTheDownload)
{
    const QByteArray magnet = "MAGNET:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=name";
    m_server.route("/hop", TestHttpServer::redirect("/torrent"));
    m_server.route("/torrent", TestHttpServer::redirect(magnet));

    const QString url = m_server.url(u"/hop"_s);
    const Net::DownloadResult result = fetch(Net::DownloadRequest(url));

    EXPECT_EQ(result.status, Net::DownloadStatus::RedirectedToMagnet);
    EXPECT_EQ(result.errorString, u"Redirected to magnet URI"_s);
    EXPECT_EQ(result.url, url);
    // QUrl writes a scheme in lower case, so the comparison accepts either form of it. The name at
    // the end of the link is not compared.
    EXPECT_TRUE(result.magnetURI.startsWith(u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"_s, Qt::CaseInsensitive))
            << result.magnetURI.toStdString();
    EXPECT_EQ(m_server.requests().size(), 2);
}

TEST_F(DownloadHandlerTest, RedirectsOnlyToWebLocations)
{
    // Local files, built-in resources, inline data and FTP must all be refused; otherwise a web
    // server could make the program read a local file by redirecting to it.
    const QByteArray targets[] = {"file:///etc/hostname", "qrc:/www/index.html", "data:text/plain,local", "ftp://127.0.0.1/x"};
    for (const QByteArray &target : targets)
    {
        m_server.route("/hop", TestHttpServer::redirect(target));
        // Saving is asked for so that the empty path below also shows that no file is handed out
        // for a refused target.
        const Net::DownloadResult result = fetch(Net::DownloadRequest(m_server.url(u"/hop"_s)).setSaveToFile(true));
        EXPECT_EQ(result.status, Net::DownloadStatus::Failed) << target.constData();
        EXPECT_EQ(result.errorString, u"The Network Access API cannot honor the request because the protocol is not known"_s);
        EXPECT_TRUE(result.data.isEmpty());
        EXPECT_TRUE(result.filePath.isEmpty());
    }
}

// A body exactly at the limit passes and one byte more fails: 1000 against 1000 is accepted, 5000
// against 4999 is not. Limits of 0 and -1 both mean no limit.
TEST_F(DownloadHandlerTest, SizeLimit)
{
    m_server.route("/small", TestHttpServer::text(QByteArray(1000, 'a')));
    m_server.route("/big", TestHttpServer::text(QByteArray(5000, 'b')));
    // A chunked reply announces no length, so the limit can only be noticed while data comes in.
    // The expected text is therefore built with a size of -1, which stands for unknown.
    m_server.route("/stream", TestHttpServer::chunked(1024, 10 * 1024 * 1024));

    const struct
    {
        const char *path;
        qint64 limit;
        bool ok;
        QString error;
    } cases[] = {
        {"/small", 1000, true, {}},
        {"/big", 0, true, {}},
        {"/big", -1, true, {}},
        {"/big", 4999, false, u"The file size (%1) exceeds the download limit (%2)"_s
                .arg(Utils::Misc::friendlyUnit(5000), Utils::Misc::friendlyUnit(4999))},
        {"/stream", 8192, false, u"The file size (%1) exceeds the download limit (%2)"_s
                .arg(Utils::Misc::friendlyUnit(-1), Utils::Misc::friendlyUnit(8192))},
    };
    for (const auto &c : cases)
    {
        const Net::DownloadResult result = fetch(Net::DownloadRequest(m_server.url(QString::fromLatin1(c.path))).setLimit(c.limit));
        EXPECT_EQ(result.status, c.ok ? Net::DownloadStatus::Success : Net::DownloadStatus::Failed) << c.path << " " << c.limit;
        EXPECT_EQ(result.errorString, c.error) << c.path << " " << c.limit;
    }
}

// The limit belongs to the download and not to its first request: the 5000 bytes behind the
// redirect are still held to 100.
TEST_F(DownloadHandlerTest, SizeLimitHoldsAcrossRedirects)
{
    m_server.route("/hop", TestHttpServer::redirect("/big"));
    m_server.route("/big", TestHttpServer::text(QByteArray(5000, 'b')));

    const Net::DownloadResult result = fetch(Net::DownloadRequest(m_server.url(u"/hop"_s)).setLimit(100));
    EXPECT_EQ(result.status, Net::DownloadStatus::Failed);
    EXPECT_TRUE(result.errorString.startsWith(u"The file size"_s)) << result.errorString.toStdString();
}

TEST_F(DownloadHandlerTest, SavesBodyToTemporaryOrNamedFile)
{
    m_server.route("/file", TestHttpServer::text("content"));
    // A file that cannot be opened reads as empty, which then fails the comparison with "content".
    const auto readFile = [](const Path &path)
    {
        QFile file {path.data()};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const Net::DownloadResult temporary = fetch(Net::DownloadRequest(m_server.url(u"/file"_s)).setSaveToFile(true));
    EXPECT_EQ(temporary.status, Net::DownloadStatus::Success);
    EXPECT_EQ(temporary.data, "content");
    ASSERT_FALSE(temporary.filePath.isEmpty());
    EXPECT_EQ(readFile(temporary.filePath), "content");
    // The temporary file is left to the caller, so the test has to remove it; the named file below
    // lies in the sandbox.
    QFile::remove(temporary.filePath.data());

    const Path destination {m_sandbox.filePath(u"saved.torrent"_s)};
    const Net::DownloadResult named = fetch(Net::DownloadRequest(m_server.url(u"/file"_s))
            .setSaveToFile(true).setDestFileName(destination));
    EXPECT_EQ(named.status, Net::DownloadStatus::Success);
    EXPECT_EQ(named.filePath, destination);
    EXPECT_EQ(readFile(destination), "content");

    // A destination under a regular file cannot be written; the body is still there
    const QString blocker = m_sandbox.writeFile(u"blocker"_s, "x");
    const Net::DownloadResult failed = fetch(Net::DownloadRequest(m_server.url(u"/file"_s))
            .setSaveToFile(true).setDestFileName(Path(blocker + u"/saved.torrent"_s)));
    EXPECT_EQ(failed.status, Net::DownloadStatus::Failed);
    EXPECT_TRUE(failed.errorString.startsWith(u"I/O Error: "_s)) << failed.errorString.toStdString();
    EXPECT_EQ(failed.data, "content");
    EXPECT_TRUE(failed.filePath.isEmpty());
}

TEST_F(DownloadHandlerTest, NetworkErrorsHaveTheirTexts)
{
    // Finds a port on which nothing listens: port 0 lets the system pick a free one, and its
    // number must be read before close(), after which it is no longer reported.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = closed.serverPort();
    closed.close();

    const struct
    {
        QString url;
        QString error;
    } cases[] = {
        {m_server.url(u"/missing"_s), u"The remote content was not found at the server (404)"_s},
        {u"http://127.0.0.1:%1/"_s.arg(closedPort), u"The remote server refused the connection"_s},
        {u"file:///etc/hostname"_s, u"The Network Access API cannot honor the request because the protocol is not known"_s},
        {u"qrc:/anything"_s, u"The Network Access API cannot honor the request because the protocol is not known"_s},
        {QString(), u"The Network Access API cannot honor the request because the protocol is not known"_s},
    };
    for (const auto &c : cases)
    {
        const Net::DownloadResult result = fetch(Net::DownloadRequest(c.url));
        EXPECT_EQ(result.status, Net::DownloadStatus::Failed) << c.url.toStdString();
        EXPECT_EQ(result.errorString, c.error) << c.url.toStdString();
        EXPECT_EQ(result.url, c.url);
    }

    // Checked by direct calls, without a download. An error that has no text of its own gives
    // "Unknown error".
    EXPECT_EQ(Net::DownloadHandlerImpl::errorCodeToString(QNetworkReply::InsecureRedirectError), u"Unknown error"_s);
    EXPECT_EQ(Net::DownloadHandlerImpl::errorCodeToString(QNetworkReply::ProxyAuthenticationRequiredError)
            , u"The proxy requires authentication in order to honor the request but did not accept any credentials offered"_s);
}

// With /silent the cancel falls while the first request is unanswered; with /hop it falls after a
// redirect, on the follow-up request. Both times the caller must get one failed result under the
// URL it asked for.
TEST_F(DownloadHandlerTest, CancelReportsOnceAtAnyStage)
{
    m_server.route("/silent", TestHttpServer::silent());
    m_server.route("/hop", TestHttpServer::redirect("/silent"));
    m_server.route("/quick", TestHttpServer::text("done"));

    for (const QString &path : {u"/silent"_s, u"/hop"_s})
    {
        int reports = 0;
        Net::DownloadResult result;
        // Declared after the variables the lambda writes to, so it is destroyed before them and
        // takes the connection with it; a late signal cannot reach variables that are gone.
        QObject context;
        // The server keeps its record across both passes, so the second has to wait for a request
        // beyond those already counted.
        const int requestsBefore = m_server.requestsTo("/silent").size();
        Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(Net::DownloadRequest(m_server.url(path)), false);
        QObject::connect(handler, &Net::DownloadHandler::finished, &context, [&](const Net::DownloadResult &r)
        {
            ++reports;
            result = r;
        });
        ASSERT_TRUE(TestUtils::waitFor([&] { return m_server.requestsTo("/silent").size() > requestsBefore; }));

        handler->cancel();
        ASSERT_TRUE(TestUtils::waitFor([&] { return reports > 0; }));
        EXPECT_EQ(result.status, Net::DownloadStatus::Failed);
        EXPECT_EQ(result.errorString, u"The operation was canceled"_s);
        EXPECT_EQ(result.url, m_server.url(path));
        EXPECT_EQ(reports, 1);
    }

    // Cancelling after the result was delivered changes nothing
    int reports = 0;
    QObject context;
    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(Net::DownloadRequest(m_server.url(u"/quick"_s)), false);
    QObject::connect(handler, &Net::DownloadHandler::finished, &context, [&](const Net::DownloadResult &result)
    {
        ++reports;
        EXPECT_EQ(result.status, Net::DownloadStatus::Success);
        handler->cancel();
    });
    ASSERT_TRUE(TestUtils::waitFor([&] { return reports > 0; }));
    // Lets pending events run first, so that a second report queued by the cancel would still be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
}
