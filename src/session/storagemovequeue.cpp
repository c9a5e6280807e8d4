#include "storagemovequeue.h"

#include <algorithm>
#include <exception>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "core/logger.h"
#include "session/torrentregistry.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

// A storage move asked for by a torrent, waiting or running.
struct StorageMoveQueue::Job
{
    // Kept so that the job can be told apart even once the handle is invalid.
    TorrentID torrentID;
    lt::torrent_handle torrentHandle;
    Path destination;
    StorageMoveMode mode;
    StorageMoveContext context;
};

namespace
{
    lt::move_flags_t toNativeMoveFlags(const StorageMoveMode mode)
    {
        switch (mode)
        {
        case StorageMoveMode::FailIfExists:
            return lt::move_flags_t::fail_if_exist;
        case StorageMoveMode::KeepExisting:
            return lt::move_flags_t::dont_replace;
        default:
            return lt::move_flags_t::always_replace_files;
        }
    }
}

StorageMoveQueue::StorageMoveQueue(const TorrentRegistry &registry, UnregisteredJobsFinished onUnregisteredJobsFinished)
    : m_registry {registry}
    , m_onUnregisteredJobsFinished {std::move(onUnregisteredJobsFinished)}
{
}

StorageMoveQueue::~StorageMoveQueue() = default;

bool StorageMoveQueue::enqueue(TorrentImpl *torrent, const Path &newPath, const StorageMoveMode mode
        , const StorageMoveContext context)
{
    const lt::torrent_handle torrentHandle = torrent->nativeHandle();
    const Path currentLocation = torrent->actualStorageLocation();
    const bool isMovingNow = !m_jobs.isEmpty() && (m_jobs.first().torrentHandle == torrentHandle);

    // A waiting job of the torrent gives way to the new request.
    if (m_jobs.size() > 1)
    {
        const auto waitingJobIter = std::find_if((m_jobs.begin() + 1), m_jobs.end()
                , [&torrentHandle](const Job &job) { return job.torrentHandle == torrentHandle; });
        if (waitingJobIter != m_jobs.end())
        {
            const Job cancelledJob = *waitingJobIter;
            m_jobs.erase(waitingJobIter);
            torrent->handleMoveStorageJobFinished(currentLocation, cancelledJob.context, isMovingNow);
            LogMsg(tr("Torrent move canceled. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\"")
                    .arg(torrent->name(), currentLocation.toString(), cancelledJob.destination.toString()));
        }
    }

    if (isMovingNow)
    {
        if (m_jobs.first().destination == newPath)
        {
            LogMsg(tr("Failed to enqueue torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: torrent is currently moving to the destination")
                    .arg(torrent->name(), currentLocation.toString(), newPath.toString()));
            return false;
        }
    }
    else if (currentLocation == newPath)
    {
        LogMsg(tr("Failed to enqueue torrent move. Torrent: \"%1\". Source: \"%2\" Destination: \"%3\". Reason: both paths point to the same location")
                .arg(torrent->name(), currentLocation.toString(), newPath.toString()));
        return false;
    }

    const Job job {torrent->id(), torrentHandle, newPath, mode, context};
    m_jobs.append(job);
    LogMsg(tr("Enqueued torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\"")
            .arg(torrent->name(), currentLocation.toString(), newPath.toString()));

    if (m_jobs.size() == 1)
        start(job);

    return true;
}

bool StorageMoveQueue::isEmpty() const
{
    return m_jobs.isEmpty();
}

bool StorageMoveQueue::hasJob(const lt::torrent_handle &torrentHandle) const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend()
            , [&torrentHandle](const Job &job) { return job.torrentHandle == torrentHandle; });
}

bool StorageMoveQueue::isRunning(const lt::torrent_handle &torrentHandle) const
{
    return !m_jobs.isEmpty() && (m_jobs.first().torrentHandle == torrentHandle);
}

