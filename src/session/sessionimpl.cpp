#include "sessionimpl.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "core/fs.h"
#include "core/logger.h"
#include "core/memory.h"
#include "core/random.h"
#include "engine/bandwidthscheduler.h"
#include "engine/nativesessionextension.h"
#include "resume/resumedatastorage.h"
#include "tracker/tracker.h"
#include "network/portforwarder.h"
#include "network/proxyconfigurationmanager.h"
#include "session/additionaltrackers.h"
#include "session/categorynames.h"
#include "session/categorystore.h"
#include "session/engineconfigurator.h"
#include "session/excludedfilenames.h"
#include "session/filesearcher.h"
#include "session/metadatadownloader.h"
#include "session/portforwarderimpl.h"
#include "session/recordflusher.h"
#include "session/sessionalerthandler.h"
#include "session/sessionipfilter.h"
#include "session/sessionportmapper.h"
#include "session/sessionsettingadjust.h"
#include "session/sessionstatistics.h"
#include "session/sharelimits.h"
#include "session/startuprestorer.h"
#include "session/storagemovequeue.h"
#include "session/tagstore.h"
#include "session/torrentadder.h"
#include "session/torrentexport.h"
#include "session/torrentqueue.h"
#include "session/torrentregistry.h"
#include "session/torrentremover.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentextensiondata.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace BitTorrent::SessionSettingAdjust;

namespace
{
    // About as many torrents as restoring hands the engine at a time.
    const int RESTORED_TORRENTS_BATCH_SIZE = 50;

    // The torrents keep the paths they have now as their own.
    void switchToManualMode(const QHash<TorrentID, TorrentImpl *> &torrents, const QSet<QString> &categories)
    {
        for (TorrentImpl *torrent : torrents)
        {
            if (categories.contains(torrent->category()))
                torrent->setAutoTMMEnabled(false);
        }
    }

    QString toOnOff(const bool value)
    {
        return value ? SessionImpl::tr("ON") : SessionImpl::tr("OFF");
    }

    QString encryptionText(const int encryption)
    {
        switch (encryption)
        {
        case 0:
            return SessionImpl::tr("ON");
        case 1:
            return SessionImpl::tr("FORCED");
        default:
            return SessionImpl::tr("OFF");
        }
    }

    int speedLimitToKiB(const int limit)
    {
        if (limit <= 0)
            return 0;
        if (limit <= 1024)
            return 1;
        return limit / 1024;
    }
}

SessionImpl::SessionImpl(QObject *parent)
    : Session(parent)
#define ZDX_SESSION_SETTING_INIT(Type, Member, Getter, Setter, Key, Default, Adjust, Access, OnChange, ...) \
    , m_##Member(SettingDecl<Type> {Key, Default, Adjust}, settingAction(&SessionImpl::OnChange))
    ZDX_SESSION_SETTINGS(ZDX_SESSION_SETTING_INIT)
#undef ZDX_SESSION_SETTING_INIT
    , m_startPaused(u"BitTorrent/Session/StartPaused"_s)
    , m_isPaused(isStartPaused())
    , m_wasPexEnabled(m_isPeXEnabled.get())
    , m_recordFlusher(new RecordFlusher(this))
    , m_registry(std::make_unique<TorrentRegistry>())
    , m_moveQueue(std::make_unique<StorageMoveQueue>(*m_registry
        , [this](const TorrentID &id, const lt::torrent_handle &handle, const Path &newPath)
        {
            m_remover->handleMovesFinished(id, handle, newPath);
        }
        , [this](std::function<void ()> proceed)
        {
            m_recordFlusher->afterWritten([proceed = std::move(proceed)](int) { proceed(); });
        }))
    , m_engineConfigurator(std::make_unique<EngineConfigurator>(*this))
    , m_alertHandler(std::make_unique<SessionAlertHandler>(*this, *m_registry, *m_moveQueue))
    , m_ipFilter(std::make_unique<SessionIPFilter>(*this))
    , m_portMapper(std::make_unique<SessionPortMapper>(*this))
    , m_resumeDataTimer(new QTimer(this))
    , m_ioThread(new QThread)
    , m_asyncWorker(new QThreadPool(this))
{
    m_asyncWorker->setMaxThreadCount(1);
    m_asyncWorker->setObjectName(u"SessionImpl m_asyncWorker"_s);

    m_alerts.reserve(1024);

    // A fresh profile gets its own random listening ports, kept from then on.
    if (port() < 0)
        m_port.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
    if (sslPort() < 0)
    {
        m_sslPort.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
        while (m_sslPort.get() == port())
            m_sslPort.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
    }

    initializeNativeSession();
    configureComponents();

    m_categories = std::make_unique<CategoryStore>(*this);

    m_tags = std::make_unique<TagStore>(m_storedTags);

    if (isExcludedFileNamesEnabled())
        populateExcludedFileNamesRegExpList();

    if (isBandwidthSchedulerEnabled())
        enableBandwidthScheduler();

    connect(Net::ProxyConfigurationManager::instance(), &Net::ProxyConfigurationManager::proxyConfigurationChanged
        , this, &SessionImpl::configureDeferred);

    m_fileSearcher = new FileSearcher;
    m_fileSearcher->moveToThread(m_ioThread.get());
    connect(m_ioThread.get(), &QThread::finished, m_fileSearcher, &QObject::deleteLater);
    connect(m_fileSearcher, &FileSearcher::searchFinished, this, &SessionImpl::fileSearchFinished);

    m_remover = std::make_unique<TorrentRemover>(*this, *m_registry, *m_moveQueue, m_ioThread.get());

    m_ioThread->setObjectName(u"SessionImpl m_ioThread"_s);
    m_ioThread->start();

    m_queue = std::make_unique<TorrentQueue>(*m_registry);
    // Before restoring: only the global limits count at first.
    m_shareLimits = std::make_unique<ShareLimits>(*this, *m_registry);
    m_shareLimits->updateSeedingLimitTimer();

    m_statistics = std::make_unique<SessionStatistics>();

    // Registers itself as the port forwarder; deleted by the destructor.
    new PortForwarderImpl(this);
    enableTracker(isTrackerEnabled());

    m_restorer = std::make_unique<StartupRestorer>(*this, *m_registry, *m_categories);
    m_resumeDataStorage = m_restorer->start([this] { completeStartup(); });

    m_additionalTrackerLists = std::make_unique<AdditionalTrackers>(*this);
    m_adder = std::make_unique<TorrentAdder>(*this, *m_registry, *m_additionalTrackerLists);
    m_metadataDownloader = std::make_unique<MetadataDownloader>(*this, *m_registry, *m_additionalTrackerLists);
}

