/*
 * Checks the readers of the DAT and P2P text lists and of the binary P2B list, then the thread
 * that picks a reader by file extension and reports by signal. A reader fills an IPFilterRanges
 * and returns a rule count and a failed flag; the tests install the ranges in a libtorrent filter
 * and ask it about single addresses. Errors are checked through the critical log lines, so a fresh
 * profile goes with each test or loop pass that compares them. In the thread tests the signals are
 * awaited first and the ranges taken afterwards.
 */
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/path.h"
#include "ipfilter/filterparserthread.h"
#include "ipfilter/ipfilterparser.h"
#include "ipfilter/ipfilterranges.h"
#include "support/logmessages.h"
#include "support/tempprofile.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    enum class Format
    {
        DAT,
        P2P
    };

    struct TextCase
    {
        const char *name;
        Format format;
        QByteArray content;
        // Counts the blocking ranges accepted, not the addresses or merged blocks:
        // datOverlappingRanges gives 2 although its ranges overlap. Allowed and refused lines add
        // nothing.
        int ruleCount;
        QStringList blocked;
        QStringList allowed;
        // Critical log lines, in order.
        QStringList errors;
        // No line gave a range, and some were malformed.
        bool failed = false;
    };

    // gtest finds this by argument-dependent lookup and prints the name in place of a byte dump of
    // the struct.
    void PrintTo(const TextCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    // Asks the engine's filter built from the ranges, as the session installs it.
    bool isBlocked(const IPFilterRanges &ranges, const QString &ip)
    {
        // A new filter lets every address through, so a blocked answer can come only from the
        // ranges. access() returns flags, hence the mask.
        lt::ip_filter filter;
        ranges.blockIn(filter);
        return (filter.access(lt::make_address(ip.toStdString())) & lt::ip_filter::blocked) != 0;
    }

    IPFilterParser::Result parse(const Format format, const QByteArray &content, IPFilterRanges &ranges)
    {
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        // Stays false, so the parse runs to the end of the buffer.
        const std::atomic_bool abort = false;
        return (format == Format::DAT)
            ? IPFilterParser::parseDATFilterFile(buffer, ranges, abort)
            : IPFilterParser::parseP2PFilterFile(buffer, ranges, abort);
    }

    class IPFilterTextTest : public ::testing::TestWithParam<TextCase>
    {
    protected:
        TempProfile m_profile;
    };
}

