/*
 * Tests SearchHandler from the parsing of one printed line to the end of the processes a search
 * started. The fixture installs plug-ins made of Python text, starts a search through the manager
 * and hooks spies to three signals of the handler; the tests then wait for results or for the end.
 * Plug-ins whose processes must be watched print a process id as the name of a result, which the
 * test reads back. Further tests cover failures, cancelling, deleting, and the limits on line
 * length and number of results.
 */
#include <csignal>
#include <string_view>
#include <tuple>
#include <memory>

#include <QFile>
#include <QSignalSpy>

#include "search/searchhandler.h"
#include "search/searchpluginmanager.h"
#include "settings/preferences.h"
#include "searchtest.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The defaults let a refused line be written as text and false alone; the other fields are
    // compared only for accepted lines.
    struct LineCase
    {
        QString line;
        bool accepted = false;
        QString fileUrl = {};
        QString fileName = {};
        qint64 fileSize = 0;
        qint64 nbSeeders = 0;
        qint64 nbLeechers = 0;
        QString siteUrl = {};
        QString descrLink = {};
        qint64 pubDate = -1;  // seconds since the epoch, -1 for none
    };

    class ResultLine : public ::testing::TestWithParam<LineCase> {};

    // A Python bytes literal of any bytes
    QByteArray pythonBytes(const QByteArray &bytes)
    {
        QByteArray literal = "b'";
        // The cast matters where char is signed: the byte 0xff would otherwise count as -1.
        // Padding to two digits turns a line feed into \x0a, as Python demands exactly two hex
        // digits after \x.
        for (const char byte : bytes)
            literal += "\\x" + QByteArray::number(static_cast<uchar>(byte), 16).rightJustified(2, '0');
        return literal + "'";
    }

    class SearchHandlerTest : public SearchTest
    {
    protected:
        // Replaces the spies, so after a second start they record the new search alone. They are
        // connected after startSearch() returns, which is early enough because the script starts
        // later, from the event loop. The caller owns the handler and has to keep it, since
        // deleting it ends the search.
        std::unique_ptr<SearchHandler> start(const QString &pattern, const QString &category, const QStringList &plugins)
        {
            std::unique_ptr<SearchHandler> handler {manager()->startSearch(pattern, category, plugins)};
            m_finished = std::make_unique<QSignalSpy>(handler.get(), &SearchHandler::searchFinished);
            m_failed = std::make_unique<QSignalSpy>(handler.get(), &SearchHandler::searchFailed);
            m_batches = std::make_unique<QSignalSpy>(handler.get(), &SearchHandler::newSearchResults);
            return handler;
        }

        // Returns on success, cancel and failure alike; a test has to look at m_finished and
        // m_failed to learn which it was.
        bool waitForEnd() const
        {
            return TestUtils::waitFor([this] { return !m_finished->isEmpty() || !m_failed->isEmpty(); });
        }

        static QStringList names(const QList<SearchResult> &results)
        {
            QStringList names;
            for (const SearchResult &result : results)
                names.append(result.fileName);
            return names;
        }

        std::unique_ptr<QSignalSpy> m_finished;
        std::unique_ptr<QSignalSpy> m_failed;
        std::unique_ptr<QSignalSpy> m_batches;
    };

    // Prints its own process id, then searches for a minute.
    const QByteArray SLEEPY_SEARCH =
        "    def search(self, what, cat='all'):\n"
        "        import os, time\n"
        "        prettyPrinter({'link': 'l', 'name': str(os.getpid()), 'size': 0, 'seeds': 0, 'leech': 0,\n"
        "                       'engine_url': self.url})\n"
        "        time.sleep(60)\n";

    // The same, deaf to SIGTERM
    const QByteArray STUBBORN_SEARCH =
        "    def search(self, what, cat='all'):\n"
        "        import os, signal, time\n"
        "        signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
        "        prettyPrinter({'link': 'l', 'name': str(os.getpid()), 'size': 0, 'seeds': 0, 'leech': 0,\n"
        "                       'engine_url': self.url})\n"
        "        time.sleep(60)\n";

    // More results than a search keeps, after a line too long to be one; the
    // last ones come a moment later, when all that is kept has been read.
    const QByteArray FLOODING_SEARCH =
        "    def search(self, what, cat='all'):\n"
        "        import sys, time\n"
        "        prettyPrinter({'link': 'l' * 70000, 'name': 'long', 'size': 0, 'seeds': 0, 'leech': 0,\n"
        "                       'engine_url': self.url})\n"
        "        for i in range(100050):\n"
        "            if i == 100000:\n"
        "                sys.stdout.flush()\n"
        "                time.sleep(1)\n"
        "            prettyPrinter({'link': 'l', 'name': str(i), 'size': 0, 'seeds': 0, 'leech': 0,\n"
        "                           'engine_url': self.url})\n";
}

