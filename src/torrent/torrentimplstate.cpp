// The torrent object's state and the engine's alerts about it: the status
// refresh and the state computed from it, stopping, starting, rechecking and
// reloading, the alert handlers, taking in new metadata, and the conditions
// on which the torrent stops by itself.

#include "torrentimpl.h"

#include <memory>
#include <optional>
#include <utility>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "bitfieldtobitarray.h"
#include "core/exceptions.h"
#include "core/fs.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "torrent/enginestatus.h"
#include "torrent/torrentextensiondata.h"
#include "torrent/torrenthost.h"

using namespace Qt::Literals::StringLiterals;

namespace BitTorrent
{
    // ---------------------------------------------------------------------
    // State and status refresh

    TorrentState TorrentImpl::state() const
    {
        return m_state;
    }

    // Picks the first case that holds, so the order of the tests is the order of importance: a
    // stopped torrent with missing files shows MissingFiles, not a stopped state. The result is
    // cached in m_state, so whoever changes an input such as m_stopped, m_missingFiles or the
    // cached status has to call this again before m_state is read.
    void TorrentImpl::updateState()
    {
        if (m_engineStatus->state == lt::torrent_status::checking_resume_data)
            m_state = TorrentState::CheckingResumeData;
        else if (isMoveInProgress())
            m_state = TorrentState::Moving;
        else if (hasMissingFiles())
            m_state = TorrentState::MissingFiles;
        else if (hasError())
            m_state = TorrentState::Error;
        else if (!hasMetadata())
        {
            // Stopped is tested before queued and queued before forced, here as in the branches
            // below; a forced torrent that is stopped therefore shows as stopped.
            if (isStopped())
                m_state = TorrentState::StoppedDownloading;
            else if (isQueued())
                m_state = TorrentState::QueuedDownloading;
            else
                m_state = isForced() ? TorrentState::ForcedDownloadingMetadata : TorrentState::DownloadingMetadata;
        }
        else if ((m_engineStatus->state == lt::torrent_status::checking_files) && !isStopped())
        {
            // While files are checked the engine cannot say whether the torrent was complete, so
            // the remembered seed status chooses the side. A stopped torrent does not enter here:
            // its engine state is not a finished one, so it ends in the last branch as
            // StoppedDownloading.
            m_state = m_hasSeedStatus ? TorrentState::CheckingUploading : TorrentState::CheckingDownloading;
        }
        else if (isFinished())
        {
            // By this point the wanted data is complete, so the upload rate alone separates
            // Uploading from StalledUploading.
            if (isStopped())
                m_state = TorrentState::StoppedUploading;
            else if (isQueued())
                m_state = TorrentState::QueuedUploading;
            else if (isForced())
                m_state = TorrentState::ForcedUploading;
            else if (m_engineStatus->upload_payload_rate > 0)
                m_state = TorrentState::Uploading;
            else
                m_state = TorrentState::StalledUploading;
        }
        else
        {
            // Counterpart of the branch above for incomplete torrents: one that runs without
            // receiving payload is stalled, however much it uploads.
            if (isStopped())
                m_state = TorrentState::StoppedDownloading;
            else if (isQueued())
                m_state = TorrentState::QueuedDownloading;
            else if (isForced())
                m_state = TorrentState::ForcedDownloading;
            else if (m_engineStatus->download_payload_rate > 0)
                m_state = TorrentState::Downloading;
            else
                m_state = TorrentState::StalledDownloading;
        }
    }

    void TorrentImpl::handleQueueingModeChanged()
    {
        // isQueued() depends on the host's queueing switch, so the state can change although the
        // engine has reported nothing new.
        updateState();
    }

    void TorrentImpl::handleStateUpdate(const lt::torrent_status &nativeStatus)
    {
        updateStatus(nativeStatus);
    }

    void TorrentImpl::updateStatus(const lt::torrent_status &nativeStatus)
    {
        // Late reports of the engine torrent a reload replaced.
        if (nativeStatus.handle != *m_engineHandle)
            return;

        // The old status is kept so that the costlier updates below run just for the values that
        // changed.
        const EngineStatus oldStatus = std::exchange(*m_engineStatus, EngineStatus(nativeStatus));

        // A run flag asked for with requestRunFlags() may not show in reports that were already on
        // their way. Until the engine agrees, the requested bits are written over the reported
        // ones, so the shown state does not flicker back.
        if (m_requestedFlagsMask)
        {
            const bool agrees = ((m_engineStatus->flags & m_requestedFlagsMask) == m_requestedFlags);
            // The counter starts at 3: three disagreeing reports take it to 2, 1 and 0 and are
            // overridden, the fourth takes it to -1 and the engine's own flags are accepted.
            // Without this limit a refused request would hide the real flags for good.
            if (agrees || (--m_disagreeingStatusesLeft < 0))
            {
                m_requestedFlagsMask = {};
                m_requestedFlags = {};
            }
            else
            {
                m_engineStatus->flags = (m_engineStatus->flags & ~m_requestedFlagsMask) | m_requestedFlags;
            }
        }

        // Rebuilding the progress of every file is worth it just when the piece count moved. Code
        // that empties the pieces sets the count to 0 as well, so the next report with any piece
        // counts as a change.
        if (m_engineStatus->num_pieces != oldStatus.num_pieces)
            updateFilesProgress();

        if (m_engineStatus->completed_time != oldStatus.completed_time)
        {
            // A time of 0 means not completed and becomes a null QDateTime instead of the first
            // second of 1970.
            m_completedTime = (m_engineStatus->completed_time > 0)
                    ? QDateTime::fromSecsSinceEpoch(m_engineStatus->completed_time, Qt::UTC) : QDateTime();
        }

        if (m_engineStatus->last_seen_complete != oldStatus.last_seen_complete)
            m_lastSeenComplete = QDateTime::fromSecsSinceEpoch(m_engineStatus->last_seen_complete, Qt::UTC);

        // Must follow the flag correction above and precede the isDownloading() test and the
        // queued actions below, which read m_state.
        updateState();

        m_payloadRateSamples.addSample({m_engineStatus->download_payload_rate, m_engineStatus->upload_payload_rate});

        // Remembers whether data arrived after the last check. States that are neither checking
        // nor downloading leave the flag alone, so it is still set when a finished torrent asks
        // whether a recheck is due.
        if (hasMetadata())
        {
            // A torrent checking while counted as downloading counts as checked.
            if (isChecking())
                m_downloadedSinceCheck = false;
            else if (isDownloading())
                m_downloadedSinceCheck = true;
        }

        // Work that alert handlers put off until fresh status values were in. Each action leaves
        // the queue before it runs, so one that adds another action has it run in this same loop.
        while (!m_afterRefreshActions.isEmpty())
            m_afterRefreshActions.dequeue()();
    }

