/*
 * Runs the automatic downloader against a real session, a local HTTP server and rules files on
 * disk. The fixture starts a session, serves feeds built from title and link pairs, and owns the
 * downloader so that a test can stop and restart it to see what was kept. Rules are written on
 * another thread, so the tests poll the file or the read state of articles instead of checking at
 * once. Covered are episode recognition, the rule list and its signals, saving and loading, import
 * of older rules, and the handling of articles that rules accept.
 */
#include <memory>

#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include "core/io.h"
#include "rss/article.h"
#include "rss/autodownloader.h"
#include "rss/autodownloadrule.h"
#include "rss/feed.h"
#include "rss/session.h"
#include "rsstest.h"
#include "settings/profile.h"
#include "support/testhttpserver.h"

using namespace Qt::Literals::StringLiterals;
using RSS::AutoDownloader;
using RSS::AutoDownloadRule;

namespace
{
    // Both hashes have forty hex digits. One test uses HASH_B bare as a link as well as inside a
    // magnet link.
    const QString HASH_A = u"0123456789abcdef0123456789abcdef01234567"_s;
    const QString HASH_B = u"89abcdef0123456789abcdef0123456789abcdef"_s;

    struct FeedItem
    {
        QString title;
        QString link;
    };

    // Builds an RSS document in which the title doubles as the guid, so an article can be looked
    // up by its title. Titles and links are escaped, or an ampersand in a link would break the
    // XML. Items are dated one hour apart, the first at 00:00 and the second at 01:00; a list may
    // hold 24 items at most, as QTime has no hour 24.
    QByteArray feedDocument(const QList<FeedItem> &items)
    {
        QByteArray document = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed</title>";
        int hour = 0;
        for (const FeedItem &item : items)
        {
            const QDateTime date {QDate(2024, 1, 1), QTime(hour++, 0), Qt::UTC};
            document += "<item><guid>" + item.title.toHtmlEscaped().toUtf8() + "</guid><title>"
                    + item.title.toHtmlEscaped().toUtf8() + "</title><pubDate>"
                    + date.toString(Qt::RFC2822Date).toUtf8() + "</pubDate><enclosure type=\"application/x-bittorrent\" url=\""
                    + item.link.toHtmlEscaped().toUtf8() + "\"/></item>";
        }
        return document + "</channel></rss>";
    }

    class AutoDownloaderTest : public RssTest
    {
    protected:
        void SetUp() override
        {
            RssTest::SetUp();
            startSession()->setFetchDelay(0);
        }

        void TearDown() override
        {
            // The downloader goes first, while what the base class is about to tear down still
            // exists.
            m_downloader.reset();
            RssTest::TearDown();
        }

        // The fixture keeps ownership, so the returned pointer dangles after stopDownloader().
        // Stop a running downloader before starting the next: make_unique builds the new object
        // before the old one is destroyed, and the two would overlap.
        AutoDownloader *startDownloader()
        {
            m_downloader = std::make_unique<AutoDownloader>(nullptr);
            return m_downloader.get();
        }

        void stopDownloader()
        {
            m_downloader.reset();
        }

        Path rulesFilePath() const
        {
            return specialFolderLocation(SpecialFolder::Config) / Path(u"rss/download_rules.json"_s);
        }

        // The folder has to be made first, as the downloader may not have run yet. A failed ASSERT
        // leaves just this helper; the calling test goes on.
        void writeRulesFile(const QByteArray &data) const
        {
            QDir().mkpath((specialFolderLocation(SpecialFolder::Config) / Path(u"rss"_s)).data());
            ASSERT_TRUE(Utils::IO::saveToFile(rulesFilePath(), data));
        }

        // Text that does not parse yields an empty object, so a poll that meets an incomplete file
        // simply tries again.
        QJsonObject storedRules() const
        {
            return QJsonDocument::fromJson(readFile(rulesFilePath())).object();
        }

        // The rules thread writes a little later.
        bool waitForStoredRules(const QStringList &names) const
        {
            // QJsonObject returns its keys sorted, so the names have to be passed in alphabetical
            // order, whatever the order of the rules.
            return TestUtils::waitFor([this, names] { return storedRules().keys() == names; });
        }

