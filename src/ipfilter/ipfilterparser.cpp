#include "ipfilterparser.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include <libtorrent/address.hpp>
#include <libtorrent/error_code.hpp>

#include <QCoreApplication>
#include <QIODevice>

#include "core/logger.h"
#include "ipfilter/ipfilterranges.h"

namespace
{
    // Lines are parsed in place in one buffer of this size, the last byte
    // kept for the NUL behind the data.
    const qint64 BUFFER_SIZE = 2 * 1024 * 1024;
    // Only this many bad lines are reported one by one; the rest are counted.
    const int MAX_LOGGED_ERRORS = 5;

    QString tr(const char *text)
    {
        return QCoreApplication::translate("FilterParserThread", text);
    }

    bool isWhiteSpace(const char c)
    {
        return (c == ' ') || (c == '\t') || (c == '\n') || (c == '\v') || (c == '\f') || (c == '\r');
    }

    // Overwrites the white space at both ends of [start, end) with NUL and
    // answers the field's new start.
    char *trim(char *const start, char *const end)
    {
        if ((end - start) <= 1)
            return start;

        char *first = start;
        char *last = end - 1;
        while ((first <= last) && isWhiteSpace(*first))
            *first++ = '\0';
        while ((last >= first) && isWhiteSpace(*last))
            *last-- = '\0';
        return first;
    }

    // Four parts of one to three digits each, nothing else: what nearly every
    // line holds, read without the C library. Anything else, however odd, is
    // left to the readers below.
    bool parsePlainIPv4(const char *const data, std::uint32_t &address)
    {
        const auto digit = [](const char c) { return static_cast<unsigned int>(static_cast<unsigned char>(c) - '0'); };

        std::uint32_t ip = 0;
        const char *p = data;
        for (int part = 0; part < 4; ++part)
        {
            unsigned int value = digit(p[0]);
            if (value > 9)
                return false;
            ++p;
            if (const unsigned int second = digit(*p); second <= 9)
            {
                value = (value * 10) + second;
                ++p;
                if (const unsigned int third = digit(*p); third <= 9)
                {
                    value = (value * 10) + third;
                    ++p;
                }
            }
            if ((value > 255) || (*p != ((part < 3) ? '.' : '\0')))
                return false;
            ++p;
            ip = (ip << 8) | value;
        }

        address = ip;
        return true;
    }

    // Dotted decimal IPv4 the way eMule lists write it, without the general
    // parser: parts may carry leading zeros, an empty part reads as 0, and
    // whatever follows a fourth dot is ignored.
    bool parseDottedIPv4(const char *const data, lt::address &address)
    {
        std::array<unsigned char, 4> octets {};
        int dots = 0;
        const char *partStart = data;
        for (const char *p = data; ; ++p)
        {
            if (*p == '.')
            {
                char *numberEnd = nullptr;
                errno = 0;
                const unsigned long value = std::strtoul(partStart, &numberEnd, 10);
                if ((errno != 0) || (value > 255) || (numberEnd != p))
                    return false;
                octets[dots] = static_cast<unsigned char>(value);
                ++dots;
                if (dots == 4)
                    break;
                partStart = p + 1;
            }
            else if (*p == '\0')
            {
                if ((dots != 3) || (*partStart == '\0'))
                    return false;
                char *numberEnd = nullptr;
                errno = 0;
                const unsigned long value = std::strtoul(partStart, &numberEnd, 10);
                if ((errno != 0) || (value > 255) || (numberEnd != p))
                    return false;
                octets[3] = static_cast<unsigned char>(value);
                break;
            }
        }

        address = lt::address_v4(octets);
        return true;
    }

    // The engine's filter needs a range whose ends are in order: a reversed
    // one would corrupt its table of ranges, so it is refused like any other
    // rule the engine does not take.
    [[noreturn]] void throwReversedRange()
    {
        throw std::invalid_argument("The start IP of the range is above its end IP");
    }

