// The torrent object's paths: where its data goes (save and download path,
// automatic management by category), the storage moves that take it there,
// and the names of its files on disk.

#include "torrentimpl.h"

#include <exception>

#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "torrent/enginestatus.h"
#include "torrent/torrenthost.h"

namespace BitTorrent
{
    // ---------------------------------------------------------------------
    // File names on disk

    Path TorrentImpl::makeActualPath(const int index, const Path &path) const
    {
        return m_files.actualPath(index, path, m_host->isAddExtensionToIncompleteFilesEnabled()
                , m_host->isUnwantedFolderEnabled());
    }

    void TorrentImpl::renameFile(const int index, const Path &newPath)
    {
        if ((index < 0) || (index >= filesCount()))
            return;
        // The new name must stay inside the torrent's folder.
        if (!isSafeRelativePath(newPath))
            return;

        renameActualFile(index, makeActualPath(index, newPath));
    }

    void TorrentImpl::renameActualFile(const int index, const Path &actualPath)
    {
        const QList<lt::file_index_t> nativeIndexes = m_files.info().nativeIndexes();
        if ((index < 0) || (index >= nativeIndexes.size()))
            return;

        ++m_pendingRenames;

        // A kill before the engine's answer is stored must not leave the
        // torrent looking for a name its file no longer has, or the file under
        // a name the torrent forgot: the record names the rename first, the
        // engine is asked once that record is on disk, and the next start
        // settles a rename the record still names.
        const int nativeIndex = static_cast<int>(nativeIndexes.at(index));
        auto iter = m_renamesInProgress.find(nativeIndex);
        if (iter == m_renamesInProgress.end())
            iter = m_renamesInProgress.insert(nativeIndex, {{nativeIndex, actualFilePath(index), actualPath}, 0});
        else
            iter->rename.to = actualPath;
        ++iter->outstanding;

        // Renames asked for in one event-loop turn share one record; those
        // asked for once it is handed over wait for the next one.
        if (!m_isRenameRecordQueued)
        {
            m_isRenameRecordQueued = true;
            QMetaObject::invokeMethod(this, [this]
            {
                m_isRenameRecordQueued = false;
                handOverResumeRecord();
                m_host->afterRecordsWritten(this, [this, renames = std::exchange(m_renamesAwaitingRecord, {})]
                {
                    sendRecordedRenames(renames);
                });
            }, Qt::QueuedConnection);
        }
        m_renamesAwaitingRecord.append({nativeIndex, actualPath});
    }

    void TorrentImpl::sendRecordedRenames(const QList<std::pair<int, Path>> &renames)
    {
        if (!renames.isEmpty())
            keepOwnMetadata();

        for (const auto &[nativeIndex, actualPath] : renames)
        {
            try
            {
                m_engineHandle->rename_file(lt::file_index_t {nativeIndex}, actualPath.toString().toStdString());
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone (a failed reload): no answer will come.
                endRenameInProgress(nativeIndex, nullptr);
                --m_pendingRenames;
            }
        }
    }

    void TorrentImpl::endRenameInProgress(const int nativeIndex, const Path *newActualPath)
    {
        if (newActualPath)
            m_resumeData.setRenamedFile(lt::file_index_t {nativeIndex}, *newActualPath);

        const auto iter = m_renamesInProgress.find(nativeIndex);
        if (iter == m_renamesInProgress.end())
            return;

        if (--iter->outstanding <= 0)
            m_renamesInProgress.erase(iter);
        else if (newActualPath)
            iter->rename.from = *newActualPath;
    }

    void TorrentImpl::manageActualFilePaths()
    {
        const std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineStatus->torrent_file.lock();
        if (!nativeInfo)
            return;

        const lt::file_storage &files = nativeInfo->files();
        const QList<lt::file_index_t> nativeIndexes = m_files.info().nativeIndexes();
        for (int i = 0; i < filesCount(); ++i)
        {
            // A file whose rename is under way goes where that rename takes
            // it: until its report comes, the engine may have the new name
            // already while the torrent still has the old one, and taking
            // the old one as wanted would rename the file back.
            const auto inProgress = m_renamesInProgress.constFind(static_cast<int>(nativeIndexes.at(i)));
            const bool isRenaming = (inProgress != m_renamesInProgress.cend());
            const Path currentPath = isRenaming ? inProgress->rename.to : Path(files.file_path(nativeIndexes.at(i)));
            const Path wantedPath = makeActualPath(i, isRenaming ? TorrentFiles::userPath(currentPath) : filePath(i));
            if (currentPath != wantedPath)
                renameActualFile(i, wantedPath);
        }
    }

    void TorrentImpl::handleAppendExtensionToggled()
    {
        if (hasMetadata())
            manageActualFilePaths();
    }

    void TorrentImpl::handleUnwantedFolderToggled()
    {
        if (hasMetadata())
            manageActualFilePaths();
    }

    // ---------------------------------------------------------------------
    // Paths, categories and storage moves

    bool TorrentImpl::isAutoTMMEnabled() const
    {
        return m_autoTMM;
    }

    Path TorrentImpl::savePath() const
    {
        return isAutoTMMEnabled() ? m_host->categorySavePath(category()) : m_savePath;
    }

    Path TorrentImpl::downloadPath() const
    {
        return isAutoTMMEnabled() ? m_host->categoryDownloadPath(category()) : m_downloadPath;
    }

    void TorrentImpl::setSavePath(const Path &path)
    {
        if (isAutoTMMEnabled())
            return;

        const Path basePath = m_host->useCategoryPathsInManualMode()
                ? m_host->categorySavePath(category()) : m_host->defaultSavePath();
        const Path resolvedPath = path.isAbsolute() ? path : (basePath / path);
        if (resolvedPath == savePath())
            return;

        if (isFinished() || m_hasSeedStatus || downloadPath().isEmpty())
        {
            moveStorage(resolvedPath, StorageMoveContext::ChangeSavePath);
        }
        else
        {
            // The data is in the download path; it comes here when finished.
            m_savePath = resolvedPath;
            m_host->handleTorrentSavePathChanged(this);
            deferredRequestResumeData();
        }
    }

