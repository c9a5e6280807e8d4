/*
 * Runs a WebUI on the loopback address and checks how it follows the preferences, mostly through
 * raw login requests, its own state and the log. The fixture prepares a profile with a user name,
 * an address and a free port, and each test then builds its own WebUI, which configures itself in
 * the constructor. Later changes follow one order: write the preference, call apply(), then look
 * at the result. The tests share the Preferences, SettingsStorage and Logger singletons with the
 * WebUI, so message counts cover everything logged so far in that test.
 */
#include <chrono>
#include <future>
#include <memory>

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "core/password.h"
#include "core/logger.h"
#include "network/portforwarder.h"
#include "settings/preferences.h"
#include "settings/settingsstorage.h"
#include "support/logmessages.h"
#include "support/rawhttpclient.h"
#include "support/tempprofile.h"
#include "support/testutils.h"
#include "network/dnsupdater.h"
#include "web/webui.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Listening on port 0 lets the system choose a free port. The probe closes on return, so the
    // number is not reserved and should be used soon.
    quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // The password goes into the form body without percent-encoding, so pass only characters that
    // need none, not "&" or "+". Content-Length is computed from the body: "temporary" gives
    // "username=admin&password=temporary", which is 33 bytes.
    QByteArray loginRequest(const QByteArray &password)
    {
        const QByteArray body = "username=admin&password=" + password;
        return "POST /api/v2/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    class WebUITest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // PBKDF2 is slow by design, so the hash is static and computed once per process, then
            // copied into each fixture.
            static const QByteArray passwordHash = Utils::Password::PBKDF2::generate(u"temporary"_s);
            m_tempHash = passwordHash;

            prefs()->setWebUIUsername(u"admin"_s);
            prefs()->setWebUIAddress(u"127.0.0.1"_s);
            prefs()->setWebUIPort(freePort());
        }

        static Preferences *prefs()
        {
            return Preferences::instance();
        }

        // Gives nullopt when connecting or sending fails. The client lives only for this call, so
        // a test that must watch the connection afterwards needs its own RawHttpClient.
        std::optional<TestUtils::RawHttpResponse> login(const QByteArray &password, quint16 port) const
        {
            TestUtils::RawHttpClient client {port};
            if (!client.isConnected() || !client.send(loginRequest(password)))
                return std::nullopt;
            return client.readResponse();
        }

        // As a member this is built before SetUp() touches the preferences, and it outlives the
        // WebUI objects, which are locals of the test bodies.
        TempProfile m_env {TempProfile::Services::Preferences};
        QByteArray m_tempHash;
    };
}

TEST_F(WebUITest, ListensAndAcceptsTheTemporaryPassword)
{
    WebUI webUI {nullptr, m_tempHash};
    ASSERT_TRUE(webUI.isEnabled());
    ASSERT_FALSE(webUI.isErrored()) << qPrintable(webUI.errorMessage());
    EXPECT_EQ(webUI.hostAddress(), QHostAddress(u"127.0.0.1"_s));
    EXPECT_EQ(webUI.port(), prefs()->webUIPort());
    EXPECT_FALSE(webUI.isHttps());
    EXPECT_EQ(TestUtils::logMessagesContaining(u"WebUI: Now listening on IP: 127.0.0.1, port: %1"_s.arg(webUI.port())).size(), 1);

    const auto response = login("temporary", webUI.port());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "Ok.");
    EXPECT_TRUE(response->header("set-cookie").startsWith("SID="));
}

