/*
 * Gives tests a polling wait that keeps their event loop turning, whole-file reads, paths into the
 * committed data, and a temporary folder that lives as long as its object.
 */
#include "testutils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

bool TestUtils::waitFor(const std::function<bool ()> &predicate, const std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer {deadline};
    while (!predicate())
    {
        // A deadline of zero still asks the predicate, but runs no events.
        if (timer.hasExpired())
            return predicate();
        // The 10 ms cap brings a busy queue back to the predicate; the sleep keeps an idle loop
        // from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray TestUtils::readAll(const QString &path)
{
    QFile file {path};
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestUtils::dataPath(const QString &relative)
{
    return QStringLiteral(ZENDRIX_TEST_DATA_DIR "/") + relative;
}

TestUtils::Sandbox::Sandbox()
    : m_dir {QDir::tempPath() + QStringLiteral("/zendrix-test-XXXXXX")}
{
}

QString TestUtils::Sandbox::path() const
{
    return m_dir.path();
}

QString TestUtils::Sandbox::filePath(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString TestUtils::Sandbox::writeFile(const QString &relative, const QByteArray &data) const
{
    const QString fullPath = filePath(relative);
    QDir().mkpath(QFileInfo(fullPath).absolutePath());
    QFile file {fullPath};
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
    return fullPath;
}
