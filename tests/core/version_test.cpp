/*
 * Parses, prints and compares versions of two shapes: one with exactly two parts, and one with
 * three parts of which only the first is required. Text that cannot be parsed gives a default
 * version, which is not valid, so callers can test the result instead of handling an error.
 */
#include <QMetaType>
#include <QString>

#include <gtest/gtest.h>

#include "core/version.h"

using namespace Qt::Literals::StringLiterals;

using TwoPart = Utils::Version<2>;
using Interpreter = Utils::Version<3, 1>;

TEST(Version, ReadsTwoMandatoryParts)
{
    // Spaces around a part are accepted. A missing, empty or surplus part gives the default
    // version, as does 2147483648, one above the int maximum. "-1.5" differs: its parts are kept,
    // but the version is not valid.
    const struct
    {
        QString text;
        TwoPart expected;
        bool valid;
    } cases[] = {
        {u"1.2"_s, {1, 2}, true},
        {u"0.1"_s, {0, 1}, true},
        {u" 1 . 2 "_s, {1, 2}, true},
        {u"1"_s, {}, false},
        {u"1.2.3"_s, {}, false},
        {u"1..2"_s, {}, false},
        {u"1."_s, {}, false},
        {u"a.b"_s, {}, false},
        {u"0.0"_s, {}, false},
        {u"2147483648.0"_s, {}, false},
        {u"-1.5"_s, {-1, 5}, false},
        {u""_s, {}, false},
    };
    for (const auto &c : cases)
    {
        const TwoPart version = TwoPart::fromString(c.text);
        EXPECT_EQ(version, c.expected) << c.text.toStdString();
        EXPECT_EQ(version.isValid(), c.valid) << c.text.toStdString();
    }
    EXPECT_EQ(TwoPart(1, 0).toString(), u"1.0"_s);
    EXPECT_EQ(TwoPart(4, 12).toString(), u"4.12"_s);
}

TEST(Version, ReadsOptionalPartsAndWritesThemOnlyWhenSet)
{
    // Trailing zero parts are left out when writing, but a zero before a set part stays, as in
    // 3.0.1. The default version writes its required part alone, hence "0".
    const struct
    {
        QString text;
        Interpreter expected;
        QString written;
    } cases[] = {
        {u"3"_s, {3, 0, 0}, u"3"_s},
        {u"3.12"_s, {3, 12, 0}, u"3.12"_s},
        {u"3.11.4"_s, {3, 11, 4}, u"3.11.4"_s},
        {u"3.0.1"_s, {3, 0, 1}, u"3.0.1"_s},
        {u"3.11.4.1"_s, {}, u"0"_s},
        {u"3..1"_s, {}, u"0"_s},
    };
    for (const auto &c : cases)
    {
        const Interpreter version = Interpreter::fromString(c.text);
        EXPECT_EQ(version, c.expected) << c.text.toStdString();
        EXPECT_EQ(version.toString(), c.written) << c.text.toStdString();
    }
    EXPECT_TRUE(Interpreter::fromString(u"3"_s).isValid());
    EXPECT_EQ(Interpreter::fromString(u"3.11.4"_s).revisionNumber(), 4);
}

TEST(Version, OrdersByComponentMajorFirst)
{
    // Parts compare as numbers: 2 < 10, although "10" sorts before "2" as text.
    EXPECT_LT(TwoPart(1, 2), TwoPart(1, 10));
    EXPECT_GT(TwoPart(2, 0), TwoPart(1, 99));
    // A leading zero has no effect on the value.
    EXPECT_EQ(TwoPart::fromString(u"1.02"_s), TwoPart(1, 2));
    EXPECT_LT(Interpreter(3, 9), Interpreter(3, 10, 0));

    EXPECT_STREQ(QMetaType::fromType<TwoPart>().name(), "Utils::Version<2>");
}
