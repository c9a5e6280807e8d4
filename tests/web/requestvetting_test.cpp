/*
 * Checks the decisions taken about a request from its headers and the connection it came on:
 * whether it comes from the same site, whether its Host header is acceptable, and which client
 * address counts when proxies stand in between. The first two give a result that has a value when
 * the request passes and otherwise holds the warning text; the third gives an address. Each test
 * builds a request from a set of headers and an environment with the local and the client's
 * address, and runs a table of cases or compares exact texts.
 */
#include <QHostAddress>

#include <gtest/gtest.h>

#include "web/requestvetting.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    Http::Request requestWith(const Http::HeaderMap &headers)
    {
        Http::Request request;
        request.method = Http::METHOD_GET;
        request.path = u"/"_s;
        request.headers = headers;
        return request;
    }

    Http::Environment localEnv(const QString &localAddress = u"127.0.0.1"_s, quint16 localPort = 8080)
    {
        return {QHostAddress(localAddress), localPort, QHostAddress(u"192.0.2.9"_s), 50000};
    }
}

TEST(RequestVettingTest, SameSiteCheck)
{
    struct Case
    {
        const char *name;
        Http::HeaderMap headers;
        bool sameSite;
    };
    // Host and port are compared, not the whole text. A missing port is not filled in: localhost
    // against localhost:8080 differs, although the server itself listens on 8080. Origin decides
    // whenever it is there, Referer only in its absence, and a request with neither passes.
    // X-Forwarded-Host takes the place of Host, and an Origin with no host to compare it with is
    // refused.
    const Case cases[] {
        {"no origin, no referer", {{u"host"_s, u"anything:1"_s}}, true},
        {"origin matches host and port", {{u"host"_s, u"localhost:8080"_s}, {u"origin"_s, u"http://localhost:8080"_s}}, true},
        {"port 8080 against none", {{u"host"_s, u"localhost"_s}, {u"origin"_s, u"http://localhost:8080"_s}}, false},
        {"scheme and path do not count", {{u"host"_s, u"example.com"_s}, {u"origin"_s, u"https://example.com/x"_s}}, true},
        {"other host", {{u"host"_s, u"localhost:8080"_s}, {u"origin"_s, u"http://evil.example:8080"_s}}, false},
        {"origin decides over a matching referer", {{u"host"_s, u"localhost:8080"_s}, {u"origin"_s, u"http://evil.example"_s}
            , {u"referer"_s, u"http://localhost:8080/"_s}}, false},
        {"origin decides over a foreign referer", {{u"host"_s, u"localhost:8080"_s}, {u"origin"_s, u"http://localhost:8080"_s}
            , {u"referer"_s, u"http://evil.example/"_s}}, true},
        {"referer alone matches", {{u"host"_s, u"localhost:8080"_s}, {u"referer"_s, u"http://localhost:8080/index.html"_s}}, true},
        {"referer alone differs", {{u"host"_s, u"localhost:8080"_s}, {u"referer"_s, u"http://evil.example/"_s}}, false},
        {"forwarded host wins over host", {{u"host"_s, u"internal:9"_s}, {u"x-forwarded-host"_s, u"public.example"_s}
            , {u"origin"_s, u"https://public.example"_s}}, true},
        {"no host at all", {{u"origin"_s, u"http://localhost"_s}}, false},
    };

    for (const Case &c : cases)
    {
        const auto result = RequestVetting::checkSameSite(requestWith(c.headers), localEnv());
        EXPECT_EQ(result.has_value(), c.sameSite) << c.name;
    }
}

TEST(RequestVettingTest, CrossSiteWarningNamesTheHeaderAndTheClient)
{
    const auto origin = RequestVetting::checkSameSite(requestWith({{u"host"_s, u"a:1"_s}, {u"origin"_s, u"http://b:1"_s}}), localEnv());
    ASSERT_FALSE(origin);
    // The header is quoted as it was received, and the target origin is the Host header's text,
    // without a scheme.
    EXPECT_EQ(origin.error(), u"WebUI: Origin header & Target origin mismatch! Source IP: '192.0.2.9'. Origin header: 'http://b:1'. Target origin: 'a:1'"_s);

    const auto referer = RequestVetting::checkSameSite(requestWith({{u"host"_s, u"a:1"_s}, {u"referer"_s, u"http://b:1/"_s}}), localEnv());
    ASSERT_FALSE(referer);
    // The Referer keeps its closing slash in the warning, though only its host and port were
    // compared.
    EXPECT_EQ(referer.error(), u"WebUI: Referer header & Target origin mismatch! Source IP: '192.0.2.9'. Referer header: 'http://b:1/'. Target origin: 'a:1'"_s);
}

