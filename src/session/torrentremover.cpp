/*
 * Removes torrents in stages and keeps a record of each in m_removingTorrents until the engine has
 * let go of it. removeTorrent takes the torrent out of the registry and either asks the engine to
 * drop it or parks it until handleMovesFinished does so. The engine's deleted or delete-failed
 * alert, or an exception when it no longer has the torrent, leads to finishTorrentRemoval. That
 * method erases the record and, if the content is to go, passes the deletion to a worker object on
 * the I/O thread, whose result comes back by signal.
 */
#include "torrentremover.h"

#include <exception>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QMetaObject>
#include <QThread>

#include "core/logger.h"
#include "core/memory.h"
#include "resume/resumedatastorage.h"
#include "session/recordflusher.h"
#include "session/sessionimpl.h"
#include "session/storagemovequeue.h"
#include "session/torrentregistry.h"
#include "torrent/infohash.h"
#include "torrent/torrentcontentremover.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

TorrentRemover::TorrentRemover(SessionImpl &session, TorrentRegistry &registry, StorageMoveQueue &moveQueue
        , QThread *ioThread)
    : m_session {session}
    , m_registry {registry}
    , m_moveQueue {moveQueue}
    , m_torrentContentRemover {new TorrentContentRemover}
{
    // The remover has no parent, which moving it to another thread requires; it is deleted when
    // that thread finishes.
    m_torrentContentRemover->moveToThread(ioThread);
    QObject::connect(ioThread, &QThread::finished, m_torrentContentRemover, &QObject::deleteLater);
    // With the session as the context object, the lambda runs on the session's thread and not on
    // the I/O thread.
    QObject::connect(m_torrentContentRemover, &TorrentContentRemover::jobFinished, &m_session
            , [this](const QString &torrentName, const QString &errorMessage)
    {
        torrentContentRemovingFinished(torrentName, errorMessage);
    });
}

TorrentRemover::~TorrentRemover() = default;

bool TorrentRemover::isRemoving(const TorrentID &id) const
{
    return m_removingTorrents.contains(id);
}

TorrentImpl *TorrentRemover::removeTorrent(const TorrentID &id, const TorrentRemoveOption option
        , const ResumeDataStorage *store)
{
    TorrentImpl *torrent = m_registry.remove(id);
    if (!torrent)
        return nullptr;

    const TorrentID torrentID = torrent->id();
    const QString torrentName = torrent->name();
    // Receivers still get a live torrent, but the registry no longer finds it by its ID.
    emit m_session.torrentAboutToBeRemoved(torrent);

    const lt::torrent_handle nativeHandle = torrent->nativeHandle();
    RemovalRecord record {torrentName, torrent->actualStorageLocation(), {}, option};
    bool isHeldForMoves = false;
    if (option == TorrentRemoveOption::KeepContent)
    {
        // Kept content should end up where the user sent it, so a job in the move queue holds the
        // removal back.
        isHeldForMoves = m_moveQueue.hasJob(nativeHandle);
    }
    else
    {
        record.filePaths = torrent->actualFilePaths();
        m_moveQueue.dropWaitingJob(nativeHandle);
        // The content is deleted where the running move leaves it, not
        // where it was when the removal was asked for.
        isHeldForMoves = m_moveQueue.isRunning(nativeHandle);
    }
    // The record must be in place before the engine is asked: if that call throws,
    // finishTorrentRemoval runs at once, and without a record it would return without deleting the
    // content.
    m_removingTorrents.insert(torrentID, record);

    if (isHeldForMoves)
    {
        // Out of the way of the other torrents until its moves have ended.
        try
        {
            nativeHandle.queue_position_bottom();
        }
        catch (const std::exception &)
        {
        }
        // An auto-managed torrent could be resumed by the engine's queue, so the flag is cleared
        // before the pause.
        nativeHandle.unset_flags(lt::torrent_flags::auto_managed);
        nativeHandle.pause();
    }
    else
    {
        removeFromEngine(torrentID, nativeHandle);
    }

    if (store)
        store->remove(torrentID);

    LogMsg(tr("Torrent removed. Torrent: \"%1\"").arg(torrentName));
    return torrent;
}

