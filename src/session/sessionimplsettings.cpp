// The session's settings: the accessors with logic of their own, what a
// change of a setting sets off, and the engine's configuration made from them.

#include "sessionimpl.h"

#include <chrono>
#include <exception>
#include <utility>

#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QTimer>

#include "core/logger.h"
#include "engine/bandwidthscheduler.h"
#include "engine/nativesessionextension.h"
#include "resume/resumedatastorage.h"
#include "tracker/tracker.h"
#include "network/portforwarder.h"
#include "session/additionaltrackers.h"
#include "session/categorystore.h"
#include "session/engineconfigurator.h"
#include "session/excludedfilenames.h"
#include "session/sessionipfilter.h"
#include "session/sessionsettingadjust.h"
#include "session/torrentregistry.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace BitTorrent::SessionSettingAdjust;

namespace
{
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

    // Any value other than 0 and 1 reads as OFF.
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

    // Rounds down to whole KiB, but never turns a real limit into 0, which libtorrent takes as
    // unlimited. 500 gives 1 where plain division would give 0, 5000 gives 4, and zero or a
    // negative limit gives 0.
    int speedLimitToKiB(const int limit)
    {
        if (limit <= 0)
            return 0;
        if (limit <= 1024)
            return 1;
        return limit / 1024;
    }
}

// Settings

Path SessionImpl::defaultSavePath() const
{
    // Guards against a writer in setDefaultSavePath(). The returned Path is built before the
    // locker is released, so the caller holds a value of its own.
    const QReadLocker locker {&m_defaultSavePathLock};
    return m_defaultSavePath.get();
}

void SessionImpl::setDefaultSavePath(const Path &path)
{
    // A relative path is taken as lying below the Downloads folder: "films" becomes "films" inside
    // it. The comparison that follows uses the resolved path, so naming the current folder in
    // relative form changes nothing.
    const Path newPath = path.isAbsolute()
            ? path : (specialFolderLocation(SpecialFolder::Downloads) / path);
    if (newPath == defaultSavePath())
        return;

    // Has to come before the update: a torrent switched to manual mode afterwards would take over
    // the new path instead of the one it has.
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
    // A relative path goes into "temp" below the default save path, so "part" becomes "temp/part"
    // there. The result is fixed at this moment: what gets stored is the full path, not the
    // relative one.
    const Path newPath = path.isAbsolute()
            ? path : (defaultSavePath() / Path(u"temp"_s) / path);
    if (newPath == tempPath())
        return;

    // The option for the default save path governs the temporary path as well. As there, the
    // switch to manual mode must precede the update.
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

    // The category store does its work while the setting still has its former value. The signal
    // comes last, so its receivers see both the new value and the adjusted categories.
    if (value)
        m_categories->expandAll();
    else
        m_categories->reload();

    m_isSubcategoriesEnabled.update(value);
    emit subcategoriesSupportChanged();
}

QString SessionImpl::dhtBootstrapNodes() const
{
    // Clearing the setting brings back the built-in nodes; an empty list is never returned for an
    // empty setting.
    const QString nodes = m_dhtBootstrapNodes.get();
    return nodes.isEmpty() ? DEFAULT_DHT_BOOTSTRAP_NODES : nodes;
}

void SessionImpl::setPeXEnabled(const bool enabled)
{
    // The peer-exchange plug-in is added when the engine is created, so a
    // change takes effect at the next start only.
    m_isPeXEnabled.update(enabled);
    // Compared with m_wasPexEnabled rather than the last stored value, so switching the setting
    // back to that state logs no warning.
    if (m_wasPexEnabled != enabled)
        LogMsg(tr("Restart is required to toggle Peer Exchange (PeX) support"), Log::Warning);
}

void SessionImpl::setAdditionalTrackersURL(const QString &url)
{
    if (url == additionalTrackersURL())
        return;

    m_additionalTrackersURL.update(url.trimmed());
    // With the feature off, the URL is only stored and no update is started.
    if (isAddTrackersFromURLEnabled())
        m_additionalTrackerLists->updateFromURL();
}

QString SessionImpl::additionalTrackersFromURL() const
{
    return m_additionalTrackerLists->listFromURL();
}

// The setting is kept in KiB per second, while callers and the engine work in bytes per second: a
// stored 100 is returned as 102400. The other three global limits are converted in the same way.
int SessionImpl::globalDownloadSpeedLimit() const
{
    return m_globalDownloadSpeedLimit.get() * 1024;
}

