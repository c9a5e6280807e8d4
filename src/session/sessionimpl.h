#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include <libtorrent/fwd.hpp>
#include <libtorrent/time.hpp>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/path.h"
#include "core/threaddeleter.h"
#include "session/session.h"
#include "torrent/torrenthost.h"
#include "torrent/storagemovecontext.h"
#include "torrent/storagemovemode.h"
#include "settings/cachedsettingvalue.h"
#include "settings/settingvalue.h"

class QThread;
class QThreadPool;
class QTimer;

class BandwidthScheduler;
class FileSearcher;
class NativeSessionExtension;

namespace BitTorrent
{
    class ResumeDataStorage;
    class TorrentImpl;
    struct LoadTorrentParams;

    class SessionImpl final : public Session, public TorrentHost
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SessionImpl)

    public:
        explicit SessionImpl(QObject *parent = nullptr);
        ~SessionImpl() override;

        Path defaultSavePath() const override;
        void setDefaultSavePath(const Path &path) override;
        Path tempPath() const override;
        void setTempPath(const Path &path) override;
        bool isTempPathEnabled() const override;
        void setTempPathEnabled(bool enabled) override;

        QStringList categories() const override;
        CategoryOptions categoryOptions(const QString &categoryName) const override;
        Path categorySavePath(const QString &categoryName) const override;
        Path categorySavePath(const QString &categoryName, const CategoryOptions &options) const override;
        Path categoryDownloadPath(const QString &categoryName) const override;
        Path categoryDownloadPath(const QString &categoryName, const CategoryOptions &options) const override;
        bool addCategory(const QString &name, const CategoryOptions &options) override;
        bool editCategory(const QString &name, const CategoryOptions &options) override;
        bool removeCategory(const QString &name) override;
        bool isSubcategoriesEnabled() const override;
        void setSubcategoriesEnabled(bool value) override;
        bool useCategoryPathsInManualMode() const override;
        void setUseCategoryPathsInManualMode(bool value) override;

        Path suggestedSavePath(const QString &categoryName, std::optional<bool> useAutoTMM) const override;
        Path suggestedDownloadPath(const QString &categoryName, std::optional<bool> useAutoTMM) const override;

        TagSet tags() const override;
        bool hasTag(const Tag &tag) const override;
        bool addTag(const Tag &tag) override;
        bool removeTag(const Tag &tag) override;

        bool isAutoTMMDisabledByDefault() const override;
        void setAutoTMMDisabledByDefault(bool value) override;
        bool isDisableAutoTMMWhenCategoryChanged() const override;
        void setDisableAutoTMMWhenCategoryChanged(bool value) override;
        bool isDisableAutoTMMWhenDefaultSavePathChanged() const override;
        void setDisableAutoTMMWhenDefaultSavePathChanged(bool value) override;
        bool isDisableAutoTMMWhenCategorySavePathChanged() const override;
        void setDisableAutoTMMWhenCategorySavePathChanged(bool value) override;

        qreal globalMaxRatio() const override;
        void setGlobalMaxRatio(qreal ratio) override;
        int globalMaxSeedingMinutes() const override;
        void setGlobalMaxSeedingMinutes(int minutes) override;
        int globalMaxInactiveSeedingMinutes() const override;
        void setGlobalMaxInactiveSeedingMinutes(int minutes) override;
        ShareLimitAction shareLimitAction() const override;
        void setShareLimitAction(ShareLimitAction act) override;

        QString dhtBootstrapNodes() const override;
        void setDHTBootstrapNodes(const QString &nodes) override;
        bool isDHTEnabled() const override;
        void setDHTEnabled(bool enabled) override;
        bool isLSDEnabled() const override;
        void setLSDEnabled(bool enabled) override;
        bool isPeXEnabled() const override;
        void setPeXEnabled(bool enabled) override;

        bool isAddTorrentToTopOfQueue() const override;
        void setAddTorrentToTopOfQueue(bool value) override;
        bool isAddTorrentStopped() const override;
        void setAddTorrentStopped(bool value) override;
        Torrent::StopCondition torrentStopCondition() const override;
        void setTorrentStopCondition(Torrent::StopCondition stopCondition) override;
        TorrentContentLayout torrentContentLayout() const override;
        void setTorrentContentLayout(TorrentContentLayout value) override;

        bool isTrackerEnabled() const override;
        void setTrackerEnabled(bool enabled) override;

        bool isAddExtensionToIncompleteFilesEnabled() const override;
        void setAddExtensionToIncompleteFilesEnabled(bool enabled) override;
        bool isUnwantedFolderEnabled() const override;
        void setUnwantedFolderEnabled(bool enabled) override;
        int refreshInterval() const override;
        void setRefreshInterval(int value) override;
        bool isPreallocationEnabled() const override;
        void setPreallocationEnabled(bool enabled) override;
        Path torrentExportDirectory() const override;
        void setTorrentExportDirectory(const Path &path) override;
        Path finishedTorrentExportDirectory() const override;
        void setFinishedTorrentExportDirectory(const Path &path) override;

        bool isAddTrackersFromURLEnabled() const override;
        void setAddTrackersFromURLEnabled(bool enabled) override;
        QString additionalTrackersURL() const override;
        void setAdditionalTrackersURL(const QString &url) override;
        QString additionalTrackersFromURL() const override;

        int globalDownloadSpeedLimit() const override;
        void setGlobalDownloadSpeedLimit(int limit) override;
        int globalUploadSpeedLimit() const override;
        void setGlobalUploadSpeedLimit(int limit) override;
        int alternativeGlobalDownloadSpeedLimit() const override;
        void setAlternativeGlobalDownloadSpeedLimit(int limit) override;
        int alternativeGlobalUploadSpeedLimit() const override;
        void setAlternativeGlobalUploadSpeedLimit(int limit) override;
        int downloadSpeedLimit() const override;
        void setDownloadSpeedLimit(int limit) override;
        int uploadSpeedLimit() const override;
        void setUploadSpeedLimit(int limit) override;
        bool isAlternativeGlobalSpeedLimitEnabled() const override;
        void setAlternativeGlobalSpeedLimitEnabled(bool enabled) override;
        bool isBandwidthSchedulerEnabled() const override;
        void setBandwidthSchedulerEnabled(bool enabled) override;

        bool isPerformanceWarningEnabled() const override;
        void setPerformanceWarningEnabled(bool enable) override;
        int saveResumeDataInterval() const override;
        void setSaveResumeDataInterval(int value) override;
        int saveStatisticsInterval() const override;
        void setSaveStatisticsInterval(int value) override;
        int shutdownTimeout() const override;
        void setShutdownTimeout(int value) override;

        int port() const override;
        void setPort(int port) override;
        bool isSSLEnabled() const override;
        void setSSLEnabled(bool enabled) override;
        int sslPort() const override;
        void setSSLPort(int port) override;
        QString networkInterface() const override;
        void setNetworkInterface(const QString &iface) override;
        QString networkInterfaceName() const override;
        void setNetworkInterfaceName(const QString &name) override;
        QString networkInterfaceAddress() const override;
        void setNetworkInterfaceAddress(const QString &address) override;

        int encryption() const override;
        void setEncryption(int state) override;
        int maxActiveCheckingTorrents() const override;
        void setMaxActiveCheckingTorrents(int val) override;
        bool isI2PEnabled() const override;
        void setI2PEnabled(bool enabled) override;
        QString i2pAddress() const override;
        void setI2PAddress(const QString &address) override;
        int i2pPort() const override;
        void setI2PPort(int port) override;
        bool isI2PMixedMode() const override;
        void setI2PMixedMode(bool enabled) override;
        int i2pInboundQuantity() const override;
        void setI2PInboundQuantity(int value) override;
        int i2pOutboundQuantity() const override;
        void setI2POutboundQuantity(int value) override;
        int i2pInboundLength() const override;
        void setI2PInboundLength(int value) override;
        int i2pOutboundLength() const override;
        void setI2POutboundLength(int value) override;
        bool isProxyPeerConnectionsEnabled() const override;
        void setProxyPeerConnectionsEnabled(bool enabled) override;
        ChokingAlgorithm chokingAlgorithm() const override;
        void setChokingAlgorithm(ChokingAlgorithm mode) override;
        SeedChokingAlgorithm seedChokingAlgorithm() const override;
        void setSeedChokingAlgorithm(SeedChokingAlgorithm mode) override;

        bool isAddTrackersEnabled() const override;
        void setAddTrackersEnabled(bool enabled) override;
        QString additionalTrackers() const override;
        void setAdditionalTrackers(const QString &trackers) override;

        bool isIPFilteringEnabled() const override;
        void setIPFilteringEnabled(bool enabled) override;
        Path ipFilterFile() const override;
        void setIPFilterFile(const Path &path) override;

        bool announceToAllTrackers() const override;
        void setAnnounceToAllTrackers(bool val) override;
        bool announceToAllTiers() const override;
        void setAnnounceToAllTiers(bool val) override;

        int peerTurnover() const override;
        void setPeerTurnover(int val) override;
        int peerTurnoverCutoff() const override;
        void setPeerTurnoverCutoff(int val) override;
        int peerTurnoverInterval() const override;
        void setPeerTurnoverInterval(int val) override;
        int requestQueueSize() const override;
        void setRequestQueueSize(int val) override;
        int asyncIOThreadsCount() const override;
        void setAsyncIOThreadsCount(int num) override;
        int hashingThreadsCount() const override;
        void setHashingThreadsCount(int num) override;
        int filePoolSize() const override;
        void setFilePoolSize(int size) override;
        int checkingMemUsageSize() const override;
        void setCheckingMemUsageSize(int size) override;
        int diskCacheSize() const override;
        void setDiskCacheSize(int size) override;
        int diskCacheTTL() const override;
        void setDiskCacheTTL(int ttl) override;
        qint64 diskQueueSize() const override;
        void setDiskQueueSize(qint64 size) override;
        DiskIOType diskIOType() const override;
        void setDiskIOType(DiskIOType type) override;
        DiskIOReadMode diskIOReadMode() const override;
        void setDiskIOReadMode(DiskIOReadMode mode) override;
        DiskIOWriteMode diskIOWriteMode() const override;
        void setDiskIOWriteMode(DiskIOWriteMode mode) override;
        bool isCoalesceReadWriteEnabled() const override;
        void setCoalesceReadWriteEnabled(bool enabled) override;
        bool isPieceExtentAffinityEnabled() const override;
        void setPieceExtentAffinityEnabled(bool enabled) override;
        bool isSuggestModeEnabled() const override;
        void setSuggestModeEnabled(bool enabled) override;
        int sendBufferWatermark() const override;
        void setSendBufferWatermark(int value) override;
        int sendBufferLowWatermark() const override;
        void setSendBufferLowWatermark(int value) override;
        int sendBufferWatermarkFactor() const override;
        void setSendBufferWatermarkFactor(int value) override;
        int connectionSpeed() const override;
        void setConnectionSpeed(int value) override;
        int socketSendBufferSize() const override;
        void setSocketSendBufferSize(int value) override;
        int socketReceiveBufferSize() const override;
        void setSocketReceiveBufferSize(int value) override;
        int socketBacklogSize() const override;
        void setSocketBacklogSize(int value) override;
        bool isAnonymousModeEnabled() const override;
        void setAnonymousModeEnabled(bool enabled) override;

        bool isQueueingSystemEnabled() const override;
        void setQueueingSystemEnabled(bool enabled) override;
        bool ignoreSlowTorrentsForQueueing() const override;
        void setIgnoreSlowTorrentsForQueueing(bool ignore) override;
        int slowTorrentsDownloadRate() const override;
        void setSlowTorrentsDownloadRate(int rateInKibiBytes) override;
        int slowTorrentsUploadRate() const override;
        void setSlowTorrentsUploadRate(int rateInKibiBytes) override;
        int slowTorrentsInactivityTimer() const override;
        void setSlowTorrentsInactivityTimer(int timeInSeconds) override;

        int outgoingPortsMin() const override;
        void setOutgoingPortsMin(int min) override;
        int outgoingPortsMax() const override;
        void setOutgoingPortsMax(int max) override;
        int upnpLeaseDuration() const override;
        void setUPnPLeaseDuration(int duration) override;
        int peerToS() const override;
        void setPeerToS(int value) override;

        bool ignoreLimitsOnLAN() const override;
        void setIgnoreLimitsOnLAN(bool ignore) override;
        bool includeOverheadInLimits() const override;
        void setIncludeOverheadInLimits(bool include) override;

        QString announceIP() const override;
        void setAnnounceIP(const QString &ip) override;
        int announcePort() const override;
        void setAnnouncePort(int port) override;
        int maxConcurrentHTTPAnnounces() const override;
        void setMaxConcurrentHTTPAnnounces(int value) override;
        bool isReannounceWhenAddressChangedEnabled() const override;
        void setReannounceWhenAddressChangedEnabled(bool enabled) override;
        void reannounceToAllTrackers() const override;

        int stopTrackerTimeout() const override;
        void setStopTrackerTimeout(int value) override;

        int maxConnections() const override;
        void setMaxConnections(int max) override;
        int maxConnectionsPerTorrent() const override;
        void setMaxConnectionsPerTorrent(int max) override;
        int maxUploads() const override;
        void setMaxUploads(int max) override;
        int maxUploadsPerTorrent() const override;
        void setMaxUploadsPerTorrent(int max) override;

        int maxActiveDownloads() const override;
        void setMaxActiveDownloads(int max) override;
        int maxActiveUploads() const override;
        void setMaxActiveUploads(int max) override;
        int maxActiveTorrents() const override;
        void setMaxActiveTorrents(int max) override;

        BTProtocol btProtocol() const override;
        void setBTProtocol(BTProtocol protocol) override;
        bool isUTPRateLimited() const override;
        void setUTPRateLimited(bool limited) override;
        MixedModeAlgorithm utpMixedMode() const override;
        void setUtpMixedMode(MixedModeAlgorithm mode) override;
        bool isIDNSupportEnabled() const override;
        void setIDNSupportEnabled(bool enabled) override;
        bool isMultiConnectionsPerIpEnabled() const override;
        void setMultiConnectionsPerIpEnabled(bool enabled) override;
        bool validateHTTPSTrackerCertificate() const override;
        void setValidateHTTPSTrackerCertificate(bool enabled) override;
        bool isSSRFMitigationEnabled() const override;
        void setSSRFMitigationEnabled(bool enabled) override;
        bool blockPeersOnPrivilegedPorts() const override;
        void setBlockPeersOnPrivilegedPorts(bool enabled) override;
        bool isTrackerFilteringEnabled() const override;
        void setTrackerFilteringEnabled(bool enabled) override;

        bool isExcludedFileNamesEnabled() const override;
        void setExcludedFileNamesEnabled(bool enabled) override;
        QStringList excludedFileNames() const override;
        void setExcludedFileNames(const QStringList &newList) override;
        void filterExcludedFiles(const PathList &filePaths, QList<DownloadPriority> &priorities) const override;

        QStringList bannedIPs() const override;
        void setBannedIPs(const QStringList &newList) override;

        ResumeDataStorageType resumeDataStorageType() const override;
        void setResumeDataStorageType(ResumeDataStorageType type) override;
        bool isMergeTrackersEnabled() const override;
        void setMergeTrackersEnabled(bool enabled) override;
        bool isStartPaused() const override;
        void setStartPaused(bool value) override;
        TorrentContentRemoveOption torrentContentRemoveOption() const override;
        void setTorrentContentRemoveOption(TorrentContentRemoveOption option) override;

        bool isRestored() const override;

        bool isPaused() const override;
        void pause() override;
        void resume() override;

        Torrent *getTorrent(const TorrentID &id) const override;
        Torrent *findTorrent(const InfoHash &infoHash) const override;
        QList<Torrent *> torrents() const override;
        qsizetype torrentsCount() const override;

        const SessionStatus &status() const override;
        const CacheStatus &cacheStatus() const override;

        bool isListening() const override;

        bool isKnownTorrent(const InfoHash &infoHash) const override;
        bool addTorrent(const TorrentDescriptor &source, const AddTorrentParams &params) override;

        QString lastExternalIPv4Address() const override;
        QString lastExternalIPv6Address() const override;

        // The engine this session drives; torrent objects keep it.
        lt::session *nativeSession() const;
        // The complete engine settings the session's own settings make.
        lt::settings_pack loadLTSettings();

        // Calls of the torrent objects
        void handleTorrentNameChanged(TorrentImpl *torrent) override;
        void handleTorrentSavePathChanged(TorrentImpl *torrent) override;
        void handleTorrentCategoryChanged(TorrentImpl *torrent, const QString &oldCategory) override;
        void handleTorrentTagAdded(TorrentImpl *torrent, const Tag &tag) override;
        void handleTorrentTagRemoved(TorrentImpl *torrent, const Tag &tag) override;
        void handleTorrentSavingModeChanged(TorrentImpl *torrent) override;
        void handleTorrentTrackersChanged(TorrentImpl *torrent) override;
        void handleTorrentChecked(TorrentImpl *torrent) override;
        void handleTorrentResumeDataRequested(TorrentImpl *torrent) override;
        void handleTorrentResumeDataReady(TorrentImpl *torrent, const LoadTorrentParams &data) override;
        void handleTorrentInfoHashChanged(TorrentImpl *torrent, const InfoHash &prevInfoHash) override;
        void handleTorrentStarted(TorrentImpl *torrent) override;
        void handleTorrentStopped(TorrentImpl *torrent) override;
        void handleTorrentFinished(TorrentImpl *torrent) override;
        void handleTorrentMetadataReceived(TorrentImpl *torrent) override;
        void handleTorrentShareLimitChanged(TorrentImpl *torrent) override;
        void handleTorrentStorageMovingStateChanged(TorrentImpl *torrent) override;
        void handleTorrentTrackersAdded(TorrentImpl *torrent, const QList<TrackerEntry> &newTrackers) override;
        void handleTorrentTrackersRemoved(TorrentImpl *torrent, const QStringList &deletedTrackers) override;
        void handleTorrentUrlSeedsAdded(TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds) override;
        void handleTorrentUrlSeedsRemoved(TorrentImpl *torrent, const QList<QUrl> &urlSeeds) override;
        bool addMoveTorrentStorageJob(TorrentImpl *torrent, const Path &newPath, StorageMoveMode mode, StorageMoveContext context) override;
        void findIncompleteFiles(const TorrentInfo &torrentInfo, const Path &savePath
                , const Path &downloadPath, const PathList &filePaths = {}) const override;

        // Runs a job on the session's one-thread pool, one job at a time in submission order.
        void invokeAsync(std::function<void ()> job, std::function<void ()> onMainThread = {}) override;
        Session *session() const override;

    signals:
        void addTorrentAlertsReceived(qsizetype count);

    private slots:
        void configureDeferred();
        void readAlerts();
        void enqueueRefresh();
        void generateResumeData();
        void fileSearchFinished(const BitTorrent::TorrentID &id, const Path &savePath, const PathList &fileNames);

    private:
        Q_INVOKABLE void configure();

        void initializeNativeSession();
        void configureComponents();
        void configurePeerClasses();
        void applyNetworkInterfacesSettings(lt::settings_pack &settingsPack);
        QStringList getListeningIPs() const;
        void configureListeningInterface();
        void applyBandwidthLimits();
        void enableBandwidthScheduler();
        class ResumeSessionContext;

        struct StorageMoveJob;

        void prepareStartup();
        void drainLoadedResumeData(ResumeSessionContext *context);
        void restoreLoadedTorrent(ResumeSessionContext *context);
        void finishStartup(ResumeSessionContext *context);
        void completeStartup();
        void retireMigrationSource();
        void saveResumeData();
        void saveTorrentsQueue();

        LoadTorrentParams buildLoadTorrentParams(const AddTorrentParams &addTorrentParams);
        TorrentImpl *instantiateTorrent(const lt::torrent_handle &nativeHandle, const LoadTorrentParams &params);
        void startStorageMove(const StorageMoveJob &job);
        void finishStorageMove(const Path &newPath);
        QString moveJobTorrentName(const lt::torrent_handle &torrentHandle) const;
        void processFinishedTorrents();
        void processTorrentShareLimits(TorrentImpl *torrent);
        void resetTrackerEntryStatuses(TorrentImpl *torrent);
        void exportTorrentFile(const Torrent *torrent, const Path &folderPath);
        void checkWakeup();

        void initMetrics();
        void loadStatistics();
        void saveStatistics();

        void fetchPendingAlerts(lt::time_duration time = lt::time_duration::zero());
        void handleAlert(const lt::alert *alert);
        void dispatchTorrentAlert(const lt::torrent_alert *alert);
        void handleStateUpdateAlert(const lt::state_update_alert *alert);
        void handleAddTorrentAlert(const lt::add_torrent_alert *alert);
        void handleSessionStatsAlert(const lt::session_stats_alert *alert);
        void handleStorageMovedAlert(const lt::storage_moved_alert *alert);
        void handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert);
        void handleListenSucceededAlert(const lt::listen_succeeded_alert *alert);
        void handleListenFailedAlert(const lt::listen_failed_alert *alert);
        void handlePeerBanAlert(const lt::peer_ban_alert *alert);
        void handleUrlSeedAlert(const lt::url_seed_alert *alert);
        void handleFileErrorAlert(const lt::file_error_alert *alert);
        void handleExternalIPAlert(const lt::external_ip_alert *alert);
        void handlePortmapWarningAlert(const lt::portmap_error_alert *alert);
        void handlePortmapAlert(const lt::portmap_alert *alert);
        void handlePeerBlockedAlert(const lt::peer_blocked_alert *alert);
        void handleTorrentNeedCertAlert(const lt::torrent_need_cert_alert *alert);
        void handleI2PAlert(const lt::i2p_alert *alert);
        void handleSessionErrorAlert(const lt::session_error_alert *alert) const;
        void handleAlertsDroppedAlert(const lt::alerts_dropped_alert *alert) const;
        void handleSocks5Alert(const lt::socks5_alert *alert) const;

        void setSpeedLimit(CachedSettingValue<int> &setting, int limit, bool inForce);

        void loadCategories();
        void storeCategories() const;
        void upgradeCategories();
        // The category's own option, else the nearest ancestor's, else the session's.
        CategoryOptions::DownloadPathOption categoryDownloadPathOption(const QString &categoryName
                , const std::optional<CategoryOptions::DownloadPathOption> &option) const;
        void storeTags();

        void populateAdditionalTrackers();
        void populateAdditionalTrackersFromURL();
        void setAdditionalTrackersFromURL(const QString &trackers);
        void updateTrackersFromURL();

        void populateExcludedFileNamesRegExpList();

        // Settings: all but StartPaused are read once, here, in this order.
        // The free-disk-space check reads the default save path from a worker thread.
        mutable QReadWriteLock m_defaultSavePathLock;
        CachedSettingValue<Path> m_defaultSavePath;
        CachedSettingValue<Path> m_tempPath;
        CachedSettingValue<bool> m_isTempPathEnabled;
        CachedSettingValue<bool> m_isSubcategoriesEnabled;
        CachedSettingValue<bool> m_useCategoryPathsInManualMode;
        CachedSettingValue<bool> m_isAutoTMMDisabledByDefault;
        CachedSettingValue<bool> m_isDisableAutoTMMWhenCategoryChanged;
        CachedSettingValue<bool> m_isDisableAutoTMMWhenDefaultSavePathChanged;
        CachedSettingValue<bool> m_isDisableAutoTMMWhenCategorySavePathChanged;
        CachedSettingValue<bool> m_isAddTorrentToTopOfQueue;
        CachedSettingValue<bool> m_isAddTorrentStopped;
        CachedSettingValue<Torrent::StopCondition> m_torrentStopCondition;
        CachedSettingValue<TorrentContentLayout> m_torrentContentLayout;
        CachedSettingValue<bool> m_isAppendExtensionEnabled;
        CachedSettingValue<bool> m_isUnwantedFolderEnabled;
        CachedSettingValue<bool> m_isPreallocationEnabled;
        CachedSettingValue<Path> m_torrentExportDirectory;
        CachedSettingValue<Path> m_finishedTorrentExportDirectory;
        CachedSettingValue<bool> m_isExcludedFileNamesEnabled;
        CachedSettingValue<QStringList> m_excludedFileNames;
        CachedSettingValue<bool> m_isMergeTrackersEnabled;
        CachedSettingValue<TorrentContentRemoveOption> m_torrentContentRemoveOption;
        CachedSettingValue<QStringList> m_storedTags;
        CachedSettingValue<int> m_globalDownloadSpeedLimit;
        CachedSettingValue<int> m_globalUploadSpeedLimit;
        CachedSettingValue<int> m_altGlobalDownloadSpeedLimit;
        CachedSettingValue<int> m_altGlobalUploadSpeedLimit;
        CachedSettingValue<bool> m_isAltGlobalSpeedLimitEnabled;
        CachedSettingValue<bool> m_isBandwidthSchedulerEnabled;
        CachedSettingValue<bool> m_ignoreLimitsOnLAN;
        CachedSettingValue<bool> m_includeOverheadInLimits;
        CachedSettingValue<bool> m_isQueueingEnabled;
        CachedSettingValue<int> m_maxActiveDownloads;
        CachedSettingValue<int> m_maxActiveUploads;
        CachedSettingValue<int> m_maxActiveTorrents;
        CachedSettingValue<bool> m_ignoreSlowTorrentsForQueueing;
        CachedSettingValue<int> m_slowTorrentsDownloadRate;
        CachedSettingValue<int> m_slowTorrentsUploadRate;
        CachedSettingValue<int> m_slowTorrentsInactivityTimer;
        CachedSettingValue<int> m_maxActiveCheckingTorrents;
        CachedSettingValue<qreal> m_globalMaxRatio;
        CachedSettingValue<int> m_globalMaxSeedingMinutes;
        CachedSettingValue<int> m_globalMaxInactiveSeedingMinutes;
        CachedSettingValue<ShareLimitAction> m_shareLimitAction;
        CachedSettingValue<bool> m_isAnnounceToAllTrackers;
        CachedSettingValue<bool> m_isAnnounceToAllTiers;
        CachedSettingValue<QString> m_announceIP;
        CachedSettingValue<int> m_announcePort;
        CachedSettingValue<int> m_maxConcurrentHTTPAnnounces;
        CachedSettingValue<bool> m_isReannounceWhenAddressChangedEnabled;
        CachedSettingValue<int> m_stopTrackerTimeout;
        CachedSettingValue<bool> m_isAddTrackersEnabled;
        CachedSettingValue<QString> m_additionalTrackers;
        CachedSettingValue<bool> m_isAddTrackersFromURLEnabled;
        CachedSettingValue<QString> m_additionalTrackersURL;
        CachedSettingValue<int> m_refreshInterval;
        CachedSettingValue<int> m_saveResumeDataInterval;
        CachedSettingValue<int> m_saveStatisticsInterval;
        CachedSettingValue<int> m_shutdownTimeout;
        CachedSettingValue<bool> m_isPerformanceWarningEnabled;
        CachedSettingValue<ResumeDataStorageType> m_resumeDataStorageType;
        CachedSettingValue<bool> m_isTrackerEnabled;
        CachedSettingValue<int> m_port;
        CachedSettingValue<bool> m_isSSLEnabled;
        CachedSettingValue<int> m_sslPort;
        CachedSettingValue<QString> m_networkInterface;
        CachedSettingValue<QString> m_networkInterfaceName;
        CachedSettingValue<QString> m_networkInterfaceAddress;
        CachedSettingValue<int> m_outgoingPortsMin;
        CachedSettingValue<int> m_outgoingPortsMax;
        CachedSettingValue<int> m_upnpLeaseDuration;
        CachedSettingValue<int> m_peerToS;
        CachedSettingValue<int> m_maxConnections;
        CachedSettingValue<int> m_maxUploads;
        CachedSettingValue<int> m_maxConnectionsPerTorrent;
        CachedSettingValue<int> m_maxUploadsPerTorrent;
        CachedSettingValue<BTProtocol> m_btProtocol;
        CachedSettingValue<bool> m_isUTPRateLimited;
        CachedSettingValue<MixedModeAlgorithm> m_utpMixedMode;
        CachedSettingValue<int> m_encryption;
        CachedSettingValue<bool> m_isAnonymousModeEnabled;
        CachedSettingValue<bool> m_isDHTEnabled;
        CachedSettingValue<bool> m_isLSDEnabled;
        CachedSettingValue<bool> m_isPeXEnabled;
        CachedSettingValue<QString> m_dhtBootstrapNodes;
        CachedSettingValue<ChokingAlgorithm> m_chokingAlgorithm;
        CachedSettingValue<SeedChokingAlgorithm> m_seedChokingAlgorithm;
        CachedSettingValue<int> m_connectionSpeed;
        CachedSettingValue<int> m_requestQueueSize;
        CachedSettingValue<int> m_peerTurnover;
        CachedSettingValue<int> m_peerTurnoverCutoff;
        CachedSettingValue<int> m_peerTurnoverInterval;
        CachedSettingValue<bool> m_isIDNSupportEnabled;
        CachedSettingValue<bool> m_isMultiConnectionsPerIpEnabled;
        CachedSettingValue<bool> m_validateHTTPSTrackerCertificate;
        CachedSettingValue<bool> m_isSSRFMitigationEnabled;
        CachedSettingValue<bool> m_blockPeersOnPrivilegedPorts;
        CachedSettingValue<bool> m_isProxyPeerConnectionsEnabled;
        CachedSettingValue<bool> m_isIPFilteringEnabled;
        CachedSettingValue<Path> m_ipFilterFile;
        CachedSettingValue<bool> m_isTrackerFilteringEnabled;
        CachedSettingValue<QStringList> m_bannedIPs;
        CachedSettingValue<bool> m_isI2PEnabled;
        CachedSettingValue<QString> m_i2pAddress;
        CachedSettingValue<int> m_i2pPort;
        CachedSettingValue<bool> m_isI2PMixedMode;
        CachedSettingValue<int> m_i2pInboundQuantity;
        CachedSettingValue<int> m_i2pOutboundQuantity;
        CachedSettingValue<int> m_i2pInboundLength;
        CachedSettingValue<int> m_i2pOutboundLength;
        CachedSettingValue<int> m_asyncIOThreadsCount;
        CachedSettingValue<int> m_hashingThreadsCount;
        CachedSettingValue<int> m_filePoolSize;
        CachedSettingValue<int> m_checkingMemUsageSize;
        CachedSettingValue<int> m_diskCacheSize;
        CachedSettingValue<int> m_diskCacheTTL;
        CachedSettingValue<qint64> m_diskQueueSize;
        CachedSettingValue<DiskIOType> m_diskIOType;
        CachedSettingValue<DiskIOReadMode> m_diskIOReadMode;
        CachedSettingValue<DiskIOWriteMode> m_diskIOWriteMode;
        CachedSettingValue<bool> m_isCoalesceReadWriteEnabled;
        CachedSettingValue<bool> m_isPieceExtentAffinityEnabled;
        CachedSettingValue<bool> m_isSuggestModeEnabled;
        CachedSettingValue<int> m_sendBufferWatermark;
        CachedSettingValue<int> m_sendBufferLowWatermark;
        CachedSettingValue<int> m_sendBufferWatermarkFactor;
        CachedSettingValue<int> m_socketSendBufferSize;
        CachedSettingValue<int> m_socketReceiveBufferSize;
        CachedSettingValue<int> m_socketBacklogSize;
        SettingValue<bool> m_startPaused;

        std::unique_ptr<lt::session> m_nativeSession;
        NativeSessionExtension *m_nativeSessionExtension = nullptr;
        bool m_deferredConfigureScheduled = false;
        bool m_IPFilteringConfigured = false;
        bool m_listenInterfaceConfigured = false;
        bool m_isRestored = false;
        bool m_isPaused = false;
        bool m_wasPexEnabled = false;
        int m_numResumeData = 0;
        bool m_torrentsQueueChanged = false;
        bool m_needSaveTorrentsQueue = false;
        bool m_refreshEnqueued = false;
        QElapsedTimer m_statisticsLastUpdateTimer;
        bool m_isStatisticsDirty = false;
        qint64 m_previouslyUploaded = 0;
        qint64 m_previouslyDownloaded = 0;
        QTimer *m_resumeDataTimer = nullptr;
        QPointer<BandwidthScheduler> m_bwScheduler;
        std::unique_ptr<QThread, Utils::ThreadDeleter> m_ioThread;
        QThreadPool *m_asyncWorker = nullptr;
        ResumeDataStorage *m_resumeDataStorage = nullptr;
        // The store that restoring moved the torrents from, until it is set aside.
        ResumeDataStorage *m_migrationSourceStorage = nullptr;
        int m_migrationUnmovedCount = 0;
        // The file that marks a migration into the database as unfinished.
        Path m_migrationMarker;
        // Set by the configured store's writer thread once the migrated
        // records are on disk; -1 until then.
        std::atomic<int> m_migrationFailedWriteCount = -1;
        FileSearcher *m_fileSearcher = nullptr;
        QHash<TorrentID, lt::torrent_handle> m_downloadedMetadata;
        QHash<TorrentID, TorrentImpl *> m_torrents;
        QHash<TorrentID, TorrentImpl *> m_hybridTorrentsByAltID;
        QHash<TorrentID, LoadTorrentParams> m_loadingTorrents;
        // Loading torrents that the engine is asked for only once their file search ends.
        QSet<TorrentID> m_loadingTorrentsAwaitingSearch;
        QHash<TorrentID, TorrentID> m_changedTorrentIDs;
        std::vector<lt::alert *> m_alerts;
        qsizetype m_receivedAddTorrentAlertsCount = 0;
        QList<Torrent *> m_loadedTorrents;
        QSet<TorrentID> m_recentErroredTorrents;
        QTimer *m_recentErroredTorrentsTimer = nullptr;
        std::array<int, 23> m_metricIndices {};
        lt::time_point m_statsLastTimestamp = lt::clock_type::now();
        SessionStatus m_status;
        CacheStatus m_cacheStatus;
        QString m_lastExternalIPv4Address;
        QString m_lastExternalIPv6Address;
        QElapsedTimer m_wakeupCheckTimestamp;
        // Guarded: a torrent removed before the batch ends is skipped.
        QList<QPointer<TorrentImpl>> m_pendingFinishedTorrents;
        // The head job runs in the engine; the others wait.
        QList<StorageMoveJob> m_moveStorageQueue;
        QMap<QString, CategoryOptions> m_categories;
        // The categories were migrated from the old settings key at this start.
        bool m_needUpgradeDownloadPath = false;
        // Known tags; kept in the settings as a list of texts.
        TagSet m_tags;
        QList<TrackerEntry> m_additionalTrackerEntries;
        QString m_additionalTrackersFromURL;
        QList<TrackerEntry> m_additionalTrackerEntriesFromURL;
        QTimer *m_updateTrackersFromURLTimer = nullptr;
        QList<QRegularExpression> m_excludedFileNamesRegExpList;
    };
}
