/*
 * Builds a MaxMind DB file in memory. The static encoders turn values into data fields that nest
 * by concatenation; insert stores an encoded record once and places its index in a binary tree
 * keyed by address bits. Tree slots hold indexes, not file positions, because those depend on the
 * final node count. Only build resolves them, then writes the tree, a separator, the data section,
 * the marker and the metadata.
 */
#include "mmdbwriter.h"

#include <cstring>

#include <QHash>
#include <QHostAddress>

using namespace Qt::Literals::StringLiterals;

namespace
{
    QByteArray bigEndian(const quint64 value, const int size)
    {
        QByteArray out;
        // The highest byte goes first and bytes above the size are dropped: 0x1234 in three bytes
        // gives 00 12 34, and size 0 gives nothing.
        for (int i = size - 1; i >= 0; --i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    }
}

QByteArray MmdbWriter::metadataMarker()
{
    return QByteArrayLiteral("\xAB\xCD\xEFMaxMind.com");
}

QByteArray MmdbWriter::field(const int type, const quint32 size, const QByteArray &payload)
{
    QByteArray out;
    // The control byte holds the type in its top three bits and the size in the low five, so a
    // three-byte string (type 2) starts with 0x43. Types above 7 leave the top bits zero and
    // follow in a byte of their own: an array (type 11) of two values starts with 02 04.
    quint8 control = (type <= 7) ? static_cast<quint8>(type << 5) : 0;
    QByteArray sizeBytes;
    // Sizes up to 28 fit in the control byte. The codes 29, 30 and 31 announce one, two or three
    // more bytes, each counting from where the previous range ends: size 300 is stored as code 30
    // and 300 - 285 = 15, that is 00 0F.
    if (size < 29)
    {
        control |= static_cast<quint8>(size);
    }
    else if (size < 285)
    {
        control |= 29;
        sizeBytes = bigEndian(size - 29, 1);
    }
    else if (size < 65821)
    {
        control |= 30;
        sizeBytes = bigEndian(size - 285, 2);
    }
    else
    {
        control |= 31;
        sizeBytes = bigEndian(size - 65821, 3);
    }

    out.append(static_cast<char>(control));
    // The extended type must come before the size bytes, as a reader needs it right after the
    // control byte.
    if (type > 7)
        out.append(static_cast<char>(type - 7));
    out.append(sizeBytes);
    out.append(payload);
    return out;
}

QByteArray MmdbWriter::string(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return field(2, static_cast<quint32>(utf8.size()), utf8);
}

QByteArray MmdbWriter::bytes(const QByteArray &data)
{
    return field(4, static_cast<quint32>(data.size()), data);
}

QByteArray MmdbWriter::unsignedInt(const int type, const quint64 value, int size)
{
    if (size < 0)
    {
        size = 0;
        // Counts the significant bytes: 256 needs two, and 0 needs none, leaving a field without
        // payload.
        for (quint64 rest = value; rest != 0; rest >>= 8)
            ++size;
    }
    return field(type, static_cast<quint32>(size), bigEndian(value, size));
}

QByteArray MmdbWriter::boolean(const bool value)
{
    // The value sits in the size bits, with no payload.
    return field(14, value ? 1 : 0);
}

QByteArray MmdbWriter::doubleValue(const double value)
{
    quint64 bits = 0;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&bits, &value, sizeof(bits));
    return field(3, 8, bigEndian(bits, 8));
}

QByteArray MmdbWriter::floatValue(const float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return field(15, 4, bigEndian(bits, 4));
}

QByteArray MmdbWriter::map(const QList<Entry> &entries)
{
    QByteArray payload;
    for (const auto &[key, value] : entries)
        payload += key + value;
    // The size of a map is its number of entries, not of bytes; arrays count their values
    // likewise.
    return field(7, static_cast<quint32>(entries.size()), payload);
}

QByteArray MmdbWriter::array(const QList<QByteArray> &values)
{
    return field(11, static_cast<quint32>(values.size()), values.join());
}

QByteArray MmdbWriter::pointer(quint32 value)
{
    // Pointers have type 1 in the top three bits, then two bits for the length class. The three
    // shorter classes also keep the top value bits in the control byte, and the second and third
    // count from the end of the class before. For example, 3000 is stored as 3000 - 2048 = 952,
    // giving 28 03 B8.
    if (value < 2048)
        return bigEndian((0x20u << 8) | value, 2);
    if (value < 526336)
    {
        value -= 2048;
        return bigEndian((quint64 {0x28u | (value >> 16)} << 16) | (value & 0xFFFF), 3);
    }
    if (value < 134744064)
    {
        value -= 526336;
        return bigEndian((quint64 {0x30u | (value >> 24)} << 24) | (value & 0xFFFFFF), 4);
    }
    // The longest class holds the full value, with nothing subtracted.
    return QByteArray(1, '\x38') + bigEndian(value, 4);
}

QByteArray MmdbWriter::countryRecord(const QString &isoCode)
{
    return map({{string(u"country"_s), map({{string(u"iso_code"_s), string(isoCode)}})}});
}

