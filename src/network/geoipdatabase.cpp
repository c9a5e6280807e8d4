/*
 * Finds the country code of an IP address in a binary database held wholly in memory. Loading
 * looks for the metadata near the end of the buffer, takes the tree's measures from it and checks
 * that the tree and its separator fit; only then is the object handed out. lookup() walks the tree
 * bit by bit to a record, turns that into an offset in the data section and decodes the value
 * there. The decoder reads a header, then its payload, follows pointers and recurses into maps and
 * arrays, with bounds checks and limits on depth and number of values, because file contents
 * decide every offset.
 */
#include "geoipdatabase.h"

#include <cstring>
#include <optional>
#include <type_traits>

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaType>

#include "core/io.h"
#include "core/path.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Only this much of the end of the buffer is searched for the metadata mark.
    const qsizetype MAX_METADATA_SIZE = 128 * 1024;
    // Zero bytes between the search tree and the data section. Pointers count from behind them.
    const quint32 DATA_SECTION_SEPARATOR_SIZE = 16;
    const QByteArray METADATA_BEGIN_MARK = QByteArrayLiteral("\xAB\xCD\xEFMaxMind.com");

    // Real databases nest a few levels and hold a few dozen values per record;
    // these bounds only stop hostile files that loop through pointers.
    const int MAX_NESTING_DEPTH = 32;
    // Counts values, while the depth limit counts levels: pointers could lead to the same map many
    // times without nesting deeply.
    const qint64 MAX_VALUES_PER_DECODE = 100000;

    // The numbers are those in the file. Types 1 to 7 fit into the control byte; 0 there says that
    // the type follows in a second byte, which gives 8 to 15. Types without a case in
    // readPayload() decode to an invalid value.
    enum class DataType : quint32
    {
        Unknown = 0,
        Pointer = 1,
        String = 2,
        Double = 3,
        Bytes = 4,
        Integer16 = 5,
        Integer32 = 6,
        Map = 7,
        SignedInteger32 = 8,
        Integer64 = 9,
        Integer128 = 10,
        Array = 11,
        DataCacheContainer = 12,
        EndMarker = 13,
        Boolean = 14,
        Float = 15
    };

    // Adds in 64 bits, so 32-bit offsets from the file cannot wrap past the check. A range that
    // ends exactly at the end of the buffer fits.
    bool fits(const quint64 offset, const quint64 count, const quint32 size)
    {
        return (offset + count) <= size;
    }
}

// Private to load(), which runs the checks; an object that has not passed them must not be used
// for lookups. Both loaders compare the size with MAX_FILE_SIZE before this narrowing to 32 bits.
GeoIPDatabase::GeoIPDatabase(const QByteArray &data)
    : m_size {static_cast<quint32>(data.size())}
    , m_data {data}
{
}

GeoIPDatabase::~GeoIPDatabase() = default;

// Returns null and fills the error text on failure. On success the file's whole contents stay in
// memory and the file is no longer needed.
std::unique_ptr<GeoIPDatabase> GeoIPDatabase::loadFromFile(const Path &filename, QString &error)
{
    // Checked before opening: a huge file is never read.
    if (QFileInfo(filename.data()).size() > MAX_FILE_SIZE)
    {
        error = tr("Unsupported database file size.");
        return nullptr;
    }

    QFile file;
    if (const auto opened = Utils::IO::openRegularFile(file, filename); !opened)
    {
        error = opened.error();
        return nullptr;
    }

    // Measured again on the opened file, which may have changed since the first check.
    const qint64 size = file.size();
    if (size > MAX_FILE_SIZE)
    {
        error = tr("Unsupported database file size.");
        return nullptr;
    }

    // A short read is an error, since a cut-off database would lose the metadata at its end.
    const QByteArray data = file.read(size);
    if (data.size() != size)
    {
        error = file.errorString();
        return nullptr;
    }

    return load(data, error);
}

std::unique_ptr<GeoIPDatabase> GeoIPDatabase::loadFromBytes(const QByteArray &data, QString &error)
{
    if (data.size() > MAX_FILE_SIZE)
    {
        error = tr("Unsupported database file size.");
        return nullptr;
    }

    return load(data, error);
}

// The order matters: checkDataSection() computes with the record size and node count that
// checkMetadata() has stored. On failure the half-filled object is destroyed here.
std::unique_ptr<GeoIPDatabase> GeoIPDatabase::load(const QByteArray &data, QString &error)
{
    std::unique_ptr<GeoIPDatabase> db {new GeoIPDatabase(data)};
    if (!db->checkMetadata(db->findMetadata(), error))
        return nullptr;
    if (!db->checkDataSection(error))
        return nullptr;
    return db;
}

