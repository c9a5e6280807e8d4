#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <libtorrent/flags.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_flags.hpp>

#include <QBitArray>
#include <QHash>
#include <QDateTime>
#include <QList>
#include <QQueue>
#include <QString>
#include <QUrl>

#include "core/path.h"
#include "core/speedmonitor.h"
#include "torrent/moveinprogress.h"
#include "torrent/renameinprogress.h"
#include "torrent/storagemovecontext.h"
#include "torrent/storagemovemode.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"
#include "torrent/torrentfiles.h"
#include "torrent/torrentresumedata.h"
#include "torrent/torrenttrackers.h"

namespace libtorrent
{
    // Declared as the engine's torrent_handle.hpp declares it, so that this
    // header, included wherever the session handles a torrent, needs only
    // the engine's light headers.
    using resume_data_flags_t = flags::bitfield_flag<std::uint8_t, struct resume_data_flags_tag>;
}

struct TorrentExtensionData;

namespace BitTorrent
{
    class TorrentHost;
    struct EngineStatus;
    struct LoadTorrentParams;
    struct TrackerPeerCounts;

    // The one torrent object per engine torrent. It caches the engine's view
    // (status, metadata, files, trackers) so that readers never block on the
    // engine, owns the program's own settings of the torrent, and keeps the
    // engine parameters as last saved for resume data and reloads. All of it
    // runs on the main thread; changes are reported to the session by direct
    // calls. Blocking engine calls go to the session's worker thread.
    //
    // Its parts: TorrentFiles (files and pieces), TorrentTrackers (trackers
    // and URL seeds) and TorrentResumeData (the engine parameters) hold their
    // data and rules; this class owns them, talks to the engine and the
    // session, and keeps its member functions by concern in torrentimpl.cpp
    // (figures, resume data, limits), torrentimplfiles.cpp (files, export),
    // torrentimplswarm.cpp (trackers, peers), torrentimplstate.cpp (state,
    // alerts, metadata intake) and torrentimplstorage.cpp (paths, moves).
    class TorrentImpl final : public Torrent
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(TorrentImpl)

    public:
        TorrentImpl(TorrentHost *host, lt::session *nativeSession
                , const lt::torrent_handle &nativeHandle, LoadTorrentParams params, QObject *parent = nullptr);
        ~TorrentImpl() override;

        // AbstractFileStorage
        int filesCount() const override;
        Path filePath(int index) const override;
        qlonglong fileSize(int index) const override;
        void renameFile(int index, const Path &newPath) override;
        using AbstractFileStorage::renameFile;

        // TorrentContentHandler
        bool hasMetadata() const override;
        Path actualStorageLocation() const override;
        Path actualFilePath(int index) const override;
        QList<DownloadPriority> filePriorities() const override;
        QList<qreal> filesProgress() const override;
        QList<qreal> availableFileFractions() const override;
        void fetchAvailableFileFractions(std::function<void (QList<qreal>)> resultHandler) const override;
        void prioritizeFiles(const QList<DownloadPriority> &priorities) override;
        void flushCache() const override;

        // Torrent
        Session *session() const override;

        InfoHash infoHash() const override;
        QString name() const override;
        QDateTime creationDate() const override;
        QString creator() const override;
        QString comment() const override;
        bool isPrivate() const override;
        qlonglong totalSize() const override;
        qlonglong wantedSize() const override;
        qlonglong completedSize() const override;
        int pieceLength() const override;
        qlonglong wastedSize() const override;
        QString currentTracker() const override;

        bool isAutoTMMEnabled() const override;
        void setAutoTMMEnabled(bool enabled) override;
        Path savePath() const override;
        void setSavePath(const Path &path) override;
        Path downloadPath() const override;
        void setDownloadPath(const Path &path) override;
        Path rootPath() const override;
        Path contentPath() const override;
        QString category() const override;
        bool belongsToCategory(const QString &category) const override;
        bool setCategory(const QString &category) override;

        TagSet tags() const override;
        bool hasTag(const Tag &tag) const override;
        bool addTag(const Tag &tag) override;
        bool removeTag(const Tag &tag) override;
        void removeAllTags() override;

        int piecesCount() const override;
        int piecesHave() const override;
        qreal progress() const override;
        QDateTime addedTime() const override;
        QDateTime completionTime() const override;
        QDateTime lastSeenComplete() const override;
        qlonglong activeTime() const override;
        qlonglong finishedTime() const override;
        qlonglong timeSinceUpload() const override;
        qlonglong timeSinceDownload() const override;
        qlonglong timeSinceActivity() const override;

