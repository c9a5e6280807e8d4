/*
 * Checks the RSS session as a whole: its settings, the tree of folders and feeds, the feed list
 * file and the article files. A test usually starts a session, changes the tree through paths or
 * refreshes feeds from a local HTTP server, then compares the tree, the recorded signals and the
 * stored JSON. Files are written by a working thread, so they are inspected only after that thread
 * has caught up. Tests that restart the session prove that what was saved reads back the same, and
 * pointers from the old session are invalid from then on.
 */
#include <functional>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include "core/asyncfilestorage.h"
#include "core/exceptions.h"
#include "core/io.h"
#include "rss/article.h"
#include "rss/feed.h"
#include "rss/folder.h"
#include "rss/session.h"
#include "rsstest.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;
using RSS::Feed;
using RSS::Folder;
using RSS::Item;
using RSS::Session;

namespace
{
    class SessionTest : public RssTest
    {
    protected:
        // Every item's path below the root, depth first in child order
        static QStringList tree(const Folder *folder)
        {
            // A folder comes before its contents: folder A holding B and F, followed by feed G,
            // gives A, A\B, A\F, G. Comparing such lists therefore checks the order of siblings as
            // well as their paths.
            QStringList result;
            for (const Item *item : folder->childItems())
            {
                result.append(item->path());
                // The cast gives null for a feed, which ends the recursion there.
                if (const auto *subfolder = qobject_cast<const Folder *>(item))
                    result.append(tree(subfolder));
            }
            return result;
        }

        QJsonObject storedTree()
        {
            // Waiting first lets a queued write of the feed list finish. A missing or unparsable
            // file yields an empty object too, so comparing with QJsonObject() doesn't prove that
            // the file exists.
            waitForWorkingThread();
            return QJsonDocument::fromJson(readFile(feedsFilePath())).object();
        }

        static QString expectError(const nonstd::expected<void, QString> &result)
        {
            // EXPECT is used because ASSERT returns without a value and so can't stand in a
            // function returning QString. If the operation succeeded by mistake, the empty string
            // avoids calling error() on a result that holds none.
            EXPECT_FALSE(result.has_value());
            return result ? QString() : result.error();
        }

        // Belongs to the fixture, not the session, so its request log spans restarts within one
        // test.
        TestHttpServer m_server;
    };

    TEST_F(SessionTest, StartsWithDefaultsAndAnEmptyFeedList)
    {
        // The session is created by startSession(), not by SetUp(), so no instance exists yet.
        EXPECT_EQ(Session::instance(), nullptr);
        Session *rss = startSession();
        EXPECT_EQ(Session::instance(), rss);

        EXPECT_FALSE(rss->isProcessingEnabled());
        EXPECT_EQ(rss->refreshInterval(), 30);
        EXPECT_EQ(rss->fetchDelay(), 2);
        EXPECT_EQ(rss->maxArticlesPerFeed(), 50);
        EXPECT_EQ(rss->workerThread()->objectName(), u"RSS::Session m_workingThread"_s);
        // The empty path names the root folder.
        EXPECT_EQ(rss->itemByPath(u""_s), rss->rootFolder());
        EXPECT_EQ(storedTree(), QJsonObject());
        // Needed beside the comparison above, which a missing file would pass as well: an empty
        // feed list is still written out.
        EXPECT_TRUE(feedsFilePath().exists());

        stopSession();
        EXPECT_EQ(Session::instance(), nullptr);
    }

    TEST_F(SessionTest, SettersActOnRealChangesOnly)
    {
        Session *rss = startSession();
        QSignalSpy processing {rss, &Session::processingStateChanged};
        QSignalSpy maximum {rss, &Session::maxArticlesPerFeedChanged};

        // Both values equal the defaults, so neither call may emit its signal.
        rss->setProcessingEnabled(false);
        rss->setMaxArticlesPerFeed(50);
        EXPECT_EQ(processing.count(), 0);
        EXPECT_EQ(maximum.count(), 0);

        rss->setMaxArticlesPerFeed(10);
        // ASSERT, because at(0) below is only valid when a signal was recorded.
        ASSERT_EQ(maximum.count(), 1);
        EXPECT_EQ(maximum.at(0).at(0).toInt(), 10);

        rss->setProcessingEnabled(true);
        // Zero minutes and a pause of -3 are out of range; after the restart they read as 1 and 0.
        rss->setRefreshInterval(0);
        rss->setFetchDelay(-3);
        ASSERT_EQ(processing.count(), 1);
        EXPECT_TRUE(processing.at(0).at(0).toBool());

        // Kept within range (at least a minute, no negative pause), read once at the next start
        RSS::Session *restarted = restartSession();
        EXPECT_TRUE(restarted->isProcessingEnabled());
        EXPECT_EQ(restarted->refreshInterval(), 1);
        EXPECT_EQ(restarted->fetchDelay(), 0);
        EXPECT_EQ(restarted->maxArticlesPerFeed(), 10);
    }

