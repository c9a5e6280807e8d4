#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

#include "core/path.h"

namespace Log
{
    struct Msg;
}

// Copies the in-memory log into "zendrix.log" in a chosen folder, one line per
// message, rotating the file into numbered backups by size and deleting
// backups older than a chosen age.
class FileLogger final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileLogger)

public:
    enum AgeType
    {
        Days = 0,
        Months = 1,
        Years = 2
    };

    FileLogger(const Path &path, bool backup, int maxSize, bool deleteOld, int age, int ageType);
    ~FileLogger() override;

    void changePath(const Path &newPath);
    void deleteOld(int age, int ageType);
    void setBackup(bool value);
    void setMaxSize(int value);

public slots:
    void addLogMessage(const Log::Msg &msg);
    void flushLog();

private:
    void openLogFile();
    void closeLogFile();

    Path m_path;
    bool m_backup = true;
    int m_maxSize = 0;
    QFile m_logFile;
    QTimer m_flusher;
    qint64 m_lastTimestamp = -1;
    QString m_lastTimestampText;
};
