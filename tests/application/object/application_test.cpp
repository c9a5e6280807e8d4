/*
 * Runs complete Application objects on temporary profiles and checks what they do to the settings,
 * the log and the process. AppHarness turns an argument list into a live application, while the
 * ApplicationTest fixture supplies the profile folder and reads the log file back. The services
 * are reached through their static instance() functions, so they can be used only while an
 * application is alive and not yet cleaned up. Several tests destroy the application on purpose
 * before they read the files it leaves.
 */
#include <memory>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include "application/application.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Owns the argument vector for as long as the application object lives.
    class AppHarness
    {
    public:
        // Builds argc and argv as a real start would, with the program name in front. Pointers are
        // taken in a second loop, once m_storage has stopped growing, so that no string moves
        // after its address was stored.
        explicit AppHarness(QStringList args)
        {
            args.prepend(u"zendrix-test"_s);
            for (const QString &arg : args)
                m_storage.push_back(arg.toLocal8Bit());
            for (QByteArray &arg : m_storage)
                m_argv.push_back(arg.data());
            m_argv.push_back(nullptr);
            // Counted from m_storage, because argc must not include the closing null pointer in
            // m_argv.
            m_argc = static_cast<int>(m_storage.size());
            m_app = std::make_unique<Application>(m_argc, m_argv.data());
        }

        Application *operator->() const
        {
            return m_app.get();
        }

        Application *get() const
        {
            return m_app.get();
        }

        // Ends the application before the harness goes out of scope. After this operator-> gives
        // null, so a test may only look at files and statics.
        void reset()
        {
            m_app.reset();
        }

    private:
        std::vector<QByteArray> m_storage;
        std::vector<char *> m_argv;
        int m_argc = 0;
        // Declared last and so destroyed first, while the argument strings and argc that Qt refers
        // to still exist.
        std::unique_ptr<Application> m_app;
    };

    class ApplicationTest : public ::testing::Test
    {
    protected:
        QStringList profileArgs() const
        {
            return {u"--profile="_s + m_sandbox.path()};
        }

        QString logsDir() const
        {
            return m_sandbox.filePath(u"Zendrix/data/logs"_s);
        }

        // Gives empty content when the file cannot be opened, so a check for expected text fails
        // instead of crashing.
        QByteArray logContent() const
        {
            QFile file {logsDir() + u"/zendrix.log"};
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        // Outlives the harnesses, which are locals of the test bodies, so the profile folder is
        // still there when an application shuts down.
        TestUtils::Sandbox m_sandbox;
    };
}

TEST_F(ApplicationTest, LogFileSettingsAreClampedOnStoreAndRead)
{
    AppHarness app {profileArgs()};

    EXPECT_EQ(app->fileLoggerPath(), Path(m_sandbox.filePath(u"Zendrix/data/logs"_s)));
    EXPECT_TRUE(app->isFileLoggerEnabled() && app->isFileLoggerBackup() && app->isFileLoggerDeleteOld());
    // 65 * 1024 bytes; this and the values around it are what an empty profile starts with.
    EXPECT_EQ(app->fileLoggerMaxSize(), 66560);
    EXPECT_EQ(app->fileLoggerAge(), 1);
    EXPECT_EQ(app->fileLoggerAgeType(), 1);
    EXPECT_EQ(app->memoryWorkingSetLimit(), 512);

    SettingsStorage *const storage = SettingsStorage::instance();
    // Each row holds the value given to the setter, the value expected back, and a text that is
    // then put into the storage directly. 100 is raised to 1024 and 2000000000 lowered to
    // 1048576000, which is 1000 MiB.
    const std::tuple<int, int, QString> maxSizes[] = {
        {100, 1024, u"100"_s}, {2000000000, 1048576000, u"2000000000"_s}, {4096, 4096, u"x"_s}};
    for (const auto &[set, expected, stored] : maxSizes)
    {
        app->setFileLoggerMaxSize(set);
        EXPECT_EQ(app->fileLoggerMaxSize(), expected);
        EXPECT_EQ(storage->loadValue<int>(u"Application/FileLogger/MaxSizeBytes"_s), expected);
        // Goes round the setter, as an edited settings file would, so the getter has to clamp by
        // itself.
        storage->storeValue(u"Application/FileLogger/MaxSizeBytes"_s, stored);
        // "x" converts to 0 and so must read as 1024.
        EXPECT_EQ(app->fileLoggerMaxSize(), std::clamp(stored.toInt(), 1024, 1048576000));
    }

    // The age is kept between 1 and 365.
    for (const auto &[set, expected] : {std::pair {0, 1}, {400, 365}, {30, 30}})
    {
        app->setFileLoggerAge(set);
        EXPECT_EQ(storage->loadValue<int>(u"Application/FileLogger/Age"_s), expected);
    }
    // A type outside 0 to 2 falls back to 1 instead of the nearest bound: clamping would turn 3
    // into 2 and -1 into 0.
    for (const auto &[set, expected] : {std::pair {3, 1}, {-1, 1}, {2, 2}, {0, 0}})
    {
        app->setFileLoggerAgeType(set);
        EXPECT_EQ(storage->loadValue<int>(u"Application/FileLogger/AgeType"_s), expected);
    }
    // The getter applies the same fallback to a bad value that is already stored.
    storage->storeValue(u"Application/FileLogger/AgeType"_s, 7);
    EXPECT_EQ(app->fileLoggerAgeType(), 1);

    app->setInstanceName(u"box"_s);
    EXPECT_EQ(app->instanceName(), u"box"_s);
}