    void addBlockedRange(IPFilterRanges &ranges, const std::uint32_t first, const std::uint32_t last)
    {
        if (last < first)
            throwReversedRange();
        ranges.addIPv4(first, last);
    }

    // Both ends are of one family.
    void addBlockedRange(IPFilterRanges &ranges, const lt::address &first, const lt::address &last)
    {
        if (last < first)
            throwReversedRange();
        if (first.is_v4())
            ranges.addIPv4(first.to_v4().to_uint(), last.to_v4().to_uint());
        else
            ranges.addIPv6(first.to_v6().to_bytes(), last.to_v6().to_bytes());
    }

    // Counts the bad lines of a text file and reports the first few.
    class ErrorReporter
    {
    public:
        void report(const QString &message)
        {
            ++m_count;
            if (m_count <= MAX_LOGGED_ERRORS)
                LogMsg(message, Log::Critical);
        }

        int count() const
        {
            return m_count;
        }

        void finish() const
        {
            if (m_count > MAX_LOGGED_ERRORS)
                LogMsg(tr("%1 extra IP filter parsing errors occurred.").arg(m_count - MAX_LOGGED_ERRORS), Log::Critical);
        }

    private:
        int m_count = 0;
    };

    // Adds the range of one line given as two NUL-terminated fields; false
    // after reporting what is wrong with it.
    bool addLineRange(IPFilterRanges &ranges, const char *firstText, const char *lastText, const int lineNumber
            , ErrorReporter &errors)
    {
        std::uint32_t firstIPv4 = 0;
        std::uint32_t lastIPv4 = 0;
        // Most lines: two plain IPv4 addresses, read straight into numbers.
        const bool isPlainIPv4 = parsePlainIPv4(firstText, firstIPv4) && parsePlainIPv4(lastText, lastIPv4);

        lt::address first;
        lt::address last;
        if (!isPlainIPv4)
        {
            if (!IPFilterParser::parseIPAddress(firstText, first))
            {
                errors.report(tr("IP filter line %1 is malformed. Start IP of the range is malformed.").arg(lineNumber));
                return false;
            }

            if (!IPFilterParser::parseIPAddress(lastText, last))
            {
                errors.report(tr("IP filter line %1 is malformed. End IP of the range is malformed.").arg(lineNumber));
                return false;
            }

            if (first.is_v4() != last.is_v4())
            {
                errors.report(tr("IP filter line %1 is malformed. One IP is IPv4 and the other is IPv6!").arg(lineNumber));
                return false;
            }
        }

        try
        {
            if (isPlainIPv4)
                addBlockedRange(ranges, firstIPv4, lastIPv4);
            else
                addBlockedRange(ranges, first, last);
        }
        catch (const std::exception &e)
        {
            errors.report(tr("IP filter exception thrown for line %1. Exception is: %2")
                    .arg(QString::number(lineNumber), QString::fromLocal8Bit(e.what())));
            return false;
        }
        return true;
    }

    enum class LineResult
    {
        Added,
        Skipped,
        Failed
    };

    // A decimal number the way strtol reads it (white space first, a sign,
    // 0 when there is no number), plain short numbers without the C library.
    long readAccessLevel(const char *text)
    {
        const char *p = text;
        while (isWhiteSpace(*p))
            ++p;

        long value = 0;
        int digits = 0;
        for (; (*p >= '0') && (*p <= '9'); ++p, ++digits)
        {
            // Far from overflowing; signs and long numbers are left to strtol
            if (digits == 9)
                return std::strtol(text, nullptr, 10);
            value = (value * 10) + (*p - '0');
        }
        if ((digits == 0) && ((*p == '+') || (*p == '-')))
            return std::strtol(text, nullptr, 10);
        return value;
    }

