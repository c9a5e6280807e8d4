// Loads the input as a country database. Whatever the bytes, loading either
// fails with a reason or gives a database whose lookups all end, read nothing
// outside the buffer and answer the same twice (the second time from the cache).
// The addresses looked up come from the input's last bytes, so that the fuzzer
// steers the walk through the search tree as well.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "network/geoipdatabase.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }

    QHostAddress addressFrom(const std::uint8_t *data, const std::size_t size, const std::size_t back)
    {
        quint8 bytes[16] {};
        for (std::size_t i = 0; (i < 16) && ((i + back) < size); ++i)
            bytes[i] = data[size - 1 - back - i];
        return QHostAddress(bytes);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    QString error;
    const std::unique_ptr<GeoIPDatabase> db = GeoIPDatabase::loadFromBytes(input, error);
    if (!db)
    {
        check(!error.isEmpty());
        return 0;
    }

    db->databaseType();
    db->buildTime();

    const QHostAddress addresses[] = {
        QHostAddress(QStringLiteral("1.2.3.4")),
        QHostAddress(QStringLiteral("255.255.255.255")),
        QHostAddress(QStringLiteral("::")),
        QHostAddress(QStringLiteral("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")),
        QHostAddress(QStringLiteral("2001:db8::1")),
        addressFrom(data, size, 0),
        addressFrom(data, size, 16),
    };
    for (const QHostAddress &address : addresses)
    {
        const QString first = db->lookup(address);
        check(db->lookup(address) == first);
    }
    return 0;
}