TEST_P(IPFilterTextTest, ParsesLines)
{
    const TextCase &c = GetParam();
    IPFilterRanges ranges;
    const IPFilterParser::Result result = parse(c.format, c.content, ranges);
    EXPECT_EQ(result.ruleCount, c.ruleCount);
    EXPECT_EQ(result.failed, c.failed);
    for (const QString &ip : c.blocked)
        EXPECT_TRUE(isBlocked(ranges, ip)) << qPrintable(ip);
    for (const QString &ip : c.allowed)
        EXPECT_FALSE(isBlocked(ranges, ip)) << qPrintable(ip);
    // The whole list is compared, so a surplus message or another order fails as well.
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Lines, IPFilterTextTest, ::testing::Values(
    TextCase {"datRangeWithLeadingZeros", Format::DAT, "001.002.003.004 - 001.002.003.255 , 000 , Some text\n", 1
        , {u"1.2.3.4"_s, u"1.2.3.255"_s}, {u"1.2.3.3"_s, u"1.2.4.0"_s}, {}},
    TextCase {"datAccessLevels", Format::DAT, "1.0.0.0 - 1.0.0.255 , 128 , allowed\n2.0.0.0 - 2.0.0.255 , 127 , blocked\n"
        "3.0.0.0 - 3.0.0.255 , -1 , negative\n4.0.0.0 - 4.0.0.255 , , empty\n", 3
        , {u"2.0.0.1"_s, u"3.0.0.1"_s, u"4.0.0.1"_s}, {u"1.0.0.1"_s}, {}},
    TextCase {"datWithoutComma", Format::DAT, "1.0.0.0 - 1.0.0.255\r\n", 1, {u"1.0.0.0"_s, u"1.0.0.255"_s}, {u"1.0.1.0"_s}, {}},
    TextCase {"datCommentsAndEmptyLine", Format::DAT, "# comment - 1.2.3.4\n// also 5.6.7.8 - 5.6.7.9\n\n9.9.9.9 - 9.9.9.9 , 0 , x", 1
        , {u"9.9.9.9"_s}, {u"1.2.3.4"_s, u"5.6.7.8"_s}, {u"IP filter line 3 is malformed."_s}},
    TextCase {"datIPv6", Format::DAT, "2001:db8::1 - 2001:db8::ff , 0 , v6\n", 1, {u"2001:db8::80"_s}, {u"2001:db8::100"_s}, {}},
    TextCase {"datMixedFamilies", Format::DAT, "1.2.3.4 - ::1 , 0 , mixed\n", 0, {}, {u"1.2.3.4"_s}
        , {u"IP filter line 1 is malformed. One IP is IPv4 and the other is IPv6!"_s}, true},
    TextCase {"datBadAddresses", Format::DAT, "x - 1.2.3.4\n1.2.3.4 - 1.2.3\n", 0, {}, {u"1.2.3.4"_s}
        , {u"IP filter line 1 is malformed. Start IP of the range is malformed."_s
            , u"IP filter line 2 is malformed. End IP of the range is malformed."_s}, true},
    // No rule, but nothing malformed either: a list emptied on purpose.
    TextCase {"datOnlyCommentsAndAllowedRanges", Format::DAT, "# nothing blocked\n1.0.0.0 - 1.0.0.255 , 200 , allowed\n", 0
        , {}, {u"1.0.0.1"_s}, {}},
    TextCase {"datEmpty", Format::DAT, "", 0, {}, {}, {}},
    // A reversed range would corrupt the engine's table: refused, the next line still counts.
    TextCase {"datReversedRange", Format::DAT, "1.2.3.255 - 1.2.3.0 , 0 , reversed\n5.0.0.0 - 5.0.0.9 , 0 , fine\n", 1
        , {u"5.0.0.5"_s}, {u"1.2.3.100"_s}
        , {u"IP filter exception thrown for line 1. Exception is: The start IP of the range is above its end IP"_s}},
    TextCase {"datOverlappingRanges", Format::DAT, "1.0.0.0 - 1.0.0.100\n1.0.0.50 - 1.0.0.200\n", 2
        , {u"1.0.0.0"_s, u"1.0.0.200"_s}, {u"1.0.0.201"_s}, {}},
    TextCase {"datSevenBadLines", Format::DAT, "a\nb\n1.1.1.1 - 1.1.1.1\nc\nd\ne\nf\ng\n", 1, {u"1.1.1.1"_s}, {}
        , {u"IP filter line 1 is malformed."_s, u"IP filter line 2 is malformed."_s, u"IP filter line 4 is malformed."_s
            , u"IP filter line 5 is malformed."_s, u"IP filter line 6 is malformed."_s
            , u"2 extra IP filter parsing errors occurred."_s}},
    // Access levels read as strtol reads them: a sign, leading zeros, overflow, text behind.
    TextCase {"datAccessLevelSpellings", Format::DAT, "1.0.0.0 - 1.0.0.9 , +128 , x\n2.0.0.0 - 2.0.0.9 , 0128 , x\n"
        "3.0.0.0 - 3.0.0.9 ,  127  , x\n4.0.0.0 - 4.0.0.9 , 12abc , x\n5.0.0.0 - 5.0.0.9 , 99999999999999999999 , x\n"
        "6.0.0.0 - 6.0.0.9 , -99999999999999999999 , x\n7.0.0.0 - 7.0.0.9 ,\t200, x\n8.0.0.0 - 8.0.0.9 , 1000000000 , x\n"
        "9.0.0.0 - 9.0.0.9 , - 5 , x\n", 4
        , {u"3.0.0.1"_s, u"4.0.0.1"_s, u"6.0.0.1"_s, u"9.0.0.1"_s}
        , {u"1.0.0.1"_s, u"2.0.0.1"_s, u"5.0.0.1"_s, u"7.0.0.1"_s, u"8.0.0.1"_s}, {}},
    // Addresses beside the plain form: each end by the reader it needs.
    TextCase {"datOddAddressSpellings", Format::DAT, "+1.2.3.4 - 1.2.3.4.5\n0001.0.0.1 - 1.0.0.0010\n2.0.0.1 - 2.0.0.256\n"
        "3.0.0.1x - 3.0.0.2\n::ffff:4.0.0.1 - ::ffff:4.0.0.9\n", 3
        , {u"1.2.3.4"_s, u"1.0.0.5"_s, u"1.0.0.10"_s, u"::ffff:4.0.0.5"_s}, {u"1.2.3.5"_s, u"1.0.0.11"_s, u"2.0.0.1"_s, u"3.0.0.1"_s}
        , {u"IP filter line 3 is malformed. End IP of the range is malformed."_s
            , u"IP filter line 4 is malformed. Start IP of the range is malformed."_s}},
    TextCase {"datReversedSpellings", Format::DAT, "001.002.003.009 - 1.2.3.1\n2001:db8::9 - 2001:db8::1\n1.2.3.4 - 1.2.3.4\n", 1
        , {u"1.2.3.4"_s}, {u"1.2.3.5"_s, u"2001:db8::5"_s}
        , {u"IP filter exception thrown for line 1. Exception is: The start IP of the range is above its end IP"_s
            , u"IP filter exception thrown for line 2. Exception is: The start IP of the range is above its end IP"_s}},
    TextCase {"datRangesInAnyOrder", Format::DAT, "9.0.0.0 - 9.0.0.9\n1.0.0.0 - 1.0.0.9\n1.0.0.10 - 1.0.0.20\n"
        "2001:db8::10 - 2001:db8::20\n2001:db8::1 - 2001:db8::f\n1.0.0.5 - 1.0.0.6\n", 6
        , {u"1.0.0.0"_s, u"1.0.0.15"_s, u"1.0.0.20"_s, u"9.0.0.9"_s, u"2001:db8::1"_s, u"2001:db8::20"_s}
        , {u"1.0.0.21"_s, u"8.255.255.255"_s, u"9.0.0.10"_s, u"2001:db8::"_s, u"2001:db8::21"_s}, {}},
    TextCase {"p2pLastColonEndsDescription", Format::P2P, "Some: name:1.2.3.0-1.2.3.255\n", 1
        , {u"1.2.3.0"_s, u"1.2.3.255"_s}, {u"1.2.4.0"_s}, {}},
    TextCase {"p2pSpacesAndCarriageReturns", Format::P2P, "a - b: c : 010.000.000.001 - 010.000.000.009 \r\n", 1
        , {u"10.0.0.1"_s, u"10.0.0.9"_s}, {u"10.0.0.10"_s}, {}},
    TextCase {"p2pGarbage", Format::P2P, "# comment\nno colon\nname:1.2.3.4\n\nname:1.2.3.4-1.2.3.x\n", 0, {}, {u"1.2.3.4"_s}
        , {u"IP filter line 2 is malformed."_s, u"IP filter line 3 is malformed."_s, u"IP filter line 4 is malformed."_s
            , u"IP filter line 5 is malformed. End IP of the range is malformed."_s}, true},
    // An error page saved as the list.
    TextCase {"p2pHtmlPage", Format::P2P, "<html>\n<head><title>404 Not Found</title></head>\n</html>\n", 0, {}, {}
        , {u"IP filter line 1 is malformed."_s, u"IP filter line 2 is malformed."_s, u"IP filter line 3 is malformed."_s}
        , true},
    // The last colon falls inside the address: the format has no room for IPv6.
    TextCase {"p2pIPv6", Format::P2P, "v6:2001:db8::1-2001:db8::2\n", 0, {}, {u"2001:db8::1"_s}
        , {u"IP filter line 1 is malformed."_s}, true},
    TextCase {"p2pReversedRange", Format::P2P, "r:9.0.0.9-9.0.0.1\n", 0, {}, {u"9.0.0.5"_s}
        , {u"IP filter exception thrown for line 1. Exception is: The start IP of the range is above its end IP"_s}, true}
), [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST(IPFilterParserTest, ParsesAddresses)
{
    const std::vector<std::pair<const char *, const char *>> cases {
        {"1.2.3.4", "1.2.3.4"}, {"001.002.003.004", "1.2.3.4"}, {"1.2.3.4.5", "1.2.3.4"}, {"1..3.4", "1.0.3.4"}
        , {"2001:DB8::1", "2001:db8::1"}, {"::1", "::1"}, {"1.2.3", nullptr}, {"256.1.1.1", nullptr}, {"1.2.3.", nullptr}
        , {"", nullptr}, {"-1.2.3.4", nullptr}, {"garbage", nullptr}
        // What the C library's number reader accepts in a part, and what it does not.
        , {"+1.2.3.4", "1.2.3.4"}, {"1. 2.3.4", "1.2.3.4"}, {"0001.2.3.4", "1.2.3.4"}, {"1.2.3.0004", "1.2.3.4"}
        , {"1.2.3.4.x", "1.2.3.4"}, {"255.255.255.255", "255.255.255.255"}, {"0.0.0.0", "0.0.0.0"}
        , {"1.2.3.4x", nullptr}, {"1.2.3.256", nullptr}, {"1.2.3.1000", nullptr}, {"1.2.3.4 ", nullptr}
        , {"1.2.3.-0", "1.2.3.0"}, {"::ffff:1.2.3.4", "::ffff:1.2.3.4"}};
    for (const auto &[text, expected] : cases)
    {
        lt::address address;
        const bool parsed = IPFilterParser::parseIPAddress(text, address);
        EXPECT_EQ(parsed, expected != nullptr) << text;
        // A wrong verdict was reported above already. Both conditions are needed here: address is
        // set only after a successful parse, and a null expected must not be compared with a
        // string.
        if (parsed && expected)
        {
            EXPECT_EQ(address.to_string(), expected) << text;
        }
    }
}

TEST(IPFilterParserTest, CutsLinesLongerThanTheBuffer)
{
    const TempProfile profile;
    // The first line fills the buffer; its rest is read as a line of its own.
    QByteArray content(2 * 1024 * 1024 - 1, 'x');
    // The filler is 2,097,151 bytes long, so the cut falls exactly before the first address. With
    // one byte less the address would lose its first digit to the filler, and with one more it
    // would begin with an x; either way only one rule would be left.
    content += "1.2.3.4 - 1.2.3.4\n5.6.7.8 - 5.6.7.8\n";
    IPFilterRanges ranges;
    EXPECT_EQ(parse(Format::DAT, content, ranges).ruleCount, 2);
    EXPECT_TRUE(isBlocked(ranges, u"1.2.3.4"_s));
    EXPECT_TRUE(isBlocked(ranges, u"5.6.7.8"_s));
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical), QStringList {u"IP filter line 1 is malformed."_s});
}

