// The session as the torrents' host: the registry's lookups, the calls and
// reports of the torrent objects, and their storage moves.

#include "sessionimpl.h"

#include <optional>
#include <utility>

#include <libtorrent/session.hpp>

#include <QThreadPool>

#include "core/logger.h"
#include "core/memory.h"
#include "engine/nativesessionextension.h"
#include "resume/resumedatastorage.h"
#include "session/recordflusher.h"
#include "session/sessionalerthandler.h"
#include "session/storagemovequeue.h"
#include "session/torrentregistry.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

// Torrent registry

Torrent *SessionImpl::getTorrent(const TorrentID &id) const
{
    return m_registry->get(id);
}

Torrent *SessionImpl::findTorrent(const InfoHash &infoHash) const
{
    return m_registry->find(infoHash);
}

QList<Torrent *> SessionImpl::torrents() const
{
    QList<Torrent *> result;
    result.reserve(m_registry->torrents().size());
    for (TorrentImpl *torrent : m_registry->torrents())
        result << torrent;
    return result;
}

qsizetype SessionImpl::torrentsCount() const
{
    return m_registry->torrents().size();
}

bool SessionImpl::isKnownTorrent(const InfoHash &infoHash) const
{
    return m_registry->isKnown(infoHash);
}

void SessionImpl::handleTorrentInfoHashChanged(TorrentImpl *torrent, const InfoHash &prevInfoHash)
{
    m_registry->rekey(torrent, prevInfoHash);
}

void SessionImpl::handleTorrentResumeDataReady(TorrentImpl *torrent, const LoadTorrentParams &data)
{
    const TorrentID id = torrent->id();
    m_resumeDataStorage->store(id, data);
    // A record takes much memory on its way to the store for a moment: a
    // burst of them gives it back once over.
    Utils::Memory::releaseFreedHeapLater();

    // The record under the former ID goes only after the new one was handed over.
    if (const std::optional<TorrentID> formerID = m_registry->takeFormerID(id))
        m_resumeDataStorage->remove(*formerID);
}

bool SessionImpl::isListening() const
{
    return m_nativeSessionExtension->isSessionListening();
}

QString SessionImpl::lastExternalIPv4Address() const
{
    return m_alertHandler->lastExternalIPv4Address();
}

QString SessionImpl::lastExternalIPv6Address() const
{
    return m_alertHandler->lastExternalIPv6Address();
}

// Calls of the torrent objects

void SessionImpl::handleTorrentNameChanged(TorrentImpl *torrent)
{
    handleTorrentChanged(torrent);
}

// Shown at once, as the engine's status reports are.
void SessionImpl::handleTorrentChanged(TorrentImpl *torrent)
{
    emit torrentsUpdated({torrent});
}

void SessionImpl::handleTorrentSavePathChanged(TorrentImpl *torrent)
{
    emit torrentSavePathChanged(torrent);
}

void SessionImpl::handleTorrentCategoryChanged(TorrentImpl *torrent, const QString &oldCategory)
{
    emit torrentCategoryChanged(torrent, oldCategory);
}

void SessionImpl::handleTorrentTagAdded(TorrentImpl *torrent, const Tag &tag)
{
    emit torrentTagAdded(torrent, tag);
}

void SessionImpl::handleTorrentTagRemoved(TorrentImpl *torrent, const Tag &tag)
{
    emit torrentTagRemoved(torrent, tag);
}

void SessionImpl::handleTorrentSavingModeChanged(TorrentImpl *torrent)
{
    emit torrentSavingModeChanged(torrent);
}

void SessionImpl::handleTorrentTrackersChanged(TorrentImpl *torrent)
{
    emit trackersChanged(torrent);
}

void SessionImpl::handleTorrentChecked(TorrentImpl *torrent)
{
    emit torrentFinishedChecking(torrent);
}

void SessionImpl::handleTorrentResumeDataRequested([[maybe_unused]] TorrentImpl *torrent)
{
    ++m_numResumeData;
}

void SessionImpl::afterRecordsWritten(QObject *context, std::function<void ()> proceed)
{
    // Queued behind the records that torrents hand over for changes made in
    // this event-loop turn, so that the flush covers them.
    QMetaObject::invokeMethod(this, [this, guard = QPointer<QObject>(context), hasContext = (context != nullptr)
            , proceed = std::move(proceed)]
    {
        m_recordFlusher->afterWritten([guard, hasContext, proceed](int)
        {
            if (!hasContext || guard)
                proceed();
        });
    }, Qt::QueuedConnection);
}

RecordFlusher &SessionImpl::recordFlusher() const
{
    return *m_recordFlusher;
}

void SessionImpl::invokeAsync(std::function<void ()> job, std::function<void ()> onMainThread)
{
    // The destructor waits for the pool, so the session outlives every job.
    m_asyncWorker->start([this, job = std::move(job), onMainThread = std::move(onMainThread)]
    {
        job();
        if (onMainThread)
            QMetaObject::invokeMethod(this, onMainThread, Qt::QueuedConnection);
    });
}

void SessionImpl::generateResumeData()
{
    for (TorrentImpl *torrent : m_registry->torrents())
    {
        if (torrent->needSaveResumeData())
            torrent->requestResumeData();
    }
}

// Reports of the torrents about their lists

void SessionImpl::handleTorrentTrackersAdded(TorrentImpl *torrent, const QList<TrackerEntry> &newTrackers)
{
    for (const TrackerEntry &newTracker : newTrackers)
        LogMsg(tr("Added tracker to torrent. Torrent: \"%1\". Tracker: \"%2\"").arg(torrent->name(), newTracker.url));
    emit trackersAdded(torrent, newTrackers);
}

void SessionImpl::handleTorrentTrackersRemoved(TorrentImpl *torrent, const QStringList &deletedTrackers)
{
    for (const QString &deletedTracker : deletedTrackers)
        LogMsg(tr("Removed tracker from torrent. Torrent: \"%1\". Tracker: \"%2\"").arg(torrent->name(), deletedTracker));
    emit trackersRemoved(torrent, deletedTrackers);
}

void SessionImpl::handleTorrentUrlSeedsAdded(TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds)
{
    for (const QUrl &newUrlSeed : newUrlSeeds)
        LogMsg(tr("Added URL seed to torrent. Torrent: \"%1\". URL: \"%2\"").arg(torrent->name(), newUrlSeed.toString()));
}

void SessionImpl::handleTorrentUrlSeedsRemoved(TorrentImpl *torrent, const QList<QUrl> &urlSeeds)
{
    for (const QUrl &urlSeed : urlSeeds)
        LogMsg(tr("Removed URL seed from torrent. Torrent: \"%1\". URL: \"%2\"").arg(torrent->name(), urlSeed.toString()));
}

// Storage moves: one runs in the engine at a time, the others wait in order.

bool SessionImpl::addMoveTorrentStorageJob(TorrentImpl *torrent, const Path &newPath, const StorageMoveMode mode
        , const StorageMoveContext context)
{
    return m_moveQueue->enqueue(torrent, newPath, mode, context);
}

void SessionImpl::handleTorrentStorageMovingStateChanged(TorrentImpl *torrent)
{
    emit torrentsUpdated({torrent});
}