SessionImpl::~SessionImpl()
{
    m_nativeSession->pause();

    const int timeout = shutdownTimeout();
    const QDeadlineTimer deadline = (timeout < 0)
        ? QDeadlineTimer(QDeadlineTimer::Forever)
        : QDeadlineTimer(std::chrono::seconds(timeout), Qt::CoarseTimer);

    if (m_torrentsQueueChanged)
    {
        m_nativeSession->post_torrent_updates({});
        m_torrentsQueueChanged = false;
        m_needSaveTorrentsQueue = true;
    }

    // Torrents still waiting for their turn are in the engine's hands as
    // those handed over already.
    m_adder->submitAllWaiting();
    saveResumeData();
    m_statistics->save();

    // Both use the engine, so they go before it.
    m_ipFilter.reset();
    delete Net::PortForwarder::instance();

    // Nothing may use the engine from the pool once it is being torn down.
    m_asyncWorker->clear();
    m_asyncWorker->waitForDone();

    m_nativeSession->set_alert_notify([] {});
    auto *nativeSessionProxy = new lt::session_proxy(m_nativeSession->abort());
    m_nativeSession.reset();

    delete m_resumeDataStorage;
    m_resumeDataStorage = nullptr;
    // The store's last report of writes on disk (the migration waits for it)
    // is still in the queue, which no event loop works through any more.
    QCoreApplication::sendPostedEvents(m_recordFlusher, QEvent::MetaCall);
    m_restorer->finishMigrationAtShutdown();

    LogMsg(tr("Saving resume data completed."));

    // Destroying the proxy blocks until the engine has shut down.
    auto *sessionTerminateThread = QThread::create([nativeSessionProxy] { delete nativeSessionProxy; });
    sessionTerminateThread->setObjectName(u"~SessionImpl sessionTerminateThread"_s);
    connect(sessionTerminateThread, &QThread::finished, sessionTerminateThread, &QObject::deleteLater);
    sessionTerminateThread->start();
    if (sessionTerminateThread->wait(deadline))
        LogMsg(tr("BitTorrent session successfully finished."));
    else
        LogMsg(tr("Session shutdown timed out."));
}

