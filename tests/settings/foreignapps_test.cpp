/*
 * Checks how pythonInfo() chooses a Python interpreter: the configured path if there is one,
 * otherwise "python3" and then "python" from PATH. Shell scripts in a sandbox directory play the
 * interpreters, and the outcome is read from the returned info and from the log. A success is
 * remembered between calls, so tests of the PATH search first call forgetInterpreter(), then point
 * PATH at the sandbox and restart the logger.
 */
#include <QFile>

#include <gtest/gtest.h>

#include "settings/foreignapps.h"
#include "settings/preferences.h"
#include "support/logmessages.h"
#include "support/printers.h"
#include "support/tempprofile.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using Utils::ForeignApps::PythonInfo;

    class ForeignAppsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // PATH belongs to the whole process. Unless it is put back, later tests would search
            // this test's sandbox.
            m_savedPath = qgetenv("PATH");
        }

        void TearDown() override
        {
            qputenv("PATH", m_savedPath);
        }

        // A stand-in interpreter: a shell script answering "--version".
        QString writeInterpreter(const QString &name, const QString &body) const
        {
            const QString path = m_bin.writeFile(name, "#!/bin/sh\n" + body.toUtf8() + '\n');
            // The script is started as a program, which needs the owner's execute permission.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return path;
        }

        void configure(const QString &path) const
        {
            Preferences::instance()->setPythonExecutablePath(Path(path));
        }

        // Makes the lookup forget an earlier success.
        void forgetInterpreter() const
        {
            // A failed lookup of a configured path drops the remembered result. Clearing the path
            // afterwards makes the next lookup search PATH.
            configure(writeInterpreter(u"broken"_s, u"exit 1"_s));
            ASSERT_FALSE(Utils::ForeignApps::pythonInfo().isValid());
            configure({});
        }

        TestUtils::Sandbox m_bin;

    private:
        TempProfile m_profile {TempProfile::Services::Preferences};
        QByteArray m_savedPath;
    };
}

// The version may come on stdout or stderr, with spaces around it. A trailing "+" is ignored, but
// a part such as "0rc1" is dropped whole, so 3.13.0rc1 becomes 3.13. One to three parts are
// accepted and four are not. A failing exit code outweighs a well-formed version.
TEST_F(ForeignAppsTest, ConfiguredInterpreterIsProbed)
{
    const struct
    {
        QString name;
        QString script;
        QString expectedVersion;  // empty: not accepted
    } cases[] {
        {u"plain"_s, u"echo 'Python 3.11.4'"_s, u"3.11.4"_s},
        {u"stderr"_s, u"echo '  Python 3.12.1+  ' >&2"_s, u"3.12.1"_s},
        {u"candidate"_s, u"echo 'Python 3.13.0rc1'"_s, u"3.13"_s},
        {u"major"_s, u"echo 'Python 3'"_s, u"3"_s},
        {u"wordOnly"_s, u"echo 'Python'"_s, {}},
        {u"noNumber"_s, u"echo 'Python abc'"_s, {}},
        {u"tooManyParts"_s, u"echo 'Python 3.11.4.1'"_s, {}},
        {u"failing"_s, u"echo 'Python 3.11.4'; exit 1"_s, {}},
    };

    for (const auto &c : cases)
    {
        // The log is compared as a complete list, so messages from the previous case must be gone.
        Logger::freeInstance();
        Logger::initInstance();
        // Each case has its own file name, so the configured path changes and the result must
        // follow it, even after an earlier success.
        const QString path = writeInterpreter(c.name, c.script);
        configure(path);

        const PythonInfo info = Utils::ForeignApps::pythonInfo();
        const std::string label = c.name.toStdString();
        if (c.expectedVersion.isEmpty())
        {
            EXPECT_FALSE(info.isValid()) << label;
            EXPECT_EQ(TestUtils::logMessagesOfType(Log::Warning), QStringList {u"Failed to find Python executable. Path: \"%1\"."_s.arg(path)})
                    << label;
        }
        else
        {
            ASSERT_TRUE(info.isValid()) << label;
            EXPECT_EQ(info.executableName, path) << label;
            EXPECT_EQ(info.version.toString(), c.expectedVersion) << label;
            EXPECT_EQ(TestUtils::logMessagesOfType(Log::Info), QStringList {u"Found Python executable. Name: \"%1\". Version: \"%2\""_s
                    .arg(path, c.expectedVersion)}) << label;
        }
    }
}

TEST_F(ForeignAppsTest, SuccessIsRemembered)
{
    const QString counter = m_bin.filePath(u"runs"_s);
    // The script adds a line to the counter file whenever it runs. Two lookups that leave a single
    // "run" show that the second was answered from memory.
    configure(writeInterpreter(u"counting"_s, u"echo run >> '%1'; echo 'Python 3.11.4'"_s.arg(counter)));

    EXPECT_TRUE(Utils::ForeignApps::pythonInfo().isValid());
    EXPECT_TRUE(Utils::ForeignApps::pythonInfo().isValid());
    QFile runs {counter};
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(runs.readAll(), QByteArray("run\n"));
}

TEST_F(ForeignAppsTest, SearchPathIsUsedOnlyWithoutConfiguredPath)
{
    forgetInterpreter();
    writeInterpreter(u"python"_s, u"echo 'Python 3.10.2'"_s);
    // With the sandbox as the whole of PATH, an interpreter installed on the machine cannot be
    // found. The scripts still run, because their first line names the shell by its full path.
    qputenv("PATH", m_bin.path().toUtf8());
    // Comes after forgetInterpreter(), whose failed lookup logs a message of its own.
    Logger::freeInstance();
    Logger::initInstance();

    const PythonInfo found = Utils::ForeignApps::pythonInfo();
    // The name is the bare command that was looked up, not a full path as with a configured
    // interpreter.
    EXPECT_EQ(found.executableName, u"python"_s);
    EXPECT_EQ(found.version, PythonInfo::Version(3, 10, 2));
    const QStringList infos = TestUtils::logMessagesOfType(Log::Info);
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos[0], u"Failed to find `python3` executable in PATH environment variable. PATH: \"%1\""_s.arg(m_bin.path()));
    EXPECT_TRUE(infos[1].startsWith(u"Found Python executable. Name: \"python\""_s));

    // A configured interpreter that fails is not replaced by the one on the search path.
    writeInterpreter(u"python3"_s, u"echo 'Python 3.11.4'"_s);
    // A working "python3" is on PATH by now, so an invalid result can only mean that the search
    // was not tried.
    configure(writeInterpreter(u"broken"_s, u"exit 1"_s));
    EXPECT_FALSE(Utils::ForeignApps::pythonInfo().isValid());
}

TEST_F(ForeignAppsTest, NothingOnTheSearchPath)
{
    forgetInterpreter();
    qputenv("PATH", m_bin.path().toUtf8());
    Logger::freeInstance();
    Logger::initInstance();

    EXPECT_FALSE(Utils::ForeignApps::pythonInfo().isValid());
    // One message for each name tried, "python3" and "python". The "broken" script also lies on
    // PATH, but under a name that is not searched for. The warning carries no path, unlike the one
    // for a configured interpreter.
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Info).size(), 2);
    EXPECT_EQ(TestUtils::logMessagesOfType(Log::Warning), QStringList {u"Failed to find Python executable"_s});
}