        // The route has to be served before the feed is added, as adding it may already fetch. The
        // explicit refresh after the first wait makes sure the document has been requested, and
        // the second wait lets it be processed. The feed is named after the route without its
        // slash: "/feed" becomes "feed".
        RSS::Feed *addFeed(const QList<FeedItem> &items, const QByteArray &route = "/feed")
        {
            m_server.route(route, TestHttpServer::text(feedDocument(items)));
            const QString url = m_server.url(QString::fromLatin1(route));
            EXPECT_TRUE(session()->addFeed(url, QString::fromLatin1(route.mid(1))));
            RSS::Feed *feed = session()->feedByURL(url);
            EXPECT_TRUE(feed && waitIdle(feed));
            feed->refresh();
            EXPECT_TRUE(waitIdle(feed));
            return feed;
        }

        static AutoDownloadRule ruleFor(const QString &name, const RSS::Feed *feed, const QString &mustContain = {})
        {
            AutoDownloadRule rule {name};
            rule.setFeedURLs({feed->url()});
            rule.setMustContain(mustContain);
            return rule;
        }

        // The title works as guid because feedDocument() writes it to both. An article that is not
        // in the feed counts as unread, so this can be polled.
        static bool isRead(const RSS::Feed *feed, const QString &title)
        {
            const RSS::Article *article = feed->articleByGUID(title);
            return article && article->isRead();
        }

        TestHttpServer m_server;
        std::unique_ptr<AutoDownloader> m_downloader;
    };
}

TEST_F(AutoDownloaderTest, SmartEpisodeSettings)
{
    AutoDownloader *downloader = startDownloader();
    EXPECT_EQ(AutoDownloader::instance(), downloader);
    EXPECT_EQ(downloader->smartEpisodeFilters().size(), 4);
    EXPECT_TRUE(downloader->downloadRepacks());

    struct Case { QString title; bool found; };
    // The text around a match matters: "ab1x5cd" names an episode although letters touch it, while
    // "abs1e5 x" does not.
    const Case cases[] = {
        {u"Show S01E05 720p"_s, true}, {u"show s01e05"_s, true}, {u"Show 1x5"_s, true},
        {u"Show 2024.03.05"_s, true}, {u"Show 05-03-2024"_s, true}, {u"ab1x5cd"_s, true},
        {u"abs1e5 x"_s, false}, {u"Show Finale"_s, false}};
    for (const Case &c : cases)
        EXPECT_EQ(downloader->smartEpisodeExpression().match(c.title).hasMatch(), c.found) << c.title.toStdString();

    // An empty list is a setting of its own and does not bring the four default filters back.
    downloader->setSmartEpisodeFilters({});
    EXPECT_EQ(downloader->smartEpisodeFilters(), QStringList());
    // Only the boundaries are left: nothing is captured, so no episode is named.
    EXPECT_EQ(downloader->smartEpisodeExpression().match(u"Show S01E05"_s).lastCapturedIndex(), 0);
    downloader->setSmartEpisodeFilters({u"ep(\\d+)"_s});
    EXPECT_TRUE(downloader->smartEpisodeExpression().match(u"Show ep7"_s).hasMatch());

    stopDownloader();
    EXPECT_EQ(AutoDownloader::instance(), nullptr);
    // A new downloader starts with the filters the previous one was given, so they outlive the
    // object.
    EXPECT_EQ(startDownloader()->smartEpisodeFilters(), QStringList {u"ep(\\d+)"_s});
}