// The readers drop carriage returns themselves, so a device not opened as
// text reads as one that is; the buffer is still filled before a long line is
// cut.
TEST(IPFilterParserTest, DropsCarriageReturnsAsTextDevicesDo)
{
    QByteArray content;
    for (int i = 0; i < 2 * 1024 * 1024 - 1; ++i)
    {
        // Puts a carriage return before every thousandth x, from the first on: 2,098 of them,
        // beside an unchanged 2,097,151 x's. If they took up room in the buffer, the cut would
        // come 2,098 bytes too early and the first address would still have x's in front of it.
        if ((i % 1000) == 0)
            content += '\r';
        content += 'x';
    }
    content += "1.2.3.4 - 1.2.3.4\r\n5.6.7.2\r5 - 5.6.7.25\r\n\r\n";

    for (const QIODevice::OpenMode mode : {QIODevice::OpenMode(QIODevice::ReadOnly), (QIODevice::ReadOnly | QIODevice::Text)})
    {
        const TempProfile profile;
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(mode);
        IPFilterRanges ranges;
        const std::atomic_bool abort = false;
        EXPECT_EQ(IPFilterParser::parseDATFilterFile(buffer, ranges, abort).ruleCount, 2);
        EXPECT_TRUE(isBlocked(ranges, u"1.2.3.4"_s));
        EXPECT_TRUE(isBlocked(ranges, u"5.6.7.25"_s));
        EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical)
            , (QStringList {u"IP filter line 1 is malformed."_s, u"IP filter line 4 is malformed."_s}));
    }
}