QString GeoIPDatabase::databaseType() const
{
    return m_dbType;
}

QDateTime GeoIPDatabase::buildTime() const
{
    return m_buildTime;
}

// Follows one branch per address bit. A record below the node count is the next node, one equal to
// it means that the address is not listed, and a larger one points to data. An empty string stands
// for "no country", whether the address is not listed or its entry does not have the expected
// shape.
QString GeoIPDatabase::lookup(const QHostAddress &hostAddr) const
{
    // IPv4 addresses come in their mapped form ::ffff:a.b.c.d, which is where
    // the databases keep them; the walk always starts at node 0.
    const Q_IPV6ADDR addr = hostAddr.toIPv6Address();

    quint32 node = 0;
    for (int bitIndex = 0; bitIndex < 128; ++bitIndex)
    {
        // Takes the bits from the most significant down: bit 10 is in byte 1, shifted right by 5.
        const int bit = (addr[bitIndex / 8] >> (7 - (bitIndex % 8))) & 1;
        // The two records of a node lie side by side. With 6-byte nodes, node 2 and bit 1 give
        // offset 2 * 6 + 3 = 15.
        const quint32 record = readRecord((node * m_nodeSize) + (static_cast<quint32>(bit) * m_recordBytes));
        if (record == m_nodeCount)
            return {};

        if (record < m_nodeCount)
        {
            node = record;
            continue;
        }

        // Many networks share one data record, so the decoded code is kept by record number and
        // later lookups skip the decoding.
        if (const auto cached = m_countries.constFind(record); cached != m_countries.cend())
            return cached.value();

        // Record numbers beyond the node count include the separator. With 100 nodes the tree
        // takes 600 bytes, and record 116 gives 116 - 100 + 600 = 616, the first byte behind the
        // 16 zeros.
        const quint64 fieldOffset = static_cast<quint64>(record) - m_nodeCount + m_treeSize;
        if (fieldOffset >= m_size)
            return {};

        quint32 offset = static_cast<quint32>(fieldOffset);
        const QVariant value = readValue(offset);
        if (value.typeId() != QMetaType::QVariantHash)
            return {};

        const QVariant country = value.toHash().value(u"country"_s);
        if (country.typeId() != QMetaType::QVariantHash)
            return {};

        const QVariant isoCode = country.toHash().value(u"iso_code"_s);
        if (isoCode.typeId() != QMetaType::QString)
            return {};

        const QString code = isoCode.toString();
        // Empty codes are not cached; such a record is decoded anew each time.
        if (!code.isEmpty())
            m_countries.insert(record, code);
        return code;
    }

    return {};
}

// Reads a 24-bit big-endian number, which is why checkMetadata() accepts no other record size.
// There is no bounds check here, so the offset must come from a node below m_nodeCount.
quint32 GeoIPDatabase::readRecord(const quint32 offset) const
{
    // Within the search tree, which the load made sure lies inside the buffer.
    const auto *p = reinterpret_cast<const uchar *>(m_data.constData()) + offset;
    return (static_cast<quint32>(p[0]) << 16) | (static_cast<quint32>(p[1]) << 8) | p[2];
}

// Returns an empty hash if there is no mark or no map behind it; checkMetadata() then reports its
// first required entry as missing.
QVariantHash GeoIPDatabase::findMetadata() const
{
    const qsizetype windowStart = (m_data.size() > MAX_METADATA_SIZE) ? (m_data.size() - MAX_METADATA_SIZE) : 0;
    // The last match counts, because the same bytes could also occur earlier, within the data.
    const qsizetype index = QByteArrayView(m_data).sliced(windowStart).lastIndexOf(METADATA_BEGIN_MARK);
    if (index < 0)
        return {};

    quint32 offset = static_cast<quint32>(windowStart + index + METADATA_BEGIN_MARK.size());
    const QVariant metadata = readValue(offset);
    if (metadata.typeId() != QMetaType::QVariantHash)
        return {};
    return metadata.toHash();
}