TEST_F(ApplicationTest, SwitchingTheLogFileOnAndOffAndMovingIt)
{
    AppHarness app {profileArgs()};
    LogMsg(u"marker one"_s);

    // Already running: switching on again must not start a second writer,
    // which would replay everything held in memory.
    app->setFileLoggerEnabled(true);
    app->setFileLoggerEnabled(true);
    LogMsg(u"marker two"_s);

    const Path moved {m_sandbox.filePath(u"moved"_s)};
    // Only later messages go to the new place; the file written so far stays behind in the old
    // folder.
    app->setFileLoggerPath(moved);
    EXPECT_EQ(app->fileLoggerPath(), moved);
    LogMsg(u"marker three"_s);

    app->setFileLoggerEnabled(false);
    EXPECT_FALSE(app->isFileLoggerEnabled());
    // Logged while no file writer runs, so it must not be in the moved file when that is read
    // below.
    LogMsg(u"marker four"_s);

    QFile movedLog {moved.data() + u"/zendrix.log"};
    ASSERT_TRUE(movedLog.open(QIODevice::ReadOnly));
    const QByteArray movedContent = movedLog.readAll();
    const QByteArray firstContent = logContent();
    // A replay caused by the repeated switching on would show up here as a second copy.
    EXPECT_EQ(firstContent.count("marker one"), 1);
    EXPECT_EQ(firstContent.count("started. Process ID"), 1);
    EXPECT_TRUE(firstContent.contains("marker two"));
    EXPECT_FALSE(firstContent.contains("marker three"));
    EXPECT_TRUE(movedContent.contains("marker three"));
    EXPECT_FALSE(movedContent.contains("marker four"));

    // Switching on anew starts a new writer, which first writes what the log holds.
    app->setFileLoggerEnabled(true);
    LogMsg(u"marker five"_s);
    // Ends the writer, so the file is complete before it is read again.
    app.reset();
    // The file is still open from the first read and positioned at its old end.
    movedLog.seek(0);
    const QByteArray again = movedLog.readAll();
    // The moved file never had marker one before, so the replay adds its only copy. Marker three
    // was written there live and is replayed once more, which makes two and also shows that the
    // file is appended to, not replaced.
    EXPECT_EQ(again.count("marker one"), 1);
    EXPECT_EQ(again.count("marker three"), 2);
    EXPECT_TRUE(again.contains("marker five"));
}

TEST_F(ApplicationTest, DeleteOldActsOnlyWhenSwitchedOnWithARunningLogFile)
{
    AppHarness app {profileArgs()};
    // With type 0 and the starting age of 1, a backup from three days ago is old enough to be
    // deleted.
    app->setFileLoggerAgeType(0);
    const QString backup = logsDir() + u"/zendrix.log.bak";
    // The assertion inside returns only from the lambda: a failure is recorded, but the test goes
    // on.
    const auto writeOldBackup = [&]
    {
        QFile file {backup};
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Qt can change a file's time only while the file is open, so this has to come before the
        // end of the lambda.
        file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    };

    writeOldBackup();
    app->setFileLoggerDeleteOld(false);
    EXPECT_TRUE(QFile::exists(backup));
    // Deletes at once, within the setter, not at the next start.
    app->setFileLoggerDeleteOld(true);
    EXPECT_FALSE(QFile::exists(backup));

    // Without a running log file the same call still stores the option but leaves the backup
    // alone.
    app->setFileLoggerEnabled(false);
    writeOldBackup();
    app->setFileLoggerDeleteOld(true);
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_TRUE(app->isFileLoggerDeleteOld());
}