namespace
{
    struct P2BRange
    {
        QByteArray name;
        quint32 first;
        quint32 last;
    };

    // Builds a P2B file in memory. Versions 1 and 2 store name, start and end together per range;
    // version 3 stores a counted table of names first, then a counted table of ranges that refer
    // to the names by index.
    QByteArray p2bFile(const int version, const QList<P2BRange> &ranges)
    {
        QByteArray data;
        QDataStream stream {&data, QIODevice::WriteOnly};
        // Written raw because operator<< would put a length in front. The seven bytes place the
        // version at index 7, where RefusesBrokenP2BFiles overwrites it.
        stream.writeRawData("\xFF\xFF\xFF\xFFP2B", 7);
        stream << quint8(version);
        if (version < 3)
        {
            for (const P2BRange &range : ranges)
            {
                // One byte more than the name's size takes in the terminating zero that QByteArray
                // keeps behind its data; it ends the name in the file.
                stream.writeRawData(range.name.constData(), static_cast<int>(range.name.size() + 1));
                // QDataStream writes big-endian by default, so 0x01020300 becomes the bytes 1, 2,
                // 3, 0, the order in which the address is read.
                stream << range.first << range.last;
            }
            return data;
        }

        stream << quint32(ranges.size());
        for (const P2BRange &range : ranges)
            stream.writeRawData(range.name.constData(), static_cast<int>(range.name.size() + 1));
        stream << quint32(ranges.size());
        // The index i links each range to the name at the same place in the table written above.
        for (qsizetype i = 0; i < ranges.size(); ++i)
            stream << quint32(i) << ranges[i].first << ranges[i].last;
        return data;
    }

