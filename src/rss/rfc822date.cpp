/*
 * Turns the date text of a feed item into a UTC date-time by trying three readers in turn: a
 * hand-written scan for the usual form, a regular expression for the wider standard form and
 * another for the asctime form. The one that matches yields pieces of text, which then pass
 * through one shared stage that converts them to numbers, completes short years, checks date and
 * time and takes off the zone's offset. Text that cannot be read ends in the caller's fallback,
 * while an impossible zone ends in a null date-time.
 */
#include "rfc822date.h"

#include <algorithm>
#include <optional>

#include <QDate>
#include <QRegularExpression>
#include <QTime>

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Compared with regard to case: "NOV" is not found, so monthNumber() gives 13 for it.
    const char *const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"
        , "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    struct NamedZone
    {
        const char *name;
        int offset;
    };

    // Seconds east of UTC, so zones to the west are negative: EST is -5 * 3600 = -18000.
    const NamedZone NAMED_ZONES[] = {
        {"GMT", 0},
        {"EDT", -4 * 3600},
        {"EST", -5 * 3600},
        {"CDT", -5 * 3600},
        {"CST", -6 * 3600},
        {"MDT", -6 * 3600},
        {"MST", -7 * 3600},
        {"PDT", -7 * 3600},
        {"PST", -8 * 3600}
    };

    bool isAsciiLetter(const char c)
    {
        return ((c >= 'A') && (c <= 'Z')) || ((c >= 'a') && (c <= 'z'));
    }

    // 1 to 12, or 13 for a name not in the table, which no date accepts.
    int monthNumber(const QStringView name)
    {
        for (int i = 0; i < 12; ++i)
        {
            if (name == QLatin1StringView(MONTH_NAMES[i]))
                return i + 1;
        }
        return 13;
    }

    // Views into the text handed to readCommonForm(), valid only as long as that text is.
    struct DateParts
    {
        QStringView day;
        QStringView month;
        QStringView year;
        QStringView hour;
        QStringView minute;
        QStringView second;
        QStringView zone;
    };

    bool isAsciiDigit(const QChar c)
    {
        return (c >= u'0') && (c <= u'9');
    }

    // The form nearly every feed writes, "Sun, 06 Nov 1994 08:49:37 GMT"
    // (weekday optional, or a numeric zone), read without the regular
    // expressions: it accepts only texts that the standard form's
    // expression reads the same way, and leaves every other to it.
    std::optional<DateParts> readCommonForm(const QStringView text)
    {
        qsizetype at = 0;
        // Takes characters that satisfy isPart, at most the given number, and moves the position
        // past them. Too few give an empty view, on which the reader gives up. A surplus is left
        // for the next skip() to refuse: of "123 Nov" the day takes "12", and the "3" is not the
        // blank expected.
        const auto run = [&text, &at](const auto isPart, const qsizetype least, const qsizetype most)
        {
            const qsizetype start = at;
            while ((at < text.size()) && ((at - start) < most) && isPart(text[at]))
                ++at;
            return ((at - start) >= least) ? text.sliced(start, (at - start)) : QStringView();
        };
        const auto skip = [&text, &at](const QChar c)
        {
            if ((at >= text.size()) || (text[at] != c))
                return false;
            ++at;
            return true;
        };
        const auto isUpper = [](const QChar c) { return (c >= u'A') && (c <= u'Z'); };
        const auto isLower = [](const QChar c) { return (c >= u'a') && (c <= u'z'); };
        const auto isLetter = [&isUpper, &isLower](const QChar c) { return isUpper(c) || isLower(c); };
        const auto isZoneChar = [&isLetter](const QChar c)
        {
            return isLetter(c) || isAsciiDigit(c) || (c == u'+') || (c == u'-');
        };

        // A capital letter in front can only begin a weekday, since the day is digits. The blank
        // after the comma may be missing, so the result of that skip() is ignored.
        if (!text.isEmpty() && isUpper(text[0]))
        {
            ++at;
            if (run(isLower, 1, text.size()).isEmpty() || !skip(u','))
                return std::nullopt;
            skip(u' ');
        }

        DateParts parts;
        parts.day = run(isAsciiDigit, 1, 2);
        if (parts.day.isEmpty() || !skip(u' '))
            return std::nullopt;
        parts.month = run(isLetter, 1, text.size());
        if (parts.month.isEmpty() || !skip(u' '))
            return std::nullopt;
        // Two- and three-digit years fail here and go to the standard expression instead.
        parts.year = run(isAsciiDigit, 4, 4);
        if (parts.year.isEmpty() || !skip(u' '))
            return std::nullopt;
        parts.hour = run(isAsciiDigit, 2, 2);
        if (parts.hour.isEmpty() || !skip(u':'))
            return std::nullopt;
        parts.minute = run(isAsciiDigit, 2, 2);
        if (parts.minute.isEmpty() || !skip(u':'))
            return std::nullopt;
        parts.second = run(isAsciiDigit, 2, 2);
        if (parts.second.isEmpty() || !skip(u' '))
            return std::nullopt;
        parts.zone = run(isZoneChar, 1, text.size());
        if (parts.zone.isEmpty() || (at != text.size()))
            return std::nullopt;
        return parts;
    }

    // Seconds east of UTC; empty for a zone that cannot be a zone.
    std::optional<int> zoneOffset(const QStringView zone)
    {
        // A sign and four digits
        if ((zone.size() == 5) && ((zone[0] == u'+') || (zone[0] == u'-'))
            && std::all_of((zone.cbegin() + 1), zone.cend(), isAsciiDigit))
        {
            // "-0330" gives (3 * 3600) + (30 * 60) = 12600, returned as -12600. The hours have no
            // limit of their own, so "+9959" gives the largest offset, 359940.
            const int hours = zone.sliced(1, 2).toInt();
            const int minutes = zone.sliced(3, 2).toInt();
            if (minutes > 59)
                return std::nullopt;

            const int offset = (hours * 3600) + (minutes * 60);
            return (zone[0] == u'-') ? -offset : offset;
        }

        const QByteArray name = zone.toLatin1();
        // Single letters are the military zones; all of them count as UTC here.
        if ((name.size() == 1) && isAsciiLetter(name[0]))
            return 0;
        if (name == "UT")
            return 0;
        for (const NamedZone &named : NAMED_ZONES)
        {
            if (name == named.name)
                return named.offset;
        }
        // Letters that match nothing above, such as "CET" or "UTC", count as UTC. What remains,
        // such as "+1", is refused.
        if (std::all_of(name.cbegin(), name.cend(), isAsciiLetter))
            return 0;
        return std::nullopt;
    }
}

