/*
 * Runs the dynamic DNS updater against two local servers: a plain HTTP one that shows the public
 * address page and an HTTPS one that plays the update service. The fixture points the updater and
 * the process-wide Qt settings at them. A test then sets preferences and canned replies before
 * start() constructs the updater, which begins working by itself. The outcome is judged by the
 * requests the servers recorded, the application log, the captured Qt messages and the state of
 * the check timer.
 */
#include <memory>

#include <QMetaObject>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include "network/dnsupdater.h"
#include "networktest.h"
#include "settings/preferences.h"
#include "support/logmessages.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString USERNAME = u"alice"_s;
    const QString PASSWORD = u"pa55-word"_s;
    const QString GOOD = u"Your dynamic DNS was successfully updated."_s;

    // Global because a Qt message handler is a plain function that is given no object to store
    // into.
    QStringList g_diagnostics;

    // Replaces the installed handler and does not forward to it, so Qt messages are collected
    // instead of printed while a test runs.
    void captureDiagnostics(const QtMsgType, const QMessageLogContext &, const QString &message)
    {
        g_diagnostics.append(message);
    }

    // Holds both servers, the canned replies and the updater under test. The route handlers read
    // the reply members when a request arrives, so a test can change them between two checks
    // without registering the routes again.
    class DNSUpdaterTest : public NetworkTest
    {
    protected:
        void SetUp() override
        {
            NetworkTest::SetUp();
            g_diagnostics.clear();
            m_previousHandler = qInstallMessageHandler(captureDiagnostics);

            // The update service's throwaway certificate is trusted like a real one.
            const QSslConfiguration tls = TestHttpServer::selfSignedTls(m_sandbox.path());
            // Kept for TearDown(), because the default configuration holds for the whole process
            // and the added certificate must not outlast the test.
            m_defaultTls = QSslConfiguration::defaultConfiguration();
            QSslConfiguration trusting = m_defaultTls;
            trusting.addCaCertificate(tls.localCertificate());
            QSslConfiguration::setDefaultConfiguration(trusting);
            m_https = std::make_unique<TestHttpServer>(tls);

            m_check.route("/", [this](const TestHttpServer::Request &, QTcpSocket *socket)
            {
                TestHttpServer::reply(socket, 200, "<html><head><title>Current IP Check</title></head><body>"
                        + m_checkPage + "</body></html>\r\n");
            });
            // A path of its own, so that the downloads made by settle() are not counted by
            // checks().
            m_check.route("/barrier", TestHttpServer::text("ok"));
            m_https->route("/nic/update", [this](const TestHttpServer::Request &request, QTcpSocket *socket)
            {
                // As the providers do: credentials are asked for with a challenge.
                if (request.header("Authorization").isEmpty())
                    TestHttpServer::reply(socket, 401, "badauth", {{"WWW-Authenticate", "Basic realm=\"DynDNS API Access\""}});
                else
                    TestHttpServer::reply(socket, m_updateStatus, m_updateReply);
            });
            // Must come before start(), since a new updater may check at once. The service address
            // has no path; the updater adds /nic/update and the query itself.
            Net::DNSUpdater::overrideForTesting(m_check.url(u"/"_s), QUrl(m_https->url(u""_s)));

            Preferences *pref = Preferences::instance();
            pref->setDynDNSService(DNS::Service::DynDNS);
            pref->setDynDNSDomainName(u"home.example.org"_s);
            pref->setDynDNSUsername(USERNAME);
            pref->setDynDNSPassword(PASSWORD);
        }

        void TearDown() override
        {
            // The updater goes first, while the overridden addresses and the trusted certificate
            // are still in force.
            m_updater.reset();
            Net::DNSUpdater::overrideForTesting({}, {});
            QSslConfiguration::setDefaultConfiguration(m_defaultTls);
            qInstallMessageHandler(m_previousHandler);
            NetworkTest::TearDown();
        }

        // Update requests that carried the credentials.
        QList<TestHttpServer::Request> updates()
        {
            settle();
            QList<TestHttpServer::Request> result = m_https->requestsTo("/nic/update");
            // Drops the requests that were answered with the challenge: an update that is asked
            // for credentials reaches the server twice but counts once.
            result.removeIf([](const TestHttpServer::Request &r) { return r.header("Authorization").isEmpty(); });
            return result;
        }

        QList<TestHttpServer::Request> checks()
        {
            settle();
            return m_check.requestsTo("/");
        }

        // Requests sent so far have been served once a later one is answered.
        void settle()
        {
            fetch(Net::DownloadRequest(m_check.url(u"/barrier"_s)));
        }

        // Constructing the updater sets it going: it reads the settings, starts the timer and
        // checks at once unless the last check is recent. Preferences and replies for the first
        // check must be in place before this.
        void start()
        {
            m_updater = std::make_unique<Net::DNSUpdater>();
        }

        bool waitForUpdates(const int count)
        {
            return TestUtils::waitFor([this, count]
            {
                return authenticatedUpdateCount() >= count;
            });
        }

        // Reads the server's record directly, without the barrier download of updates(), so that
        // waitForUpdates() can poll it without adding requests.
        int authenticatedUpdateCount()
        {
            int count = 0;
            for (const TestHttpServer::Request &r : m_https->requestsTo("/nic/update"))
                count += r.header("Authorization").isEmpty() ? 0 : 1;
            return count;
        }

        // Runs a check without waiting for the timer, even when that is stopped. The method is
        // looked up by name at run time, so it must stay a slot or invokable under exactly this
        // name.
        void checkNow()
        {
            QMetaObject::invokeMethod(m_updater.get(), "checkPublicIP");
        }

        // Finds the timer by its object name among the updater's children; if there is none, it
        // reads as inactive. The updater must exist.
        bool timerActive() const
        {
            const auto *timer = m_updater->findChild<QTimer *>(u"ipCheckTimer"_s);
            return timer && timer->isActive();
        }

        static void applyCredentials(Net::DNSUpdater &updater)
        {
            updater.updateCredentials();
        }

        TestHttpServer m_check;
        // Created in SetUp() and not with the fixture, because its certificate is made there from
        // the sandbox path.
        std::unique_ptr<TestHttpServer> m_https;
        QByteArray m_checkPage = "Current IP Address: 203.0.113.7";
        int m_updateStatus = 200;
        QByteArray m_updateReply = "good 203.0.113.7";
        std::unique_ptr<Net::DNSUpdater> m_updater;

    private:
        QSslConfiguration m_defaultTls;
        QtMessageHandler m_previousHandler = nullptr;
    };
}

