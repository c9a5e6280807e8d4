/*
 * Callers queue in m_waiting, move to m_inFlight when a flush starts, and are called in order with
 * the failure count when its report arrives.
 */
#include "recordflusher.h"

#include <utility>

#include "resume/resumedatastorage.h"

using namespace BitTorrent;

RecordFlusher::RecordFlusher(QObject *parent)
    : QObject(parent)
{
}

void RecordFlusher::setStorage(ResumeDataStorage *storage)
{
    if (m_storage)
        m_storage->disconnect(this);
    m_storage = storage;
    // Queued: the report comes from the store's writer thread.
    if (m_storage)
        connect(m_storage, &ResumeDataStorage::flushed, this, &RecordFlusher::handleFlushed, Qt::QueuedConnection);
}

void RecordFlusher::afterWritten(Proceed proceed)
{
    if (!m_storage)
    {
        proceed(0);
        return;
    }

    m_waiting.append(std::move(proceed));
    if (!m_isFlushing)
        startFlush();
}

void RecordFlusher::startFlush()
{
    m_inFlight = std::exchange(m_waiting, {});
    m_isFlushing = true;
    m_storage->flush();
}

void RecordFlusher::handleFlushed(const int failedWriteCount)
{
    // Moved to a local list because a callback may call afterWritten(), which can start a flush
    // and refill m_inFlight during the loop.
    const QList<Proceed> done = std::exchange(m_inFlight, {});
    m_isFlushing = false;
    // Started before the callbacks run, so a request made by one of them waits for the flush after
    // this.
    if (!m_waiting.isEmpty() && m_storage)
        startFlush();

    for (const Proceed &proceed : done)
        proceed(failedWriteCount);
}
