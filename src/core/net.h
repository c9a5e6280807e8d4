#pragma once

#include <optional>
#include <utility>

#include <QHostAddress>
#include <QList>

class QByteArray;
class QSslCertificate;
class QString;

namespace Utils::Net
{
    // A network address (host bits cleared when parsed) and a prefix length,
    // as QHostAddress::parseSubnet gives it and QHostAddress::isInSubnet takes it.
    using Subnet = std::pair<QHostAddress, int>;

    bool isValidIP(const QString &ip);
    std::optional<Subnet> parseSubnet(const QString &subnetStr);
    QString subnetToString(const Subnet &subnet);
    // Also matches the address's twin in the other protocol, so an IPv4 subnet
    // covers clients that arrive over IPv6 with a mapped address and back.
    bool isIPInSubnets(const QHostAddress &addr, const QList<Subnet> &subnets);
    // IPv6 with the scope's interface name replaced by its index; IPv4 as its
    // mapped IPv6 form.
    QHostAddress canonicalIPv6Addr(const QHostAddress &addr);

    // Every certificate of the PEM data, or nothing when any of them is broken.
    QList<QSslCertificate> loadSSLCertificate(const QByteArray &data);
}
