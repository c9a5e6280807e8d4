/*
 * Builds small country databases in memory, damages or extends them in chosen places, and checks
 * what loading and lookup make of the bytes. A sample writer supplies the base content; tests
 * change it, build it and hand the bytes to the loader, which gives either a usable database or
 * null with a reason. One parameterised suite lists files that must be refused with an exact
 * message, another lists single records that must decode to a country code or to nothing. The
 * order of the sample records fixes their offsets, on which the pointer cases rely.
 */
#include <functional>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/path.h"
#include "network/geoipdatabase.h"
#include "support/mmdbwriter.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using W = MmdbWriter;

    const quint64 BUILD_EPOCH = 1781265600;  // 2026-06-12T12:00:00Z

    // Returned fresh by value, so a test may alter its copy freely. DE has to stay the first
    // insertion: the pointer cases refer to offset 0 and expect to find it there.
    MmdbWriter sampleWriter()
    {
        MmdbWriter writer;
        writer.setBuildEpoch(BUILD_EPOCH);
        writer.insertCountry(u"1.2.3.0/24"_s, u"DE"_s);
        writer.insertCountry(u"8.8.0.0/16"_s, u"US"_s);
        writer.insertCountry(u"2001:db8::/32"_s, u"FR"_s);
        return writer;
    }

    // Gives null on failure. A caller that wants the reason passes error; the text is copied out
    // on success too.
    std::unique_ptr<GeoIPDatabase> load(const QByteArray &data, QString *error = nullptr)
    {
        QString text;
        std::unique_ptr<GeoIPDatabase> db = GeoIPDatabase::loadFromBytes(data, text);
        if (error)
            *error = text;
        return db;
    }

    QString lookup(const GeoIPDatabase &db, const char *address)
    {
        return db.lookup(QHostAddress(QString::fromLatin1(address)));
    }

    // The database with padding in front of its metadata, so that the marker
    // stays in the last 128 KiB while the whole reaches the given size.
    QByteArray paddedTo(const QByteArray &database, const qsizetype size)
    {
        // size must not be less than the database's own. A database of 2,000 bytes padded to 5,000
        // gets 3,000 zero bytes between data and metadata; the tree and data in front keep their
        // offsets, so the result still loads.
        const qsizetype marker = database.lastIndexOf(MmdbWriter::metadataMarker());
        return database.left(marker) + QByteArray(size - database.size(), '\0') + database.mid(marker);
    }
}

TEST(GeoIPDatabase, LooksUpWrittenNetworksWithIPv4UnderTheMappedPrefix)
{
    const std::unique_ptr<GeoIPDatabase> db = load(sampleWriter().build());
    ASSERT_TRUE(db);
    EXPECT_EQ(db->databaseType(), u"DBIP-Country-Lite"_s);
    EXPECT_EQ(db->buildTime(), QDateTime::fromSecsSinceEpoch(BUILD_EPOCH));
    // Comparing two QDateTime values compares the instant alone, so the use of local time needs
    // its own check.
    EXPECT_EQ(db->buildTime().timeSpec(), Qt::LocalTime);

    EXPECT_EQ(lookup(*db, "1.2.3.4"), u"DE"_s);
    EXPECT_EQ(lookup(*db, "1.2.3.255"), u"DE"_s);
    EXPECT_EQ(lookup(*db, "::ffff:1.2.3.4"), u"DE"_s);
    EXPECT_EQ(lookup(*db, "8.8.8.8"), u"US"_s);
    EXPECT_EQ(lookup(*db, "2001:db8::1"), u"FR"_s);
    // Twice: the second answer comes from the cache.
    EXPECT_EQ(lookup(*db, "2001:db8:ffff::1"), u"FR"_s);

    // Records equal to the node count: nothing known.
    EXPECT_EQ(lookup(*db, "1.2.4.4"), QString());
    EXPECT_EQ(lookup(*db, "2001:db9::1"), QString());
    EXPECT_EQ(lookup(*db, "::1"), QString());
}

