/*
 * Runs a table of date strings through parseRfc822Date and checks each against one of three
 * results: a UTC date, the caller's fallback, or a null value. Each row becomes its own named
 * test, and one parameterised body picks its assertions from the row's outcome. The table also
 * pins how odd input is read, so a change to the parser's tolerance shows up as a failure of the
 * named row.
 */
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "rss/rfc822date.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A valid date that no row expects as its result, so a returned fallback can't be mistaken for
    // a parsed date or for a null one.
    const QDateTime FALLBACK {QDate(1999, 9, 9), QTime(9, 9, 9), Qt::UTC};

    // The two failures are distinct: text that doesn't fit a date form gives the caller's
    // fallback, while a good date with a malformed numeric zone, such as +0160, gives null even
    // though a fallback was passed.
    enum class Outcome
    {
        Date,
        Fallback,
        Null
    };

    struct DateCase
    {
        // Becomes the last part of the test's name, so it must be unique in the table and hold
        // only ASCII letters and digits.
        const char *name;
        QString text;
        Outcome outcome;
        // Compared as text, so it needs whole seconds and the trailing Z that Qt writes for UTC.
        // Rows with another outcome leave it empty, and it isn't read.
        QString expectedUtc = {};   // ISO, for Outcome::Date
    };

    class Rfc822DateTest : public ::testing::TestWithParam<DateCase> {};

    TEST_P(Rfc822DateTest, ReadsAsUtc)
    {
        const DateCase &c = GetParam();
        const QDateTime result = RSS::Private::parseRfc822Date(c.text, FALLBACK);
        switch (c.outcome)
        {
        case Outcome::Date:
            // Stops here on an invalid result, since the checks below would only add noise.
            ASSERT_TRUE(result.isValid());
            EXPECT_EQ(result.timeSpec(), Qt::UTC);
            EXPECT_EQ(result.toString(Qt::ISODate), c.expectedUtc);
            break;
        case Outcome::Fallback:
            EXPECT_EQ(result, FALLBACK);
            break;
        case Outcome::Null:
            // Stricter than testing for an invalid value: neither a date nor a time may be set,
            // which also rules out the fallback.
            EXPECT_TRUE(result.isNull());
            break;
        }
    }

    // Short years pivot at 50: 49 gives 2049 and 50 gives 1950, while three digits add to 1900, so
    // 105 gives 2005. Zone names are case-sensitive: EST moves 15:04:05 to 20:04:05, but est, like
    // other unknown letters, counts as UTC. Second 60 is accepted only at the end of a UTC day and
    // becomes 59, so 18:59:60 -0500 passes as 23:59:59 and 12:00:60 falls back.
    INSTANTIATE_TEST_SUITE_P(Cases, Rfc822DateTest, ::testing::Values(
        DateCase {"NumericOffset", u"Mon, 02 Jan 2006 15:04:05 -0700"_s, Outcome::Date, u"2006-01-02T22:04:05Z"_s},
        DateCase {"NoWeekdayNoSecondsShortYear", u"2 Jan 06 15:04 GMT"_s, Outcome::Date, u"2006-01-02T15:04:00Z"_s},
        DateCase {"Year49", u"Mon, 02 Jan 49 10:00:00 GMT"_s, Outcome::Date, u"2049-01-02T10:00:00Z"_s},
        DateCase {"Year50", u"Mon, 02 Jan 50 10:00:00 GMT"_s, Outcome::Date, u"1950-01-02T10:00:00Z"_s},
        DateCase {"ThreeDigitYear", u"Mon, 02 Jan 105 10:00:00 GMT"_s, Outcome::Date, u"2005-01-02T10:00:00Z"_s},
        DateCase {"Hyphenated", u"02-Jan-2006 15:04:05 +0000"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"OneHyphen", u"02-Jan 2006 15:04:05 GMT"_s, Outcome::Fallback},
        DateCase {"LongMonthName", u"Mon, 02 January 2006 15:04:05 GMT"_s, Outcome::Fallback},
        DateCase {"LowerCaseWeekday", u"mon, 02 Jan 2006 15:04:05 GMT"_s, Outcome::Fallback},
        DateCase {"UnknownWeekdayWord", u"Foo, 02 Jan 2006 15:04:05 GMT"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"Asctime", u"Mon Jan 02 15:04:05 2006"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"AsctimeSpacePaddedDay", u"Sun Jan  4 16:29:06 2004"_s, Outcome::Date, u"2004-01-04T16:29:06Z"_s},
        DateCase {"AsctimeOneDigitDay", u"Sun Jan 4 16:29:06 2004"_s, Outcome::Date, u"2004-01-04T16:29:06Z"_s},
        DateCase {"AsctimeThreeDigitDay", u"Sun Jan 104 16:29:06 2004"_s, Outcome::Fallback},
        DateCase {"EST", u"Mon, 02 Jan 2006 15:04:05 EST"_s, Outcome::Date, u"2006-01-02T20:04:05Z"_s},
        DateCase {"PDT", u"Mon, 02 Jan 2006 15:04:05 PDT"_s, Outcome::Date, u"2006-01-02T22:04:05Z"_s},
        DateCase {"LowerCaseZone", u"Mon, 02 Jan 2006 15:04:05 est"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"UnknownLetterZone", u"Mon, 02 Jan 2006 15:04:05 CET"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"MilitaryZone", u"Mon, 02 Jan 2006 15:04:05 Z"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"OffsetMinutesOver59", u"Mon, 02 Jan 2006 15:04:05 +0160"_s, Outcome::Null},
        DateCase {"ZoneWithDigits", u"Mon, 02 Jan 2006 15:04:05 GMT+1"_s, Outcome::Null},
        DateCase {"OffsetWithColon", u"Mon, 02 Jan 2006 15:04:05 +01:00"_s, Outcome::Null},
        DateCase {"NoCommaAfterWeekday", u"Mon 02 Jan 2006 15:04:05 GMT"_s, Outcome::Fallback},
        DateCase {"LeapSecondAtDayEnd", u"Sat, 31 Dec 2005 23:59:60 +0000"_s, Outcome::Date, u"2005-12-31T23:59:59Z"_s},
        DateCase {"LeapSecondAtDayEndInZone", u"Sat, 31 Dec 2005 18:59:60 -0500"_s, Outcome::Date, u"2005-12-31T23:59:59Z"_s},
        DateCase {"LeapSecondAtNoon", u"Sat, 31 Dec 2005 12:00:60 +0000"_s, Outcome::Fallback},
        DateCase {"HourOutOfRange", u"Mon, 02 Jan 2006 25:00:00 GMT"_s, Outcome::Date, u"2006-01-02T00:00:00Z"_s},
        DateCase {"NoSuchDay", u"Mon, 30 Feb 2006 10:00:00 GMT"_s, Outcome::Fallback},
        DateCase {"SurroundingSpace", u"  Mon, 02 Jan 2006 15:04:05 GMT \n"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        // The common form is read without the expressions; these lie at its edges.
        DateCase {"NoBlankAfterComma", u"Mon,02 Jan 2006 15:04:05 GMT"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"OneDigitDay", u"Mon, 2 Jan 2006 15:04:05 +0130"_s, Outcome::Date, u"2006-01-02T13:34:05Z"_s},
        DateCase {"NegativeZeroOffset", u"Mon, 02 Jan 2006 15:04:05 -0000"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"TwoBlanks", u"Mon, 02  Jan 2006 15:04:05 GMT"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"TabBeforeZone", u"Mon, 02 Jan 2006 15:04:05\tGMT"_s, Outcome::Date, u"2006-01-02T15:04:05Z"_s},
        DateCase {"ZoneOfLettersAndDigits", u"Mon, 02 Jan 2006 15:04:05 +01a0"_s, Outcome::Null},
        DateCase {"ThreeDigitDay", u"Mon, 102 Jan 2006 15:04:05 GMT"_s, Outcome::Fallback},
        DateCase {"ZeroDay", u"Mon, 00 Jan 2006 15:04:05 GMT"_s, Outcome::Fallback},
        DateCase {"NonAsciiDigits", u"Mon, \u0662 Jan 2006 15:04:05 GMT"_s, Outcome::Fallback},
        DateCase {"Empty", u""_s, Outcome::Fallback},
        DateCase {"WhiteSpaceOnly", u" \t "_s, Outcome::Fallback},
        DateCase {"Garbage", u"yesterday"_s, Outcome::Fallback}
    ), [](const auto &info) { return std::string(info.param.name); });
}
