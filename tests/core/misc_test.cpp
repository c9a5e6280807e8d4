/*
 * Checks the helpers that turn sizes, speeds, durations and library versions into text. Size and
 * duration rows hold the arguments and the exact text expected, with unknown and unlimited values
 * among them. The zlib and Boost versions are compared with what those libraries state themselves,
 * while libtorrent and OpenSSL only have to match a prefix or a pattern.
 */
#include <limits>

#include <boost/version.hpp>
#include <zlib.h>

#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include "core/misc.h"
#include "defaultlocale.h"

using namespace Qt::Literals::StringLiterals;
using Utils::Misc::TimeResolution;

TEST(MiscFriendlyUnit, PicksTheUnitAndTruncates)
{
    // Fixes the decimal separator to a dot, so the expected texts do not depend on the machine's
    // locale.
    const ScopedDefaultLocale locale {QLocale::c()};
    // Number and unit are joined by a no-break space; a plain space in an expected text would not
    // match.
    const QString nbsp {QChar::Nbsp};

    // Digits are cut, not rounded: 2047 / 1024 is 1.999 and shows as 1.9, and 1048575 stays 1023.9
    // KiB instead of becoming 1024.0. A negative count means unknown and gets no speed suffix.
    const struct
    {
        qint64 bytes;
        bool isSpeed;
        // -1 leaves the number of decimals to the unit: none for B, one for KiB, two for GiB,
        // three for TiB.
        int precision;
        QString expected;
    } cases[] = {
        {-1, false, -1, u"Unknown"_s},
        {0, false, -1, u"0"_s + nbsp + u"B"_s},
        {1023, false, -1, u"1023"_s + nbsp + u"B"_s},
        {1024, false, -1, u"1.0"_s + nbsp + u"KiB"_s},
        {1024, false, 0, u"1"_s + nbsp + u"KiB"_s},
        {1536, false, -1, u"1.5"_s + nbsp + u"KiB"_s},
        {2047, false, -1, u"1.9"_s + nbsp + u"KiB"_s},
        {1048575, false, -1, u"1023.9"_s + nbsp + u"KiB"_s},
        {5368709120, false, -1, u"5.00"_s + nbsp + u"GiB"_s},
        {1099511627776, false, -1, u"1.000"_s + nbsp + u"TiB"_s},
        // The largest count is 2^63 - 1, which as a double is exactly 8 EiB.
        {std::numeric_limits<qint64>::max(), false, 1, u"8.0"_s + nbsp + u"EiB"_s},
        {2048, true, -1, u"2.0"_s + nbsp + u"KiB/s"_s},
        {-5, true, -1, u"Unknown"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utils::Misc::friendlyUnit(c.bytes, c.isSpeed, c.precision), c.expected) << c.bytes;
}

TEST(MiscDuration, WritesTheTwoLargestUnits)
{
    // Smaller units are dropped, not rounded: 86399 s is 23 h 59 min 59 s and gives 23h 59m. The
    // second unit is written even when it is zero. A year is 365 days or 31536000 s, so one second
    // less gives 364d 23h.
    const struct
    {
        qint64 seconds;
        // -1 means no cap. A duration that reaches the cap shows as infinite, so 100 with cap 100
        // does, while 99 still gives 1m.
        qint64 cap;
        TimeResolution resolution;
        QString expected;
    } cases[] = {
        {-5, -1, TimeResolution::Minutes, u"∞"_s},
        {0, -1, TimeResolution::Minutes, u"0"_s},
        {59, -1, TimeResolution::Minutes, u"< 1m"_s},
        {59, -1, TimeResolution::Seconds, u"59s"_s},
        {60, -1, TimeResolution::Minutes, u"1m"_s},
        {3599, -1, TimeResolution::Minutes, u"59m"_s},
        {3600, -1, TimeResolution::Minutes, u"1h 0m"_s},
        {86399, -1, TimeResolution::Minutes, u"23h 59m"_s},
        {86400, -1, TimeResolution::Minutes, u"1d 0h"_s},
        {31535999, -1, TimeResolution::Minutes, u"364d 23h"_s},
        {31536000, -1, TimeResolution::Minutes, u"1y 0d"_s},
        {100 * 31536000LL + 86400 * 3, -1, TimeResolution::Minutes, u"100y 3d"_s},
        {100, 100, TimeResolution::Minutes, u"∞"_s},
        {99, 100, TimeResolution::Minutes, u"1m"_s},
        {0, 0, TimeResolution::Minutes, u"∞"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utils::Misc::userFriendlyDuration(c.seconds, c.cap, c.resolution), c.expected) << c.seconds;
}

TEST(MiscVersions, ReportTheLinkedLibraries)
{
    EXPECT_TRUE(Utils::Misc::libtorrentVersionString().startsWith(u"2.0."_s)) << Utils::Misc::libtorrentVersionString().toStdString();
    EXPECT_EQ(Utils::Misc::zlibVersionString(), QString::fromLatin1(::zlibVersion()));
    EXPECT_TRUE(QRegularExpression(u"^3\\.\\d+\\.\\d+\\S*$"_s).match(Utils::Misc::opensslVersionString()).hasMatch())
        << Utils::Misc::opensslVersionString().toStdString();
    // BOOST_VERSION packs major * 100000 + minor * 100 + patch, so 108300 gives 1.83.0.
    EXPECT_EQ(Utils::Misc::boostVersionString(), u"%1.%2.0"_s.arg(BOOST_VERSION / 100000).arg((BOOST_VERSION / 100) % 1000));
}