    IPFilterParser::Result parseP2B(const QByteArray &content, IPFilterRanges &ranges)
    {
        QBuffer buffer;
        buffer.setData(content);
        // Opened without text mode, unlike in parse(): the data is binary, and a byte 0x0D inside
        // an address must not be dropped as a carriage return.
        buffer.open(QIODevice::ReadOnly);
        const std::atomic_bool abort = false;
        return IPFilterParser::parseP2BFilterFile(buffer, ranges, abort);
    }

    const QString P2B_ERROR = u"Parsing Error: The filter file is not a valid PeerGuardian P2B file."_s;
    // 1.2.3.0 - 1.2.3.255, 10.0.0.1 - 10.0.0.1, and a reversed range the engine could not take.
    const QList<P2BRange> P2B_RANGES {{"first", 0x01020300, 0x010203FF}, {"second", 0x0A000001, 0x0A000001}
        , {"reversed", 0x05000009, 0x05000001}};
}

TEST(IPFilterParserTest, ReadsP2BVersions)
{
    for (const int version : {1, 2, 3})
    {
        const TempProfile profile;
        IPFilterRanges ranges;
        const IPFilterParser::Result result = parseP2B(p2bFile(version, P2B_RANGES), ranges);
        // Two of the three ranges count. The reversed one is left out without a log line and
        // without failing the list, whereas the text readers log an error for such a range.
        EXPECT_EQ(result.ruleCount, 2) << version;
        EXPECT_FALSE(result.failed) << version;
        EXPECT_TRUE(isBlocked(ranges, u"1.2.3.128"_s)) << version;
        EXPECT_TRUE(isBlocked(ranges, u"10.0.0.1"_s)) << version;
        EXPECT_FALSE(isBlocked(ranges, u"10.0.0.2"_s)) << version;
        // Lies between the two ends of the reversed range, so it would be blocked if the ends had
        // been swapped instead.
        EXPECT_FALSE(isBlocked(ranges, u"5.0.0.5"_s)) << version;
        EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Critical).isEmpty()) << version;
    }
}