    void TorrentImpl::updateFilesProgress()
    {
        // The file list exists only with metadata; before that there is nothing to spread the
        // pieces over.
        if (hasMetadata())
            m_files.updatePieces(bitfieldToBitArray(m_engineStatus->pieces));
    }

    qreal TorrentImpl::progress() const
    {
        // During a check the engine's value tells how far the check has come, not how much data is
        // there. Code that wants the share of finished data must wait until checking is over.
        if (isChecking())
            return m_engineStatus->progress;

        // Nothing wanted, for instance with every file deselected, counts as 0 and avoids a
        // division by zero.
        if (m_engineStatus->total_wanted == 0)
            return 0.;

        // Gives exactly 1, so the comparison with 1.0 in handleTorrentCheckedAlert() does not
        // depend on rounding.
        if (m_engineStatus->total_wanted_done == m_engineStatus->total_wanted)
            return 1.;

        // With 750 of 1000 wanted bytes done this is 0.75. A value outside 0 to 1 is logged and
        // still returned as computed.
        const qreal progress = static_cast<qreal>(m_engineStatus->total_wanted_done) / m_engineStatus->total_wanted;
        if ((progress < 0.f) || (progress > 1.f))
        {
            LogMsg(tr("Unexpected data detected. Torrent: %1. Data: total_wanted=%2 total_wanted_done=%3.")
                    .arg(name(), QString::number(m_engineStatus->total_wanted), QString::number(m_engineStatus->total_wanted_done))
                    , Log::Warning);
        }
        return progress;
    }

    bool TorrentImpl::isQueued() const
    {
        if (!m_host->isQueueingSystemEnabled())
            return false;

        // Paused by the engine's queue, not by the user.
        return (!isStopped()
                && (m_engineStatus->flags & lt::torrent_flags::auto_managed)
                && (m_engineStatus->flags & lt::torrent_flags::paused));
    }

    bool TorrentImpl::isFinished() const
    {
        // In the engine "finished" means all wanted files are complete and "seeding" means the
        // whole torrent is, so a torrent with deselected files counts as finished too.
        return ((m_engineStatus->state == lt::torrent_status::finished)
                || (m_engineStatus->state == lt::torrent_status::seeding));
    }

    bool TorrentImpl::isForced() const
    {
        // The operating mode survives a stop, so the mode alone does not make a torrent forced.
        return (!isStopped() && (m_operatingMode == TorrentOperatingMode::Forced));
    }

    bool TorrentImpl::isChecking() const
    {
        // Asks the engine's state and not m_state, so it stays true for a torrent whose shown
        // state is, say, Moving or stopped.
        return ((m_engineStatus->state == lt::torrent_status::checking_files)
                || (m_engineStatus->state == lt::torrent_status::checking_resume_data));
    }

    bool TorrentImpl::isDownloading() const
    {
        switch (m_state)
        {
        case TorrentState::ForcedDownloading:
        case TorrentState::Downloading:
        case TorrentState::ForcedDownloadingMetadata:
        case TorrentState::DownloadingMetadata:
        case TorrentState::StalledDownloading:
        case TorrentState::QueuedDownloading:
        case TorrentState::CheckingDownloading:
        // Stopped and queued torrents are included: the question is which side of completion the
        // torrent is on, not whether data flows.
        case TorrentState::StoppedDownloading:
            return true;
        default:
            return false;
        }
    }

    bool TorrentImpl::isMoving() const
    {
        return (m_state == TorrentState::Moving);
    }

    // Unlike isDownloading(), this leaves out the stopped state; isCompleted() adds
    // StoppedUploading for callers that want it.
    bool TorrentImpl::isUploading() const
    {
        switch (m_state)
        {
        case TorrentState::ForcedUploading:
        case TorrentState::Uploading:
        case TorrentState::StalledUploading:
        case TorrentState::QueuedUploading:
        case TorrentState::CheckingUploading:
            return true;
        default:
            return false;
        }
    }