TEST_F(WebUITest, StoredPasswordReplacesTheTemporaryOneForGood)
{
    WebUI webUI {nullptr, m_tempHash};
    QSignalSpy errors {&webUI, &WebUI::error};

    // The new hash counts from apply() on, without a restart of the WebUI: the temporary password,
    // valid until then, is now refused.
    prefs()->setWebUIPasswordHash(Utils::Password::PBKDF2::generate(u"stored"_s));
    prefs()->apply();
    EXPECT_EQ(login("temporary", webUI.port())->body, "Fails.");
    EXPECT_EQ(login("stored", webUI.port())->body, "Ok.");

    // Clearing the stored hash does not bring the temporary one back. With no credentials left the
    // server stops, which shows as port 0 and a null address, and the error is signalled once.
    prefs()->setWebUIPasswordHash({});
    prefs()->apply();
    EXPECT_TRUE(webUI.isErrored());
    EXPECT_EQ(webUI.errorMessage(), u"Credentials are not set"_s);
    EXPECT_EQ(webUI.port(), 0);
    EXPECT_TRUE(webUI.hostAddress().isNull());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().first().toString(), u"Credentials are not set"_s);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"WebUI: Credentials are not set"_s).size(), 1);
}

TEST_F(WebUITest, MissingUserNameOrDisabledInterfaceGivesNoServer)
{
    prefs()->setWebUIUsername({});
    WebUI unnamed {nullptr, m_tempHash};
    EXPECT_TRUE(unnamed.isErrored());
    EXPECT_EQ(unnamed.errorMessage(), u"Credentials are not set"_s);
    EXPECT_EQ(unnamed.port(), 0);

    // The user name is still empty here, yet no error is expected: a disabled interface does not
    // complain about missing credentials.
    SettingsStorage::instance()->storeValue(u"Preferences/WebUI/Enabled"_s, false);
    WebUI disabled {nullptr, m_tempHash};
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_FALSE(disabled.isErrored());
    EXPECT_EQ(disabled.port(), 0);
}

TEST_F(WebUITest, BindFailureIsReportedAndRetriedOnTheNextChange)
{
    // Holds its port until the test ends, so the WebUI's first attempt to bind to the same address
    // and port must fail.
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress(u"127.0.0.1"_s), 0));
    prefs()->setWebUIPort(occupier.serverPort());

    WebUI webUI {nullptr, m_tempHash};
    EXPECT_TRUE(webUI.isErrored());
    // Only the start of the message is compared, because the reason after it comes from the
    // system.
    EXPECT_TRUE(webUI.errorMessage().startsWith(u"Unable to bind to IP: 127.0.0.1, port: %1. Reason: "_s.arg(occupier.serverPort())))
            << qPrintable(webUI.errorMessage());

    prefs()->setWebUIPort(freePort());
    prefs()->apply();
    EXPECT_FALSE(webUI.isErrored());
    EXPECT_EQ(webUI.port(), prefs()->webUIPort());
    EXPECT_EQ(login("temporary", webUI.port())->body, "Ok.");
}

TEST_F(WebUITest, HttpsFromPemFilesWithPlainHttpAsFallback)
{
    TestUtils::Sandbox sandbox;
    const QString certPath = sandbox.filePath(u"cert.pem"_s);
    const QString keyPath = sandbox.filePath(u"key.pem"_s);
    // Writes a self-signed certificate and its key. "-nodes" leaves the key unencrypted, so no
    // passphrase is asked for. execute() blocks until openssl ends and returns a negative value if
    // it cannot be started, which the check for 0 also catches.
    const int rc = QProcess::execute(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s
        , u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s
        , u"-subj"_s, u"/CN=localhost"_s, u"-keyout"_s, keyPath, u"-out"_s, certPath});
    ASSERT_EQ(rc, 0);

    prefs()->setWebUIHTTPSEnabled(true);
    prefs()->setWebUIHTTPSCertificatePath(Path(certPath));
    prefs()->setWebUIHTTPSKeyPath(Path(keyPath));
    WebUI webUI {nullptr, m_tempHash};
    EXPECT_TRUE(webUI.isHttps());
    EXPECT_EQ(TestUtils::logMessagesContaining(u"WebUI: HTTPS setup successful"_s).size(), 1);
    const quint16 port = webUI.port();

    // A key that does not belong to the certificate's format: HTTP goes on, loudly.
    prefs()->setWebUIHTTPSKeyPath(Path(certPath));
    // The certificate file now stands in for the key, so the HTTPS setup fails while the server
    // keeps listening on the same port.
    prefs()->apply();
    EXPECT_FALSE(webUI.isHttps());
    EXPECT_FALSE(webUI.isErrored());
    EXPECT_EQ(webUI.port(), port);
    bool criticalLogged = false;
    // Text and level must match in the same message, wherever it stands in the log.
    for (const Log::Msg &msg : Logger::instance()->getMessages())
        criticalLogged |= ((msg.message == u"WebUI: HTTPS setup failed, fallback to HTTP") && (msg.type == Log::Critical));
    EXPECT_TRUE(criticalLogged);
    EXPECT_EQ(login("temporary", port)->body, "Ok.");
}