TEST(GeoIPDatabase, AgreesWithTheReferenceLookupTool)
{
    const QString tool = QStandardPaths::findExecutable(u"mmdblookup"_s);
    if (tool.isEmpty())
        GTEST_SKIP() << "mmdblookup (Debian's mmdb-bin) is not installed";

    TestUtils::Sandbox sandbox;
    const QString file = sandbox.writeFile(u"test.mmdb"_s, sampleWriter().build());
    const std::unique_ptr<GeoIPDatabase> db = load(TestUtils::readAll(file));
    ASSERT_TRUE(db);

    // The tool looks IPv4 addresses up under ::/96; the free databases and ours
    // keep them under ::ffff:0:0/96, so it is given the mapped form.
    for (const char *address : {"::ffff:1.2.3.4", "::ffff:8.8.4.4", "2001:db8::7", "::ffff:9.9.9.9"})
    {
        QProcess process;
        process.start(tool, {u"--file"_s, file, u"--ip"_s, QString::fromLatin1(address), u"country"_s, u"iso_code"_s});
        ASSERT_TRUE(process.waitForFinished());
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        const QString code = lookup(*db, address);
        // The tool prints strings in quotes, so output without a quote mark stands for no value. A
        // known code is searched for together with its quotes, as "DE", so that the same letters
        // elsewhere in the output do not count.
        if (code.isEmpty())
            EXPECT_FALSE(output.contains(u'"')) << address << output.toStdString();
        else
            EXPECT_TRUE(output.contains(u"\"%1\""_s.arg(code))) << address << output.toStdString();
    }
}

namespace
{
    // The bytes come from a function, so they are built when the test runs, not when the cases are
    // registered. name becomes part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    struct BrokenCase
    {
        const char *name;
        std::function<QByteArray ()> make;
        QString error;
    };

    // value is passed already encoded, so a case can store an entry of the wrong type, such as a
    // uint32 where a uint16 is expected.
    QByteArray withMetadata(const QString &key, const QByteArray &value)
    {
        MmdbWriter writer = sampleWriter();
        writer.setMetadata(key, value);
        return writer.build();
    }

    QByteArray withoutMetadata(const QString &key)
    {
        MmdbWriter writer = sampleWriter();
        writer.removeMetadata(key);
        return writer.build();
    }

    // Also the answer when the metadata cannot be found or read at all: nothing was gained from
    // it, so the first entry looked for is missing.
    const QString NO_MAJOR_VERSION = u"Metadata error: 'binary_format_major_version' entry not found."_s;
    const QString NO_DATA_SECTION = u"Database corrupted: no data section found."_s;

    class GeoIPDatabaseBroken : public ::testing::TestWithParam<BrokenCase> {};
}

TEST_P(GeoIPDatabaseBroken, FailsWithItsReason)
{
    QString error;
    // The message is compared in full, so rewording one in the loader means changing it here as
    // well.
    EXPECT_FALSE(load(GetParam().make(), &error));
    EXPECT_EQ(error, GetParam().error);
}