TEST_F(ApplicationTest, MemoryLimitSetsTheSoftRssLimit)
{
    AppHarness app {profileArgs()};
    struct rlimit before {};
    // Limits belong to the process and outlast the application object, so the hard limit found
    // here decides what is expected below.
    ASSERT_EQ(::getrlimit(RLIMIT_RSS, &before), 0);

    app->applyMemoryWorkingSetLimit();
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_RSS, &limit), 0);
    // 512 * 1024 * 1024, from the starting limit of 512 MiB.
    EXPECT_EQ(limit.rlim_cur, rlim_t {536870912});
    // The hard limit is raised only when it is below the new soft limit; a higher one stays as it
    // was.
    EXPECT_EQ(limit.rlim_max, std::max(before.rlim_max, rlim_t {536870912}));

    // The setter applies the new limit itself, with no further call to applyMemoryWorkingSetLimit.
    app->setMemoryWorkingSetLimit(256);
    ASSERT_EQ(::getrlimit(RLIMIT_RSS, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, rlim_t {256} * 1024 * 1024);
    EXPECT_EQ(app->memoryWorkingSetLimit(), 256);
}

TEST_F(ApplicationTest, CleanupRunsOnceAndFreesTheServices)
{
    AppHarness app {profileArgs()};
    ASSERT_NE(SettingsStorage::instance(), nullptr);
    ASSERT_NE(Logger::instance(), nullptr);

    // Found by name at run time, so renaming cleanup or making it uninvokable breaks this line
    // without a compile error. The call runs directly, as the object lives in this thread, and is
    // finished on return.
    ASSERT_TRUE(QMetaObject::invokeMethod(app.get(), "cleanup"));
    EXPECT_EQ(SettingsStorage::instance(), nullptr);
    EXPECT_EQ(Preferences::instance(), nullptr);
    EXPECT_EQ(Logger::instance(), nullptr);
    EXPECT_EQ(Profile::instance(), nullptr);

    // The destructor must notice that cleanup has already run; a second pass would log the
    // termination line twice.
    app.reset();
    const QByteArray log = logContent();
    EXPECT_EQ(log.count(" - Zendrix termination initiated\n"), 1);
    EXPECT_TRUE(log.endsWith(" - Zendrix is now ready to exit\n"));
}

TEST_F(ApplicationTest, EndOfDownloadsActionClearsOneShotRequestsAndQuits)
{
    struct Case
    {
        // What is switched on before the downloads end.
        bool exitApp, shutdown, suspend, hibernate;
        bool quits;
        bool exitFlagAfter;
    };
    // The three system actions are one-shot requests and end up cleared. The exit flag keeps its
    // value, even in the last row where a shutdown is requested as well.
    const Case cases[] = {
        {false, false, false, false, false, false},
        {false, false, true, true, true, false},
        {false, true, false, true, true, false},
        {true, false, false, false, true, true},
        {true, true, false, false, true, true},
    };
    for (const Case &c : cases)
    {
        // A new profile for each row, so that no flag carries over from the row before.
        const TestUtils::Sandbox sandbox;
        const QString confPath = sandbox.filePath(u"Zendrix/config/Zendrix.conf"_s);
        {
            // The exit flag has no setter of its own; it lives in the settings file.
            QSettings conf {confPath, QSettings::IniFormat};
            conf.setValue(u"Meta/MigrationVersion"_s, 8);
            conf.setValue(u"Preferences/Downloads/AutoShutDownzDXOnCompletion"_s, c.exitApp);
        }
        // The block above has destroyed its QSettings, which writes the file, before the
        // application reads it.
        AppHarness app {{u"--profile="_s + sandbox.path()}};
        Preferences *const pref = Preferences::instance();
        pref->setShutdownWhenDownloadsComplete(c.shutdown);
        pref->setSuspendWhenDownloadsComplete(c.suspend);
        pref->setHibernateWhenDownloadsComplete(c.hibernate);

        // The fallback only ends a loop that the action left running; a quit
        // requested by the action ends the loop long before it fires.
        QMetaObject::invokeMethod(app.get(), "allTorrentsFinished", Qt::QueuedConnection);
        QTimer::singleShot(1000, app.get(), [] { QCoreApplication::exit(42); });
        // Exit code 0 means that the action quit the loop, 42 that only the timer did. The slot is
        // queued because a quit before exec() would find no loop to end.
        EXPECT_EQ(QCoreApplication::exec(), (c.quits ? 0 : 42));
        app.reset(); // the settings reach the file

        const QSettings conf {confPath, QSettings::IniFormat};
        const bool anyAction = c.shutdown || c.suspend || c.hibernate;
        // A key missing from the file also reads as false.
        const auto stored = [&conf](const char *key) { return conf.value(u"Preferences/Downloads/"_s + QLatin1StringView(key)).toBool(); };
        EXPECT_EQ(stored("AutoShutDownOnCompletion"), c.shutdown && !anyAction);
        EXPECT_EQ(stored("AutoSuspendOnCompletion"), c.suspend && !anyAction);
        EXPECT_EQ(stored("AutoHibernateOnCompletion"), c.hibernate && !anyAction);
        EXPECT_EQ(stored("AutoShutDownzDXOnCompletion"), c.exitFlagAfter);
    }
}

