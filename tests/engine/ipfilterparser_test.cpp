/*
 * Runs IP filter lists in three formats, two textual and one binary, through the parser and
 * compares the outcome: number of rules, failure flag, addresses blocked in the libtorrent filter
 * and critical log messages. The text formats share one table of cases, while the binary files are
 * built in memory; small helpers wrap both in a QBuffer. The last group works a level higher: it
 * hands file paths to a parser thread and waits for one of its two signals before it looks at the
 * filter.
 */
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
#include "engine/filterparserthread.h"
#include "engine/ipfilterparser.h"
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
        // Lines that became blocking rules, not lines read. In datAccessLevels the levels 127, -1
        // and an empty one count while 128 does not, so four lines give 3.
        int ruleCount;
        QStringList blocked;
        QStringList allowed;
        // Critical log lines, in order.
        QStringList errors;
        // No line gave a range, and some were malformed.
        bool failed = false;
    };

    // GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of TextCase. Without it a failure would print the raw bytes of the case.
    void PrintTo(const TextCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    // access() returns flag bits, so the blocked bit is masked out first. make_address() throws on
    // malformed text, so sample addresses must be spelled correctly.
    bool isBlocked(const lt::ip_filter &filter, const QString &ip)
    {
        return (filter.access(lt::make_address(ip.toStdString())) & lt::ip_filter::blocked) != 0;
    }

    IPFilterParser::Result parse(const Format format, const QByteArray &content, lt::ip_filter &filter)
    {
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        const std::atomic_bool abort = false;
        return (format == Format::DAT)
            ? IPFilterParser::parseDATFilterFile(buffer, filter, abort)
            : IPFilterParser::parseP2PFilterFile(buffer, filter, abort);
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
    lt::ip_filter filter;
    const IPFilterParser::Result result = parse(c.format, c.content, filter);
    EXPECT_EQ(result.ruleCount, c.ruleCount);
    // Checked apart from the count because 0 rules need not mean failure: datEmpty gives none and
    // still succeeds.
    EXPECT_EQ(result.failed, c.failed);
    for (const QString &ip : c.blocked)
        EXPECT_TRUE(isBlocked(filter, ip)) << qPrintable(ip);
    for (const QString &ip : c.allowed)
        EXPECT_FALSE(isBlocked(filter, ip)) << qPrintable(ip);
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical), c.errors);
}

// The cases pin down how lenient each format is. A DAT line needs no access level: without a comma
// its range is blocked. A P2P line is split at its last colon, so its name may hold colons and
// hyphens. Lines starting with # are skipped silently, whereas an empty line is reported as
// malformed. The name of a case becomes part of the test's name, so it has to be unique and made
// of letters, digits or underscores.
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
    // A null second string marks text that must be refused. Accepted text comes back normalised:
    // leading zeros vanish, a fifth group is ignored and an empty group in the middle reads as 0,
    // so 1..3.4 becomes 1.0.3.4. An empty last group, as in 1.2.3., is still refused.
    const std::vector<std::pair<const char *, const char *>> cases {
        {"1.2.3.4", "1.2.3.4"}, {"001.002.003.004", "1.2.3.4"}, {"1.2.3.4.5", "1.2.3.4"}, {"1..3.4", "1.0.3.4"}
        , {"2001:DB8::1", "2001:db8::1"}, {"::1", "::1"}, {"1.2.3", nullptr}, {"256.1.1.1", nullptr}, {"1.2.3.", nullptr}
        , {"", nullptr}, {"-1.2.3.4", nullptr}, {"garbage", nullptr}};
    for (const auto &[text, expected] : cases)
    {
        lt::address address;
        const bool parsed = IPFilterParser::parseIPAddress(text, address);
        EXPECT_EQ(parsed, expected != nullptr) << text;
        // Comparing a string with a null pointer would crash the test instead of reporting the
        // mismatch that the check above has already recorded.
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
    // No line end separates the x characters from the first range, so in the file they form one
    // line. The range becomes a rule only because the parser cuts exactly there; the number of x
    // characters has to follow any change of that buffer's size.
    content += "1.2.3.4 - 1.2.3.4\n5.6.7.8 - 5.6.7.8\n";
    lt::ip_filter filter;
    EXPECT_EQ(parse(Format::DAT, content, filter).ruleCount, 2);
    EXPECT_TRUE(isBlocked(filter, u"1.2.3.4"_s));
    EXPECT_TRUE(isBlocked(filter, u"5.6.7.8"_s));
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Critical), QStringList {u"IP filter line 1 is malformed."_s});
}

