// The session's life: its construction and shutdown, the start-up, the status
// refresh, pausing and resuming, statistics and the engine's alerts. Its
// settings and the engine configuration are in sessionimplsettings.cpp, what it
// answers the torrents in sessionimplhost.cpp.

#include "sessionimpl.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "core/logger.h"
#include "core/memory.h"
#include "core/random.h"
#include "engine/bandwidthscheduler.h"
#include "resume/resumedatastorage.h"
#include "tracker/tracker.h"
#include "network/portforwarder.h"
#include "network/proxyconfigurationmanager.h"
#include "session/additionaltrackers.h"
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
#include "settings/profile.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace BitTorrent::SessionSettingAdjust;

namespace
{
    // About as many torrents as restoring hands the engine at a time.
    const int RESTORED_TORRENTS_BATCH_SIZE = 50;
}

// Members are initialised in the order the class declares them, whatever the order written here.
// The move queue and the alert handler dereference m_registry, so it must be declared ahead of
// them, and m_isPeXEnabled ahead of m_wasPexEnabled. The body then goes from the engine to the
// components around it and starts the restoring near its end.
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
            // m_remover is not made yet when this lambda is. It holds the session and reads the
            // member when moves finish, so none may finish before the body has set it.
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
    // With one thread the pool's tasks run one after another, never side by side.
    m_asyncWorker->setMaxThreadCount(1);
    m_asyncWorker->setObjectName(u"SessionImpl m_asyncWorker"_s);

    // The vector is refilled at each fetch and clear() keeps its memory, so batches of up to 1024
    // alerts need no new allocation.
    m_alerts.reserve(1024);

    // A fresh profile gets its own random listening ports, kept from then on.
    if (port() < 0)
        m_port.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
    if (sslPort() < 0)
    {
        m_sslPort.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
        // Drawn again until the two ports differ: with port() at 40000, a drawn 40000 is replaced,
        // while 40001 is kept.
        while (m_sslPort.get() == port())
            m_sslPort.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
    }

    // Comes after the ports are settled, so that no negative port is left when the engine is set
    // up.
    initializeNativeSession();
    configureComponents();

    m_categories = std::make_unique<CategoryStore>(*this);

    m_tags = std::make_unique<TagStore>(m_storedTags);

    // The patterns are compiled once and kept, because filterExcludedFiles() works on the compiled
    // list and not on the stored names.
    if (isExcludedFileNamesEnabled())
        populateExcludedFileNamesRegExpList();

    if (isBandwidthSchedulerEnabled())
        enableBandwidthScheduler();

    connect(Net::ProxyConfigurationManager::instance(), &Net::ProxyConfigurationManager::proxyConfigurationChanged
        , this, &SessionImpl::configureDeferred);

    // Made without a parent, since Qt does not move an object that has one to another thread. Its
    // searchFinished signal comes back to the session's thread as a queued call, and the end of
    // m_ioThread deletes it.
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

    // The storage that start() returns is deleted by the destructor. m_statistics has to exist
    // before this, as completeStartup() starts its timer.
    m_restorer = std::make_unique<StartupRestorer>(*this, *m_registry, *m_categories);
    m_resumeDataStorage = m_restorer->start([this] { completeStartup(); });

    m_additionalTrackerLists = std::make_unique<AdditionalTrackers>(*this);
    m_adder = std::make_unique<TorrentAdder>(*this, *m_registry, *m_additionalTrackerLists);
    m_metadataDownloader = std::make_unique<MetadataDownloader>(*this, *m_registry, *m_additionalTrackerLists);
}

