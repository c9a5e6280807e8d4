// The automatic downloader after a rule change: 50 rules offered 5,000 unread
// articles of one feed, one article per pass of the event loop. Reports the
// articles per second and the longest stall of the main thread while it runs
// (measured by a zero-interval timer), and the time and memory of one rule at
// the bounds the web API allows. The reference is the same matching as a
// plain loop over the articles and rules, in the same run: the ratio is what
// handing the articles out through the event loop costs on top of matching.
//   bench_rssrules [articles] [rules]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include "benchmemory.h"
#include "benchresult.h"
#include "rss/article.h"
#include "rss/autodownloader.h"
#include "rss/autodownloadrule.h"
#include "rss/feed.h"
#include "rss/folder.h"
#include "rss/session.h"
#include "settings/settingsstorage.h"
#include "support/networkprofile.h"
#include "support/testhttpserver.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    QByteArray makeFeed(const int items)
    {
        const QDateTime start {QDate(2024, 1, 1), QTime(0, 0), Qt::UTC};
        QByteArray document = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bench</title>";
        for (int i = 0; i < items; ++i)
        {
            const QByteArray n = QByteArray::number(i);
            // The oldest article comes last and is the one the last rule takes.
            const QByteArray title = (i == 0) ? QByteArray("FINAL") : QByteArray("Some.Show.S01E" + n + ".1080p.WEB.h264-GROUP");
            document += "<item><title>" + title + "</title><guid>bench-" + n + "</guid><pubDate>"
                + start.addSecs(i * 60).toString(Qt::RFC2822Date).toLatin1() + "</pubDate>"
                "<enclosure type=\"application/x-bittorrent\" url=\"magnet:?xt=urn:btih:"
                + QByteArray::number(i).rightJustified(40, '0') + "\"/></item>";
        }
        return document + "</channel></rss>";
    }

    using BenchMemory::statusMiB;

    RSS::AutoDownloadRule makeRule(const int index, const QString &feedURL)
    {
        RSS::AutoDownloadRule rule {u"rule %1"_s.arg(index)};
        rule.setFeedURLs({feedURL});
        rule.setPriority(index);
        // A mix of the usual kinds of rules, none of which takes a show episode.
        switch (index % 3)
        {
        case 0:
            rule.setMustContain(u"Other*Show 1080p|Another Show"_s);
            break;
        case 1:
            rule.setUseRegex(true);
            rule.setMustContain(u"^Some\\.Show\\.S0[2-9]E\\d+"_s);
            break;
        default:
            rule.setMustContain(u"Some Show"_s);
            rule.setMustNotContain(u"h264"_s);
            rule.setEpisodeFilter(u"2x1-5;"_s);
            break;
        }
        return rule;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app {argc, argv};
    const int articleCount = (argc > 1) ? std::atoi(argv[1]) : 5000;
    const int ruleCount = (argc > 2) ? std::atoi(argv[2]) : 50;

    NetworkProfile profile;
    SettingsStorage::instance()->storeValue(u"RSS/Session/MaxArticlesPerFeed"_s, articleCount);
    SettingsStorage::instance()->storeValue(u"RSS/Session/FetchDelay"_s, 0);

    TestHttpServer server;
    server.route("/feed", TestHttpServer::text(makeFeed(articleCount)));

    auto *session = new RSS::Session;
    const QString url = server.url(u"/feed"_s);
    if (!session->addFeed(url, u"Feed"_s))
        return 1;
    RSS::Feed *feed = session->feedByURL(url);
    TestUtils::waitFor([feed] { return !feed->isLoading(); }, std::chrono::seconds(30));
    feed->refresh();
    TestUtils::waitFor([feed, articleCount] { return !feed->isLoading() && (feed->articles().size() == articleCount); }, std::chrono::seconds(60));
    if (feed->articles().size() != articleCount)
    {
        std::fprintf(stderr, "the feed has %d articles\n", static_cast<int>(feed->articles().size()));
        return 1;
    }

    auto *downloader = new RSS::AutoDownloader(nullptr);
    for (int i = 0; i < (ruleCount - 1); ++i)
        downloader->insertRule(makeRule(i, url));

    // Reference: the same matching in a plain loop.
    QList<RSS::AutoDownloadRule> rules = downloader->rules();
    QList<QVariantHash> records;
    for (const RSS::Article *article : feed->articles())
        records.append(article->data());
    // Best of three, so that the first compilation of the expressions and a
    // busy machine weigh on it as little as possible.
    double referenceMs = 1e300;
    int referenceMatches = 0;
    for (int round = 0; round < 3; ++round)
    {
        QElapsedTimer referenceTimer;
        referenceTimer.start();
        referenceMatches = 0;
        for (const QVariantHash &record : records)
        {
            for (RSS::AutoDownloadRule &rule : rules)
            {
                if (rule.isEnabled() && rule.feedURLs().contains(url) && rule.matches(record))
                {
                    ++referenceMatches;
                    break;
                }
            }
        }
        referenceMs = std::min(referenceMs, (referenceTimer.nsecsElapsed() / 1e6));
    }

    // Queues every article; the rule change below queues them all again.
    downloader->setProcessingEnabled(true);

    // The measured change: the last rule arrives, and every unread article is offered again.
    RSS::AutoDownloadRule last {u"final"_s};
    last.setFeedURLs({url});
    last.setPriority(ruleCount);
    last.setMustContain(u"FINAL"_s);

    qint64 longestStallNs = 0;
    QElapsedTimer stallTimer;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&]
    {
        longestStallNs = std::max(longestStallNs, stallTimer.nsecsElapsed());
        stallTimer.restart();
    });

    bool done = false;
    QObject::connect(feed, &RSS::Item::articleRead, [&done](RSS::Article *article)
    {
        if (article->title() == u"FINAL")
            done = true;
    });

    QElapsedTimer timer;
    timer.start();
    stallTimer.start();
    probe.start();
    downloader->insertRule(last);
    const qint64 insertNs = timer.nsecsElapsed();
    longestStallNs = std::max(longestStallNs, insertNs);
    TestUtils::waitFor([&done] { return done; }, std::chrono::minutes(10));
    const double runMs = timer.nsecsElapsed() / 1e6;
    probe.stop();

    if (!done)
    {
        std::fprintf(stderr, "the last article was never taken\n");
        return 1;
    }

    std::printf("rules: %d, unread articles: %d\n", ruleCount, articleCount);
    std::printf("downloader: %.1f ms (%.0f articles/s), longest main-thread stall %.2f ms (the rule change itself %.2f ms)\n"
            , runMs, (articleCount / (runMs / 1000)), (longestStallNs / 1e6), (insertNs / 1e6));
    std::printf("reference (plain loop, %d matches): %.1f ms (%.0f articles/s)\n"
            , referenceMatches, referenceMs, (articleCount / (referenceMs / 1000)));
    std::printf("ratio downloader/reference: %.2f\n", (runMs / referenceMs));
    BenchResult::report("rssrules", "articles through the rules", runMs, "ms", referenceMs, BenchResult::Better::Lower);

    // One rule at the bounds the web API allows: 1,000 episode parts and
    // 1,000 words (in the must-not list, so that every one is tried), offered
    // every article once. Its time stands beside the plain loop's over all
    // the other rules; its memory is what its expressions keep.
    RSS::AutoDownloadRule bounded {u"bounded"_s};
    QString filter = u"1x"_s;
    QString words;
    for (int i = 1; i <= RSS::AutoDownloadRule::MaxEpisodeFilterParts; ++i)
    {
        filter += QString::number(i) + u';';
        words += u"w%1*x "_s.arg(i);
    }
    bounded.setEpisodeFilter(filter);
    bounded.setMustNotContain(words);
    const double anonBefore = statusMiB("RssAnon");
    QElapsedTimer boundedTimer;
    boundedTimer.start();
    int boundedMatches = 0;
    for (const QVariantHash &record : records)
        boundedMatches += bounded.matches(record) ? 1 : 0;
    const double boundedMs = boundedTimer.nsecsElapsed() / 1e6;
    const double anonAfter = statusMiB("RssAnon");
    std::printf("a rule at the bounds (%d matches): %.1f ms for %d articles, RssAnon %+.1f MiB while it is kept\n"
            , boundedMatches, boundedMs, articleCount, (anonAfter - anonBefore));
    BenchResult::report("rssrules", "articles through a rule at the bounds", boundedMs, "ms", referenceMs
            , BenchResult::Better::Lower);

    delete downloader;
    delete session;
    return 0;
}