// Checks the entries one by one, stores those that lookups need and stops at the first problem.
// The fields may then be partly set, which does no harm as load() drops the object.
bool GeoIPDatabase::checkMetadata(const QVariantHash &metadata, QString &error)
{
    // Returns the entry only if it has exactly the expected type; a number stored in another width
    // is refused. A missing optional entry gives nullopt without an error text, so the callers
    // below test contains() first to tell "absent" from "wrong type".
    const auto entry = [&metadata, &error](const QString &key, const int typeId, const bool required) -> std::optional<QVariant>
    {
        const auto it = metadata.constFind(key);
        if (it == metadata.cend())
        {
            if (required)
                error = tr("Metadata error: '%1' entry not found.").arg(key);
            return std::nullopt;
        }
        if (it->typeId() != typeId)
        {
            error = tr("Metadata error: '%1' entry has invalid type.").arg(key);
            return std::nullopt;
        }
        return *it;
    };

    const auto majorVersion = entry(u"binary_format_major_version"_s, QMetaType::UShort, true);
    if (!majorVersion)
        return false;
    // Fetched before the major version is judged, so that the error text can name both numbers.
    const auto minorVersion = entry(u"binary_format_minor_version"_s, QMetaType::UShort, true);
    if (!minorVersion)
        return false;
    if (majorVersion->value<quint16>() != 2)
    {
        error = tr("Unsupported database version: %1.%2")
                .arg(majorVersion->value<quint16>()).arg(minorVersion->value<quint16>());
        return false;
    }

    const auto ipVersion = entry(u"ip_version"_s, QMetaType::UShort, true);
    if (!ipVersion)
        return false;
    m_ipVersion = ipVersion->value<quint16>();
    // lookup() walks 128 address bits from the root, which needs a tree built for IPv6.
    if (m_ipVersion != 6)
    {
        error = tr("Unsupported IP version: %1").arg(m_ipVersion);
        return false;
    }

    const auto recordSize = entry(u"record_size"_s, QMetaType::UShort, true);
    if (!recordSize)
        return false;
    m_recordSize = recordSize->value<quint16>();
    if (m_recordSize != 24)
    {
        error = tr("Unsupported record size: %1").arg(m_recordSize);
        return false;
    }
    // A node holds two records: 24 bits each make 48 bits, thus 24 / 4 = 6 bytes per node and 3
    // per record.
    m_nodeSize = m_recordSize / 4;
    m_recordBytes = m_nodeSize / 2;

    const auto nodeCount = entry(u"node_count"_s, QMetaType::UInt, true);
    if (!nodeCount)
        return false;
    m_nodeCount = nodeCount->value<quint32>();

    const auto dbType = entry(u"database_type"_s, QMetaType::QString, true);
    if (!dbType)
        return false;
    m_dbType = dbType->toString();

    const auto buildEpoch = entry(u"build_epoch"_s, QMetaType::ULongLong, true);
    if (!buildEpoch)
        return false;
    m_buildTime = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(buildEpoch->value<quint64>()));

    // Optional, and not kept; only their types are checked.
    if (metadata.contains(u"languages"_s) && !entry(u"languages"_s, QMetaType::QVariantList, false))
        return false;
    if (metadata.contains(u"description"_s) && !entry(u"description"_s, QMetaType::QVariantHash, false))
        return false;

    return true;
}

// Makes sure that the tree and its separator lie inside the buffer, which readRecord() relies on,
// and that the separator is all zeros, which a wrong node count would hardly meet.
bool GeoIPDatabase::checkDataSection(QString &error)
{
    // 64 bits: a hostile node count must not wrap around.
    const quint64 treeSize = static_cast<quint64>(m_recordSize / 4) * m_nodeCount;
    if (!fits(treeSize, DATA_SECTION_SEPARATOR_SIZE, m_size))
    {
        error = tr("Database corrupted: no data section found.");
        return false;
    }

    const char *separator = m_data.constData() + treeSize;
    for (quint32 i = 0; i < DATA_SECTION_SEPARATOR_SIZE; ++i)
    {
        if (separator[i] != 0)
        {
            error = tr("Database corrupted: no data section found.");
            return false;
        }
    }

    // The narrowing loses nothing, since the size has just been shown to fit into the 32-bit
    // m_size.
    m_treeSize = static_cast<quint32>(treeSize);
    return true;
}

