/*
 * Holds ArticleRecord to the behaviour of a plain QVariantHash with the same content. One table of
 * mixed values is loaded, overwritten and compacted, and after each step the record is compared
 * with a hash that took the same changes. A further test builds texts piece by piece inside the
 * record and compares the trimming with that of QString.
 */
#include <QDateTime>
#include <QJsonObject>
#include <QVariantHash>
#include <QVariantList>

#include <gtest/gtest.h>

#include "rss/articlerecord.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using RSS::ArticleRecord;

namespace
{
    // Every kind of value a record gets from the parser or the article file
    const QVariantHash VALUES {
        {u"title"_s, u"A title"_s},
        {u"empty"_s, u""_s},
        {u"null"_s, QString()},
        {u"date"_s, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC)},
        {u"torrentURL"_s, QVariant()},
        {u"isRead"_s, true},
        {u"number"_s, 5.5},
        {u"list"_s, QVariantList {1, u"x"_s}},
        {u"nothing"_s, QVariant::fromValue(nullptr)},
        {u"unicode"_s, u"\u00e9\u4e2d \U0001F600"_s}
    };

    // Compares through each way of reading: whole hash, JSON, and key by key. The key "absent"
    // must not occur in the hash, since the last checks expect nothing under it.
    void expectSameAsHash(const ArticleRecord &record, const QVariantHash &hash)
    {
        EXPECT_EQ(record.toHash(), hash);
        EXPECT_EQ(record.size(), hash.size());
        EXPECT_EQ(record.toJsonObject(), QJsonObject::fromVariantHash(hash));
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        {
            EXPECT_TRUE(record.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(record.value(it.key()), it.value()) << it.key().toStdString();
            // QVariant equality converts between number types, so 5 equals 5.0; the type has to be
            // compared on its own.
            EXPECT_EQ(record.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
            EXPECT_EQ(record.text(it.key()), it.value().toString()) << it.key().toStdString();
            // A null QString equals an empty one, so this check is what tells the "null" entry
            // from the "empty" one.
            EXPECT_EQ(record.text(it.key()).isNull(), it.value().toString().isNull()) << it.key().toStdString();
            EXPECT_EQ(record.isTextEmpty(it.key()), it.value().toString().isEmpty()) << it.key().toStdString();
        }
        EXPECT_FALSE(record.contains(u"absent"_s));
        EXPECT_FALSE(record.value(u"absent"_s).isValid());
        EXPECT_TRUE(record.isTextEmpty(u"absent"_s));
    }

    TEST(ArticleRecordTest, HoldsWhatAHashHolds)
    {
        expectSameAsHash(ArticleRecord::fromHash(VALUES), VALUES);
        expectSameAsHash(ArticleRecord::fromHash({}), {});
    }

    TEST(ArticleRecordTest, ReplacedValuesLeaveNothingBehind)
    {
        // Every kind of value replaced by every other, then compacted
        QVariantHash expected = VALUES;
        ArticleRecord record = ArticleRecord::fromHash(VALUES);
        const QList<QVariant> values = VALUES.values();
        qsizetype shift = 1;
        for (auto it = VALUES.cbegin(); it != VALUES.cend(); ++it, ++shift)
        {
            // Each key takes the value of the key after it. With ten entries, the last one has
            // shift 10, and 10 % 10 wraps it round to the first value.
            const QVariant replacement = values[shift % values.size()];
            record.insert(it.key(), replacement);
            expected[it.key()] = replacement;
        }
        expectSameAsHash(record, expected);
        expectSameAsHash(record.compacted(), expected);
        // A second compaction finds no more text to drop than the first did.
        EXPECT_EQ(record.compacted().textLength(), record.compacted().compacted().textLength());
    }

    TEST(ArticleRecordTest, TextsBuiltInPlaceAreTrimmedAsQStringTrims)
    {
        const QString texts[] {u" \t a b \n"_s, u"\u00a0\u2003x\u3000"_s, u"   "_s, u""_s, u"plain"_s};
        ArticleRecord record;
        record.insert(u"before"_s, u"kept"_s);
        for (const bool trimmed : {false, true})
        {
            for (const QString &text : texts)
            {
                // In two pieces, as a reader hands them over
                QString &building = record.startText();
                // "plain" arrives as "pl" and "ain", while the empty text arrives as two empty
                // pieces.
                building.append(QStringView(text).first(text.size() / 2));
                building.append(QStringView(text).sliced(text.size() / 2));
                record.finishText(u"key"_s, trimmed);
                const QString expected = trimmed ? text.trimmed() : text;
                EXPECT_EQ(record.text(u"key"_s), expected) << text.toStdString();
                EXPECT_EQ(record.value(u"key"_s), QVariant(expected)) << text.toStdString();
                EXPECT_EQ(record.compacted().text(u"key"_s), expected) << text.toStdString();
            }
        }
        EXPECT_EQ(record.text(u"before"_s), u"kept"_s);
        EXPECT_EQ(record.size(), 2);
        // The ten rounds all wrote to the same key, so the nine replaced texts must be gone: 4 + 5
        // characters remain.
        EXPECT_EQ(record.compacted().textLength(), 9);  // "kept" and "plain"

        // Cleared, it starts over.
        record.clear();
        EXPECT_TRUE(record.isEmpty());
        EXPECT_TRUE(record.toHash().isEmpty());
    }
}