namespace
{
    struct P2BRange
    {
        QByteArray name;
        quint32 first;
        quint32 last;
    };

    // Builds a P2B file. Versions 1 and 2 store each name directly before its range. Version 3
    // stores all names first and then the ranges, which refer to a name by index; each of the two
    // tables starts with its number of entries.
    QByteArray p2bFile(const int version, const QList<P2BRange> &ranges)
    {
        QByteArray data;
        QDataStream stream {&data, QIODevice::WriteOnly};
        // writeRawData() adds no length prefix, unlike streaming a C string with <<. Four 0xFF
        // bytes and three letters make 7, which puts the version at offset 7.
        stream.writeRawData("\xFF\xFF\xFF\xFFP2B", 7);
        stream << quint8(version);
        if (version < 3)
        {
            for (const P2BRange &range : ranges)
            {
                // The one byte beyond size() is the zero that QByteArray keeps after its data; it
                // ends the name in the file.
                stream.writeRawData(range.name.constData(), static_cast<int>(range.name.size() + 1));
                // QDataStream writes integers big-endian by default, so 0x01020300 is stored as 1,
                // 2, 3, 0, in the order of the address.
                stream << range.first << range.last;
            }
            return data;
        }

        stream << quint32(ranges.size());
        for (const P2BRange &range : ranges)
            stream.writeRawData(range.name.constData(), static_cast<int>(range.name.size() + 1));
        stream << quint32(ranges.size());
        for (qsizetype i = 0; i < ranges.size(); ++i)
            stream << quint32(i) << ranges[i].first << ranges[i].last;
        return data;
    }

    IPFilterParser::Result parseP2B(const QByteArray &content, lt::ip_filter &filter)
    {
        QBuffer buffer;
        buffer.setData(content);
        // Opened without text mode, whose line end translation could alter binary data.
        buffer.open(QIODevice::ReadOnly);
        const std::atomic_bool abort = false;
        return IPFilterParser::parseP2BFilterFile(buffer, filter, abort);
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
        lt::ip_filter filter;
        const IPFilterParser::Result result = parseP2B(p2bFile(version, P2B_RANGES), filter);
        // Three records give two rules: the reversed one is skipped without failing the file and
        // without a log message, whereas the text formats log a reversed range.
        EXPECT_EQ(result.ruleCount, 2) << version;
        EXPECT_FALSE(result.failed) << version;
        EXPECT_TRUE(isBlocked(filter, u"1.2.3.128"_s)) << version;
        EXPECT_TRUE(isBlocked(filter, u"10.0.0.1"_s)) << version;
        EXPECT_FALSE(isBlocked(filter, u"10.0.0.2"_s)) << version;
        EXPECT_FALSE(isBlocked(filter, u"5.0.0.5"_s)) << version;
        EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Critical).isEmpty()) << version;
    }
}