TEST_P(ResultLine, FieldsAndDefaults)
{
    const LineCase &c = GetParam();
    SearchResult result;
    // Set beforehand so that the check below proves that parsing clears it. A line names no
    // engine; the handler's own results carry the name.
    result.engineName = u"left alone"_s;
    ASSERT_EQ(SearchHandler::parseResultLine(c.line, result), c.accepted) << c.line.toStdString();
    if (!c.accepted)
        return;

    EXPECT_EQ(result.fileUrl, c.fileUrl);
    EXPECT_EQ(result.fileName, c.fileName);
    EXPECT_EQ(result.fileSize, c.fileSize);
    EXPECT_EQ(result.nbSeeders, c.nbSeeders);
    EXPECT_EQ(result.nbLeechers, c.nbLeechers);
    EXPECT_EQ(result.siteUrl, c.siteUrl);
    EXPECT_EQ(result.descrLink, c.descrLink);
    EXPECT_TRUE(result.engineName.isEmpty());
    if (c.pubDate < 0)
        EXPECT_TRUE(result.pubDate.isNull());
    else
        EXPECT_EQ(result.pubDate.toSecsSinceEpoch(), c.pubDate);
}

// Six fields are enough and five are refused; the description link and the date may be missing,
// and fields past the eighth are ignored. Unreadable numbers become 0 for the size but -1 for
// seeders and leechers. A size of -1 is kept, while -3 seeders become -1. The dates 0, -1 and
// "notadate" all give none. Blanks around a field are trimmed, including Unicode ones such as the
// no-break space.
INSTANTIATE_TEST_SUITE_P(Cases, ResultLine, ::testing::Values(
    LineCase {u"magnet:?xt=1|Name|1024|5|6|http://site|http://site/d|1700000000"_s, true
        , u"magnet:?xt=1"_s, u"Name"_s, 1024, 5, 6, u"http://site"_s, u"http://site/d"_s, 1700000000},
    LineCase {u" l \t| n\u00a0| 7 | 1 | 2 |\u2003s |"_s, true, u"l"_s, u"n"_s, 7, 1, 2, u"s"_s, {}, -1},
    LineCase {u"l|n|x|-3||s"_s, true, u"l"_s, u"n"_s, 0, -1, -1, u"s"_s, {}, -1},
    LineCase {u"l|n|-1|abc|9223372036854775807|s|d|0"_s, true, u"l"_s, u"n"_s, -1, -1, 9223372036854775807, u"s"_s, u"d"_s, -1},
    LineCase {u"l|n|1|1|1|s|d|-1|extra|fields"_s, true, u"l"_s, u"n"_s, 1, 1, 1, u"s"_s, u"d"_s, -1},
    LineCase {u"l|n|1|1|1|s|d|notadate"_s, true, u"l"_s, u"n"_s, 1, 1, 1, u"s"_s, u"d"_s, -1},
    LineCase {u"||||||||"_s, true, {}, {}, 0, -1, -1, {}, {}, -1},
    LineCase {u"l|n|1|1|1"_s, false},
    LineCase {u""_s, false}
));