QDateTime RSS::Private::parseRfc822Date(const QString &text, const QDateTime &fallback)
{
    // Both expressions are built on the first call and kept for later ones. In this one, groups 3
    // and 5 capture the separators around the month, and group 9 stays empty when the text has no
    // seconds.
    static const QRegularExpression standardForm {uR"(^(?:([A-Z][a-z]+),\s*)?(\d{1,2})(\s+|-)([^-\s]+)(\s+|-)(\d{2,4})\s+(\d\d):(\d\d)(?::(\d\d))?\s+(\S+)$)"_s};
    // The C library pads a one-digit day with a blank ("Sun Jan  4 ..."); some write it bare.
    static const QRegularExpression asctimeForm {uR"(^([A-Z][a-z]+)\s+(\S+)\s+(\d{1,2})\s+(\d\d):(\d\d):(\d\d)\s+(\d\d\d\d)$)"_s};

    // Kept in a variable for the whole function because the views below point into its characters.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return fallback;

    QStringView dayText, monthText, yearText, hourText, minuteText, secondText;
    int offset = 0;
    if (const std::optional<DateParts> parts = readCommonForm(trimmed))
    {
        dayText = parts->day;
        monthText = parts->month;
        yearText = parts->year;
        hourText = parts->hour;
        minuteText = parts->minute;
        secondText = parts->second;

        const std::optional<int> zone = zoneOffset(parts->zone);
        if (!zone)
            return {};
        offset = *zone;
    }
    else if (const QRegularExpressionMatch match = standardForm.match(trimmed); match.hasMatch())
    {
        // The obsolete form joins day, month and year with hyphens: both or neither.
        if ((match.capturedView(3) == u"-") != (match.capturedView(5) == u"-"))
            return fallback;

        dayText = match.capturedView(2);
        monthText = match.capturedView(4);
        yearText = match.capturedView(6);
        hourText = match.capturedView(7);
        minuteText = match.capturedView(8);
        secondText = match.capturedView(9);

        const std::optional<int> zone = zoneOffset(match.capturedView(10));
        if (!zone)
            return {};
        offset = *zone;
    }
    else if (const QRegularExpressionMatch asctime = asctimeForm.match(trimmed); asctime.hasMatch())
    {
        // This form carries no zone, so the offset stays 0 and the time is taken as UTC.
        monthText = asctime.capturedView(2);
        dayText = asctime.capturedView(3);
        hourText = asctime.capturedView(4);
        minuteText = asctime.capturedView(5);
        secondText = asctime.capturedView(6);
        yearText = asctime.capturedView(7);
    }
    else
    {
        return fallback;
    }

    const int day = dayText.toInt();
    int year = yearText.toInt();
    const int hour = hourText.toInt();
    const int minute = minuteText.toInt();
    int second = secondText.isEmpty() ? 0 : secondText.toInt();
    // QTime refuses second 60, so it is built with 59 and the claim is checked at the end. For
    // 18:59:60 EST that sum is 68400 + 18000 + 432000 = 518400, six whole days, so the date
    // stands.
    const bool leapSecond = (second == 60);
    if (leapSecond)
        second = 59;

    // "49" becomes 2049, "50" becomes 1950, and a three-digit "103" becomes 2003.
    if (yearText.size() < 4)
        year += ((yearText.size() == 2) && (year < 50)) ? 2000 : 1900;

    // Catches days the month does not have as well as the month number 13.
    const QDate date {year, monthNumber(monthText), day};
    if (!date.isValid())
        return fallback;

    // A bad time does not spoil a good date: "24:00:00" is read as midnight at the start of the
    // given day.
    QTime time {hour, minute, second};
    if (!time.isValid())
        time = QTime(0, 0, 0);

    // The clock time is first taken as UTC and then shifted: 08:49 EST has the offset -18000, so
    // 18000 seconds are added, giving 13:49 UTC.
    QDateTime result {date, time, Qt::UTC};
    if (offset != 0)
        result = result.addSecs(-offset);

    // A leap second can only be the last second of a UTC day.
    if (leapSecond && ((((hour * 3600) + (minute * 60) + 60 - offset + 432000) % 86400) != 0))
        return fallback;

    return result;
}
