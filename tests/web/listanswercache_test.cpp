#include <gtest/gtest.h>

#include "web/api/listanswercache.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    TorrentRecordPtr makeRecord(const QString &name)
    {
        TorrentValues values;
        values.hash = u"h"_s;
        values.name = name;
        return std::make_shared<const TorrentRecord>(std::move(values));
    }
}

// An answer is found only for the very same records in the same order: an
// equal record made anew, another order or part of the list is not it.
TEST(ListAnswerCache, FindsAnAnswerOnlyForTheSameRecordsInTheSameOrder)
{
    const TorrentRecordPtr a = makeRecord(u"a"_s);
    const TorrentRecordPtr b = makeRecord(u"b"_s);
    ListAnswerCache cache;
    EXPECT_FALSE(cache.find({a, b}));

    cache.insert({a, b}, "[a,b]");
    EXPECT_EQ(cache.find({a, b}), QByteArray("[a,b]"));
    for (const QList<TorrentRecordPtr> &other : QList<QList<TorrentRecordPtr>> {
             {a, makeRecord(u"b"_s)}, {b, a}, {a}, {a, b, a}, {}})
    {
        EXPECT_FALSE(cache.find(other)) << other.size();
    }

    cache.clear();
    EXPECT_FALSE(cache.find({a, b}));
}

// A kept answer does not keep its records alive; one that lists a record
// that has gone is not found for a record made after it, and makes room.
TEST(ListAnswerCache, LetsItsRecordsGo)
{
    ListAnswerCache cache;
    const TorrentRecordPtr kept = makeRecord(u"kept"_s);
    cache.insert({kept}, "[kept]");
    std::weak_ptr<const TorrentRecord> gone;
    {
        const TorrentRecordPtr record = makeRecord(u"gone"_s);
        gone = record;
        cache.insert({kept, record}, "[kept,gone]");
        ASSERT_TRUE(cache.find({kept, record}));
    }
    EXPECT_TRUE(gone.expired());
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(cache.find({kept, makeRecord(u"gone"_s)}));

    // Older than the answer with the gone record, [kept] stays as new ones come.
    for (int i = 0; i < ListAnswerCache::MAX_ANSWERS - 1; ++i)
        cache.insert({makeRecord(QString::number(i))}, "[x]");
    EXPECT_EQ(cache.find({kept}), QByteArray("[kept]"));
}

// The newest answers are kept, up to a count and a size in all; the newest
// alone is kept whatever its size, and an answer asked for again counts as new.
TEST(ListAnswerCache, KeepsTheNewestAnswersWithinItsBounds)
{
    QList<TorrentRecordPtr> records;
    for (int i = 0; i <= ListAnswerCache::MAX_ANSWERS; ++i)
        records.append(makeRecord(QString::number(i)));

    ListAnswerCache cache;
    for (int i = 0; i < ListAnswerCache::MAX_ANSWERS; ++i)
        cache.insert({records[i]}, QByteArray::number(i));
    ASSERT_TRUE(cache.find({records[0]}));
    cache.insert({records.last()}, "last");
    EXPECT_TRUE(cache.find({records[0]}));
    EXPECT_FALSE(cache.find({records[1]}));
    EXPECT_TRUE(cache.find({records.last()}));

    // The same list written twice at once is kept once.
    cache.insert({records.last()}, "last");
    EXPECT_TRUE(cache.find({records[2]}));

    const QByteArray large(ListAnswerCache::MAX_BYTES, 'x');
    cache.insert({records[1]}, large);
    EXPECT_EQ(cache.find({records[1]}), large);
    for (const TorrentRecordPtr &record : {records[0], records[2], records[3], records.last()})
        EXPECT_FALSE(cache.find({record}));

    cache.insert({records[0]}, "0");
    EXPECT_TRUE(cache.find({records[0]}));
    EXPECT_FALSE(cache.find({records[1]}));
}