TEST_F(DNSUpdaterTest, UpdatesOverHttpsWithoutLeakingTheCredentials)
{
    // One second early, so that the comparison below still holds if the stored time has lost its
    // fraction of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    start();
    ASSERT_TRUE(TestUtils::waitForLog(GOOD));
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Info).filter(GOOD).size(), 1);
    EXPECT_TRUE(timerActive());

    const QList<TestHttpServer::Request> sent = updates();
    ASSERT_EQ(sent.size(), 1);
    // No "myip": the provider takes the address the request comes from.
    EXPECT_EQ(sent[0].target, "/nic/update?hostname=home.example.org");
    EXPECT_EQ(sent[0].header("Authorization"), "Basic " + (USERNAME + u':' + PASSWORD).toUtf8().toBase64());
    EXPECT_EQ(sent[0].header("User-Agent"), "Zendrix/5.1.0");
    ASSERT_EQ(checks().size(), 1);
    EXPECT_EQ(checks()[0].header("User-Agent"), "Zendrix/5.1.0");
    EXPECT_TRUE(checks()[0].header("Authorization").isEmpty());

    // The address and the time survive the updater.
    m_updater.reset();
    EXPECT_EQ(Preferences::instance()->dnsLastIP(), u"203.0.113.7"_s);
    EXPECT_GE(Preferences::instance()->dnsLastUpdateTime(), before);
    EXPECT_LE(Preferences::instance()->dnsLastUpdateTime(), QDateTime::currentDateTime());

    for (const QString &text : TestUtils::logMessagesContaining(QString()) + g_diagnostics)
    {
        EXPECT_FALSE(text.contains(PASSWORD)) << text.toStdString();
        EXPECT_FALSE(text.contains(USERNAME)) << text.toStdString();
    }
    for (const TestHttpServer::Request &request : m_https->requests())
        EXPECT_FALSE(request.header("Referer").contains(PASSWORD.toUtf8()));
}

