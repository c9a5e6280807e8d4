/*
 * Writes article records with FeedSerializer and reads them back, checking the JSON text on disk,
 * the loaded records with their order, and the log. The fixture's load() turns the loadingFinished
 * signal into a return value, and record() builds the hashes that become records. Files are kept
 * in the sandbox inherited from RssTest, whose log the failure cases inspect. A parameterized
 * suite then gives hand-written files to the same load().
 */
#include <optional>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimeZone>
#include <QVariantHash>

#include "core/io.h"
#include "rss/article.h"
#include "rss/feedserializer.h"
#include "rsstest.h"

using namespace Qt::Literals::StringLiterals;
using RSS::Article;
using RSS::Private::FeedSerializer;

namespace
{
    const QString FEED_URL = u"http://example.com/feed"_s;

    class FeedSerializerTest : public RssTest
    {
    protected:
        Path filePath() const
        {
            return Path(m_sandbox.filePath(u"articles.json"_s));
        }

        // The records of one load, or nothing when it sent none.
        std::optional<QList<RSS::ArticleRecord>> load(const Path &path)
        {
            std::optional<QList<RSS::ArticleRecord>> result;
            FeedSerializer serializer;
            // Connected before the call and read right after it, so this relies on loadingFinished
            // being sent from within load(), with no event loop running. An unset result means
            // that no signal came, while a set but empty list means that no record was loaded.
            QObject::connect(&serializer, &FeedSerializer::loadingFinished
                    , [&result](const QList<RSS::ArticleRecord> &records) { result = records; });
            serializer.load(path, FEED_URL);
            return result;
        }
    };

    QVariantHash record(const QString &id, const QVariant &date)
    {
        return {{Article::KeyId, id}, {Article::KeyDate, date}, {Article::KeyTitle, QString(u"Title "_s + id)}};
    }

    TEST_F(FeedSerializerTest, ArticleFileRoundTrip)
    {
        // An offset of 3600 seconds, +01:00, and 750 ms: the stored text keeps the offset but has
        // no place for the milliseconds.
        const QDateTime plusOne {QDate(2026, 12, 16), QTime(5, 39, 0, 750), QTimeZone(3600)};
        const QDateTime older {QDate(2020, 1, 1), QTime(0, 0), Qt::UTC};

        QVariantHash read = record(u"read"_s, older);
        read[Article::KeyIsRead] = true;
        read[u"category"_s] = u"Linux"_s;
        // Not in date order: the file keeps this order, so stored[0] to stored[3] follow it, while
        // loading sorts by date into 2026, 2023, 2020, undated.
        const QList<QVariantHash> records {
            record(u"undated"_s, QDateTime()),
            read,
            record(u"newest"_s, plusOne),
            // As a parse may leave it: ISO text
            record(u"iso"_s, u"2023-06-01T12:00:00Z"_s)
        };

        FeedSerializer serializer;
        QList<RSS::ArticleRecord> storedRecords;
        for (const QVariantHash &r : records)
            storedRecords.append(RSS::ArticleRecord::fromHash(r));
        serializer.store(filePath(), storedRecords);

        // Compact, one object per record, dates as RFC 2822 text
        const QByteArray data = readFile(filePath());
        EXPECT_FALSE(data.contains('\n'));
        const QJsonArray stored = QJsonDocument::fromJson(data).array();
        ASSERT_EQ(stored.size(), 4);
        // toString() gives empty text both for an empty value and for an absent key, so this check
        // accepts either form of a missing date.
        EXPECT_EQ(stored[0].toObject().value(u"date"_s).toString(), u""_s);
        EXPECT_EQ(stored[1].toObject().value(u"isRead"_s), QJsonValue(true));
        EXPECT_FALSE(stored[2].toObject().contains(u"isRead"_s));
        EXPECT_EQ(stored[2].toObject().value(u"date"_s).toString(), u"16 Dec 2026 05:39:00 +0100"_s);
        EXPECT_EQ(stored[3].toObject().value(u"date"_s).toString(), u"01 Jun 2023 12:00:00 +0000"_s);

        const std::optional<QList<RSS::ArticleRecord>> loaded = load(filePath());
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->size(), 4);
        // Newest first, the undated last; to the second, at a fixed offset
        EXPECT_EQ(loaded->at(0).value(Article::KeyId).toString(), u"newest"_s);
        EXPECT_EQ(loaded->at(0).value(Article::KeyDate).toDateTime(), plusOne.addMSecs(-750));
        EXPECT_EQ(loaded->at(1).value(Article::KeyId).toString(), u"iso"_s);
        EXPECT_EQ(loaded->at(2).value(Article::KeyId).toString(), u"read"_s);
        EXPECT_EQ(loaded->at(2).value(Article::KeyIsRead), QVariant(true));
        EXPECT_EQ(loaded->at(2).value(u"category"_s).toString(), u"Linux"_s);
        EXPECT_EQ(loaded->at(3).value(Article::KeyId).toString(), u"undated"_s);
        EXPECT_FALSE(loaded->at(3).value(Article::KeyDate).toDateTime().isValid());

