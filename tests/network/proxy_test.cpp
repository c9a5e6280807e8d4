/*
 * Checks which requests go through the configured proxy and which go straight to the target. The
 * same path is served by a target server and by a server posing as an HTTP proxy, each with its
 * own text, so the body received tells which way a request took. The SOCKS5 proxy instead connects
 * through to the target, and its list of connects shows what it was asked for. A test calls
 * configure() first and then fetch(), whose second argument says whether the caller wants the
 * proxy.
 */
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/proxyconfigurationmanager.h"
#include "networktest.h"
#include "settings/preferences.h"
#include "support/testhttpserver.h"
#include "testsocks5proxy.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class ProxyTest : public NetworkTest
    {
    protected:
        void SetUp() override
        {
            NetworkTest::SetUp();
            m_target.route("/file", TestHttpServer::text("from target"));
            // Acting as an HTTP proxy: it answers itself, after asking for credentials
            m_httpProxy.route("/file", [](const TestHttpServer::Request &request, QTcpSocket *socket)
            {
                // A request without credentials is refused with 407 and the client repeats it with
                // them, so one fetch can leave two entries in the request list.
                if (request.header("Proxy-Authorization").isEmpty())
                    TestHttpServer::reply(socket, 407, {}, {{"Proxy-Authenticate", "Basic realm=\"test\""}});
                else
                    TestHttpServer::reply(socket, 200, "from http proxy");
            });
        }

        // The credentials match those m_socksProxy expects. With hostnameLookup on, the proxy
        // resolves names; with it off, the client does so before connecting.
        static void configure(const Net::ProxyType type, const quint16 port, const bool hostnameLookup = true)
        {
            Net::ProxyConfiguration config;
            config.type = type;
            config.ip = u"127.0.0.1"_s;
            config.port = port;
            config.authEnabled = true;
            config.username = u"user"_s;
            config.password = u"pass"_s;
            config.hostnameLookupEnabled = hostnameLookup;
            Net::ProxyConfigurationManager::instance()->setProxyConfiguration(config);
        }

        TestHttpServer m_target;
        TestHttpServer m_httpProxy;
        TestSocks5Proxy m_socksProxy {"user", "pass"};
    };
}

TEST_F(ProxyTest, HttpProxyCarriesRequestsThatAskForIt)
{
    configure(Net::ProxyType::HTTP, m_httpProxy.port());
    const QString url = m_target.url(u"/file"_s);

    EXPECT_EQ(fetch(Net::DownloadRequest(url), true).data, "from http proxy");
    ASSERT_FALSE(m_httpProxy.requests().isEmpty());
    // An HTTP proxy is sent the whole URL as its target, not just the path. The last request is
    // the one examined, since an earlier one may be the refused attempt.
    EXPECT_EQ(m_httpProxy.requests().constLast().target, url.toLatin1());
    EXPECT_EQ(m_httpProxy.requests().constLast().header("Proxy-Authorization"), "Basic " + QByteArray("user:pass").toBase64());
    EXPECT_TRUE(m_target.requests().isEmpty());

    // Compared with the number so far instead of 1, because the 407 round adds a request of its
    // own.
    const qsizetype proxied = m_httpProxy.requests().size();
    EXPECT_EQ(fetch(Net::DownloadRequest(url), false).data, "from target");
    EXPECT_EQ(m_httpProxy.requests().size(), proxied);
}

TEST_F(ProxyTest, Socks5ProxyResolvesNamesWhenAsked)
{
    // This name exists nowhere: only a proxy that resolves it can reach the target
    const QString url = u"http://zendrix-test.invalid:%1/file"_s.arg(m_target.port());

    configure(Net::ProxyType::SOCKS5, m_socksProxy.port(), true);
    const Net::DownloadResult viaProxy = fetch(Net::DownloadRequest(url), true);
    EXPECT_EQ(viaProxy.status, Net::DownloadStatus::Success) << viaProxy.errorString.toStdString();
    EXPECT_EQ(viaProxy.data, "from target");
    ASSERT_EQ(m_socksProxy.connects().size(), 1);
    EXPECT_TRUE(m_socksProxy.connects()[0].isDomainName);
    EXPECT_EQ(m_socksProxy.connects()[0].host, "zendrix-test.invalid");
    EXPECT_EQ(m_socksProxy.connects()[0].port, m_target.port());
    EXPECT_EQ(m_socksProxy.connects()[0].user, "user");
    EXPECT_EQ(m_socksProxy.connects()[0].password, "pass");

    // Another proxy, so that no connection kept from above is reused
    TestSocks5Proxy localLookupProxy {"user", "pass"};
    // Now the client must resolve the name itself. That fails before any connection is made, so
    // the proxy sees nothing.
    configure(Net::ProxyType::SOCKS5, localLookupProxy.port(), false);
    EXPECT_EQ(fetch(Net::DownloadRequest(url), true).status, Net::DownloadStatus::Failed);
    EXPECT_TRUE(localLookupProxy.connects().isEmpty());

    // The same proxy works for an address, which shows that the failure above came from the name
    // and not from the proxy or its credentials.
    const Net::DownloadResult byAddress = fetch(Net::DownloadRequest(m_target.url(u"/file"_s)), true);
    EXPECT_EQ(byAddress.data, "from target");
    ASSERT_EQ(localLookupProxy.connects().size(), 1);
    EXPECT_FALSE(localLookupProxy.connects()[0].isDomainName);
    EXPECT_EQ(localLookupProxy.connects()[0].host, "127.0.0.1");
}

TEST_F(ProxyTest, RequestsGoDirectWithoutAUsableProxy)
{
    // SOCKS4 counts as no usable proxy: the request goes direct although the caller asked for one.
    const struct
    {
        Net::ProxyType type;
        bool useProxy;
    } cases[] = {
        {Net::ProxyType::None, true},
        {Net::ProxyType::SOCKS4, true},
        {Net::ProxyType::HTTP, false},
        {Net::ProxyType::SOCKS5, false},
    };
    for (const auto &c : cases)
    {
        // Points at a live proxy even where it must be ignored, so wrong use would show in the
        // lists checked after the loop.
        configure(c.type, (c.type == Net::ProxyType::HTTP) ? m_httpProxy.port() : m_socksProxy.port());
        EXPECT_EQ(fetch(Net::DownloadRequest(m_target.url(u"/file"_s)), c.useProxy).data, "from target")
                << static_cast<int>(c.type) << " " << c.useProxy;
    }
    EXPECT_TRUE(m_httpProxy.requests().isEmpty());
    EXPECT_TRUE(m_socksProxy.connects().isEmpty());
}

TEST_F(ProxyTest, ChangedConfigurationAppliesToTheNextRequest)
{
    // The port already is that of the HTTP proxy, so in the next step only the type changes.
    configure(Net::ProxyType::SOCKS4, m_httpProxy.port());
    EXPECT_EQ(fetch(Net::DownloadRequest(m_target.url(u"/file"_s)), true).data, "from target");

    configure(Net::ProxyType::HTTP, m_httpProxy.port());
    EXPECT_EQ(fetch(Net::DownloadRequest(m_target.url(u"/file"_s)), true).data, "from http proxy");

    // A redirect keeps the caller's choice
    m_target.route("/hop", TestHttpServer::redirect("/file"));
    // The HTTP proxy is still configured here. If following the redirect dropped the false, the
    // body would be "from http proxy".
    EXPECT_EQ(fetch(Net::DownloadRequest(m_target.url(u"/hop"_s)), false).data, "from target");
}
