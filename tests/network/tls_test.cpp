#include <QTcpSocket>

#include <gtest/gtest.h>

#include "network/downloadrequest.h"
#include "networktest.h"
#include "settings/preferences.h"
#include "support/logmessages.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class TlsTest : public NetworkTest
    {
    protected:
        void SetUp() override
        {
            NetworkTest::SetUp();
            m_https = std::make_unique<TestHttpServer>(TestHttpServer::selfSignedTls(m_sandbox.path()));
            m_https->route("/file", TestHttpServer::text("secure"));
        }

        static QStringList warnings()
        {
            return TestUtils::logMessagesOfType(Log::Warning);
        }

        std::unique_ptr<TestHttpServer> m_https;
        TestHttpServer m_plain;
    };
}

TEST_F(TlsTest, CertificateErrorsFailUnlessIgnoredAndAreLoggedWithoutCredentials)
{
    const QString url = u"https://user:topsecret@127.0.0.1:%1/file"_s.arg(m_https->port());

    const Net::DownloadResult refused = fetch(Net::DownloadRequest(url));
    EXPECT_EQ(refused.status, Net::DownloadStatus::Failed);
    EXPECT_EQ(refused.errorString, u"SSL/TLS handshake failed"_s);
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].startsWith(u"SSL error, URL: \"https://127.0.0.1:%1/file\", errors: \""_s.arg(m_https->port())))
            << warnings()[0].toStdString();

    Preferences::instance()->setIgnoreSSLErrors(true);
    const Net::DownloadResult accepted = fetch(Net::DownloadRequest(url));
    EXPECT_EQ(accepted.status, Net::DownloadStatus::Success);
    EXPECT_EQ(accepted.data, "secure");
    ASSERT_EQ(warnings().size(), 2);
    EXPECT_TRUE(warnings()[1].startsWith(u"Ignoring SSL error, URL: \"https://127.0.0.1:%1/file\""_s.arg(m_https->port())));
    for (const QString &warning : warnings())
    {
        EXPECT_FALSE(warning.contains(u"topsecret"_s));
        EXPECT_FALSE(warning.contains(u"user@"_s));
    }
}

TEST_F(TlsTest, RedirectsNeverLeaveHttps)
{
    Preferences::instance()->setIgnoreSSLErrors(true);
    m_plain.route("/file", TestHttpServer::text("plain"));
    m_plain.route("/up", TestHttpServer::redirect(m_https->url(u"/file"_s).toLatin1()));
    m_https->route("/down", TestHttpServer::redirect(m_plain.url(u"/file"_s).toLatin1()));
    m_https->route("/same", TestHttpServer::redirect("/file"));

    const Net::DownloadResult down = fetch(Net::DownloadRequest(m_https->url(u"/down"_s)));
    EXPECT_EQ(down.status, Net::DownloadStatus::Failed);
    EXPECT_EQ(down.errorString, u"Refused insecure redirection from HTTPS to HTTP"_s);
    EXPECT_TRUE(m_plain.requests().isEmpty());

    EXPECT_EQ(fetch(Net::DownloadRequest(m_https->url(u"/same"_s))).data, "secure");
    EXPECT_EQ(fetch(Net::DownloadRequest(m_plain.url(u"/up"_s))).data, "secure");
}

TEST_F(TlsTest, StrictRequestsNeverIgnoreCertificateErrors)
{
    Preferences::instance()->setIgnoreSSLErrors(true);
    m_plain.route("/up", TestHttpServer::redirect(m_https->url(u"/file"_s).toLatin1()));

    // Also after a redirect: the strictness goes with the request.
    for (const QString &url : {m_https->url(u"/file"_s), m_plain.url(u"/up"_s)})
    {
        const Net::DownloadResult refused = fetch(Net::DownloadRequest(url).setStrictSSL(true));
        EXPECT_EQ(refused.status, Net::DownloadStatus::Failed) << url.toStdString();
        EXPECT_EQ(refused.errorString, u"SSL/TLS handshake failed"_s);
    }
    EXPECT_EQ(fetch(Net::DownloadRequest(m_https->url(u"/file"_s))).data, "secure");
}
