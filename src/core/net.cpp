/*
 * Parses, matches and normalises IP addresses and subnets, and loads PEM certificates. Bad input
 * is reported through the return value: false, nullopt or an empty list. isIPInSubnets takes
 * subnets in the form parseSubnet returns.
 */
#include "net.h"

#include <QByteArray>
#include <QNetworkInterface>
#include <QSslCertificate>
#include <QString>

bool Utils::Net::isValidIP(const QString &ip)
{
    return !QHostAddress(ip).isNull();
}

std::optional<Utils::Net::Subnet> Utils::Net::parseSubnet(const QString &subnetStr)
{
    const Subnet subnet = QHostAddress::parseSubnet(subnetStr);
    // A null address with prefix length -1 is how Qt reports a text it could not parse.
    if (subnet.first.isNull() && (subnet.second == -1))
        return std::nullopt;
    return subnet;
}

QString Utils::Net::subnetToString(const Subnet &subnet)
{
    return subnet.first.toString() + u'/' + QString::number(subnet.second);
}

bool Utils::Net::isIPInSubnets(const QHostAddress &addr, const QList<Subnet> &subnets)
{
    QHostAddress twin;
    bool twinUsable = false;
    // An IPv4 address can be mapped to IPv6 in every case. The other way works only for an IPv6
    // address that stands for an IPv4 one, which toIPv4Address tells through twinUsable.
    if (addr.protocol() == QAbstractSocket::IPv4Protocol)
    {
        twin = QHostAddress(addr.toIPv6Address());
        twinUsable = true;
    }
    else
    {
        const quint32 ipv4 = addr.toIPv4Address(&twinUsable);
        if (twinUsable)
            twin = QHostAddress(ipv4);
    }

    for (const Subnet &subnet : subnets)
    {
        if (addr.isInSubnet(subnet) || (twinUsable && twin.isInSubnet(subnet)))
            return true;
    }
    return false;
}

QHostAddress Utils::Net::canonicalIPv6Addr(const QHostAddress &addr)
{
    if (addr.protocol() != QAbstractSocket::IPv6Protocol)
        return QHostAddress(addr.toIPv6Address());

    const QString scopeId = addr.scopeId();
    if (scopeId.isEmpty())
        return addr;

    // A scope may be written as an index ("2") or as an interface name ("eth0"); only a name needs
    // the lookup. Index 0 means no such interface, and the address is then returned as it came.
    bool isNumber = false;
    uint index = scopeId.toUInt(&isNumber, 10);
    if (!isNumber)
        index = static_cast<uint>(QNetworkInterface::interfaceIndexFromName(scopeId));
    if (index == 0)
        return addr;

    // The raw IPv6 bytes carry no scope, so it has to be set again, now as a number.
    QHostAddress canonical {addr.toIPv6Address()};
    canonical.setScopeId(QString::number(index));
    return canonical;
}

QList<QSslCertificate> Utils::Net::loadSSLCertificate(const QByteArray &data)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(data, QSsl::Pem);
    for (const QSslCertificate &cert : certs)
    {
        if (cert.isNull())
            return {};
    }

    // The TLS backend skips blocks it cannot decode instead of returning a
    // null certificate; a chain with a broken link must not pass as shorter.
    if (certs.size() != data.count("-----BEGIN CERTIFICATE-----"))
        return {};
    return certs;
}
