/*
 * Packs an endpoint into a byte key that serves both the hash of the peer count map and the cache
 * of endpoint names.
 */
#include "trackerpeercounts.h"

#include <QByteArray>
#include <QCache>
#include <QHashFunctions>

namespace
{
    QByteArray endpointKey(const lt::tcp::endpoint &endpoint)
    {
        const lt::address address = endpoint.address();
        QByteArray key;
        if (address.is_v4())
        {
            const auto bytes = address.to_v4().to_bytes();
            key.append(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        }
        else
        {
            const lt::address_v6 addressV6 = address.to_v6();
            const auto bytes = addressV6.to_bytes();
            key.append(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
            // Link-local addresses on different interfaces can share the same 16 bytes; the scope
            // id keeps their keys apart.
            key.append(QByteArray::number(static_cast<qulonglong>(addressV6.scope_id())));
        }
        key.append(':').append(QByteArray::number(endpoint.port()));
        return key;
    }
}

std::size_t BitTorrent::TrackerEndpointHash::operator()(const lt::tcp::endpoint &endpoint) const noexcept
{
    return qHash(endpointKey(endpoint));
}

QString BitTorrent::endpointName(const lt::tcp::endpoint &endpoint)
{
    static QCache<QByteArray, QString> cache {100};

    const QByteArray key = endpointKey(endpoint);
    if (const QString *name = cache.object(key))
        return *name;

    const lt::address address = endpoint.address();
    const QString addressText = QString::fromStdString(address.to_string());
    // IPv6 text has colons of its own, so brackets set the port off.
    const QString name = (address.is_v4() ? addressText : (u'[' + addressText + u']'))
            + u':' + QString::number(endpoint.port());
    // The cache owns the new string and may delete it on a later insert, so callers get a copy.
    cache.insert(key, new QString(name));
    return name;
}
