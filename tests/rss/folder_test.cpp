/*
 * Builds small trees of Folder objects with StubItem leaves and checks how a folder merges its
 * children's articles, passes their signals up and its operations down, and destroys what it
 * holds. A StubItem has fixed articles and counts the calls it gets, so a test can tell what
 * reached a leaf. Signal spies sit on the root, so what they record has passed through the tree.
 * Children added with addChild() are deleted with the folder; one taken out with removeChild() is
 * the test's to delete.
 */
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "rss/article.h"
#include "rss/folder.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using RSS::Article;
using RSS::Folder;
using RSS::Item;

namespace
{
    // A leaf with a fixed list of articles, newest first, as a feed keeps them.
    class StubItem final : public Item
    {
    public:
        struct Entry
        {
            QString id;
            QDateTime date;
            bool read = false;
        };

        // The articles belong to this item, whose destructor deletes them. They keep the order
        // given, so entries have to be listed newest first.
        StubItem(const QString &path, const QList<Entry> &entries)
            : Item(path)
        {
            for (const Entry &entry : entries)
            {
                m_articles.append(new Article(nullptr, RSS::ArticleRecord::fromHash({{Article::KeyId, entry.id}
                    , {Article::KeyDate, entry.date}, {Article::KeyIsRead, entry.read}})));
            }
        }

        // The signal goes out first, while articles() still holds live pointers, so a listener may
        // read them.
        ~StubItem() override
        {
            emit aboutToBeDestroyed(this);
            qDeleteAll(m_articles);
        }

        QList<Article *> articles() const override { return m_articles; }

        int unreadCount() const override
        {
            return static_cast<int>(std::count_if(m_articles.cbegin(), m_articles.cend()
                    , [](const Article *a) { return !a->isRead(); }));
        }

        // Only counted: the articles keep their read state, so unreadCount() is the same after a
        // call.
        void markAsRead() override { ++markAsReadCalls; }
        void refresh() override { ++refreshCalls; }
        void updateFetchDelay() override {}
        // The two texts differ so that a test can see which value of withData reached the leaf.
        QJsonValue toJsonValue(bool withData) const override { return withData ? u"data"_s : u"leaf"_s; }
        void cleanup() override { ++cleanupCalls; }

        void announce(Article *article) { emit newArticle(article); }
        void announceCount() { emit unreadCountChanged(this); }

        int markAsReadCalls = 0;
        int refreshCalls = 0;
        int cleanupCalls = 0;

    private:
        QList<Article *> m_articles;
    };

    QDateTime at(const int hour)
    {
        return {QDate(2024, 1, 1), QTime(hour, 0), Qt::UTC};
    }

    QStringList ids(const QList<Article *> &articles)
    {
        QStringList result;
        for (const Article *article : articles)
            result.append(article->guid());
        return result;
    }

    TEST(FolderTest, EmptyFolder)
    {
        const Folder folder {u"A"_s};
        EXPECT_TRUE(folder.articles().isEmpty());
        EXPECT_EQ(folder.unreadCount(), 0);
        EXPECT_EQ(folder.toJsonValue(), QJsonValue(QJsonObject()));
    }

    struct MergeCase
    {
        const char *name;
        QList<QList<StubItem::Entry>> children;
        QStringList expected;
    };

    class FolderMergeTest : public ::testing::TestWithParam<MergeCase> {};

    TEST_P(FolderMergeTest, NewestFirstTiesInChildOrder)
    {
        Folder folder;
        int index = 0;
        for (const QList<StubItem::Entry> &entries : GetParam().children)
            folder.addChild(new StubItem(u"c"_s + QString::number(index++), entries));

        EXPECT_EQ(ids(folder.articles()), GetParam().expected);
    }