    TEST_F(SessionTest, ProcessingRefreshesEveryFeedAtStart)
    {
        m_server.route("/a", TestHttpServer::text(rssDocument({{u"a1"_s, 1}})));
        m_server.route("/b", TestHttpServer::text(rssDocument({{u"b1"_s, 1}})));
        Session *rss = startSession();
        rss->setFetchDelay(0);
        ASSERT_TRUE(rss->addFeed(m_server.url(u"/a"_s), u"A"_s));
        ASSERT_TRUE(rss->addFeed(m_server.url(u"/b"_s), u"B"_s));
        // Adding feeds while processing is off must not send a request. The wait is meant to time
        // out, so a passing run spends the full 300 ms here.
        EXPECT_FALSE(TestUtils::waitFor([this] { return !m_server.requests().isEmpty(); }, std::chrono::milliseconds(300)));

        rss->setProcessingEnabled(true);
        // Each feed serves one article, so two articles below the root mean that both were
        // fetched.
        ASSERT_TRUE(TestUtils::waitFor([rss] { return rss->rootFolder()->articles().size() == 2; }));

        rss = restartSession();
        // The first request came from switching processing on and the second from starting with it
        // already on. The check of /a has no wait of its own, so it counts on A's request having
        // arrived by the time B's second one has.
        ASSERT_TRUE(TestUtils::waitFor([this] { return m_server.requestsTo("/b").size() == 2; }));
        EXPECT_EQ(m_server.requestsTo("/a").size(), 2);
    }

    // One operation that must be refused, with the complete message it must give.
    struct TreeOperationCase
    {
        // Becomes the suffix of the test's name, so it must be unique in the list and consist of
        // characters GoogleTest accepts, such as letters and digits.
        const char *name;
        // Takes the session as an argument because the cases are built before a session exists.
        std::function<nonstd::expected<void, QString> (Session *)> operation;
        QString error;
    };

    class TreeOperationTest : public SessionTest, public ::testing::WithParamInterface<TreeOperationCase> {};

    // Each case runs on the tree: folder A with folder A\B and feed A\F (URL
    // "http://x/f"), and feed G (URL "http://x/g") at the top.
    TEST_P(TreeOperationTest, RefusesWithItsMessageAndChangesNothing)
    {
        Session *rss = startSession();
        ASSERT_TRUE(rss->addFolder(u"A"_s));
        ASSERT_TRUE(rss->addFolder(u"A\\B"_s));
        ASSERT_TRUE(rss->addFeed(u"http://x/f"_s, u"A\\F"_s));
        ASSERT_TRUE(rss->addFeed(u"http://x/g"_s, u"G"_s));
        // Taken after the setup, this is A, A\B, A\F, G. Comparing with it afterwards shows that a
        // refused operation left nothing half done, such as a folder created on the way to a bad
        // path.
        const QStringList before = tree(rss->rootFolder());

        EXPECT_EQ(expectError(GetParam().operation(rss)), GetParam().error);
        EXPECT_EQ(tree(rss->rootFolder()), before);
    }