TEST(RequestVettingTest, HostHeaderCheck)
{
    struct Case
    {
        const char *name;
        QString localAddress;
        QString host;
        QStringList domains;
        bool accepted;
    };
    const Case cases[] {
        {"own address and port", u"127.0.0.1"_s, u"127.0.0.1:8080"_s, {u"nomatch"_s}, true},
        {"own address without port", u"127.0.0.1"_s, u"127.0.0.1"_s, {u"nomatch"_s}, true},
        {"own address, other port", u"127.0.0.1"_s, u"127.0.0.1:9090"_s, {u"*"_s}, false},
        {"mapped local address", u"::ffff:127.0.0.1"_s, u"127.0.0.1:8080"_s, {u"nomatch"_s}, true},
        {"a name never counts as the own address", u"127.0.0.1"_s, u"localhost:8080"_s, {u"nomatch"_s}, false},
        {"default list takes every host", u"127.0.0.1"_s, u"whatever.example"_s, {u"*"_s}, true},
        {"exact domain in any letter case", u"127.0.0.1"_s, u"EXAMPLE.com"_s, {u"example.com"_s}, true},
        {"subdomain of an exact domain", u"127.0.0.1"_s, u"a.example.com"_s, {u"example.com"_s}, false},
        {"exact domain followed by more labels", u"127.0.0.1"_s, u"example.com.evil"_s, {u"example.com"_s}, false},
        {"wildcard subdomain", u"127.0.0.1"_s, u"a.b.example.com:8080"_s, {u"*.example.com"_s}, true},
        {"wildcard needs the dot", u"127.0.0.1"_s, u"example.com"_s, {u"*.example.com"_s}, false},
        {"one character wildcard", u"127.0.0.1"_s, u"web1.lan"_s, {u"x"_s, u"web?.lan"_s}, true},
        {"empty entry takes only an empty host", u"127.0.0.1"_s, u"b.lan"_s, {u"a"_s, u""_s}, false},
        {"empty host with an empty entry", u"127.0.0.1"_s, u""_s, {u"a"_s, u""_s}, true},
    };

    for (const Case &c : cases)
    {
        // The header is set in every case, so the empty host is a Host header with no text, not a
        // missing one.
        const auto result = RequestVetting::checkHostHeader(requestWith({{u"host"_s, c.host}}), localEnv(c.localAddress), c.domains);
        EXPECT_EQ(result.has_value(), c.accepted) << c.name;
    }
}

TEST(RequestVettingTest, HostHeaderWarnings)
{
    // With * in the list no name can be refused, so the port 9090 is the only reason left.
    const auto port = RequestVetting::checkHostHeader(requestWith({{u"host"_s, u"127.0.0.1:9090"_s}}), localEnv(), {u"*"_s});
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error(), u"WebUI: Invalid Host header, port mismatch. Request source IP: '192.0.2.9'. Server port: '8080'. Received Host header: '127.0.0.1:9090'"_s);

    // No port is given here, so the refusal comes from the list, and its text names no server
    // port.
    const auto host = RequestVetting::checkHostHeader(requestWith({{u"host"_s, u"evil.example"_s}}), localEnv(), {u"good.example"_s});
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), u"WebUI: Invalid Host header. Request source IP: '192.0.2.9'. Received Host header: 'evil.example'"_s);
}

TEST(RequestVettingTest, ClientAddressBehindTrustedProxies)
{
    const QList<Utils::Net::Subnet> trusted {*Utils::Net::parseSubnet(u"10.0.0.1/32"_s), *Utils::Net::parseSubnet(u"10.0.1.0/24"_s)};

    struct Case
    {
        const char *name;
        QString peer;
        // No value means that the header is not sent at all, as distinct from sent empty.
        std::optional<QString> forwardedFor;
        QString expected;
    };
    const Case cases[] {
        {"untrusted peer: header ignored", u"192.0.2.1"_s, u"203.0.113.7"_s, u"192.0.2.1"_s},
        {"one proxy", u"10.0.0.1"_s, u"203.0.113.7"_s, u"203.0.113.7"_s},
        {"rightmost untrusted entry wins", u"10.0.0.1"_s, u"10.0.0.5, 203.0.113.7"_s, u"203.0.113.7"_s},
        {"a forged leftmost entry is ignored", u"10.0.0.1"_s, u"127.0.0.1, 198.51.100.4"_s, u"198.51.100.4"_s},
        {"loopback from the proxy stays loopback", u"10.0.0.1"_s, u"127.0.0.1"_s, u"127.0.0.1"_s},
        {"chain of trusted proxies", u"10.0.0.1"_s, u"203.0.113.7, 10.0.1.20, 10.0.1.30"_s, u"203.0.113.7"_s},
        {"white space and empty pieces", u"10.0.0.1"_s, u" ,203.0.113.7 ,"_s, u"203.0.113.7"_s},
        {"unparsable entry keeps the proxy", u"10.0.0.1"_s, u"junk"_s, u"10.0.0.1"_s},
        {"empty header keeps the proxy", u"10.0.0.1"_s, u""_s, u"10.0.0.1"_s},
        {"no header keeps the proxy", u"10.0.0.1"_s, std::nullopt, u"10.0.0.1"_s},
        {"mapped peer address is trusted", u"::ffff:10.0.0.1"_s, u"2001:db8::1"_s, u"2001:db8::1"_s},
    };

    for (const Case &c : cases)
    {
        Http::HeaderMap headers;
        if (c.forwardedFor)
            headers.insert(u"x-forwarded-for"_s, *c.forwardedFor);
        Http::Environment env = localEnv();
        // Replaces the default client, as the peer's address decides whether the header is read.
        env.clientAddress = QHostAddress(c.peer);

        EXPECT_EQ(RequestVetting::resolveClientAddress(requestWith(headers), env, trusted), QHostAddress(c.expected)) << c.name;
    }

    // The same peer with an empty list: no proxy is trusted, so the header is ignored and the peer
    // is the client.
    Http::Environment env = localEnv();
    env.clientAddress = QHostAddress(u"10.0.0.1"_s);
    EXPECT_EQ(RequestVetting::resolveClientAddress(requestWith({{u"x-forwarded-for"_s, u"203.0.113.7"_s}}), env, {})
            , QHostAddress(u"10.0.0.1"_s));
}