// The marker is 14 bytes long: replacing it by 14 letters shifts nothing, and left(... + 14) keeps
// it while new content follows. Appending 128 KiB pushes the marker out of the searched window. An
// unreadable extra entry spoils the whole metadata map, which is why that case reports a missing
// major version. A node takes 6 bytes, two records of 24 bits, so nodeCount * 6 + 15 is the last
// byte of the 16-byte separator behind the tree.
INSTANTIATE_TEST_SUITE_P(Cases, GeoIPDatabaseBroken, ::testing::Values(
    BrokenCase {"Empty", []() -> QByteArray { return QByteArray(); }, NO_MAJOR_VERSION},
    BrokenCase {"NoMarker", []() -> QByteArray { QByteArray db = sampleWriter().build(); db.replace(MmdbWriter::metadataMarker(), "xxxxxxxxxxxxxx"); return db; }, NO_MAJOR_VERSION},
    BrokenCase {"MarkerBeforeLast128KiB", []() -> QByteArray { return sampleWriter().build() + QByteArray(128 * 1024, '\0'); }, NO_MAJOR_VERSION},
    BrokenCase {"MetadataNotAMap", []() -> QByteArray { const QByteArray db = sampleWriter().build(); return db.left(db.lastIndexOf(MmdbWriter::metadataMarker()) + 14) + W::string(u"x"_s); }, NO_MAJOR_VERSION},
    BrokenCase {"DamagedFieldInMetadata", []() -> QByteArray { return withMetadata(u"extra"_s, W::field(10, 0)); }, NO_MAJOR_VERSION},
    BrokenCase {"MetadataKeyNotAString", []() -> QByteArray { const QByteArray db = sampleWriter().build(); return db.left(db.lastIndexOf(MmdbWriter::metadataMarker()) + 14) + W::map({{W::uint16(1), W::uint16(2)}}); }, NO_MAJOR_VERSION},
    BrokenCase {"MajorVersionAsUInt32", []() -> QByteArray { return withMetadata(u"binary_format_major_version"_s, W::uint32(2)); }, u"Metadata error: 'binary_format_major_version' entry has invalid type."_s},
    BrokenCase {"NoMinorVersion", []() -> QByteArray { return withoutMetadata(u"binary_format_minor_version"_s); }, u"Metadata error: 'binary_format_minor_version' entry not found."_s},
    BrokenCase {"Version3Point1", []() -> QByteArray { MmdbWriter w = sampleWriter(); w.setMetadata(u"binary_format_major_version"_s, W::uint16(3)); w.setMetadata(u"binary_format_minor_version"_s, W::uint16(1)); return w.build(); }, u"Unsupported database version: 3.1"_s},
    BrokenCase {"IPVersion4", []() -> QByteArray { return withMetadata(u"ip_version"_s, W::uint16(4)); }, u"Unsupported IP version: 4"_s},
    BrokenCase {"RecordSize28", []() -> QByteArray { return withMetadata(u"record_size"_s, W::uint16(28)); }, u"Unsupported record size: 28"_s},
    BrokenCase {"RecordSize32", []() -> QByteArray { return withMetadata(u"record_size"_s, W::uint16(32)); }, u"Unsupported record size: 32"_s},
    BrokenCase {"NodeCountAsUInt16", []() -> QByteArray { return withMetadata(u"node_count"_s, W::uint16(3)); }, u"Metadata error: 'node_count' entry has invalid type."_s},
    BrokenCase {"NoDatabaseType", []() -> QByteArray { return withoutMetadata(u"database_type"_s); }, u"Metadata error: 'database_type' entry not found."_s},
    BrokenCase {"BuildEpochAsUInt32", []() -> QByteArray { return withMetadata(u"build_epoch"_s, W::uint32(5)); }, u"Metadata error: 'build_epoch' entry has invalid type."_s},
    BrokenCase {"LanguagesAsMap", []() -> QByteArray { return withMetadata(u"languages"_s, W::map({})); }, u"Metadata error: 'languages' entry has invalid type."_s},
    BrokenCase {"DescriptionAsArray", []() -> QByteArray { return withMetadata(u"description"_s, W::array({})); }, u"Metadata error: 'description' entry has invalid type."_s},
    BrokenCase {"TreeLargerThanFile", []() -> QByteArray { return withMetadata(u"node_count"_s, W::uint32(0xFFFFFFFF)); }, NO_DATA_SECTION},
    BrokenCase {"NonZeroSeparator", []() -> QByteArray { MmdbWriter w = sampleWriter(); QByteArray db = w.build(); db[w.nodeCount() * 6 + 15] = 1; return db; }, NO_DATA_SECTION},
    BrokenCase {"TooLarge", []() -> QByteArray { return paddedTo(sampleWriter().build(), GeoIPDatabase::MAX_FILE_SIZE + 1); }, u"Unsupported database file size."_s}
), [](const auto &info) { return std::string(info.param.name); });

TEST(GeoIPDatabase, OptionalMetadataAndAnyMinorVersionLoad)
{
    // These two may be absent, though the cases above refuse them when they are present with the
    // wrong type. A minor version of 7 loads, whereas a missing one is refused.
    MmdbWriter writer = sampleWriter();
    writer.removeMetadata(u"languages"_s);
    writer.removeMetadata(u"description"_s);
    writer.setMetadata(u"binary_format_minor_version"_s, W::uint16(7));
    EXPECT_TRUE(load(writer.build()));
}

TEST(GeoIPDatabase, TheLastMarkerInTheWindowHoldsTheMetadata)
{
    MmdbWriter older = sampleWriter();
    older.setMetadata(u"database_type"_s, W::string(u"Older"_s));
    const QByteArray olderBytes = older.build();
    const QByteArray olderMetadata = olderBytes.mid(olderBytes.lastIndexOf(MmdbWriter::metadataMarker()));

    MmdbWriter newer = sampleWriter();
    newer.setMetadata(u"database_type"_s, W::string(u"Newer"_s));
    const QByteArray newerBytes = newer.build();
    const qsizetype marker = newerBytes.lastIndexOf(MmdbWriter::metadataMarker());

    // The older section, with its own marker, goes between the data and the newer section. A
    // search that stopped at the first marker would report Older.
    const std::unique_ptr<GeoIPDatabase> db = load(newerBytes.left(marker) + olderMetadata + newerBytes.mid(marker));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->databaseType(), u"Newer"_s);
}