void StorageMoveQueue::dropWaitingJob(const lt::torrent_handle &torrentHandle)
{
    if (m_jobs.size() <= 1)
        return;

    const auto waitingJobIter = std::find_if((m_jobs.begin() + 1), m_jobs.end()
            , [&torrentHandle](const Job &job) { return job.torrentHandle == torrentHandle; });
    if (waitingJobIter != m_jobs.end())
        m_jobs.erase(waitingJobIter);
}

void StorageMoveQueue::dropWaitingJobs()
{
    if (m_jobs.size() > 1)
        m_jobs.resize(1);
}

// The torrent may have been removed while its moves went on.
QString StorageMoveQueue::torrentName(const TorrentID &id) const
{
    const TorrentImpl *torrent = m_registry.get(id);
    return torrent ? torrent->name() : id.toString();
}

void StorageMoveQueue::start(const Job &job)
{
    LogMsg(tr("Start moving torrent. Torrent: \"%1\". Destination: \"%2\"")
            .arg(torrentName(job.torrentID), job.destination.toString()));
    try
    {
        job.torrentHandle.move_storage(job.destination.toString().toStdString(), toNativeMoveFlags(job.mode));
    }
    catch (const std::exception &exc)
    {
        // No alert will come for a torrent the engine no longer has: end the
        // job here so that the queue goes on.
        const TorrentImpl *torrent = m_registry.get(job.torrentID);
        const Path currentLocation = torrent ? torrent->actualStorageLocation() : Path();
        LogMsg(tr("Failed to move torrent. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: \"%4\"")
                .arg(torrentName(job.torrentID), currentLocation.toString(), job.destination.toString()
                    , QString::fromLocal8Bit(exc.what())), Log::Warning);
        finish(currentLocation);
    }
}

void StorageMoveQueue::handleStorageMovedAlert(const lt::storage_moved_alert *alert)
{
    // Only the head job ever runs in the engine.
    if (m_jobs.isEmpty())
        return;

    const Path newPath {std::string(alert->storage_path())};
    LogMsg(tr("Moved torrent successfully. Torrent: \"%1\". Destination: \"%2\"")
            .arg(torrentName(m_jobs.first().torrentID), newPath.toString()));
    finish(newPath);
}

void StorageMoveQueue::handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert)
{
    if (m_jobs.isEmpty())
        return;

    const Job &currentJob = m_jobs.first();
    const TorrentImpl *torrent = m_registry.get(currentJob.torrentID);
    Path currentLocation;
    if (torrent)
    {
        currentLocation = torrent->actualStorageLocation();
    }
    else
    {
        // The engine may have dropped the torrent already; the job must end anyway.
        try
        {
            currentLocation = Path(alert->handle.status(lt::torrent_handle::query_save_path).save_path);
        }
        catch (const std::exception &)
        {
        }
    }

    LogMsg(tr("Failed to move torrent. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: \"%4\"")
            .arg(torrentName(currentJob.torrentID), currentLocation.toString()
                , currentJob.destination.toString(), QString::fromStdString(alert->message())), Log::Warning);

    // The files are still where they were.
    finish(currentLocation);
}

void StorageMoveQueue::finish(const Path &newPath)
{
    const Job finishedJob = m_jobs.takeFirst();
    if (!m_jobs.isEmpty())
        start(m_jobs.first());

    const bool hasOutstandingJob = std::any_of(m_jobs.cbegin(), m_jobs.cend()
            , [&finishedJob](const Job &job) { return job.torrentID == finishedJob.torrentID; });

    if (TorrentImpl *torrent = m_registry.get(finishedJob.torrentID))
        torrent->handleMoveStorageJobFinished(newPath, finishedJob.context, hasOutstandingJob);
    else if (!hasOutstandingJob && m_onUnregisteredJobsFinished)
        m_onUnregisteredJobsFinished(finishedJob.torrentID, finishedJob.torrentHandle, newPath);
}