TEST(IPFilterParserTest, RefusesBrokenP2BFiles)
{
    const QByteArray valid = p2bFile(1, P2B_RANGES);
    QByteArray version4 = valid;
    // Writing detaches this copy from the shared data, so valid keeps its version 1.
    version4[7] = 4;
    const QByteArray threeFF = valid.mid(1);

    for (const QByteArray &content : {version4, threeFF, QByteArray("\xFF\xFF"), QByteArray()})
    {
        const TempProfile profile;
        lt::ip_filter filter;
        const IPFilterParser::Result result = parseP2B(content, filter);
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
        lt::ip_filter filter;
        const QByteArray data = p2bFile(version, P2B_RANGES);
        // Version 1 has 54 bytes: a header of 8, then records of 14, 15 and 17. Cutting 30 leaves
        // 24, which is the header, the first record and two letters of the second name. Version 3
        // ends in ranges of 12 bytes, so cutting 14 removes the third range and the last 2 bytes
        // of the second.
        const IPFilterParser::Result result = parseP2B(data.left(data.size() - cut), filter);
        // A failed result can still have added rules to the filter, so the count alone does not
        // tell whether a list was read completely.
        EXPECT_EQ(result.ruleCount, 1) << version;
        EXPECT_TRUE(result.failed) << version;
        EXPECT_TRUE(isBlocked(filter, u"1.2.3.0"_s)) << version;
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
            // Null content, passed as {}, means that nothing is written and the path is used as it
            // stands, for a missing file or a folder.
            const QString path = content.isNull() ? m_files.filePath(fileName) : m_files.writeFile(fileName, content);
            m_parser.processFilterFile(Path(path));
            // A signal in either spy ends the wait. The spies are not cleared here, so a test has
            // to empty them between two calls, with takeFirst() or clear(); otherwise an old
            // signal would end the next wait at once.
            ASSERT_TRUE(TestUtils::waitFor([this] { return !m_parsedSpy.isEmpty() || !m_errorSpy.isEmpty(); }));
            ASSERT_TRUE(m_parser.wait(10000));
        }

        TempProfile m_profile;
        TestUtils::Sandbox m_files;
        FilterParserThread m_parser;
        // The spies connect to the parser on construction, so they have to be declared after it.
        QSignalSpy m_parsedSpy {&m_parser, &FilterParserThread::IPFilterParsed};
        QSignalSpy m_errorSpy {&m_parser, &FilterParserThread::IPFilterError};
    };
}

TEST_F(FilterParserThreadTest, ChoosesTheFormatByExtension)
{
    parseFile(u"LIST.P2P"_s, "name:1.2.3.0-1.2.3.255\n");
    ASSERT_EQ(m_parsedSpy.count(), 1);
    EXPECT_EQ(m_parsedSpy.takeFirst().first().toInt(), 1);
    EXPECT_TRUE(isBlocked(m_parser.ipFilter(), u"1.2.3.4"_s));
    EXPECT_TRUE(m_parser.hasCurrentResult());

    // Another file starts from an empty filter.
    parseFile(u"list.txt"_s, "name:1.2.3.0-1.2.3.255\n");
    ASSERT_EQ(m_parsedSpy.count(), 1);
    // The same text that gave a rule as .p2p gives none as .txt, and this counts as a successful
    // parse, not as an error.
    EXPECT_EQ(m_parsedSpy.takeFirst().first().toInt(), 0);
    EXPECT_FALSE(isBlocked(m_parser.ipFilter(), u"1.2.3.4"_s));
    EXPECT_TRUE(m_errorSpy.isEmpty());
    EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Critical).isEmpty());
}

TEST_F(FilterParserThreadTest, MissingOrUnreadableFileIsAnError)
{
    parseFile(u"missing.dat"_s, {});
    EXPECT_EQ(m_errorSpy.count(), 1);
    EXPECT_TRUE(TestUtils::logMessagesOfType(Log::Critical).isEmpty());

    // A folder where the file should be cannot be opened for reading.
    m_errorSpy.clear();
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

    // Emptied on purpose: parsed, with no rule.
    m_errorSpy.clear();
    parseFile(u"empty.p2p"_s, "# nothing\n");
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
    // The qint64 keeps the product in 64 bits: 64 GiB is 2 to the power of 36 and would overflow
    // an int.
    ASSERT_TRUE(huge.resize(qint64 {64} * 1024 * 1024 * 1024));
    huge.close();

    // Not waited for, so that the next request meets a parse still under way.
    m_parser.processFilterFile(Path(hugePath));
    parseFile(u"second.p2p"_s, "name:2.2.2.2-2.2.2.2\n");

    ASSERT_EQ(m_parsedSpy.count(), 1);
    EXPECT_EQ(m_parsedSpy.first().first().toInt(), 1);
    EXPECT_TRUE(isBlocked(m_parser.ipFilter(), u"2.2.2.2"_s));
    // The cancelled parse reports nothing, not even the failure its content would be.
    EXPECT_TRUE(m_errorSpy.isEmpty());
    // Both requests are counted, the cancelled one included.
    EXPECT_EQ(m_parser.currentParse(), 2);
}