namespace
{
    struct ReplyCase
    {
        // Becomes the end of the test's name, so it must be unique within the suite and free of
        // blanks and punctuation.
        const char *name;
        QByteArray reply;
        QString message;
        Log::MsgType type;
        bool timerRuns;
        bool forgetsAddress;
    };

    class DNSUpdaterReply : public DNSUpdaterTest, public ::testing::WithParamInterface<ReplyCase> {};

    const QString BUG_REPORT = u"please submit a bug report at https://zendrix.org/issues."_s;
}

TEST_P(DNSUpdaterReply, IsLoggedAndActedOn)
{
    const ReplyCase &c = GetParam();
    m_updateReply = c.reply;
    start();
    ASSERT_TRUE(TestUtils::waitForLog(c.message));
    EXPECT_EQ(TestUtils::logMessagesOfType(c.type).filter(c.message).size(), 1);
    EXPECT_EQ(timerActive(), c.timerRuns);

    // A forgotten address is sent again at the next check, although it did not change.
    checkNow();
    // The first update plus the repeated one make two. When the address is kept, the count must
    // stay at the one update sent after start().
    if (c.forgetsAddress)
        EXPECT_TRUE(waitForUpdates(2));
    else
        EXPECT_EQ(updates().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DNSUpdaterReply, ::testing::Values(
    ReplyCase {"Good", "good", GOOD, Log::Info, true, false},
    ReplyCase {"GoodWithAddress", "good 203.0.113.7", GOOD, Log::Info, true, false},
    ReplyCase {"NoChangeWithLineBreak", "nochg\n", GOOD, Log::Info, true, false},
    ReplyCase {"LeadingBlank", "  good", GOOD, Log::Info, true, false},
    ReplyCase {"ServiceDown911", "911", u"Dynamic DNS error: The service is temporarily unavailable, it will be retried in 30 minutes."_s, Log::Critical, true, true},
    ReplyCase {"DnsError", "dnserr", u"Dynamic DNS error: The service is temporarily unavailable, it will be retried in 30 minutes."_s, Log::Critical, true, true},
    ReplyCase {"NoHost", "nohost", u"Dynamic DNS error: hostname supplied does not exist under specified account."_s, Log::Critical, false, true},
    ReplyCase {"BadAuthWithLineBreak", "badauth\n", u"Dynamic DNS error: Invalid username/password."_s, Log::Critical, false, true},
    ReplyCase {"BadAgent", "badagent", u"Dynamic DNS error: Zendrix was blacklisted by the service, "_s + BUG_REPORT, Log::Critical, false, true},
    ReplyCase {"NotDonator", "!donator", u"Dynamic DNS error: !donator was returned by the service, "_s + BUG_REPORT, Log::Critical, false, true},
    ReplyCase {"Abuse", "abuse", u"Dynamic DNS error: Your username was blocked due to abuse."_s, Log::Critical, false, true},
    ReplyCase {"Unknown", "surprise and more", u"Dynamic DNS error: unexpected reply from the service: surprise"_s, Log::Critical, false, true},
    ReplyCase {"UnknownCutAt64", QByteArray(100, 'x'), u"Dynamic DNS error: unexpected reply from the service: "_s + QString(64, u'x'), Log::Critical, false, true}
), [](const auto &info) { return std::string(info.param.name); });

TEST_F(DNSUpdaterTest, RejectedCredentialsWaitForChangedSettings)
{
    m_updateReply = "badauth";
    start();
    ASSERT_TRUE(TestUtils::waitForLog(u"Dynamic DNS error: Invalid username/password."_s));

    // The same settings again: nothing happens.
    applyCredentials(*m_updater);
    EXPECT_FALSE(timerActive());
    EXPECT_EQ(checks().size(), 1);

    // Has to change before the new password is applied, because applying it starts a check at once
    // and the update follows.
    m_updateReply = "good";
    Preferences::instance()->setDynDNSPassword(u"new-password"_s);
    applyCredentials(*m_updater);
    EXPECT_TRUE(timerActive());
    ASSERT_TRUE(TestUtils::waitForLog(GOOD));
    EXPECT_EQ(checks().size(), 2);
}

// Unlike after badauth, new credentials do not bring the updater back: the timer stays stopped and
// the only check is the one from start().
TEST_F(DNSUpdaterTest, AbuseHaltsForGood)
{
    m_updateReply = "abuse";
    start();
    ASSERT_TRUE(TestUtils::waitForLog(u"Dynamic DNS error: Your username was blocked due to abuse."_s));

    Preferences::instance()->setDynDNSPassword(u"new-password"_s);
    Preferences::instance()->setDynDNSUsername(u"someone-else"_s);
    applyCredentials(*m_updater);
    EXPECT_FALSE(timerActive());
    EXPECT_EQ(checks().size(), 1);
}

TEST_F(DNSUpdaterTest, AFailedUpdateIsRetriedAtTheNextCheck)
{
    m_updateStatus = 500;
    start();
    ASSERT_TRUE(waitForUpdates(1));
    // The server records the request before the updater has handled the reply, so the failure
    // message needs a wait of its own.
    EXPECT_TRUE(TestUtils::waitFor([] { return !g_diagnostics.filter(u"IP update failed:"_s).isEmpty(); }));
    EXPECT_TRUE(timerActive());

    m_updateStatus = 200;
    checkNow();
    ASSERT_TRUE(TestUtils::waitForLog(GOOD));
    EXPECT_EQ(updates().size(), 2);
}

TEST_F(DNSUpdaterTest, AnUnchangedAddressSendsNoUpdate)
{
    Preferences::instance()->setDNSLastIP(u"203.0.113.7"_s);
    start();
    EXPECT_EQ(checks().size(), 1);
    EXPECT_TRUE(updates().isEmpty());

    m_checkPage = "Current IP Address: 203.0.113.8";
    checkNow();
    ASSERT_TRUE(TestUtils::waitForLog(GOOD));
}

TEST_F(DNSUpdaterTest, PagesWithoutAnAddressAreIgnored)
{
    for (const QByteArray &page : {QByteArray("No address here"), QByteArray("Current IP Address: not-an-address")})
    {
        // Cleared on each pass, so that the wait below ends on this page's message and not on the
        // one before.
        g_diagnostics.clear();
        m_checkPage = page;
        if (m_updater)
            checkNow();
        else
            start();
        ASSERT_TRUE(TestUtils::waitFor([] { return !g_diagnostics.isEmpty(); }));
        EXPECT_TRUE(updates().isEmpty());
    }
    EXPECT_TRUE(g_diagnostics.last().contains(u"Failed to construct a QHostAddress from the IP string"_s));
}

TEST_F(DNSUpdaterTest, WithoutAServiceNothingIsSentUntilOneIsChosen)
{
    Preferences::instance()->setDynDNSService(DNS::Service::None);
    start();
    ASSERT_TRUE(TestUtils::waitFor([] { return !g_diagnostics.filter(u"Unrecognized Dynamic DNS service!"_s).isEmpty(); }));
    // Looks at all requests and not at updates(), so that one without credentials would be noticed
    // too.
    EXPECT_TRUE(m_https->requests().isEmpty());

    Preferences::instance()->setDynDNSService(DNS::Service::NoIP);
    applyCredentials(*m_updater);
    checkNow();
    ASSERT_TRUE(TestUtils::waitForLog(GOOD));
}

namespace
{
    struct GraceCase
    {
        const char *name;
        // Counted back from now; a negative value lies ahead, so -3600 puts the last check an hour
        // into the future.
        qint64 lastCheckSecondsAgo;
        bool checksAtOnce;
    };

    class DNSUpdaterGrace : public DNSUpdaterTest, public ::testing::WithParamInterface<GraceCase> {};
}

TEST_P(DNSUpdaterGrace, ARecentCheckWaitsForTheTimer)
{
    Preferences::instance()->setDNSLastUpdateTime(QDateTime::currentDateTime().addSecs(-GetParam().lastCheckSecondsAgo));
    start();
    EXPECT_TRUE(timerActive());
    EXPECT_EQ(checks().size(), GetParam().checksAtOnce ? 1 : 0);
}

// 600 seconds is too recent for a check at the start and 2400 is long enough ago, so the limit
// lies between 10 and 40 minutes. A time in the future counts as recent.
INSTANTIATE_TEST_SUITE_P(Cases, DNSUpdaterGrace, ::testing::Values(
    GraceCase {"TenMinutesAgo", 600, false},
    GraceCase {"InTheFuture", -3600, false},
    GraceCase {"FortyMinutesAgo", 2400, true}
), [](const auto &info) { return std::string(info.param.name); });

namespace
{
    struct SettingCase
    {
        const char *name;
        QString domain;
        QString username;
        QString password;
        QString message;  // empty: accepted
    };

    class DNSUpdaterSettings : public DNSUpdaterTest, public ::testing::WithParamInterface<SettingCase> {};
}

TEST_P(DNSUpdaterSettings, AreValidatedBeforeAnyRequest)
{
    Preferences::instance()->setDynDNSDomainName(GetParam().domain);
    Preferences::instance()->setDynDNSUsername(GetParam().username);
    Preferences::instance()->setDynDNSPassword(GetParam().password);
    start();

    // Read right after start() without waiting, so a refusal must be logged by the time the
    // constructor returns.
    const QStringList critical = TestUtils::logMessagesOfType(Log::Critical);
    if (GetParam().message.isEmpty())
    {
        EXPECT_TRUE(critical.isEmpty());
        EXPECT_TRUE(timerActive());
        EXPECT_EQ(checks().size(), 1);
    }
    else
    {
        EXPECT_EQ(critical, QStringList {GetParam().message});
        EXPECT_FALSE(timerActive());
        EXPECT_TRUE(checks().isEmpty());
    }
}

// Three characters are too few for a user name or a password, and a user name of four is accepted.
// A domain needs a dot, may start with neither a hyphen nor a digit, and may have no digit in its
// last label; a hyphen inside a label is fine.
INSTANTIATE_TEST_SUITE_P(Cases, DNSUpdaterSettings, ::testing::Values(
    // Equal to the empty values the updater starts with: the provider decides.
    SettingCase {"EmptyIsNotValidated", QString(), QString(), QString(), {}},
    SettingCase {"HyphenInsideLabel", u"my-home.example.io"_s, u"abcd"_s, PASSWORD, {}},
    SettingCase {"LeadingHyphen", u"-home.example.org"_s, u"abcd"_s, PASSWORD, u"Dynamic DNS error: supplied domain name is invalid."_s},
    SettingCase {"LeadingDigit", u"1home.example.org"_s, u"abcd"_s, PASSWORD, u"Dynamic DNS error: supplied domain name is invalid."_s},
    SettingCase {"NoDot", u"localhost"_s, u"abcd"_s, PASSWORD, u"Dynamic DNS error: supplied domain name is invalid."_s},
    SettingCase {"DigitInTopLabel", u"home.example.o1"_s, u"abcd"_s, PASSWORD, u"Dynamic DNS error: supplied domain name is invalid."_s},
    SettingCase {"ShortUsername", u"home.example.org"_s, u"abc"_s, PASSWORD, u"Dynamic DNS error: supplied username is too short."_s},
    SettingCase {"ShortPassword", u"home.example.org"_s, u"abcd"_s, u"abc"_s, u"Dynamic DNS error: supplied password is too short."_s}
), [](const auto &info) { return std::string(info.param.name); });