TEST_F(AutoDownloaderTest, SmartFilterTakesAnEpisodeOnceAndItsRepackOnce)
{
    AutoDownloader *downloader = startDownloader();
    // The rule is taken by reference because accepting a title changes it: the episode is added to
    // its list.
    const auto accepts = [](AutoDownloadRule &rule, const QString &title)
    {
        return rule.accepts({{RSS::Article::KeyTitle, title}});
    };

    // This rule is never inserted into the downloader, yet its verdicts follow the running
    // downloader's repack setting, as the switch below shows.
    AutoDownloadRule rule {u"Smart"_s};
    rule.setUseSmartFilter(true);
    EXPECT_TRUE(accepts(rule, u"Show S01E05"_s));
    EXPECT_EQ(rule.previouslyMatchedEpisodes(), QStringList {u"1x5"_s});
    EXPECT_FALSE(accepts(rule, u"Show s01e05 other group"_s));

    downloader->setDownloadRepacks(false);
    // A refusal leaves no trace in the rule, which is why the very same title can be accepted once
    // repacks are allowed.
    EXPECT_FALSE(accepts(rule, u"Show S01E05 REPACK"_s));
    downloader->setDownloadRepacks(true);
    EXPECT_TRUE(accepts(rule, u"Show S01E05 REPACK"_s));
    EXPECT_FALSE(accepts(rule, u"Show S01E05 repack"_s));
    EXPECT_TRUE(accepts(rule, u"Show S01E05 PROPER REPACK"_s));
    // Accepting "REPACK" added one entry. "PROPER REPACK" then added three, the combination and
    // each word alone, so "1x5-REPACK" is listed twice and a later plain PROPER would count as
    // taken.
    EXPECT_EQ(rule.previouslyMatchedEpisodes(), (QStringList {u"1x5"_s, u"1x5-REPACK"_s
            , u"1x5-REPACK-PROPER"_s, u"1x5-REPACK"_s, u"1x5-PROPER"_s}));

    // A new episode that is itself a repack counts as the plain episode.
    EXPECT_TRUE(accepts(rule, u"Show S01E06 REPACK"_s));
    EXPECT_EQ(rule.previouslyMatchedEpisodes().last(), u"1x6"_s);
    // No episode number: the filter lets it through every time.
    EXPECT_TRUE(accepts(rule, u"Show Special"_s));
    EXPECT_TRUE(accepts(rule, u"Show Special"_s));
}

TEST_F(AutoDownloaderTest, KeepsRulesByNameInPriorityOrder)
{
    AutoDownloader *downloader = startDownloader();
    QSignalSpy added {downloader, &AutoDownloader::ruleAdded};
    QSignalSpy changed {downloader, &AutoDownloader::ruleChanged};
    QSignalSpy renamed {downloader, &AutoDownloader::ruleRenamed};

    const auto names = [downloader]
    {
        QStringList result;
        for (const AutoDownloadRule &rule : downloader->rules())
            result.append(rule.name());
        return result;
    };

    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s})
        downloader->insertRule(AutoDownloadRule(name));
    EXPECT_EQ(added.count(), 3);
    // A new rule is written at once.
    EXPECT_TRUE(waitForStoredRules({u"a"_s, u"b"_s, u"c"_s}));

    // ruleByName() hands out a copy. Changes to it reach the downloader when it is inserted again
    // under the same name, which reports a change and not an addition.
    AutoDownloadRule raised = downloader->ruleByName(u"a"_s);
    raised.setPriority(5);
    downloader->insertRule(raised);
    EXPECT_EQ(changed.count(), 1);
    // Rules are ordered by ascending priority number, so 5 puts "a" behind the two rules that
    // still have 0.
    EXPECT_EQ(names().last(), u"a"_s);

    // Equal apart from the episodes taken: nothing happens, the episodes stay.
    AutoDownloadRule same = downloader->ruleByName(u"a"_s);
    same.setPreviouslyMatchedEpisodes({u"9x9"_s});
    downloader->insertRule(same);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(downloader->ruleByName(u"a"_s).previouslyMatchedEpisodes().isEmpty());

    EXPECT_FALSE(downloader->renameRule(u"missing"_s, u"x"_s));
    // Renaming onto a name in use is refused, as it would leave two rules under one name.
    EXPECT_FALSE(downloader->renameRule(u"b"_s, u"c"_s));
    const qsizetype position = names().indexOf(u"b"_s);
    EXPECT_TRUE(downloader->renameRule(u"b"_s, u"bee"_s));
    EXPECT_EQ(names().indexOf(u"bee"_s), position);
    EXPECT_EQ(renamed.count(), 1);
    // The signal carries the new name first and the old one second.
    EXPECT_EQ(renamed.first(), (QVariantList {u"bee"_s, u"b"_s}));

    // The signal comes before the removal, so a listener can still look the rule up by its name.
    QObject::connect(downloader, &AutoDownloader::ruleAboutToBeRemoved, downloader, [downloader](const QString &name)
    {
        EXPECT_EQ(downloader->ruleByName(name).name(), name);
    });
    downloader->removeRule(u"bee"_s);
    // No signal may come for an unknown name: the lookup in the handler above would return
    // "Unknown Rule" and fail its check.
    downloader->removeRule(u"missing"_s);
    // Removing a rule from the middle must not leave the lookup of the others pointing at the
    // wrong place.
    for (const QString &name : names())
        EXPECT_EQ(downloader->ruleByName(name).name(), name);
    // Looking up an unknown name returns a rule called "Unknown Rule" and does not add it to the
    // list.
    EXPECT_EQ(downloader->ruleByName(u"bee"_s).name(), u"Unknown Rule"_s);
    EXPECT_FALSE(names().contains(u"Unknown Rule"_s));

    // Renames and removals are written at once; the priority change came with them.
    EXPECT_TRUE(waitForStoredRules({u"a"_s, u"c"_s}));
    EXPECT_EQ(storedRules().value(u"a"_s).toObject().value(u"priority"_s).toInt(), 5);
}