    void TorrentImpl::setDownloadPath(const Path &path)
    {
        if (isAutoTMMEnabled())
            return;

        const Path basePath = m_host->useCategoryPathsInManualMode()
                ? m_host->categoryDownloadPath(category()) : m_host->tempPath();
        const Path resolvedPath = (path.isEmpty() || path.isAbsolute()) ? path : (basePath / path);
        if (resolvedPath == m_downloadPath)
            return;

        if (isFinished() || m_hasSeedStatus)
        {
            m_downloadPath = resolvedPath;
            m_host->handleTorrentSavePathChanged(this);
            deferredRequestResumeData();
        }
        else
        {
            moveStorage((resolvedPath.isEmpty() ? savePath() : resolvedPath), StorageMoveContext::ChangeDownloadPath);
        }
    }

    void TorrentImpl::setAutoTMMEnabled(const bool enabled)
    {
        if (m_autoTMM == enabled)
            return;

        m_autoTMM = enabled;
        if (!m_autoTMM)
        {
            // Keeps the paths it had as its own.
            m_savePath = m_host->categorySavePath(category());
            m_downloadPath = m_host->categoryDownloadPath(category());
        }

        deferredRequestResumeData();
        m_host->handleTorrentSavingModeChanged(this);

        adjustStorageLocation();
    }

    QString TorrentImpl::category() const
    {
        return m_category;
    }

    bool TorrentImpl::belongsToCategory(const QString &category) const
    {
        if (m_category.isEmpty())
            return category.isEmpty();

        if (m_category == category)
            return true;

        return (m_host->isSubcategoriesEnabled() && m_category.startsWith(category + u'/'));
    }

    bool TorrentImpl::setCategory(const QString &category)
    {
        if (m_category == category)
            return true;

        if (!category.isEmpty() && !m_host->categories().contains(category))
            return false;

        if (m_host->isDisableAutoTMMWhenCategoryChanged())
        {
            // Keeps the folder of the previous category.
            setAutoTMMEnabled(false);
        }

        const QString oldCategory = std::exchange(m_category, category);
        deferredRequestResumeData();
        m_host->handleTorrentCategoryChanged(this, oldCategory);

        if (m_autoTMM)
            adjustStorageLocation();

        return true;
    }

    void TorrentImpl::handleSavePathsChanged()
    {
        if (isAutoTMMEnabled())
            adjustStorageLocation();
    }

    void TorrentImpl::adjustStorageLocation()
    {
        const Path downloadPath = this->downloadPath();
        const Path targetPath = (isFinished() || m_hasSeedStatus || downloadPath.isEmpty())
                ? savePath() : downloadPath;

        // With a move outstanding even the current folder is asked for: the
        // session then cancels a waiting move or queues a move back.
        if ((targetPath != actualStorageLocation()) || isMoveInProgress())
            moveStorage(targetPath, StorageMoveContext::AdjustLocation);
    }

    void TorrentImpl::moveStorage(const Path &newPath, const StorageMoveContext context)
    {
        if (!hasMetadata())
        {
            if (context == StorageMoveContext::ChangeSavePath)
            {
                m_savePath = newPath;
                m_host->handleTorrentSavePathChanged(this);
            }
            else if (context == StorageMoveContext::ChangeDownloadPath)
            {
                m_downloadPath = newPath;
                m_host->handleTorrentSavePathChanged(this);
            }
            return;
        }

        const StorageMoveMode mode = (context == StorageMoveContext::AdjustLocation)
                ? StorageMoveMode::ReplaceExisting : StorageMoveMode::KeepExisting;
        if (m_host->addMoveTorrentStorageJob(this, newPath, mode, context) && !m_moveOutstanding)
        {
            m_moveOutstanding = true;
            updateState();
            m_host->handleTorrentStorageMovingStateChanged(this);
        }
    }

    void TorrentImpl::handleMoveStorageJobFinished(const Path &path, const StorageMoveContext context, const bool hasOutstandingJob)
    {
        if (context == StorageMoveContext::ChangeSavePath)
            m_savePath = path;
        else if (context == StorageMoveContext::ChangeDownloadPath)
            m_downloadPath = path;

        m_moveOutstanding = hasOutstandingJob;
        m_engineStatus->save_path = path.toString().toStdString();

        m_host->handleTorrentSavePathChanged(this);
        deferredRequestResumeData();

        if (!m_moveOutstanding)
        {
            updateState();
            m_host->handleTorrentStorageMovingStateChanged(this);

            if (m_missingFiles)
            {
                // The files may be where they were looked for now.
                m_missingFiles = false;
                m_resumeData.setSavePath(m_engineStatus->save_path);
                m_resumeData.setTorrentInfo(std::const_pointer_cast<lt::torrent_info>(m_engineStatus->torrent_file.lock()));
                reloadOrMarkFailed();
            }

            runAfterMoveActions();
        }
    }

    void TorrentImpl::setMoveInProgress(const MoveInProgress &move)
    {
        m_moveInProgress = move;
        if (!move.destination.isEmpty())
            handOverResumeRecord();
    }

    bool TorrentImpl::isMoveInProgress() const
    {
        return m_moveOutstanding;
    }

    void TorrentImpl::runAfterMoveActions()
    {
        while (!isMoveInProgress() && (m_pendingRenames == 0) && !m_afterMoveActions.isEmpty())
            m_afterMoveActions.dequeue()();
    }
}