    bool TorrentImpl::isCompleted() const
    {
        return isUploading() || (m_state == TorrentState::StoppedUploading);
    }

    bool TorrentImpl::isActive() const
    {
        switch (m_state)
        {
        case TorrentState::ForcedDownloading:
        case TorrentState::Downloading:
        case TorrentState::ForcedDownloadingMetadata:
        case TorrentState::DownloadingMetadata:
        case TorrentState::ForcedUploading:
        case TorrentState::Uploading:
        case TorrentState::Moving:
            return true;
        // A stalled download receives nothing but may still send pieces to others, and that counts
        // as activity.
        case TorrentState::StalledDownloading:
            return (uploadPayloadRate() > 0);
        default:
            return false;
        }
    }

    bool TorrentImpl::isInactive() const
    {
        return !isActive();
    }

    bool TorrentImpl::isErrored() const
    {
        return ((m_state == TorrentState::MissingFiles) || (m_state == TorrentState::Error));
    }

    bool TorrentImpl::hasMissingFiles() const
    {
        return m_missingFiles;
    }

    bool TorrentImpl::hasError() const
    {
        // The engine falls back to upload mode when it cannot write, so that flag counts as an
        // error even when no error code is set.
        return (m_engineStatus->errc || (m_engineStatus->flags & lt::torrent_flags::upload_mode));
    }

    QString TorrentImpl::error() const
    {
        if (m_engineStatus->errc)
            return QString::fromStdString(m_engineStatus->errc.message());

        // The flag itself carries no reason. The text is the one handleFileErrorAlert() stored
        // from the last file error.
        if (m_engineStatus->flags & lt::torrent_flags::upload_mode)
        {
            return tr("Couldn't write to file. Reason: \"%1\". Torrent is now in \"upload only\" mode.")
                    .arg(m_fileErrorMessage);
        }

        return {};
    }

    // ---------------------------------------------------------------------
    // Stopping, starting, checking, reloading

    bool TorrentImpl::isStopped() const
    {
        return m_stopped;
    }

    // Works in two parts: the torrent's own record changes once, while the engine is told to pause
    // on every call made outside pending work. Calling it on a stopped torrent thus pauses the
    // engine again without a second report to the host.
    void TorrentImpl::stop()
    {
        if (!m_stopped)
        {
            // Whatever stops the torrent also uses up the waiting condition; otherwise it could
            // stop the torrent a second time after the user starts it again.
            m_stopCondition = StopCondition::None;
            m_stopped = true;
            // Shown stopped at once, not only after the engine's next report.
            updateState();
            deferredRequestResumeData();
            m_host->handleTorrentStopped(this);
        }

        // While new metadata is taken in the engine torrent is left alone.
        if (m_pendingWork == PendingWork::None)
        {
            // Has to come before the pause: an engine torrent still under the queue could be
            // resumed by it.
            m_engineHandle->unset_flags(lt::torrent_flags::auto_managed);
            m_engineHandle->pause();
            // Asks for auto_managed cleared and paused set, so late reports of a running torrent
            // do not undo what is shown.
            requestRunFlags(lt::torrent_flags::auto_managed | lt::torrent_flags::paused, lt::torrent_flags::paused);
            m_payloadRateSamples.reset();
            updateState();
        }
    }

    void TorrentImpl::start(const TorrentOperatingMode mode)
    {
        // Clears the engine's error and leaves upload mode, since a torrent still in that mode
        // would not download after the start.
        if (hasError())
        {
            m_engineHandle->clear_error();
            m_engineHandle->unset_flags(lt::torrent_flags::upload_mode);
        }

        // A running torrent forced or let back into the queue: its records
        // show it before the engine's next report.
        const bool modeChanged = (m_operatingMode != mode);
        m_operatingMode = mode;
        if (modeChanged && !m_stopped)
            m_host->handleTorrentChanged(this);

        // The engine has refused the resume data, so resuming is not enough: the engine torrent is
        // replaced and its files are looked at anew. m_stopped and the mode are set before the
        // reload because reload() builds the new torrent from them.
        if (m_missingFiles)
        {
            m_missingFiles = false;
            m_stopped = false;
            // The reload adds the torrent from the stored parameters, which must contain the
            // metadata. The cast is needed because the engine's add parameters hold a pointer to
            // non-const.
            m_resumeData.setTorrentInfo(std::const_pointer_cast<lt::torrent_info>(m_engineStatus->torrent_file.lock()));
            reloadOrMarkFailed();
            return;
        }

        if (m_stopped)
        {
            m_stopped = false;
            // Shown queued or running at once, not only after the engine's next report.
            updateState();
            deferredRequestResumeData();
            m_host->handleTorrentStarted(this);
        }

        // During metadata intake the engine torrent is about to be replaced. The reload reads
        // m_stopped and m_operatingMode, so this start takes effect there.
        if (m_pendingWork != PendingWork::None)
            return;

        applyRunningMode();
        updateState();
    }

    // Expects a torrent that is not stopped; callers test this or have just cleared m_stopped. An
    // auto-managed torrent is handed to the queue, which decides when it runs, while a forced one
    // is taken out of the queue and resumed directly.
    void TorrentImpl::applyRunningMode()
    {
        setAutoManaged(m_operatingMode == TorrentOperatingMode::AutoManaged);
        if (m_operatingMode == TorrentOperatingMode::Forced)
        {
            m_engineHandle->resume();
            requestRunFlags(lt::torrent_flags::paused, {});
        }
    }

