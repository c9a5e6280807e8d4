/*
 * Checks the logger that writes messages to zendrix.log in a given folder: line format, rotation
 * by size, deletion of old backups, change of folder and a file that can't be opened. Messages
 * arrive directly through addLogMessage() or from the global Logger through LogMsg(). Lines are
 * buffered, so a test reads the file only after a flush, the flush timer, a change of folder or
 * the end of the logger object.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "application/filelogger.h"
#include "core/logger.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class FileLoggerTest : public ::testing::Test
    {
    protected:
        // The global Logger has to exist before a FileLogger is built and outlive it. Loggers are
        // locals of the test body, so they are gone when TearDown() frees the instance.
        void SetUp() override
        {
            Logger::initInstance();
        }

        void TearDown() override
        {
            Logger::freeInstance();
        }

        QByteArray contentOf(const QString &relative) const
        {
            QFile file {m_sandbox.filePath(relative)};
            // The marker keeps a file that can't be opened apart from an empty one.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
        }

        void setAge(const QString &relative, const qint64 secondsAgo) const
        {
            // The time can only be set on an open file, and ReadWrite keeps the content that
            // WriteOnly would cut off. A failed ASSERT leaves just this helper, not the calling
            // test.
            QFile file {m_sandbox.filePath(relative)};
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        }

        Log::Msg message(const QString &text, const Log::MsgType type = Log::Normal) const
        {
            return {.id = 0, .type = type, .timestamp = m_timestamp, .message = text};
        }

        TestUtils::Sandbox m_sandbox;
        // Built from local time, so the expected "2024-05-06T13:45:12" doesn't depend on the
        // machine's time zone.
        const qint64 m_timestamp = QDateTime({2024, 5, 6}, {13, 45, 12}).toSecsSinceEpoch();
    };
}

TEST_F(FileLoggerTest, WritesOneLinePerMessageAfterTheHeldOnes)
{
    // Logged before a FileLogger exists; the global Logger holds it, and it must become the first
    // line of the file.
    LogMsg(u"held before start"_s, Log::Warning);
    FileLogger logger {Path(m_sandbox.filePath(u"logs"_s)), true, 1 << 20, false, 1, FileLogger::Days};
    logger.addLogMessage(message(u"normal"_s));
    logger.addLogMessage(message(u"info"_s, Log::Info));
    logger.addLogMessage(message(u"critical\nsecond line"_s, Log::Critical));
    // A type without a mark of its own is written as (N).
    logger.addLogMessage(message(u"odd type"_s, static_cast<Log::MsgType>(3)));
    LogMsg(u"followed"_s);

    // Buffered lines reach the file through the flush timer.
    const QByteArray expectedTail = "(C) 2024-05-06T13:45:12 - critical\nsecond line\n"
        "(N) 2024-05-06T13:45:12 - odd type\n";
    // This is the last message, so once it is in the file the earlier lines are there too.
    EXPECT_TRUE(TestUtils::waitFor([&] { return contentOf(u"logs/zendrix.log"_s).contains("followed"); }));

    const QList<QByteArray> lines = contentOf(u"logs/zendrix.log"_s).split('\n');
    // Six messages, one of them with two lines, make seven lines; the eighth piece is the empty
    // one after the final newline.
    ASSERT_EQ(lines.size(), 8);
    // This line and the last carry the real time of the run, so only their two ends are compared.
    EXPECT_TRUE(lines[0].startsWith("(W) ") && lines[0].endsWith(" - held before start"));
    EXPECT_EQ(lines[1], "(N) 2024-05-06T13:45:12 - normal");
    EXPECT_EQ(lines[2], "(I) 2024-05-06T13:45:12 - info");
    EXPECT_TRUE(contentOf(u"logs/zendrix.log"_s).contains(expectedTail));
    EXPECT_TRUE(lines[6].startsWith("(N) ") && lines[6].endsWith(" - followed"));
    // Leaves out Qt's "user" bits, which describe the current user's access and not the owner,
    // group and other rights of the file.
    const QFile::Permissions ownerGroupOther {0x7077};
    EXPECT_EQ(QFileInfo(m_sandbox.filePath(u"logs/zendrix.log"_s)).permissions() & ownerGroupOther
        , QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(FileLoggerTest, RotatesIntoTheFirstFreeBackupName)
{
    struct Case
    {
        QStringList existing;
        QString expectedBackup;
    };
    // The names are tried in the order .bak, .bak1, .bak2; the last case shows that a free .bak is
    // used even when .bak1 exists.
    const Case cases[] = {
        {{}, u"zendrix.log.bak"_s},
        {{u"zendrix.log.bak"_s, u"zendrix.log.bak1"_s}, u"zendrix.log.bak2"_s},
        {{u"zendrix.log.bak1"_s}, u"zendrix.log.bak"_s},
    };
    for (const Case &c : cases)
    {
        const TestUtils::Sandbox sandbox;
        for (const QString &name : c.existing)
            sandbox.writeFile(name, "old");
        // Exactly as long as the limit given below: reaching it is enough to rotate.
        const QByteArray full(1024, 'x');
        sandbox.writeFile(u"zendrix.log"_s, full);

        {
            // The inner scope ends the logger, which writes out its buffer before the files are
            // read.
            FileLogger logger {Path(sandbox.path()), true, 1024, false, 1, FileLogger::Days};
            logger.addLogMessage(message(u"first of the new file"_s));
        }

        QFile backup {sandbox.filePath(c.expectedBackup)};
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly)) << c.expectedBackup.toStdString();
        EXPECT_EQ(backup.readAll(), full);
        QFile current {sandbox.filePath(u"zendrix.log"_s)};
        ASSERT_TRUE(current.open(QIODevice::ReadOnly));
        EXPECT_EQ(current.readAll(), "(N) 2024-05-06T13:45:12 - first of the new file\n");
    }
}

TEST_F(FileLoggerTest, BackupOffAndMaxSizeTakeEffectWithTheNextLine)
{
    const QByteArray full(2048, 'x');
    m_sandbox.writeFile(u"zendrix.log"_s, full);
    FileLogger logger {Path(m_sandbox.path()), false, 1024, false, 1, FileLogger::Days};
    logger.addLogMessage(message(u"grows"_s));
    // The file is already past the limit of 1024, but with backups off it just goes on growing.
    logger.flushLog();
    EXPECT_FALSE(QFile::exists(m_sandbox.filePath(u"zendrix.log.bak"_s)));

    // Neither setter rotates by itself; the size is checked when the next line comes. The limit is
    // therefore raised before that line, which still goes to the old file, and the lowered limit
    // acts only on the line after it.
    logger.setBackup(true);
    logger.setMaxSize(1 << 20);
    logger.addLogMessage(message(u"still below"_s));
    logger.setMaxSize(1024);
    logger.addLogMessage(message(u"rotated"_s));
    logger.flushLog();
    EXPECT_TRUE(contentOf(u"zendrix.log.bak"_s).endsWith("still below\n"));
    EXPECT_EQ(contentOf(u"zendrix.log"_s), "(N) 2024-05-06T13:45:12 - rotated\n");
}

// The logger's own lines, still in its buffer, count towards the size; each
// line carries its own time, also after lines of the same second.
TEST_F(FileLoggerTest, OwnUnflushedLinesCountTowardsRotationAndEachLineHasItsTime)
{
    const QString text(50, u'm');
    // A line is 26 + 50 + 1 = 77 bytes: the fourth finds 231 bytes, past 200.
    const qint64 offsets[] = {0, 0, 1, 1, 61};
    {
        // No flush is called, so the size must include the buffer. The third line finds 154 bytes
        // and stays in the old file; the fourth starts a new one, where the fifth finds only 77.
        FileLogger logger {Path(m_sandbox.path()), true, 200, false, 1, FileLogger::Days};
        for (const qint64 offset : offsets)
            logger.addLogMessage({.id = 0, .type = Log::Normal, .timestamp = (m_timestamp + offset), .message = text});
    }

    const QByteArray tail = " - " + text.toLatin1() + '\n';
    EXPECT_EQ(contentOf(u"zendrix.log.bak"_s), "(N) 2024-05-06T13:45:12" + tail + "(N) 2024-05-06T13:45:12" + tail
            + "(N) 2024-05-06T13:45:13" + tail);
    EXPECT_EQ(contentOf(u"zendrix.log"_s), "(N) 2024-05-06T13:45:13" + tail + "(N) 2024-05-06T13:46:13" + tail);
}

TEST_F(FileLoggerTest, DeletesBackupsOlderThanTheAgeOldestFirst)
{
    const qint64 hour = 3600;
    // With an age of one day, 25 hours is too old and 23 is not.
    m_sandbox.writeFile(u"zendrix.log.bak"_s, "25h");
    setAge(u"zendrix.log.bak"_s, 25 * hour);
    m_sandbox.writeFile(u"zendrix.log.bak1"_s, "23h");
    setAge(u"zendrix.log.bak1"_s, 23 * hour);
    // Backup names match without regard to case, so this one is deleted too.
    m_sandbox.writeFile(u"Zendrix.Log.BAK9"_s, "30h");
    setAge(u"Zendrix.Log.BAK9"_s, 30 * hour);
    // Far past the age, but its name is not that of a log backup, so it must survive. The folder
    // made below is spared although its name begins like one.
    m_sandbox.writeFile(u"unrelated.bak"_s, "old");
    setAge(u"unrelated.bak"_s, 1000 * hour);
    QDir(m_sandbox.path()).mkdir(u"zendrix.log.bak.d"_s);

    // Deletion runs in the constructor when it is switched on. The constructor also creates
    // zendrix.log, which is why the list has it without a message being logged.
    FileLogger logger {Path(m_sandbox.path()), true, 1 << 20, true, 1, FileLogger::Days};
    QStringList remaining = QDir(m_sandbox.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    remaining.sort();
    EXPECT_EQ(remaining, (QStringList {u"unrelated.bak"_s, u"zendrix.log"_s, u"zendrix.log.bak.d"_s, u"zendrix.log.bak1"_s}));

    // Months and years as the unit of the age.
    m_sandbox.writeFile(u"zendrix.log.bak"_s, "40 days");
    setAge(u"zendrix.log.bak"_s, 40 * 24 * hour);
    // 40 days is more than a month of any length, whereas the other backup is only 23 hours old.
    logger.deleteOld(1, FileLogger::Months);
    EXPECT_FALSE(QFile::exists(m_sandbox.filePath(u"zendrix.log.bak"_s)));
    EXPECT_TRUE(QFile::exists(m_sandbox.filePath(u"zendrix.log.bak1"_s)));
    logger.deleteOld(2, FileLogger::Years);
    EXPECT_TRUE(QFile::exists(m_sandbox.filePath(u"zendrix.log.bak1"_s)));
}

TEST_F(FileLoggerTest, ChangingThePathMovesLogging)
{
    FileLogger logger {Path(m_sandbox.filePath(u"a"_s)), true, 1 << 20, false, 1, FileLogger::Days};
    logger.addLogMessage(message(u"in a"_s));
    logger.changePath(Path(m_sandbox.filePath(u"a"_s))); // same folder: nothing happens
    logger.addLogMessage(message(u"still a"_s));
    // Neither b nor b/c exists yet; the logger creates the whole path.
    logger.changePath(Path(m_sandbox.filePath(u"b/c"_s)));
    // No flush was called: leaving a folder writes the buffered lines to the old file first.
    EXPECT_EQ(contentOf(u"a/zendrix.log"_s), "(N) 2024-05-06T13:45:12 - in a\n(N) 2024-05-06T13:45:12 - still a\n");
    logger.addLogMessage(message(u"in b/c"_s));
    logger.flushLog();
    EXPECT_EQ(contentOf(u"b/c/zendrix.log"_s), "(N) 2024-05-06T13:45:12 - in b/c\n");
}

TEST_F(FileLoggerTest, UnopenableFileDisablesLoggingWithACriticalMessage)
{
    // A regular file where the log folder should be.
    m_sandbox.writeFile(u"blocked"_s, "file");
    FileLogger logger {Path(m_sandbox.filePath(u"blocked"_s)), true, 1 << 20, false, 1, FileLogger::Days};
    logger.addLogMessage(message(u"dropped"_s));

    const QList<Log::Msg> messages = Logger::instance()->getMessages(-1);
    // "dropped" went straight to the file logger, so the only message in the global Logger is the
    // report of the failure.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].type, Log::Critical);
    EXPECT_EQ(messages[0].message, u"An error occurred while trying to open the log file. Logging to file is disabled."_s);
    EXPECT_FALSE(QFile::exists(m_sandbox.filePath(u"blocked/zendrix.log"_s)));

    // Retrying the same folder does nothing; another folder works.
    logger.changePath(Path(m_sandbox.filePath(u"blocked"_s)));
    // A new attempt to open the file would have added a second report.
    EXPECT_EQ(Logger::instance()->getMessages(-1).size(), 1);
    logger.changePath(Path(m_sandbox.filePath(u"fine"_s)));
    // The same object works again after the change of folder; the line given to it while disabled
    // is not written later.
    logger.addLogMessage(message(u"kept"_s));
    logger.flushLog();
    EXPECT_EQ(contentOf(u"fine/zendrix.log"_s), "(N) 2024-05-06T13:45:12 - kept\n");
}