TEST_F(WebUITest, SwitchingOffFromInsideARequestFinishesThatRequest)
{
    WebUI webUI {nullptr, m_tempHash};
    // Kept in a variable because webUI.port() is 0 once the interface is off, and the last check
    // still needs the old number.
    const quint16 port = webUI.port();

    // The success message is logged while the login request runs: switching
    // the interface off right there is what a preference change made through
    // the API does.
    QObject context;
    // The connection ends with the context object, so the lambda cannot react to messages logged
    // after this test.
    QObject::connect(Logger::instance(), &Logger::newLogMessage, &context, [](const Log::Msg &msg)
    {
        if (msg.message.startsWith(u"WebAPI login success"))
        {
            SettingsStorage::instance()->storeValue(u"Preferences/WebUI/Enabled"_s, false);
            Preferences::instance()->apply();
        }
    });

    // login() would drop its client on return. This one stays open to show that the answer arrives
    // first and the server closes the connection afterwards.
    TestUtils::RawHttpClient client {port};
    ASSERT_TRUE(client.send(loginRequest("temporary")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "Ok.");
    EXPECT_FALSE(webUI.isEnabled());
    EXPECT_EQ(webUI.port(), 0);

    EXPECT_TRUE(client.waitForClose());
    EXPECT_FALSE(TestUtils::RawHttpClient(port, 1s).isConnected());
}

TEST_F(WebUITest, RunsTheDynamicDNSUpdaterWhileBothAreOn)
{
    // An invalid domain halts the updater at once, so it sends nothing.
    const QString invalidDomain = u"Dynamic DNS error: supplied domain name is invalid."_s;
    prefs()->setDynDNSDomainName(u"not a domain"_s);
    prefs()->setDynDNSEnabled(true);
    WebUI webUI {nullptr, m_tempHash};
    // Searches the children anew on each call, since the updater comes and goes with the settings;
    // null means there is none.
    const auto updater = [&webUI] { return webUI.findChild<Net::DNSUpdater *>(); };
    ASSERT_TRUE(updater());
    EXPECT_EQ(TestUtils::logMessagesContaining(invalidDomain).size(), 1);

    // Re-configured, not re-created: the same rejected value is not reported again.
    Net::DNSUpdater *const first = updater();
    prefs()->apply();
    EXPECT_EQ(updater(), first);
    EXPECT_EQ(TestUtils::logMessagesContaining(invalidDomain).size(), 1);

    prefs()->setDynDNSEnabled(false);
    prefs()->apply();
    EXPECT_FALSE(updater());

    // A newly created updater does not know that the domain was rejected before, so it reports it
    // again and the count goes from 1 to 2.
    prefs()->setDynDNSEnabled(true);
    prefs()->apply();
    ASSERT_TRUE(updater());
    EXPECT_EQ(TestUtils::logMessagesContaining(invalidDomain).size(), 2);

    SettingsStorage::instance()->storeValue(u"Preferences/WebUI/Enabled"_s, false);
    prefs()->apply();
    EXPECT_FALSE(updater());
}

namespace
{
    // Keeps the wishes of each profile as a port forwarder would be handed them.
    class RecordingPortForwarder final : public Net::PortForwarder
    {
    public:
        bool isEnabled() const override { return true; }
        void setEnabled(bool) override {}
        void setPorts(const QString &profile, QSet<quint16> ports) override { portsByProfile[profile] = ports; }
        // Empties the set but keeps the profile's key, so keys() still lists each profile that was
        // ever used.
        void removePorts(const QString &profile) override { portsByProfile[profile].clear(); }

        QHash<QString, QSet<quint16>> portsByProfile;
    };
}

TEST_F(WebUITest, ForwardsItsPortWhenAsked)
{
    // The forwarder is not passed to the WebUI, so it has to exist before the WebUI is built. The
    // inner block destroys the WebUI first, while the forwarder can still record calls.
    RecordingPortForwarder forwarder;
    prefs()->setUPnPForWebUIPort(true);
    {
        WebUI webUI {nullptr, m_tempHash};
        ASSERT_FALSE(webUI.isErrored()) << qPrintable(webUI.errorMessage());
        EXPECT_EQ(forwarder.portsByProfile.value(u"webui"_s), QSet<quint16> {prefs()->webUIPort()});

        // A new port replaces the old one; switching forwarding off removes it.
        prefs()->setWebUIPort(freePort());
        prefs()->apply();
        // Comparing the whole set also proves that the old port is gone.
        EXPECT_EQ(forwarder.portsByProfile.value(u"webui"_s), QSet<quint16> {prefs()->webUIPort()});
        prefs()->setUPnPForWebUIPort(false);
        prefs()->apply();
        EXPECT_TRUE(forwarder.portsByProfile.value(u"webui"_s).isEmpty());

        // Switching the interface off removes it too.
        prefs()->setUPnPForWebUIPort(true);
        prefs()->apply();
        // Makes sure a port is registered again; otherwise the empty set expected below would
        // prove nothing.
        ASSERT_FALSE(forwarder.portsByProfile.value(u"webui"_s).isEmpty());
        SettingsStorage::instance()->storeValue(u"Preferences/WebUI/Enabled"_s, false);
        prefs()->apply();
        EXPECT_TRUE(forwarder.portsByProfile.value(u"webui"_s).isEmpty());
    }
    // No profile other than "webui" was touched, even while the WebUI was being destroyed.
    EXPECT_EQ(forwarder.portsByProfile.keys(), QStringList {u"webui"_s});
}

TEST_F(WebUITest, LoginThatComesBeforeTheTemporaryHashWaitsForIt)
{
    std::promise<QByteArray> hash;
    // The WebUI takes a shared future here instead of a finished hash. It starts listening without
    // waiting, and a pending hash does not count as missing credentials.
    WebUI webUI {nullptr, hash.get_future().share()};
    ASSERT_FALSE(webUI.isErrored()) << qPrintable(webUI.errorMessage());

    TestUtils::RawHttpClient wrong {webUI.port()};
    TestUtils::RawHttpClient right {webUI.port()};
    ASSERT_TRUE(wrong.send(loginRequest("wrong")));
    ASSERT_TRUE(right.send(loginRequest("temporary")));
    // Without the hash neither can be decided, and neither is refused for it.
    EXPECT_FALSE(right.readResponse(false, 300ms).has_value());

    // Releases both waiting logins. Each is answered on its own connection, so the right one can
    // be read first although it was sent second.
    hash.set_value(m_tempHash);
    const auto rightResponse = right.readResponse();
    ASSERT_TRUE(rightResponse);
    EXPECT_EQ(rightResponse->body, "Ok.");
    EXPECT_TRUE(rightResponse->header("set-cookie").startsWith("SID="));
    const auto wrongResponse = wrong.readResponse();
    ASSERT_TRUE(wrongResponse);
    EXPECT_EQ(wrongResponse->body, "Fails.");
}
