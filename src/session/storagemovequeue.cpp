#include "storagemovequeue.h"

#include <algorithm>
#include <exception>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "core/logger.h"
#include "engine/destinationsurvey.h"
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
    quint64 serial = 0;
    // Whether the engine has been asked to move.
    bool started = false;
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

StorageMoveQueue::StorageMoveQueue(const TorrentRegistry &registry, UnregisteredJobsFinished onUnregisteredJobsFinished
        , AfterRecordsWritten afterRecordsWritten)
    : m_registry {registry}
    , m_onUnregisteredJobsFinished {std::move(onUnregisteredJobsFinished)}
    , m_afterRecordsWritten {std::move(afterRecordsWritten)}
{
}

StorageMoveQueue::~StorageMoveQueue() = default;

bool StorageMoveQueue::enqueue(TorrentImpl *torrent, const Path &newPath, const StorageMoveMode mode
        , const StorageMoveContext context)
{
    const lt::torrent_handle torrentHandle = torrent->nativeHandle();
    const Path currentLocation = torrent->actualStorageLocation();
    // Nothing starts any more once the session is closing.
    if (m_isClosing)
        return false;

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

    m_jobs.append({torrent->id(), torrentHandle, newPath, mode, context, ++m_lastJobSerial});
    LogMsg(tr("Enqueued torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\"")
            .arg(torrent->name(), currentLocation.toString(), newPath.toString()));

    if (m_jobs.size() == 1)
        start(m_jobs.first());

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
    m_isClosing = true;
    if (m_jobs.isEmpty())
        return;

    m_jobs.resize(1);
    // The move has been asked for and its record handed to the store, which
    // writes it before the session's last records; the wait for it to be on
    // disk would need an event loop that no longer turns.
    if (!m_jobs.first().started)
        runInEngine(m_jobs.first());
}

// The torrent may have been removed while its moves went on.
QString StorageMoveQueue::torrentName(const TorrentID &id) const
{
    const TorrentImpl *torrent = m_registry.get(id);
    return torrent ? torrent->name() : id.toString();
}

void StorageMoveQueue::start(Job &job)
{
    logStart(job);
    prepare(job);
}

void StorageMoveQueue::logStart(const Job &job) const
{
    LogMsg(tr("Start moving torrent. Torrent: \"%1\". Destination: \"%2\"")
            .arg(torrentName(job.torrentID), job.destination.toString()));
}

void StorageMoveQueue::prepare(Job &job)
{
    TorrentImpl *torrent = m_registry.get(job.torrentID);
    if (!torrent || !m_afterRecordsWritten)
    {
        runInEngine(job);
        return;
    }

    std::shared_ptr<const lt::torrent_info> nativeInfo;
    Path source;
    try
    {
        nativeInfo = job.torrentHandle.torrent_file();
        source = Path(job.torrentHandle.status(lt::torrent_handle::query_save_path).save_path);
    }
    catch (const std::exception &)
    {
    }
    if (!nativeInfo)
    {
        runInEngine(job);
        return;
    }

    // A kill during the move must not cost data: the torrent's record names
    // the move, and the files that were at the destination before it (not
    // the torrent's copies), before the engine moves anything.
    const DestinationSurvey survey = DestinationSurvey::take(nativeInfo->files(), job.destination);
    torrent->setMoveInProgress({source, job.destination, job.context
            , ((job.mode == StorageMoveMode::KeepExisting) ? survey.existingFiles : QList<int>())});
    m_afterRecordsWritten([this, serial = job.serial]
    {
        if (!m_jobs.isEmpty() && (m_jobs.first().serial == serial) && !m_jobs.first().started)
            runInEngine(m_jobs.first());
    });
}

void StorageMoveQueue::runInEngine(Job &job)
{
    job.started = true;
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
    if (m_jobs.isEmpty() || !m_jobs.first().started)
        return;

    const Path newPath {std::string(alert->storage_path())};
    LogMsg(tr("Moved torrent successfully. Torrent: \"%1\". Destination: \"%2\"")
            .arg(torrentName(m_jobs.first().torrentID), newPath.toString()));
    finish(newPath);
}

void StorageMoveQueue::handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert)
{
    if (m_jobs.isEmpty() || !m_jobs.first().started)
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
    const quint64 nextSerial = m_jobs.isEmpty() ? 0 : m_jobs.first().serial;
    if (!m_jobs.isEmpty())
        logStart(m_jobs.first());

    const bool hasOutstandingJob = std::any_of(m_jobs.cbegin(), m_jobs.cend()
            , [&finishedJob](const Job &job) { return job.torrentID == finishedJob.torrentID; });

    // The torrent learns where its content is before the next move's record
    // is taken: that move may be its own.
    if (TorrentImpl *torrent = m_registry.get(finishedJob.torrentID))
    {
        torrent->setMoveInProgress({});
        torrent->handleMoveStorageJobFinished(newPath, finishedJob.context, hasOutstandingJob);
    }
    else if (!hasOutstandingJob && m_onUnregisteredJobsFinished)
    {
        m_onUnregisteredJobsFinished(finishedJob.torrentID, finishedJob.torrentHandle, newPath);
    }

    if (!m_jobs.isEmpty() && (m_jobs.first().serial == nextSerial) && !m_jobs.first().started)
        prepare(m_jobs.first());
}