    // Where a case breaks two rules, its message fixes which check comes first.
    // AddFeedUrlBeforePath has a taken URL and an empty path, and the URL is reported;
    // MoveOntoItself reports the taken path, not the move into itself. A folder below the top
    // can't be called "url", because in the stored tree an object with such a member is read as a
    // feed. A doubled backslash in the source is one separator, so "A\\\\C" has an empty name in
    // the middle.
    INSTANTIATE_TEST_SUITE_P(Cases, TreeOperationTest, ::testing::Values(
        TreeOperationCase {"AddFolderEmptyPath", [](Session *s) { return s->addFolder(u""_s); }
            , u"Incorrect RSS Item path: ."_s},
        TreeOperationCase {"AddFolderTrailingSeparator", [](Session *s) { return s->addFolder(u"A\\"_s); }
            , u"Incorrect RSS Item path: A\\."_s},
        TreeOperationCase {"AddFolderLeadingSeparator", [](Session *s) { return s->addFolder(u"\\C"_s); }
            , u"Incorrect RSS Item path: \\C."_s},
        TreeOperationCase {"AddFolderDoubleSeparator", [](Session *s) { return s->addFolder(u"A\\\\C"_s); }
            , u"Incorrect RSS Item path: A\\\\C."_s},
        TreeOperationCase {"AddFolderNamedUrlBelowTheTop", [](Session *s) { return s->addFolder(u"A\\url"_s); }
            , u"Incorrect RSS Item path: A\\url."_s},
        TreeOperationCase {"AddFolderTaken", [](Session *s) { return s->addFolder(u"A\\F"_s); }
            , u"RSS item with given path already exists: A\\F."_s},
        TreeOperationCase {"AddFolderInAFeed", [](Session *s) { return s->addFolder(u"G\\C"_s); }
            , u"Parent folder doesn't exist: G."_s},
        TreeOperationCase {"AddFolderInNothing", [](Session *s) { return s->addFolder(u"X\\Y\\C"_s); }
            , u"Parent folder doesn't exist: X\\Y."_s},
        TreeOperationCase {"AddFeedUrlBeforePath", [](Session *s) { return s->addFeed(u"http://x/g"_s, u""_s); }
            , u"RSS feed with given URL already exists: http://x/g."_s},
        TreeOperationCase {"AddFeedNamedUrlBelowTheTop", [](Session *s) { return s->addFeed(u"http://x/new"_s, u"A\\url"_s); }
            , u"Incorrect RSS Item path: A\\url."_s},
        TreeOperationCase {"SetFeedUrlOfAFolder", [](Session *s) { return s->setFeedURL(u"A"_s, u"http://x/new"_s); }
            , u"Feed doesn't exist: A."_s},
        TreeOperationCase {"SetFeedUrlTaken", [](Session *s) { return s->setFeedURL(u"G"_s, u"http://x/f"_s); }
            , u"RSS feed with given URL already exists: http://x/f."_s},
        TreeOperationCase {"MoveRoot", [](Session *s) { return s->moveItem(u""_s, u""_s); }, u"Cannot move root folder."_s},
        TreeOperationCase {"MoveUnknown", [](Session *s) { return s->moveItem(u"Z"_s, u"Y"_s); }, u"Item doesn't exist: Z."_s},
        TreeOperationCase {"MoveOntoItself", [](Session *s) { return s->moveItem(u"A"_s, u"A"_s); }
            , u"RSS item with given path already exists: A."_s},
        TreeOperationCase {"MoveIntoItself", [](Session *s) { return s->moveItem(u"A"_s, u"A\\C"_s); }
            , u"Couldn't move folder into itself."_s},
        TreeOperationCase {"MoveBelowItself", [](Session *s) { return s->moveItem(u"A"_s, u"A\\B\\C"_s); }
            , u"Couldn't move folder into itself."_s},
        TreeOperationCase {"MoveToBadPath", [](Session *s) { return s->moveItem(u"G"_s, u"A\\"_s); }
            , u"Incorrect RSS Item path: A\\."_s},
        TreeOperationCase {"RemoveRoot", [](Session *s) { return s->removeItem(u""_s); }, u"Cannot delete root folder."_s},
        TreeOperationCase {"RemoveUnknown", [](Session *s) { return s->removeItem(u"A\\Z"_s); }, u"Item doesn't exist: A\\Z."_s}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST_F(SessionTest, MovingAFolderRepathsEverythingBelowIt)
    {
        Session *rss = startSession();
        ASSERT_TRUE(rss->addFolder(u"A"_s));
        ASSERT_TRUE(rss->addFolder(u"A\\B"_s));
        ASSERT_TRUE(rss->addFeed(u"http://x/f"_s, u"A\\B\\F"_s));
        ASSERT_TRUE(rss->addFolder(u"Top"_s));
        // Kept to show that the move changes the path of the same object rather than creating a
        // new feed.
        Feed *feed = rss->feedByURL(u"http://x/f"_s);
        QSignalSpy paths {rss, &Session::itemPathChanged};

        ASSERT_TRUE(rss->moveItem(u"A"_s, u"Top\\Renamed"_s));
        EXPECT_EQ(tree(rss->rootFolder()), (QStringList {u"Top"_s, u"Top\\Renamed"_s, u"Top\\Renamed\\B"_s
            , u"Top\\Renamed\\B\\F"_s}));
        // One signal for each item whose path changed: the moved folder, B and F. Top stays where
        // it was and gives none.
        EXPECT_EQ(paths.count(), 3);
        EXPECT_EQ(rss->itemByPath(u"Top\\Renamed\\B\\F"_s), feed);
        EXPECT_EQ(rss->itemByPath(u"A\\B\\F"_s), nullptr);
        EXPECT_EQ(rss->itemByPath(u"A"_s), nullptr);

        // What was moved can be used at its new place, and reads back whole
        ASSERT_TRUE(rss->addFolder(u"Top\\Renamed\\B\\C"_s));
        // Takes C and the feed along with B, which frees the feed's URL; otherwise the addFeed()
        // below would be refused as a duplicate.
        ASSERT_TRUE(rss->removeItem(u"Top\\Renamed\\B"_s));
        EXPECT_EQ(rss->feedByURL(u"http://x/f"_s), nullptr);
        ASSERT_TRUE(rss->addFeed(u"http://x/f"_s, u"Top\\Renamed\\F"_s));
        // Taken before the restart so that the last comparison covers the stored URLs and UIDs,
        // which the list of paths can't show.
        const QJsonObject stored = storedTree();
        rss = restartSession();
        EXPECT_EQ(tree(rss->rootFolder()), (QStringList {u"Top"_s, u"Top\\Renamed"_s, u"Top\\Renamed\\F"_s}));
        EXPECT_EQ(storedTree(), stored);
    }

    TEST_F(SessionTest, RenamingAFeedKeepsItsPlaceAndUid)
    {
        Session *rss = startSession();
        ASSERT_TRUE(rss->addFeed(u"http://x/1"_s, u"One"_s));
        ASSERT_TRUE(rss->addFeed(u"http://x/2"_s, u"Two"_s));
        Feed *feed = rss->feedByURL(u"http://x/1"_s);
        // The article file is named after the UID, so a rename that changed it would cut the feed
        // off from its stored articles.
        const QUuid uid = feed->uid();
        QSignalSpy paths {rss, &Session::itemPathChanged};

        ASSERT_TRUE(rss->moveItem(u"One"_s, u"Zero"_s));
        // Zero stands where One stood. A rename done as removal and appending would give Two, Zero
        // instead.
        EXPECT_EQ(tree(rss->rootFolder()), (QStringList {u"Zero"_s, u"Two"_s}));
        EXPECT_EQ(paths.count(), 1);
        EXPECT_EQ(feed->uid(), uid);
        // The file holds the UID in its braced form, unlike the names of article files, which use
        // the bare hexadecimal digits.
        EXPECT_EQ(storedTree().value(u"Zero"_s).toObject().value(u"uid"_s).toString(), uid.toString());
    }

    TEST_F(SessionTest, MovingAFeedAnnouncesItsArticlesAgain)
    {
        m_server.route("/f", TestHttpServer::text(rssDocument({{u"a"_s, 1}, {u"b"_s, 2}})));
        Session *rss = startSession();
        ASSERT_TRUE(rss->addFolder(u"A"_s));
        ASSERT_TRUE(rss->addFeed(m_server.url(u"/f"_s), u"A\\F"_s));
        Feed *feed = rss->feedByURL(m_server.url(u"/f"_s));
        // A new feed first has to finish loading its stored articles; the second wait is for the
        // refresh itself.
        ASSERT_TRUE(waitIdle(feed));
        feed->refresh();
        ASSERT_TRUE(waitIdle(feed));

        QStringList events;
        // Connected only after the refresh, so the list records nothing but what the move causes.
        // Both handlers write to one list, which keeps the order between the two signals.
        QObject::connect(rss->rootFolder(), &Item::articleAboutToBeRemoved, [&events](RSS::Article *a) { events.append(u"-"_s + a->guid()); });
        QObject::connect(rss->rootFolder(), &Item::newArticle, [&events](RSS::Article *a) { events.append(u"+"_s + a->guid()); });
        ASSERT_TRUE(rss->moveItem(u"A\\F"_s, u"F"_s));
        // The removals precede the additions, and both go newest first: b is dated hour 2 and a
        // hour 1.
        EXPECT_EQ(events, (QStringList {u"-b"_s, u"-a"_s, u"+b"_s, u"+a"_s}));
    }

    TEST_F(SessionTest, RemovingAFolderRemovesItsFeedsAndTheirFiles)
    {
        m_server.route("/f", TestHttpServer::text(rssDocument({{u"a"_s, 1}})));
        Session *rss = startSession();
        ASSERT_TRUE(rss->addFolder(u"A"_s));
        ASSERT_TRUE(rss->addFeed(m_server.url(u"/f"_s), u"A\\F"_s));
        Feed *feed = rss->feedByURL(m_server.url(u"/f"_s));
        ASSERT_TRUE(waitIdle(feed));
        feed->refresh();
        ASSERT_TRUE(waitIdle(feed));
        feed->articles().first()->markAsRead();     // a store is now due
        waitForWorkingThread();
        // Path and UID are copied while the feed exists, since the pointer can't be used once its
        // folder is removed.
        const Path articleFile = articleFilePath(feed);
        const QUuid uid = feed->uid();
        // Without this check the test could pass on a file that was never written.
        ASSERT_TRUE(articleFile.exists());
        // The server offers no icon, so one is placed by hand to see that the removal deletes it
        // as well.
        Utils::IO::saveToFile(iconFilePath(feed), "icon");

        QSignalSpy removing {rss, &Session::itemAboutToBeRemoved};
        ASSERT_TRUE(rss->removeItem(u"A"_s));
        // The signal comes once, for the folder that was asked for and not for the feed inside it.
        EXPECT_EQ(removing.count(), 1);
        EXPECT_TRUE(tree(rss->rootFolder()).isEmpty());
        EXPECT_EQ(rss->feedByURL(m_server.url(u"/f"_s)), nullptr);
        EXPECT_EQ(rss->itemByPath(u"A\\F"_s), nullptr);

        // Nothing is written after the removal
        waitForWorkingThread();
        EXPECT_FALSE(articleFile.exists());
        EXPECT_FALSE((articlesFolder() / Path(uid.toString(QUuid::Id128) + u".ico")).exists());
        EXPECT_EQ(storedTree(), QJsonObject());
    }

    // A write still queued when the feed goes (its read marks) must not bring
    // the article file back.
    TEST_F(SessionTest, RemovalWaitsBehindPendingStores)
    {
        m_server.route("/f", TestHttpServer::text(rssDocument({{u"a"_s, 1}})));
        Session *rss = startSession();
        rss->setFetchDelay(0);
        ASSERT_TRUE(rss->addFeed(m_server.url(u"/f"_s), u"F"_s));
        Feed *feed = rss->feedByURL(m_server.url(u"/f"_s));
        ASSERT_TRUE(waitIdle(feed));
        feed->refresh();
        ASSERT_TRUE(waitIdle(feed));
        // Lets the first store finish, so that the file exists and only the read marks are left to
        // write.
        waitForWorkingThread();
        const Path articleFile = articleFilePath(feed);
        ASSERT_TRUE(articleFile.exists());

        // The working thread is held until both are queued.
        QSemaphore hold;
        // The semaphore starts at zero, so the working thread blocks in this function and later
        // calls pile up behind it. The release must come before waitForWorkingThread(), which
        // would otherwise never return.
        QMetaObject::invokeMethod(rss->articleStorage(), [&hold] { hold.acquire(); });
        feed->markAsRead();
        ASSERT_TRUE(rss->removeItem(u"F"_s));
        hold.release();

        waitForWorkingThread();
        // If the removal deleted the file directly instead of queueing behind the store, the store
        // would run afterwards and recreate it.
        EXPECT_FALSE(articleFile.exists());
    }

    TEST_F(SessionTest, FeedNamedAfterItsUrlTakesItsTitle)
    {
        // A document without items still carries a channel title, which is what this test needs.
        m_server.route("/1", TestHttpServer::text(rssDocument({}, u"First title"_s)));
        m_server.route("/2", TestHttpServer::text(rssDocument({}, u"Second title"_s)));
        Session *rss = startSession();
        rss->setFetchDelay(0);
        ASSERT_TRUE(rss->addFolder(u"F"_s));
        const QString url1 = m_server.url(u"/1"_s);
        const QString url2 = m_server.url(u"/2"_s);
        // The URL contains slashes but no backslash, so it counts as one name below F. This feed
        // is named after its URL, while the next one has a name of its own.
        ASSERT_TRUE(rss->addFeed(url1, u"F\\"_s + url1));
        ASSERT_TRUE(rss->addFeed(url2, u"Named"_s));
        for (Feed *feed : {rss->feedByURL(url1), rss->feedByURL(url2)})
        {
            ASSERT_TRUE(waitIdle(feed));
            feed->refresh();
            ASSERT_TRUE(waitIdle(feed));
        }

        EXPECT_EQ(rss->feedByURL(url1)->path(), u"F\\First title"_s);
        // A name that differs from the URL is kept, even though the title arrived here too.
        EXPECT_EQ(rss->feedByURL(url2)->path(), u"Named"_s);
        // The new name must reach the feed list file and replace the old key, not stand beside it.
        EXPECT_EQ(storedTree().value(u"F"_s).toObject().keys(), QStringList {u"First title"_s});
    }

    // A separator in a remote title must not make the feed a path into a folder.
    TEST_F(SessionTest, TitleTakenAsANameHasItsSeparatorsReplaced)
    {
        m_server.route("/t", TestHttpServer::text(rssDocument({}, u"F\\Inside\\"_s)));
        Session *rss = startSession();
        rss->setFetchDelay(0);
        // Gives an unreplaced separator a real folder to lead into, so a mistake would show up in
        // the tree.
        ASSERT_TRUE(rss->addFolder(u"F"_s));
        const QString url = m_server.url(u"/t"_s);
        ASSERT_TRUE(rss->addFeed(url, url));
        Feed *feed = rss->feedByURL(url);
        ASSERT_TRUE(waitIdle(feed));
        feed->refresh();
        ASSERT_TRUE(waitIdle(feed));

        // The title itself stays as received; only the name in the path is altered, with both
        // separators turned into underscores.
        EXPECT_EQ(feed->title(), u"F\\Inside\\"_s);
        EXPECT_EQ(feed->path(), u"F_Inside_"_s);
        EXPECT_EQ(tree(rss->rootFolder()), (QStringList {u"F"_s, u"F_Inside_"_s}));
    }

    // Items nest at most 100 levels deep, counting what a moved folder holds,
    // so that the saved tree always reads back; the deepest allowed one does.
    TEST_F(SessionTest, ItemsNestAtMostAHundredLevels)
    {
        Session *rss = startSession();
        QString path;
        // Creates the 99 folders L1 to L99, so that the feed added next sits at level 100, the
        // deepest allowed.
        for (int level = 1; level < 100; ++level)
        {
            path = Item::joinPath(path, u"L%1"_s.arg(level));
            ASSERT_TRUE(rss->addFolder(path));
        }
        const QString deepest = Item::joinPath(path, u"Feed"_s);
        ASSERT_TRUE(rss->addFeed(u"http://x/deep"_s, deepest));
        ASSERT_TRUE(rss->addFolder(u"X"_s));
        ASSERT_TRUE(rss->addFolder(u"X\\Y"_s));
        const QStringList before = tree(rss->rootFolder());

        // Folder would be level 100 and Below level 101, one too many.
        const QString tooDeep = Item::joinPath(path, u"Folder"_s) + u"\\Below"_s;
        // Accepted at level 100, and it gives the path above an existing parent, so the refusals
        // that follow can only come from the depth.
        ASSERT_TRUE(rss->addFolder(Item::joinPath(path, u"Folder"_s)));
        EXPECT_EQ(expectError(rss->addFolder(tooDeep)), u"Incorrect RSS Item path: %1."_s.arg(tooDeep));
        EXPECT_EQ(expectError(rss->addFeed(u"http://x/deeper"_s, tooDeep)), u"Incorrect RSS Item path: %1."_s.arg(tooDeep));
        // X alone would fit at level 100, but its subfolder Y would land on level 101, so the
        // whole move is refused.
        const QString movedX = Item::joinPath(path, u"X"_s);
        EXPECT_EQ(expectError(rss->moveItem(u"X"_s, movedX)), u"Incorrect RSS Item path: %1."_s.arg(movedX));
        // Removes the one item added since the snapshot, so the trees can be compared.
        ASSERT_TRUE(rss->removeItem(Item::joinPath(path, u"Folder"_s)));
        EXPECT_EQ(tree(rss->rootFolder()), before);

        rss = restartSession();
        EXPECT_EQ(tree(rss->rootFolder()), before);
        // The logger outlives the restart, so this covers both sessions; a reader that gave up at
        // some depth would have left a warning.
        EXPECT_TRUE(logMessages(u"RSS"_s, Log::Warning).isEmpty());
        EXPECT_TRUE(rss->feedByURL(u"http://x/deep"_s));
    }

    TEST_F(SessionTest, ChangingTheUrlRenamesAFeedNamedAfterIt)
    {
        Session *rss = startSession();
        ASSERT_TRUE(rss->addFeed(u"http://x/old"_s, u"http://x/old"_s));
        ASSERT_TRUE(rss->addFeed(u"http://x/named"_s, u"Named"_s));
        Feed *feed = rss->feedByURL(u"http://x/old"_s);

        // Both signals write to one list, which shows their order as well as their content.
        QStringList events;
        QObject::connect(rss, &Session::itemPathChanged, [&events](Item *item) { events.append(u"path "_s + item->path()); });
        QObject::connect(rss, &Session::feedURLChanged, [&events](Feed *f, const QString &oldURL)
        {
            events.append(u"url %1 -> %2"_s.arg(oldURL, f->url()));
        });

        ASSERT_TRUE(rss->setFeedURL(u"http://x/old"_s, u"http://x/new"_s));
        // The rename is announced first, and by the time the URL signal comes the feed already
        // returns its new URL.
        EXPECT_EQ(events, (QStringList {u"path http://x/new"_s, u"url http://x/old -> http://x/new"_s}));
        EXPECT_EQ(rss->feedByURL(u"http://x/new"_s), feed);
        EXPECT_EQ(rss->feedByURL(u"http://x/old"_s), nullptr);

        ASSERT_TRUE(rss->setFeedURL(u"Named"_s, u"http://x/renamed"_s));
        // A feed with a name of its own keeps its path; only its URL changes.
        EXPECT_EQ(rss->itemByPath(u"Named"_s), rss->feedByURL(u"http://x/renamed"_s));
        const QJsonObject stored = storedTree();
        EXPECT_EQ(stored.value(u"Named"_s).toObject().value(u"url"_s).toString(), u"http://x/renamed"_s);
        EXPECT_TRUE(stored.contains(u"http://x/new"_s));
    }

    // The content of a feed list file and what a session must make of it.
    struct FeedListCase
    {
        const char *name;
        QByteArray file;
        QStringList tree;
        // Exact texts in the order they are logged, with FILE standing for the path of the feed
        // list.
        QStringList warnings;
        // Whether starting the session changes the bytes of the file.
        bool rewritten;
    };

    class FeedListTest : public SessionTest, public ::testing::WithParamInterface<FeedListCase> {};

    TEST_P(FeedListTest, ReadsWhatItCan)
    {
        const FeedListCase &c = GetParam();
        // Must precede startSession(), because the list is read while the session is constructed.
        writeFeedsFile(c.file);

        Session *rss = startSession();
        EXPECT_EQ(tree(rss->rootFolder()), c.tree);

        QStringList warnings;
        // The empty text selects all warnings, so an unexpected one fails the test too. The path
        // is replaced because it depends on the sandbox.
        for (const QString &warning : logMessages(u""_s, Log::Warning))
            warnings.append(QString(warning).replace(feedsFilePath().toString(), u"FILE"_s));
        EXPECT_EQ(warnings, c.warnings);

        waitForWorkingThread();
        const QByteArray stored = readFile(feedsFilePath());
        // Compares bytes, not parsed JSON. For the damaged files this shows that entries which
        // couldn't be read stay on disk instead of being lost by a rewrite.
        EXPECT_EQ((stored != c.file), c.rewritten) << stored.toStdString();
        // A rewrite gives a UID to feeds that had none. The second start must find those and leave
        // the file as it is, rather than making up new ones each time.
        if (c.rewritten)
        {
            // Every feed in the full form, which reads back as it is
            rss = restartSession();
            EXPECT_EQ(tree(rss->rootFolder()), c.tree);
            waitForWorkingThread();
            EXPECT_EQ(readFile(feedsFilePath()), stored);
        }
    }

    // In braces, as the session writes UIDs, so a feed given in full form needs no rewriting.
    const QByteArray UID1 = "{6c1d5a3e-1111-4b6e-9a5f-0d2c2e1e7a01}";
    const QByteArray UID2 = "{6c1d5a3e-2222-4b6e-9a5f-0d2c2e1e7a02}";

    // QJsonObject returns its members sorted by key, which sets the order of trees and warnings:
    // NumberMember reports L before N although the file has N first. Of duplicates the first one
    // read is kept. In DuplicateUrl that is News\Old, so Same and then Sub\Old are dropped with a
    // warning each, and the file is rewritten. The reduced form maps a name to a URL, or a URL to
    // an empty text when the feed is named after it. The error text in Truncated comes from Qt's
    // JSON parser.
    INSTANTIATE_TEST_SUITE_P(Cases, FeedListTest, ::testing::Values(
        FeedListCase {"FullForm", "{\"A\": {\"B\": {\"uid\": \"" + UID1 + "\", \"url\": \"http://x/b\"}}, \"C\": {}}"
            , {u"A"_s, u"A\\B"_s, u"C"_s}, {}, false},
        FeedListCase {"ReducedForm", "{\"Name\": \"http://x/a\", \"http://x/b\": \"\"}"
            , {u"Name"_s, u"http://x/b"_s}, {}, true},
        FeedListCase {"NoUid", "{\"F\": {\"url\": \"http://x/a\"}}", {u"F"_s}, {}, true},
        FeedListCase {"BadUid", "{\"F\": {\"uid\": \"nope\", \"url\": \"http://x/a\"}, \"G\": {\"uid\": 7, \"url\": \"http://x/b\"}"
            ", \"H\": {\"uid\": \"{00000000-0000-0000-0000-000000000000}\", \"url\": \"http://x/c\"}}", {}
            , {u"Couldn't load RSS feed. Feed: \"\\F\". Reason: UID is invalid."_s
                , u"Couldn't load RSS feed. Feed: \"\\G\". Reason: UID is invalid."_s
                , u"Couldn't load RSS feed. Feed: \"\\H\". Reason: UID is invalid."_s}, false},
        FeedListCase {"DuplicateUid", "{\"A\": {\"uid\": \"" + UID1 + "\", \"url\": \"http://x/a\"}"
            ", \"B\": {\"uid\": \"" + UID1 + "\", \"url\": \"http://x/b\"}}", {u"A"_s}
            , {u"Duplicate RSS feed found. UID: \"" + QString::fromLatin1(UID1) + u"\". Error: Configuration seems to be corrupted."}
            , false},
        FeedListCase {"DuplicateUrl", "{\"News\": {\"Old\": \"http://x/a\"}, \"Top\": {\"Sub\": {\"Old\": \"http://x/a\"}"
            ", \"Same\": {\"uid\": \"" + UID2 + "\", \"url\": \"http://x/a\"}}}", {u"News"_s, u"News\\Old"_s, u"Top"_s, u"Top\\Sub"_s}
            , {u"Duplicate RSS feed found. URL: \"http://x/a\". Error: Configuration seems to be corrupted."_s
                , u"Duplicate RSS feed found. URL: \"http://x/a\". Error: Configuration seems to be corrupted."_s}, true},
        FeedListCase {"UrlNotText", "{\"D\": {\"E\": {\"url\": 5, \"uid\": \"" + UID2 + "\"}}}", {u"D"_s}
            , {u"Couldn't load RSS feed. Feed: \"D\\E\". Reason: URL is required."_s}, false},
        FeedListCase {"NumberMember", "{\"N\": 1, \"L\": [], \"F\": {}}", {u"F"_s}
            , {u"Couldn't load RSS item. Item: \"\\L\". Invalid data format."_s
                , u"Couldn't load RSS item. Item: \"\\N\". Invalid data format."_s}, false},
        FeedListCase {"NamesThePathCannotHold", "{\"\": {\"url\": \"http://x/a\"}, \"A\\\\B\": \"http://x/b\", \"C\": {\"\": {}}}"
            , {u"C"_s}
            , {u"Couldn't load RSS item. Item: \"\\\". Invalid data format."_s
                , u"Couldn't load RSS item. Item: \"\\A\\B\". Invalid data format."_s
                , u"Couldn't load RSS item. Item: \"C\\\". Invalid data format."_s}, false},
        FeedListCase {"UrlAtTheTop", "{\"url\": {\"uid\": \"" + UID2 + "\", \"url\": \"http://x/u\"}}", {u"url"_s}, {}, false},
        FeedListCase {"TopLevelArray", "[]", {}
            , {u"Failed to load RSS session data. File: \"FILE\". Error: \"Invalid data format.\""_s}, false},
        FeedListCase {"Truncated", "{\"A\": {", {}
            , {u"Failed to parse RSS session data. File: \"FILE\". Error: \"unterminated object\""_s}, false}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST_F(SessionTest, ImportsTheOldFeedListOnce)
    {
        storeSetting(u"Rss/streamList"_s, QStringList {u"\\News\\Tech\\http://x/a"_s, u"News\\http://x/b"_s, u"http://x/c"_s});
        storeSetting(u"Rss/streamAlias"_s, QStringList {u""_s, u"Bee"_s, u""_s});
        storeSetting(u"Rss/open_folders"_s, u"x"_s);
        storeSetting(u"Rss/Session/EnableProcessing"_s, true);

        Session *rss = startSession();
        EXPECT_EQ(tree(rss->rootFolder()), (QStringList {u"News"_s, u"News\\Tech"_s, u"News\\Tech\\http://x/a"_s
            , u"News\\Bee"_s, u"http://x/c"_s}));
        EXPECT_EQ(static_cast<Feed *>(rss->itemByPath(u"News\\Bee"_s))->url(), u"http://x/b"_s);
        // The old switch was stored as true, yet processing stays off: its value is not carried
        // over.
        EXPECT_FALSE(rss->isProcessingEnabled());
        // With the old keys gone, a later start finds nothing to import and can't add the feeds
        // again.
        for (const QString &key : {u"Rss/streamList"_s, u"Rss/streamAlias"_s, u"Rss/open_folders"_s, u"Rss/Session/EnableProcessing"_s})
            EXPECT_FALSE(SettingsStorage::instance()->hasKey(key)) << key.toStdString();
        EXPECT_EQ(storedTree().value(u"News"_s).toObject().value(u"Bee"_s).toObject().value(u"url"_s).toString(), u"http://x/b"_s);
    }

    TEST_F(SessionTest, OldFeedListOfUnequalLengthsIsNotImported)
    {
        // One URL against no alias can't be paired by index, so not even the URL is taken over.
        storeSetting(u"Rss/streamList"_s, QStringList {u"http://x/a"_s});
        storeSetting(u"Rss/streamAlias"_s, QStringList {});
        Session *rss = startSession();
        EXPECT_TRUE(tree(rss->rootFolder()).isEmpty());
        EXPECT_EQ(logMessages(u"Corrupted RSS list, not loading it."_s, Log::Warning).size(), 1);
    }

    TEST_F(SessionTest, ArticlesAndReadMarksSurviveARestart)
    {
        m_server.route("/f", TestHttpServer::text(rssDocument({{u"a"_s, 1}, {u"b"_s, 2}, {u"c"_s, 3}})));
        Session *rss = startSession();
        ASSERT_TRUE(rss->addFeed(m_server.url(u"/f"_s), u"F"_s));
        Feed *feed = rss->feedByURL(m_server.url(u"/f"_s));
        ASSERT_TRUE(waitIdle(feed));
        feed->refresh();
        ASSERT_TRUE(waitIdle(feed));

        // Read just before the end: the delayed write is made at exit
        feed->articleByGUID(u"b"_s)->markAsRead();
        rss = restartSession();

        // The restart destroyed the old feed object, so the pointer must be looked up again.
        feed = rss->feedByURL(m_server.url(u"/f"_s));
        ASSERT_TRUE(waitIdle(feed));
        QStringList ids;
        for (const RSS::Article *article : feed->articles())
            ids.append(article->guid() + (article->isRead() ? u" read"_s : u""_s));
        // Newest first, from hour 3 down to hour 1, with the read mark still on b.
        EXPECT_EQ(ids, (QStringList {u"c"_s, u"b read"_s, u"a"_s}));
        EXPECT_EQ(feed->unreadCount(), 2);
        // The single request is the refresh before the restart, so the second session got its
        // articles from the stored file.
        EXPECT_EQ(m_server.requestsTo("/f").size(), 1);
    }

    TEST_F(SessionTest, CannotStartWithoutItsFolders)
    {
        // A file where the folder of the feed list should be
        ASSERT_TRUE(Utils::IO::saveToFile(specialFolderLocation(SpecialFolder::Config) / Path(u"rss"_s), "x"));
        // The exception leaves the constructor, so m_session stays empty and TearDown() has no
        // session to destroy.
        EXPECT_THROW(startSession(), AsyncFileStorageError);
        // A constructor that throws never has its destructor run, so the instance pointer must not
        // be left aimed at the failed object.
        EXPECT_EQ(Session::instance(), nullptr);
    }
}
