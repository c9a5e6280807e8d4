#pragma once

#include <utility>

#include <QtGlobal>
#include <QByteArray>
#include <QList>
#include <QString>

// Writes country databases in the MaxMind DB format for tests, the fuzzer's
// seeds and the benchmark: an IPv6 search tree of 24-bit records with IPv4
// networks under ::ffff:0:0/96, a deduplicated data section and the metadata.
// The field encoders are public so that tests can build broken variants.
class MmdbWriter
{
public:
    using Entry = std::pair<QByteArray, QByteArray>;  // encoded key and value

    static QByteArray metadataMarker();

    // One data field of the format's type number (1 to 15) and size, with the
    // extended-type and size bytes the format asks for, then the payload.
    static QByteArray field(int type, quint32 size, const QByteArray &payload = {});
    static QByteArray string(const QString &text);
    static QByteArray bytes(const QByteArray &data);
    // Big-endian in the fewest bytes, or in exactly `size` bytes when given.
    static QByteArray unsignedInt(int type, quint64 value, int size = -1);
    static QByteArray uint16(quint16 value) { return unsignedInt(5, value); }
    static QByteArray uint32(quint32 value) { return unsignedInt(6, value); }
    static QByteArray int32(qint32 value) { return unsignedInt(8, static_cast<quint32>(value)); }
    static QByteArray uint64(quint64 value) { return unsignedInt(9, value); }
    static QByteArray boolean(bool value);
    static QByteArray doubleValue(double value);
    static QByteArray floatValue(float value);
    static QByteArray map(const QList<Entry> &entries);
    static QByteArray array(const QList<QByteArray> &values);
    // Pointer value counted from the start of the data section.
    static QByteArray pointer(quint32 value);
    // {"country": {"iso_code": code}}
    static QByteArray countryRecord(const QString &isoCode);

    MmdbWriter();

    // A network such as "1.2.3.0/24" (taken as ::ffff:1.2.3.0/120) or "2001:db8::/32".
    void insert(const QString &network, const QByteArray &record);
    void insertCountry(const QString &network, const QString &isoCode);
    // Raw prefix bits of the IPv6 tree.
    void insertPrefix(const quint8 (&address)[16], int prefixLength, const QByteArray &record);

    // Replaces (or appends) a metadata entry; "node_count" defaults to the real count.
    void setMetadata(const QString &key, const QByteArray &encodedValue);
    void removeMetadata(const QString &key);
    void setBuildEpoch(quint64 secondsSinceEpoch);

    int nodeCount() const;
    QByteArray build() const;

private:
    struct Record
    {
        enum Kind { Empty, Node, Data } kind = Empty;
        int value = 0;
    };

    int newNode();

    QList<std::pair<Record, Record>> m_nodes;
    QList<QByteArray> m_records;
    QList<std::pair<QString, QByteArray>> m_metadata;
};
