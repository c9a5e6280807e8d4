/*
 * Checks the plain functions on category names, which need neither a session nor a file: the
 * validity rules, splitting a name at its slashes, and filling in missing parents. The first two
 * tests run tables of names with the expected results, and the last one expands a whole table of
 * options.
 */
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "session/categorynames.h"
#include "session/categoryoptions.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::CategoryOptions;

TEST(CategoryNames, Validity)
{
    // Only a part that is exactly "." or ".." is refused, so "...", ".hidden" and "a./b." pass.
    // Slashes must separate non-empty parts, and a backslash is refused anywhere.
    const struct
    {
        QString name;
        bool valid;
    } cases[] = {
        {u""_s, true},
        {u"a"_s, true},
        {u"Movies"_s, true},
        {u"a/b"_s, true},
        {u"a/b/c"_s, true},
        {u"a b/c d"_s, true},
        {u"x:y"_s, true},
        {u"..."_s, true},
        {u".hidden"_s, true},
        {u"a./b."_s, true},
        {u"/"_s, false},
        {u"/a"_s, false},
        {u"a/"_s, false},
        {u"a//b"_s, false},
        {u"a\\b"_s, false},
        {u"\\"_s, false},
        {u"a/b\\"_s, false},
        {u"."_s, false},
        {u".."_s, false},
        {u"a/."_s, false},
        {u"../a"_s, false},
        {u"a/../b"_s, false},
        {u"a/.."_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BitTorrent::isValidCategoryName(c.name), c.valid) << c.name.toStdString();
}

TEST(CategoryNames, SubcategoryParts)
{
    // The split is at the last slash: "a/b/c" gives "c" and the parent "a/b". A name without a
    // slash is its own last part and has an empty parent. The expanded list runs from the top
    // level down and ends with the name itself.
    const struct
    {
        QString name;
        QString sub;
        QString parent;
        QStringList expanded;
    } cases[] = {
        {u"a"_s, u"a"_s, u""_s, {u"a"_s}},
        {u"a/b"_s, u"b"_s, u"a"_s, {u"a"_s, u"a/b"_s}},
        {u"a/b/c"_s, u"c"_s, u"a/b"_s, {u"a"_s, u"a/b"_s, u"a/b/c"_s}},
        {u"long name/x y"_s, u"x y"_s, u"long name"_s, {u"long name"_s, u"long name/x y"_s}},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(BitTorrent::subcategoryName(c.name), c.sub);
        EXPECT_EQ(BitTorrent::parentCategoryName(c.name), c.parent);
        EXPECT_EQ(BitTorrent::expandCategory(c.name), c.expanded);
    }
}

TEST(CategoryNames, ExpandingAddsMissingParentsAndKeepsExistingEntries)
{
    const CategoryOptions withPath {Path(u"/x"_s), CategoryOptions::DownloadPathOption {false, {}}};
    const CategoryOptions other {Path(u"rel"_s), {}};
    const QMap<QString, CategoryOptions> table {
        {u"a/b/c"_s, other},
        {u"a"_s, withPath},
        {u"d"_s, {}},
    };

    // Only "a/b" is missing and is added with default options. "a" is a parent too, but is already
    // there and must keep its own options.
    const QMap<QString, CategoryOptions> expanded = BitTorrent::expandCategories(table);
    EXPECT_EQ(expanded.keys(), (QStringList {u"a"_s, u"a/b"_s, u"a/b/c"_s, u"d"_s}));
    EXPECT_EQ(expanded.value(u"a"_s), withPath);
    EXPECT_EQ(expanded.value(u"a/b"_s), CategoryOptions());
    EXPECT_EQ(expanded.value(u"a/b/c"_s), other);
}
