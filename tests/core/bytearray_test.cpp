/*
 * Splits short byte strings and compares the parts with hand-written lists, then checks that the
 * parts are views into the input and not copies. toList() turns the views into owning arrays so
 * that both sides of the comparison have one type. The input has to outlive the views.
 */
#include <QByteArray>
#include <QByteArrayList>

#include <gtest/gtest.h>

#include "core/bytearray.h"

using Utils::ByteArray::splitToViews;

namespace
{
    QByteArrayList toList(const QList<QByteArrayView> &views)
    {
        QByteArrayList result;
        for (const QByteArrayView view : views)
            result.append(view.toByteArray());
        return result;
    }

    struct SplitCase
    {
        QByteArray input;
        QByteArray separator;
        Qt::SplitBehavior behavior;
        QByteArrayList expected;
    };
}

TEST(SplitToViews, SplitsLikeTheRequestParserNeeds)
{
    // An empty part after the last separator is dropped even with KeepEmptyParts: "a,b," gives two
    // parts and "::" gives two, not three. An empty separator gives the whole input back as one
    // part.
    const SplitCase cases[] = {
        {"salt:hash", ":", Qt::KeepEmptyParts, {"salt", "hash"}},
        {"::", ":", Qt::SkipEmptyParts, {}},
        {"::", ":", Qt::KeepEmptyParts, {"", ""}},
        {"a,b,", ",", Qt::KeepEmptyParts, {"a", "b"}},
        {",a", ",", Qt::KeepEmptyParts, {"", "a"}},
        {",a", ",", Qt::SkipEmptyParts, {"a"}},
        {"a,,b", ",", Qt::KeepEmptyParts, {"a", "", "b"}},
        {"a,,b", ",", Qt::SkipEmptyParts, {"a", "b"}},
        {"abc", ",", Qt::KeepEmptyParts, {"abc"}},
        {"", ",", Qt::KeepEmptyParts, {}},
        {"a--b--c", "--", Qt::KeepEmptyParts, {"a", "b", "c"}},
        {"whole", "", Qt::SkipEmptyParts, {"whole"}},
        {"", "", Qt::SkipEmptyParts, {""}},
    };

    for (const SplitCase &c : cases)
    {
        EXPECT_EQ(toList(splitToViews(c.input, c.separator, c.behavior)), c.expected)
            << c.input.constData() << " split at " << c.separator.constData();
    }
}

TEST(SplitToViews, ViewsPointIntoTheInput)
{
    const QByteArray input = "key=value&other";
    const QList<QByteArrayView> parts = splitToViews(input, "&");
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].data(), input.constData());
    // "key=value" takes offsets 0 to 8 and '&' offset 9, so the second part starts at 10.
    EXPECT_EQ(parts[1].data(), input.constData() + 10);
}