void SessionImpl::saveResumeData()
{
    for (TorrentImpl *torrent : m_registry->torrents())
    {
        // A change made since the last event-loop turn is still a queued
        // request of the torrent; most of them (names, limits, tags) are no
        // modification to the engine and would be lost to the request below.
        QCoreApplication::sendPostedEvents(torrent, QEvent::MetaCall);
        torrent->requestResumeData(lt::torrent_handle::only_if_modified);
    }

    m_moveQueue->dropWaitingJobs();

    QElapsedTimer timer;
    timer.start();
    // A move of a large torrent to a slow disk must not hold the exit forever.
    QElapsedTimer moveTimer;
    moveTimer.start();
    bool isWaitingForMove = true;
    const auto isMoving = [this, &isWaitingForMove] { return isWaitingForMove && !m_moveQueue->isEmpty(); };

    while ((m_numResumeData > 0) || isMoving() || m_needSaveTorrentsQueue)
    {
        const std::chrono::seconds waitTime {5};
        const std::chrono::milliseconds expireTime {std::chrono::seconds(30)};
        const std::chrono::milliseconds moveExpireTime {std::chrono::seconds(60)};
        if (isMoving() && moveTimer.hasExpired(moveExpireTime.count()))
        {
            LogMsg(tr("Stopped waiting for the running torrent move."), Log::Warning);
            isWaitingForMove = false;
            timer.start();
            continue;
        }
        if (timer.hasExpired(expireTime.count()) && !isMoving())
        {
            LogMsg(tr("Aborted saving resume data. Number of outstanding torrents: %1").arg(QString::number(m_numResumeData))
                , Log::Critical);
            break;
        }

        fetchPendingAlerts(waitTime);

        bool hasWantedAlert = false;
        bool hasMoveEnded = false;
        for (const lt::alert *alert : m_alerts)
        {
            switch (alert->type())
            {
            case lt::storage_moved_alert::alert_type:
            case lt::storage_moved_failed_alert::alert_type:
                hasMoveEnded = true;
                hasWantedAlert = true;
                break;
            case lt::save_resume_data_alert::alert_type:
            case lt::save_resume_data_failed_alert::alert_type:
            case lt::state_update_alert::alert_type:
                hasWantedAlert = true;
                break;
            default:
                break;
            }

            m_alertHandler->handle(alert);
        }

        // A torrent whose move ended asks for its resume data (its new path)
        // on the next event-loop turn, which does not come any more.
        if (hasMoveEnded)
        {
            for (TorrentImpl *torrent : m_registry->torrents())
                QCoreApplication::sendPostedEvents(torrent, QEvent::MetaCall);
        }

        if (hasWantedAlert)
            timer.start();
    }
}

// Settings

Path SessionImpl::defaultSavePath() const
{
    const QReadLocker locker {&m_defaultSavePathLock};
    return m_defaultSavePath.get();
}

void SessionImpl::setDefaultSavePath(const Path &path)
{
    const Path newPath = path.isAbsolute()
            ? path : (specialFolderLocation(SpecialFolder::Downloads) / path);
    if (newPath == defaultSavePath())
        return;

    if (isDisableAutoTMMWhenDefaultSavePathChanged())
    {
        // Torrents whose paths derive from the default save path stay where they are.
        switchToManualMode(m_registry->torrents(), m_categories->categoriesBelowDefaultSavePath());
    }

    {
        // Not held while the torrents ask for their paths: the lock is not recursive.
        const QWriteLocker locker {&m_defaultSavePathLock};
        m_defaultSavePath.update(newPath);
    }

    for (TorrentImpl *torrent : m_registry->torrents())
        torrent->handleSavePathsChanged();
}

void SessionImpl::setTempPath(const Path &path)
{
    const Path newPath = path.isAbsolute()
            ? path : (defaultSavePath() / Path(u"temp"_s) / path);
    if (newPath == tempPath())
        return;

    if (isDisableAutoTMMWhenDefaultSavePathChanged())
    {
        // Torrents whose download paths derive from the temporary path stay where they are.
        switchToManualMode(m_registry->torrents(), m_categories->categoriesBelowTempPath());
    }

    m_tempPath.update(newPath);

    for (TorrentImpl *torrent : m_registry->torrents())
        torrent->handleSavePathsChanged();
}

void SessionImpl::setSubcategoriesEnabled(const bool value)
{
    if (value == isSubcategoriesEnabled())
        return;

    if (value)
        m_categories->expandAll();
    else
        m_categories->reload();

    m_isSubcategoriesEnabled.update(value);
    emit subcategoriesSupportChanged();
}

QString SessionImpl::dhtBootstrapNodes() const
{
    const QString nodes = m_dhtBootstrapNodes.get();
    return nodes.isEmpty() ? DEFAULT_DHT_BOOTSTRAP_NODES : nodes;
}

void SessionImpl::setPeXEnabled(const bool enabled)
{
    // The peer-exchange plug-in is added when the engine is created, so a
    // change takes effect at the next start only.
    m_isPeXEnabled.update(enabled);
    if (m_wasPexEnabled != enabled)
        LogMsg(tr("Restart is required to toggle Peer Exchange (PeX) support"), Log::Warning);
}

void SessionImpl::setAdditionalTrackersURL(const QString &url)
{
    if (url == additionalTrackersURL())
        return;

    m_additionalTrackersURL.update(url.trimmed());
    if (isAddTrackersFromURLEnabled())
        m_additionalTrackerLists->updateFromURL();
}

QString SessionImpl::additionalTrackersFromURL() const
{
    return m_additionalTrackerLists->listFromURL();
}

