/*
 * Turns one table of settings into cached members and accessors, and ties the libtorrent session
 * to the objects that work around it. ZDX_SESSION_SETTINGS is expanded twice in the class, for
 * accessors and for members, so the two stay in step. A request such as adding a torrent goes
 * through a thin method to a collaborator; the engine answers later with an alert, whose handler
 * consults the registry and creates the torrent object. Torrent objects then report back through
 * the TorrentHost overrides. The restored flag decides whether a fresh object is treated as
 * restored or as newly added.
 */
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <memory>
#include <vector>

#include <libtorrent/fwd.hpp>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QReadWriteLock>
#include <QSet>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/path.h"
#include "core/threaddeleter.h"
#include "session/session.h"
#include "torrent/torrenthost.h"
#include "torrent/storagemovecontext.h"
#include "torrent/storagemovemode.h"
#include "session/sessionsettingslist.h"
#include "settings/cachedsettingvalue.h"
#include "settings/settingvalue.h"

class QThread;
class QThreadPool;
class QTimer;

class BandwidthScheduler;
class FileSearcher;
class NativeSessionExtension;

// What SessionImpl generates from each row of ZDX_SESSION_SETTINGS: its cached
// value, and the accessors that the row's Access names.
#define ZDX_SESSION_SETTING_MEMBER(Type, Member, ...) CachedSettingValue<Type> m_##Member;
// Pastes the row's Access word onto the macro prefix to pick one of the variants below: a row with
// Access Port ends up in ZDX_SESSION_SETTING_ACCESSORS_Port. Key, Default and Adjust are accepted
// but dropped here. A new Access word needs a macro of that name, otherwise the class body does
// not compile.
#define ZDX_SESSION_SETTING_ACCESSORS(Type, Member, Getter, Setter, Key, Default, Adjust, Access, ...) \
    ZDX_SESSION_SETTING_ACCESSORS_##Access(Type, Member, Getter, Setter)