        qreal ratioLimit() const override;
        void setRatioLimit(qreal limit) override;
        int seedingTimeLimit() const override;
        void setSeedingTimeLimit(int limit) override;
        int inactiveSeedingTimeLimit() const override;
        void setInactiveSeedingTimeLimit(int limit) override;
        ShareLimitAction shareLimitAction() const override;
        void setShareLimitAction(ShareLimitAction action) override;

        PathList filePaths() const override;
        PathList actualFilePaths() const override;

        TorrentInfo info() const override;
        bool isFinished() const override;
        bool isStopped() const override;
        bool isQueued() const override;
        bool isForced() const override;
        bool isChecking() const override;
        bool isDownloading() const override;
        bool isMoving() const override;
        bool isUploading() const override;
        bool isCompleted() const override;
        bool isActive() const override;
        bool isInactive() const override;
        bool isErrored() const override;
        bool isSequentialDownload() const override;
        bool hasFirstLastPiecePriority() const override;
        TorrentState state() const override;
        bool hasMissingFiles() const override;
        bool hasError() const override;
        int queuePosition() const override;
        QList<TrackerEntryStatus> trackers() const override;
        QList<QUrl> urlSeeds() const override;
        QString error() const override;
        qlonglong totalDownload() const override;
        qlonglong totalUpload() const override;
        qlonglong eta() const override;
        int seedsCount() const override;
        int peersCount() const override;
        int leechsCount() const override;
        int totalSeedsCount() const override;
        int totalPeersCount() const override;
        int totalLeechersCount() const override;
        int downloadLimit() const override;
        int uploadLimit() const override;
        bool superSeeding() const override;
        bool isDHTDisabled() const override;
        bool isPEXDisabled() const override;
        bool isLSDDisabled() const override;
        QList<PeerInfo> peers() const override;
        QBitArray pieces() const override;
        QBitArray downloadingPieces() const override;
        QList<int> pieceAvailability() const override;
        qreal distributedCopies() const override;
        qreal maxRatio() const override;
        int maxSeedingTime() const override;
        int maxInactiveSeedingTime() const override;
        qreal realRatio() const override;
        qreal popularity() const override;
        int uploadPayloadRate() const override;
        int downloadPayloadRate() const override;
        qlonglong totalPayloadUpload() const override;
        qlonglong totalPayloadDownload() const override;
        int connectionsCount() const override;
        int connectionsLimit() const override;
        qlonglong nextAnnounce() const override;

        void setName(const QString &name) override;
        void setSequentialDownload(bool enable) override;
        void setFirstLastPiecePriority(bool enabled) override;
        void stop() override;
        void start(TorrentOperatingMode mode = TorrentOperatingMode::AutoManaged) override;
        void forceReannounce(int index = -1) override;
        void forceDHTAnnounce() override;
        void forceRecheck() override;
        void setUploadLimit(int limit) override;
        void setDownloadLimit(int limit) override;
        void setSuperSeeding(bool enable) override;
        void setDHTDisabled(bool disable) override;
        void setPEXDisabled(bool disable) override;
        void setLSDDisabled(bool disable) override;
        void addTrackers(QList<TrackerEntry> trackers) override;
        void removeTrackers(const QStringList &trackers) override;
        void replaceTrackers(QList<TrackerEntry> trackers) override;
        void addUrlSeeds(const QList<QUrl> &urlSeeds) override;
        void removeUrlSeeds(const QList<QUrl> &urlSeeds) override;
        bool connectPeer(const PeerAddress &peerAddress) override;
        int connectPeers(const QList<PeerAddress> &peerAddresses) override;
        void clearPeers() override;
        void setMetadata(const TorrentInfo &torrentInfo) override;

        StopCondition stopCondition() const override;
        void setStopCondition(StopCondition stopCondition) override;
        SSLParameters sslParameters() const override;
        void setSSLParameters(const SSLParameters &sslParams) override;

        QString createMagnetURI() const override;
        nonstd::expected<QByteArray, QString> exportToBuffer() const override;
        nonstd::expected<void, QString> exportToFile(const Path &path) const override;

        void fetchPeerInfo(std::function<void (QList<PeerInfo>)> resultHandler) const override;
        void fetchURLSeeds(std::function<void (QList<QUrl>)> resultHandler) const override;
        void fetchPieceAvailability(std::function<void (QList<int>)> resultHandler) const override;
        void fetchDownloadingPieces(std::function<void (QBitArray)> resultHandler) const override;