TEST_F(SearchHandlerTest, RunsTheScriptAndCollectsResultsInBatches)
{
    install(writePlugin(u"words"_s, u"1.0"_s));
    install(writePlugin(u"other"_s, u"1.0"_s));
    const std::unique_ptr<SearchHandler> handler = start(u"a  b"_s, u"tv"_s, {u"words"_s});
    // The start is queued, so the search can't be active before the event loop has run.
    EXPECT_FALSE(handler->isActive());

    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(m_finished->size(), 1);
    EXPECT_EQ(m_finished->at(0).at(0).toBool(), false);
    EXPECT_TRUE(m_failed->isEmpty());
    EXPECT_FALSE(handler->isActive());

    // Two blanks pass an empty word between the two.
    const QList<SearchResult> results = handler->results();
    EXPECT_EQ(names(results), QStringList({u"a"_s, u""_s, u"b"_s}));
    EXPECT_EQ(results[0].engineName, u"words"_s);
    EXPECT_EQ(results[0].siteUrl, u"http://words.example"_s);
    EXPECT_EQ(results[0].fileSize, 1024);
    EXPECT_EQ(results[0].fileUrl, u"magnet:?xt=a"_s);

    QList<SearchResult> batched;
    // A batch carries only the results that are new, so joined in order the batches must equal
    // what the handler keeps.
    for (const QList<QVariant> &batch : std::as_const(*m_batches))
        batched += batch.at(0).value<QList<SearchResult>>();
    EXPECT_EQ(names(batched), names(results));
}

TEST_F(SearchHandlerTest, KeptResultsAreTheLinesAsPrinted)
{
    // Raw bytes, as a careless plug-in may print them: a byte-order mark,
    // invalid and cut UTF-8, Unicode blanks, a line in two writes, a
    // carriage return inside a line, a second site.
    const QList<QByteArray> lines {
        "\xef\xbb\xbfmagnet:?a|Marked|10|1|2|http://raw.example|d|5",
        "l2|bad \xff\xfe bytes \xc3|5|x|3|http://raw.example\r",
        "l3|\xc2\xa0" "blanks\xc2\xa0|1|1|1|http://other.example|\xe2\x80\x83" "d3|0|extra",
        "l4|emoji \xf0\x9f\x98\x80 and \xed\xa0\x80 surrogate|1|1|1|http://raw.example|d4|1700000000",
        "l5|too few|1|1",
        "l6|in two wr\xc3\xa9tes|1|1|1|http://raw.example",
        "l7|cut \xe2\x82|1|1|1|http://raw.example|\xe2\x82",
        "l8|carriage\rreturn|1|1|1|http://raw.example",
    };
    QByteArray output = lines.join('\n') + '\n';
    // The cut falls right after \xc3, between the two bytes of one accented letter. With the pause
    // between the writes, the halves can arrive in separate reads, and decoding each read by
    // itself would spoil the letter.
    const qsizetype cut = output.indexOf("wr\xc3") + 3;
    // os.write() on descriptor 1 bypasses Python's text layer and its encoding, so the invalid
    // bytes leave the script unchanged.
    QByteArray search = "    def search(self, what, cat='all'):\n"
                        "        import os, time\n"
                        "        os.write(1, " + pythonBytes(output.first(cut)) + ")\n"
                        "        time.sleep(0.3)\n"
                        "        os.write(1, " + pythonBytes(output.sliced(cut)) + ")\n";
    install(m_files.writeFile(u"raw.py"_s, pluginSource(u"raw"_s, u"1.0"_s, search)));

    const std::unique_ptr<SearchHandler> handler = start(u"x"_s, u"all"_s, {u"raw"_s});
    ASSERT_TRUE(waitForEnd());

    // The expected results come from the parser itself, run on each line with its carriage returns
    // removed, so this compares the way through the process with a direct call. The name in l8
    // thus becomes "carriagereturn".
    QList<SearchResult> expected;
    for (const QByteArray &line : lines)
    {
        SearchResult result;
        if (SearchHandler::parseResultLine(QString::fromUtf8(QByteArray(line).replace('\r', "")), result))
        {
            // The engine name follows the site in the line: raw's own address gives "raw", while
            // the second site belongs to no installed plug-in and gets no name, even though raw
            // printed it.
            result.engineName = (result.siteUrl == u"http://raw.example") ? u"raw"_s : QString();
            expected.append(result);
        }
    }
    // Eight lines are printed and l5, with its four fields, is refused. A fixed count also keeps
    // two empty lists from passing as equal.
    ASSERT_EQ(expected.size(), 7);

    const QList<SearchResult> results = handler->results();
    ASSERT_EQ(results.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(results[i].fileUrl, expected[i].fileUrl) << i;
        EXPECT_EQ(results[i].fileName, expected[i].fileName) << i;
        EXPECT_EQ(results[i].fileSize, expected[i].fileSize) << i;
        EXPECT_EQ(results[i].nbSeeders, expected[i].nbSeeders) << i;
        EXPECT_EQ(results[i].nbLeechers, expected[i].nbLeechers) << i;
        EXPECT_EQ(results[i].engineName, expected[i].engineName) << i;
        EXPECT_EQ(results[i].siteUrl, expected[i].siteUrl) << i;
        EXPECT_EQ(results[i].descrLink, expected[i].descrLink) << i;
        EXPECT_EQ(results[i].pubDate, expected[i].pubDate) << i;
    }
    EXPECT_EQ(results[2].fileName, u"blanks"_s);
    // Index 4 is l6, because l5 left no result.
    EXPECT_EQ(results[4].fileName, u"in two wr\u00e9tes"_s);

    // A page is the same results; past the end there are fewer or none.
    EXPECT_EQ(names(handler->resultPage(2, 3).results()), names(results.mid(2, 3)));
    // The arguments are the offset and the most to return: from offset 5 of 7 results, two remain.
    EXPECT_EQ(names(handler->resultPage(5, 10).results()), names(results.mid(5)));
    EXPECT_TRUE(handler->resultPage(7, 10).results().isEmpty());
    EXPECT_EQ(handler->resultCount(), 7);
}

