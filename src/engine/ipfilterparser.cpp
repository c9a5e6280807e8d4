#include "ipfilterparser.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include <libtorrent/address.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>

#include "core/logger.h"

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
    void addBlockedRange(lt::ip_filter &filter, const lt::address &first, const lt::address &last)
    {
        if (last < first)
            throw std::invalid_argument("The start IP of the range is above its end IP");
        filter.add_rule(first, last, lt::ip_filter::blocked);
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
    bool addLineRange(lt::ip_filter &filter, const char *firstText, const char *lastText, const int lineNumber
            , ErrorReporter &errors)
    {
        lt::address first;
        if (!IPFilterParser::parseIPAddress(firstText, first))
        {
            errors.report(tr("IP filter line %1 is malformed. Start IP of the range is malformed.").arg(lineNumber));
            return false;
        }

        lt::address last;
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

        try
        {
            addBlockedRange(filter, first, last);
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

    // "first - last , access level , description"
    LineResult parseDATLine(char *const line, char *const lineEnd, lt::ip_filter &filter, const int lineNumber
            , ErrorReporter &errors)
    {
        char *rangeEnd = lineEnd;
        if (char *const firstComma = std::strchr(line, ','))
        {
            if (char *const secondComma = std::strchr(firstComma + 1, ','))
                *secondComma = '\0';
            const long accessLevel = std::strtol(firstComma + 1, nullptr, 10);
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
        return addLineRange(filter, first, last, lineNumber, errors) ? LineResult::Added : LineResult::Failed;
    }

    // "description:first-last"; the description may hold ':' and '-' itself.
    LineResult parseP2PLine(char *const line, char *const lineEnd, lt::ip_filter &filter, const int lineNumber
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
        return addLineRange(filter, first, last, lineNumber, errors) ? LineResult::Added : LineResult::Failed;
    }

    using LineParser = LineResult (*)(char *line, char *lineEnd, lt::ip_filter &filter, int lineNumber, ErrorReporter &errors);

    // Reads the device in chunks into one buffer and hands each line, NUL
    // terminated in place, to the format's parser. A line longer than the
    // buffer is cut and its rest read as further lines.
    IPFilterParser::Result parseTextFile(QIODevice &device, lt::ip_filter &filter, const std::atomic_bool &abort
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
            const qint64 bytesRead = device.read(buffer.get() + carried, BUFFER_SIZE - 1 - carried);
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

                if (parseLine(line, lineEnd, filter, lineNumber, errors) == LineResult::Added)
                    ++ruleCount;
            }
        }

        errors.finish();
        return {.ruleCount = ruleCount, .failed = (readFailed || ((ruleCount == 0) && (errors.count() > 0)))};
    }

    void logP2BError()
    {
        LogMsg(tr("Parsing Error: The filter file is not a valid PeerGuardian P2B file."), Log::Critical);
    }

    // A record's name: the bytes up to and including a 0 byte. Answers how
    // many bytes it took.
    qint64 skipName(QDataStream &stream)
    {
        qint64 consumed = 0;
        char c = 0;
        while (stream.readRawData(&c, 1) == 1)
        {
            ++consumed;
            if (c == '\0')
                break;
        }
        return consumed;
    }

    // The engine refusing a packed range is no reason to stop reading.
    bool addPackedRange(lt::ip_filter &filter, const quint32 first, const quint32 last)
    {
        try
        {
            addBlockedRange(filter, lt::address_v4(first), lt::address_v4(last));
            return true;
        }
        catch (const std::exception &)
        {
            return false;
        }
    }

    IPFilterParser::Result parseP2BVersion1or2(QDataStream &stream, lt::ip_filter &filter, const std::atomic_bool &abort)
    {
        IPFilterParser::Result result;
        while (skipName(stream) > 0)
        {
            if (abort.load(std::memory_order_relaxed))
                return result;

            quint32 first = 0;
            quint32 last = 0;
            stream >> first >> last;
            if (stream.status() != QDataStream::Ok)
            {
                logP2BError();
                result.failed = true;
                return result;
            }

            if (addPackedRange(filter, first, last))
                ++result.ruleCount;
        }
        return result;
    }

    IPFilterParser::Result parseP2BVersion3(QDataStream &stream, lt::ip_filter &filter, const std::atomic_bool &abort)
    {
        IPFilterParser::Result result;
        const auto fail = [&result]
        {
            logP2BError();
            result.failed = true;
            return result;
        };

        quint32 nameCount = 0;
        stream >> nameCount;
        if (stream.status() != QDataStream::Ok)
            return fail();

        for (quint32 i = 0; i < nameCount; ++i)
        {
            if (skipName(stream) == 0)
                return fail();
            if (abort.load(std::memory_order_relaxed))
                return result;
        }

        quint32 rangeCount = 0;
        stream >> rangeCount;
        if (stream.status() != QDataStream::Ok)
            return fail();

        for (quint32 i = 0; i < rangeCount; ++i)
        {
            quint32 nameIndex = 0;
            quint32 first = 0;
            quint32 last = 0;
            stream >> nameIndex >> first >> last;
            if (stream.status() != QDataStream::Ok)
                return fail();

            if (addPackedRange(filter, first, last))
                ++result.ruleCount;
            if (abort.load(std::memory_order_relaxed))
                return result;
        }
        return result;
    }
}

bool IPFilterParser::parseIPAddress(const char *const data, lt::address &address)
{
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

IPFilterParser::Result IPFilterParser::parseDATFilterFile(QIODevice &device, lt::ip_filter &filter, const std::atomic_bool &abort)
{
    return parseTextFile(device, filter, abort, &parseDATLine);
}

IPFilterParser::Result IPFilterParser::parseP2PFilterFile(QIODevice &device, lt::ip_filter &filter, const std::atomic_bool &abort)
{
    return parseTextFile(device, filter, abort, &parseP2PLine);
}

IPFilterParser::Result IPFilterParser::parseP2BFilterFile(QIODevice &device, lt::ip_filter &filter, const std::atomic_bool &abort)
{
    QDataStream stream(&device);
    stream.setByteOrder(QDataStream::BigEndian);

    const char header[] = "\xFF\xFF\xFF\xFFP2B";
    std::array<char, 7> readHeader {};
    quint8 version = 0;
    if ((stream.readRawData(readHeader.data(), 7) == 7) && (std::memcmp(readHeader.data(), header, 7) == 0))
        stream >> version;

    switch (version)
    {
    case 1:
    case 2:
        return parseP2BVersion1or2(stream, filter, abort);
    case 3:
        return parseP2BVersion3(stream, filter, abort);
    default:
        logP2BError();
        return {.ruleCount = 0, .failed = true};
    }
}