// Pauses the engine, saves what it still knows, stops whatever uses it and then takes it down. No
// event loop runs any more, so alerts are fetched and posted events delivered by hand.
SessionImpl::~SessionImpl()
{
    m_nativeSession->pause();

    const int timeout = shutdownTimeout();
    // A negative setting means no limit. The time counts from here, so the saving uses up part of
    // it without being cut short by it: with 60 seconds set and 25 spent on saving, about 35 are
    // left for the engine's shutdown at the end.
    const QDeadlineTimer deadline = (timeout < 0)
        ? QDeadlineTimer(QDeadlineTimer::Forever)
        : QDeadlineTimer(std::chrono::seconds(timeout), Qt::CoarseTimer);

    // The refresh timer, which otherwise passes on a changed queue order, no longer fires. This
    // request, with no optional fields, brings a state update alert; its handling during
    // saveResumeData() runs saveTorrentsQueue(), which clears the flag that the loop there waits
    // for.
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
    // clear() drops only the tasks that have not begun; one that is running has to be waited for.
    m_asyncWorker->waitForDone();

    // The engine calls the notify function from a thread of its own. The empty one takes its place
    // so that no such call reaches a session under destruction.
    m_nativeSession->set_alert_notify([] {});
    // abort() begins the shutdown and leaves the waiting to the proxy, so resetting
    // m_nativeSession does not block.
    auto *nativeSessionProxy = new lt::session_proxy(m_nativeSession->abort());
    m_nativeSession.reset();

    // Not earlier, since saveTorrentsQueue() may use the storage until saveResumeData() returns.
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

// Asks the torrents for their resume data, then fetches alerts until the answers, the running move
// and the queue order are dealt with or a time limit ends the wait. What readAlerts() does after a
// batch, such as processFinishedTorrents(), does not happen here.
void SessionImpl::saveResumeData()
{
    for (TorrentImpl *torrent : m_registry->torrents())
    {
        // A change made since the last event-loop turn is still a queued
        // request of the torrent; most of them (names, limits, tags) are no
        // modification to the engine and would be lost to the request below.
        QCoreApplication::sendPostedEvents(torrent, QEvent::MetaCall);
        // The engine answers for an unchanged torrent with a failure alert, not with silence, so
        // the counter goes down for it as well.
        torrent->requestResumeData(lt::torrent_handle::only_if_modified);
    }

    // Moves that have not begun are given up; only the running one is waited for.
    m_moveQueue->dropWaitingJobs();

    QElapsedTimer timer;
    timer.start();
    // A move of a large torrent to a slow disk must not hold the exit forever.
    QElapsedTimer moveTimer;
    moveTimer.start();
    // Turns false for good once the move is given up, so that isMoving() no longer holds the loop
    // while the queue still has the job.
    bool isWaitingForMove = true;
    const auto isMoving = [this, &isWaitingForMove] { return isWaitingForMove && !m_moveQueue->isEmpty(); };

    while ((m_numResumeData > 0) || isMoving() || m_needSaveTorrentsQueue)
    {
        // One pass waits 5 seconds at most. The 30 seconds count from the last wanted alert, the
        // 60 from the start of the wait. If a move never ends and one answer is missing, the move
        // is given up after about 60 seconds and the answer about 30 seconds later.
        const std::chrono::seconds waitTime {5};
        const std::chrono::milliseconds expireTime {std::chrono::seconds(30)};
        const std::chrono::milliseconds moveExpireTime {std::chrono::seconds(60)};
        if (isMoving() && moveTimer.hasExpired(moveExpireTime.count()))
        {
            LogMsg(tr("Stopped waiting for the running torrent move."), Log::Warning);
            isWaitingForMove = false;
            // The 30 seconds may have run out during the move. Without a new start the next pass
            // could break off at once, with answers still on their way.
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
        // Each alert goes to the handler, but only those the loop waits for restart the clock;
        // otherwise a stream of unrelated alerts could keep the time limit from being reached. A
        // state update counts because it leads to the saving of the queue.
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

// Start-up

void SessionImpl::completeStartup()
{
    // The engine stayed paused while restoring, and pause() and resume() changed only m_isPaused;
    // the last wish takes effect here.
    if (!m_isPaused)
        m_nativeSession->resume();

    // An outstanding status answer re-arms the refresh by itself.
    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();

    m_statistics->startSaveTimer();

    connect(m_resumeDataTimer, &QTimer::timeout, this, &SessionImpl::generateResumeData);
    // With an interval of zero or less the timer is connected but not started.
    if (const int interval = saveResumeDataInterval(); interval > 0)
    {
        m_resumeDataTimer->setInterval(std::chrono::minutes(interval));
        m_resumeDataTimer->start();
    }

    auto *wakeupCheckTimer = new QTimer(this);
    connect(wakeupCheckTimer, &QTimer::timeout, this, &SessionImpl::checkWakeup);
    m_wakeupCheckTimestamp.start();
    wakeupCheckTimer->start(std::chrono::seconds(30));

    // Set before the signals go out, so that a receiver that calls pause() or resume() already
    // reaches the engine.
    m_isRestored = true;
    emit startupProgressUpdated(100);
    emit restored();

    // Reading and handing over the stored torrents took much memory for a
    // while: it goes back once the burst is over.
    Utils::Memory::releaseFreedHeapLater();
}

// Starts a search on the I/O thread and returns at once; the result arrives in
// fileSearchFinished() under the ID made here. The lambda carries copies, so the caller's
// arguments need not outlive the call. An empty filePaths stands for the torrent's own names.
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

// The result belongs either to a torrent of the session or to load parameters that wait for it.
// When there is neither, it is dropped.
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
    // Needs the metadata in ti, which a search implies, as findIncompleteFiles() takes a
    // TorrentInfo.
    const TorrentInfo torrentInfo {*p.ti};
    const QList<lt::file_index_t> nativeIndexes = torrentInfo.nativeIndexes();
    // The name at position i belongs to the engine's file nativeIndexes[i], and the two numbers
    // can differ: with indexes 0, 2 and 3, the second name goes to file 2. The shorter list sets
    // the end, so neither is read past its last entry.
    const qsizetype count = std::min(fileNames.size(), nativeIndexes.size());
    for (qsizetype i = 0; i < count; ++i)
        p.renamed_files[nativeIndexes[i]] = fileNames[i].toString().toStdString();

    m_adder->submit(id);
}

// Turns queue positions into a list of IDs in queue order, whatever the order of the registry: a
// torrent at position 2 met first makes the list three long, and one at 0 then fills the front. A
// position that no torrent holds keeps a default ID.
void SessionImpl::saveTorrentsQueue()
{
    QList<TorrentID> queue;
    for (const TorrentImpl *torrent : m_registry->torrents())
    {
        const int queuePos = torrent->queuePosition();
        // A negative position means that the torrent is not in the queue.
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
    // A raised flag means that a refresh is armed or a request is out already, so no second one is
    // needed. An answer lowers it again.
    if (!m_refreshEnqueued)
    {
        m_nativeSession->post_torrent_updates();
        m_refreshEnqueued = true;
    }
}

// Called once per answer, for success and failure alike; saveResumeData() loops until the count is
// down to zero.
void SessionImpl::handleResumeDataAnswered()
{
    --m_numResumeData;
}

// Arms one refresh cycle. The timer sends two requests, and the handler of each answer looks at
// m_refreshEnqueued: the first finds it true and lowers it, the second finds it false and calls
// this method again. The next cycle thus waits for both answers, so requests do not pile up on a
// slow engine.
void SessionImpl::enqueueRefresh()
{
    // The interval is read at each arming: a change applies to the next cycle.
    QTimer::singleShot(refreshInterval(), Qt::CoarseTimer, this, [this]
    {
        m_nativeSession->post_torrent_updates();
        m_nativeSession->post_session_stats();

        // The order is not saved right here. handleStateUpdateAlert() does it once the status just
        // requested has given the torrents their new positions.
        if (m_torrentsQueueChanged)
        {
            m_torrentsQueueChanged = false;
            m_needSaveTorrentsQueue = true;
        }
    });

    m_refreshEnqueued = true;
}

// Each tick measures the time since the one before, normally about 30000 ms. The limit of 100000
// is more than three periods, so a tick that is merely somewhat late does not count as a wake-up.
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
    // A repeated call changes nothing and sends no second signal.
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

// While restoring, only m_isPaused changes, and completeStartup() later acts on it; the signal
// goes out in either case.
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

// The statuses are reset first, so a receiver of torrentStopped finds them cleared.
void SessionImpl::handleTorrentStopped(TorrentImpl *torrent)
{
    resetTrackerEntryStatuses(torrent);

    LogMsg(tr("Torrent stopped. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentStopped(torrent);
}

// Only noted here. readAlerts() calls processFinishedTorrents() after the whole batch, so the
// signal, the export and the share limits do not come in the middle of an alert's handling.
void SessionImpl::handleTorrentFinished(TorrentImpl *torrent)
{
    m_pendingFinishedTorrents.append(torrent);
}

void SessionImpl::processFinishedTorrents()
{
    if (m_pendingFinishedTorrents.isEmpty())
        return;

    // Takes the entries and leaves an empty list, so a torrent that finishes while the signals run
    // is kept for the next call and does not disturb this loop.
    const QList<QPointer<TorrentImpl>> finishedTorrents = std::exchange(m_pendingFinishedTorrents, {});
    for (const QPointer<TorrentImpl> &torrent : finishedTorrents)
    {
        // A torrent removed since it finished is skipped.
        if (!torrent)
            continue;

        LogMsg(tr("Torrent download finished. Torrent: \"%1\"").arg(torrent->name()));
        emit torrentFinished(torrent);

        // A receiver of the signal may have deleted the torrent; the QPointer is null then.
        if (!torrent)
            continue;

        if (const Path exportPath = finishedTorrentExportDirectory(); !exportPath.isEmpty())
            exportTorrentFile(torrent, exportPath);

        processTorrentShareLimits(torrent);
    }

    // A single torrent still at work ends the method: with one finished, one stopped and one
    // downloading, no signal goes out. Stopped and errored torrents do not hold it back.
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
    // One of the two answers to a refresh. handleStateUpdateAlert() has the same step, and
    // whichever answer comes second arms the next cycle.
    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();

    const lt::span<const std::int64_t> counters = alert->counters();
    // The counters are passed as pointer and length into the alert's own memory, so they are good
    // only until the next fetch. Receivers hear of the new figures only when update() returns
    // true.
    if (m_statistics->update(lt::total_microseconds(alert->timestamp().time_since_epoch())
            , {counters.data(), static_cast<std::size_t>(counters.size())}, saveStatisticsInterval()))
    {
        emit statsUpdated();
    }
}

// A reference into m_statistics and not a copy, so it must not be used after the session is gone.
const SessionStatus &SessionImpl::status() const
{
    return m_statistics->status();
}

const CacheStatus &SessionImpl::cacheStatus() const
{
    return m_statistics->cacheStatus();
}

// Excluded file names

void SessionImpl::populateExcludedFileNamesRegExpList()
{
    // Has to run again after a change of the names, since the compiled list does not follow them
    // by itself.
    m_excludedFileNamesRegExpList = compileExcludedFileNamePatterns(excludedFileNames());
}

// Works on the caller's priorities in place; with the setting off they stay as they are.
void SessionImpl::filterExcludedFiles(const PathList &filePaths, QList<DownloadPriority> &priorities) const
{
    if (!isExcludedFileNamesEnabled())
        return;

    const QList<QRegularExpression> patterns = m_excludedFileNamesRegExpList;
    applyExcludedFileNamePatterns(patterns, filePaths, priorities);
}

// Alerts

void SessionImpl::readAlerts()
{
    // Handles one batch: first the alerts, which collect what they bring, then the signals, so
    // that the torrents loaded in a batch are announced together.
    fetchPendingAlerts();

    if (!isRestored())
        m_loadedTorrents.reserve(RESTORED_TORRENTS_BATCH_SIZE);

    for (const lt::alert *alert : m_alerts)
        m_alertHandler->handle(alert);

    // The count is reported even when no torrent was loaded, which is why the list has a test of
    // its own.
    if (m_receivedAddTorrentAlertsCount > 0)
    {
        emit addTorrentAlertsReceived(m_receivedAddTorrentAlertsCount);
        m_receivedAddTorrentAlertsCount = 0;

        if (!m_loadedTorrents.isEmpty())
        {
            // Torrents loaded while restoring do not mark the queue as changed; only those added
            // afterwards cause it to be saved again.
            if (isRestored())
                m_torrentsQueueChanged = true;

            emit torrentsLoaded(m_loadedTorrents);
            m_loadedTorrents.clear();
        }
    }

    // Comes after torrentsLoaded, so a torrent that was added and finished within one batch is
    // announced as loaded first.
    processFinishedTorrents();
}

// With no wait it takes what is there; otherwise it waits up to that time for a first alert, and
// m_alerts is empty if none comes. pop_alerts() ends the life of the alerts fetched before, so a
// batch must be handled in full before the next fetch.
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
        // The status may name a torrent that the registry does not hold, such as a metadata-only
        // download.
        if (!torrent)
            continue;

        torrent->handleStateUpdate(status);
        updatedTorrents.append(torrent);
    }

    if (!updatedTorrents.isEmpty())
        emit torrentsUpdated(updatedTorrents);

    // Stands after the loop because saveTorrentsQueue() reads the queue positions, which the
    // updates above have just brought up to date.
    if (m_needSaveTorrentsQueue)
        saveTorrentsQueue();

    // The engine answers a request even when no torrent has changed, so an empty update still
    // keeps the refresh going.
    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();
}