        // Stored again, the same text
        serializer.store(filePath(), {loaded->at(0)});
        // The text is compared because equal QDateTime values need only be the same instant: 04:39
        // UTC would pass as a date but lose the +0100.
        EXPECT_EQ(QJsonDocument::fromJson(readFile(filePath())).array()[0].toObject().value(u"date"_s).toString()
                , u"16 Dec 2026 05:39:00 +0100"_s);
        EXPECT_TRUE(logMessages(u""_s, Log::Warning).isEmpty());
    }

    struct LoadCase
    {
        const char *name;
        std::optional<QByteArray> content;  // empty: no file
        QStringList expectedIds;
        QString warning;
    };

    // The fixture already brings the test base class, so only the parameter interface is added;
    // TestWithParam would bring in that base a second time.
    class FeedSerializerLoadTest : public FeedSerializerTest, public ::testing::WithParamInterface<LoadCase> {};

    TEST_P(FeedSerializerLoadTest, LoadsWhatItCan)
    {
        const LoadCase &c = GetParam();
        if (c.content)
        {
            ASSERT_TRUE(Utils::IO::saveToFile(filePath(), *c.content));
        }

        const std::optional<QList<RSS::ArticleRecord>> loaded = load(filePath());
        // The signal has to come even when there is no file or its content is refused; the outcome
        // is then an empty list.
        ASSERT_TRUE(loaded);
        QStringList ids;
        for (const RSS::ArticleRecord &r : *loaded)
            ids.append(r.value(Article::KeyId).toString());
        EXPECT_EQ(ids, c.expectedIds);

        const QStringList warnings = logMessages(u""_s, Log::Warning);
        if (c.warning.isEmpty())
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        else
            EXPECT_EQ(warnings, QStringList {c.warning});
    }

    // In NumberAmongObjects the 1 sits at index 1, counted from zero, hence '#1' in the warning;
    // the objects around it still load, b of 2021 before a of 2020. In DateMissingOrNotText a date
    // of 5 counts as no date and gives no warning: c comes first, then a and b in file order.
    INSTANTIATE_TEST_SUITE_P(Cases, FeedSerializerLoadTest, ::testing::Values(
        LoadCase {"NoFile", std::nullopt, {}, {}},
        LoadCase {"EmptyArray", "[]", {}, {}},
        LoadCase {"Object", "{}", {}, u"Couldn't load RSS Session data. Invalid data format."_s},
        LoadCase {"Truncated", "[{\"id\": \"a\"}", {}, u"Couldn't parse RSS Session data. Error: unterminated array"_s},
        LoadCase {"NumberAmongObjects", "[{\"id\": \"a\", \"date\": \"01 Jan 2020 00:00:00 +0000\"}, 1"
            ", {\"id\": \"b\", \"date\": \"01 Jan 2021 00:00:00 +0000\"}]"
            , {u"b"_s, u"a"_s}, u"Couldn't load RSS article 'http://example.com/feed#1'. Invalid data format."_s},
        LoadCase {"DateMissingOrNotText", "[{\"id\": \"a\"}, {\"id\": \"b\", \"date\": 5}"
            ", {\"id\": \"c\", \"date\": \"01 Jan 2021 00:00:00 +0000\"}]", {u"c"_s, u"a"_s, u"b"_s}, {}}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST_F(FeedSerializerTest, FailedWriteIsLogged)
    {
        // A file where the article file's folder should be
        const Path blocked = Path(m_sandbox.writeFile(u"blocker"_s, "x")) / Path(u"articles.json"_s);

        FeedSerializer serializer;
        serializer.store(blocked, {RSS::ArticleRecord::fromHash(record(u"a"_s, QDateTime::currentDateTime()))});

        // The log is where the failure shows. The text looked for stops before the reason, which
        // can differ between systems.
        EXPECT_EQ(logMessages(u"Failed to save RSS feed in '"_s + blocked.toString() + u"', Reason: ", Log::Warning).size(), 1);
    }
}
