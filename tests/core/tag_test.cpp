/*
 * Covers the tag type and the ordered set built on it. A tag trims its text on construction and on
 * reading from a stream, and is valid only if the text is neither empty nor contains a comma. The
 * set relies on that trimming to recognise duplicates, sorts naturally, and passes its order on to
 * the joined text.
 */
#include <QBuffer>
#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/tag.h"
#include "core/tagset.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Keeps the iteration order, so comparing the lists checks the order as well as the contents.
    QStringList toStrings(const TagSet &tags)
    {
        QStringList result;
        for (const Tag &tag : tags)
            result.append(tag.toString());
        return result;
    }
}

TEST(Tag, TrimsAndRefusesCommas)
{
    // An invalid tag still keeps its text: "a,b" can be read back although isValid() is false.
    const struct
    {
        QString input;
        QString text;
        bool valid;
    } cases[] = {
        {u"  work  "_s, u"work"_s, true},
        {u" "_s, u""_s, false},
        {u""_s, u""_s, false},
        {u"a,b"_s, u"a,b"_s, false},
        {u"a b"_s, u"a b"_s, true},
        {u"\tMixed Case\n"_s, u"Mixed Case"_s, true},
    };
    for (const auto &c : cases)
    {
        const Tag tag {c.input};
        EXPECT_EQ(tag.toString(), c.text) << c.input.toStdString();
        EXPECT_EQ(static_cast<QString>(tag), c.text);
        EXPECT_EQ(tag.isEmpty(), c.text.isEmpty());
        EXPECT_EQ(tag.isValid(), c.valid) << c.input.toStdString();
    }
}

TEST(Tag, StreamsAsTextAndIsTrimmedWhenRead)
{
    QByteArray data;
    {
        QDataStream out {&data, QIODevice::WriteOnly};
        // The second value is written as a plain string and read back as a tag. This shows that
        // both share one stream format and that reading trims too.
        out << Tag(u"music"_s) << u"  padded  "_s;
    }

    QDataStream in {data};
    Tag first;
    Tag second;
    in >> first >> second;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(first, Tag(u"music"_s));
    EXPECT_EQ(second.toString(), u"padded"_s);

    EXPECT_STREQ(QMetaType::fromType<Tag>().name(), "Tag");
}

TEST(TagSet, IteratesInNaturalOrderAndKeepsCaseVariants)
{
    TagSet tags {Tag(u"b"_s), Tag(u"B"_s), Tag(u"a10"_s), Tag(u"a9"_s)};
    // Digits compare as numbers, so a9 comes before a10. Case matters only to break a tie, which
    // puts B before b and keeps both.
    EXPECT_EQ(toStrings(tags), (QStringList {u"a9"_s, u"a10"_s, u"B"_s, u"b"_s}));

    EXPECT_FALSE(tags.insert(Tag(u"b"_s)).second);
    // The tag is already trimmed to "b" when the set sees it, so it is a duplicate.
    EXPECT_FALSE(tags.insert(Tag(u"  b "_s)).second);
    EXPECT_EQ(tags.size(), 4U);

    tags.insert(Tag(u"tag10"_s));
    tags.insert(Tag(u"Tag2"_s));
    // Tag2 precedes tag10 because 2 < 10 decides before the difference in case does.
    EXPECT_EQ(toStrings(tags), (QStringList {u"a9"_s, u"a10"_s, u"B"_s, u"b"_s, u"Tag2"_s, u"tag10"_s}));

    EXPECT_TRUE(tags.contains(Tag(u"B"_s)));
    EXPECT_FALSE(tags.contains(Tag(u"c"_s)));
    EXPECT_TRUE(tags.remove(Tag(u"B"_s)));
    EXPECT_FALSE(tags.remove(Tag(u"B"_s)));
    // Removing B must not take its lower-case variant with it.
    EXPECT_TRUE(tags.contains(Tag(u"b"_s)));
    EXPECT_FALSE(tags.isEmpty());
    EXPECT_TRUE(TagSet().isEmpty());
}

TEST(TagSet, JoinsTextsInSetOrder)
{
    EXPECT_EQ(joinTags(TagSet {Tag(u"tag10"_s), Tag(u"b"_s), Tag(u"Tag2"_s)}, u","_s), u"b,Tag2,tag10"_s);
    EXPECT_EQ(joinTags(TagSet {Tag(u"x"_s)}, u", "_s), u"x"_s);
    EXPECT_EQ(joinTags(TagSet(), u","_s), QString());
}