namespace
{
    // Hands out the data a few bytes per read, as a pipe or a slow disk may.
    class ChunkedDevice final : public QIODevice
    {
    public:
        ChunkedDevice(const QByteArray &data, const qint64 chunkSize)
            : m_data {data}
            , m_chunkSize {chunkSize}
        {
        }

        // A sequential device has no size to ask for and cannot seek, so the reader has to get by
        // with what the reads deliver.
        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char *data, const qint64 maxSize) override
        {
            // The smallest of what is asked for, the chunk size and what is left. At the end of
            // the data this is 0, so m_position never passes the size and nothing is copied from
            // beyond it.
            const qint64 size = std::min({maxSize, m_chunkSize, (m_data.size() - m_position)});
            std::copy_n((m_data.constData() + m_position), size, data);
            m_position += size;
            return size;
        }

        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        QByteArray m_data;
        qint64 m_chunkSize;
        qint64 m_position = 0;
    };
}

TEST(IPFilterParserTest, ReadsP2BRecordsCutAcrossReads)
{
    for (const int version : {1, 3})
    {
        // Chunks of 1 and 3 bytes are shorter than a four-byte address, so numbers are split; 7
        // ends the first chunk right before the version byte. Versions 1 and 3 cover both file
        // layouts.
        for (const qint64 chunkSize : {1, 3, 7})
        {
            const TempProfile profile;
            ChunkedDevice device {p2bFile(version, P2B_RANGES), chunkSize};
            device.open(QIODevice::ReadOnly);
            IPFilterRanges ranges;
            const std::atomic_bool abort = false;
            const IPFilterParser::Result result = IPFilterParser::parseP2BFilterFile(device, ranges, abort);
            EXPECT_EQ(result.ruleCount, 2) << version << ' ' << chunkSize;
            EXPECT_FALSE(result.failed) << version << ' ' << chunkSize;
            EXPECT_TRUE(isBlocked(ranges, u"1.2.3.255"_s)) << version << ' ' << chunkSize;
            EXPECT_TRUE(isBlocked(ranges, u"10.0.0.1"_s)) << version << ' ' << chunkSize;
        }
    }
}

TEST(IPFilterParserTest, RefusesBrokenP2BFiles)
{
    const QByteArray valid = p2bFile(1, P2B_RANGES);
    QByteArray version4 = valid;
    version4[7] = 4;
    const QByteArray threeFF = valid.mid(1);

    // An unknown version, a header one 0xFF short, a header cut off, and no data at all. Here an
    // empty file is a failure, unlike an empty text list, because the header is missing.
    for (const QByteArray &content : {version4, threeFF, QByteArray("\xFF\xFF"), QByteArray()})
    {
        const TempProfile profile;
        IPFilterRanges ranges;
        const IPFilterParser::Result result = parseP2B(content, ranges);
        EXPECT_EQ(result.ruleCount, 0);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical), QStringList {P2B_ERROR});
    }

    // A record cut short: the ranges before it are read, but the list as a
    // whole has failed. Cut inside the second record's name (version 1) or
    // its range (version 3).
    for (const auto &[version, cut] : {std::pair {1, 30}, std::pair {3, 14}})
    {
        const TempProfile profile;
        IPFilterRanges ranges;
        const QByteArray data = p2bFile(version, P2B_RANGES);
        // Version 1 has 54 bytes: 8 of header, then records of 14, 15 and 17. Cutting 30 leaves
        // 24, the first record and two letters of the second name. Version 3 has 74: 38 up to the
        // ranges, then 12 for each. Cutting 14 leaves 60, the first range and 10 bytes of the
        // second. Both keep one whole range, but changing a name in P2B_RANGES moves these
        // positions.
        const IPFilterParser::Result result = parseP2B(data.left(data.size() - cut), ranges);
        EXPECT_EQ(result.ruleCount, 1) << version;
        EXPECT_TRUE(result.failed) << version;
        EXPECT_TRUE(isBlocked(ranges, u"1.2.3.0"_s)) << version;
        EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical), QStringList {P2B_ERROR}) << version;
    }
}