TEST_F(AutoDownloaderTest, ChangedRulesAreSavedLaterOrAtDestruction)
{
    AutoDownloader *downloader = startDownloader();
    downloader->insertRule(AutoDownloadRule(u"r"_s));
    ASSERT_TRUE(waitForStoredRules({u"r"_s}));

    QElapsedTimer timer;
    timer.start();
    // Counting starts at 1 because the stored rule has priority 0; inserting an equal rule would
    // change nothing and ask for no save.
    for (int i = 1; i <= 10; ++i)
    {
        AutoDownloadRule rule = downloader->ruleByName(u"r"_s);
        rule.setPriority(i);
        downloader->insertRule(rule);
    }
    const auto storedPriority = [this] { return storedRules().value(u"r"_s).toObject().value(u"priority"_s).toInt(); };
    EXPECT_TRUE(TestUtils::waitFor([&] { return storedPriority() == 10; }));
    // The clock started before the first change. Reaching the file earlier than 4.5 seconds would
    // mean that the changes were written at once instead of being held back.
    EXPECT_GE(timer.elapsed(), 4500);

    AutoDownloadRule rule = downloader->ruleByName(u"r"_s);
    rule.setPriority(42);
    downloader->insertRule(rule);
    // Stopping the downloader must hand over the save that is still waiting, or priority 42 would
    // be lost. The file is polled afterwards because the write itself may finish a little later.
    stopDownloader();
    EXPECT_TRUE(TestUtils::waitFor([&] { return storedPriority() == 42; }));
}

TEST_F(AutoDownloaderTest, RulesFileFailures)
{
    struct Case { QByteArray content; QString message; Log::MsgType type; };
    // An empty message means that loading logs nothing. One bad entry discards the good one beside
    // it, "{oops" lists just the start of its message because the parser's own text follows, and
    // the last content is one byte more than 10 MiB.
    const Case cases[] = {
        {"{}", {}, Log::Critical},
        {R"({"good": {}, "bad": "text"})", u"Couldn't load RSS AutoDownloader rules. Reason: Invalid data format."_s, Log::Critical},
        {"[1]", u"Couldn't load RSS AutoDownloader rules. Reason: Invalid data format."_s, Log::Critical},
        {"{oops", u"Couldn't load RSS AutoDownloader rules. Reason: "_s, Log::Critical},
        {QByteArray(10 * 1024 * 1024 + 1, ' '), u"Failed to read RSS AutoDownloader rules. File size exceeds limit"_s, Log::Warning},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.content.left(40).toStdString());
        // The log keeps growing from case to case and some messages begin alike, so the checks
        // compare with the counts taken before the load.
        const qsizetype failuresBefore = logMessages(u"AutoDownloader rules"_s, Log::Critical).size()
                + logMessages(u"AutoDownloader rules"_s, Log::Warning).size();
        const qsizetype matchesBefore = logMessages(c.message, c.type).size();
        writeRulesFile(c.content);
        AutoDownloader *downloader = startDownloader();
        EXPECT_TRUE(downloader->rules().isEmpty());
        if (c.message.isEmpty())
        {
            EXPECT_EQ(logMessages(u"AutoDownloader rules"_s, Log::Critical).size()
                    + logMessages(u"AutoDownloader rules"_s, Log::Warning).size(), failuresBefore);
        }
        else
        {
            EXPECT_EQ(logMessages(c.message, c.type).size(), matchesBefore + 1);
        }

        // The first write sets the unreadable file aside.
        const Path badCopy = specialFolderLocation(SpecialFolder::Config) / Path(u"rss/download_rules.json.bad"_s);
        // A copy left from earlier must not satisfy the check below.
        QFile::remove(badCopy.data());
        downloader->insertRule(AutoDownloadRule(u"new"_s));
        // The wait comes before the look at the copy, since setting the old file aside belongs to
        // the write that happens on the rules thread.
        EXPECT_TRUE(waitForStoredRules({u"new"_s}));
        if (c.message.isEmpty())
            EXPECT_FALSE(badCopy.exists());
        else
            EXPECT_EQ(readFile(badCopy), c.content);
        stopDownloader();
        QFile::remove(badCopy.data());
    }
}

