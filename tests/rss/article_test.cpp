/*
 * Checks what an article exposes of the record it is built from: identity, title, date, links and
 * read state, and how two dates compare. The record helper turns a hash into the input of the
 * constructor, so a test names just the keys it needs. Nothing is shared between the tests, and
 * the articles are built with a null first argument.
 */
#include <QDateTime>
#include <QSignalSpy>
#include <QVariantHash>

#include <gtest/gtest.h>

#include "rss/article.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using RSS::Article;

namespace
{
    RSS::ArticleRecord record(const QVariantHash &hash)
    {
        return RSS::ArticleRecord::fromHash(hash);
    }
}

namespace
{
    TEST(ArticleTest, ReadsTheRecord)
    {
        const QVariantHash data {{Article::KeyId, u"id"_s}, {Article::KeyTitle, u"Title"_s}
            , {Article::KeyDate, u"2024-05-06T07:08:09Z"_s}, {Article::KeyLink, u"http://w/page"_s}
            , {u"category"_s, u"Linux"_s}};
        const Article article {nullptr, record(data)};

        EXPECT_EQ(article.guid(), u"id"_s);
        EXPECT_EQ(article.title(), u"Title"_s);
        EXPECT_EQ(article.date(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        // No torrent URL: the link stands for it
        EXPECT_EQ(article.torrentUrl(), u"http://w/page"_s);
        EXPECT_FALSE(article.isRead());
        EXPECT_EQ(article.data(), data);

        // A text that cannot be read as a date, or a value that is no date at all such as 42,
        // gives an invalid date instead of a failure.
        EXPECT_FALSE(Article(nullptr, record({{Article::KeyDate, u"yesterday"_s}})).date().isValid());
        EXPECT_FALSE(Article(nullptr, record({{Article::KeyDate, 42}})).date().isValid());
        EXPECT_EQ(Article(nullptr, record({})).torrentUrl(), u""_s);
        EXPECT_EQ(Article(nullptr, record({{Article::KeyTorrentURL, u"magnet:?x"_s}, {Article::KeyLink, u"l"_s}})).torrentUrl()
                , u"magnet:?x"_s);
    }

    TEST(ArticleTest, MarkedReadOnce)
    {
        Article article {nullptr, record({{Article::KeyId, u"id"_s}})};
        QSignalSpy spy {&article, &Article::read};
        EXPECT_FALSE(article.data().contains(Article::KeyIsRead));

        article.markAsRead();
        // The second call must stay silent, so the spy counts one signal and not two.
        article.markAsRead();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<Article *>(), &article);
        EXPECT_TRUE(article.isRead());
        EXPECT_EQ(article.data().value(Article::KeyIsRead), QVariant(true));

        EXPECT_TRUE(Article(nullptr, record({{Article::KeyIsRead, true}})).isRead());
    }

    TEST(ArticleTest, DateOrder)
    {
        const QDateTime early {QDate(2020, 1, 1), QTime(0, 0), Qt::UTC};
        const QDateTime late = early.addSecs(1);
        EXPECT_TRUE(Article::isNewer(late, early));
        EXPECT_FALSE(Article::isNewer(early, late));
        EXPECT_FALSE(Article::isNewer(early, early));
        // An invalid date loses to a valid one and ties with another invalid one, so dateless
        // articles count as the oldest.
        EXPECT_TRUE(Article::isNewer(early, QDateTime()));
        EXPECT_FALSE(Article::isNewer(QDateTime(), early));
        EXPECT_FALSE(Article::isNewer(QDateTime(), QDateTime()));
    }
}