    // Interleaved merges hours 5, 1 with 4, 2 into 5, 4, 2, 1. On equal dates the earlier child
    // goes first, and an invalid date sorts after the dated articles of both children. x and y
    // share a date within one child and must not swap.
    INSTANTIATE_TEST_SUITE_P(Cases, FolderMergeTest, ::testing::Values(
        MergeCase {"Interleaved", {{{u"a1"_s, at(5)}, {u"a2"_s, at(1)}}, {{u"b1"_s, at(4)}, {u"b2"_s, at(2)}}}
            , {u"a1"_s, u"b1"_s, u"b2"_s, u"a2"_s}},
        MergeCase {"SameNewestDate", {{{u"a"_s, at(3)}}, {{u"b"_s, at(3)}}, {{u"c"_s, at(3)}}}
            , {u"a"_s, u"b"_s, u"c"_s}},
        MergeCase {"UndatedLast", {{{u"a"_s, at(1)}, {u"undated-a"_s, {}}}, {{u"b"_s, at(2)}, {u"undated-b"_s, {}}}}
            , {u"b"_s, u"a"_s, u"undated-a"_s, u"undated-b"_s}},
        MergeCase {"OneChildKeepsItsOrder", {{{u"x"_s, at(2)}, {u"y"_s, at(2)}, {u"z"_s, at(1)}}}
            , {u"x"_s, u"y"_s, u"z"_s}},
        MergeCase {"EmptyChildren", {{}, {{u"a"_s, at(1)}}, {}}, {u"a"_s}}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST(FolderTest, ZonesCompareAsInstants)
    {
        Folder folder;
        folder.addChild(new StubItem(u"a"_s, {{u"utc"_s, at(10)}}));
        // 10:30 at +01:00 is 09:30 UTC
        folder.addChild(new StubItem(u"b"_s, {{u"plus"_s, QDateTime(QDate(2024, 1, 1), QTime(10, 30), QTimeZone(3600))}}));
        // By clock time 10:30 would come first; as instants 10:00 UTC is later than 09:30 UTC.
        EXPECT_EQ(ids(folder.articles()), (QStringList {u"utc"_s, u"plus"_s}));
    }

    TEST(FolderTest, AddingAnnouncesArticlesAndUnreadCount)
    {
        Folder root;
        auto *folder = new Folder(u"F"_s);
        root.addChild(folder);
        // Spying on root rather than on folder means that a signal recorded here has climbed
        // through both levels.
        QSignalSpy newArticles {&root, &Item::newArticle};
        QSignalSpy counts {&root, &Item::unreadCountChanged};

        auto *allRead = new StubItem(u"F\\read"_s, {{u"r1"_s, at(1), true}, {u"r2"_s, at(2), true}});
        folder->addChild(allRead);
        EXPECT_EQ(newArticles.count(), 2);
        EXPECT_EQ(counts.count(), 0);

        auto *unread = new StubItem(u"F\\unread"_s, {{u"u1"_s, at(1)}, {u"u2"_s, at(2)}});
        folder->addChild(unread);
        EXPECT_EQ(newArticles.count(), 4);
        // One signal for the whole child, though it brings two unread articles.
        ASSERT_EQ(counts.count(), 1);
        // The argument is the spied folder itself, not the leaf or the folder between: a folder
        // reports the change as its own.
        EXPECT_EQ(counts.at(0).at(0).value<Item *>(), &root);
        EXPECT_EQ(root.unreadCount(), 2);

        // A child's notices climb to the root, every time
        unread->announceCount();
        unread->announceCount();
        EXPECT_EQ(counts.count(), 3);
        unread->announce(unread->articles().first());
        EXPECT_EQ(newArticles.count(), 5);
        EXPECT_EQ(newArticles.at(4).at(0).value<Article *>(), unread->articles().first());
    }

    TEST(FolderTest, RemovingAnnouncesAndDisconnects)
    {
        Folder root;
        auto *item = new StubItem(u"x"_s, {{u"a"_s, at(2)}, {u"b"_s, at(1), true}});
        root.addChild(item);
        QSignalSpy removed {&root, &Item::articleAboutToBeRemoved};
        QSignalSpy counts {&root, &Item::unreadCountChanged};
        QSignalSpy added {&root, &Item::newArticle};

        root.removeChild(item);
        ASSERT_EQ(removed.count(), 2);
        EXPECT_EQ(removed.at(0).at(0).value<Article *>()->guid(), u"a"_s);
        EXPECT_EQ(removed.at(1).at(0).value<Article *>()->guid(), u"b"_s);
        // Article a was unread, so taking the child out changes the total from 1 to 0.
        EXPECT_EQ(counts.count(), 1);
        EXPECT_TRUE(root.childItems().isEmpty());

        // The item lives on after removeChild(), so its signals can be sent once more to show that
        // they no longer reach root.
        item->announce(item->articles().first());
        item->announceCount();
        EXPECT_EQ(added.count(), 0);
        EXPECT_EQ(counts.count(), 1);
        delete item;
    }

    TEST(FolderTest, OperationsReachEveryChild)
    {
        Folder root;
        auto *sub = new Folder(u"F"_s);
        auto *first = new StubItem(u"first"_s, {});
        auto *second = new StubItem(u"F\\second"_s, {});
        root.addChild(first);
        root.addChild(sub);
        sub->addChild(second);

        // root reaches second only through sub, so a count of exactly 1 shows that the call goes
        // down a level and is not repeated.
        root.refresh();
        root.markAsRead();
        root.cleanup();
        for (const StubItem *item : {first, second})
        {
            EXPECT_EQ(item->refreshCalls, 1);
            EXPECT_EQ(item->markAsReadCalls, 1);
            EXPECT_EQ(item->cleanupCalls, 1);
        }

        // Members by name, nested folders as objects
        const QJsonObject expected {{u"F"_s, QJsonObject {{u"second"_s, u"data"_s}}}, {u"first"_s, u"data"_s}};
        // The leaf's path is F\second, yet its key is only second: the key is the last part of the
        // path, and the nesting carries the rest. The true has to be passed on by the nested
        // folder too, or its leaf would give the other text.
        EXPECT_EQ(root.toJsonValue(true), QJsonValue(expected));
    }

    TEST(FolderTest, DestructionTakesTheSubtree)
    {
        auto *root = new Folder;
        auto *sub = new Folder(u"F"_s);
        // The QPointer becomes null once the leaf is destroyed, which shows below that the tree
        // deleted it.
        const QPointer<StubItem> leaf = new StubItem(u"F\\leaf"_s, {{u"a"_s, at(1)}});
        root->addChild(sub);
        sub->addChild(leaf);

        QStringList destroyed;
        for (Item *item : {static_cast<Item *>(root), static_cast<Item *>(sub), static_cast<Item *>(leaf.data())})
        {
            QObject::connect(item, &Item::aboutToBeDestroyed, [&destroyed](Item *i) { destroyed.append(i->path()); });
        }
        QSignalSpy removed {root, &Item::articleAboutToBeRemoved};

        delete root;
        // Parents report before their children, and the paths are still readable in the handler.
        // The articles are not announced as removed when the whole tree goes.
        EXPECT_EQ(destroyed, (QStringList {u""_s, u"F"_s, u"F\\leaf"_s}));
        EXPECT_EQ(removed.count(), 0);
        EXPECT_TRUE(leaf.isNull());
    }
}