    void TorrentImpl::setAutoManaged(const bool enable)
    {
        if (enable)
            m_engineHandle->set_flags(lt::torrent_flags::auto_managed);
        else
            m_engineHandle->unset_flags(lt::torrent_flags::auto_managed);
        // Under the queue the engine pauses and resumes the torrent itself:
        // whatever was asked of "paused" before no longer holds.
        if (enable)
        {
            // After stop() the request still says "paused". Left in place, it would be written
            // over the next reports and show a torrent as queued that the queue has already
            // resumed.
            m_requestedFlagsMask &= ~lt::torrent_flags::paused;
            m_requestedFlags &= ~lt::torrent_flags::paused;
        }
        requestRunFlags(lt::torrent_flags::auto_managed, (enable ? lt::torrent_flags::auto_managed : lt::torrent_flags_t {}));
    }

    // Merges a request into those still open: bits outside the mask keep their earlier request.
    // After stop() asked for paused without auto_managed, a forced start clears paused, and both
    // bits stay requested as off. updateStatus() defends the result against late reports.
    void TorrentImpl::requestRunFlags(const lt::torrent_flags_t mask, const lt::torrent_flags_t flags)
    {
        // Statuses already on their way may still show the old flags.
        const int maxDisagreeingStatuses = 3;

        m_requestedFlagsMask |= mask;
        m_requestedFlags = (m_requestedFlags & ~mask) | (flags & mask);
        // Restarts the count for all open bits, older requests included.
        m_disagreeingStatusesLeft = maxDisagreeingStatuses;
        // Changes the cached flags as well, so isQueued() and updateState() answer by the request
        // straight away.
        m_engineStatus->flags = (m_engineStatus->flags & ~mask) | (flags & mask);
    }

    void TorrentImpl::forceRecheck()
    {
        if (!hasMetadata())
            return;

        m_engineHandle->force_recheck();
        // Shown as checking at once; the state follows with the next refresh.
        m_engineStatus->state = lt::torrent_status::checking_resume_data;
        // Bits and count are emptied together. With the count at 0, the first report that brings
        // pieces differs from it and makes updateStatus() rebuild the file progress.
        m_engineStatus->pieces.clear_all();
        m_engineStatus->num_pieces = 0;

        // The stored parameters must not claim pieces the check has yet to confirm, as a reload
        // would hand them to the engine.
        m_resumeData.forgetPieces();
        m_files.clearProgress();
        // Keeps a recheck on completion from repeating itself: handleTorrentFinishedAlert() asks
        // for one just when data was downloaded after the last check.
        m_downloadedSinceCheck = false;

        if (m_missingFiles)
        {
            // The check looks at the files anyway. Cleared before the start() below, which would
            // otherwise take its missing-files path and reload the torrent.
            m_missingFiles = false;
            if (!isStopped())
                applyRunningMode();
        }

        if (isStopped())
        {
            // Runs the check and stops again when it ends.
            start();
            // Set after start() has made the torrent run, and acted on in
            // handleTorrentCheckedAlert(), which stops it again.
            m_stopCondition = StopCondition::FilesChecked;
        }
    }

    // Replaces the engine torrent by a new one built from the stored parameters, keeping its queue
    // position. The handle object is assigned in place, and reports of the old torrent are dropped
    // by updateStatus(). Engine failures leave as RuntimeError, which reloadOrMarkFailed()
    // catches.
    void TorrentImpl::reload()
    {
        m_files.clearProgress();
        m_engineStatus->pieces.clear_all();
        m_engineStatus->num_pieces = 0;

        // The value -1 stands for "no position" and is what the engine gives for torrents outside
        // the download queue; it is not put back below.
        lt::queue_position_t queuePosition {-1};
        try
        {
            queuePosition = m_engineHandle->queue_position();
            // The position was read first because removal loses it. The option deletes the
            // engine's part file and leaves the downloaded files in place.
            m_engineSession->remove_torrent(*m_engineHandle, lt::session::delete_partfile);

            lt::add_torrent_params params = m_resumeData.reloadParams(m_stopped, m_operatingMode);

            // Owned by the engine's plug-in of the new torrent once the engine
            // has taken it; a refused add leaves it to us.
            auto extensionData = std::make_unique<TorrentExtensionData>();
            // The engine gets a plain pointer, so the unique_ptr must stay the owner until
            // add_torrent() has returned; release() comes after it for that reason.
            params.userdata = lt::client_data_t(extensionData.get());

            *m_engineHandle = m_engineSession->add_torrent(std::move(params));
            // The plug-in may have left a first status in the extension data. Taking it over gives
            // the new torrent real values without waiting for a report, and the copy is then
            // freed.
            if (std::unique_ptr<lt::torrent_status> &status = extensionData.release()->status)
            {
                *m_engineStatus = EngineStatus(*status);
                status.reset();
            }

            if (queuePosition >= lt::queue_position_t {0})
                m_engineHandle->queue_position_set(queuePosition);
        }
        catch (const lt::system_error &err)
        {
            // The engine torrent may be gone: show the error on the torrent.
            m_engineStatus->errc = err.code();
            // The code stored above makes hasError() true, so the state computed by the catching
            // caller becomes Error, unless a case tested earlier applies.
            throw RuntimeError(tr("Failed to reload torrent. Torrent: %1. Reason: %2")
                    .arg(id().toString(), QString::fromLocal8Bit(err.what())));
        }

        // The status copied above was taken before the position was put back, so the cached value
        // is corrected by hand.
        m_engineStatus->queue_position = queuePosition;
        // The new engine torrent may hold its pieces from the start (seed
        // mode, accepted resume data): the counts are built up again now,
        // as no later change of the piece count would do it.
        if (hasMetadata())
            updateFilesProgress();
        updateState();
    }