// The generated getter reads the cached member and takes no lock. Because of the override, a row
// needs a virtual of exactly this name and type in a base class.
#define ZDX_SESSION_SETTING_GETTER(Type, Member, Getter) \
    Type Getter() const override { return m_##Member.get(); }
#define ZDX_SESSION_SETTING_SETTER(Type, Member, Setter) \
    void Setter(SettingParam<Type> value) override { m_##Member.update(value); }
#define ZDX_SESSION_SETTING_ACCESSORS_Plain(Type, Member, Getter, Setter) \
    ZDX_SESSION_SETTING_GETTER(Type, Member, Getter) ZDX_SESSION_SETTING_SETTER(Type, Member, Setter)
// Runs the value through the member's own adjusted() first, so update() receives the adjusted
// value and not what the caller passed.
#define ZDX_SESSION_SETTING_ACCESSORS_Adjusted(Type, Member, Getter, Setter) \
    ZDX_SESSION_SETTING_GETTER(Type, Member, Getter) \
    void Setter(SettingParam<Type> value) override { m_##Member.update(m_##Member.adjusted(value)); }
// Ports are never negative, while the fallback of a port that a fresh profile
// has yet to choose is: accepts() alone would let that fallback through.
#define ZDX_SESSION_SETTING_ACCESSORS_Port(Type, Member, Getter, Setter) \
    ZDX_SESSION_SETTING_GETTER(Type, Member, Getter) \
    void Setter(SettingParam<Type> value) override \
    { \
        if ((value >= 0) && m_##Member.accepts(value)) \
            m_##Member.update(value); \
    }
// A row of this kind gets no setter here; if the interface has one, it must be declared by hand in
// the class.
#define ZDX_SESSION_SETTING_ACCESSORS_GetOnly(Type, Member, Getter, Setter) ZDX_SESSION_SETTING_GETTER(Type, Member, Getter)
#define ZDX_SESSION_SETTING_ACCESSORS_SetOnly(Type, Member, Getter, Setter) ZDX_SESSION_SETTING_SETTER(Type, Member, Setter)
// Expands to nothing, yet the row still gets its cached member from the member macro. The
// accessors that the interface demands are then written by hand in the class body.
#define ZDX_SESSION_SETTING_ACCESSORS_Custom(Type, Member, Getter, Setter)
#define ZDX_SESSION_SETTING_ACCESSORS_Internal(Type, Member, Getter, Setter)

namespace BitTorrent
{
    class AdditionalTrackers;
    class CategoryStore;
    class EngineConfigurator;
    class SessionAlertHandler;
    class SessionIPFilter;
    class SessionPortMapper;
    class SessionStatistics;
    class StartupRestorer;
    class MetadataDownloader;
    class RecordFlusher;
    class ShareLimits;
    class StorageMoveQueue;
    class TagStore;
    class Tracker;
    class TorrentAdder;
    class TorrentQueue;
    class TorrentRegistry;
    class TorrentRemover;

    class ResumeDataStorage;
    class TorrentImpl;
    // Declaring it is enough even though instantiateTorrent takes it by value: a declaration may
    // name an incomplete parameter type, while the definition and its callers need the full
    // struct.
    struct LoadTorrentParams;

    // The one implementation of the session and of the torrents' host: owns the
    // engine, the torrents and the collaborators that keep each concern (the
    // registry, adding, restoring, storage moves, categories and tags, engine
    // configuration, alerts, statistics, extra trackers), and delegates to them.
    // Lives on the main thread.
    class SessionImpl final : public Session, public TorrentHost
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SessionImpl)

    public:
        explicit SessionImpl(QObject *parent = nullptr);
        // Has to be defined in a source file that includes the collaborators' headers: the
        // unique_ptr members below point to types that are only declared here, and deleting those
        // needs the complete types.
        ~SessionImpl() override;

        // The plain accessors of the settings; those with logic of their own follow.
        ZDX_SESSION_SETTINGS(ZDX_SESSION_SETTING_ACCESSORS)

        Path defaultSavePath() const override;
        // The generated setters take no lock, whereas this path is also read from a worker thread,
        // which is what m_defaultSavePathLock is for.
        void setDefaultSavePath(const Path &path) override;
        void setTempPath(const Path &path) override;

        QStringList categories() const override;
        CategoryOptions categoryOptions(const QString &categoryName) const override;
        Path categorySavePath(const QString &categoryName) const override;
        Path categorySavePath(const QString &categoryName, const CategoryOptions &options) const override;
        Path categoryDownloadPath(const QString &categoryName) const override;
        Path categoryDownloadPath(const QString &categoryName, const CategoryOptions &options) const override;
        bool addCategory(const QString &name, const CategoryOptions &options) override;
        bool editCategory(const QString &name, const CategoryOptions &options) override;
        bool removeCategory(const QString &name) override;
        void setSubcategoriesEnabled(bool value) override;

        // An empty useAutoTMM is a third state beside true and false: the caller has made no
        // choice. Do not collapse it to false on the way.
        Path suggestedSavePath(const QString &categoryName, std::optional<bool> useAutoTMM) const override;
        Path suggestedDownloadPath(const QString &categoryName, std::optional<bool> useAutoTMM) const override;

        TagSet tags() const override;
        bool hasTag(const Tag &tag) const override;
        bool addTag(const Tag &tag) override;
        bool removeTag(const Tag &tag) override;



        QString dhtBootstrapNodes() const override;
        void setPeXEnabled(bool enabled) override;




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


        void setIPFilterFile(const Path &path) override;
        void setBannedIPs(const QStringList &newList) override;
        void banIP(const QString &ip) override;

        void setNetworkInterface(const QString &iface) override;
        void setNetworkInterfaceAddress(const QString &address) override;





        int asyncIOThreadsCount() const override;
        void setAsyncIOThreadsCount(int num) override;
        int hashingThreadsCount() const override;
        void setHashingThreadsCount(int num) override;




        void reannounceToAllTrackers() const override;

        void setTrackerEnabled(bool enabled) override;




        void setBTProtocol(BTProtocol protocol) override;

        // Returns its result through priorities, which is changed in place.
        void filterExcludedFiles(const PathList &filePaths, QList<DownloadPriority> &priorities) const override;


        // Written by hand because its value lies in a SettingValue outside the generated list, not
        // in a cached member.
        bool isStartPaused() const override;
        void setStartPaused(bool value) override;

        // While this is false, instantiateTorrent takes each torrent for a restored one: it is not
        // moved to the top of the queue, not exported and not announced with torrentAdded. The
        // flag may therefore turn true only after the last stored torrent has its object, or that
        // torrent would be exported and announced as new.
        bool isRestored() const override { return m_isRestored; }

        bool isPaused() const override { return m_isPaused; }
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
        // For a torrent handed to the engine, no object exists yet when this returns. It is made
        // once the engine's answer reaches handleAddTorrentAlert, so callers learn the outcome
        // from torrentAdded or addTorrentFailed.
        bool addTorrent(const TorrentDescriptor &source, const AddTorrentParams &params) override;
        bool removeTorrent(const TorrentID &id, TorrentRemoveOption deleteOption) override;
        void afterRecordsWritten(QObject *context, std::function<void ()> proceed) override;
        RecordFlusher &recordFlusher() const;
        ResumeDataStorage *resumeDataStorage() const { return m_resumeDataStorage; }
        bool downloadMetadata(const TorrentDescriptor &torrentDescr) override;
        // A cancellation can overtake the engine's confirmation. handleAddTorrentAlert then finds
        // no download to give the handle to, sees the cancelled mark in the registry and removes
        // the torrent from the engine.
        bool cancelDownloadMetadata(const TorrentID &id) override;

        void increaseTorrentsQueuePos(const QList<TorrentID> &ids) override;
        void decreaseTorrentsQueuePos(const QList<TorrentID> &ids) override;
        void topTorrentsQueuePos(const QList<TorrentID> &ids) override;
        void bottomTorrentsQueuePos(const QList<TorrentID> &ids) override;

        QString lastExternalIPv4Address() const override;
        QString lastExternalIPv6Address() const override;

        // The engine this session drives; torrent objects keep it.
        lt::session *nativeSession() const { return m_nativeSession.get(); }
        // The complete engine settings the session's own settings make.
        lt::settings_pack loadLTSettings();

        // Calls of the port forwarder: each only posts a job to the worker.
        void enablePortMapping();
        void disablePortMapping();
        void addMappedPorts(const QSet<quint16> &ports);
        void removeMappedPorts(const QSet<quint16> &ports);

        // For the collaborators
        TorrentRemover &torrentRemover() const { return *m_remover; }
        // Dereferences without a check, so it must not be called before the object is made, and
        // this collaborator is the last in the order of making.
        MetadataDownloader &metadataDownloader() const { return *m_metadataDownloader; }
        ShareLimits &shareLimits() const { return *m_shareLimits; }
        bool hasCategory(const QString &name) const;
        // Tells the two kinds of answer apart by the TorrentExtensionData in the alert's userdata:
        // without it, the answer belongs to a metadata download. On an error it deletes that
        // record and emits addTorrentFailed only for an ID that is still loading, which it asks
        // before dropRefused is called. On success it takes the loading entry out of the registry
        // and passes it to instantiateTorrent; if there is no entry, no object is made.
        void handleAddTorrentAlert(const lt::add_torrent_alert *alert);
        void handleStateUpdateAlert(const lt::state_update_alert *alert);
        void handleSessionStatsAlert(const lt::session_stats_alert *alert);
        // A requested resume-data record arrived or failed.
        void handleResumeDataAnswered();
        void saveTorrentsQueue();
        // Asks for the torrents' states now, unless a refresh is waiting anyway.
        void postTorrentUpdatesUnlessEnqueued();

        // Calls of the torrent objects
        void handleTorrentNameChanged(TorrentImpl *torrent) override;
        void handleTorrentChanged(TorrentImpl *torrent) override;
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
        // The override is const but has to hand out a mutable Session. The cast is valid as long
        // as the SessionImpl object itself was not created const.
        Session *session() const override { return const_cast<SessionImpl *>(this); }

    signals:
        void addTorrentAlertsReceived(qsizetype count);

    private slots:
        void configureDeferred();
        void readAlerts();
        void enqueueRefresh();
        void generateResumeData();
        // The parameter type is spelled with its namespace because moc records types as written,
        // and string-based connections compare that text.
        void fileSearchFinished(const BitTorrent::TorrentID &id, const Path &savePath, const PathList &fileNames);

    private:
        // Q_INVOKABLE lets the meta-object system call this private method by name. A renamed
        // method would break such a call at run time, not at compile time.
        Q_INVOKABLE void configure();

        void initializeNativeSession();
        void configureComponents();
        void configureListeningInterface();
        void applyBandwidthLimits();
        void enableBandwidthScheduler();

        void completeStartup();
        void saveResumeData();

        // Reads addToTopOfQueue before params is moved into the new TorrentImpl, whose parent is
        // this session. The torrent enters the registry and the share limits before torrentAdded
        // is emitted, so a slot can already look it up. Only once the session is restored does it
        // ask for a first record with the metadata and export the torrent file, the latter if the
        // metadata is there and an export directory is set.
        TorrentImpl *instantiateTorrent(const lt::torrent_handle &nativeHandle, LoadTorrentParams params);
        void processFinishedTorrents();
        void processTorrentShareLimits(TorrentImpl *torrent);
        void resetTrackerEntryStatuses(TorrentImpl *torrent);
        void checkWakeup();

        // The default is zero milliseconds, so a plain call asks for no waiting. A longer wait is
        // spent on the main thread.
        void fetchPendingAlerts(std::chrono::milliseconds wait = {});

        // Takes the setting by reference, so one routine can serve several integer limits.
        void setSpeedLimit(CachedSettingValue<int> &setting, int limit, bool inForce);
        void populateExcludedFileNamesRegExpList();

        // What a setting's change sets off (ZDX_SESSION_SETTINGS names them).
        using SettingAction = void (SessionImpl::*)();
        // Actions have no parameters, so an action that needs the new value must read it from its
        // setting.
        std::function<void ()> settingAction(SettingAction action);
        // Gives rows without a follow-up a real function to name, so that no null member pointer
        // is needed.
        void noAction() {}
        void refreshTorrentSavePaths();
        void notifyAppendExtensionToggled();
        void notifyUnwantedFolderToggled();
        void applyExcludedFileNamesEnabled();
        void applyAlternativeSpeedLimitMode();
        void applyBandwidthSchedulerEnabled();
        void applyQueueingSystemEnabled();
        void applyAddTrackersFromURLEnabled();
        void reloadAdditionalTrackers();
        void applySaveResumeDataInterval();
        void applyListeningPortChange();
        void applyMaxConnectionsPerTorrent();
        void applyMaxUploadsPerTorrent();
        void applyEncryption();
        void applyAnonymousMode();
        void applyDHTEnabled();
        void applyLSDEnabled();
        void applyIPFilteringEnabled();
        void updateSeedingLimitTimer();

        // Creates and starts the embedded tracker, or deletes it.
        void enableTracker(bool enable);

        // Settings: all but StartPaused are read once, in the order of the list.
        // The free-disk-space check reads the default save path from a worker thread.
        mutable QReadWriteLock m_defaultSavePathLock;
        // Members are initialised in the order of the rows, whatever order the constructor writes.
        // A default that depends on another setting must therefore come in a later row.
        ZDX_SESSION_SETTINGS(ZDX_SESSION_SETTING_MEMBER)
        SettingValue<bool> m_startPaused;

        // Declared ahead of the collaborators: members are destroyed in reverse order, so unless
        // it is reset earlier, the engine outlives them.
        std::unique_ptr<lt::session> m_nativeSession;
        NativeSessionExtension *m_nativeSessionExtension = nullptr;
        bool m_deferredConfigureScheduled = false;
        bool m_IPFilteringConfigured = false;
        bool m_isRestored = false;
        bool m_isPaused = false;
        bool m_wasPexEnabled = false;
        int m_numResumeData = 0;
        bool m_torrentsQueueChanged = false;
        bool m_needSaveTorrentsQueue = false;
        bool m_refreshEnqueued = false;

        // The collaborators, in the order they are made.
        RecordFlusher *m_recordFlusher = nullptr;
        // The reverse order of destruction also lets a collaborator still reach those made before
        // it while it is being destroyed. Keep this when inserting a new one.
        std::unique_ptr<TorrentRegistry> m_registry;
        std::unique_ptr<StorageMoveQueue> m_moveQueue;
        std::unique_ptr<EngineConfigurator> m_engineConfigurator;
        std::unique_ptr<SessionAlertHandler> m_alertHandler;
        std::unique_ptr<CategoryStore> m_categories;
        std::unique_ptr<TagStore> m_tags;
        std::unique_ptr<SessionStatistics> m_statistics;
        std::unique_ptr<StartupRestorer> m_restorer;
        std::unique_ptr<AdditionalTrackers> m_additionalTrackerLists;
        std::unique_ptr<TorrentAdder> m_adder;
        std::unique_ptr<SessionIPFilter> m_ipFilter;
        // Used by jobs on m_asyncWorker only.
        std::unique_ptr<SessionPortMapper> m_portMapper;
        std::unique_ptr<TorrentQueue> m_queue;
        std::unique_ptr<ShareLimits> m_shareLimits;
        std::unique_ptr<TorrentRemover> m_remover;
        std::unique_ptr<MetadataDownloader> m_metadataDownloader;

        QTimer *m_resumeDataTimer = nullptr;
        QPointer<BandwidthScheduler> m_bwScheduler;
        // QPointer does not own its object and becomes null when the object is deleted, so test it
        // before use.
        QPointer<Tracker> m_tracker;
        // Has its own deleter because a QThread must not be destroyed while it is still running.
        std::unique_ptr<QThread, Utils::ThreadDeleter> m_ioThread;
        // Its single thread is what keeps jobs in submission order and lets them use m_portMapper
        // without a lock. A second thread would break both.
        QThreadPool *m_asyncWorker = nullptr;
        ResumeDataStorage *m_resumeDataStorage = nullptr;
        FileSearcher *m_fileSearcher = nullptr;
        // The alerts belong to libtorrent and stay valid only until the next pop_alerts call. Do
        // not delete them or keep them beyond that.
        std::vector<lt::alert *> m_alerts;
        // Counts answers, not torrents: if 10 were requested and 2 refused, it still rises by 10.
        // Counting successes alone would stop at 8, and a wait for all 10 would not end.
        qsizetype m_receivedAddTorrentAlertsCount = 0;
        // Collects objects in the order of the engine's answers. Refused torrents and metadata
        // downloads are not appended.
        QList<Torrent *> m_loadedTorrents;
        // Invalid until started, so elapsed() means nothing before the first start().
        QElapsedTimer m_wakeupCheckTimestamp;
        // Guarded: a torrent removed before the batch ends is skipped.
        QList<QPointer<TorrentImpl>> m_pendingFinishedTorrents;
        QList<QRegularExpression> m_excludedFileNamesRegExpList;
    };
}