// Decodes the type and size in front of a value and moves the offset to its payload. On failure
// the offset stays where it was. What the size means depends on the type: bytes for strings and
// numbers, pairs for maps, elements for arrays, the value itself for booleans and the target for
// pointers.
bool GeoIPDatabase::readFieldHeader(quint32 &offset, FieldHeader &header) const
{
    if (offset >= m_size)
        return false;

    const auto *data = reinterpret_cast<const uchar *>(m_data.constData());
    const quint32 start = offset;
    const uchar control = data[start];
    // The top three bits hold the type, the lower five the size or, for a pointer, its width and
    // highest bits.
    quint32 type = control >> 5;

    if (type == static_cast<quint32>(DataType::Pointer))
    {
        // Width class 0 to 3, for 1 to 4 bytes behind the control byte; with that byte the pointer
        // takes sizeBits + 2 bytes.
        const quint32 sizeBits = (control >> 3) & 0x03;
        if (!fits(start, sizeBits + 2, m_size))
            return false;

        const quint32 high = control & 0x07;
        const uchar *b = data + start + 1;
        switch (sizeBits)
        {
        case 0:
            header.size = (high << 8) + b[0];
            break;
        case 1:
            // Each width starts where the shorter one ends, hence the added 2048, the count of
            // 11-bit values. Control byte 0x28 followed by 0x01 0x00 gives 256 + 2048 = 2304.
            header.size = (high << 16) + (static_cast<quint32>(b[0]) << 8) + b[1] + 2048;
            break;
        case 2:
            header.size = (high << 24) + (static_cast<quint32>(b[0]) << 16) + (static_cast<quint32>(b[1]) << 8) + b[2] + 526336;
            break;
        default:
            // The widest form uses its four bytes alone, without the three bits of the control
            // byte and without an added base.
            header.size = (static_cast<quint32>(b[0]) << 24) | (static_cast<quint32>(b[1]) << 16)
                    | (static_cast<quint32>(b[2]) << 8) | b[3];
            break;
        }
        header.type = type;
        offset = start + sizeBits + 2;
        return true;
    }

    quint32 next = start + 1;
    if (type == static_cast<quint32>(DataType::Unknown))
    {
        if (!fits(start, 3, m_size))
            return false;
        const quint32 extendedType = data[start + 1];
        if ((extendedType < 1) || (extendedType > 8))
            return false;
        // A second byte of 4 means type 11, an array. The range check above keeps the result
        // between 8 and 15.
        type = extendedType + 7;
        next = start + 2;
    }

    // Sizes up to 28 stand in the control byte itself. 29, 30 and 31 say that 1, 2 or 3 more bytes
    // follow, and each form starts where the previous one ends: 29 followed by the byte 0x10 means
    // 29 + 16 = 45.
    quint32 size = control & 0x1F;
    if (size >= 29)
    {
        const quint32 sizeBytes = size - 28;
        // Counted from next and not from start, as the size bytes come after the extended type
        // byte if there is one.
        if (!fits(next, sizeBytes, m_size))
            return false;

        const uchar *b = data + next;
        if (size == 29)
            size = 29 + b[0];
        else if (size == 30)
            size = 285 + ((static_cast<quint32>(b[0]) << 8) | b[1]);
        else
            size = 65821 + ((static_cast<quint32>(b[0]) << 16) | (static_cast<quint32>(b[1]) << 8) | b[2]);
        next += sizeBytes;
    }

    header.type = type;
    header.size = size;
    offset = next;
    return true;
}

// Starts a decode with fresh limits; the nested calls share that one state. An invalid QVariant
// means that nothing could be decoded.
QVariant GeoIPDatabase::readValue(quint32 &offset) const
{
    DecodeState state {0, MAX_VALUES_PER_DECODE};
    return readValue(offset, state);
}

// Decodes one value, following a pointer if there is one. Each call uses up one unit of the
// budget, map keys included, so files whose pointers lead back into themselves come to an end.
QVariant GeoIPDatabase::readValue(quint32 &offset, DecodeState &state) const
{
    if (--state.budget < 0)
        return {};

    FieldHeader header;
    if (!readFieldHeader(offset, header))
        return {};

    if (header.type != static_cast<quint32>(DataType::Pointer))
        return readPayload(offset, header, state);

    // One hop only: the target must not be a pointer again. The caller's
    // offset stays behind the pointer.
    const quint64 target = static_cast<quint64>(m_treeSize) + DATA_SECTION_SEPARATOR_SIZE + header.size;
    if (target >= m_size)
        return {};

    // A separate offset for the target, so that the caller goes on reading behind the pointer and
    // not behind the value it leads to.
    quint32 targetOffset = static_cast<quint32>(target);
    FieldHeader targetHeader;
    if (!readFieldHeader(targetOffset, targetHeader) || (targetHeader.type == static_cast<quint32>(DataType::Pointer)))
        return {};
    return readPayload(targetOffset, targetHeader, state);
}