    void TorrentImpl::reloadOrMarkFailed()
    {
        try
        {
            reload();
        }
        catch (const RuntimeError &err)
        {
            LogMsg(err.message(), Log::Critical);
            // The exception skipped the updateState() at the end of reload(), so the error has to
            // be brought into the state here.
            updateState();
        }
    }

    // ---------------------------------------------------------------------
    // Alerts

    void TorrentImpl::handleAlert(const lt::alert *alert)
    {
        // type() equals the alert_type constant of the object's real class, which is what makes
        // each static_cast valid. A new case must name the same class in its label and its cast.
        switch (alert->type())
        {
        case lt::file_completed_alert::alert_type:
            handleFileCompletedAlert(static_cast<const lt::file_completed_alert *>(alert));
            break;
        case lt::file_renamed_alert::alert_type:
            handleFileRenamedAlert(static_cast<const lt::file_renamed_alert *>(alert));
            break;
        case lt::file_rename_failed_alert::alert_type:
            handleFileRenameFailedAlert(static_cast<const lt::file_rename_failed_alert *>(alert));
            break;
        case lt::performance_alert::alert_type:
            handlePerformanceAlert(static_cast<const lt::performance_alert *>(alert));
            break;
        case lt::torrent_finished_alert::alert_type:
            handleTorrentFinishedAlert(static_cast<const lt::torrent_finished_alert *>(alert));
            break;
        case lt::save_resume_data_alert::alert_type:
            handleSaveResumeDataAlert(static_cast<const lt::save_resume_data_alert *>(alert));
            break;
        case lt::save_resume_data_failed_alert::alert_type:
            handleSaveResumeDataFailedAlert(static_cast<const lt::save_resume_data_failed_alert *>(alert));
            break;
        case lt::torrent_checked_alert::alert_type:
            handleTorrentCheckedAlert(static_cast<const lt::torrent_checked_alert *>(alert));
            break;
        case lt::file_error_alert::alert_type:
            handleFileErrorAlert(static_cast<const lt::file_error_alert *>(alert));
            break;
        case lt::metadata_received_alert::alert_type:
            handleMetadataReceivedAlert(static_cast<const lt::metadata_received_alert *>(alert));
            break;
        case lt::fastresume_rejected_alert::alert_type:
            handleFastResumeRejectedAlert(static_cast<const lt::fastresume_rejected_alert *>(alert));
            break;
        case lt::file_prio_alert::alert_type:
            handleFilePrioAlert(static_cast<const lt::file_prio_alert *>(alert));
            break;
        default:
            // Paused and resumed alerts need nothing; others are not ours.
            break;
        }
    }

    void TorrentImpl::handleFileCompletedAlert(const lt::file_completed_alert *alert)
    {
        // The file list is being rebuilt from new metadata.
        if (m_pendingWork == PendingWork::MetadataIntake)
            return;

        // Translates the engine's index into this class's own, which leaves out pad files.
        const int fileIndex = m_files.indexOf(alert->index);
        if (fileIndex < 0)
            return;  // a pad file

        m_files.setFileCompleted(fileIndex);

        if (m_host->isAddExtensionToIncompleteFilesEnabled())
        {
            // With the extension in use, a finished file is renamed from its name on disk to its
            // plain name. Comparing first avoids a rename, and a pending count, for a file that
            // already has it.
            const Path actualPath = actualFilePath(fileIndex);
            const Path path = filePath(fileIndex);
            if (actualPath != path)
                renameActualFile(fileIndex, path);
        }
    }

    void TorrentImpl::handlePerformanceAlert(const lt::performance_alert *alert) const
    {
        LogMsg(tr("Performance alert: %1. More info: %2")
                .arg(QString::fromStdString(alert->message())
                    , u"https://libtorrent.org/reference-Alerts.html#enum-performance-warning-t"_s)
                , Log::Info);
    }

    void TorrentImpl::handleTorrentFinishedAlert([[maybe_unused]] const lt::torrent_finished_alert *alert)
    {
        m_missingFiles = false;
        // The completion was already recorded, for instance when the torrent was loaded as a seed,
        // so it is not reported again.
        if (m_hasSeedStatus)
            return;

        // Runs once the next refresh has brought the finished state.
        m_afterRefreshActions.enqueue([this]
        {
            // These two may start a move or renames, which is why the test further down comes
            // after them.
            adjustStorageLocation();
            manageActualFilePaths();

            deferredRequestResumeData();

            // Leaves before the seed status is set, so completion can still be recorded after the
            // check. The check clears m_downloadedSinceCheck, so the next finish passes straight
            // through unless a failed piece had to be downloaded again.
            if (Preferences::instance()->recheckTorrentsOnCompletion() && m_downloadedSinceCheck)
            {
                // Reported finished only when the check confirms the data.
                forceRecheck();
                return;
            }

            m_hasSeedStatus = true;

            // The host should find the files in their final place. With a move or rename
            // outstanding, the report waits in m_afterMoveActions, which the rename handlers run
            // through runAfterMoveActions().
            if (!isMoveInProgress() && (m_pendingRenames <= 0))
                m_host->handleTorrentFinished(this);
            else
                m_afterMoveActions.enqueue([this] { m_host->handleTorrentFinished(this); });
        });
    }