TEST_F(SearchHandlerTest, FailuresAreReportedAsFailed)
{
    install(writePlugin(u"words"_s, u"1.0"_s));

    // An unknown category ends the script with status 2.
    const std::unique_ptr<SearchHandler> badCategory = start(u"x"_s, u"films"_s, {u"words"_s});
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(m_failed->size(), 1);
    EXPECT_TRUE(m_finished->isEmpty());
    EXPECT_TRUE(badCategory->results().isEmpty());

    // No interpreter at all: the process never runs.
    Preferences::instance()->setPythonExecutablePath(Path(m_files.filePath(u"no-python"_s)));
    const std::unique_ptr<SearchHandler> noPython = start(u"x"_s, u"all"_s, {u"words"_s});
    ASSERT_TRUE(waitForEnd());
    // Allows more than one failure signal for a process that never ran.
    EXPECT_GE(m_failed->size(), 1);
    EXPECT_TRUE(m_finished->isEmpty());
    EXPECT_FALSE(noPython->isActive());
}

TEST_F(SearchHandlerTest, CancelEndsTheScriptWithItsWorkers)
{
    install(writePlugin(u"sleepy"_s, u"1.0"_s, SLEEPY_SEARCH));
    install(writePlugin(u"drowsy"_s, u"1.0"_s, SLEEPY_SEARCH));

    const std::unique_ptr<SearchHandler> handler = start(u"x"_s, u"all"_s, {u"sleepy"_s, u"drowsy"_s});
    // Before the queued start, a cancel does nothing and the search runs.
    handler->cancelSearch();
    // Each plug-in prints one result and then sleeps, so two results mean that both are running
    // and both pids are known.
    ASSERT_TRUE(TestUtils::waitFor([&handler] { return handler->results().size() == 2; }));
    EXPECT_TRUE(handler->isActive());

    handler->cancelSearch();
    // This second cancel comes before the end of the search has been seen and must not lead to
    // another searchFinished.
    handler->cancelSearch();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(m_finished->size(), 1);
    EXPECT_EQ(m_finished->at(0).at(0).toBool(), true);
    EXPECT_TRUE(m_failed->isEmpty());

    for (const SearchResult &result : handler->results())
    {
        // The name is the os.getpid() of the process that ran the plug-in's search(). Its end is
        // polled, since it need not be complete when searchFinished arrives.
        const qint64 workerPid = result.fileName.toLongLong();
        EXPECT_TRUE(TestUtils::waitFor([workerPid] { return processEnded(workerPid); })) << workerPid;
    }

    // After the end a cancel changes nothing.
    handler->cancelSearch();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_finished->size(), 1);
}