MmdbWriter::MmdbWriter()
{
    // Node 0 is the root, where insertPrefix starts, so it must exist before the first insert.
    newNode();
    m_metadata = {
        {u"binary_format_major_version"_s, uint16(2)},
        {u"binary_format_minor_version"_s, uint16(0)},
        {u"build_epoch"_s, uint64(1700000000)},
        {u"database_type"_s, string(u"DBIP-Country-Lite"_s)},
        {u"description"_s, map({{string(u"en"_s), string(u"Test country database"_s)}})},
        {u"ip_version"_s, uint16(6)},
        {u"languages"_s, array({string(u"en"_s)})},
        {u"node_count"_s, {}},
        {u"record_size"_s, uint16(24)},
    };
}

int MmdbWriter::newNode()
{
    m_nodes.append(std::pair<Record, Record> {});
    return static_cast<int>(m_nodes.size() - 1);
}

void MmdbWriter::insert(const QString &network, const QByteArray &record)
{
    const std::pair<QHostAddress, int> subnet = QHostAddress::parseSubnet(network);
    Q_ASSERT(!subnet.first.isNull());
    // IPv4 networks live under a 96-bit prefix, so a /24 becomes a /120, matching the mapped
    // address that toIPv6Address returns.
    const int prefixLength = subnet.second
            + ((subnet.first.protocol() == QAbstractSocket::IPv4Protocol) ? 96 : 0);
    const Q_IPV6ADDR address = subnet.first.toIPv6Address();
    quint8 bytes[16];
    std::memcpy(bytes, address.c, 16);
    insertPrefix(bytes, prefixLength, record);
}

void MmdbWriter::insertCountry(const QString &network, const QString &isoCode)
{
    insert(network, countryRecord(isoCode));
}

void MmdbWriter::insertPrefix(const quint8 (&address)[16], const int prefixLength, const QByteArray &record)
{
    // Identical records share one copy in the data section.
    int recordIndex = static_cast<int>(m_records.indexOf(record));
    if (recordIndex < 0)
    {
        recordIndex = static_cast<int>(m_records.size());
        m_records.append(record);
    }

    int node = 0;
    for (int i = 0; i < prefixLength; ++i)
    {
        // Bits are taken from the highest down: for i = 10 this is byte 1, shifted right by 5.
        const int bit = (address[i / 8] >> (7 - (i % 8))) & 1;
        Record &slot = (bit == 0) ? m_nodes[node].first : m_nodes[node].second;
        if (i == (prefixLength - 1))
        {
            // Replaces whatever was there, including a branch of longer prefixes. Insert wide
            // networks before the narrower ones inside them, or the narrower ones are lost.
            slot = {Record::Data, recordIndex};
            return;
        }

        if (slot.kind == Record::Node)
        {
            node = slot.value;
            continue;
        }

        // A shorter network already covering this one keeps the rest of its range.
        const Record inherited = slot;
        // newNode may reallocate m_nodes and leave slot dangling, hence the copy above and the
        // fresh lookup below.
        const int child = newNode();
        m_nodes[child] = {inherited, inherited};
        ((bit == 0) ? m_nodes[node].first : m_nodes[node].second) = {Record::Node, child};
        node = child;
    }
}

void MmdbWriter::setMetadata(const QString &key, const QByteArray &encodedValue)
{
    for (auto &entry : m_metadata)
    {
        if (entry.first == key)
        {
            // Replacing in place keeps the order of the entries, which is the order build writes
            // them in.
            entry.second = encodedValue;
            return;
        }
    }
    m_metadata.append({key, encodedValue});
}

void MmdbWriter::removeMetadata(const QString &key)
{
    m_metadata.removeIf([&key](const auto &entry) { return entry.first == key; });
}

void MmdbWriter::setBuildEpoch(const quint64 secondsSinceEpoch)
{
    setMetadata(u"build_epoch"_s, uint64(secondsSinceEpoch));
}

int MmdbWriter::nodeCount() const
{
    return static_cast<int>(m_nodes.size());
}

QByteArray MmdbWriter::build() const
{
    const quint32 nodeCount = static_cast<quint32>(m_nodes.size());

    QByteArray dataSection;
    QList<quint32> recordOffsets;
    for (const QByteArray &record : m_records)
    {
        // A record's offset is the length of the section before it is appended.
        recordOffsets.append(static_cast<quint32>(dataSection.size()));
        dataSection.append(record);
    }

    const auto recordValue = [&](const Record &record) -> quint32
    {
        switch (record.kind)
        {
        case Record::Node:
            return static_cast<quint32>(record.value);
        case Record::Data:
            // Values above the node count point to data, shifted by the 16 separator bytes: with
            // 10 nodes, a record at offset 5 is stored as 31. The node count itself means that
            // nothing was found.
            return nodeCount + 16 + recordOffsets[record.value];
        default:
            return nodeCount;
        }
    };

    QByteArray out;
    out.reserve((nodeCount * 6) + 16 + dataSection.size() + 512);
    for (const auto &[left, right] : m_nodes)
    {
        out.append(bigEndian(recordValue(left), 3));
        out.append(bigEndian(recordValue(right), 3));
    }
    out.append(QByteArray(16, '\0'));
    out.append(dataSection);

    QList<Entry> metadata;
    // An empty node_count is filled in here, when the tree is complete; a value set by the caller
    // is kept.
    for (const auto &[key, value] : m_metadata)
        metadata.append({string(key), ((key == u"node_count") && value.isEmpty()) ? uint32(nodeCount) : value});
    out.append(metadataMarker());
    out.append(map(metadata));
    return out;
}