int SessionImpl::globalDownloadSpeedLimit() const
{
    return m_globalDownloadSpeedLimit.get() * 1024;
}

void SessionImpl::setGlobalDownloadSpeedLimit(const int limit)
{
    if (limit == globalDownloadSpeedLimit())
        return;
    setSpeedLimit(m_globalDownloadSpeedLimit, limit, !isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::globalUploadSpeedLimit() const
{
    return m_globalUploadSpeedLimit.get() * 1024;
}

void SessionImpl::setGlobalUploadSpeedLimit(const int limit)
{
    if (limit == globalUploadSpeedLimit())
        return;
    setSpeedLimit(m_globalUploadSpeedLimit, limit, !isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::alternativeGlobalDownloadSpeedLimit() const
{
    return m_altGlobalDownloadSpeedLimit.get() * 1024;
}

void SessionImpl::setAlternativeGlobalDownloadSpeedLimit(const int limit)
{
    if (limit == alternativeGlobalDownloadSpeedLimit())
        return;
    setSpeedLimit(m_altGlobalDownloadSpeedLimit, limit, isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::alternativeGlobalUploadSpeedLimit() const
{
    return m_altGlobalUploadSpeedLimit.get() * 1024;
}

void SessionImpl::setAlternativeGlobalUploadSpeedLimit(const int limit)
{
    if (limit == alternativeGlobalUploadSpeedLimit())
        return;
    setSpeedLimit(m_altGlobalUploadSpeedLimit, limit, isAlternativeGlobalSpeedLimitEnabled());
}

void SessionImpl::setSpeedLimit(CachedSettingValue<int> &setting, const int limit, const bool inForce)
{
    setting.update(setting.adjusted(speedLimitToKiB(limit)));
    if (inForce)
        configureDeferred();
}

int SessionImpl::downloadSpeedLimit() const
{
    return isAlternativeGlobalSpeedLimitEnabled()
        ? alternativeGlobalDownloadSpeedLimit()
        : globalDownloadSpeedLimit();
}

void SessionImpl::setDownloadSpeedLimit(const int limit)
{
    if (isAlternativeGlobalSpeedLimitEnabled())
        setAlternativeGlobalDownloadSpeedLimit(limit);
    else
        setGlobalDownloadSpeedLimit(limit);
}

int SessionImpl::uploadSpeedLimit() const
{
    return isAlternativeGlobalSpeedLimitEnabled()
        ? alternativeGlobalUploadSpeedLimit()
        : globalUploadSpeedLimit();
}

void SessionImpl::setUploadSpeedLimit(const int limit)
{
    if (isAlternativeGlobalSpeedLimitEnabled())
        setAlternativeGlobalUploadSpeedLimit(limit);
    else
        setGlobalUploadSpeedLimit(limit);
}

void SessionImpl::setNetworkInterface(const QString &iface)
{
    if (isSingleListeningValue(iface, INTERFACE_REFUSED))
        m_networkInterface.update(iface);
}

void SessionImpl::setNetworkInterfaceAddress(const QString &address)
{
    if (isSingleListeningValue(address, ADDRESS_REFUSED))
        m_networkInterfaceAddress.update(address);
}

int SessionImpl::asyncIOThreadsCount() const
{
    return std::clamp(m_asyncIOThreadsCount.get(), 1, 1024);
}

void SessionImpl::setAsyncIOThreadsCount(const int num)
{
    if (num == asyncIOThreadsCount())
        return;
    m_asyncIOThreadsCount.update(num);
    configureDeferred();
}

int SessionImpl::hashingThreadsCount() const
{
    return std::clamp(m_hashingThreadsCount.get(), 1, 1024);
}

void SessionImpl::setHashingThreadsCount(const int num)
{
    if (num == hashingThreadsCount())
        return;
    m_hashingThreadsCount.update(num);
    configureDeferred();
}

void SessionImpl::reannounceToAllTrackers() const
{
    for (const TorrentImpl *torrent : m_registry->torrents())
    {
        try
        {
            torrent->nativeHandle().force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
        }
        catch (const std::exception &)
        {
            // The torrent is being removed: it has nobody left to announce to.
        }
    }
}

// Applied even when unchanged, so that switching it on again takes up a new
// tracker port.
void SessionImpl::setTrackerEnabled(const bool enabled)
{
    m_isTrackerEnabled.update(enabled);
    enableTracker(isTrackerEnabled());
}

void SessionImpl::enableTracker(const bool enable)
{
    if (enable)
    {
        if (!m_tracker)
            m_tracker = new Tracker(this);

        // It logs whether it listens.
        m_tracker->start();
    }
    else
    {
        delete m_tracker;
    }

    const QString profile = u"embeddedTracker"_s;
    Net::PortForwarder *portForwarder = Net::PortForwarder::instance();
    if (!portForwarder)
        return;
    const Preferences *prefs = Preferences::instance();
    if (enable && prefs->isTrackerPortForwardingEnabled())
        portForwarder->setPorts(profile, {static_cast<quint16>(prefs->trackerPort())});
    else
        portForwarder->removePorts(profile);
}

void SessionImpl::setBTProtocol(const BTProtocol protocol)
{
    m_btProtocol.update(m_btProtocol.adjusted(protocol));
}

bool SessionImpl::isStartPaused() const
{
    return m_startPaused.get(false);
}

void SessionImpl::setStartPaused(const bool value)
{
    m_startPaused.setValue(value);
}

// What a change of a setting sets off

std::function<void ()> SessionImpl::settingAction(const SettingAction action)
{
    if (action == &SessionImpl::noAction)
        return {};
    return [this, action] { (this->*action)(); };
}

void SessionImpl::refreshTorrentSavePaths()
{
    for (TorrentImpl *torrent : m_registry->torrents())
        torrent->handleSavePathsChanged();
}

void SessionImpl::notifyAppendExtensionToggled()
{
    for (TorrentImpl *torrent : m_registry->torrents())
        torrent->handleAppendExtensionToggled();
}

void SessionImpl::notifyUnwantedFolderToggled()
{
    for (TorrentImpl *torrent : m_registry->torrents())
        torrent->handleUnwantedFolderToggled();
}

void SessionImpl::applyExcludedFileNamesEnabled()
{
    if (isExcludedFileNamesEnabled())
        populateExcludedFileNamesRegExpList();
    else
        m_excludedFileNamesRegExpList.clear();
}

void SessionImpl::applyAlternativeSpeedLimitMode()
{
    applyBandwidthLimits();
    emit speedLimitModeChanged(isAlternativeGlobalSpeedLimitEnabled());
}

void SessionImpl::applyBandwidthSchedulerEnabled()
{
    if (isBandwidthSchedulerEnabled())
        enableBandwidthScheduler();
    else
        delete m_bwScheduler;
}

void SessionImpl::applyQueueingSystemEnabled()
{
    configureDeferred();

    if (isQueueingSystemEnabled())
    {
        m_torrentsQueueChanged = true;
    }
    else
    {
        if (m_resumeDataStorage)
            m_resumeDataStorage->storeQueue({});
        m_torrentsQueueChanged = false;
        m_needSaveTorrentsQueue = false;
    }

    for (TorrentImpl *torrent : m_registry->torrents())
        torrent->handleQueueingModeChanged();
}

void SessionImpl::applyAddTrackersFromURLEnabled()
{
    m_additionalTrackerLists->applyURLEnabled();
}

void SessionImpl::reloadAdditionalTrackers()
{
    m_additionalTrackerLists->reloadList();
}

void SessionImpl::applySaveResumeDataInterval()
{
    if (const int interval = saveResumeDataInterval(); interval < 1)
    {
        m_resumeDataTimer->stop();
    }
    else
    {
        m_resumeDataTimer->setInterval(std::chrono::minutes(interval));
        m_resumeDataTimer->start();
    }
}

void SessionImpl::applyListeningPortChange()
{
    configureListeningInterface();
    if (isReannounceWhenAddressChangedEnabled())
        reannounceToAllTrackers();
}

void SessionImpl::applyMaxConnectionsPerTorrent()
{
    const int max = maxConnectionsPerTorrent();
    for (const TorrentImpl *torrent : m_registry->torrents())
    {
        try
        {
            torrent->nativeHandle().set_max_connections(max);
        }
        catch (const std::exception &)
        {
            // The torrent is being removed: there is no limit left to set.
        }
    }
}

void SessionImpl::applyMaxUploadsPerTorrent()
{
    const int max = maxUploadsPerTorrent();
    for (const TorrentImpl *torrent : m_registry->torrents())
    {
        try
        {
            torrent->nativeHandle().set_max_uploads(max);
        }
        catch (const std::exception &)
        {
            // The torrent is being removed: there is no limit left to set.
        }
    }
}

void SessionImpl::applyEncryption()
{
    configureDeferred();
    LogMsg(tr("Encryption support: %1").arg(encryptionText(encryption())), Log::Info);
}

void SessionImpl::applyAnonymousMode()
{
    configureDeferred();
    LogMsg(tr("Anonymous mode: %1").arg(toOnOff(isAnonymousModeEnabled())), Log::Info);
}

void SessionImpl::applyDHTEnabled()
{
    configureDeferred();
    LogMsg(tr("Distributed Hash Table (DHT) support: %1").arg(toOnOff(isDHTEnabled())), Log::Info);
}

void SessionImpl::applyLSDEnabled()
{
    configureDeferred();
    LogMsg(tr("Local Peer Discovery support: %1").arg(toOnOff(isLSDEnabled())), Log::Info);
}

void SessionImpl::applyIPFilteringEnabled()
{
    m_IPFilteringConfigured = false;
    configureDeferred();
}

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

// Start-up

void SessionImpl::completeStartup()
{
    if (!m_isPaused)
        m_nativeSession->resume();

    // An outstanding status answer re-arms the refresh by itself.
    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();

    m_statistics->startSaveTimer();

    connect(m_resumeDataTimer, &QTimer::timeout, this, &SessionImpl::generateResumeData);
    if (const int interval = saveResumeDataInterval(); interval > 0)
    {
        m_resumeDataTimer->setInterval(std::chrono::minutes(interval));
        m_resumeDataTimer->start();
    }

    auto *wakeupCheckTimer = new QTimer(this);
    connect(wakeupCheckTimer, &QTimer::timeout, this, &SessionImpl::checkWakeup);
    m_wakeupCheckTimestamp.start();
    wakeupCheckTimer->start(std::chrono::seconds(30));

    m_isRestored = true;
    emit startupProgressUpdated(100);
    emit restored();

    // Reading and handing over the stored torrents took much memory for a
    // while: it goes back once the burst is over.
    Utils::Memory::releaseFreedHeapLater();
}

void SessionImpl::findIncompleteFiles(const TorrentInfo &torrentInfo, const Path &savePath
        , const Path &downloadPath, const PathList &filePaths) const
{
    const auto searchId = TorrentID::fromInfoHash(torrentInfo.infoHash());
    const PathList originalFileNames = filePaths.isEmpty() ? torrentInfo.filePaths() : filePaths;
    // Read here: the search runs on the I/O thread, which must not read
    // what the main thread writes.
    const bool appendExtension = isAddExtensionToIncompleteFilesEnabled();
    QMetaObject::invokeMethod(m_fileSearcher
            , [searcher = m_fileSearcher, searchId, originalFileNames, savePath, downloadPath, appendExtension]
    {
        searcher->search(searchId, originalFileNames, savePath, downloadPath, appendExtension);
    });
}

void SessionImpl::fileSearchFinished(const TorrentID &id, const Path &savePath, const PathList &fileNames)
{
    if (TorrentImpl *torrent = m_registry->get(id))
    {
        torrent->handleFileSearchFinished(savePath, fileNames);
        return;
    }

    LoadTorrentParams *params = m_registry->takeAwaitingSearch(id);
    if (!params)
        return;

    lt::add_torrent_params &p = params->nativeParams;
    p.save_path = savePath.toString().toStdString();
    const TorrentInfo torrentInfo {*p.ti};
    const QList<lt::file_index_t> nativeIndexes = torrentInfo.nativeIndexes();
    const qsizetype count = std::min(fileNames.size(), nativeIndexes.size());
    for (qsizetype i = 0; i < count; ++i)
        p.renamed_files[nativeIndexes[i]] = fileNames[i].toString().toStdString();

    m_adder->submit(id);
}

void SessionImpl::saveTorrentsQueue()
{
    QList<TorrentID> queue;
    for (const TorrentImpl *torrent : m_registry->torrents())
    {
        const int queuePos = torrent->queuePosition();
        if (queuePos < 0)
            continue;

        if (queuePos >= queue.size())
            queue.resize(queuePos + 1);
        queue[queuePos] = torrent->id();
    }

    m_resumeDataStorage->storeQueue(queue);
    m_needSaveTorrentsQueue = false;
}

// Status refresh and periodic work

void SessionImpl::postTorrentUpdatesUnlessEnqueued()
{
    if (!m_refreshEnqueued)
    {
        m_nativeSession->post_torrent_updates();
        m_refreshEnqueued = true;
    }
}

void SessionImpl::handleResumeDataAnswered()
{
    --m_numResumeData;
}

void SessionImpl::enqueueRefresh()
{
    // The interval is read at each arming: a change applies to the next cycle.
    QTimer::singleShot(refreshInterval(), Qt::CoarseTimer, this, [this]
    {
        m_nativeSession->post_torrent_updates();
        m_nativeSession->post_session_stats();

        if (m_torrentsQueueChanged)
        {
            m_torrentsQueueChanged = false;
            m_needSaveTorrentsQueue = true;
        }
    });

    m_refreshEnqueued = true;
}

void SessionImpl::checkWakeup()
{
    // A gap far beyond the timer's period means the machine was asleep.
    if (m_wakeupCheckTimestamp.elapsed() > 100000)
    {
        LogMsg(tr("System wake-up event detected. Re-announcing to all the trackers..."));
        reannounceToAllTrackers();
    }

    m_wakeupCheckTimestamp.start();
}

// Pause, resume and run-state events

void SessionImpl::pause()
{
    if (m_isPaused)
        return;

    // While restoring the engine is still paused; only the wish is kept.
    if (isRestored())
    {
        m_nativeSession->pause();

        for (TorrentImpl *torrent : m_registry->torrents())
            resetTrackerEntryStatuses(torrent);
    }

    m_isPaused = true;
    emit paused();
}

void SessionImpl::resume()
{
    if (!m_isPaused)
        return;

    if (isRestored())
        m_nativeSession->resume();

    m_isPaused = false;
    emit resumed();
}

void SessionImpl::handleTorrentStarted(TorrentImpl *torrent)
{
    LogMsg(tr("Torrent resumed. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentStarted(torrent);
}

// A stopped torrent announces nothing: its trackers lose their statuses.
void SessionImpl::resetTrackerEntryStatuses(TorrentImpl *torrent)
{
    torrent->resetTrackerEntryStatuses();

    const QList<TrackerEntryStatus> trackers = torrent->trackers();
    QHash<QString, TrackerEntryStatus> updatedTrackers;
    updatedTrackers.reserve(trackers.size());
    for (const TrackerEntryStatus &status : trackers)
        updatedTrackers.insert(status.url, status);
    emit trackerEntryStatusesUpdated(torrent, updatedTrackers);
}

void SessionImpl::handleTorrentStopped(TorrentImpl *torrent)
{
    resetTrackerEntryStatuses(torrent);

    LogMsg(tr("Torrent stopped. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentStopped(torrent);
}

void SessionImpl::handleTorrentFinished(TorrentImpl *torrent)
{
    m_pendingFinishedTorrents.append(torrent);
}

void SessionImpl::processFinishedTorrents()
{
    if (m_pendingFinishedTorrents.isEmpty())
        return;

    const QList<QPointer<TorrentImpl>> finishedTorrents = std::exchange(m_pendingFinishedTorrents, {});
    for (const QPointer<TorrentImpl> &torrent : finishedTorrents)
    {
        // A torrent removed since it finished is skipped.
        if (!torrent)
            continue;

        LogMsg(tr("Torrent download finished. Torrent: \"%1\"").arg(torrent->name()));
        emit torrentFinished(torrent);

        if (!torrent)
            continue;

        if (const Path exportPath = finishedTorrentExportDirectory(); !exportPath.isEmpty())
            exportTorrentFile(torrent, exportPath);

        processTorrentShareLimits(torrent);
    }

    for (const TorrentImpl *torrent : m_registry->torrents())
    {
        if (!(torrent->isFinished() || torrent->isStopped() || torrent->isErrored()))
            return;
    }

    emit allTorrentsFinished();
}

void SessionImpl::handleTorrentMetadataReceived(TorrentImpl *torrent)
{
    if (const Path exportDirectory = torrentExportDirectory(); !exportDirectory.isEmpty())
        exportTorrentFile(torrent, exportDirectory);

    emit torrentMetadataReceived(torrent);
}

// Session statistics

void SessionImpl::handleSessionStatsAlert(const lt::session_stats_alert *alert)
{
    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();

    const lt::span<const std::int64_t> counters = alert->counters();
    if (m_statistics->update(lt::total_microseconds(alert->timestamp().time_since_epoch())
            , {counters.data(), static_cast<std::size_t>(counters.size())}, saveStatisticsInterval()))
    {
        emit statsUpdated();
    }
}

const SessionStatus &SessionImpl::status() const
{
    return m_statistics->status();
}

const CacheStatus &SessionImpl::cacheStatus() const
{
    return m_statistics->cacheStatus();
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

// Excluded file names

void SessionImpl::populateExcludedFileNamesRegExpList()
{
    m_excludedFileNamesRegExpList = compileExcludedFileNamePatterns(excludedFileNames());
}

void SessionImpl::filterExcludedFiles(const PathList &filePaths, QList<DownloadPriority> &priorities) const
{
    if (!isExcludedFileNamesEnabled())
        return;

    const QList<QRegularExpression> patterns = m_excludedFileNamesRegExpList;
    applyExcludedFileNamePatterns(patterns, filePaths, priorities);
}

// The engine

void SessionImpl::initializeNativeSession()
{
    lt::session_params sessionParams = m_engineConfigurator->sessionParams();
    const QString peerId = QString::fromStdString(sessionParams.settings.get_str(lt::settings_pack::peer_fingerprint));
    const QString userAgent = QString::fromStdString(sessionParams.settings.get_str(lt::settings_pack::user_agent));
    m_nativeSession = std::make_unique<lt::session>(std::move(sessionParams), lt::session::paused);

    LogMsg(tr("Peer ID: \"%1\"").arg(peerId), Log::Info);
    LogMsg(tr("HTTP User-Agent: \"%1\"").arg(userAgent), Log::Info);
    LogMsg(tr("Distributed Hash Table (DHT) support: %1").arg(toOnOff(isDHTEnabled())), Log::Info);
    LogMsg(tr("Local Peer Discovery support: %1").arg(toOnOff(isLSDEnabled())), Log::Info);
    LogMsg(tr("Peer Exchange (PeX) support: %1").arg(toOnOff(isPeXEnabled())), Log::Info);
    LogMsg(tr("Anonymous mode: %1").arg(toOnOff(isAnonymousModeEnabled())), Log::Info);
    LogMsg(tr("Encryption support: %1").arg(encryptionText(encryption())), Log::Info);

    m_nativeSession->set_alert_notify([this]
    {
        QMetaObject::invokeMethod(this, &SessionImpl::readAlerts, Qt::QueuedConnection);
    });

    m_nativeSession->add_extension(&lt::create_smart_ban_plugin);
    m_nativeSession->add_extension(&lt::create_ut_metadata_plugin);
    if (isPeXEnabled())
        m_nativeSession->add_extension(&lt::create_ut_pex_plugin);

    auto nativeSessionExtension = std::make_shared<NativeSessionExtension>();
    m_nativeSession->add_extension(nativeSessionExtension);
    m_nativeSessionExtension = nativeSessionExtension.get();
}

void SessionImpl::configureDeferred()
{
    if (m_deferredConfigureScheduled)
        return;

    m_deferredConfigureScheduled = true;
    QMetaObject::invokeMethod(this, qOverload<>(&SessionImpl::configure), Qt::QueuedConnection);
}

void SessionImpl::configure()
{
    m_nativeSession->apply_settings(loadLTSettings());
    configureComponents();

    m_deferredConfigureScheduled = false;
}

void SessionImpl::configureComponents()
{
    m_engineConfigurator->applyPeerClasses(*m_nativeSession);

    if (!m_IPFilteringConfigured)
    {
        if (isIPFilteringEnabled())
            m_ipFilter->enable();
        else
            m_ipFilter->disable();
        m_IPFilteringConfigured = true;
    }
}

// Listening interfaces

void SessionImpl::configureListeningInterface()
{
    m_engineConfigurator->invalidateListeningInterfaces();
    configureDeferred();
}

lt::settings_pack SessionImpl::loadLTSettings()
{
    return m_engineConfigurator->settingsPack();
}

// Bandwidth limits

void SessionImpl::applyBandwidthLimits()
{
    lt::settings_pack settingsPack;
    settingsPack.set_int(lt::settings_pack::download_rate_limit, downloadSpeedLimit());
    settingsPack.set_int(lt::settings_pack::upload_rate_limit, uploadSpeedLimit());
    m_nativeSession->apply_settings(std::move(settingsPack));
}

void SessionImpl::enableBandwidthScheduler()
{
    if (!m_bwScheduler)
    {
        m_bwScheduler = new BandwidthScheduler(this);
        connect(m_bwScheduler.data(), &BandwidthScheduler::bandwidthLimitRequested
            , this, &SessionImpl::setAlternativeGlobalSpeedLimitEnabled);
    }
    m_bwScheduler->start();
}

// Alerts

void SessionImpl::readAlerts()
{
    fetchPendingAlerts();

    if (!isRestored())
        m_loadedTorrents.reserve(RESTORED_TORRENTS_BATCH_SIZE);

    for (const lt::alert *alert : m_alerts)
        m_alertHandler->handle(alert);

    if (m_receivedAddTorrentAlertsCount > 0)
    {
        emit addTorrentAlertsReceived(m_receivedAddTorrentAlertsCount);
        m_receivedAddTorrentAlertsCount = 0;

        if (!m_loadedTorrents.isEmpty())
        {
            if (isRestored())
                m_torrentsQueueChanged = true;

            emit torrentsLoaded(m_loadedTorrents);
            m_loadedTorrents.clear();
        }
    }

    processFinishedTorrents();
}

void SessionImpl::fetchPendingAlerts(const std::chrono::milliseconds wait)
{
    if (wait > std::chrono::milliseconds::zero())
        m_nativeSession->wait_for_alert(wait);

    m_alerts.clear();
    m_nativeSession->pop_alerts(&m_alerts);
}

void SessionImpl::handleStateUpdateAlert(const lt::state_update_alert *alert)
{
    QList<Torrent *> updatedTorrents;
    updatedTorrents.reserve(static_cast<qsizetype>(alert->status.size()));

    for (const lt::torrent_status &status : alert->status)
    {
        TorrentImpl *torrent = m_registry->get(TorrentID::fromInfoHash(status.info_hashes));
        if (!torrent)
            continue;

        torrent->handleStateUpdate(status);
        updatedTorrents.append(torrent);
    }

    if (!updatedTorrents.isEmpty())
        emit torrentsUpdated(updatedTorrents);

    if (m_needSaveTorrentsQueue)
        saveTorrentsQueue();

    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();
}