// A process that a plug-in moves to a session of its own, or that leaves its
// parent to be taken in by another, is still one the search started: it ends
// with the search, whether that ends by itself or is cancelled.
class SearchDescendantTest : public SearchHandlerTest, public ::testing::WithParamInterface<std::tuple<const char *, bool>>
{
};

TEST_P(SearchDescendantTest, EndsWithTheSearch)
{
    const auto &[spawn, cancel] = GetParam();
    // In the daemon variant the first child forks again and exits, which leaves the sleeping
    // grandchild without its original parent. The pipe brings back the grandchild's pid, because
    // os.fork() tells the plug-in only that of the child in between; os.read() blocks until it has
    // been written.
    const QByteArray spawns[] = {
        // subprocess in a new session
        "        child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(600)'], start_new_session=True)\n"
        "        pid = child.pid\n",
        // a daemon: forked twice, in a new session, its parent gone
        "        r, w = os.pipe()\n"
        "        if os.fork() == 0:\n"
        "            os.setsid()\n"
        "            if os.fork() == 0:\n"
        "                os.write(w, str(os.getpid()).encode())\n"
        "                os.close(w)\n"
        "                time.sleep(600)\n"
        "            os._exit(0)\n"
        "        os.close(w)\n"
        "        pid = int(os.read(r, 32))\n"};
    // Only the cancelled variant sleeps after its result, so that the cancel meets a running
    // script. In the other, search() returns at once and the normal end of the search has to take
    // along the detached process, which would sleep for 600 seconds.
    const QByteArray search =
        "    def search(self, what, cat='all'):\n"
        "        import os, subprocess, sys, time\n"
        + spawns[(std::string_view(spawn) == "NewSession") ? 0 : 1]
        + "        prettyPrinter({'link': 'l', 'name': str(pid), 'size': 0, 'seeds': 0, 'leech': 0,\n"
          "                       'engine_url': self.url})\n"
        + (cancel ? "        time.sleep(60)\n" : "");
    install(writePlugin(u"spawner"_s, u"1.0"_s, search));

    const std::unique_ptr<SearchHandler> handler = start(u"x"_s, u"all"_s, {u"spawner"_s});
    ASSERT_TRUE(TestUtils::waitFor([&handler] { return handler->results().size() == 1; }, std::chrono::seconds(30)));
    const qint64 pid = handler->results().at(0).fileName.toLongLong();
    // A name that is no number converts to 0; stopping here keeps such a value out of the process
    // check below.
    ASSERT_GT(pid, 0);
    if (cancel)
        handler->cancelSearch();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_failed->isEmpty());
    EXPECT_TRUE(TestUtils::waitFor([pid] { return processEnded(pid); }, std::chrono::seconds(30))) << pid;
}

// Two ways of spawning times two ways of ending give four cases, with names such as
// DaemonCancelled.
INSTANTIATE_TEST_SUITE_P(Cases, SearchDescendantTest, ::testing::Combine(
    ::testing::Values("NewSession", "Daemon"), ::testing::Bool()),
    [](const auto &info)
    {
        return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Cancelled" : "Finished");
    });