// The engine deletes just its part file; the content is left to the content remover.
void TorrentRemover::removeFromEngine(const TorrentID &id, const lt::torrent_handle &handle)
{
    try
    {
        m_session.nativeSession()->remove_torrent(handle, lt::session::delete_partfile);
    }
    catch (const std::exception &)
    {
        // The engine has no such torrent any more: no alert will end the removal.
        finishTorrentRemoval(id, {});
    }
}

void TorrentRemover::handleMovesFinished(const TorrentID &id, const lt::torrent_handle &handle, const Path &newPath)
{
    const auto iter = m_removingTorrents.find(id);
    if (iter == m_removingTorrents.end())
        return;

    // A record made while the torrent was in /a, with a move to /b running, now points to /b, so
    // the deletion looks there. An empty path leaves the recorded one in force.
    if (!newPath.isEmpty())
        iter->storagePath = newPath;
    removeFromEngine(id, handle);
}

void TorrentRemover::handleTorrentDeletedAlert(const lt::torrent_deleted_alert *alert)
{
    // The torrent has left the engine by now, so its ID is rebuilt from the hashes the alert
    // carries.
    finishTorrentRemoval(TorrentID::fromInfoHash(InfoHash(alert->info_hashes)), {});
}

void TorrentRemover::handleTorrentDeleteFailedAlert(const lt::torrent_delete_failed_alert *alert)
{
    // An alert without an error code gives an empty text, which finishes the removal without a
    // warning.
    const QString errorMessage = alert->error ? QString::fromStdString(alert->error.message()) : QString();
    finishTorrentRemoval(TorrentID::fromInfoHash(InfoHash(alert->info_hashes)), errorMessage);
}

void TorrentRemover::finishTorrentRemoval(const TorrentID &id, const QString &partfileRemoveError)
{
    // The engine also reports removals the session did not ask for here
    // (a finished metadata download).
    const auto iter = m_removingTorrents.constFind(id);
    if (iter == m_removingTorrents.cend())
        return;

    // This refers into the table, so the entry is erased only after its last use; the callbacks
    // below hold copies. A part file that could not be removed is logged and does not stop the
    // deletion of the content.
    const RemovalRecord &record = iter.value();
    if (!partfileRemoveError.isEmpty())
    {
        LogMsg(tr("Failed to remove partfile. Torrent: \"%1\". Reason: \"%2\".")
                .arg(record.name, partfileRemoveError), Log::Warning);
    }

    // The record's option decides whether the content goes; the session's option, read now and
    // passed along, tells the remover how. With no known path the files are left alone.
    if ((record.option == TorrentRemoveOption::RemoveContent) && !record.storagePath.isEmpty())
    {
        // Not a file goes before the torrent's record is gone for good: a
        // crash must not bring the torrent back without its files.
        m_session.recordFlusher().afterWritten([remover = m_torrentContentRemover, record
                , option = m_session.torrentContentRemoveOption()](int)
        {
            // Queues the job on the remover's own thread, so that slow file deletion does not
            // block the caller.
            QMetaObject::invokeMethod(remover, [remover, record, option]
            {
                remover->performJob(record.name, record.storagePath, record.filePaths, option);
            });
        });
    }

    m_removingTorrents.erase(iter);
    // The engine has let go of the torrent: a big one leaves much free heap.
    Utils::Memory::releaseFreedHeapLater();
}

// The removal record is already erased when this runs, hence the name comes with the signal.
void TorrentRemover::torrentContentRemovingFinished(const QString &torrentName, const QString &errorMessage)
{
    if (errorMessage.isEmpty())
    {
        LogMsg(tr("Torrent content removed. Torrent: \"%1\"").arg(torrentName));
    }
    else
    {
        LogMsg(tr("Failed to remove torrent content. Torrent: \"%1\". Error: \"%2\"")
                .arg(torrentName, errorMessage), Log::Warning);
    }
}
