/*
 * Drives a WebApplication without a socket: a test sets preferences, starts the application, hands
 * it Http::Request objects and checks the responses, cookies and log messages. start(Call) passes
 * on one request and returns a slot that the callback fills, at once or later. call() waits for
 * that slot, login() is built on call(), and sidOf() and cookie() carry a session from one answer
 * into the next request. Bans go by client address, so tests that need a fresh client simply name
 * another one.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <iterator>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "core/password.h"
#include "settings/preferences.h"
#include "settings/settingsstorage.h"
#include "support/logmessages.h"
#include "support/tempprofile.h"
#include "support/testutils.h"
#include "web/webapplication.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Compared with the whole body of a 403, which tells a ban from the 403 of a request without a
    // session, whose body is just the status text.
    const QString BAN_TEXT = u"Your IP address has been banned after too many failed authentication attempts."_s;

    // One request in short form. The defaults make it a GET of the start page from the loopback
    // address, so a test names only what differs. Designated initialisers have to follow the order
    // of these members.
    struct Call
    {
        QString method = u"GET"_s;
        QString path = u"/"_s;
        Http::HeaderMap headers {};
        QHash<QString, QString> posts {};
        QHash<QString, QByteArray> query {};
        QString client = u"127.0.0.1"_s;
    };

    class WebApplicationTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Credentials are hashed once: each hash costs 100000 rounds.
            static const QByteArray passwordHash = Utils::Password::PBKDF2::generate(u"secret"_s);
            m_passwordHash = passwordHash;
        }

        Preferences *prefs() const
        {
            return Preferences::instance();
        }

        // SetUp() leaves the application unmade, so that a test can set its preferences first. On
        // a second call in the same test the new application is built before the old one is
        // destroyed, and it gets the same user name and password hash.
        void start()
        {
            m_webapp = std::make_unique<WebApplication>(nullptr);
            m_webapp->setUsername(u"user"_s);
            m_webapp->setPasswordHash(m_passwordHash);
        }

        // Settings changed by a test reach the web application as they do in the program.
        void applyPreferences()
        {
            prefs()->apply();
        }

        // Starts a request; the answer lands in the returned slot, at once or
        // (a login) once its password check, done on another thread, is over.
        std::shared_ptr<std::optional<Http::Response>> start(const Call &call)
        {
            Http::Request request;
            request.version = u"1.1"_s;
            request.method = call.method;
            request.path = call.path;
            request.headers = call.headers;
            // The default host names the address and port of the environment below. A host with
            // another port is refused with 401, so without this line each test would have to send
            // the header itself.
            if (!request.headers.contains(u"host"_s))
                request.headers.insert(u"host"_s, u"127.0.0.1:8080"_s);
            request.posts = call.posts;
            request.query = call.query;
            const Http::Environment env {QHostAddress(u"127.0.0.1"_s), 8080, QHostAddress(call.client), 40000};
            // The slot is shared with the callback, which may run after this method has returned
            // and even after the caller has given up waiting. A reference to a local variable
            // would dangle then.
            auto answer = std::make_shared<std::optional<Http::Response>>();
            m_webapp->processRequest(request, env, [answer](const Http::Response &response)
            {
                EXPECT_FALSE(answer->has_value()) << "answered twice";
                *answer = response;
            });
            return answer;
        }

        // Waits for the answer, since that of a login comes later. If none arrives in time the
        // test is marked as failed but goes on with a made-up response of status 0, so the
        // caller's checks fail too and no empty optional is read.
        Http::Response call(const Call &call)
        {
            const auto answer = start(call);
            EXPECT_TRUE(TestUtils::waitFor([&answer] { return answer->has_value(); }));
            return answer->value_or(Http::Response(0, {}));
        }

        static Call loginCall(const QString &username, const QString &password, const QString &client = u"127.0.0.1"_s)
        {
            return {.method = u"POST"_s, .path = u"/api/v2/auth/login"_s
                , .posts = {{u"username"_s, username}, {u"password"_s, password}}, .client = client};
        }

        Http::Response login(const QString &username, const QString &password, const QString &client = u"127.0.0.1"_s)
        {
            return call(loginCall(username, password, client));
        }

        // Takes what stands between "SID=" at the very start and the first semicolon. The result
        // is empty when there is no cookie, when the cookie has another name, and for the answer
        // to a logout, which sends the name with no value.
        static QString sidOf(const Http::Response &response)
        {
            const QRegularExpressionMatch match = QRegularExpression(u"^SID=([^;]*)"_s)
                    .match(response.headers.value(u"set-cookie"_s));
            return match.hasMatch() ? match.captured(1) : QString();
        }

        static Http::HeaderMap cookie(const QString &sid)
        {
            return {{u"cookie"_s, u"SID="_s + sid}};
        }

        // Members are destroyed in reverse order, so this has to stay above m_webapp: the
        // application then goes while the preferences still exist.
        TempProfile m_env {TempProfile::Services::Preferences};
        QByteArray m_passwordHash;
        std::unique_ptr<WebApplication> m_webapp;
    };
}

TEST_F(WebApplicationTest, EveryResponseCarriesTheSecurityHeaders)
{
    prefs()->setWebUIHTTPSEnabled(true);
    start();

    const QString expectedCSP = u"default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' 'unsafe-inline'; object-src 'none'; form-action 'self'; frame-src 'self' blob:; frame-ancestors 'self'; upgrade-insecure-requests;"_s;
    // Guards the long text above against a slip: 173 characters up to and with the frame-src
    // directive, 24 for frame-ancestors and 27 for the upgrade directive, the last two counted
    // with the space before them, 224 in all.
    ASSERT_EQ(expectedCSP.size(), 173 + 24 + 27);

    // Refusals stand beside a served page because headers added on the successful path alone would
    // be missing from the others. Entry 2, whose host names the wrong port, is looked at again
    // after the loop.
    const Http::Response responses[] {
        call({.path = u"/api/v2/auth/login"_s}),                                            // 405
        call({.path = u"/api/v2/torrents/info"_s}),                                         // 403
        call({.path = u"/"_s, .headers = {{u"host"_s, u"127.0.0.1:1"_s}}}),                // 401
        call({.path = u"/missing.html"_s}),                                                 // 404
        call({.path = u"/"_s}),                                                             // 200
    };
    for (const Http::Response &response : responses)
    {
        EXPECT_EQ(response.headers.value(u"x-xss-protection"_s), u"1; mode=block"_s) << response.status.code;
        EXPECT_EQ(response.headers.value(u"x-content-type-options"_s), u"nosniff"_s);
        EXPECT_EQ(response.headers.value(u"cross-origin-opener-policy"_s), u"same-origin"_s);
        EXPECT_EQ(response.headers.value(u"referrer-policy"_s), u"same-origin"_s);
        EXPECT_EQ(response.headers.value(u"x-frame-options"_s), u"SAMEORIGIN"_s);
        EXPECT_EQ(response.headers.value(u"content-security-policy"_s), expectedCSP);
    }
    EXPECT_EQ(responses[2].status.code, 401u);
    EXPECT_EQ(responses[2].content, "Unauthorized"_ba);
    EXPECT_EQ(responses[2].headers.value(u"content-type"_s), u"text/plain; charset=UTF-8"_s);
}

TEST_F(WebApplicationTest, AlternativeInterfaceWithoutProtectionsSendsTwoHeaders)
{
    prefs()->setAltWebUIEnabled(true);
    prefs()->setWebUIRootFolder(Path(m_env.rootPath()));
    prefs()->setWebUIClickjackingProtectionEnabled(false);
    start();

    const Http::Response response = call({.path = u"/api/v2/auth/login"_s});
    QStringList securityHeaders;
    for (const QString &name : response.headers.keys())
    {
        // These two describe the content and its caching, so they are left out. What remains is
        // compared as a list, which relies on keys() giving the names in sorted order.
        if ((name != u"content-type") && (name != u"cache-control"))
            securityHeaders.append(name);
    }
    EXPECT_EQ(securityHeaders, (QStringList {u"x-content-type-options"_s, u"x-xss-protection"_s}));
}

TEST_F(WebApplicationTest, CustomHeadersAreAddedAndMayReplaceBuiltInOnes)
{
    prefs()->setWebUICustomHTTPHeadersEnabled(true);
    // One header a line. Blanks around name and value are dropped, the empty line is skipped
    // without a message, and only the first colon divides, so "X-B:2:3" gives the value "2:3". The
    // line with no colon is logged and left out while the lines after it still count.
    prefs()->setWebUICustomHTTPHeaders(u"  X-A: 1\n\nX-B:2:3\nbad\nx-frame-options: DENY\n"_s);
    start();

    const Http::Response response = call({.path = u"/"_s});
    EXPECT_EQ(response.headers.value(u"X-A"_s), u"1"_s);
    EXPECT_EQ(response.headers.value(u"X-B"_s), u"2:3"_s);
    EXPECT_EQ(response.headers.value(u"x-frame-options"_s), u"DENY"_s);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Missing ':' separator in WebUI custom HTTP header"_s)
            , (QStringList {u"Missing ':' separator in WebUI custom HTTP header: \"bad\""_s}));
}

TEST_F(WebApplicationTest, SessionCookieName)
{
    // 128 characters is the longest name that is accepted; the row with one more has to fall back
    // to SID.
    const QString longest = QString(128, u'a');
    struct Case
    {
        QString configured;
        QString used;
    };
    const Case cases[] {
        {u""_s, u"SID"_s},
        {u"my_Cookie-1"_s, u"my_Cookie-1"_s},
        {longest, longest},
        {longest + u"a", u"SID"_s},
        {u"a.b"_s, u"SID"_s},
        {u"a b"_s, u"SID"_s},
    };

    // With local authentication off, a plain request from the loopback address gets a session, so
    // the cookie name shows without a login and its password check.
    prefs()->setWebUILocalAuthEnabled(false);
    for (const Case &c : cases)
    {
        SettingsStorage::instance()->storeValue(u"WebAPI/SessionCookieName"_s, c.configured);
        // The name in the settings is tried on a newly made application in each round.
        start();
        const QString setCookie = call({.path = u"/"_s}).headers.value(u"set-cookie"_s);
        EXPECT_TRUE(setCookie.startsWith(c.used + u'=')) << qPrintable(c.configured) << " -> " << qPrintable(setCookie);
    }
    // The three are the name of 129 characters, the one with a dot and the one with a space. The
    // empty name falls back to SID without a warning.
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Unacceptable session cookie name is specified"_s).size(), 3);
}

TEST_F(WebApplicationTest, Routing)
{
    start();
    struct Case
    {
        QString method;
        QString path;
        bool withSession;
        uint status;
    };
    // Without a session the answer is 403 for the API paths here other than login. With one, an
    // unknown scope or action gives 404 and a known action asked with the wrong method gives 405.
    // The login row with status 200 sends no user name: a failed login is still a 200, and it is
    // the body that says so.
    const Case cases[] {
        {u"GET"_s, u"/api/v2/torrents/info"_s, false, 403},
        {u"POST"_s, u"/api/v2/auth/logout"_s, false, 403},
        {u"POST"_s, u"/api/v2/auth/login"_s, false, 200},
        {u"GET"_s, u"/api/v2/auth/login"_s, false, 405},
        {u"GET"_s, u"/api/v2/nosuchscope/info"_s, true, 404},
        {u"GET"_s, u"/api/v2/torrents/nosuchaction"_s, true, 404},
        {u"GET"_s, u"/api/v2/torrents/stop"_s, true, 405},
        {u"GET"_s, u"/api/v2/torrents/delete"_s, true, 405},
        {u"POST"_s, u"/api/v2/auth/nosuchaction"_s, true, 404},
        {u"GET"_s, u"/api/v2/auth/logout"_s, true, 405},
        {u"GET"_s, u"/api/v2/transfer/setDownloadLimit"_s, true, 405},
        {u"GET"_s, u"/api/v2/transfer/nosuchaction"_s, true, 404},
        {u"GET"_s, u"/api/v2/auth/1login"_s, false, 404},       // not an API path: a file that does not exist
        {u"GET"_s, u"/api/v2/auth/login/"_s, false, 404},
        {u"POST"_s, u"/api/v2/auth/logout"_s, true, 200},
    };

    for (const Case &c : cases)
    {
        Http::HeaderMap headers {};
        if (c.withSession)
        {
            // Logged in anew for each row that needs it, so a row that ends its session, as the
            // last one does, cannot change the outcome of another.
            const QString sid = sidOf(login(u"user"_s, u"secret"_s));
            ASSERT_FALSE(sid.isEmpty());
            headers = cookie(sid);
        }
        const Http::Response response = call({.method = c.method, .path = c.path, .headers = headers});
        EXPECT_EQ(response.status.code, c.status) << qPrintable(c.method) << ' ' << qPrintable(c.path);
        if (c.status != 200)
        {
            EXPECT_EQ(response.content, response.status.text.toUtf8());
        }
    }
}

TEST_F(WebApplicationTest, APIAnswersAreNeverCached)
{
    start();
    // The login is answered late, after its password check, and the other request at once, so both
    // ways of answering are seen to set the header.
    EXPECT_EQ(login(u"user"_s, u"wrong"_s).headers.value(u"cache-control"_s), u"no-store"_s);
    EXPECT_EQ(call({.path = u"/api/v2/torrents/info"_s}).headers.value(u"cache-control"_s), u"no-store"_s);
}

TEST_F(WebApplicationTest, LoginStartsASessionAndLogoutEndsIt)
{
    start();
    const Http::Response loggedIn = login(u"user"_s, u"secret"_s);
    EXPECT_EQ(loggedIn.content, "Ok."_ba);
    EXPECT_EQ(loggedIn.headers.value(u"content-type"_s), u"text/plain; charset=UTF-8"_s);
    const QString sid = sidOf(loggedIn);
    // SecureCookieAttributes counts on this length too, when it skips the id to reach the
    // attributes.
    EXPECT_EQ(sid.size(), 32);
    EXPECT_FALSE(sid.contains(u'='));
    EXPECT_EQ(loggedIn.headers.value(u"set-cookie"_s), u"SID=%1; HttpOnly; SameSite=Strict; path=/"_s.arg(sid));
    EXPECT_EQ(TestUtils::logMessagesContaining(u"WebAPI login success. IP: 127.0.0.1"_s).size(), 1);

    // With a session, login answers at once and checks nothing.
    const Http::Response again = call({.method = u"POST"_s, .path = u"/api/v2/auth/login"_s, .headers = cookie(sid)});
    EXPECT_EQ(again.content, "Ok."_ba);
    EXPECT_FALSE(again.headers.contains(u"set-cookie"_s));

    // The private page is served to a session, the login page to everyone else.
    EXPECT_TRUE(call({.path = u"/"_s, .headers = cookie(sid)}).content.contains("logout"));
    EXPECT_TRUE(call({.path = u"/"_s}).content.contains("loginform"));

    const Http::Response loggedOut = call({.method = u"POST"_s, .path = u"/api/v2/auth/logout"_s, .headers = cookie(sid)});
    EXPECT_EQ(loggedOut.status.code, 200u);
    EXPECT_TRUE(loggedOut.content.isEmpty());
    // An empty value with an expiry date makes the browser drop the cookie. Only the form of the
    // date is matched, not the moment it names.
    EXPECT_TRUE(QRegularExpression(u"^SID=; expires=\\w{3}, \\d\\d-\\w{3}-\\d{4} \\d\\d:\\d\\d:\\d\\d GMT; path=/$"_s)
            .match(loggedOut.headers.value(u"set-cookie"_s)).hasMatch()) << qPrintable(loggedOut.headers.value(u"set-cookie"_s));

    // The browser may still send the old cookie, so the session has to be gone on the server as
    // well.
    EXPECT_EQ(call({.path = u"/api/v2/torrents/info"_s, .headers = cookie(sid)}).status.code, 403u);
}

TEST_F(WebApplicationTest, FailedLoginsLeadToABan)
{
    // The third failure brings the ban. It lasts one second so that the test can wait for its end,
    // and the try with the right password below has to fall within that second.
    prefs()->setWebUIMaxAuthFailCount(3);
    prefs()->setWebUIBanDuration(1s);
    start();

    const QString otherClient = u"192.0.2.7"_s;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login(u"user"_s, u"wrong"_s).content, "Fails."_ba);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"invalid credentials, attempt count: 3, IP: 127.0.0.1, username: user"_s).size(), 1);

    // Banned: even the right password is refused, and the attempt is not counted.
    const Http::Response banned = login(u"user"_s, u"secret"_s);
    EXPECT_EQ(banned.status.code, 403u);
    EXPECT_EQ(banned.content, BAN_TEXT.toUtf8());
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Reason: IP has been banned, IP: 127.0.0.1, username: user"_s).size(), 1);

    // Bans are per client.
    EXPECT_EQ(login(u"user"_s, u"secret"_s, otherClient).content, "Ok."_ba);

    // Once the ban has run out the client gets its full number of attempts again.
    ASSERT_TRUE(TestUtils::waitFor([&] { return login(u"user"_s, u"wrong"_s).status.code == 200; }));
    // The wait sends a wrong password each time it looks. While the ban holds, the answer is 403
    // and nothing is counted; the first 200 is attempt 1 of a new count. With the very first
    // failure of the test that makes two messages with count 1.
    EXPECT_EQ(TestUtils::logMessagesContaining(u"attempt count: 1, IP: 127.0.0.1"_s).size(), 2);
}

TEST_F(WebApplicationTest, SuccessfulLoginResetsTheCountAndZeroLimitCountsNothing)
{
    // The limit is left at its default, which has to allow more than two failures for the right
    // password to be accepted after them.
    start();
    login(u"user"_s, u"wrong"_s);
    login(u"user"_s, u"wrong"_s);
    ASSERT_EQ(login(u"user"_s, u"secret"_s).content, "Ok."_ba);
    login(u"user"_s, u"wrong"_s);
    // Logged for the first failure and again for the one after the successful login. Had the count
    // gone on, that one would have been attempt 3.
    EXPECT_EQ(TestUtils::logMessagesContaining(u"attempt count: 1,"_s).size(), 2);

    // Changed while the application runs and without applyPreferences(); the new limit has to hold
    // for the logins that follow. Each of the six failures is then logged with count 0, and none
    // of them leads to a ban.
    prefs()->setWebUIMaxAuthFailCount(0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(login(u"nobody"_s, u"wrong"_s, u"192.0.2.8"_s).content, "Fails."_ba);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"attempt count: 0, IP: 192.0.2.8"_s).size(), 6);

    // Missing parameters are a failed attempt too.
    EXPECT_EQ(call({.method = u"POST"_s, .path = u"/api/v2/auth/login"_s}).content, "Fails."_ba);
}

TEST_F(WebApplicationTest, PasswordChecksLeaveOtherRequestsServed)
{
    start();
    const auto loginAnswer = start(loginCall(u"user"_s, u"secret"_s));
    // The check runs elsewhere: the login waits while the next request is answered at once.
    EXPECT_FALSE(loginAnswer->has_value());
    // Nothing waits for this answer, so it has to be in the slot by the time start() returns,
    // while the login is still open.
    const auto pageAnswer = start({.path = u"/"_s});
    ASSERT_TRUE(pageAnswer->has_value());
    EXPECT_TRUE((*pageAnswer)->content.contains("loginform"));

    ASSERT_TRUE(TestUtils::waitFor([&] { return loginAnswer->has_value(); }));
    EXPECT_EQ((*loginAnswer)->content, "Ok."_ba);
    // The late answer is not made while its request is being handed over, yet it needs the same
    // headers as an immediate one.
    EXPECT_EQ((*loginAnswer)->headers.value(u"cache-control"_s), u"no-store"_s);
    EXPECT_EQ((*loginAnswer)->headers.value(u"x-content-type-options"_s), u"nosniff"_s);
    const QString sid = sidOf(loginAnswer->value());
    ASSERT_FALSE(sid.isEmpty());
    // The session started by the late answer is the one the cookie names.
    EXPECT_EQ(call({.path = u"/api/v2/auth/nosuchaction"_s, .headers = cookie(sid)}).status.code, 404u);
}

TEST_F(WebApplicationTest, AttemptsWaitingForACheckAreCountedInTheirOrder)
{
    prefs()->setWebUIMaxAuthFailCount(3);
    start();

    // All sent before the first check is over, as parallel connections of one client would.
    QList<std::shared_ptr<std::optional<Http::Response>>> answers;
    // Five wrong passwords and a right one are open together. They have to be judged as if sent
    // one after another: the first three fail, the third brings the ban, and the other three get
    // 403 although no ban existed when they were sent, the right password among them.
    for (int i = 0; i < 5; ++i)
        answers.append(start(loginCall(u"user"_s, u"wrong"_s)));
    answers.append(start(loginCall(u"user"_s, u"secret"_s)));
    const auto otherClient = start(loginCall(u"user"_s, u"secret"_s, u"192.0.2.3"_s));

    ASSERT_TRUE(TestUtils::waitFor([&answers]
    {
        return std::all_of(answers.cbegin(), answers.cend(), [](const auto &answer) { return answer->has_value(); });
    }));
    QList<uint> codes;
    QList<QByteArray> bodies;
    for (const auto &answer : answers)
    {
        codes.append((*answer)->status.code);
        bodies.append((*answer)->content);
    }
    EXPECT_EQ(codes, (QList<uint> {200, 200, 200, 403, 403, 403}));
    EXPECT_EQ(bodies.mid(0, 3), (QList<QByteArray> {"Fails.", "Fails.", "Fails."}));
    EXPECT_EQ(bodies.last(), BAN_TEXT.toUtf8());
    // Each number has to be logged exactly once. Two checks that both read the count before either
    // raised it would log the same number twice, and the ban would come too late.
    for (int count = 1; count <= 3; ++count)
        EXPECT_EQ(TestUtils::logMessagesContaining(u"attempt count: %1, IP: 127.0.0.1,"_s.arg(count)).size(), 1) << count;
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Reason: IP has been banned, IP: 127.0.0.1"_s).size(), 3);

    // The ban of the first client must not touch this login, which was open at the same time.
    ASSERT_TRUE(TestUtils::waitFor([&otherClient] { return otherClient->has_value(); }));
    EXPECT_EQ((*otherClient)->content, "Ok."_ba);
}

TEST_F(WebApplicationTest, LoginLogsShowOnlyTheStartOfALongUserName)
{
    start();
    m_webapp->setPasswordHash({});
    // Three characters and 100000 more make the 100003 named at the end of the message. The line
    // break is there to be escaped, since a raw one would split the message over several lines.
    const QString longName = u"a\r\n"_s + QString(100000, u'x');
    EXPECT_EQ(login(longName, u"x"_s).content, "Fails."_ba);
    const QStringList logged = TestUtils::logMessagesContaining(u"attempt count: 1, IP: 127.0.0.1, username: a\\r\\nxxx"_s);
    ASSERT_EQ(logged.size(), 1);
    // The limit of 300 covers the whole message, the text around the user name included.
    EXPECT_LT(logged.first().size(), 300);
    EXPECT_TRUE(logged.first().endsWith(u"... (100003 characters)"_s)) << qPrintable(logged.first());
}

TEST_F(WebApplicationTest, ABannedClientStaysBannedWhileManyOthersFail)
{
    prefs()->setWebUIMaxAuthFailCount(2);
    start();
    // Without a password record every check fails at once, which keeps this fast.
    m_webapp->setPasswordHash({});

    // Two failures reach the limit of 2, so the third attempt is already refused.
    login(u"user"_s, u"x"_s);
    login(u"user"_s, u"x"_s);
    ASSERT_EQ(login(u"user"_s, u"x"_s).status.code, 403u);

    // Clients apart are checked side by side.
    QList<std::shared_ptr<std::optional<Http::Response>>> answers;
    // i / 256 and i % 256 fill the two middle bytes, so the last client, 10049, gets 39 and 65 and
    // no address comes twice. Each one fails once and stays below the limit. If failures were kept
    // in a bounded list that drops its oldest entry, the banned client would be the one forgotten,
    // which the last check would show.
    for (int i = 0; i < 10050; ++i)
        answers.append(start(loginCall(u"user"_s, u"x"_s, u"10.%1.%2.1"_s.arg(i / 256).arg(i % 256))));
    ASSERT_TRUE(TestUtils::waitFor([&answers]
    {
        return std::all_of(answers.cbegin(), answers.cend(), [](const auto &answer) { return answer->has_value(); });
    }));

    EXPECT_EQ(login(u"user"_s, u"x"_s).status.code, 403u);
}

TEST_F(WebApplicationTest, ParametersComeFromTheQueryForGetAndFromTheFormForPost)
{
    start();
    // The credentials are right but stand in the query of a POST, where they must be ignored. The
    // form is empty, so this counts as a login without user name and password.
    const Http::Response response = call({.method = u"POST"_s, .path = u"/api/v2/auth/login"_s
        , .query = {{u"username"_s, "user"_ba}, {u"password"_s, "secret"_ba}}});
    EXPECT_EQ(response.content, "Fails."_ba);
}

TEST_F(WebApplicationTest, ClientsExemptFromAuthenticationGetASessionAtOnce)
{
    prefs()->setWebUIAuthSubnetWhitelistEnabled(true);
    prefs()->setWebUIAuthSubnetWhitelist({u"192.0.2.0/24"_s});
    start();

    EXPECT_TRUE(sidOf(call({.path = u"/"_s})).isEmpty());                            // loopback needs a login by default
    EXPECT_FALSE(sidOf(call({.path = u"/"_s, .client = u"192.0.2.50"_s})).isEmpty());  // whitelisted
    // The same client written as an IPv4 address mapped into IPv6, the way a socket that serves
    // both reports it. It has to match the IPv4 range all the same.
    EXPECT_FALSE(sidOf(call({.path = u"/"_s, .client = u"::ffff:192.0.2.50"_s})).isEmpty());
    EXPECT_TRUE(sidOf(call({.path = u"/"_s, .client = u"198.51.100.1"_s})).isEmpty());

    prefs()->setWebUIAuthSubnetWhitelistEnabled(false);
    prefs()->setWebUILocalAuthEnabled(false);
    // Brings both changes to the running application: the client in the listed range loses its
    // exemption and the loopback address gains one.
    applyPreferences();
    EXPECT_TRUE(sidOf(call({.path = u"/"_s, .client = u"192.0.2.50"_s})).isEmpty());
    const QString sid = sidOf(call({.path = u"/"_s}));
    ASSERT_FALSE(sid.isEmpty());
    // The session is used, not replaced.
    EXPECT_FALSE(call({.path = u"/"_s, .headers = cookie(sid)}).headers.contains(u"set-cookie"_s));
}

TEST_F(WebApplicationTest, CookieHeaderParsing)
{
    start();
    const QString sid = sidOf(login(u"user"_s, u"secret"_s));
    // A second session, begun from another client address, for the last row of the table.
    const QString sidB = sidOf(login(u"user"_s, u"secret"_s, u"192.0.2.1"_s));

    struct Case
    {
        QString header;
        bool hasSession;
    };
    // Of two values for the same name the later one counts: sid then bogus finds no session, bogus
    // then sid does. By that rule the last row uses sidB, so a session can be used from another
    // address than the one it began at. Blanks around name and value and a pair of quotes are
    // dropped, names are case-sensitive, and a lone quote mark must not be taken for a pair.
    const Case cases[] {
        {u"SID=%1"_s.arg(sid), true},
        {u"a=1; junk ;  SID = %1 ; b=2"_s.arg(sid), true},
        {u"SID=\"%1\""_s.arg(sid), true},
        {u"SID=%1; SID=bogus"_s.arg(sid), false},
        {u"SID=bogus; SID=%1"_s.arg(sid), true},
        {u"sid=%1"_s.arg(sid), false},
        {u"SID=\"\""_s, false},
        {u"SID=\""_s, false},
        {u"SID=%1; SID=%2"_s.arg(sid, sidB), true},
    };
    for (const Case &c : cases)
    {
        const Http::Response response = call({.path = u"/api/v2/auth/nosuchaction"_s, .headers = {{u"cookie"_s, c.header}}});
        // 404 means the session was found; 403 that there was none.
        EXPECT_EQ(response.status.code, (c.hasSession ? 404u : 403u)) << qPrintable(c.header);
    }
}

TEST_F(WebApplicationTest, SessionsExpireAfterTheTimeout)
{
    prefs()->setWebUISessionTimeout(1);
    start();
    const QString sid = sidOf(login(u"user"_s, u"secret"_s));
    EXPECT_EQ(call({.path = u"/api/v2/auth/nosuchaction"_s, .headers = cookie(sid)}).status.code, 404u);

    // Every request with the cookie keeps the session alive, so the wait must not send any.
    QElapsedTimer idle;
    // Started after the last request that used the session, so the 1100 ms without any request end
    // at least 100 ms past the timeout of one second.
    idle.start();
    ASSERT_TRUE(TestUtils::waitFor([&] { return idle.hasExpired(1100); }));
    EXPECT_EQ(call({.path = u"/api/v2/auth/nosuchaction"_s, .headers = cookie(sid)}).status.code, 403u);
}

TEST_F(WebApplicationTest, LeastRecentlyUsedSessionMakesRoom)
{
    prefs()->setWebUILocalAuthEnabled(false);
    start();

    const QString oldest = sidOf(call({.path = u"/"_s}));
    const QString kept = sidOf(call({.path = u"/"_s}));
    // The two sessions above are the first of them, so counting from 2 fills the store to exactly
    // MAX_SESSIONS, with none pushed out yet.
    for (int i = 2; i < WebApplication::MAX_SESSIONS; ++i)
        call({.path = u"/"_s});

    // Use `kept`, so that `oldest` is the least recently used when one more session starts.
    EXPECT_FALSE(call({.path = u"/"_s, .headers = cookie(kept)}).headers.contains(u"set-cookie"_s));
    EXPECT_FALSE(sidOf(call({.path = u"/"_s})).isEmpty());

    // No new cookie means that the session was found. A request whose session is gone gets a new
    // one here, as loopback needs no login, so the new cookie in the last check shows that
    // `oldest` was the one to go.
    EXPECT_FALSE(call({.path = u"/"_s, .headers = cookie(kept)}).headers.contains(u"set-cookie"_s));
    EXPECT_TRUE(call({.path = u"/"_s, .headers = cookie(oldest)}).headers.contains(u"set-cookie"_s));
}

TEST_F(WebApplicationTest, SecureCookieAttributes)
{
    struct Case
    {
        bool https;
        bool csrf;
        bool secureCookie;
        Http::HeaderMap headers {};
        QString attributes;
    };
    // "secure" needs both a connection that counts as HTTPS and the secure cookie setting.
    // SameSite is Strict with CSRF protection; without it, None goes with a secure cookie and the
    // attribute is left out of any other. The last row comes over plain HTTP but counts as HTTPS,
    // because a trusted proxy says so in its header, here in capitals.
    const Case cases[] {
        {false, true, true, {}, u"; HttpOnly; SameSite=Strict; path=/"_s},
        {true, true, true, {}, u"; secure; HttpOnly; SameSite=Strict; path=/"_s},
        {true, false, true, {}, u"; secure; HttpOnly; SameSite=None; path=/"_s},
        {true, false, false, {}, u"; HttpOnly; path=/"_s},
        {false, false, true, {}, u"; HttpOnly; path=/"_s},
        {false, false, true, {{u"x-forwarded-proto"_s, u"HTTPS"_s}}, u"; secure; HttpOnly; SameSite=None; path=/"_s},
    };

    prefs()->setWebUIReverseProxySupportEnabled(true);
    // The requests below come from the loopback address, the default client of a Call, so it has
    // to be listed for the forwarded protocol to be believed.
    prefs()->setWebUITrustedReverseProxiesList(u"127.0.0.1"_s);
    for (const Case &c : cases)
    {
        prefs()->setWebUIHTTPSEnabled(c.https);
        prefs()->setWebUICSRFProtectionEnabled(c.csrf);
        prefs()->setWebUISecureCookieEnabled(c.secureCookie);
        start();
        Http::HeaderMap headers = c.headers;
        const Http::Response response = call({.method = u"POST"_s, .path = u"/api/v2/auth/login"_s, .headers = headers
            , .posts = {{u"username"_s, u"user"_s}, {u"password"_s, u"secret"_s}}});
        const QString setCookie = response.headers.value(u"set-cookie"_s);
        // Skips "SID=" and the 32 characters of the id, 36 in all, to leave the attributes.
        EXPECT_EQ(setCookie.mid(4 + 32), c.attributes) << c.https << c.csrf << c.secureCookie;
    }
}

TEST_F(WebApplicationTest, ForwardedClientAddressDecidesTheBan)
{
    // With a limit of 1 the first failure is answered with 200 and brings the ban. A 403 on a
    // later call therefore tells that it was taken for the same client, and a 200 that it was
    // taken for a new one.
    prefs()->setWebUIMaxAuthFailCount(1);
    prefs()->setWebUIReverseProxySupportEnabled(true);
    // The unusable entry is passed over; the single address and the IPv6 range beside it still
    // count as trusted.
    prefs()->setWebUITrustedReverseProxiesList(u"10.0.0.1;fd00::/8;junk"_s);
    start();
    m_webapp->setPasswordHash({});

    const auto viaProxy = [this](const QString &proxy, const QString &forwardedFor)
    {
        return call({.method = u"POST"_s, .path = u"/api/v2/auth/login"_s
            , .headers = {{u"x-forwarded-for"_s, forwardedFor}}, .client = proxy}).status.code;
    };

    EXPECT_EQ(viaProxy(u"10.0.0.1"_s, u"203.0.113.7"_s), 200u);
    EXPECT_EQ(viaProxy(u"fd00::1"_s, u"203.0.113.7"_s), 403u);           // the same client through the other proxy
    EXPECT_EQ(viaProxy(u"10.0.0.1"_s, u"1.2.3.4, 203.0.113.7"_s), 403u);  // a forged entry does not help
    // The same proxy with another client behind it: the ban belongs to the forwarded address and
    // not to the proxy.
    EXPECT_EQ(viaProxy(u"10.0.0.1"_s, u"198.51.100.1"_s), 200u);

    // A list with nothing usable switches the support off: the proxy itself is the client.
    prefs()->setWebUITrustedReverseProxiesList(u"junk;more junk"_s);
    applyPreferences();
    EXPECT_EQ(viaProxy(u"10.0.0.1"_s, u"192.0.2.200"_s), 200u);
    // The forwarded addresses differ, yet the second call is refused, since both now count as
    // coming from the proxy.
    EXPECT_EQ(viaProxy(u"10.0.0.1"_s, u"192.0.2.201"_s), 403u);
}

TEST_F(WebApplicationTest, InterfaceFilesStayInsideTheirFolder)
{
    start();
    struct Case
    {
        QString path;
        uint status;
    };
    // Doubled slashes are accepted, while a "." or ".." segment or a backslash is refused with
    // 400, even where the file it leads to exists. The private folder cannot be named in a path,
    // so that row looks like any missing file.
    const Case cases[] {
        {u"/"_s, 200},
        {u"/index.html"_s, 200},
        {u"//css//style.css"_s, 200},
        {u"/../index.html"_s, 400},
        {u"/css/./style.css"_s, 400},
        {u"/css\\style.css"_s, 400},
        {u"/private/index.html"_s, 404},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call({.path = c.path}).status.code, c.status) << qPrintable(c.path);

    const Http::Response page = call({.path = u"/"_s});
    EXPECT_EQ(page.headers.value(u"content-type"_s), u"text/html"_s);
    EXPECT_EQ(page.headers.value(u"cache-control"_s), u"no-store"_s);
    // These begin the translation markers and the placeholders, which have to be replaced before a
    // page is sent. One left over would be shown to the user.
    EXPECT_FALSE(page.content.contains("ZDX_TR"));
    EXPECT_FALSE(page.content.contains("${"));
    EXPECT_EQ(call({.path = u"/css/style.css"_s}).headers.value(u"cache-control"_s), u"private, max-age=43200"_s);
}

TEST_F(WebApplicationTest, AlternativeInterfaceRefusesLinksAndNonFiles)
{
    TestUtils::Sandbox sandbox;
    // The folder has no translation for the chosen locale, so the text between the markers stays
    // as it is, but its quotes become &#34; all the same. ${LANG} turns pt_BR into pt.
    sandbox.writeFile(u"public/index.html"_s, "<p>ZDX_TR(Hi \"you\")ZDX_TR[CONTEXT=X] ${LANG}</p>");
    sandbox.writeFile(u"outside/secret.txt"_s, "secret");
    QDir(sandbox.path()).mkpath(u"public/sub"_s);
    QFile::link(sandbox.filePath(u"outside"_s), sandbox.filePath(u"public/sub/linked"_s));

    prefs()->setLocale(u"pt_BR"_s);
    prefs()->setAltWebUIEnabled(true);
    prefs()->setWebUIRootFolder(Path(sandbox.path()));
    start();

    const Http::Response page = call({.path = u"/"_s});
    EXPECT_EQ(page.content, "<p>Hi &#34;you&#34; pt</p>"_ba);

    // The link is a folder in the middle of the path, while the file at its end is a regular one.
    // A check of the last part alone would let it through.
    const Http::Response linked = call({.path = u"/sub/linked/secret.txt"_s});
    EXPECT_EQ(linked.status.code, 500u);
    EXPECT_EQ(linked.content, "Symlinks inside alternative UI folder are forbidden."_ba);

    // A missing file is a 500 in an alternative interface, where the built-in one answers 404.
    const Http::Response missing = call({.path = u"/nothing.html"_s});
    EXPECT_EQ(missing.status.code, 500u);
    EXPECT_EQ(missing.content, "Unacceptable file type, only regular file is allowed."_ba);
}

TEST_F(WebApplicationTest, BuiltInInterfaceTypesAndCaching)
{
    start();
    struct Case
    {
        QString path;
        QString contentType;
        QString cacheControl;
    };
    // The page is not stored at all. Style sheets and scripts are kept for 43200 seconds, which is
    // 12 hours, and images for 604800, which is 7 days.
    const Case cases[] {
        {u"/"_s, u"text/html"_s, u"no-store"_s},
        {u"/css/style.css"_s, u"text/css"_s, u"private, max-age=43200"_s},
        {u"/scripts/login.js"_s, u"application/javascript"_s, u"private, max-age=43200"_s},
        {u"/images/zendrix.svg"_s, u"image/svg+xml"_s, u"private, max-age=604800"_s},
    };
    for (const Case &c : cases)
    {
        const Http::Response response = call({.path = c.path});
        EXPECT_EQ(response.status.code, 200u) << qPrintable(c.path);
        EXPECT_EQ(response.headers.value(u"content-type"_s), c.contentType) << qPrintable(c.path);
        EXPECT_EQ(response.headers.value(u"cache-control"_s), c.cacheControl) << qPrintable(c.path);
    }

    // Every asset of a page carries the same build-specific version.
    const QString page = QString::fromUtf8(call({.path = u"/"_s}).content);
    const QRegularExpression version {u"\\?v=([^\"]*)\""_s};
    QSet<QString> versions;
    for (auto it = version.globalMatch(page); it.hasNext();)
        versions.insert(it.next().captured(1));
    // Also fails when no asset has a version, since the set is empty then. A "$" in it would mean
    // that the placeholder was sent unreplaced.
    ASSERT_EQ(versions.size(), 1);
    EXPECT_FALSE(versions.cbegin()->isEmpty());
    EXPECT_FALSE(versions.cbegin()->contains(u'$'));
}

TEST_F(WebApplicationTest, PreferencesViewListsTheBuiltInLanguages)
{
    start();
    // The view belongs to the pages for logged-in users, so without a session it looks like a file
    // that does not exist.
    EXPECT_EQ(call({.path = u"/views/preferences.html"_s}).status.code, 404u);

    const QString sid = sidOf(login(u"user"_s, u"secret"_s));
    const QString page = QString::fromUtf8(call({.path = u"/views/preferences.html"_s, .headers = cookie(sid)}).content);
    EXPECT_FALSE(page.contains(u"${"_s));
    const qsizetype select = page.indexOf(u"<select id=\"pref-locale\""_s);
    ASSERT_GE(select, 0);
    // Cut at the end of this one list, so that options of other lists in the page are not counted.
    const QString languages = page.mid(select, page.indexOf(u"</select>"_s, select) - select);
    EXPECT_EQ(languages.count(u"<option value="_s), 56);
    // Two neighbours are enough to fix the order by language code, the names written in their own
    // language and one option a line.
    EXPECT_TRUE(page.contains(u"<option value=\"da\">Dansk</option>\n<option value=\"de\">Deutsch</option>\n"_s));
    EXPECT_TRUE(page.contains(u"<option value=\"zh_TW\">"_s));
}

TEST_F(WebApplicationTest, AlternativeInterfaceLookupAndRefusals)
{
    TestUtils::Sandbox sandbox;
    // The root is a folder inside the sandbox with "outside" next to it. Links and ".." paths then
    // lead to a file that exists, so a refusal cannot be mistaken for a missing file.
    const QString root = sandbox.filePath(u"ui"_s);
    sandbox.writeFile(u"ui/public/index.html"_s, "login");
    sandbox.writeFile(u"ui/public/only-public.txt"_s, "public");
    sandbox.writeFile(u"ui/private/index.html"_s, "main");
    sandbox.writeFile(u"ui/private/secret.txt"_s, "private");
    sandbox.writeFile(u"outside/secret.txt"_s, "outside");
    QDir(root).mkpath(u"public/folder"_s);
    QDir(root).mkpath(u"public/sub"_s);
    // Opening a named pipe for reading blocks until something writes to it, so the type has to be
    // checked before the file is opened, or this request would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/public/fifo"_s).constData(), 0600), 0);
    QFile::link(sandbox.filePath(u"outside"_s), root + u"/public/sub/linked"_s);
    QFile::link(sandbox.filePath(u"outside/secret.txt"_s), root + u"/public/escape.txt"_s);
    QFile::link(root + u"/private/secret.txt"_s, root + u"/public/peek.txt"_s);
    // The one link that is accepted, as it stays inside the public folder. The links before it
    // lead out of the root, or from the public folder into the private one.
    QFile::link(root + u"/public/only-public.txt"_s, root + u"/public/alias.txt"_s);

    prefs()->setAltWebUIEnabled(true);
    prefs()->setWebUIRootFolder(Path(root));
    start();
    const QString sid = sidOf(login(u"user"_s, u"secret"_s));

    const QByteArray notRegular = "Unacceptable file type, only regular file is allowed.";
    const QByteArray link = "Symlinks inside alternative UI folder are forbidden.";
    struct Case
    {
        bool session;
        QString path;
        uint status;
        QByteArray content;
    };
    // With a session the private folder is searched first and the public one after it, so "/"
    // gives "main" and only-public.txt is still found. The link into the private folder is refused
    // even to a session that may read the file by its own path. The path with a zero character
    // would end in .html as a string but at .txt for the system, and is refused before any lookup.
    const Case cases[] {
        {false, u"/"_s, 200, "login"},
        {true, u"/"_s, 200, "main"},
        {false, u"/secret.txt"_s, 500, notRegular},
        {true, u"/secret.txt"_s, 200, "private"},
        {true, u"/only-public.txt"_s, 200, "public"},
        {false, u"//only-public.txt"_s, 200, "public"},
        {false, u"/alias.txt"_s, 200, "public"},
        {false, u"/folder"_s, 500, notRegular},
        {false, u"/fifo"_s, 500, notRegular},
        {false, u"/sub/linked/secret.txt"_s, 500, link},
        {false, u"/escape.txt"_s, 500, link},
        {false, u"/peek.txt"_s, 500, link},
        {true, u"/peek.txt"_s, 500, link},
        {false, u"/only-public.txt\0.html"_s, 400, "Bad Request"},
        {false, u"/../outside/secret.txt"_s, 400, "Bad Request"},
        {false, u"/sub/./linked/secret.txt"_s, 400, "Bad Request"},
        {false, u"/sub\\linked"_s, 400, "Bad Request"},
    };
    for (const Case &c : cases)
    {
        const Http::Response response = call({.path = c.path, .headers = (c.session ? cookie(sid) : Http::HeaderMap())});
        EXPECT_EQ(response.status.code, c.status) << qPrintable(c.path) << " session " << c.session;
        EXPECT_EQ(response.content, c.content) << qPrintable(c.path) << " session " << c.session;
    }

    // A first-level folder that leads out of the root is no way out either.
    QDir(root).rename(u"public"_s, u"old-public"_s);
    // Done while the application runs, so a check of the folders made once at the start would miss
    // it. The file asked for exists behind the link, which leaves the link as the reason for the
    // refusal.
    QFile::link(sandbox.filePath(u"outside"_s), root + u"/public"_s);
    const Http::Response outside = call({.path = u"/secret.txt"_s});
    EXPECT_EQ(outside.status.code, 500u);
    EXPECT_EQ(outside.content, link);
}

TEST_F(WebApplicationTest, AlternativeInterfaceFilesChangeAndHaveALimit)
{
    TestUtils::Sandbox sandbox;
    const QString page = sandbox.writeFile(u"public/page.html"_s, "first");
    // 10485760 is 10 * 1024 * 1024. A file of exactly that size is still served, and one byte more
    // is refused.
    sandbox.writeFile(u"public/limit.txt"_s, QByteArray(10485760, 'a'));
    sandbox.writeFile(u"public/over.txt"_s, QByteArray(10485761, 'a'));
    prefs()->setAltWebUIEnabled(true);
    prefs()->setWebUIRootFolder(Path(sandbox.path()));
    start();

    EXPECT_EQ(call({.path = u"/page.html"_s}).content, "first"_ba);
    sandbox.writeFile(u"public/page.html"_s, "second");
    QFile file {page};
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Both writes may fall within one tick of the file clock. Moving the time ten seconds ahead
    // makes the change visible to a cache that compares modification times.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(call({.path = u"/page.html"_s}).content, "second"_ba);

    EXPECT_EQ(call({.path = u"/limit.txt"_s}).content.size(), 10485760);
    const Http::Response over = call({.path = u"/over.txt"_s});
    EXPECT_EQ(over.status.code, 500u);
    // The answer goes to clients that need not be logged in: no local path
    // in it, while the log keeps the detail.
    EXPECT_EQ(over.content, "Web server error. File size exceeds limit of 10485760 bytes."_ba);
    EXPECT_FALSE(over.content.contains(sandbox.path().toUtf8()));
    // One refused request gives one message, and the next two checks want it to be a warning and
    // to name the file by its full path.
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Web server error. "_s).size(), 1);
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Warning).filter(u"Web server error. "_s).size(), 1);
    EXPECT_EQ(TestUtils::logMessagesContaining(sandbox.filePath(u"public/over.txt"_s)).size(), 1);
}

TEST_F(WebApplicationTest, TranslationMarkersAndPlaceholders)
{
    TestUtils::Sandbox sandbox;
    QDir(sandbox.path()).mkpath(u"translations"_s);
    // The German file built into the program serves as the translation of this interface, so the
    // German words expected below have to match its entries.
    ASSERT_TRUE(QFile::copy(u":/www/translations/webui_de.qm"_s, sandbox.filePath(u"translations/webui_de.qm"_s)));
    struct Case
    {
        QByteArray source;
        QByteArray translated;
    };
    // The text of a marker runs up to ")ZDX_TR[", so it may hold a closing bracket itself. A text
    // unknown in its context stays as it is, with quotes still escaped. A context that begins with
    // a digit or an empty text is no marker and is left alone, as are placeholders in lower case
    // and the language list. A byte order mark at the start is cut off.
    const Case cases[] {
        {"ZDX_TR(Username)ZDX_TR[CONTEXT=Login]", "Benutzername"},
        {"<b>ZDX_TR(Password)ZDX_TR[CONTEXT=Login]</b> ZDX_TR(Log in)ZDX_TR[CONTEXT=Login]", "<b>Passwort</b> Anmelden"},
        {"ZDX_TR(Username)ZDX_TR[CONTEXT=Other]", "Username"},
        {"ZDX_TR(a) b)ZDX_TR[CONTEXT=X]", "a) b"},
        {"ZDX_TR(Say \"hi\")ZDX_TR[CONTEXT=_x1]", "Say &#34;hi&#34;"},
        {"ZDX_TR(x)ZDX_TR[CONTEXT=1x] ZDX_TR()ZDX_TR[CONTEXT=X]", "ZDX_TR(x)ZDX_TR[CONTEXT=1x] ZDX_TR()ZDX_TR[CONTEXT=X]"},
        {"[${LANG}|${lang}|${LANGUAGE_OPTIONS}]", "[de|${lang}|${LANGUAGE_OPTIONS}]"},
        {"\xEF\xBB\xBFno mark", "no mark"},
    };
    for (int i = 0; i < int(std::size(cases)); ++i)
        sandbox.writeFile(u"public/%1.txt"_s.arg(i), cases[i].source);
    sandbox.writeFile(u"public/id.js"_s, "${CACHEID}");

    prefs()->setLocale(u"de_DE"_s);
    prefs()->setAltWebUIEnabled(true);
    prefs()->setWebUIRootFolder(Path(sandbox.path()));
    start();
    EXPECT_EQ(TestUtils::logMessagesContaining(u"WebUI translation for selected locale (de_DE) has been successfully loaded."_s).size(), 1);

    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(call({.path = u"/%1.txt"_s.arg(i)}).content, cases[i].translated) << cases[i].source.constData();

    const QByteArray cacheId = call({.path = u"/id.js"_s}).content;
    EXPECT_FALSE(cacheId.isEmpty());
    EXPECT_FALSE(cacheId.contains('$'));
    // The value is not known beforehand, so it is only checked to be replaced, and to be the same
    // when asked for again.
    EXPECT_EQ(call({.path = u"/id.js"_s}).content, cacheId);

    // "${LANG}" takes the language part of each locale; "C" asks for no translation and logs nothing.
    sandbox.writeFile(u"public/lang.txt"_s, "${LANG} ZDX_TR(Password)ZDX_TR[CONTEXT=Login]");
    // zh_CN and en have no translation file in this folder, so they show the source text behind
    // their own language part.
    const std::pair<QString, QByteArray> locales[] {
        {u"zh_CN"_s, "zh Password"}, {u"de"_s, "de Passwort"}, {u"C"_s, "C Password"}, {u"en"_s, "en Password"}};
    for (const auto &[locale, expected] : locales)
    {
        // The file itself is not touched between rounds, so a translated copy kept from the locale
        // before would show up here as a wrong answer.
        prefs()->setLocale(locale);
        applyPreferences();
        EXPECT_EQ(call({.path = u"/lang.txt"_s}).content, expected) << qPrintable(locale);
    }
    EXPECT_EQ(TestUtils::logMessagesContaining(u"(C)"_s).size(), 0);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Couldn't load WebUI translation for selected locale (zh_CN)."_s).size(), 1);
}
