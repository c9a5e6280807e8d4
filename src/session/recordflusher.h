#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>

namespace BitTorrent
{
    class ResumeDataStorage;

    // Tells callers once the records handed to the resume-data store so far
    // are on disk. The store's report does not say which flush it ends, so
    // one flush is outstanding at a time: callers that come meanwhile wait
    // for the next one, which covers their writes too. Main thread only.
    class RecordFlusher final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(RecordFlusher)

    public:
        // Given the number of writes that failed since the last report.
        using Proceed = std::function<void (int failedWriteCount)>;

        explicit RecordFlusher(QObject *parent = nullptr);

        void setStorage(ResumeDataStorage *storage);
        // Without a store, proceed runs at once.
        void afterWritten(Proceed proceed);

    private:
        void startFlush();
        void handleFlushed(int failedWriteCount);

        QPointer<ResumeDataStorage> m_storage;
        QList<Proceed> m_waiting;
        QList<Proceed> m_inFlight;
        bool m_isFlushing = false;
    };
}