    // "first - last , access level , description"
    LineResult parseDATLine(char *const line, char *const lineEnd, IPFilterRanges &ranges, const int lineNumber
            , ErrorReporter &errors)
    {
        char *rangeEnd = lineEnd;
        if (char *const firstComma = std::strchr(line, ','))
        {
            if (char *const secondComma = std::strchr(firstComma + 1, ','))
                *secondComma = '\0';
            const long accessLevel = readAccessLevel(firstComma + 1);
            // Higher levels allow the range
            if (accessLevel > 127)
                return LineResult::Skipped;
            *firstComma = '\0';
            rangeEnd = firstComma;
        }

        auto *const dash = static_cast<char *>(std::memchr(line, '-', static_cast<std::size_t>(rangeEnd - line)));
        if (!dash)
        {
            errors.report(tr("IP filter line %1 is malformed.").arg(lineNumber));
            return LineResult::Failed;
        }
        *dash = '\0';

        const char *const first = trim(line, dash);
        const char *const last = trim(dash + 1, rangeEnd);
        return addLineRange(ranges, first, last, lineNumber, errors) ? LineResult::Added : LineResult::Failed;
    }

    // "description:first-last"; the description may hold ':' and '-' itself.
    LineResult parseP2PLine(char *const line, char *const lineEnd, IPFilterRanges &ranges, const int lineNumber
            , ErrorReporter &errors)
    {
        char *const colon = std::strrchr(line, ':');
        if (!colon)
        {
            errors.report(tr("IP filter line %1 is malformed.").arg(lineNumber));
            return LineResult::Failed;
        }

        char *const dash = std::strchr(colon + 1, '-');
        if (!dash)
        {
            errors.report(tr("IP filter line %1 is malformed.").arg(lineNumber));
            return LineResult::Failed;
        }
        *colon = '\0';
        *dash = '\0';

        const char *const first = trim(colon + 1, dash);
        const char *const last = trim(dash + 1, lineEnd);
        return addLineRange(ranges, first, last, lineNumber, errors) ? LineResult::Added : LineResult::Failed;
    }

    using LineParser = LineResult (*)(char *line, char *lineEnd, IPFilterRanges &ranges, int lineNumber, ErrorReporter &errors);

    // Drops every carriage return from the data, as a device read in text
    // mode does, but a stretch at a time; answers the size left.
    qint64 removeCarriageReturns(char *const data, const qint64 size)
    {
        const char *const end = data + size;
        auto *write = static_cast<char *>(std::memchr(data, '\r', static_cast<std::size_t>(size)));
        if (!write)
            return size;

        const char *read = write + 1;
        while (read < end)
        {
            const auto *next = static_cast<const char *>(std::memchr(read, '\r', static_cast<std::size_t>(end - read)));
            const char *const stretchEnd = next ? next : end;
            std::memmove(write, read, static_cast<std::size_t>(stretchEnd - read));
            write += stretchEnd - read;
            read = stretchEnd + 1;
        }
        return write - data;
    }

    // Fills data with up to size bytes of text, carriage returns dropped;
    // less only at the end of the data. -1 when the device fails first.
    qint64 readText(QIODevice &device, char *const data, const qint64 size)
    {
        qint64 filled = 0;
        while (filled < size)
        {
            const qint64 bytesRead = device.read(data + filled, size - filled);
            if (bytesRead < 0)
                return (filled > 0) ? filled : -1;
            if (bytesRead == 0)
                break;
            filled += removeCarriageReturns(data + filled, bytesRead);
        }
        return filled;
    }

