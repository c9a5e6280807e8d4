/*
 * Writes log messages to a file through a buffer that a timer flushes. Construction opens the
 * file, optionally deletes old backups, copies the messages the logger already holds and then
 * follows its signal. Each message passes through addLogMessage(), which rotates the file when it
 * is full and arms the timer. While no file is open, messages are dropped and not kept for later.
 */
#include "filelogger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "core/fs.h"
#include "core/io.h"
#include "core/logger.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString LOG_FILE_NAME = u"zendrix.log"_s;
    const int FLUSH_INTERVAL_MS = 2000;

    // Takes the first free name in the order .bak, .bak1, .bak2, so an existing backup is not
    // chosen as the target.
    Path backupPath(const Path &logPath)
    {
        Path candidate = logPath + u".bak";
        for (int counter = 1; candidate.exists(); ++counter)
            candidate = logPath + QString(u".bak" + QString::number(counter));
        return candidate;
    }

    QString linePrefix(const Log::MsgType type)
    {
        switch (type)
        {
        case Log::Info:
            return u"(I) "_s;
        case Log::Warning:
            return u"(W) "_s;
        case Log::Critical:
            return u"(C) "_s;
        default:
            return u"(N) "_s;
        }
    }
}

FileLogger::FileLogger(const Path &path, const bool backup, const int maxSize
        , const bool deleteOld, const int age, const int ageType)
    : m_backup {backup}
    , m_maxSize {maxSize}
{
    // The first buffered line starts this single-shot timer, and later lines do not restart it, so
    // a steady stream of messages cannot postpone the flush beyond about two seconds.
    m_flusher.setInterval(FLUSH_INTERVAL_MS);
    m_flusher.setSingleShot(true);
    connect(&m_flusher, &QTimer::timeout, this, &FileLogger::flushLog);

    // Has to run before deleteOld(), which finds its folder through m_path.
    changePath(path);
    if (deleteOld)
        this->deleteOld(age, ageType);

    const Logger *const logger = Logger::instance();
    for (const Log::Msg &msg : logger->getMessages(-1))
        addLogMessage(msg);

    // Connected after the copy, so the stored messages come first in the file.
    connect(logger, &Logger::newLogMessage, this, &FileLogger::addLogMessage);
}

FileLogger::~FileLogger()
{
    closeLogFile();
}

void FileLogger::changePath(const Path &newPath)
{
    // Compared as text on purpose: an empty folder means no file at all.
    if (newPath == m_path.parentPath())
        return;

    // QFile must not be given a new name while it is open; closing also writes out lines still
    // buffered for the old file.
    closeLogFile();

    m_path = newPath / Path(LOG_FILE_NAME);
    m_logFile.setFileName(m_path.data());

    // Opening a file does not create its folder.
    Utils::Fs::mkpath(newPath);
    openLogFile();
}

void FileLogger::deleteOld(const int age, const int ageType)
{
    const QDateTime date = QDateTime::currentDateTime();
    const QDir dir {m_path.parentPath().data()};
    // Time order is newest first and Reversed makes it oldest first, which lets the loop stop at
    // the first backup that is still young enough. The pattern requires ".bak", so the current log
    // is not matched.
    const QFileInfoList backups = dir.entryInfoList({LOG_FILE_NAME + u".bak*"}
            , (QDir::Files | QDir::Writable), (QDir::Time | QDir::Reversed));

    for (const QFileInfo &file : backups)
    {
        // The age is added to the file's date: with 7 days, a backup last modified on 1 March at
        // noon is removed from 8 March at noon onwards. Values other than Days and Months count as
        // years.
        QDateTime modificationDate = file.lastModified();
        switch (ageType)
        {
        case Days:
            modificationDate = modificationDate.addDays(age);
            break;
        case Months:
            modificationDate = modificationDate.addMonths(age);
            break;
        default:
            modificationDate = modificationDate.addYears(age);
            break;
        }
        if (modificationDate > date)
            break;
        Utils::Fs::removeFile(Path(file.absoluteFilePath()));
    }
}

void FileLogger::setBackup(const bool value)
{
    m_backup = value;
}

void FileLogger::setMaxSize(const int value)
{
    m_maxSize = value;
}

void FileLogger::addLogMessage(const Log::Msg &msg)
{
    if (!m_logFile.isOpen())
        return;

    // A burst of messages shares its second: the local time is worked out
    // once for it.
    if (msg.timestamp != m_lastTimestamp)
    {
        m_lastTimestamp = msg.timestamp;
        m_lastTimestampText = QDateTime::fromSecsSinceEpoch(msg.timestamp).toString(Qt::ISODate);
    }
    const QString line = linePrefix(msg.type) + m_lastTimestampText + u" - " + msg.message + u'\n';

    // The position, unlike size(), does not write out the buffer first.
    if (m_backup && (m_logFile.pos() >= m_maxSize))
    {
        // Closing first puts the buffered lines into the file that becomes the backup. The size is
        // checked before writing, so a file can exceed m_maxSize by part of its last line.
        closeLogFile();
        Utils::Fs::renameFile(m_path, backupPath(m_path));
        openLogFile();
        // If reopening fails, this message is lost to the file, and so are later ones until
        // changePath() opens a file elsewhere.
        if (!m_logFile.isOpen())
            return;
    }

    m_logFile.write(line.toUtf8());
    // Armed after a rotation too, so the first line of a new file does not
    // wait in the buffer for whatever message comes next.
    if (!m_flusher.isActive())
        m_flusher.start();
}

void FileLogger::flushLog()
{
    if (m_logFile.isOpen())
        m_logFile.flush();
}

void FileLogger::openLogFile()
{
    // A FIFO where the log file should be would hold the program in open().
    if (!Utils::IO::openRegularFile(m_logFile, m_path, (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        || !QFile::setPermissions(m_path.data(), (QFile::ReadOwner | QFile::WriteOwner)))
    {
        // Must come before LogMsg(): the error can return through addLogMessage(), which then
        // finds the file closed and stops. This matters when opening worked but setting the
        // permissions failed.
        m_logFile.close();
        LogMsg(QCoreApplication::translate("FileLogger", "An error occurred while trying to open the log file. Logging to file is disabled.")
                , Log::Critical);
    }
}

void FileLogger::closeLogFile()
{
    m_flusher.stop();
    m_logFile.close();
}
