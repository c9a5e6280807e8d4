#pragma once

#include <atomic>

#include <QObject>

// Measures the free space of the default save folder on a worker thread, so
// that a slow or hung volume never stalls request handling.
class FreeDiskSpaceChecker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeDiskSpaceChecker)

public:
    FreeDiskSpaceChecker() = default;

    // Bytes found by the last measurement; 0 before the first one.
    qint64 lastResult() const;

signals:
    void checked(qint64 freeSpaceSize);

public slots:
    void check();

private:
    std::atomic<qint64> m_lastResult {0};
};