    // Reads the device in chunks into one buffer and hands each line, NUL
    // terminated in place, to the format's parser. A line longer than the
    // buffer is cut and its rest read as further lines. Line ends are
    // normalised here, whether or not the device was opened as text.
    IPFilterParser::Result parseTextFile(QIODevice &device, IPFilterRanges &ranges, const std::atomic_bool &abort
            , const LineParser parseLine)
    {
        // Only the bytes read are ever looked at, each line ended by a NUL written behind it.
        const std::unique_ptr<char[]> buffer {new char[BUFFER_SIZE]};
        ErrorReporter errors;
        int ruleCount = 0;
        int lineNumber = 0;
        qint64 carried = 0;
        bool readFailed = false;

        while (!abort.load(std::memory_order_relaxed))
        {
            const qint64 bytesRead = readText(device, buffer.get() + carried, BUFFER_SIZE - 1 - carried);
            if (bytesRead < 0)
            {
                readFailed = true;
                break;
            }
            if ((bytesRead == 0) && (carried == 0))
                break;

            char *const dataEnd = buffer.get() + carried + bytesRead;
            *dataEnd = '\0';
            carried = 0;

            char *lineStart = buffer.get();
            while (lineStart < dataEnd)
            {
                auto *lineEnd = static_cast<char *>(std::memchr(lineStart, '\n', static_cast<std::size_t>(dataEnd - lineStart)));
                if (!lineEnd)
                {
                    if (bytesRead > 0)
                    {
                        // An unfinished line: its rest comes with the next read
                        carried = dataEnd - lineStart;
                        std::memmove(buffer.get(), lineStart, static_cast<std::size_t>(carried));
                        break;
                    }
                    // The end of the data ends the last line
                    lineEnd = dataEnd;
                }
                *lineEnd = '\0';
                ++lineNumber;

                char *const line = lineStart;
                lineStart = lineEnd + 1;

                if ((line[0] == '#') || ((line[0] == '/') && (line[1] == '/')))
                    continue;

                if (parseLine(line, lineEnd, ranges, lineNumber, errors) == LineResult::Added)
                    ++ruleCount;
            }
        }

        errors.finish();
        ranges.compact();
        return {.ruleCount = ruleCount, .failed = (readFailed || ((ruleCount == 0) && (errors.count() > 0)))};
    }

    void logP2BError()
    {
        LogMsg(tr("Parsing Error: The filter file is not a valid PeerGuardian P2B file."), Log::Critical);
    }

    // Reads the packed format through a buffer of its own: names come a byte
    // at a time, and a device call per byte would cost more than the rest.
    class PackedReader
    {
    public:
        explicit PackedReader(QIODevice &device)
            : m_device {device}
            , m_buffer {new char[PACKED_BUFFER_SIZE]}
        {
        }

        // False when the data ends (or the device fails) before size bytes.
        bool read(char *data, qint64 size)
        {
            while (size > 0)
            {
                if ((m_position == m_size) && !fill())
                    return false;
                const qint64 count = std::min(size, (m_size - m_position));
                std::memcpy(data, (m_buffer.get() + m_position), static_cast<std::size_t>(count));
                m_position += count;
                data += count;
                size -= count;
            }
            return true;
        }

        // Big-endian.
        bool readNumber(quint32 &number)
        {
            std::array<unsigned char, 4> bytes {};
            if (!read(reinterpret_cast<char *>(bytes.data()), 4))
                return false;
            number = (quint32 {bytes[0]} << 24) | (quint32 {bytes[1]} << 16) | (quint32 {bytes[2]} << 8) | bytes[3];
            return true;
        }

        // A record's name: the bytes up to and including a 0 byte. Answers
        // how many bytes it took.
        qint64 skipName()
        {
            qint64 consumed = 0;
            while ((m_position < m_size) || fill())
            {
                const char *const start = m_buffer.get() + m_position;
                const auto *const zero = static_cast<const char *>(std::memchr(start, '\0', static_cast<std::size_t>(m_size - m_position)));
                if (zero)
                {
                    m_position += (zero + 1) - start;
                    return consumed + ((zero + 1) - start);
                }
                consumed += m_size - m_position;
                m_position = m_size;
            }
            return consumed;
        }

    private:
        static constexpr qint64 PACKED_BUFFER_SIZE = 64 * 1024;

        bool fill()
        {
            m_position = 0;
            m_size = std::max<qint64>(m_device.read(m_buffer.get(), PACKED_BUFFER_SIZE), 0);
            return (m_size > 0);
        }

        QIODevice &m_device;
        const std::unique_ptr<char[]> m_buffer;
        qint64 m_position = 0;
        qint64 m_size = 0;
    };