namespace
{
    class FilterParserThreadTest : public ::testing::Test
    {
    protected:
        // The signals of one parse of the file.
        void parseFile(const QString &fileName, const QByteArray &content)
        {
            // Null content, passed as {}, writes nothing and uses whatever is at the path, if
            // anything. An empty literal is not null and writes an empty file, so the two must not
            // be exchanged.
            const QString path = content.isNull() ? m_files.filePath(fileName) : m_files.writeFile(fileName, content);
            m_parser.processFilterFile(Path(path));
            // Either signal ends the wait, so one left in a spy from an earlier parse would end it
            // at once: tests clear or take them first. A failed assertion leaves this helper, not
            // the calling test.
            ASSERT_TRUE(TestUtils::waitFor([this] { return !m_parsedSpy.isEmpty() || !m_errorSpy.isEmpty(); }));
            // The signal may arrive while the thread is still finishing, so its end is awaited
            // before a test takes the ranges.
            ASSERT_TRUE(m_parser.wait(10000));
        }

        TempProfile m_profile;
        TestUtils::Sandbox m_files;
        FilterParserThread m_parser;
        QSignalSpy m_parsedSpy {&m_parser, &FilterParserThread::IPFilterParsed};
        QSignalSpy m_errorSpy {&m_parser, &FilterParserThread::IPFilterError};
    };
}

TEST_F(FilterParserThreadTest, ChoosesTheFormatByExtension)
{
    parseFile(u"LIST.P2P"_s, "name:1.2.3.0-1.2.3.255\n");
    ASSERT_EQ(m_parsedSpy.count(), 1);
    EXPECT_EQ(m_parsedSpy.takeFirst().first().toInt(), 1);
    EXPECT_TRUE(isBlocked(m_parser.takeRanges(), u"1.2.3.4"_s));
    EXPECT_TRUE(m_parser.hasCurrentResult());

    // Another file starts from an empty filter, even when the last one's
    // ranges were not taken.
    parseFile(u"LIST.P2P"_s, "name:1.2.3.0-1.2.3.255\n");
    m_parsedSpy.clear();
    EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Critical).isEmpty());

    // Any other extension names no format: read as none, the list would
    // block nothing, so it is an error (and the filter in force stays).
    parseFile(u"list.txt"_s, "name:1.2.3.0-1.2.3.255\n");
    EXPECT_TRUE(m_parsedSpy.isEmpty());
    EXPECT_EQ(m_errorSpy.count(), 1);
    EXPECT_FALSE(isBlocked(m_parser.takeRanges(), u"1.2.3.4"_s));
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical), QStringList {u"IP filter file \"%1\" is of no known format:"
        " only .dat, .p2p and .p2b files are read."_s.arg(m_files.filePath(u"list.txt"_s))});
}

TEST_F(FilterParserThreadTest, ReadsWindowsLineEnds)
{
    // A carriage return inside an address is dropped as well.
    parseFile(u"list.dat"_s, "1.0.0.0 - 1.0.0.2\r5 , 000 , x\r\n2.0.0.0 - 2.0.0.9\r\n");
    ASSERT_EQ(m_parsedSpy.count(), 1);
    EXPECT_EQ(m_parsedSpy.takeFirst().first().toInt(), 2);
    const IPFilterRanges ranges = m_parser.takeRanges();
    EXPECT_TRUE(isBlocked(ranges, u"1.0.0.25"_s));
    EXPECT_FALSE(isBlocked(ranges, u"1.0.0.26"_s));
    EXPECT_TRUE(isBlocked(ranges, u"2.0.0.9"_s));
    EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Critical).isEmpty());
}

