/*
 * Checks the network helpers for IP texts, subnets, canonical IPv6 addresses and certificate
 * loading. Inputs are mostly texts, and results are compared as text or as yes or no. The
 * canonical form also asks the running machine for its loopback index. The certificate test joins
 * the PEM fixtures into chains and damages copies of them.
 */
#include <optional>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QSslCertificate>
#include <QString>

#include <gtest/gtest.h>

#include "core/net.h"
#include "tlsfixtures.h"

using namespace Qt::Literals::StringLiterals;

TEST(NetValidIP, AcceptsBothProtocolsOnly)
{
    // An IPv6 address may carry its interface after a percent sign. Host names are refused, as is
    // the empty text.
    const std::pair<QString, bool> cases[] = {
        {u"127.0.0.1"_s, true},
        {u"::1"_s, true},
        {u"fe80::1%lo"_s, true},
        {u"256.0.0.1"_s, false},
        {u"example.com"_s, false},
        {u""_s, false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Utils::Net::isValidIP(text), expected) << text.toStdString();
}

TEST(NetSubnet, ParsesAndPrintsTheNetworkAddress)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"10.0.0.0/8"_s, u"10.0.0.0/8"_s},
        {u"10.1.2.3/8"_s, u"10.0.0.0/8"_s},
        {u"192.168.0.0/255.255.0.0"_s, u"192.168.0.0/16"_s},
        {u"::1/128"_s, u"::1/128"_s},
        {u"fe80::1234/10"_s, u"fe80::/10"_s},
        {u"10.0.0.0/33"_s, std::nullopt},
        {u"::/129"_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &[text, expected] : cases)
    {
        const std::optional<Utils::Net::Subnet> subnet = Utils::Net::parseSubnet(text);
        // Has to stop the test on a mismatch: if a bad text parsed, the next step would
        // dereference an empty expected.
        ASSERT_EQ(subnet.has_value(), expected.has_value()) << text.toStdString();
        if (subnet)
        {
            EXPECT_EQ(Utils::Net::subnetToString(*subnet), *expected) << text.toStdString();
        }
    }
}

TEST(NetSubnet, MembershipAlsoTriesTheMappedTwin)
{
    const auto subnets = [](const QStringList &texts)
    {
        QList<Utils::Net::Subnet> result;
        // value() throws on a text that does not parse, so a mistyped subnet fails the test
        // instead of leaving a shorter list.
        for (const QString &text : texts)
            result.append(Utils::Net::parseSubnet(text).value());
        return result;
    };
    const QList<Utils::Net::Subnet> loopback4 = subnets({u"127.0.0.0/8"_s});
    const QList<Utils::Net::Subnet> mapped6 = subnets({u"::ffff:192.168.1.0/120"_s});
    const QList<Utils::Net::Subnet> several = subnets({u"10.0.0.0/8"_s, u"fd00::/8"_s});

    const struct
    {
        QString address;
        QList<Utils::Net::Subnet> subnets;
        bool expected;
    } cases[] = {
        {u"127.0.0.1"_s, loopback4, true},
        {u"::ffff:127.0.0.1"_s, loopback4, true},
        {u"::1"_s, loopback4, false},
        {u"128.0.0.1"_s, loopback4, false},
        {u"192.168.1.77"_s, mapped6, true},
        {u"192.168.2.77"_s, mapped6, false},
        {u"fd12::5"_s, several, true},
        {u"10.9.9.9"_s, several, true},
        {u"11.0.0.1"_s, several, false},
        {u"127.0.0.1"_s, {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utils::Net::isIPInSubnets(QHostAddress(c.address), c.subnets), c.expected) << c.address.toStdString();
}

TEST(NetCanonicalIPv6, MapsIPv4AndReplacesInterfaceNames)
{
    EXPECT_EQ(Utils::Net::canonicalIPv6Addr(QHostAddress(u"10.0.0.1"_s)).toString(), u"::ffff:10.0.0.1"_s);
    EXPECT_EQ(Utils::Net::canonicalIPv6Addr(QHostAddress(u"fe80::1"_s)).toString(), u"fe80::1"_s);
    // A name that belongs to no interface has no index to replace it and is kept; the numeric
    // scope in the next check is kept as well.
    EXPECT_EQ(Utils::Net::canonicalIPv6Addr(QHostAddress(u"fe80::1%nosuchif0"_s)).toString(), u"fe80::1%nosuchif0"_s);
    EXPECT_EQ(Utils::Net::canonicalIPv6Addr(QHostAddress(u"fe80::1%7"_s)).toString(), u"fe80::1%7"_s);

    // Loopback exists in every network namespace.
    const int loIndex = QNetworkInterface::interfaceIndexFromName(u"lo"_s);
    // interfaceIndexFromName returns 0 when it finds no interface, which would make the expected
    // text below meaningless.
    ASSERT_GT(loIndex, 0);
    EXPECT_EQ(Utils::Net::canonicalIPv6Addr(QHostAddress(u"fe80::1%lo"_s)).toString(),
              u"fe80::1%"_s + QString::number(loIndex));
}

TEST(NetCertificates, LoadsAChainOrNothing)
{
    // Two PEM blocks back to back; the loaded list has to keep their order.
    const QByteArray chain = QByteArray(TlsFixtures::certificate) + TlsFixtures::secondCertificate;
    const QList<QSslCertificate> certs = Utils::Net::loadSSLCertificate(chain);
    ASSERT_EQ(certs.size(), 2);
    EXPECT_EQ(certs[0].subjectInfo(QSslCertificate::CommonName), QStringList {u"zendrix-test"_s});
    EXPECT_EQ(certs[1].subjectInfo(QSslCertificate::CommonName), QStringList {u"zendrix-test-2"_s});

    // A damaged certificate anywhere in the data refuses the whole chain.
    QByteArray damagedBody = TlsFixtures::secondCertificate;
    // Same length and a valid Base64 letter, so the PEM frame stays whole and only the encoded
    // content is wrong.
    damagedBody.replace(100, 40, QByteArray(40, 'A'));
    QByteArray truncated = TlsFixtures::secondCertificate;
    truncated.truncate(300);
    // Restores the end marker, so the block is still framed but its body is cut short.
    truncated += "\n-----END CERTIFICATE-----\n";
    // Each damaged block is placed last and then first, so a loader that kept the good neighbour
    // would fail in either order.
    for (const QByteArray &damaged : {damagedBody, truncated})
    {
        EXPECT_TRUE(Utils::Net::loadSSLCertificate(QByteArray(TlsFixtures::certificate) + damaged).isEmpty());
        EXPECT_TRUE(Utils::Net::loadSSLCertificate(damaged + TlsFixtures::certificate).isEmpty());
    }

    EXPECT_TRUE(Utils::Net::loadSSLCertificate({}).isEmpty());
    // A key is PEM as well, but it holds no certificate.
    EXPECT_TRUE(Utils::Net::loadSSLCertificate(TlsFixtures::rsaPrivateKey).isEmpty());
}