    void TorrentImpl::handleSaveResumeDataAlert(const lt::save_resume_data_alert *alert)
    {
        const lt::add_torrent_params &params = alert->params;

        if (m_resumeData.hasOtherUrlSeeds(params))
        {
            fetchURLSeeds([this](const QList<QUrl> &urlSeeds)
            {
                m_trackers.setUrlSeeds(urlSeeds);
            });
        }

        // While metadata is awaited, an answer that contains it continues the intake and is not
        // recorded yet. One without it is treated as an ordinary resume record.
        if ((m_pendingWork == PendingWork::MetadataIntake) && params.ti)
        {
            handleMetadataResumeData(params);
            return;
        }

        prepareResumeRecord(params);
    }

    void TorrentImpl::handleSaveResumeDataFailedAlert(const lt::save_resume_data_failed_alert *alert)
    {
        // Asked only if modified, and nothing was.
        if (alert->error == lt::errors::resume_data_not_modified)
            return;

        LogMsg(tr("Generate resume data failed. Torrent: \"%1\". Reason: \"%2\"")
                .arg(name(), QString::fromLocal8Bit(alert->error.message())), Log::Critical);
    }

    void TorrentImpl::handleTorrentCheckedAlert([[maybe_unused]] const lt::torrent_checked_alert *alert)
    {
        if (!hasMetadata())
            return;

        // Stops right away instead of in the action below, so that m_stopped is already true when
        // the action decides whether to set the torrent running.
        if (stopCondition() == StopCondition::FilesChecked)
            stop();

        // Waits for the next refresh because the cached status may still be that of the check,
        // when progress() tells how far the check has come.
        m_afterRefreshActions.enqueue([this]
        {
            // With the resume data refused, the result says nothing reliable about the files: seed
            // status and file locations stay as they are, and the torrent is not set running.
            if (!m_missingFiles)
            {
                // Incomplete wanted data clears the seed status and complete data sets it. When
                // nothing is wanted, progress() is 0 and the size test leaves the earlier status
                // untouched.
                if ((progress() < 1.0) && (wantedSize() > 0))
                    m_hasSeedStatus = false;
                else if (progress() == 1.0)
                    m_hasSeedStatus = true;

                adjustStorageLocation();
                manageActualFilePaths();

                // The engine holds every torrent that leaves checking; a
                // running one is set going again here.
                if (!isStopped())
                    applyRunningMode();
            }

            // The engine says whether anything worth saving changed, which spares a record after a
            // check without news.
            if (m_engineStatus->need_save_resume)
                deferredRequestResumeData();

            m_host->handleTorrentChecked(this);
        });
    }

    void TorrentImpl::handleFileErrorAlert(const lt::file_error_alert *alert)
    {
        // Kept because the later status shows just the upload mode flag; error() builds its
        // message from this text.
        m_fileErrorMessage = QString::fromLocal8Bit(alert->error.message());
    }

    void TorrentImpl::handleFastResumeRejectedAlert(const lt::fastresume_rejected_alert *alert)
    {
        // From the next updateState() on, the torrent shows as MissingFiles. The flag falls when
        // start() reloads it, when forceRecheck() checks it, or when the engine reports it
        // finished.
        m_missingFiles = true;

        LogMsg(tr("Failed to restore torrent. Files were probably moved or storage isn't accessible. Torrent: \"%1\". Reason: \"%2\"")
                .arg(name(), QString::fromStdString(alert->message())), Log::Warning);
    }

    void TorrentImpl::handleFilePrioAlert([[maybe_unused]] const lt::file_prio_alert *alert)
    {
        // The engine applies file priorities after a round trip through its
        // disk thread and then derives every piece priority from them, which
        // wipes the first and last piece priorities sent meanwhile.
        if (m_firstLastPiecePriority && hasMetadata())
            applyFirstLastPiecePriority(true);

        deferredRequestResumeData();
    }