// Expects the offset just behind the header and moves it past the payload, so that the next key or
// element can be read from there.
QVariant GeoIPDatabase::readPayload(quint32 &offset, const FieldHeader &header, DecodeState &state) const
{
    const auto *data = m_data.constData();

    switch (static_cast<DataType>(header.type))
    {
    case DataType::String:
    case DataType::Bytes:
        {
            // A field that claims to run past the buffer is no value at all.
            if (!fits(offset, header.size, m_size))
                return {};

            const char *begin = data + offset;
            offset += header.size;
            if (header.type == static_cast<quint32>(DataType::String))
                return QString::fromUtf8(begin, header.size);
            return QByteArray(begin, header.size);
        }
    case DataType::Double:
        if (header.size != 8)
            return {};
        return readFloat<double>(offset);
    case DataType::Float:
        if (header.size != 4)
            return {};
        return readFloat<float>(offset);
    case DataType::Integer16:
        return readUnsigned<quint16>(offset, header.size);
    case DataType::Integer32:
        return readUnsigned<quint32>(offset, header.size);
    case DataType::SignedInteger32:
        {
            // Fewer than 4 bytes are widened with zeros, so they never read as negative.
            const QVariant value = readUnsigned<quint32>(offset, header.size);
            // Four bytes of 0xFF give 4294967295 unsigned, which the cast turns into -1.
            return QVariant::fromValue(static_cast<qint32>(value.value<quint32>()));
        }
    case DataType::Integer64:
        return readUnsigned<quint64>(offset, header.size);
    case DataType::Map:
        return readMap(offset, header.size, state);
    case DataType::Array:
        return readArray(offset, header.size, state);
    case DataType::Boolean:
        // A boolean has no payload: its size field is the value, so the offset stays.
        return QVariant::fromValue(header.size != 0);
    default:
        return {};
    }
}

// Reads count pairs of key and value. One key that is not a string, or one value that cannot be
// decoded, makes the whole map invalid, since the start of the following pair would be unknown. If
// a key occurs twice, the later value wins.
QVariant GeoIPDatabase::readMap(quint32 &offset, const quint32 count, DecodeState &state) const
{
    // The outermost container is entered at depth 0, so 32 levels are decoded and a 33rd is
    // refused.
    if (state.depth >= MAX_NESTING_DEPTH)
        return {};

    ++state.depth;
    QVariantHash map;
    for (quint32 i = 0; i < count; ++i)
    {
        const QVariant key = readValue(offset, state);
        if (key.typeId() != QMetaType::QString)
        {
            // Each way out after the increment lowers the depth again; otherwise sibling
            // containers would count as nested.
            --state.depth;
            return {};
        }

        const QVariant value = readValue(offset, state);
        if (!value.isValid())
        {
            --state.depth;
            return {};
        }

        map.insert(key.toString(), value);
    }
    --state.depth;

    return map;
}

// Works like readMap() with single values. A count of 0 gives an empty but valid list, whereas a
// failed element makes the whole array invalid.
QVariant GeoIPDatabase::readArray(quint32 &offset, const quint32 count, DecodeState &state) const
{
    if (state.depth >= MAX_NESTING_DEPTH)
        return {};

    ++state.depth;
    QVariantList array;
    for (quint32 i = 0; i < count; ++i)
    {
        const QVariant value = readValue(offset, state);
        if (!value.isValid())
        {
            --state.depth;
            return {};
        }

        array.append(value);
    }
    --state.depth;

    return array;
}

// Integers are stored big-endian and may leave out leading zero bytes, so a size of 0 is the
// number 0 and takes no bytes. The result has the type T whatever the stored width, which the type
// checks on the metadata depend on.
template <typename T>
QVariant GeoIPDatabase::readUnsigned(quint32 &offset, const quint32 size) const
{
    const quint32 count = size & 0xFF;
    if ((count < 1) || (count > sizeof(T)) || !fits(offset, count, m_size))
        return QVariant::fromValue(T {0});

    const auto *data = reinterpret_cast<const uchar *>(m_data.constData()) + offset;
    quint64 value = 0;
    // The bytes 0x01 0x2C give 1 * 256 + 44 = 300.
    for (quint32 i = 0; i < count; ++i)
        value = (value << 8) | data[i];
    offset += count;
    return QVariant::fromValue(static_cast<T>(value));
}

// Puts the big-endian bytes together in an integer of the same width, which makes the result
// independent of the machine's byte order. The bytes 3F 80 00 00 become the float 1.0.
template <typename T>
QVariant GeoIPDatabase::readFloat(quint32 &offset) const
{
    if (!fits(offset, sizeof(T), m_size))
        return QVariant::fromValue(T {0});

    const auto *data = reinterpret_cast<const uchar *>(m_data.constData()) + offset;
    using Bits = std::conditional_t<(sizeof(T) == 8), quint64, quint32>;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits = (bits << 8) | data[i];
    offset += sizeof(T);

    T value;
    // Copies the bit pattern unchanged; a cast would convert the number, and reading through a
    // cast pointer would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof(T));
    return QVariant::fromValue(value);
}