TEST_F(AutoDownloaderTest, FailedWriteNamesTheFile)
{
    // A folder where the file should be
    QDir().mkpath(rulesFilePath().data());
    AutoDownloader *downloader = startDownloader();
    // Inserting a rule starts a write at once, and it cannot succeed because a folder has the name
    // of the file. The log entry has to carry the path.
    downloader->insertRule(AutoDownloadRule(u"r"_s));
    EXPECT_TRUE(TestUtils::waitFor([this]
    {
        return !logMessages(u"Couldn't save RSS AutoDownloader data in %1. Error: "_s.arg(rulesFilePath().toString())
                , Log::Critical).isEmpty();
    }));
}

TEST_F(AutoDownloaderTest, ImportsLegacyRulesOnce)
{
    {
        // The inner scope matters: QSettings writes its pending changes when destroyed, so the
        // rules are on disk before the downloader looks for them.
        const std::unique_ptr<QSettings> legacy = Profile::instance()->applicationSettings(u"Zendrix-rss"_s);
        QVariantMap rules;
        // Four entries are stored, but the one with the empty name is not imported, which leaves
        // three rules.
        for (const QString &name : {u"one"_s, u"two"_s, u"three"_s, QString()})
            rules.insert(u"key-"_s + name, QVariantMap {{u"name"_s, name}, {u"must_contain"_s, u"x"_s}});
        legacy->setValue(u"download_rules"_s, rules);
    }

    AutoDownloader *downloader = startDownloader();
    EXPECT_EQ(downloader->rules().size(), 3);
    EXPECT_TRUE(waitForStoredRules({u"one"_s, u"three"_s, u"two"_s}));
    stopDownloader();

    {
        const std::unique_ptr<QSettings> legacy = Profile::instance()->applicationSettings(u"Zendrix-rss"_s);
        // The import leaves the old settings as they were, so something other than their removal
        // has to prevent a second import.
        EXPECT_EQ(legacy->value(u"download_rules"_s).toMap().size(), 4);
    }
    // The spy is connected after the constructor has finished and sees later additions alone; a
    // second import inside the constructor would have to show in the number of rules.
    QSignalSpy added {startDownloader(), &AutoDownloader::ruleAdded};
    EXPECT_EQ(m_downloader->rules().size(), 3);
    EXPECT_EQ(added.count(), 0);
}

TEST_F(AutoDownloaderTest, WithoutRulesNothingIsWritten)
{
    startDownloader();
    stopDownloader();
    EXPECT_FALSE(rulesFilePath().exists());
}

