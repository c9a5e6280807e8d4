/*
 * Checks the text that webUIAddress builds from an https flag, a listening address and a port.
 */
#include <QHostAddress>

#include <gtest/gtest.h>

#include "application/informationblock.h"

using namespace Qt::Literals::StringLiterals;

TEST(InformationBlockTest, WebUIAddressIsOneABrowserCanOpen)
{
    // The three wildcard addresses become localhost, other IPv6 addresses get brackets to keep
    // their colons apart from the port, and 80 and 443 are written out too.
    const std::tuple<bool, QHostAddress, quint16, QString> cases[] = {
        {false, QHostAddress(QHostAddress::Any), 8080, u"http://localhost:8080"_s},
        {true, QHostAddress(QHostAddress::AnyIPv4), 443, u"https://localhost:443"_s},
        {false, QHostAddress(QHostAddress::AnyIPv6), 1, u"http://localhost:1"_s},
        {false, QHostAddress(u"192.168.1.2"_s), 8080, u"http://192.168.1.2:8080"_s},
        {true, QHostAddress(u"::1"_s), 8443, u"https://[::1]:8443"_s},
        {false, QHostAddress(u"2001:db8::5"_s), 80, u"http://[2001:db8::5]:80"_s},
    };
    for (const auto &[https, address, port, expected] : cases)
        EXPECT_EQ(webUIAddress(https, address, port), expected);
}
