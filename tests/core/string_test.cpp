/*
 * Runs tables of inputs through the string helpers: strict parsing to optional values, number
 * formatting, wildcard conversion, command splitting and log excerpts. Each loop adds the input to
 * the failure message, so a broken row can be told from the others. The formatting test also swaps
 * the default locale for a limited scope, because the result depends on it.
 */
#include <limits>
#include <optional>

#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/string.h"
#include "defaultlocale.h"

using namespace Qt::Literals::StringLiterals;

TEST(StringParse, Booleans)
{
    // Letter case is ignored, but nothing is trimmed and no number stands for a boolean.
    const std::pair<QString, std::optional<bool>> cases[] = {
        {u"true"_s, true},
        {u"TRUE"_s, true},
        {u"False"_s, false},
        {u"1"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u" true"_s, std::nullopt},
        {u"truex"_s, std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Utils::String::parseBool(text), expected) << text.toStdString();
}

TEST(StringParse, IntegersWithinThe32BitRange)
{
    // Both ends of the int range are accepted and the next value beyond each is refused, not
    // wrapped or clamped. Only whole decimal numbers pass, so 0x10 fails.
    const std::pair<QString, std::optional<int>> cases[] = {
        {u"12"_s, 12},
        {u"-7"_s, -7},
        {u"+5"_s, 5},
        {u"2147483647"_s, std::numeric_limits<int>::max()},
        {u"-2147483648"_s, std::numeric_limits<int>::min()},
        {u"2147483648"_s, std::nullopt},
        {u"-2147483649"_s, std::nullopt},
        {u"99999999999999999999"_s, std::nullopt},
        {u"12.5"_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u"0x10"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Utils::String::parseInt(text), expected) << text.toStdString();
}

TEST(StringParse, Doubles)
{
    EXPECT_EQ(Utils::String::parseDouble(u"1.5"_s), 1.5);
    EXPECT_EQ(Utils::String::parseDouble(u"-2e3"_s), -2000.0);
    EXPECT_EQ(Utils::String::parseDouble(u"abc"_s), std::nullopt);
    EXPECT_EQ(Utils::String::parseDouble(u""_s), std::nullopt);
    // Spelled-out NaN and infinity count as failures, and so does 1e999, which is too large for a
    // double. Callers therefore get a finite number or nothing.
    for (const QString &text : {u"nan"_s, u"-nan"_s, u"inf"_s, u"-inf"_s, u"1e999"_s})
        EXPECT_EQ(Utils::String::parseDouble(text), std::nullopt) << text.toStdString();
}

TEST(StringFromDouble, TruncatesInsteadOfRounding)
{
    // Surplus digits are cut, so 2.999 gives 2.99. For a negative value the result goes down, not
    // toward zero: -1.01 lies between -1.1 and -1.0 and gives -1.1. Missing digits are filled with
    // zeros, as in 1.500.
    const struct
    {
        double value;
        int precision;
        QString expected;
    } cases[] = {
        {2.999, 2, u"2.99"_s},
        {1.99, 1, u"1.9"_s},
        {-1.01, 1, u"-1.1"_s},
        {5, 0, u"5"_s},
        {0.5, 0, u"0"_s},
        {1.5, 3, u"1.500"_s},
    };

    {
        // The extra block ends this locale's scope before the German one is installed below.
        const ScopedDefaultLocale locale {QLocale::c()};
        for (const auto &c : cases)
            EXPECT_EQ(Utils::String::fromDouble(c.value, c.precision), c.expected) << c.value;
    }

    // The decimal separator is the default locale's.
    const ScopedDefaultLocale locale {QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(Utils::String::fromDouble(2.999, 2), u"2,99"_s);
}

TEST(StringWildcard, ConvertsToAnUnanchoredPattern)
{
    // Unanchored means that a?c is found inside xabcx. Neither ? nor * matches a slash, [!x]
    // excludes x, and characters special to regular expressions, such as the dot and the plus,
    // stand for themselves.
    const struct
    {
        QString wildcard;
        QString text;
        bool matches;
    } cases[] = {
        {u"*.example.com"_s, u"www.example.com"_s, true},
        {u"*.example.com"_s, u"wwwXexample.com"_s, false},
        {u"a?c"_s, u"xabcx"_s, true},
        {u"a?c"_s, u"a/c"_s, false},
        {u"a*c"_s, u"a/c"_s, false},
        {u"[!x]b"_s, u"ab"_s, true},
        {u"[!x]b"_s, u"xb"_s, false},
        {u"a+b"_s, u"a+b"_s, true},
        {u"a+b"_s, u"aab"_s, false},
    };
    for (const auto &c : cases)
    {
        const QRegularExpression re {Utils::String::wildcardToRegexPattern(c.wildcard)};
        ASSERT_TRUE(re.isValid()) << c.wildcard.toStdString();
        EXPECT_EQ(re.match(c.text).hasMatch(), c.matches) << c.wildcard.toStdString() << " on " << c.text.toStdString();
    }
}

TEST(StringSplitCommand, SplitsAtSpacesOutsideQuotes)
{
    // Only spaces separate arguments, so a tab stays inside one. Quotes are kept in the output and
    // may begin in mid-word; an unclosed quote takes in the rest of the line, with its double
    // spaces.
    const std::pair<QString, QStringList> cases[] = {
        {u""_s, {}},
        {u"    "_s, {}},
        {u"  prog   arg  "_s, {u"prog"_s, u"arg"_s}},
        {u"a \"b c\"  d"_s, {u"a"_s, u"\"b c\""_s, u"d"_s}},
        {u"a\tb c"_s, {u"a\tb"_s, u"c"_s}},
        {u"x \"unclosed  y"_s, {u"x"_s, u"\"unclosed  y"_s}},
        {u"pre\"mid dle\"post z"_s, {u"pre\"mid dle\"post"_s, u"z"_s}},
    };
    for (const auto &[command, expected] : cases)
        EXPECT_EQ(Utils::String::splitCommand(command), expected) << command.toStdString();
}

TEST(StringLogExcerpt, KeepsLogLinesShortAndVisible)
{
    // Longer than the default limit of 100 characters, so the last row shows the cut and the full
    // length in the suffix.
    const QString longText = QString(250, u'x');
    const std::pair<QString, QString> cases[] = {
        {u"plain user name"_s, u"plain user name"_s},
        {u""_s, u""_s},
        {u"é and 漢字 stay"_s, u"é and 漢字 stay"_s},
        {u"a\r\nb\tc"_s, u"a\\r\\nb\\tc"_s},
        {QString::fromLatin1("nul\0bell\x07" "del\x7f\x85", 14), u"nul\\x00bell\\x07del\\x7f\\x85"_s},
        {QString(QChar(0x200B)) + u"zero width"_s, u"\\u200bzero width"_s},
        {longText, QString(100, u'x') + u"... (250 characters)"_s},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Utils::String::logExcerpt(text), expected) << text.toStdString();

    // The limit counts characters of the input; the suffix comes on top of it.
    EXPECT_EQ(Utils::String::logExcerpt(u"abcdef", 3), u"abc... (6 characters)"_s);
    // Escapes may make the excerpt longer than its characters, never unbounded.
    EXPECT_LT(Utils::String::logExcerpt(QString(1000000, QChar(1))).size(), 700);
}