TEST(GeoIPDatabase, FileSizeLimitIsCheckedBeforeReading)
{
    TestUtils::Sandbox sandbox;
    const QByteArray database = sampleWriter().build();

    QString error;
    const QString atLimit = sandbox.writeFile(u"at-limit.mmdb"_s, paddedTo(database, GeoIPDatabase::MAX_FILE_SIZE));
    EXPECT_TRUE(GeoIPDatabase::loadFromFile(Path(atLimit), error)) << error.toStdString();

    // Refused on its size alone, before it is opened.
    const QString pastLimit = sandbox.writeFile(u"past-limit.mmdb"_s, paddedTo(database, GeoIPDatabase::MAX_FILE_SIZE + 1));
    EXPECT_FALSE(GeoIPDatabase::loadFromFile(Path(pastLimit), error));
    EXPECT_EQ(error, u"Unsupported database file size."_s);

    EXPECT_FALSE(GeoIPDatabase::loadFromFile(Path(sandbox.filePath(u"missing.mmdb"_s)), error));
    EXPECT_EQ(error, u"No such file or directory"_s);

    // Nothing that is no regular file is opened: a FIFO would block for ever.
    const QString fifo = sandbox.filePath(u"fifo.mmdb"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Size alone cannot rule these out: /dev/zero, for one, reports no length and never stops
    // giving bytes. The kind of file therefore has to be checked before any reading.
    for (const QString &path : {fifo, sandbox.path(), u"/dev/zero"_s})
    {
        EXPECT_FALSE(GeoIPDatabase::loadFromFile(Path(path), error)) << path.toStdString();
        EXPECT_EQ(error, u"not a regular file"_s) << path.toStdString();
    }
}

namespace
{
    // The record is built by a function that is told its offset, which lets a record refer to
    // itself. An empty code means that the lookup must find no country.
    struct RecordCase
    {
        const char *name;
        // The record to look up, given the offset it will have in the data section.
        std::function<QByteArray (quint32 offset)> record;
        QString code;
    };

    class GeoIPDatabaseRecord : public ::testing::TestWithParam<RecordCase> {};

    // The extra entries go in front of the country, so the decoder has to get past them, with the
    // right length for each, before it meets PL.
    QByteArray countryMapWith(const QList<MmdbWriter::Entry> &extra)
    {
        QList<MmdbWriter::Entry> entries = extra;
        entries.append({W::string(u"country"_s), W::map({{W::string(u"iso_code"_s), W::string(u"PL"_s)}})});
        return W::map(entries);
    }
}

TEST_P(GeoIPDatabaseRecord, DecodesToItsCountryOrNothing)
{
    // The first record (offset 0) is DE, so that pointers have a target.
    MmdbWriter writer = sampleWriter();
    const QByteArray first = MmdbWriter::countryRecord(u"DE"_s);
    const QByteArray pointerToFirst = W::pointer(0);
    writer.insert(u"10.0.0.0/8"_s, pointerToFirst);
    // The data section holds DE, US, FR and the pointer in order of insertion, so the sum of their
    // sizes is where the next record begins. A record added to the sample has to be added to this
    // sum too, or the self-referring case would point somewhere else.
    const quint32 offset = static_cast<quint32>(first.size() + pointerToFirst.size()
            + W::countryRecord(u"US"_s).size() + W::countryRecord(u"FR"_s).size());
    writer.insert(u"11.0.0.0/8"_s, GetParam().record(offset));

    const std::unique_ptr<GeoIPDatabase> db = load(writer.build());
    ASSERT_TRUE(db);
    EXPECT_EQ(lookup(*db, "11.1.2.3"), GetParam().code);
    // Asked again (cached, or decoded anew): the same answer.
    EXPECT_EQ(lookup(*db, "11.3.2.1"), GetParam().code);
    // A record that cannot be decoded must not affect its neighbours, nor the DE record that some
    // cases point to.
    EXPECT_EQ(lookup(*db, "1.2.3.4"), u"DE"_s);
}

// An entry that cannot be decoded makes the whole record yield nothing, even though the country
// stands intact behind it, while readable values of no interest are stepped over. Lengths up to 28
// fit into the control byte; 40 takes one byte more (40 - 29 = 11) and 300 takes two (300 - 285 =
// 15). PointerInsideMap puts the complete DE record where the inner map belongs, so iso_code sits
// one level too deep. A pointer to a record is followed, but one that leads to another pointer
// gives nothing.
INSTANTIATE_TEST_SUITE_P(Cases, GeoIPDatabaseRecord, ::testing::Values(
    RecordCase {"Plain", [](quint32) -> QByteArray { return W::countryRecord(u"PL"_s); }, u"PL"_s},
    RecordCase {"NoIsoCode", [](quint32) -> QByteArray { return W::map({{W::string(u"country"_s), W::map({})}}); }, QString()},
    RecordCase {"NoCountry", [](quint32) -> QByteArray { return W::map({{W::string(u"continent"_s), W::map({})}}); }, QString()},
    RecordCase {"IsoCodeNotText", [](quint32) -> QByteArray { return W::map({{W::string(u"country"_s), W::map({{W::string(u"iso_code"_s), W::uint16(5)}})}}); }, QString()},
    RecordCase {"Array", [](quint32) -> QByteArray { return W::array({W::string(u"PL"_s)}); }, QString()},
    RecordCase {"String", [](quint32) -> QByteArray { return W::string(u"PL"_s); }, QString()},
    RecordCase {"EndMarker", [](quint32) -> QByteArray { return W::field(13, 0); }, QString()},
    RecordCase {"MapWithUInt128", [](quint32) -> QByteArray { return countryMapWith({{W::string(u"x"_s), W::field(10, 0)}}); }, QString()},
    RecordCase {"MapWithCacheContainer", [](quint32) -> QByteArray { return countryMapWith({{W::string(u"x"_s), W::field(12, 0)}}); }, QString()},
    RecordCase {"MapKeyNotText", [](quint32) -> QByteArray { return countryMapWith({{W::uint32(1), W::boolean(true)}}); }, QString()},
    RecordCase {"DoubleOfSize4", [](quint32) -> QByteArray { return countryMapWith({{W::string(u"x"_s), W::field(3, 4, "\0\0\0\0")}}); }, QString()},
    RecordCase {"EveryValueType", [](quint32) -> QByteArray { return countryMapWith({
            {W::string(u"d"_s), W::doubleValue(1.5)}, {W::string(u"f"_s), W::floatValue(2.5F)},
            {W::string(u"b"_s), W::bytes("\x01\x02")}, {W::string(u"i"_s), W::int32(-7)},
            {W::string(u"u"_s), W::uint64(1ULL << 40)}, {W::string(u"t"_s), W::boolean(true)},
            {W::string(u"n"_s), W::boolean(false)}, {W::string(u"l"_s), W::string(QString(300, u'x'))}}); }, u"PL"_s},
    RecordCase {"ArrayOf40WithExtendedType", [](quint32) -> QByteArray {
            QList<QByteArray> values(40, W::uint16(1));
            return countryMapWith({{W::string(u"a"_s), W::array(values)}}); }, u"PL"_s},
    // Size 3 is too wide for a uint16: it reads as 0 and the next field starts
    // where its payload would have been.
    RecordCase {"UInt16OfSize3", [](quint32) -> QByteArray {
            return W::field(7, 2, W::string(u"x"_s) + W::field(5, 3)
                    + W::string(u"country"_s) + W::map({{W::string(u"iso_code"_s), W::string(u"PL"_s)}})); }, u"PL"_s},
    RecordCase {"Pointer", [](quint32) -> QByteArray { return W::pointer(0); }, u"DE"_s},
    RecordCase {"PointerInsideMap", [](quint32) -> QByteArray {
            return W::map({{W::string(u"country"_s), W::pointer(0)}}); }, QString()},
    RecordCase {"PointerToPointer", [](quint32) -> QByteArray {
            // The third record after DE, US and FR is the pointer to DE.
            return W::pointer(static_cast<quint32>(W::countryRecord(u"DE"_s).size()
                    + W::countryRecord(u"US"_s).size() + W::countryRecord(u"FR"_s).size())); }, QString()},
    RecordCase {"PointerPastTheEnd", [](quint32) -> QByteArray { return W::pointer(0x7FFFFFF0); }, QString()},
    // A map that holds itself must end, not recurse without bound.
    RecordCase {"MapHoldingItself", [](quint32 offset) -> QByteArray {
            return W::map({{W::string(u"self"_s), W::pointer(offset)}, {W::string(u"other"_s), W::pointer(offset)}}); }, QString()},
    RecordCase {"StringPastTheEnd", [](quint32) -> QByteArray { return W::field(2, 70000); }, QString()}
), [](const auto &info) { return std::string(info.param.name); });