TEST_F(ApplicationTest, PortableProfileBesideTheExecutable)
{
    // Needs an application object to know the executable's folder.
    QString portableDir;
    {
        int argc = 1;
        char name[] = "probe";
        char *argv[] = {name, nullptr};
        // Gone at the end of this block, because only one application object may exist at a time
        // and the harness creates its own.
        QCoreApplication probe {argc, argv};
        portableDir = QCoreApplication::applicationDirPath() + u"/profile";
    }
    // Stops if the folder is already there, since the guard below deletes it with everything in
    // it.
    ASSERT_FALSE(QFileInfo::exists(portableDir));
    ASSERT_TRUE(QDir().mkpath(portableDir));
    // Runs even when an assertion leaves the test early, and after the harnesses below are
    // destroyed. A folder left behind would fail the check above on the next run.
    const auto removePortable = qScopeGuard([&] { QDir(portableDir).removeRecursively(); });

    {
        // No --profile is given, so the folder beside the executable has to be detected.
        AppHarness app {{u"--relative-fastresume"_s}};
        const QList<Log::Msg> messages = Logger::instance()->getMessages(-1);
        // Gives the position of the first message with this text, or the list's size when there is
        // none.
        const auto indexOf = [&messages](const QString &text)
        {
            return std::find_if(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg) { return msg.message == text; }) - messages.cbegin();
        };
        const qsizetype portable = indexOf(u"Running in portable mode. Auto detected profile folder at: "_s + portableDir);
        const qsizetype redundant = indexOf(u"Redundant command line flag detected: \"--relative-fastresume\". Portable mode implies relative fastresume."_s);
        // Protects the element access below. If only the portable message were missing, its
        // position plus one would lie past the end and the next check would fail.
        ASSERT_LT(redundant, messages.size());
        EXPECT_EQ(redundant, portable + 1);
        EXPECT_EQ(messages[redundant].type, Log::Warning);
        EXPECT_EQ(Profile::instance()->location(SpecialFolder::Config), Path(portableDir + u"/Zendrix/config"));
    }
    {
        // The portable folder still exists here, but a profile named on the command line takes
        // precedence.
        AppHarness app {profileArgs()};
        const QList<Log::Msg> messages = Logger::instance()->getMessages(-1);
        const QString expected = u"Using config directory: "_s + m_sandbox.filePath(u"Zendrix/config"_s);
        EXPECT_TRUE(std::any_of(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg) { return msg.message == expected; }));
    }
}

TEST_F(ApplicationTest, PortsAboveTheRangeFromTheEnvironmentAreRefused)
{
    const struct
    {
        const char *variable;
        QString key;
    } cases[] = {
        {"ZDX_TORRENTING_PORT", u"BitTorrent/Session/Port"_s},
        {"ZDX_WEBUI_PORT", u"Preferences/WebUI/Port"_s},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.variable);
        // Cut down to 16 bits, 70000 would become 4464 and look like a proper port, so the check
        // must see the whole number.
        qputenv(c.variable, "70000");
        // Keeps the variable from reaching the next case or a later test; it also covers the
        // second value set below.
        const auto unset = qScopeGuard([&c] { qunsetenv(c.variable); });
        {
            AppHarness app {profileArgs()};
            // Read as a QVariant to tell a key that was never written from one holding some
            // default number.
            EXPECT_FALSE(SettingsStorage::instance()->loadValue<QVariant>(c.key).isValid());
            const QList<Log::Msg> messages = Logger::instance()->getMessages(-1);
            const QString expected = QString::fromLatin1(c.variable) + u" must specify a valid port (1 to 65535).";
            EXPECT_TRUE(std::any_of(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
            {
                return (msg.message == expected) && (msg.type == Log::Warning);
            }));
        }

        // A port in range is taken.
        qputenv(c.variable, "7001");
        // Starts on the same profile, after the first application has ended with its block.
        AppHarness app {profileArgs()};
        EXPECT_EQ(SettingsStorage::instance()->loadValue<int>(c.key), 7001);
    }
}
