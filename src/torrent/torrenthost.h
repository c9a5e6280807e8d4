#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "torrent/storagemovecontext.h"
#include "torrent/storagemovemode.h"

class Tag;

namespace BitTorrent
{
    class InfoHash;
    class Session;
    class TorrentImpl;
    class TorrentInfo;
    struct TrackerEntry;
    struct LoadTorrentParams;

    // What a torrent object needs of the session that owns it: the few
    // session-wide settings that decide its paths and limits, the session's
    // services, and the calls through which it reports its changes. The
    // session implements it; the torrent knows nothing else of the session,
    // so the torrent library does not depend on the session's.
    class TorrentHost
    {
    public:
        virtual ~TorrentHost() = default;

        // The public face of the same session, for Torrent::session().
        virtual Session *session() const = 0;

        // Settings that shape a torrent's paths and limits
        virtual Path defaultSavePath() const = 0;
        virtual Path tempPath() const = 0;
        virtual QStringList categories() const = 0;
        virtual Path categorySavePath(const QString &categoryName) const = 0;
        virtual Path categoryDownloadPath(const QString &categoryName) const = 0;
        virtual bool isSubcategoriesEnabled() const = 0;
        virtual bool useCategoryPathsInManualMode() const = 0;
        virtual bool isDisableAutoTMMWhenCategoryChanged() const = 0;
        virtual bool isAddExtensionToIncompleteFilesEnabled() const = 0;
        virtual bool isUnwantedFolderEnabled() const = 0;
        virtual bool isQueueingSystemEnabled() const = 0;
        virtual qreal globalMaxRatio() const = 0;
        virtual int globalMaxSeedingMinutes() const = 0;
        virtual int globalMaxInactiveSeedingMinutes() const = 0;
        virtual bool hasTag(const Tag &tag) const = 0;
        virtual bool addTag(const Tag &tag) = 0;
        virtual void filterExcludedFiles(const PathList &filePaths, QList<DownloadPriority> &priorities) const = 0;

        // Services
        // Runs job on the session's one worker thread, one job at a time in
        // submission order; then, if given, queues onMainThread on the main
        // thread. Neither runs after the session is gone.
        virtual void invokeAsync(std::function<void ()> job, std::function<void ()> onMainThread = {}) = 0;
        // Runs proceed on the main thread once every record handed over so
        // far, and those handed over later in this event-loop turn, is on
        // disk; never once context (when given) is gone.
        virtual void afterRecordsWritten(QObject *context, std::function<void ()> proceed) = 0;
        virtual bool addMoveTorrentStorageJob(TorrentImpl *torrent, const Path &newPath, StorageMoveMode mode
                , StorageMoveContext context) = 0;
        virtual void findIncompleteFiles(const TorrentInfo &torrentInfo, const Path &savePath
                , const Path &downloadPath, const PathList &filePaths = {}) const = 0;

        // What the torrent reports
        virtual void handleTorrentNameChanged(TorrentImpl *torrent) = 0;
        // A change of what the torrent shows that the engine's next status
        // report need not carry (a limit, a piece order).
        virtual void handleTorrentChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentSavePathChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentCategoryChanged(TorrentImpl *torrent, const QString &oldCategory) = 0;
        virtual void handleTorrentTagAdded(TorrentImpl *torrent, const Tag &tag) = 0;
        virtual void handleTorrentTagRemoved(TorrentImpl *torrent, const Tag &tag) = 0;
        virtual void handleTorrentSavingModeChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentTrackersChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentChecked(TorrentImpl *torrent) = 0;
        virtual void handleTorrentResumeDataRequested(TorrentImpl *torrent) = 0;
        virtual void handleTorrentResumeDataReady(TorrentImpl *torrent, const LoadTorrentParams &data) = 0;
        virtual void handleTorrentInfoHashChanged(TorrentImpl *torrent, const InfoHash &prevInfoHash) = 0;
        virtual void handleTorrentStarted(TorrentImpl *torrent) = 0;
        virtual void handleTorrentStopped(TorrentImpl *torrent) = 0;
        virtual void handleTorrentFinished(TorrentImpl *torrent) = 0;
        virtual void handleTorrentMetadataReceived(TorrentImpl *torrent) = 0;
        virtual void handleTorrentShareLimitChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentStorageMovingStateChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentTrackersAdded(TorrentImpl *torrent, const QList<TrackerEntry> &newTrackers) = 0;
        virtual void handleTorrentTrackersRemoved(TorrentImpl *torrent, const QStringList &deletedTrackers) = 0;
        virtual void handleTorrentUrlSeedsAdded(TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds) = 0;
        virtual void handleTorrentUrlSeedsRemoved(TorrentImpl *torrent, const QList<QUrl> &urlSeeds) = 0;
    };
}