TEST_F(AutoDownloaderTest, AcceptedMagnetArticlesAreMarkedRead)
{
    const QString fileLink = u"file:///etc/passwd"_s;
    // The first two articles have links that can be taken, a magnet link and a bare hash. The
    // third has a file link, and the fourth matches none of the rules that apply.
    RSS::Feed *feed = addFeed({{u"Show S01E01"_s, u"magnet:?xt=urn:btih:"_s + HASH_A}, {u"Show S01E02"_s, HASH_B}
            , {u"Show S01E03"_s, fileLink}, {u"Other S01E04"_s, u"magnet:?xt=urn:btih:"_s + HASH_B}});

    AutoDownloader *downloader = startDownloader();
    AutoDownloadRule first = ruleFor(u"first"_s, feed, u"show"_s);
    first.setPriority(1);
    // Both rules match the same articles. The lower number goes first, so "second" must find
    // nothing left to take.
    AutoDownloadRule second = ruleFor(u"second"_s, feed, u"show"_s);
    second.setPriority(2);
    AutoDownloadRule disabled = ruleFor(u"disabled"_s, feed, u"other"_s);
    disabled.setEnabled(false);
    AutoDownloadRule otherCase = ruleFor(u"case"_s, feed, u"other"_s);
    // Feed addresses are compared with regard to case, so this rule never applies to the feed
    // although its expression fits the last article.
    otherCase.setFeedURLs({feed->url().toUpper()});
    for (const AutoDownloadRule &rule : {first, second, disabled, otherCase})
        downloader->insertRule(rule);

    // Processing is switched on after the rules are in place, so the articles already in the feed
    // meet the complete set.
    downloader->setProcessingEnabled(true);
    EXPECT_TRUE(TestUtils::waitFor([&] { return isRead(feed, u"Show S01E01"_s) && isRead(feed, u"Show S01E02"_s); }));
    // A link that is refused leaves its article unread and logs a warning that names the link.
    EXPECT_FALSE(isRead(feed, u"Show S01E03"_s));
    EXPECT_FALSE(isRead(feed, u"Other S01E04"_s));
    EXPECT_FALSE(logMessages(fileLink, Log::Warning).isEmpty());
    EXPECT_EQ(logMessages(u"RSS article 'Show S01E01' is accepted by rule 'first'. Trying to add torrent..."_s
            , Log::Normal).size(), 1);
    EXPECT_TRUE(downloader->ruleByName(u"first"_s).lastMatch().isValid());
    EXPECT_FALSE(downloader->ruleByName(u"second"_s).lastMatch().isValid());
}

TEST_F(AutoDownloaderTest, FeedURLChangeReachesTheRules)
{
    RSS::Feed *feed = addFeed({{u"Show S01E01"_s, u"magnet:?xt=urn:btih:"_s + HASH_A}});
    const QString oldURL = feed->url();
    AutoDownloader *downloader = startDownloader();
    AutoDownloadRule rule {u"r"_s};
    // The old address is listed twice to show which of the two is replaced.
    rule.setFeedURLs({u"http://other/"_s, oldURL, oldURL});
    downloader->insertRule(rule);
    // The first write has to be finished here, so that what appears later can be told apart as the
    // result of the address change.
    ASSERT_TRUE(waitForStoredRules({u"r"_s}));

    const QString newURL = m_server.url(u"/moved"_s);
    ASSERT_TRUE(session()->setFeedURL(feed, newURL));
    // Only the first occurrence is replaced; the file follows at once.
    const QStringList expected {u"http://other/"_s, newURL, oldURL};
    EXPECT_EQ(downloader->ruleByName(u"r"_s).feedURLs(), expected);
    // Polled without turning the event loop, so the delayed save's timer
    // cannot be what writes it, however slow the machine.
    const auto stored = [&]
    {
        return storedRules().value(u"r"_s).toObject().value(u"affectedFeeds"_s).toVariant().toStringList() == expected;
    };
    // The deadline ends the loop if the write never comes, and the check after it then reports the
    // failure.
    const QDeadlineTimer deadline {TestUtils::HANG_DEADLINE};
    while (!stored() && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(stored());
}

// However often the rules change and the unread articles are offered again, an
// article whose link cannot be fetched is reported once.
TEST_F(AutoDownloaderTest, UnfetchableLinkIsReportedOncePerArticle)
{
    // Neither link uses a network scheme, so both have to be turned down before anything is
    // fetched.
    const QStringList links {u"file:///etc/passwd"_s, u"qrc:/searchengine/quarn3/quarn2.py"_s};
    RSS::Feed *feed = addFeed({{u"Show S01E01"_s, links[0]}, {u"Show S01E02"_s, links[1]}});

    AutoDownloader *downloader = startDownloader();
    // With processing on from the start, each of the three inserted rules and the removal may
    // offer the same unread articles again.
    downloader->setProcessingEnabled(true);
    for (int i = 0; i < 3; ++i)
        downloader->insertRule(ruleFor(u"rule %1"_s.arg(i), feed, u"show"_s));
    // The counts below are read without waiting, so the warnings have to be logged by the time
    // these calls return.
    downloader->removeRule(u"rule 0"_s);

    for (const QString &link : links)
        EXPECT_EQ(logMessages(u"cannot be fetched from the network: '%1'"_s.arg(link), Log::Warning).size(), 1) << link.toStdString();
    EXPECT_FALSE(isRead(feed, u"Show S01E01"_s));
}