        // Called by the session only
        lt::torrent_handle nativeHandle() const;
        void handleAlert(const lt::alert *alert);
        void handleStateUpdate(const lt::torrent_status &nativeStatus);
        void handleQueueingModeChanged();
        void handleSavePathsChanged();
        void handleMoveStorageJobFinished(const Path &path, StorageMoveContext context, bool hasOutstandingJob);
        // The engine move about to begin, or none (an empty destination) once
        // it ended. Every record of the torrent carries it meanwhile; the
        // first one is handed to the store at once.
        void setMoveInProgress(const MoveInProgress &move);
        void handleFileSearchFinished(const Path &savePath, const PathList &fileNames);
        void handleAppendExtensionToggled();
        void handleUnwantedFolderToggled();
        bool needSaveResumeData() const;
        // Never throws: a torrent whose engine torrent is gone is skipped.
        void requestResumeData(lt::resume_data_flags_t flags = {});
        bool applySSLParameters();
        bool isMoveInProgress() const;
        void resetTrackerEntryStatuses();
        // Takes in the engine's view of one tracker's announces; see
        // TorrentTrackers::updateStatus.
        TrackerEntryStatus updateTrackerEntryStatus(const lt::announce_entry &announceEntry, const TrackerPeerCounts &peerCounts);

    private:
        enum class PendingWork
        {
            None = 0,
            MetadataIntake = 1
        };

        using EventTrigger = std::function<void ()>;

        // Hands the peer to the engine; false when it is refused, with the
        // engine's reason (empty for an address the engine cannot read).
        bool connectNativePeer(const PeerAddress &peerAddress, QString &error);
        void logPeerConnection(const PeerAddress &peerAddress, bool added, const QString &error) const;

        // The engine's own copy of the metadata the torrent was added with, when
        // it can stand for ours; null otherwise.
        static std::shared_ptr<lt::torrent_info> shareableEngineMetadata(const TorrentExtensionData *extensionData
                , const lt::add_torrent_params &nativeParams);
        // Takes a copy of its own of metadata shared with the engine.
        void keepOwnMetadata();
        // Shares nativeInfo (the engine's copy or one of our own).
        void takeStoredMetadata(const std::shared_ptr<const lt::torrent_info> &nativeInfo, const lt::add_torrent_params &nativeParams);

        // State and alerts (torrentimplstate.cpp)
        void updateStatus(const lt::torrent_status &nativeStatus);
        void updateState();
        void updateFilesProgress();

        void handleFileCompletedAlert(const lt::file_completed_alert *alert);
        void handleFileRenamedAlert(const lt::file_renamed_alert *alert);
        void handleFileRenameFailedAlert(const lt::file_rename_failed_alert *alert);
        void handlePerformanceAlert(const lt::performance_alert *alert) const;
        void handleTorrentFinishedAlert(const lt::torrent_finished_alert *alert);
        void handleSaveResumeDataAlert(const lt::save_resume_data_alert *alert);
        void handleSaveResumeDataFailedAlert(const lt::save_resume_data_failed_alert *alert);
        void handleTorrentCheckedAlert(const lt::torrent_checked_alert *alert);
        void handleFileErrorAlert(const lt::file_error_alert *alert);
        void handleMetadataReceivedAlert(const lt::metadata_received_alert *alert);
        void handleFastResumeRejectedAlert(const lt::fastresume_rejected_alert *alert);
        void handleFilePrioAlert(const lt::file_prio_alert *alert);

        void handleMetadataResumeData(const lt::add_torrent_params &params);
        void finishMetadataHandling(const Path &savePath, const PathList &fileNames);

        // Stopping, starting, reloading (torrentimplstate.cpp)
        void setAutoManaged(bool enable);
        // Asks the engine for run flags and shows them at once (see m_requestedFlags).
        void requestRunFlags(lt::torrent_flags_t mask, lt::torrent_flags_t flags);
        void applyRunningMode();
        void reload();
        // Reloads, but a failure only logs and leaves the torrent in error:
        // callers are event handlers, where an exception has nowhere to go.
        void reloadOrMarkFailed();