    // The engine refusing a packed range is no reason to stop reading.
    bool addPackedRange(IPFilterRanges &ranges, const quint32 first, const quint32 last)
    {
        try
        {
            addBlockedRange(ranges, first, last);
            return true;
        }
        catch (const std::exception &)
        {
            return false;
        }
    }

    IPFilterParser::Result parseP2BVersion1or2(PackedReader &reader, IPFilterRanges &ranges, const std::atomic_bool &abort)
    {
        IPFilterParser::Result result;
        while (reader.skipName() > 0)
        {
            if (abort.load(std::memory_order_relaxed))
                return result;

            quint32 first = 0;
            quint32 last = 0;
            if (!reader.readNumber(first) || !reader.readNumber(last))
            {
                logP2BError();
                result.failed = true;
                return result;
            }

            if (addPackedRange(ranges, first, last))
                ++result.ruleCount;
        }
        return result;
    }

    IPFilterParser::Result parseP2BVersion3(PackedReader &reader, IPFilterRanges &ranges, const std::atomic_bool &abort)
    {
        IPFilterParser::Result result;
        const auto fail = [&result]
        {
            logP2BError();
            result.failed = true;
            return result;
        };

        quint32 nameCount = 0;
        if (!reader.readNumber(nameCount))
            return fail();

        for (quint32 i = 0; i < nameCount; ++i)
        {
            if (reader.skipName() == 0)
                return fail();
            if (abort.load(std::memory_order_relaxed))
                return result;
        }

        quint32 rangeCount = 0;
        if (!reader.readNumber(rangeCount))
            return fail();

        for (quint32 i = 0; i < rangeCount; ++i)
        {
            quint32 nameIndex = 0;
            quint32 first = 0;
            quint32 last = 0;
            if (!reader.readNumber(nameIndex) || !reader.readNumber(first) || !reader.readNumber(last))
                return fail();

            if (addPackedRange(ranges, first, last))
                ++result.ruleCount;
            if (abort.load(std::memory_order_relaxed))
                return result;
        }
        return result;
    }
}

bool IPFilterParser::parseIPAddress(const char *const data, lt::address &address)
{
    if (std::uint32_t ipv4 = 0; parsePlainIPv4(data, ipv4))
    {
        address = lt::address_v4(ipv4);
        return true;
    }

    if (parseDottedIPv4(data, address))
        return true;

    lt::error_code ec;
    address = lt::make_address(data, ec);
    if (ec)
    {
        address = lt::address();
        return false;
    }
    return true;
}

IPFilterParser::Result IPFilterParser::parseDATFilterFile(QIODevice &device, IPFilterRanges &ranges, const std::atomic_bool &abort)
{
    return parseTextFile(device, ranges, abort, &parseDATLine);
}

IPFilterParser::Result IPFilterParser::parseP2PFilterFile(QIODevice &device, IPFilterRanges &ranges, const std::atomic_bool &abort)
{
    return parseTextFile(device, ranges, abort, &parseP2PLine);
}

IPFilterParser::Result IPFilterParser::parseP2BFilterFile(QIODevice &device, IPFilterRanges &ranges, const std::atomic_bool &abort)
{
    PackedReader reader {device};

    const char header[] = "\xFF\xFF\xFF\xFFP2B";
    std::array<char, 7> readHeader {};
    const bool hasHeader = reader.read(readHeader.data(), 7) && (std::memcmp(readHeader.data(), header, 7) == 0);
    char version = 0;
    if (!hasHeader || !reader.read(&version, 1))
        version = 0;

    Result result;
    switch (version)
    {
    case 1:
    case 2:
        result = parseP2BVersion1or2(reader, ranges, abort);
        break;
    case 3:
        result = parseP2BVersion3(reader, ranges, abort);
        break;
    default:
        logP2BError();
        return {.ruleCount = 0, .failed = true};
    }
    ranges.compact();
    return result;
}