TEST_F(FilterParserThreadTest, MissingOrUnreadableFileIsAnError)
{
    parseFile(u"missing.dat"_s, {});
    EXPECT_EQ(m_errorSpy.count(), 1);
    // A missing file is reported by the signal alone, while one that exists but cannot be opened
    // is logged too, as the second half shows.
    EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Critical).isEmpty());

    // A folder where the file should be cannot be opened for reading.
    m_errorSpy.clear();
    // Writing a file inside makes folder.p2b a directory, so the path exists and has a known
    // extension, and only opening it can fail.
    m_files.writeFile(u"folder.p2b/inside"_s, "x");
    parseFile(u"folder.p2b"_s, {});
    EXPECT_EQ(m_errorSpy.count(), 1);
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical)
        , QStringList {u"I/O Error: Could not open IP filter file in read mode."_s});
    EXPECT_TRUE(m_parsedSpy.isEmpty());
}

TEST_F(FilterParserThreadTest, ListOfNoRuleButMalformedLinesIsAnError)
{
    parseFile(u"page.p2p"_s, "<html><body>Service unavailable</body></html>\n");
    EXPECT_EQ(m_errorSpy.count(), 1);
    EXPECT_TRUE(m_parsedSpy.isEmpty());

    // Something in it, but no rule: as much an error.
    m_errorSpy.clear();
    // No line is malformed here, so the parser by itself would not call the list failed, as
    // datOnlyCommentsAndAllowedRanges shows. The thread is stricter and reports a list that has
    // content but no rule.
    parseFile(u"comments.p2p"_s, "# nothing\n");
    EXPECT_EQ(m_errorSpy.count(), 1);
    EXPECT_TRUE(m_parsedSpy.isEmpty());
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical).filter(u"gives no rule"_s).size(), 1);

    // Emptied on purpose: parsed, with no rule.
    m_errorSpy.clear();
    // The empty literal creates a file of 0 bytes, which counts as a valid list.
    parseFile(u"empty.p2p"_s, "");
    ASSERT_EQ(m_parsedSpy.count(), 1);
    EXPECT_EQ(m_parsedSpy.takeFirst().first().toInt(), 0);
    EXPECT_TRUE(m_errorSpy.isEmpty());
}

TEST_F(FilterParserThreadTest, NewFileCancelsTheRunningParse)
{
    // A sparse file far larger than any parse gets through before the next
    // file is asked for: only the abort can stop its parse in time.
    const QString hugePath = m_files.filePath(u"huge.dat"_s);
    QFile huge {hugePath};
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 64 GiB by size, though the file holds no written data. It reads as zeros without a line end,
    // so the abort has to work inside a line as well as between lines.
    ASSERT_TRUE(huge.resize(qint64 {64} * 1024 * 1024 * 1024));
    huge.close();

    // Not awaited, so the next request comes while this parse is running or about to start.
    m_parser.processFilterFile(Path(hugePath));
    parseFile(u"second.p2p"_s, "name:2.2.2.2-2.2.2.2\n");

    // One signal for two requests: a second one would mean that the cancelled parse had reported
    // as well.
    ASSERT_EQ(m_parsedSpy.count(), 1);
    EXPECT_EQ(m_parsedSpy.first().first().toInt(), 1);
    EXPECT_TRUE(isBlocked(m_parser.takeRanges(), u"2.2.2.2"_s));
    // The cancelled parse reports nothing, not even the failure its content would be.
    EXPECT_TRUE(m_errorSpy.isEmpty());
    // The cancelled request counts too: two files were asked for, and the second is the current
    // one.
    EXPECT_EQ(m_parser.currentParse(), 2);
}