        // Paths and storage moves (torrentimplstorage.cpp)
        void adjustStorageLocation();
        void moveStorage(const Path &newPath, StorageMoveContext context);
        void runAfterMoveActions();
        Path makeActualPath(int index, const Path &path) const;
        void renameActualFile(int index, const Path &actualPath);
        void sendRecordedRenames(const QList<std::pair<int, Path>> &renames);
        void endRenameInProgress(int nativeIndex, const Path *newActualPath);
        void manageActualFilePaths();

        // Limits, resume data (torrentimpl.cpp); files, export, swarm (the others)
        void applyFirstLastPiecePriority(bool enabled);
        template <typename T>
        void updateShareLimit(T &member, T limit, T maxLimit);
        void switchFlag(lt::torrent_flags_t flag, bool enable);
        void prepareResumeRecord(const lt::add_torrent_params &answer);
        void handOverResumeRecord();
        void deferredRequestResumeData();
        nonstd::expected<lt::entry, QString> exportTorrent() const;
        template <typename Func, typename Callback>
        void invokeAsync(Func func, Callback resultHandler) const;
        // Adding and removing URL seeds differ only in the engine call and the report.
        using UrlSeedsEditor = TorrentTrackers::UrlSeedsChange (*)(const lt::torrent_handle &, const QList<QUrl> &);
        void editUrlSeeds(const QList<QUrl> &urlSeeds, UrlSeedsEditor editor
                , void (TorrentHost::*report)(TorrentImpl *, const QList<QUrl> &));

        TorrentHost *const m_host = nullptr;
        lt::session *m_engineSession = nullptr;
        // Held by pointer so that this header needs only the engine's
        // forward declarations; never null.
        std::unique_ptr<lt::torrent_handle> m_engineHandle;
        std::unique_ptr<EngineStatus> m_engineStatus;
        TorrentResumeData m_resumeData;
        TorrentFiles m_files;
        TorrentTrackers m_trackers;

        TorrentState m_state = TorrentState::Unknown;
        SpeedMonitor m_payloadRateSamples;
        InfoHash m_infoHash;
        QDateTime m_creationDate;
        QString m_creator;
        QString m_comment;
        QDateTime m_addedTime;
        QDateTime m_completedTime;
        QDateTime m_lastSeenComplete;
        QQueue<EventTrigger> m_afterMoveActions;
        int m_pendingRenames = 0;
        // Renames by the engine's file index, named in the record from before
        // the engine is asked until it has answered; `outstanding` counts the
        // engine's answers still to come for that file.
        struct RecordedRename
        {
            RenameInProgress rename;
            int outstanding = 0;
        };
        QHash<int, RecordedRename> m_renamesInProgress;
        // Sent to the engine once the record naming them is on disk.
        QList<std::pair<int, Path>> m_renamesAwaitingRecord;
        bool m_isRenameRecordQueued = false;
        bool m_moveOutstanding = false;
        MoveInProgress m_moveInProgress;
        QQueue<EventTrigger> m_afterRefreshActions;
        PendingWork m_pendingWork = PendingWork::None;
        // The reason of the last write failure, shown while in upload mode.
        QString m_fileErrorMessage;

        QString m_name;
        Path m_savePath;
        Path m_downloadPath;
        QString m_category;
        TagSet m_tags;
        qreal m_ratioLimit;
        int m_seedingTimeLimit;
        int m_inactiveSeedingTimeLimit;
        ShareLimitAction m_shareLimitAction;
        TorrentOperatingMode m_operatingMode;
        TorrentContentLayout m_contentLayout;
        bool m_hasSeedStatus;
        bool m_missingFiles = false;
        bool m_firstLastPiecePriority = false;
        bool m_autoTMM;
        bool m_stopped;
        StopCondition m_stopCondition = StopCondition::None;
        // The run flags (paused, auto-managed) last asked of the engine. The
        // cached status shows them as soon as they are asked for, and a
        // status that the engine made before it took them in does not bring
        // the old ones back: a started torrent does not flicker back to its
        // former state. A few statuses that still disagree end the wait.
        lt::torrent_flags_t m_requestedFlagsMask {};
        lt::torrent_flags_t m_requestedFlags {};
        int m_disagreeingStatusesLeft = 0;
        SSLParameters m_sslParameters;
        bool m_downloadedSinceCheck = false;

        int m_downloadLimit = 0;
        int m_uploadLimit = 0;

        bool m_resumeDataRequestQueued = false;
        // The metadata is the engine's own copy (see shareableEngineMetadata).
        bool m_sharesEngineMetadata = false;
    };
}
