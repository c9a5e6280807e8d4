/*
 * Checks the static path helpers of Item, which work on text alone, and then the path change
 * signal on a real Folder. Paths are names joined by a backslash, written doubled in the literals
 * below. The helper tests are tables of inputs and results; since the helpers take paths that
 * isValidPath() refuses, the tables also fix what happens with empty names and stray separators.
 */
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "rss/folder.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using RSS::Item;

namespace
{
    struct TwoArgCase
    {
        const char *name;
        QString first;
        QString second;
        QString expected;
    };

    class JoinPathTest : public ::testing::TestWithParam<TwoArgCase> {};

    TEST_P(JoinPathTest, JoinsWithOneSeparator)
    {
        EXPECT_EQ(Item::joinPath(GetParam().first, GetParam().second), GetParam().expected);
    }

    // An empty first part adds no separator, so a top-level name stays bare, while an empty second
    // part still leaves the separator at the end.
    INSTANTIATE_TEST_SUITE_P(Cases, JoinPathTest, ::testing::Values(
        TwoArgCase {"EmptyFirst", u""_s, u"Feed"_s, u"Feed"_s},
        TwoArgCase {"Plain", u"A"_s, u"Feed"_s, u"A\\Feed"_s},
        TwoArgCase {"EmptySecond", u"A"_s, u""_s, u"A\\"_s},
        TwoArgCase {"Nested", u"A\\B"_s, u"C"_s, u"A\\B\\C"_s}
    ), [](const auto &info) { return std::string(info.param.name); });

    struct OneArgCase
    {
        const char *name;
        QString path;
        QString parentPath;
        QString relativeName;
    };

    class PathPartsTest : public ::testing::TestWithParam<OneArgCase> {};

    TEST_P(PathPartsTest, SplitAtTheLastSeparator)
    {
        EXPECT_EQ(Item::parentPath(GetParam().path), GetParam().parentPath);
        EXPECT_EQ(Item::relativeName(GetParam().path), GetParam().relativeName);
    }

    // Without a separator the parent is empty and the whole text is the name. \Feed gives the same
    // two parts as Feed, so joining them again does not restore the leading separator. Slashes in
    // a URL do not split it.
    INSTANTIATE_TEST_SUITE_P(Cases, PathPartsTest, ::testing::Values(
        OneArgCase {"ThreeLevels", u"A\\B\\C"_s, u"A\\B"_s, u"C"_s},
        OneArgCase {"TopLevel", u"Feed"_s, u""_s, u"Feed"_s},
        OneArgCase {"Empty", u""_s, u""_s, u""_s},
        OneArgCase {"LeadingSeparator", u"\\Feed"_s, u""_s, u"Feed"_s},
        OneArgCase {"TrailingSeparator", u"A\\"_s, u"A"_s, u""_s},
        OneArgCase {"UrlAsName", u"News\\http://example.com/rss?a=1"_s, u"News"_s, u"http://example.com/rss?a=1"_s}
    ), [](const auto &info) { return std::string(info.param.name); });

    struct ValidityCase
    {
        const char *name;
        QString path;
        bool valid;
    };

    class IsValidPathTest : public ::testing::TestWithParam<ValidityCase> {};

    TEST_P(IsValidPathTest, NamesSeparatedBySingleSeparators)
    {
        EXPECT_EQ(Item::isValidPath(GetParam().path), GetParam().valid);
    }

    // What is refused is an empty name: at either end, between two separators, or as the whole
    // path. Spaces, slashes and line breaks are allowed within a name.
    INSTANTIATE_TEST_SUITE_P(Cases, IsValidPathTest, ::testing::Values(
        ValidityCase {"One", u"A"_s, true},
        ValidityCase {"Two", u"A\\B"_s, true},
        ValidityCase {"SpacesAndSlashes", u"A B\\C/D"_s, true},
        ValidityCase {"LineBreak", u"A\nB"_s, true},
        ValidityCase {"Empty", u""_s, false},
        ValidityCase {"LeadingSeparator", u"\\A"_s, false},
        ValidityCase {"TrailingSeparator", u"A\\"_s, false},
        ValidityCase {"DoubleSeparator", u"A\\\\B"_s, false},
        ValidityCase {"SeparatorOnly", u"\\"_s, false}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST(PathPrefixesTest, EveryPathDownToTheWhole)
    {
        EXPECT_EQ(Item::pathPrefixes(u"A\\B\\C"_s), (QStringList {u"A"_s, u"A\\B"_s, u"A\\B\\C"_s}));
        EXPECT_EQ(Item::pathPrefixes(u"A"_s), QStringList {u"A"_s});
        EXPECT_TRUE(Item::pathPrefixes(u""_s).isEmpty());
    }

    TEST(ItemTest, SetPathSignalsOnlyARealChange)
    {
        RSS::Folder folder {u"A"_s};
        QSignalSpy spy {&folder, &Item::pathChanged};

        // Setting the path it already has must stay silent, so that listeners do not react to a
        // change that did not happen.
        folder.setPath(u"A"_s);
        EXPECT_EQ(spy.count(), 0);

        folder.setPath(u"B"_s);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<Item *>(), &folder);
        EXPECT_EQ(folder.path(), u"B"_s);
        EXPECT_EQ(folder.name(), u"B"_s);
    }
}
