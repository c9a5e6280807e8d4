/*
 * Runs feeds of a real session against a local HTTP server and checks what they hold, signal, log
 * and store. A typical test puts a document on a route, calls refresh() and lets the event loop
 * run until the feed is idle, then compares article ids, the order of signals, log lines or the
 * article file on disk. Adding a feed loads its stored articles, while fetching needs a refresh,
 * so tests often add the feed first and serve the document afterwards. File writes happen on a
 * working thread, which has to be waited for before the disk is read. Tests about stored files
 * stop the session, prepare the files and start it again.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include "core/io.h"

#include "rss/article.h"
#include "rss/feed.h"
#include "rss/folder.h"
#include "rss/session.h"
#include "rsstest.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;
using RSS::Article;
using RSS::Feed;

namespace
{
    class FeedTest : public RssTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up has to come first. Tests that depend on the pause set their own
            // delay later, which replaces this one.
            RssTest::SetUp();
            // No pause between two requests to the test server
            startSession()->setFetchDelay(0);
        }

        // Returns once the stored articles have been loaded, so a refresh that follows starts its
        // download without waiting for them. The checks are EXPECT because ASSERT needs a function
        // returning void, and the && keeps waitIdle() from being called with a null feed.
        Feed *addFeed(const QString &path = u"Feed"_s, const QByteArray &route = "/feed")
        {
            const QString url = m_server.url(QString::fromLatin1(route));
            EXPECT_TRUE(session()->addFeed(url, path));
            Feed *feed = session()->feedByURL(url);
            EXPECT_TRUE(feed && waitIdle(feed));
            return feed;
        }

        // Can be called again for the same route: the next request then gets the new document,
        // which is how tests let a feed change between two refreshes.
        void serve(const QByteArray &document, const QByteArray &route = "/feed")
        {
            m_server.route(route, TestHttpServer::text(document));
        }

        static void refreshAndWait(Feed *feed)
        {
            feed->refresh();
            EXPECT_TRUE(waitIdle(feed));
        }

        // Keeps the order of the list, so a comparison with the result checks the sorting, newest
        // first, as well as the content.
        static QStringList ids(const QList<Article *> &articles)
        {
            QStringList result;
            for (const Article *article : articles)
                result.append(article->guid());
            return result;
        }

        // The feed's signals as text, in the order they came.
        static void record(Feed *feed, QStringList &events)
        {
            // The list is captured by reference and must live as long as the feed can still
            // signal. The feed is also the context object, so the connections end with it.
            QObject::connect(feed, &RSS::Item::newArticle, feed, [&events](Article *a) { events.append(u"new "_s + a->guid()); });
            QObject::connect(feed, &RSS::Item::articleAboutToBeRemoved, feed
                    , [&events](Article *a) { events.append(u"remove "_s + a->guid()); });
            QObject::connect(feed, &RSS::Item::articleRead, feed, [&events](Article *a) { events.append(u"read "_s + a->guid()); });
            // The count is read while the signal is being handled, so the text shows the value at
            // that moment and not the final one. The loading state below is read the same way.
            QObject::connect(feed, &RSS::Item::unreadCountChanged, feed
                    , [&events, feed] { events.append(u"unread %1"_s.arg(feed->unreadCount())); });
            QObject::connect(feed, &Feed::stateChanged, feed
                    , [&events, feed] { events.append(feed->isLoading() ? u"loading"_s : u"idle"_s); });
            QObject::connect(feed, &Feed::titleChanged, feed, [&events, feed] { events.append(u"title "_s + feed->title()); });
        }

        // Reads the file on disk, not the feed's memory. Writes are done on the working thread, so
        // call waitForWorkingThread() first to see one that was just queued. Content that is not a
        // JSON array comes back as an empty array.
        QJsonArray storedArticles(const Feed *feed) const
        {
            return QJsonDocument::fromJson(readFile(articleFilePath(feed))).array();
        }

        // GoogleTest builds a new fixture for each test, so routes and counted requests start
        // empty every time.
        TestHttpServer m_server;
    };

    // The feed is added through the session directly, because addFeed() would wait until the load
    // is over and the case under test would be gone.
    TEST_F(FeedTest, RefreshBeforeTheStoredArticlesWaitsForThem)
    {
        serve(rssDocument({{u"a"_s, 1}}));
        const QString url = m_server.url(u"/feed"_s);
        ASSERT_TRUE(session()->addFeed(url, u"Feed"_s));
        Feed *feed = session()->feedByURL(url);
        QSignalSpy states {feed, &Feed::stateChanged};

        // Still loading: the load's answer needs the event loop
        ASSERT_TRUE(feed->isLoading());
        feed->refresh();
        feed->refresh();
        feed->refresh();
        // The feed already counts as loading, so the waiting refreshes change no state and emit
        // nothing.
        EXPECT_EQ(states.count(), 0);

        // The article's arrival proves that the postponed refresh was carried out. Waiting for
        // idle afterwards leaves time for a wrongly repeated request to show up in the count,
        // which must be 1 for the three calls.
        ASSERT_TRUE(TestUtils::waitFor([feed] { return feed->articles().size() == 1; }));
        ASSERT_TRUE(waitIdle(feed));
        EXPECT_EQ(m_server.requestsTo("/feed").size(), 1);
    }

    TEST_F(FeedTest, FullFeedKeepsTheNewestAtTheMaximum)
    {
        session()->setMaxArticlesPerFeed(3);
        Feed *feed = addFeed();
        serve(rssDocument({{u"3"_s, 3}, {u"2"_s, 2}, {u"1"_s, 1}}));
        refreshAndWait(feed);
        ASSERT_EQ(ids(feed->articles()), (QStringList {u"3"_s, u"2"_s, u"1"_s}));
        feed->articles().at(2)->markAsRead();   // "1" is read, the others are not

        // Three newer ones push out the three held, each right after it came
        QStringList events;
        record(feed, events);
        serve(rssDocument({{u"6"_s, 6}, {u"5"_s, 5}, {u"4"_s, 4}, {u"3"_s, 3}}));
        refreshAndWait(feed);
        // Starts with "3" and "2" unread. The document lists the newest first, yet articles are
        // added oldest first: "4" makes 3 unread, and removing "1" changes nothing as it was read.
        // "5" makes 4, and removing the unread "2" brings it back to 3; "6" and "3" repeat this.
        // The count is signalled before a new article but after a removal. "3" is in the document
        // too, but is known and so not announced.
        EXPECT_EQ(events, (QStringList {u"loading"_s
            , u"unread 3"_s, u"new 4"_s, u"remove 1"_s
            , u"unread 4"_s, u"new 5"_s, u"remove 2"_s, u"unread 3"_s
            , u"unread 4"_s, u"new 6"_s, u"remove 3"_s, u"unread 3"_s
            , u"idle"_s}));
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"6"_s, u"5"_s, u"4"_s}));
        EXPECT_EQ(feed->unreadCount(), 3);
        // One line is from the first refresh and one from this; the messages gathered are those of
        // the whole test.
        EXPECT_EQ(logMessages(u"updated. Added 3 new articles."_s, Log::Normal).size(), 2);

        // Older than everything held: nothing is made
        events.clear();
        serve(rssDocument({{u"0"_s, 0}}));
        refreshAndWait(feed);
        EXPECT_EQ(events, (QStringList {u"loading"_s, u"idle"_s}));
        EXPECT_EQ(logMessages(u"updated. Added 0 new articles."_s, Log::Normal).size(), 1);

        // Lowering the maximum drops the oldest at once; raising it brings nothing back
        session()->setMaxArticlesPerFeed(1);
        // No event loop runs between the two lines, so the articles must be gone when the setter
        // returns.
        EXPECT_EQ(ids(feed->articles()), QStringList {u"6"_s});
        session()->setMaxArticlesPerFeed(50);
        EXPECT_EQ(ids(feed->articles()), QStringList {u"6"_s});
    }

    TEST_F(FeedTest, KnownArticlesAreNeverAddedAgain)
    {
        Feed *feed = addFeed();
        serve(rssDocument({{u"known"_s, 10, u"Old title"_s}}));
        refreshAndWait(feed);
        // Taken before the second document, which gives the same article a later date.
        const QDateTime knownDate = feed->articleByGUID(u"known"_s)->date();

        // A new undated item at the top of the document is the newest; one right
        // after a known one dates just before it; one with the date of an
        // existing article goes before it.
        serve(rssDocument({{u"top"_s, -1}, {u"known"_s, 12, u"New title"_s}, {u"undated"_s, -1}, {u"same"_s, 10}}));
        refreshAndWait(feed);
        // "top" counts as new now and leads. "same" has the date held for "known", 10, and goes
        // before it. "undated" follows "known" in the document and lands one millisecond behind
        // it. Had the new date 12 been taken over, "known" would stand before "same".
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"top"_s, u"same"_s, u"known"_s, u"undated"_s}));
        EXPECT_EQ(feed->articleByGUID(u"known"_s)->title(), u"Old title"_s);
        // The reference is the date held since the first refresh, not the 12 in the document just
        // read.
        EXPECT_EQ(feed->articleByGUID(u"undated"_s)->date(), knownDate.addMSecs(-1));
    }

    // An undated feed is held in the document's order, its first item the
    // newest: the held ones are the first in the document, the same document
    // adds nothing, also after a restart, and an item put on top is taken.
    TEST_F(FeedTest, UndatedArticlesKeepTheDocumentOrder)
    {
        // Half of the ten items fit, so the test also shows which end of an undated document is
        // dropped.
        session()->setMaxArticlesPerFeed(5);
        Feed *feed = addFeed();
        QList<TestArticle> items;
        for (int i = 1; i <= 10; ++i)
            items.append({QString::number(i)});
        serve(rssDocument(items));
        // A copy, since it is needed to find the feed again after the restart.
        const QString url = feed->url();

        refreshAndWait(feed);
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        // "6" to "10" are not held, so their ids are unknown to the feed, yet they must not push
        // out the five that are: they count as older.
        refreshAndWait(feed);
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        EXPECT_EQ(logMessages(u"RSS feed at '%1' updated. Added 0 new articles."_s.arg(url), Log::Normal).size(), 1);

        // With the maximum at 5, taking "0" means dropping "5", the last one held.
        items.prepend({u"0"_s});
        serve(rssDocument(items));
        refreshAndWait(feed);
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
        EXPECT_EQ(logMessages(u"RSS feed at '%1' updated. Added 1 new articles."_s.arg(url), Log::Normal).size(), 1);

        RSS::Session *rss = restartSession();
        rss->setFetchDelay(0);
        // The earlier pointer belongs to the session that has ended, so the feed must be looked up
        // again before any use.
        feed = rss->feedByURL(url);
        ASSERT_TRUE(feed && waitIdle(feed));
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
        refreshAndWait(feed);
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
        // The second such line; the first came from the repeated refresh before the restart.
        EXPECT_EQ(logMessages(u"RSS feed at '%1' updated. Added 0 new articles."_s.arg(url), Log::Normal).size(), 2);
    }

    // A negative maximum works like zero: the document is fetched and parsed without error, but
    // nothing is kept.
    TEST_F(FeedTest, NoArticlesAtAMaximumOfZeroOrLess)
    {
        session()->setMaxArticlesPerFeed(-5);
        Feed *feed = addFeed();
        serve(rssDocument({{u"a"_s, 1}}));
        refreshAndWait(feed);
        EXPECT_TRUE(feed->articles().isEmpty());
        EXPECT_FALSE(feed->hasError());
    }

    TEST_F(FeedTest, ParseErrorStillAddsWhatWasRead)
    {
        Feed *feed = addFeed();
        // Replacing the closing tags leaves the document open, and the second title holds an
        // element where text belongs. The guid of "b" comes before the broken part, so the item
        // can still be identified and added.
        serve(rssDocument({{u"a"_s, 1}}).replace("</channel></rss>", "<item><guid>b</guid><title>x<y/></title>"));
        refreshAndWait(feed);

        EXPECT_TRUE(feed->hasError());
        // "b" has no date: it counts as new now
        EXPECT_EQ(ids(feed->articles()), (QStringList {u"b"_s, u"a"_s}));
        const QString url = feed->url();
        // Joined with the warnings first, so index 0 is the parse error and index 1 the update,
        // whatever order they were logged in.
        const QStringList lines = logMessages(url, Log::Warning) + logMessages(u"updated."_s, Log::Normal);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(u"Failed to parse RSS feed at '%1'. Reason: "_s.arg(url))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], u"RSS feed at '%1' updated. Added 2 new articles."_s.arg(url));
    }

    // Refreshes come faster than the host's queue is served: a feed still
    // waiting for its turn keeps its place, so every feed is fetched.
    TEST_F(FeedTest, EveryFeedIsFetchedWhenARoundOutlastsTheRefreshInterval)
    {
        // Replaces the zero delay from SetUp(): without a pause the queue would be empty long
        // before the next refresh.
        session()->setFetchDelay(1);
        const int count = 6;
        for (int i = 0; i < count; ++i)
        {
            const QByteArray route = "/feed" + QByteArray::number(i);
            serve(rssDocument({{QString::number(i), 1}}), route);
            addFeed(u"Feed %1"_s.arg(i), route);
        }

        const auto unfetched = [this]
        {
            int result = 0;
            for (int i = 0; i < count; ++i)
                result += m_server.requestsTo("/feed" + QByteArray::number(i)).isEmpty() ? 1 : 0;
            return result;
        };
        // Starts the first round at once; the timer below fires for the first time after 1.2
        // seconds. If a refresh moved waiting feeds to the back of the queue, the last ones might
        // never get their turn.
        session()->refresh();
        QTimer refreshTimer;
        QObject::connect(&refreshTimer, &QTimer::timeout, session(), &RSS::Session::refresh);
        refreshTimer.start(1200);
        // A round takes about six seconds, five refreshes.
        EXPECT_TRUE(TestUtils::waitFor([&unfetched] { return unfetched() == 0; }, std::chrono::seconds(40)))
            << unfetched() << " feeds never fetched";
        // Keeps further rounds from being asked for while the requests are counted. Two per feed
        // are allowed, as the second round may have begun by then.
        refreshTimer.stop();
        // No feed was asked for again before the last of the first round.
        for (int i = 0; i < count; ++i)
            EXPECT_LE(m_server.requestsTo("/feed" + QByteArray::number(i)).size(), 2) << i;
    }

    TEST_F(FeedTest, ErrorFlagLastsUntilAParseSucceeds)
    {
        Feed *feed = addFeed();
        refreshAndWait(feed);   // nothing served: 404
        EXPECT_TRUE(feed->hasError());
        EXPECT_EQ(logMessages(u"Failed to download RSS feed at '%1'. Reason: "_s.arg(feed->url()), Log::Warning).size(), 1);

        // The request gets no answer, so the feed stays loading. That is why refresh() is called
        // here without waiting for idle.
        m_server.route("/feed", TestHttpServer::silent());
        feed->refresh();
        // Starting a new download does not clear the flag; the earlier failure stays visible until
        // a document has been parsed.
        EXPECT_TRUE(feed->hasError());

        // The refresh cancels the download still waiting for an answer
        serve(rssDocument({{u"a"_s, 1}}));
        QStringList events;
        record(feed, events);
        refreshAndWait(feed);
        EXPECT_FALSE(feed->hasError());
        // "idle" ends the cancelled download and "loading" starts the new one. Recording began
        // after the silent refresh, so its own "loading" is not in the list.
        EXPECT_EQ(events.mid(0, 2), (QStringList {u"idle"_s, u"loading"_s}));
        EXPECT_EQ(logMessages(u"The operation was canceled"_s, Log::Warning).size(), 1);
    }

    TEST_F(FeedTest, OversizedDocumentIsAFailedDownload)
    {
        Feed *feed = addFeed();
        // The body is 20971521 bytes, one more than 20 MiB. Blanks alone would not parse as a feed
        // either, so the logged reason is what shows that the size was the cause.
        m_server.route("/feed", [](const TestHttpServer::Request &, QTcpSocket *socket)
        {
            TestHttpServer::reply(socket, 200, QByteArray((20 * 1024 * 1024) + 1, ' '));
        });
        refreshAndWait(feed);
        EXPECT_TRUE(feed->hasError());
        EXPECT_EQ(logMessages(u"exceeds the download limit"_s, Log::Warning).size(), 1);
    }

    TEST_F(FeedTest, DocumentCutAtTheMaximumWarnsOnce)
    {
        const int maximum = RSS::Private::Parser::MaxArticlesPerDocument;
        // Twice the parser's maximum, so that the cut comes from the parser and not from the feed
        // dropping articles.
        session()->setMaxArticlesPerFeed(maximum * 2);
        Feed *feed = addFeed();
        // Dates fall along the document: item 0 gets maximum + 25, the last one gets 1. The 25
        // left out are therefore the oldest.
        QList<TestArticle> items;
        for (int i = 0; i < maximum + 25; ++i)
            items.append({QString::number(i), (maximum + 25 - i)});
        serve(rssDocument(items));
        feed->refresh();
        // Relies on refresh() having set the loading state before it returns; otherwise the wait
        // could end before the download began. The time limit is long because of the number of
        // articles.
        ASSERT_TRUE(TestUtils::waitFor([feed] { return !feed->isLoading(); }, std::chrono::minutes(3)));

        EXPECT_FALSE(feed->hasError());
        ASSERT_EQ(feed->articles().size(), maximum);
        // The first of the document, which here are also the newest.
        EXPECT_EQ(feed->articles().first()->guid(), u"0"_s);
        EXPECT_EQ(feed->articles().last()->guid(), QString::number(maximum - 1));
        const QStringList warnings = logMessages(u"RSS feed at '%1' lists more than"_s.arg(feed->url()), Log::Warning);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings.first(), u"RSS feed at '%1' lists more than %2 articles: only the first %2 were read,"
                                     " 25 more were left out."_s.arg(feed->url()).arg(maximum));
        EXPECT_EQ(logMessages(u"Added %1 new articles."_s.arg(maximum), Log::Normal).size(), 1);

        // A document within the maximum warns of nothing.
        items.resize(maximum);
        serve(rssDocument(items));
        feed->refresh();
        ASSERT_TRUE(TestUtils::waitFor([feed] { return !feed->isLoading(); }, std::chrono::minutes(3)));
        // Still the single warning of the longer document.
        EXPECT_EQ(logMessages(u"lists more than"_s, Log::Warning).size(), 1);
    }

    TEST_F(FeedTest, FieldsPastTheMaximumAreToldOnce)
    {
        Feed *feed = addFeed();
        QByteArray elements;
        for (int i = 0; i < 70; ++i)
            elements += "<e" + QByteArray::number(i) + "/>";
        // Puts the 70 elements before the guid of both items, since replace() changes every match.
        serve(rssDocument({{u"a"_s, 1}, {u"b"_s, 2}}).replace("<guid>", QByteArray(elements + "<guid>")));
        refreshAndWait(feed);
        // Of 64 fields, 8 are kept free, so 56 of the 70 elements fit and 14 do not, which makes
        // 28 for two items. The guid comes after all of them and is still read, or the articles
        // could not be told apart.
        EXPECT_EQ(feed->articles().size(), 2);
        // The elements come first in each item, and room stays for the eight
        // fields the program fills itself: 14 of each have none.
        EXPECT_EQ(logMessages(u"RSS feed at '%1' gives articles more than 64 fields: 28 further elements were left out."_s
                .arg(feed->url()), Log::Warning).size(), 1);
    }

    TEST_F(FeedTest, LongMergeLetsTheEventLoopRun)
    {
        const int count = RSS::Private::Parser::MaxArticlesPerDocument;
        // Room for exactly the first document, so nothing is removed during the long merge.
        session()->setMaxArticlesPerFeed(count);
        Feed *feed = addFeed();
        QList<TestArticle> items;
        for (int i = 0; i < count; ++i)
            items.append({QString::number(i), i});
        serve(rssDocument(items));

        // Counts the passes of the event loop that saw the merge half done;
        // the first of them asks for a refresh, which waits for the merge.
        QList<TestArticle> laterItems = items;
        // Its date is above all the others, whose highest is count - 1, so it is taken although
        // the feed is full, and the oldest goes.
        laterItems.prepend({u"late"_s, count});
        int passesWhileMerging = 0;
        QTimer ticker;
        // An interval of zero fires on each pass of the event loop. A merge done in one go would
        // never let the ticker see a number between 0 and count.
        QObject::connect(&ticker, &QTimer::timeout, feed, [this, feed, count, &passesWhileMerging, &laterItems]
        {
            const qsizetype added = feed->articles().size();
            if ((added == 0) || (added >= count))
                return;
            // Just the first such pass changes the document and asks for the refresh; later ones
            // are merely counted. The first document has been received by then, so replacing it
            // does not disturb the merge.
            if (passesWhileMerging++ == 0)
            {
                serve(rssDocument(laterItems));
                feed->refresh();
            }
        });
        ticker.start(0);
        QStringList events;
        record(feed, events);
        feed->refresh();
        // Two documents of many articles: ample time for a sanitized build.
        ASSERT_TRUE(TestUtils::waitFor([feed] { return (feed->articleByGUID(u"late"_s) != nullptr) && !feed->isLoading(); }
                , std::chrono::minutes(3)));
        ticker.stop();

        EXPECT_GT(passesWhileMerging, 0);
        // Still one state change before the articles and one after them all;
        // then the refresh asked for in between.
        ASSERT_GE(events.size(), 2);
        EXPECT_EQ(events.first(), u"loading"_s);
        const qsizetype firstIdle = events.indexOf(u"idle"_s);
        ASSERT_GT(firstIdle, 0);
        EXPECT_EQ(events.mid(firstIdle, 2), (QStringList {u"idle"_s, u"loading"_s}));
        // The slice lies between the first "loading" and the first "idle", so all count articles
        // must have been announced within one loading period.
        EXPECT_EQ(events.mid(1, firstIdle - 1).filter(u"new "_s).size(), count);
        // "late" came in and "0" went out, so the size is unchanged.
        EXPECT_EQ(feed->articles().size(), count);
        EXPECT_EQ(m_server.requestsTo("/feed").size(), 2);
    }

    TEST_F(FeedTest, OnlyWebAddressesAreFetched)
    {
        for (const QString &url : {u"file:///etc/hostname"_s, u"data:text/xml,<rss/>"_s, u"unix+http://x/"_s})
        {
            // Adding accepts these addresses; they are refused when the download is due. The hash
            // gives each feed a distinct name of plain digits.
            ASSERT_TRUE(session()->addFeed(url, QString::number(qHash(url))));
            Feed *feed = session()->feedByURL(url);
            ASSERT_TRUE(waitIdle(feed));
            refreshAndWait(feed);

            EXPECT_TRUE(feed->hasError());
            EXPECT_EQ(logMessages(u"Failed to download RSS feed at '%1'. Reason: Only http and https addresses are fetched"_s
                    .arg(url), Log::Warning).size(), 1);
            EXPECT_FALSE(iconFilePath(feed).exists());
        }
    }

    TEST_F(FeedTest, MarkAsReadWritesAtOnce)
    {
        Feed *feed = addFeed();
        serve(rssDocument({{u"a"_s, 1}, {u"b"_s, 2}}));
        refreshAndWait(feed);
        waitForWorkingThread();
        EXPECT_EQ(storedArticles(feed).size(), 2);

        QStringList events;
        record(feed, events);
        feed->markAsRead();
        // One "read" for each of the two articles, then a single change of the count after both.
        EXPECT_EQ(events.size(), 3);
        EXPECT_EQ(events.last(), u"unread 0"_s);
        // Waits for queued work, not for a timer, so the marks are found in the file only if
        // markAsRead() on the feed queued the write at once. The next test shows the contrast for
        // single articles.
        waitForWorkingThread();
        for (const QJsonValue &article : storedArticles(feed))
            EXPECT_EQ(article.toObject().value(u"isRead"_s), QJsonValue(true));

        // Nothing left to mark: no signal
        events.clear();
        feed->markAsRead();
        EXPECT_TRUE(events.isEmpty());
    }

    TEST_F(FeedTest, ArticlesReadOneByOneAreWrittenTogether)
    {
        Feed *feed = addFeed();
        serve(rssDocument({{u"a"_s, 1}, {u"b"_s, 2}}));
        refreshAndWait(feed);
        waitForWorkingThread();

        const auto readCount = [this, feed]
        {
            int count = 0;
            for (const QJsonValue &article : storedArticles(feed))
                count += article.toObject().value(u"isRead"_s).toBool() ? 1 : 0;
            return count;
        };

        // Taken before the first mark, so the time measured cannot come out shorter than the real
        // delay.
        const QDateTime start = QDateTime::currentDateTime();
        feed->articleByGUID(u"a"_s)->markAsRead();
        feed->articleByGUID(u"b"_s)->markAsRead();
        EXPECT_EQ(feed->unreadCount(), 0);
        waitForWorkingThread();
        // The marks hold in memory, but no write has reached the file yet: it is put off so that
        // several marks can share it.
        EXPECT_EQ(readCount(), 0);

        ASSERT_TRUE(TestUtils::waitFor([&readCount] { return readCount() == 2; }));
        // The lower bound proves that the write waited instead of just being slow to show.
        EXPECT_GE(start.msecsTo(QDateTime::currentDateTime()), 4000);
    }

    TEST_F(FeedTest, JsonForm)
    {
        Feed *feed = addFeed();
        serve(rssDocument({{u"a"_s, 1}}));
        refreshAndWait(feed);

        const QJsonObject plain = feed->toJsonValue().toObject();
        // The short form holds these two keys and nothing else; QJsonObject returns keys sorted,
        // so the order is fixed.
        EXPECT_EQ(plain.keys(), (QStringList {u"uid"_s, u"url"_s}));
        EXPECT_EQ(plain.value(u"uid"_s).toString(), feed->uid().toString());
        // A UUID in text form has 32 digits, 4 hyphens and 2 braces, 38 characters in all.
        EXPECT_EQ(plain.value(u"uid"_s).toString().size(), 38);

        const QJsonObject full = feed->toJsonValue(true).toObject();
        EXPECT_EQ(full.value(u"title"_s).toString(), u"Test feed"_s);
        EXPECT_EQ(full.value(u"isLoading"_s), QJsonValue(false));
        EXPECT_EQ(full.value(u"hasError"_s), QJsonValue(false));
        const QJsonObject article = full.value(u"articles"_s).toArray().at(0).toObject();
        EXPECT_EQ(article.value(u"id"_s).toString(), u"a"_s);
        // The number 1 given to the test article comes out as 01:00 on the first of January 2024.
        EXPECT_EQ(article.value(u"date"_s).toString(), u"01 Jan 2024 01:00:00 +0000"_s);
        EXPECT_EQ(article.value(u"torrentURL"_s).toString(), u"http://127.0.0.1/a.torrent"_s);
    }

    TEST_F(FeedTest, UnreadableArticleFileKeepsTheFeedLoading)
    {
        // A file whose size promises more than a read gives
        const QString unreadable = u"/sys/devices/system/cpu/online"_s;
        if (!QFileInfo::exists(unreadable))
            GTEST_SKIP() << "no sysfs file to stand for an unreadable one";

        // The files are read when a session starts, so they must be in place before the next one.
        stopSession();
        const QUuid uid = QUuid::createUuid();
        writeFeedsFile(u"{\"Feed\": {\"uid\": \"%1\", \"url\": \"%2\"}}"_s.arg(uid.toString(), m_server.url(u"/feed"_s)).toUtf8());
        // The feeds file holds the uid with braces and hyphens, while the article file's name uses
        // the bare 32 digits.
        const Path articleFile = articlesFolder() / Path(uid.toString(QUuid::Id128) + u".json");
        ASSERT_TRUE(QFile::link(unreadable, articleFile.data()));

        RSS::Session *rss = startSession();
        serve(rssDocument({{u"a"_s, 1}}));
        auto *feed = static_cast<Feed *>(rss->itemByPath(u"Feed"_s));
        ASSERT_TRUE(feed);
        // Lets the attempt to read the file finish first, so the refresh below meets a feed whose
        // load has already failed.
        waitForWorkingThread();
        feed->refresh();

        EXPECT_TRUE(feed->isLoading());
        // Takes the full half second when all is well. It also runs the event loop, so the refresh
        // has had its chance to send a request.
        EXPECT_FALSE(TestUtils::waitFor([this] { return !m_server.requests().isEmpty(); }, std::chrono::milliseconds(500)));
        EXPECT_EQ(logMessages(u"Failed to read RSS session data. "_s, Log::Warning).size(), 1);
        // Saving over the path would have left a regular file in place of the link.
        EXPECT_TRUE(QFileInfo(articleFile.data()).isSymLink());
    }

    // An article file that is there but cannot be opened (a folder in its
    // place, a link to nowhere) holds read marks: the feed stays unloaded and
    // nothing is written over it.
    TEST_F(FeedTest, ArticleFileThatCannotBeOpenedIsNotTakenForAMissingOne)
    {
        stopSession();
        const QUuid folderUid = QUuid::createUuid();
        const QUuid linkUid = QUuid::createUuid();
        writeFeedsFile(u"{\"Folder\": {\"uid\": \"%1\", \"url\": \"%2\"}, \"Link\": {\"uid\": \"%3\", \"url\": \"%4\"}}"_s
                .arg(folderUid.toString(), m_server.url(u"/folder"_s), linkUid.toString(), m_server.url(u"/link"_s)).toUtf8());
        const Path folderFile = articlesFolder() / Path(folderUid.toString(QUuid::Id128) + u".json");
        const Path linkFile = articlesFolder() / Path(linkUid.toString(QUuid::Id128) + u".json");
        const Path linkTarget = articlesFolder() / Path(u"nowhere.json"_s);
        ASSERT_TRUE(QDir().mkpath(folderFile.data()));
        // The target is never created. QFile::exists() answers false for such a link, so that
        // check alone would take the file for missing.
        ASSERT_TRUE(QFile::link(linkTarget.data(), linkFile.data()));

        RSS::Session *rss = startSession();
        serve(rssDocument({{u"a"_s, 1}}), "/folder");
        serve(rssDocument({{u"a"_s, 1}}), "/link");
        waitForWorkingThread();
        for (const QString &name : {u"Folder"_s, u"Link"_s})
        {
            auto *feed = static_cast<Feed *>(rss->itemByPath(name));
            ASSERT_TRUE(feed);
            // On a loaded feed this call writes at once, as MarkAsReadWritesAtOnce shows; here it
            // must not lead to a write.
            feed->markAsRead();
            feed->refresh();
            EXPECT_TRUE(feed->isLoading());
        }
        waitForWorkingThread();
        EXPECT_FALSE(TestUtils::waitFor([this] { return !m_server.requests().isEmpty(); }, std::chrono::milliseconds(500)));
        EXPECT_EQ(logMessages(u"Failed to read RSS session data. "_s, Log::Warning).size(), 2);

        // Ends the session before looking at the disk, so that anything written on shutdown is
        // covered as well.
        stopSession();
        EXPECT_TRUE(QFileInfo(folderFile.data()).isDir());
        EXPECT_TRUE(QFileInfo(linkFile.data()).isSymLink());
        // A write that followed the link would have created this file.
        EXPECT_FALSE(linkTarget.exists());
    }

    TEST_F(FeedTest, OldArticleFileNamedAfterTheUrlIsTakenOver)
    {
        const QString url = m_server.url(u"/old"_s);
        const QString oldName = u"http_127.0.0.1_%1_old.json"_s.arg(m_server.port());
        // Saved before the feed is added, because adding it starts the load. Nothing is served on
        // this route and no refresh is made, so "kept" can come from this file alone.
        ASSERT_TRUE(Utils::IO::saveToFile(articlesFolder() / Path(oldName)
                , R"([{"id": "kept", "date": "01 Jan 2024 00:00:00 +0000", "isRead": true}])"));

        ASSERT_TRUE(session()->addFeed(url, u"Old"_s));
        Feed *feed = session()->feedByURL(url);
        ASSERT_TRUE(waitIdle(feed));
        EXPECT_EQ(ids(feed->articles()), QStringList {u"kept"_s});
        // The read mark has been carried over; an article taken as new would count as 1 here.
        EXPECT_EQ(feed->unreadCount(), 0);
        // The content now lies under the feed's current file name, and the old file is gone, so it
        // cannot be taken over a second time.
        EXPECT_TRUE(articleFilePath(feed).exists());
        EXPECT_FALSE((articlesFolder() / Path(oldName)).exists());
    }
}
