// Time and memory of reading one large feed: a generated RSS 2.0 document of
// about 5 MB (items with title, link, description, date, guid, enclosure and
// a category). The reference is the XML reader alone walking the same
// document token by token, in the same run: the ratio is what building the
// article records costs on top of reading the XML. The articles' memory is
// what the parse result holds beyond their texts: the growth of RssAnon
// while it is held, less the UTF-16 size of the texts of its records, per
// article; its reference is those texts' own size per article.
//   bench_rssparse [items]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QXmlStreamReader>

#include "benchmemory.h"
#include "benchresult.h"
#include "rss/article.h"
#include "rss/parser.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int DEFAULT_ITEMS = 9000;
    const int ROUNDS = 5;

    QByteArray makeFeed(const int items)
    {
        const QDateTime start {QDate(2024, 1, 1), QTime(0, 0), Qt::UTC};
        QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n<title>Benchmark feed</title>\n"
                "<link>http://bench.example/</link>\n<description>Generated</description>\n";
        for (int i = 0; i < items; ++i)
        {
            const QByteArray n = QByteArray::number(i);
            document += "<item>\n<title>Some.Show.S01E" + n + ".1080p.WEB.h264-GROUP &amp; friends</title>\n"
                "<link>http://bench.example/details/" + n + "</link>\n"
                "<description><![CDATA[<p>Episode " + n + " of the show, with a description of a few lines "
                "that a typical tracker puts into its feed: size, seeders, leechers and a short summary of "
                "what the episode is about.</p>]]></description>\n"
                "<pubDate>" + start.addSecs(i * 60).toString(Qt::RFC2822Date).toLatin1() + "</pubDate>\n"
                "<guid isPermaLink=\"false\">bench-" + n + "</guid>\n"
                "<enclosure type=\"application/x-bittorrent\" length=\"123456\" url=\"http://bench.example/get/" + n + ".torrent\"/>\n"
                "<category>TV</category>\n<dc:creator>uploader</dc:creator>\n"
                "</item>\n";
        }
        return document + "</channel>\n</rss>\n";
    }

    using BenchMemory::statusMiB;

    // Lets the next VmHWM reading show the peak of what follows alone.
    void resetPeakMemory()
    {
        QFile clearRefs {u"/proc/self/clear_refs"_s};
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
    }

    // Mean and best milliseconds per run over the rounds.
    std::pair<double, double> measure(const std::function<void ()> &run)
    {
        using Clock = std::chrono::steady_clock;
        double best = 1e300;
        double total = 0;
        for (int round = 0; round < ROUNDS; ++round)
        {
            const Clock::time_point start = Clock::now();
            run();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            best = std::min(best, ms);
            total += ms;
        }
        return {(total / ROUNDS), best};
    }

    qint64 readTokens(const QByteArray &document)
    {
        QXmlStreamReader xml {document};
        qint64 tokens = 0;
        while (!xml.atEnd())
        {
            xml.readNext();
            ++tokens;
        }
        return xml.hasError() ? -1 : tokens;
    }
}

int main(int argc, char *argv[])
{
    const int items = (argc > 1) ? std::atoi(argv[1]) : DEFAULT_ITEMS;
    const QByteArray document = makeFeed(items);

    RSS::Private::Parser parser {QString()};
    RSS::Private::ParsingResult result;
    QObject::connect(&parser, &RSS::Private::Parser::finished
            , [&result](const RSS::Private::ParsingResult &r) { result = r; });

    // Memory first, before the rounds leave freed blocks behind in the allocator.
    const double anonBefore = statusMiB("RssAnon");
    const double rssBefore = statusMiB("VmRSS");
    resetPeakMemory();
    parser.parse(document);
    const double peak = statusMiB("VmHWM");
    const double anonHolding = statusMiB("RssAnon");
    if (!result.error.isEmpty() || (result.articles.size() != items))
    {
        std::fprintf(stderr, "parse failed: %s (%lld articles)\n", qPrintable(result.error)
                , static_cast<long long>(result.articles.size()));
        return 1;
    }

    double textBytes = 0;
    for (const RSS::ArticleRecord &article : std::as_const(result.articles))
        textBytes += article.textLength() * 2.0;
    const double textBytesPerArticle = textBytes / items;
    const double beyondTexts = (((anonHolding - anonBefore) * 1048576.0) - textBytes) / items;

    // What a feed adds when it keeps them: an article object sharing each record.
    double objectBytes = 0;
    {
        const double anonRecords = statusMiB("RssAnon");
        std::vector<std::unique_ptr<RSS::Article>> articles;
        articles.reserve(result.articles.size());
        for (const RSS::ArticleRecord &record : std::as_const(result.articles))
            articles.push_back(std::make_unique<RSS::Article>(nullptr, record));
        objectBytes = ((statusMiB("RssAnon") - anonRecords) * 1048576.0) / items;
    }

    if (readTokens(document) < 0)
    {
        std::fprintf(stderr, "the XML reader failed on the document\n");
        return 1;
    }

    const auto [readMean, readBest] = measure([&document] { readTokens(document); });
    const auto [parseMean, parseBest] = measure([&parser, &document] { parser.parse(document); });

    std::printf("feed: %d items, %.2f MB\n", items, (document.size() / 1e6));
    std::printf("%-40s %9.1f ms/parse (best %.1f, %d rounds)\n", "XML reader alone (reference)", readMean, readBest, ROUNDS);
    std::printf("%-40s %9.1f ms/parse (best %.1f, %d rounds)\n", "feed parser, articles built", parseMean, parseBest, ROUNDS);
    std::printf("%-40s %9.2f x the reference (best to best %.2f)\n", "ratio", (parseMean / readMean), (parseBest / readBest));
    BenchResult::report("rssparse", "parse 5 MB feed", parseMean, "ms", readMean, BenchResult::Better::Lower
            , "ratio<=1.5");
    std::printf("%-40s %9.1f MiB (RssAnon %.1f -> %.1f MiB; %.2f x the document's %.1f MiB)\n"
            , "articles held after a parse", (anonHolding - anonBefore), anonBefore, anonHolding
            , ((anonHolding - anonBefore) / (document.size() / 1048576.0)), (document.size() / 1048576.0));
    std::printf("%-40s %9.1f MiB above the resident size before it (VmHWM)\n", "peak while parsing", (peak - rssBefore));
    std::printf("%-40s %9.1f bytes per article beyond %.1f bytes of its texts\n", "articles held", beyondTexts
            , textBytesPerArticle);
    std::printf("%-40s %9.1f bytes per article more\n", "article objects sharing the records", objectBytes);
    BenchResult::report("rssparse", "article memory beyond its texts", beyondTexts, "bytes", textBytesPerArticle
            , BenchResult::Better::Lower, "figure<=1024");
    return 0;
}