void SessionImpl::setGlobalDownloadSpeedLimit(const int limit)
{
    if (limit == globalDownloadSpeedLimit())
        return;
    // The normal limits count only while the alternative ones are off, so a change made in
    // alternative mode is stored without configuring the engine.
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
    // The condition is the reverse of the one for the normal limits: this value matters to the
    // engine only in alternative mode.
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

// Takes bytes per second and stores KiB, so a limit of 5000 is stored as 4, unless adjusted()
// alters it, and reads back as 4096. If the limit is not in force,
// applyAlternativeSpeedLimitMode() hands it to the engine once the mode is switched.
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

// Writes to whichever pair of limits is in force now; the other pair keeps its value for the next
// switch of the mode.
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
    // A refused value leaves the stored interface as it was.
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
    // The range is enforced on reading, so a stored value outside it does no harm to callers: 0 is
    // returned as 1, and 5000 as 1024.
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
            // Zero seconds means at once, and the index -1 stands for all trackers of the torrent.
            // The try block sits inside the loop so that one invalid handle does not keep the
            // remaining torrents from announcing.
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
    // Without a port forwarder there is no mapping to change, but the tracker itself has already
    // been switched above.
    if (!portForwarder)
        return;
    const Preferences *prefs = Preferences::instance();
    // The mapping is kept only while both the tracker and its forwarding are on. In the other
    // cases it is withdrawn, which also covers a tracker that was just deleted.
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
    // The empty function stands for "nothing to do". Calling an empty std::function throws, so
    // whoever holds the result must test it first.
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
    // The limits go to the engine directly instead of through configureDeferred(), so they have
    // been handed over by the time the signal is emitted.
    applyBandwidthLimits();
    emit speedLimitModeChanged(isAlternativeGlobalSpeedLimitEnabled());
}

void SessionImpl::applyBandwidthSchedulerEnabled()
{
    // Switching off destroys the scheduler, and its connection to the session goes with it.
    // enableBandwidthScheduler() creates a new one when needed.
    if (isBandwidthSchedulerEnabled())
        enableBandwidthScheduler();
    else
        delete m_bwScheduler;
}

void SessionImpl::applyQueueingSystemEnabled()
{
    configureDeferred();

    // Switching on marks the queue as changed. Switching off stores an empty queue and clears both
    // flags, so that no pending change or save is left over. The storage may not exist yet, hence
    // the check.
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
    // The interval is in minutes, and anything below 1 turns periodic saving off. Otherwise
    // start() restarts a running timer, so the full new interval passes before the next timeout.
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
        // Caught for each torrent separately, so an invalid handle does not stop the new limit
        // from reaching the others.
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
    // Only scheduled here: the engine gets the new mode in a later event-loop turn, while the log
    // entry states the setting at once.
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
    // Without this, configureComponents() would regard the filter as up to date and neither enable
    // nor disable it.
    m_IPFilteringConfigured = false;
    configureDeferred();
}

// The engine

void SessionImpl::initializeNativeSession()
{
    lt::session_params sessionParams = m_engineConfigurator->sessionParams();
    // Both strings are read now because the parameters are moved into the session below and must
    // not be used after that.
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

    // libtorrent may call this from a thread of its own, so it does no more than queue
    // readAlerts() for the session's thread.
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
    // The engine shares ownership of the extension. This plain pointer is valid only as long as
    // m_nativeSession keeps the plug-in, so it must not be used beyond that.
    m_nativeSessionExtension = nativeSessionExtension.get();
}

// Gathers changes into one run: three setters called in the same event-loop turn cause a single
// configure(), which reads the settings as they are by then.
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

    // From here on, the next change schedules a new run.
    m_deferredConfigureScheduled = false;
}

void SessionImpl::configureComponents()
{
    m_engineConfigurator->applyPeerClasses(*m_nativeSession);

    // The peer classes are applied on every run, the filter only when the flag was cleared by a
    // new filter file, a new ban list or a toggle of filtering. Unrelated settings thus leave it
    // alone.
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
    // Comes first because the deferred run builds its settings through the same configurator.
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
    // The pack holds just these two values, and apply_settings() leaves settings missing from a
    // pack unchanged. The getters choose between the normal and alternative limits and return
    // bytes per second, the unit libtorrent expects.
    lt::settings_pack settingsPack;
    settingsPack.set_int(lt::settings_pack::download_rate_limit, downloadSpeedLimit());
    settingsPack.set_int(lt::settings_pack::upload_rate_limit, uploadSpeedLimit());
    m_nativeSession->apply_settings(std::move(settingsPack));
}

void SessionImpl::enableBandwidthScheduler()
{
    // Created and connected once only: a second connection would deliver each request twice. A
    // scheduler that already exists is just started again.
    if (!m_bwScheduler)
    {
        m_bwScheduler = new BandwidthScheduler(this);
        connect(m_bwScheduler.data(), &BandwidthScheduler::bandwidthLimitRequested
            , this, &SessionImpl::setAlternativeGlobalSpeedLimitEnabled);
    }
    m_bwScheduler->start();
}