    void TorrentImpl::handleFileRenamedAlert(const lt::file_renamed_alert *alert)
    {
        const int fileIndex = m_files.indexOf(alert->index);
        if (fileIndex < 0)
            return;  // a pad file; never renamed by us

        const Path newActualPath {std::string(alert->new_name())};
        // Any record written from here on names the file by its new name.
        endRenameInProgress(static_cast<int>(alert->index), &newActualPath);
        // Read before setFilePath() below overwrites it, as both names are needed to find the
        // folders left behind.
        const Path oldFilePath = m_files.filePath(fileIndex);
        // Strips what belongs just to the name on disk. A rename that merely drops the incomplete
        // suffix gives the same user path and takes the else branch.
        const Path newFilePath = TorrentFiles::userPath(newActualPath);

        if (newFilePath != oldFilePath)
        {
            m_files.setFilePath(fileIndex, newFilePath);
            // The content path may have changed with it: what shows the
            // torrent takes it in now, as after a move, not with a status
            // refresh that a stopped torrent may never get.
            m_host->handleTorrentStorageMovingStateChanged(this);

            // Folders the file left behind go when they are empty.
            Path oldParentPath = oldFilePath.parentPath();
            // For a file going from "A/B/C/f" to "A/D/f" the common path is A, so A/B/C and then
            // A/B are tried and the loop ends at A. Working from the deepest folder upwards is
            // needed, since a parent cannot be empty before its child is gone.
            const Path commonBasePath = Path::commonPath(oldParentPath, newFilePath.parentPath());
            while (oldParentPath != commonBasePath)
            {
                Utils::Fs::rmdir(actualStorageLocation() / oldParentPath);
                oldParentPath = oldParentPath.parentPath();
            }
        }
        else
        {
            const Path oldActualPath {std::string(alert->old_name())};
            // The user's path is unchanged but the file has left its unwanted folder, which is
            // removed from the disk if nothing else is in it.
            if (!TorrentFiles::isInUnwantedFolder(newActualPath) && TorrentFiles::isInUnwantedFolder(oldActualPath))
                Utils::Fs::rmdir(actualStorageLocation() / oldActualPath.parentPath());
        }

        // Counted down before the waiting actions are run, so that this rename no longer counts as
        // outstanding.
        --m_pendingRenames;
        runAfterMoveActions();
        deferredRequestResumeData();
    }

    void TorrentImpl::handleFileRenameFailedAlert(const lt::file_rename_failed_alert *alert)
    {
        const int fileIndex = m_files.indexOf(alert->index);
        if (fileIndex < 0)
            return;  // a pad file; never renamed by us, so no rename of ours is outstanding

        LogMsg(tr("File rename failed. Torrent: \"%1\", file: \"%2\", reason: \"%3\"")
                .arg(name(), filePath(fileIndex).toString(), QString::fromLocal8Bit(alert->error.message()))
                , Log::Warning);

        // The null pointer says there is no new name. Note that the engine's own index is passed
        // here, as in the success case, not fileIndex.
        endRenameInProgress(static_cast<int>(alert->index), nullptr);
        // A failed rename is over as well. Without the countdown, a completion report waiting for
        // the renames would be held back.
        --m_pendingRenames;
        runAfterMoveActions();
        deferredRequestResumeData();
    }

    // ---------------------------------------------------------------------
    // Metadata intake: the engine's answer with the new metadata, then the
    // session's search for files already on disk, then a reload with both.

    void TorrentImpl::setMetadata(const TorrentInfo &torrentInfo)
    {
        if (hasMetadata())
            return;

        // Captures copies of the handle and the metadata and not the torrent object, so the call
        // does not depend on this object still existing when it runs.
        m_host->invokeAsync([nativeHandle = *m_engineHandle, torrentInfo]
        {
            try
            {
                const std::shared_ptr<lt::torrent_info> nativeInfo = torrentInfo.nativeInfo();
                // The engine takes the raw bytes of the info section, checks them against the
                // torrent's hash and, if they match, answers with the alert that
                // handleMetadataReceivedAlert() takes.
                const lt::span<const char> infoSection = nativeInfo->info_section();
                nativeHandle.set_metadata(infoSection);
            }
            catch (const std::exception &)
            {
                // Only a gone engine torrent throws here: nothing is left to take the metadata.
            }
        });
    }

    void TorrentImpl::handleMetadataReceivedAlert([[maybe_unused]] const lt::metadata_received_alert *alert)
    {
        const InfoHash prevInfoHash = m_infoHash;
        // A magnet link may name just one of the two hashes of a hybrid torrent; with the metadata
        // the engine knows both, so the identity held here can change. The host gets the previous
        // hash to find its old entries.
        m_infoHash = InfoHash(m_engineHandle->info_hashes());
        if (prevInfoHash != m_infoHash)
            m_host->handleTorrentInfoHashChanged(this, prevInfoHash);

        // Set before the request, so that the answer is recognised in handleSaveResumeDataAlert().
        // Until it is cleared, stop() and start() change the record and leave the engine torrent
        // alone.
        m_pendingWork = PendingWork::MetadataIntake;
        deferredRequestResumeData();
    }

    void TorrentImpl::handleMetadataResumeData(const lt::add_torrent_params &params)
    {
        m_resumeData.takeMetadataAnswer(params);
        const std::shared_ptr<lt::torrent_info> nativeInfo = m_resumeData.torrentInfo();
        // The status merely observes the metadata; the stored parameters own it.
        m_engineStatus->torrent_file = nativeInfo;

        const TorrentInfo metadata {*nativeInfo};
        PathList filePaths = metadata.filePaths();

        // The chosen layout is applied just when no file has been renamed yet, since a renamed
        // path already says where its file belongs.
        if (!m_resumeData.hasRenamedFiles() && (m_contentLayout != TorrentContentLayout::Original))
        {
            const Path rootFolder = Path::findRootFolder(filePaths);
            const TorrentContentLayout originalLayout = rootFolder.isEmpty()
                    ? TorrentContentLayout::NoSubfolder : TorrentContentLayout::Subfolder;
            if (m_contentLayout != originalLayout)
            {
                // NoSubfolder turns "A/x" into "x". Subfolder is for torrents without a common
                // folder and names one after the first file: "film.mkv" becomes "film/film.mkv".
                if (m_contentLayout == TorrentContentLayout::NoSubfolder)
                    Path::stripRootFolder(filePaths);
                else if (!filePaths.isEmpty())
                    Path::addRootFolder(filePaths, filePaths.at(0).removeExtension());
            }
        }

        const QList<lt::file_index_t> nativeIndexes = metadata.nativeIndexes();
        // Done after the layout so that an explicit rename has the last word. filePaths and
        // nativeIndexes run in the same order, which lets one counter serve both.
        for (int i = 0; i < filePaths.size(); ++i)
        {
            if (const std::optional<Path> renamedPath = m_resumeData.renamedFile(nativeIndexes.at(i)))
                filePaths[i] = *renamedPath;
        }

        // The search gets both possible folders and the wanted names. Its result comes back
        // through handleFileSearchFinished(), and the intake stays pending until then.
        m_host->findIncompleteFiles(metadata, savePath(), downloadPath(), filePaths);
    }

