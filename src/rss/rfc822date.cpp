#include "rfc822date.h"

#include <algorithm>
#include <optional>

#include <QDate>
#include <QRegularExpression>
#include <QTime>

using namespace Qt::Literals::StringLiterals;

namespace
{
    const char *const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"
        , "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    struct NamedZone
    {
        const char *name;
        int offset;
    };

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
    int monthNumber(const QString &name)
    {
        for (int i = 0; i < 12; ++i)
        {
            if (name == QLatin1StringView(MONTH_NAMES[i]))
                return i + 1;
        }
        return 13;
    }

    // Seconds east of UTC; empty for a zone that cannot be a zone.
    std::optional<int> zoneOffset(const QString &zone)
    {
        static const QRegularExpression numericZone {u"^([+-])(\\d\\d)(\\d\\d)$"_s};
        if (const QRegularExpressionMatch match = numericZone.match(zone); match.hasMatch())
        {
            const int hours = match.capturedView(2).toInt();
            const int minutes = match.capturedView(3).toInt();
            if (minutes > 59)
                return std::nullopt;

            const int offset = (hours * 3600) + (minutes * 60);
            return (match.capturedView(1) == u"-") ? -offset : offset;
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
        if (std::all_of(name.cbegin(), name.cend(), isAsciiLetter))
            return 0;
        return std::nullopt;
    }
}

QDateTime RSS::Private::parseRfc822Date(const QString &text, const QDateTime &fallback)
{
    static const QRegularExpression standardForm {uR"(^(?:([A-Z][a-z]+),\s*)?(\d{1,2})(\s+|-)([^-\s]+)(\s+|-)(\d{2,4})\s+(\d\d):(\d\d)(?::(\d\d))?\s+(\S+)$)"_s};
    static const QRegularExpression asctimeForm {uR"(^([A-Z][a-z]+)\s+(\S+)\s+(\d\d)\s+(\d\d):(\d\d):(\d\d)\s+(\d\d\d\d)$)"_s};

    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return fallback;

    QStringView dayText, monthText, yearText, hourText, minuteText, secondText;
    int offset = 0;
    if (const QRegularExpressionMatch match = standardForm.match(trimmed); match.hasMatch())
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

        const std::optional<int> zone = zoneOffset(match.captured(10));
        if (!zone)
            return {};
        offset = *zone;
    }
    else if (const QRegularExpressionMatch asctime = asctimeForm.match(trimmed); asctime.hasMatch())
    {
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
    const bool leapSecond = (second == 60);
    if (leapSecond)
        second = 59;

    if (yearText.size() < 4)
        year += ((yearText.size() == 2) && (year < 50)) ? 2000 : 1900;

    const QDate date {year, monthNumber(monthText.toString()), day};
    if (!date.isValid())
        return fallback;

    QTime time {hour, minute, second};
    if (!time.isValid())
        time = QTime(0, 0, 0);

    QDateTime result {date, time, Qt::UTC};
    if (offset != 0)
        result = result.addSecs(-offset);

    // A leap second can only be the last second of a UTC day.
    if (leapSecond && ((((hour * 3600) + (minute * 60) + 60 - offset + 432000) % 86400) != 0))
        return fallback;

    return result;
}