TEST_F(SearchHandlerTest, DeletingARunningSearchEndsItsWorkers)
{
    install(writePlugin(u"sleepy"_s, u"1.0"_s, SLEEPY_SEARCH));

    // As a plug-in name, "all" runs what is installed, here just sleepy.
    std::unique_ptr<SearchHandler> handler = start(u"x"_s, u"all"_s, {u"all"_s});
    ASSERT_TRUE(TestUtils::waitFor([&handler] { return handler->results().size() == 1; }));
    const qint64 workerPid = handler->results().at(0).fileName.toLongLong();

    // No cancel comes first: deleting the handler has to end the worker, which would otherwise
    // sleep for 60 seconds.
    handler.reset();
    EXPECT_TRUE(TestUtils::waitFor([workerPid] { return processEnded(workerPid); }));
}

TEST_F(SearchHandlerTest, ManagerTakesRunnersStillAliveWithIt)
{
    install(writePlugin(u"sleepy"_s, u"1.0"_s, SLEEPY_SEARCH));
    // Held as a plain pointer, because the handler goes with the manager and a unique_ptr would
    // delete it a second time. The pid is copied before freeInstance(), after which the handler
    // must not be touched.
    SearchHandler *handler = manager()->startSearch(u"x"_s, u"all"_s, {u"sleepy"_s});
    ASSERT_TRUE(TestUtils::waitFor([handler] { return handler->results().size() == 1; }));
    const qint64 workerPid = handler->results().at(0).fileName.toLongLong();

    SearchPluginManager::freeInstance();
    EXPECT_TRUE(TestUtils::waitFor([workerPid] { return processEnded(workerPid); }));
}

TEST_F(SearchHandlerTest, WorkersDeafToSigtermEndAfterTheGrace)
{
    install(writePlugin(u"stubborn"_s, u"1.0"_s, STUBBORN_SEARCH));

    // Cancelled and kept, as by a stop; cancelled and deleted, as by a delete or a logout
    for (const bool deleteAfterCancel : {false, true})
    {
        std::unique_ptr<SearchHandler> handler = start(u"x"_s, u"all"_s, {u"stubborn"_s});
        ASSERT_TRUE(TestUtils::waitFor([&handler] { return handler->results().size() == 1; }, std::chrono::seconds(30)));
        const qint64 workerPid = handler->results().at(0).fileName.toLongLong();

        handler->cancelSearch();
        ASSERT_TRUE(waitForEnd());
        // The worker ignores SIGTERM and may still be alive when searchFinished arrives. Deleting
        // the handler at this point, in the second round, shows that the worker's end doesn't
        // depend on the handler being kept.
        if (deleteAfterCancel)
            handler.reset();
        EXPECT_TRUE(TestUtils::waitFor([workerPid] { return processEnded(workerPid); }, std::chrono::seconds(30)))
            << workerPid << " " << deleteAfterCancel;
    }
}

TEST_F(SearchHandlerTest, KeepsAtMostTheResultsItMayHold)
{
    install(writePlugin(u"flood"_s, u"1.0"_s, FLOODING_SEARCH));

    const std::unique_ptr<SearchHandler> handler = start(u"x"_s, u"all"_s, {u"flood"_s});
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(m_finished->size(), 1);

    const QList<SearchResult> results = handler->results();
    // The script prints 100050 numbered results and the first 100000 are kept, so the names run
    // from 0 to 99999. The overlong line before them is dropped and takes no place.
    ASSERT_EQ(results.size(), SearchHandler::MAX_RESULTS);
    EXPECT_EQ(results.first().fileName, u"0"_s);
    EXPECT_EQ(results.last().fileName, QString::number(SearchHandler::MAX_RESULTS - 1));
    // Fifty results are dropped, yet the list has a single entry: the limit is logged once, even
    // though the last results come after a pause.
    EXPECT_EQ(logMessages(u"Search reached"_s), QStringList {
        u"Search reached 100000 results; further results are dropped. Search: \"x\""_s});
    EXPECT_EQ(logMessages(u"was dropped"_s), QStringList {
        u"Search plugin output: a line longer than 65536 bytes was dropped. Search: \"x\""_s});
}