    void TorrentImpl::handleFileSearchFinished(const Path &savePath, const PathList &fileNames)
    {
        // An answer that arrives when no intake is waiting must not rebuild the file list and
        // reload the torrent again.
        if (m_pendingWork != PendingWork::MetadataIntake)
            return;

        finishMetadataHandling(savePath, fileNames);
    }

    // Second half of the intake: fills the stored parameters and the file list from the search
    // result, then replaces the engine torrent. The parameters have to be complete before the
    // reload, because the new torrent is built from them.
    void TorrentImpl::finishMetadataHandling(const Path &savePath, const PathList &fileNames)
    {
        // A status refresh during the search may have replaced the reference set earlier, so the
        // stored metadata steps in when it yields nothing.
        std::shared_ptr<const lt::torrent_info> currentInfo = m_engineStatus->torrent_file.lock();
        if (!currentInfo)
            currentInfo = m_resumeData.torrentInfo();
        const auto nativeInfo = std::const_pointer_cast<lt::torrent_info>(currentInfo);
        const TorrentInfo metadata {currentInfo};

        QList<DownloadPriority> filePriorities = m_resumeData.takeFilePriorities(*nativeInfo, metadata);
        const int filesCount = metadata.filesCount();
        const QList<lt::file_index_t> nativeIndexes = metadata.nativeIndexes();
        PathList filePaths;
        filePaths.reserve(filesCount);
        // The searcher answers one name per file; never read past either list.
        const qsizetype count = std::min<qsizetype>(fileNames.size(), filesCount);
        for (qsizetype i = 0; i < count; ++i)
        {
            const Path &actualPath = fileNames.at(i);
            // The engine gets the name as found on disk, suffix included, so that it opens the
            // existing partial file. The list shown to the user gets the name without the suffix.
            m_resumeData.setRenamedFile(nativeIndexes.at(i), actualPath);
            filePaths.append(actualPath.removeExtension(TorrentFiles::IncompleteFileSuffix));
        }
        // Files the search gave no name for keep the one from the metadata, so the list covers
        // every file.
        for (qsizetype i = count; i < filesCount; ++i)
            filePaths.append(metadata.filePath(static_cast<int>(i)));

        // Needs the final names, and runs before the priorities are stored so that the parameters
        // and the file list both receive the filtered ones.
        m_host->filterExcludedFiles(filePaths, filePriorities);
        m_resumeData.setFilePriorities(metadata, filePriorities);

        m_files.reset(metadata, filePaths, filePriorities, m_resumeData.isSeedMode());
        // Must follow the reset: it does nothing until the file list has metadata.
        updateFilesProgress();

        // The folder comes from the search, so the torrent continues where its files were found.
        m_resumeData.setSavePath(savePath.toString().toStdString());
        m_resumeData.setTorrentInfo(nativeInfo);

        if (stopCondition() == StopCondition::MetadataReceived)
        {
            // Done before the reload so that the new engine torrent is added stopped and does not
            // start downloading in between. stop() would not serve here, as it leaves the engine
            // alone while work is pending.
            m_stopCondition = StopCondition::None;
            m_stopped = true;
            m_resumeData.setStopped();
            m_host->handleTorrentStopped(this);
        }

        reloadOrMarkFailed();
        // The piece priorities belong to the engine torrent, so they are sent to the new one after
        // the reload.
        if (m_firstLastPiecePriority)
            applyFirstLastPiecePriority(true);

        // Cleared after the reload, so a stop or start from here on acts on the new engine
        // torrent. The record and the report to the host follow once everything is in place.
        m_pendingWork = PendingWork::None;
        prepareResumeRecord(m_resumeData.params());
        m_host->handleTorrentMetadataReceived(this);
    }

    // ---------------------------------------------------------------------
    // Stop conditions

    Torrent::StopCondition TorrentImpl::stopCondition() const
    {
        return m_stopCondition;
    }

    // Ignores a condition that could no longer come true, leaving the earlier one in force.
    // forceRecheck() writes the field directly instead of going through these tests.
    void TorrentImpl::setStopCondition(const StopCondition stopCondition)
    {
        if (stopCondition == m_stopCondition)
            return;

        // A stopped torrent has nothing left to stop, and a condition kept now would surprise the
        // user after a later start.
        if (isStopped())
            return;

        if ((stopCondition == StopCondition::MetadataReceived) && hasMetadata())
            return;

        // With metadata and no check running, there is no check to wait for. Without metadata the
        // condition is accepted, since files can be checked once the metadata has arrived.
        if ((stopCondition == StopCondition::FilesChecked) && hasMetadata() && !isChecking())
            return;

        m_stopCondition = stopCondition;
    }
}
