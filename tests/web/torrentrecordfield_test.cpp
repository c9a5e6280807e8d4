/*
 * Checks the table of torrent record members and the records built on it. A row pairs a key with
 * functions that read, write and compare one member of TorrentValues. The tests look at the rows
 * directly, then at the JSON and variant forms of a TorrentRecord, and last at the difference
 * between two records. The totals 57 and 55 follow the table, so a member added there has to be
 * counted here too.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include "web/api/torrentrecordfield.h"
#include "web/api/torrentrecordstore.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Values with only what `set` gives them.
    template <typename Set>
    TorrentValues valuesWith(Set set)
    {
        TorrentValues values;
        set(values);
        return values;
    }
}

// Each key is listed once and found as itself; what is not a member is not found.
TEST(TorrentRecordField, KeysAreUniqueAndFound)
{
    QSet<QString> keys;
    for (const TorrentRecordField &row : TorrentRecordField::table())
    {
        EXPECT_FALSE(keys.contains(row.key)) << qPrintable(row.key);
        keys.insert(row.key);
        // Addresses are compared, so find() has to return the row of the table itself and not a
        // copy.
        EXPECT_EQ(TorrentRecordField::find(row.key), &row) << qPrintable(row.key);
        // An unset function would be called through null, so the test stops at the first such row.
        ASSERT_TRUE(row.read && row.toJson && row.toVariant && row.equals && row.compare);
    }
    EXPECT_EQ(keys.size(), 57);
    for (const QString &other : {u"trackers"_s, u""_s, u"Name"_s, u"name "_s})
        EXPECT_EQ(TorrentRecordField::find(other), nullptr) << qPrintable(other);
}

// The JSON keeps the types clients see: integers as integers, ratios as
// numbers, unknown privacy as null; and the variant form says the same.
TEST(TorrentRecordField, WritesEachKindAsItsJsonType)
{
    // Members not set here keep their defaults and still count: the JSON must hold all 57 keys,
    // with the unknown privacy written as null and not left out.
    const TorrentRecord record {valuesWith([](TorrentValues &v)
    {
        v.hash = u"ab"_s;
        v.name = u"n\"x"_s;
        v.size = 5'000'000'000LL;
        v.progress = 0.5;
        v.dlspeed = 7;
        v.seqDl = true;
        v.isPrivate = std::nullopt;
    })};
    const QJsonObject object = QJsonDocument::fromJson(record.json()).object();
    EXPECT_EQ(object.size(), 57);
    EXPECT_EQ(object.value(u"name"_s), u"n\"x"_s);
    EXPECT_EQ(object.value(u"size"_s).toInteger(), 5'000'000'000LL);
    EXPECT_EQ(object.value(u"progress"_s).toDouble(), 0.5);
    EXPECT_EQ(object.value(u"dlspeed"_s).toInteger(), 7);
    EXPECT_EQ(object.value(u"seq_dl"_s), true);
    EXPECT_TRUE(object.value(u"private"_s).isNull());
    EXPECT_EQ(QJsonObject::fromVariantMap(record.toVariantMap()), record.toJsonObject());
    // Looks at the text itself, since a parser would read 5e+09 as the same number.
    EXPECT_TRUE(record.json().contains("\"size\":5000000000,"));

    QByteArray withoutId;
    record.appendJsonWithoutHash(withoutId);
    EXPECT_EQ(withoutId.size(), record.jsonWithoutHashSize());
    QJsonObject expected = object;
    expected.remove(u"hash"_s);
    EXPECT_EQ(QJsonDocument::fromJson(withoutId).object(), expected);
}

// Sorting: a missing value first, then by value, for each kind of member.
TEST(TorrentRecordField, ComparesByTypedValue)
{
    struct Case
    {
        QString key;
        TorrentValues less;
        TorrentValues more;
    };
    // "B" before "a" shows that names are ordered by character code and not by the alphabet. 9
    // before 10'000'000'000 shows that sizes are compared as numbers, since as text the 9 would
    // come last.
    const Case cases[] {
        {u"private"_s, valuesWith([](auto &v) { v.isPrivate = std::nullopt; }), valuesWith([](auto &v) { v.isPrivate = false; })},
        {u"private"_s, valuesWith([](auto &v) { v.isPrivate = false; }), valuesWith([](auto &v) { v.isPrivate = true; })},
        {u"name"_s, valuesWith([](auto &v) { v.name = u"B"_s; }), valuesWith([](auto &v) { v.name = u"a"_s; })},
        {u"size"_s, valuesWith([](auto &v) { v.size = 9; }), valuesWith([](auto &v) { v.size = 10'000'000'000LL; })},
        {u"progress"_s, valuesWith([](auto &v) { v.progress = 0.25; }), valuesWith([](auto &v) { v.progress = 0.5; })},
        {u"seq_dl"_s, valuesWith([](auto &v) { v.seqDl = false; }), valuesWith([](auto &v) { v.seqDl = true; })},
        {u"dlspeed"_s, valuesWith([](auto &v) { v.dlspeed = -1; }), valuesWith([](auto &v) { v.dlspeed = 0; })},
    };
    for (const Case &c : cases)
    {
        const TorrentRecordField *row = TorrentRecordField::find(c.key);
        ASSERT_TRUE(row) << qPrintable(c.key);
        // The result must be exactly -1, 0 or 1, and swapping the two sides must flip the sign.
        EXPECT_EQ(row->compare(c.less, c.more), -1) << qPrintable(c.key);
        EXPECT_EQ(row->compare(c.more, c.less), 1) << qPrintable(c.key);
        EXPECT_EQ(row->compare(c.more, c.more), 0) << qPrintable(c.key);
        EXPECT_FALSE(row->equals(c.less, c.more)) << qPrintable(c.key);
        EXPECT_TRUE(row->equals(c.less, c.less)) << qPrintable(c.key);
    }
}

// A difference lists changed members only; privacy that becomes unknown is
// sent as null, while a new record does not send it unknown.
TEST(TorrentRecordField, DifferenceCarriesNullOnlyAsAChange)
{
    const auto known = std::make_shared<const TorrentRecord>(valuesWith([](auto &v) { v.hash = u"h"_s; v.isPrivate = true; }));
    const TorrentRecord unknown {valuesWith([](auto &v) { v.hash = u"h"_s; v.isPrivate = std::nullopt; })};

    const QVariantMap change = unknown.differenceFrom(known);
    ASSERT_EQ(change.keys(), QStringList {u"private"_s});
    // value() also gives an invalid variant for a key that is not there, so it is the check of the
    // keys above that proves the null is really sent.
    EXPECT_FALSE(change.value(u"private"_s).isValid());

    const QVariantMap whole = unknown.differenceFrom(nullptr);
    EXPECT_FALSE(whole.contains(u"private"_s));
    EXPECT_FALSE(whole.contains(u"hash"_s));
    // The 57 members less the hash and the unknown privacy.
    EXPECT_EQ(whole.size(), 55);
}
