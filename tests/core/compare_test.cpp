/*
 * Checks naturalCompare() through the sign of its result, as the size of a non-zero result does
 * not matter here. A table fixes the expected order for digit runs, plain text and letter case,
 * and tries each pair in both directions. A second test sets a US English default locale and
 * requires distinct texts to stay distinct.
 */
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include "core/compare.h"
#include "defaultlocale.h"

using namespace Qt::Literals::StringLiterals;
using Utils::Compare::naturalCompare;

namespace
{
    int sign(const int value)
    {
        // The two booleans subtract to -1, 0 or 1: for -5 it is 0 - 1, for 5 it is 1 - 0.
        return (value > 0) - (value < 0);
    }

    struct CompareCase
    {
        QString left;
        QString right;
        Qt::CaseSensitivity cs;
        int expectedSign;
    };
}

TEST(NaturalCompare, OrdersDigitRunsByValueAndTheRestByCharacter)
{
    // "file2" sorts before "file10" because 2 < 10, although '2' is greater than '1' as a
    // character. Runs of equal value still differ when one has leading zeros: "2" comes before
    // "02".
    const CompareCase cases[] = {
        {u""_s, u""_s, Qt::CaseSensitive, 0},
        {u""_s, u"abc"_s, Qt::CaseSensitive, -1},
        {u"abc"_s, u""_s, Qt::CaseSensitive, 1},
        {u"abc"_s, u"abcd"_s, Qt::CaseSensitive, -1},
        {u"abc"_s, u"abc"_s, Qt::CaseSensitive, 0},
        {u"file2"_s, u"file10"_s, Qt::CaseSensitive, -1},
        {u"file10"_s, u"file010"_s, Qt::CaseSensitive, -1},
        {u"x007"_s, u"x7"_s, Qt::CaseSensitive, 1},
        {u"2"_s, u"02"_s, Qt::CaseSensitive, -1},
        {u"a10b"_s, u"a10c"_s, Qt::CaseSensitive, -1},
        {u"a12"_s, u"a13"_s, Qt::CaseSensitive, -1},
        {u"a1b"_s, u"a1"_s, Qt::CaseSensitive, 1},
        {u"a1"_s, u"a1"_s, Qt::CaseSensitive, 0},
        {u"v1.10"_s, u"v1.9"_s, Qt::CaseSensitive, 1},
        {u"ABC"_s, u"abc"_s, Qt::CaseInsensitive, 0},
        {u"ABC"_s, u"abc"_s, Qt::CaseSensitive, -1},
        {u"Tag"_s, u"tag2"_s, Qt::CaseInsensitive, -1},
        // Arabic-Indic digits (category Nd) form a number run as well.
        {u"n\u0662"_s, u"n\u0661\u0660"_s, Qt::CaseSensitive, -1},
    };

    for (const CompareCase &c : cases)
    {
        EXPECT_EQ(sign(naturalCompare(c.left, c.right, c.cs)), c.expectedSign)
            << c.left.toStdString() << " vs " << c.right.toStdString();
        // Swapped arguments must flip the sign, as sorting needs; a row expecting 0 stays 0.
        EXPECT_EQ(sign(naturalCompare(c.right, c.left, c.cs)), -c.expectedSign)
            << c.right.toStdString() << " vs " << c.left.toStdString();
    }
}

TEST(NaturalCompare, DistinctTextsNeverCompareEqualUnderALocaleThatIgnoresSomeCharacters)
{
    // Locale collations ignore control characters and soft hyphens, so a
    // locale-only comparison would call these texts equal.
    const ScopedDefaultLocale locale {QLocale(QLocale::English, QLocale::UnitedStates)};

    const QString a = u"tag\u0001"_s;
    const QString b = u"tag\u0002"_s;
    EXPECT_NE(naturalCompare(a, b, Qt::CaseSensitive), 0);
    EXPECT_NE(naturalCompare(a, b, Qt::CaseInsensitive), 0);
    EXPECT_EQ(sign(naturalCompare(a, b, Qt::CaseSensitive)), -sign(naturalCompare(b, a, Qt::CaseSensitive)));
    EXPECT_NE(naturalCompare(u"x\u00ADy"_s, u"x\u200By"_s, Qt::CaseSensitive), 0);
}
