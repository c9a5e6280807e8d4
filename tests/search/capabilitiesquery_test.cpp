/*
 * Runs small Python scripts through CapabilitiesQuery and checks the answer it reports and that a
 * helper process the script started is gone afterwards. The fixture writes the script, starts the
 * query and attaches the signal spy. A script with a helper leaves the helper's pid in a file,
 * which the tests read to watch that process end. Because the helper ignores SIGTERM, that signal
 * alone can't make these tests pass.
 */
#include <chrono>
#include <memory>
#include <string_view>

#include <QProcessEnvironment>
#include <QSignalSpy>

#include "search/capabilitiesquery.h"
#include "searchtest.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace
{
    // What every script of these cases can do: start a helper in its own
    // process group that ignores SIGTERM and names its pid in "pid".
    const QByteArray PRELUDE =
        "import os, subprocess, sys, time\n"
        "def helper():\n"
        "    child = subprocess.Popen([sys.executable, '-c',\n"
        "        'import signal, time; signal.signal(signal.SIGTERM, signal.SIG_IGN); time.sleep(600)'])\n"
        "    open(os.environ['PID_FILE'], 'w').write(str(child.pid))\n";

    struct QueryCase
    {
        // Serves as the name of the test and is also compared with "hangs" below, so renaming that
        // case changes which one is expected to report a timeout.
        const char *what;
        QByteArray script;
        std::chrono::milliseconds timeout;
        QString answer;
        bool hasHelper;
    };

    class CapabilitiesQueryTest : public ::testing::TestWithParam<QueryCase>
    {
    protected:
        // PID_FILE tells the prelude's helper() where to write, so it has to match pidFile(). The
        // spy is attached once the query exists, so a finished signal sent from the constructor
        // would be missed.
        std::unique_ptr<CapabilitiesQuery> start(const QByteArray &script, const std::chrono::milliseconds timeout)
        {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"PID_FILE"_s, pidFile());
            auto query = std::make_unique<CapabilitiesQuery>(u"/usr/bin/python3"_s
                    , m_files.writeFile(u"quarn2.py"_s, PRELUDE + script), QStringList {u"a"_s, u"b"_s}
                    , environment, timeout);
            m_finished = std::make_unique<QSignalSpy>(query.get(), &CapabilitiesQuery::finished);
            return query;
        }

        QString pidFile() const
        {
            return m_files.filePath(u"pid"_s);
        }

        // Polls until the file holds a positive number: empty text converts to 0 and keeps the
        // wait going. If the 30 seconds run out, the result is 0.
        qint64 helperPid() const
        {
            qint64 pid = 0;
            TestUtils::waitFor([this, &pid] { return (pid = TestUtils::readAll(pidFile()).toLongLong()) > 0; }, 30s);
            return pid;
        }

        TestUtils::Sandbox m_files;
        std::unique_ptr<QSignalSpy> m_finished;
    };
}

TEST_P(CapabilitiesQueryTest, EndsWithItsWholeGroup)
{
    const QueryCase &c = GetParam();
    const std::unique_ptr<CapabilitiesQuery> query = start(c.script, c.timeout);
    const qint64 pid = c.hasHelper ? helperPid() : 0;

    // Well before the timeout of the cases that must not reach it
    ASSERT_TRUE(TestUtils::waitFor([this] { return !m_finished->isEmpty(); }, 60s));
    EXPECT_EQ(m_finished->at(0).at(0).toString(), c.answer);
    // Only the one killed for its time says so.
    EXPECT_EQ(m_finished->at(0).at(2).toBool(), (std::string_view(c.what) == "hangs"));
    if (c.hasHelper)
    {
        EXPECT_TRUE(TestUtils::waitFor([pid] { return processEnded(pid); }, 30s)) << pid;
    }

    // Gives a second finished signal that may still be queued the chance to arrive before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_finished->size(), 1);
}

// The first case shows that --capabilities and --import-timeout=400 are put before the two words.
// "hangs" still delivers the partial text printed before the kill, while "answersTooMuch" writes 5
// * 1024 * 1024 = 5242880 bytes, then sleeps, and must end with an empty answer long before its
// 600 seconds.
INSTANTIATE_TEST_SUITE_P(Cases, CapabilitiesQueryTest, ::testing::Values(
    QueryCase {"answers", "print('<capabilities>' + ' '.join(sys.argv[1:]) + '</capabilities>')\n"
        , 600s, u"<capabilities>--capabilities --import-timeout=400 a b</capabilities>\n"_s, false},
    QueryCase {"leavesAHelperBehind", "helper()\nprint('<capabilities/>')\n", 600s, u"<capabilities/>\n"_s, true},
    QueryCase {"hangs", "helper()\nprint('<capa', flush=True)\ntime.sleep(600)\n", 1s, u"<capa\n"_s, true},
    QueryCase {"answersTooMuch", "helper()\nsys.stdout.write('x' * (5 * 1024 * 1024))\nsys.stdout.flush()\ntime.sleep(600)\n"
        , 600s, {}, true}
), [](const ::testing::TestParamInfo<QueryCase> &info) { return std::string(info.param.what); });

TEST_F(CapabilitiesQueryTest, GoesWithItsGroupAndWithoutAnInterpreterEndsEmpty)
{
    std::unique_ptr<CapabilitiesQuery> query = start("helper()\ntime.sleep(600)\n", 600s);
    const qint64 pid = helperPid();
    // Script and helper would both sleep for 600 seconds, so a helper gone within 30 shows that
    // destroying the query ended it.
    query.reset();
    EXPECT_TRUE(TestUtils::waitFor([pid] { return processEnded(pid); }, 30s)) << pid;

    CapabilitiesQuery noInterpreter {m_files.filePath(u"no-python"_s), u"quarn2.py"_s, {}, {}};
    // The spy comes after the constructor, so this relies on the failed start being reported
    // later, from the event loop.
    QSignalSpy finished {&noInterpreter, &CapabilitiesQuery::finished};
    ASSERT_TRUE(TestUtils::waitFor([&finished] { return !finished.isEmpty(); }, 30s));
    EXPECT_EQ(finished.at(0).at(0).toString(), QString());
}
