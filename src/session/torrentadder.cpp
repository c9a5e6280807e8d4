#include "torrentadder.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include "core/logger.h"
#include "resume/resumedatastorage.h"
#include "session/additionaltrackers.h"
#include "session/duplicatetorrent.h"
#include "session/sessionimpl.h"
#include "session/torrentregistry.h"
#include "torrent/abstractfilestorage.h"
#include "torrent/addtorrentparams.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentextensiondata.h"
#include "torrent/torrentinfo.h"

using namespace BitTorrent;

namespace
{
    // The program's "Normal" file priority, not the engine's own default.
    const lt::download_priority_t NORMAL_PRIORITY {1};

    // The given file paths, else the torrent's own in the layout asked for.
    PathList laidOutFilePaths(const TorrentInfo &torrentInfo, const PathList &givenPaths, const TorrentContentLayout layout)
    {
        if (!givenPaths.isEmpty())
            return givenPaths;

        PathList filePaths = torrentInfo.filePaths();
        if (layout == TorrentContentLayout::Original)
            return filePaths;

        const Path rootFolder = Path::findRootFolder(filePaths);
        const TorrentContentLayout originalLayout = rootFolder.isEmpty()
                ? TorrentContentLayout::NoSubfolder : TorrentContentLayout::Subfolder;
        if (layout != originalLayout)
        {
            if (layout == TorrentContentLayout::NoSubfolder)
                Path::stripRootFolder(filePaths);
            else if (!filePaths.isEmpty())
                Path::addRootFolder(filePaths, filePaths.at(0).removeExtension());
        }
        return filePaths;
    }
}

TorrentAdder::TorrentAdder(SessionImpl &session, TorrentRegistry &registry, const AdditionalTrackers &additionalTrackers)
    : m_session {session}
    , m_registry {registry}
    , m_additionalTrackers {additionalTrackers}
{
}

bool TorrentAdder::addTorrent(const TorrentDescriptor &source, const AddTorrentParams &params)
{
    if (!m_session.isRestored())
        return false;

    const bool hasMetadata = source.info().has_value();
    const InfoHash infoHash = source.infoHash();
    const auto id = TorrentID::fromInfoHash(infoHash);

    if (m_registry.isLoading(infoHash) || handleDuplicate(source))
        return false;

    // A running metadata download is not reused: the torrent is added anew.
    m_session.cancelDownloadMetadata(id);
    if (infoHash.isHybrid())
        m_session.cancelDownloadMetadata(TorrentID::fromSHA1Hash(infoHash.v1()));

    if (hasMetadata)
    {
        if (const QString reason = fileParamsRefusal(*source.info(), params); !reason.isEmpty())
        {
            LogMsg(tr("Refused to add torrent. Torrent: \"%1\". Reason: \"%2\"").arg(source.info()->name(), reason)
                    , Log::Warning);
            return false;
        }
    }

    LoadTorrentParams loadTorrentParams = buildLoadTorrentParams(params);
    lt::add_torrent_params &p = loadTorrentParams.nativeParams;
    p = source.ltAddTorrentParams();

    const Path actualSavePath = loadTorrentParams.useAutoTMM
            ? m_session.categorySavePath(loadTorrentParams.category) : loadTorrentParams.savePath;
    bool isFindingIncompleteFiles = false;
    if (!hasMetadata)
    {
        if (loadTorrentParams.name.isEmpty() && !p.name.empty())
            loadTorrentParams.name = QString::fromStdString(p.name);
    }
    else
    {
        isFindingIncompleteFiles = applyMetadata(loadTorrentParams, *source.info(), params, actualSavePath);
    }

    p.save_path = actualSavePath.toString().toStdString();

    // A private torrent keeps to its own trackers; without metadata its
    // privacy cannot be told yet.
    if (!(hasMetadata && p.ti->priv()))
        m_additionalTrackers.appendTo(p);

    applyEngineFlags(p, loadTorrentParams, params);

    // Owned by the engine's torrent plug-in once the engine takes the torrent.
    p.userdata = lt::client_data_t(new TorrentExtensionData);

    // The torrent is stored as the add knows it before anyone learns that it
    // was accepted: a crash before the engine's first answer must not lose it.
    // The engine's resume data replaces this record once it comes.
    if (ResumeDataStorage *storage = m_session.resumeDataStorage())
    {
        storage->store(id, loadTorrentParams);
        m_storedAtAdd.insert(id);
    }

    // With a search for present files the engine is asked once it has ended.
    m_registry.addLoading(id, infoHash, std::move(loadTorrentParams), isFindingIncompleteFiles);

    if (!isFindingIncompleteFiles)
        submit(id);

    return true;
}

void TorrentAdder::handleAddAnswered(const TorrentID &id, const bool isAdded)
{
    const bool isStoredAtAdd = m_storedAtAdd.remove(id);
    // Its room after a burst of adds goes with the last answer.
    if (m_storedAtAdd.isEmpty())
        m_storedAtAdd = {};
    if (!isStoredAtAdd || isAdded)
        return;

    if (ResumeDataStorage *storage = m_session.resumeDataStorage())
        storage->remove(id);
}

void TorrentAdder::submit(const TorrentID &id)
{
    if ((m_inFlight < MAX_IN_FLIGHT) && m_waiting.isEmpty())
        submitNow(id);
    else
        m_waiting.enqueue(id);
}

void TorrentAdder::handleEngineAnswer()
{
    // Answers to torrents handed over by others (restored, reloaded) count
    // too: at worst a few more go at once.
    m_inFlight = std::max(0, (m_inFlight - 1));
    while ((m_inFlight < MAX_IN_FLIGHT) && !m_waiting.isEmpty())
        submitNow(m_waiting.dequeue());
    // A queue keeps the room of its longest burst.
    if (m_waiting.isEmpty())
        m_waiting = {};
}

void TorrentAdder::submitAllWaiting()
{
    while (!m_waiting.isEmpty())
        submitNow(m_waiting.dequeue());
}

void TorrentAdder::submitNow(const TorrentID &id)
{
    // A torrent dropped while it waited is not asked for.
    const LoadTorrentParams *params = m_registry.loading(id);
    if (!params)
        return;
    m_session.nativeSession()->async_add_torrent(params->nativeParams);
    ++m_inFlight;
}

bool TorrentAdder::handleDuplicate(const TorrentDescriptor &source)
{
    Torrent *torrent = m_session.findTorrent(source.infoHash());
    if (!torrent)
        return false;

    const QString result = mergeDuplicateTorrent(torrent, source, m_session.isMergeTrackersEnabled());
    LogMsg(tr("Detected an attempt to add a duplicate torrent. Existing torrent: %1. Result: %2")
            .arg(torrent->name(), result));
    return true;
}

QString TorrentAdder::fileParamsRefusal(const TorrentInfo &torrentInfo, const AddTorrentParams &params) const
{
    // File paths and priorities address files by index: a longer list,
    // or a path leading out of the torrent's folder, is not taken.
    const int filesCount = torrentInfo.filesCount();
    if ((params.filePaths.size() > filesCount) || (params.filePriorities.size() > filesCount))
        return tr("more file paths or priorities than the torrent has files");
    if (!std::all_of(params.filePaths.cbegin(), params.filePaths.cend(), isSafeRelativePath))
        return tr("a file path leads out of the torrent's folder");
    return {};
}

LoadTorrentParams TorrentAdder::buildLoadTorrentParams(const AddTorrentParams &addTorrentParams)
{
    LoadTorrentParams loadTorrentParams;

    loadTorrentParams.name = addTorrentParams.name;
    loadTorrentParams.firstLastPiecePriority = addTorrentParams.firstLastPiecePriority;
    loadTorrentParams.hasSeedStatus = addTorrentParams.skipChecking;
    loadTorrentParams.contentLayout = addTorrentParams.contentLayout.value_or(m_session.torrentContentLayout());
    loadTorrentParams.operatingMode = addTorrentParams.addForced
            ? TorrentOperatingMode::Forced : TorrentOperatingMode::AutoManaged;
    loadTorrentParams.stopped = addTorrentParams.addStopped.value_or(m_session.isAddTorrentStopped());
    loadTorrentParams.stopCondition = addTorrentParams.stopCondition.value_or(m_session.torrentStopCondition());
    loadTorrentParams.addToTopOfQueue = addTorrentParams.addToQueueTop.value_or(m_session.isAddTorrentToTopOfQueue());
    loadTorrentParams.ratioLimit = addTorrentParams.ratioLimit;
    loadTorrentParams.seedingTimeLimit = addTorrentParams.seedingTimeLimit;
    loadTorrentParams.inactiveSeedingTimeLimit = addTorrentParams.inactiveSeedingTimeLimit;
    loadTorrentParams.shareLimitAction = addTorrentParams.shareLimitAction;
    loadTorrentParams.sslParameters = addTorrentParams.sslParameters;

    // A category that cannot be created is dropped: the torrent is added
    // without one.
    const QString category = addTorrentParams.category;
    if (!category.isEmpty() && (m_session.hasCategory(category) || m_session.addCategory(category, {})))
        loadTorrentParams.category = category;

    loadTorrentParams.useAutoTMM = addTorrentParams.useAutoTMM.value_or(addTorrentParams.savePath.isEmpty()
            && addTorrentParams.downloadPath.isEmpty() && !m_session.isAutoTMMDisabledByDefault());
    if (!loadTorrentParams.useAutoTMM)
        applyDownloadPaths(loadTorrentParams, addTorrentParams);

    for (const Tag &tag : addTorrentParams.tags)
    {
        if (m_session.hasTag(tag) || m_session.addTag(tag))
            loadTorrentParams.tags.insert(tag);
    }

    return loadTorrentParams;
}

// Relative paths are taken below the paths the category (or the session) suggests.
void TorrentAdder::applyDownloadPaths(LoadTorrentParams &loadTorrentParams, const AddTorrentParams &addTorrentParams) const
{
    const Path defaultSavePath = m_session.suggestedSavePath(loadTorrentParams.category, addTorrentParams.useAutoTMM);
    const Path defaultDownloadPath = m_session.suggestedDownloadPath(loadTorrentParams.category, addTorrentParams.useAutoTMM);

    if (addTorrentParams.savePath.isAbsolute())
        loadTorrentParams.savePath = addTorrentParams.savePath;
    else
        loadTorrentParams.savePath = defaultSavePath / addTorrentParams.savePath;

    const bool useDownloadPath = addTorrentParams.useDownloadPath.value_or(
            !addTorrentParams.downloadPath.isEmpty() || m_session.isTempPathEnabled());
    if (!useDownloadPath)
        return;

    if (addTorrentParams.downloadPath.isAbsolute())
    {
        loadTorrentParams.downloadPath = addTorrentParams.downloadPath;
    }
    else
    {
        const Path basePath = !defaultDownloadPath.isEmpty() ? defaultDownloadPath : m_session.tempPath();
        loadTorrentParams.downloadPath = basePath / addTorrentParams.downloadPath;
    }
}

bool TorrentAdder::applyMetadata(LoadTorrentParams &loadTorrentParams, const TorrentInfo &torrentInfo
        , const AddTorrentParams &params, const Path &savePath)
{
    lt::add_torrent_params &p = loadTorrentParams.nativeParams;

    // Metadata is already here: such a torrent is added stopped instead.
    if (loadTorrentParams.stopCondition == Torrent::StopCondition::MetadataReceived)
    {
        loadTorrentParams.stopped = true;
        loadTorrentParams.stopCondition = Torrent::StopCondition::None;
    }

    const PathList filePaths = laidOutFilePaths(torrentInfo, params.filePaths, loadTorrentParams.contentLayout);

    if (loadTorrentParams.name.isEmpty())
    {
        QString contentName = Path::findRootFolder(filePaths).toString();
        if (contentName.isEmpty() && (filePaths.size() == 1))
            contentName = filePaths.at(0).filename();

        if (!contentName.isEmpty() && (contentName != torrentInfo.name()))
            loadTorrentParams.name = contentName;
    }

    const QList<lt::file_index_t> nativeIndexes = torrentInfo.nativeIndexes();

    QList<DownloadPriority> priorities = params.filePriorities;
    if (priorities.isEmpty() && m_session.isExcludedFileNamesEnabled())
        m_session.filterExcludedFiles(filePaths, priorities);

    bool isFindingIncompleteFiles = false;
    if (!loadTorrentParams.hasSeedStatus)
    {
        const Path actualDownloadPath = loadTorrentParams.useAutoTMM
                ? m_session.categoryDownloadPath(loadTorrentParams.category) : loadTorrentParams.downloadPath;
        m_session.findIncompleteFiles(torrentInfo, savePath, actualDownloadPath, filePaths);
        isFindingIncompleteFiles = true;
    }
    else
    {
        for (qsizetype i = 0; i < filePaths.size(); ++i)
            p.renamed_files[nativeIndexes[i]] = filePaths[i].toString().toStdString();
    }

    p.file_priorities = std::vector<lt::download_priority_t>(static_cast<std::size_t>(p.ti->num_files()), NORMAL_PRIORITY);
    for (qsizetype i = 0; i < std::min(priorities.size(), nativeIndexes.size()); ++i)
    {
        p.file_priorities[static_cast<std::size_t>(static_cast<int>(nativeIndexes[i]))]
                = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(priorities[i]));
    }

    return isFindingIncompleteFiles;
}

void TorrentAdder::applyEngineFlags(lt::add_torrent_params &p, const LoadTorrentParams &loadTorrentParams
        , const AddTorrentParams &params) const
{
    p.upload_limit = params.uploadLimit;
    p.download_limit = params.downloadLimit;
    p.storage_mode = m_session.isPreallocationEnabled() ? lt::storage_mode_allocate : lt::storage_mode_sparse;

    if (params.sequential)
        p.flags |= lt::torrent_flags::sequential_download;
    else
        p.flags &= ~lt::torrent_flags::sequential_download;

    if (params.skipChecking)
        p.flags |= lt::torrent_flags::seed_mode;
    else
        p.flags &= ~lt::torrent_flags::seed_mode;

    // A normal add goes through the engine's queue; a forced start does not.
    // Without queueing the queue would only hold the torrent until the
    // engine's next round of it (up to half a second), so the torrent starts
    // at once, unless it is to stop once checked.
    const bool isAutoManaged = !loadTorrentParams.stopped
            && (loadTorrentParams.operatingMode == TorrentOperatingMode::AutoManaged);
    const bool waitsForQueue = isAutoManaged
            && (m_session.isQueueingSystemEnabled() || (loadTorrentParams.stopCondition != Torrent::StopCondition::None));
    if (loadTorrentParams.stopped || waitsForQueue)
        p.flags |= lt::torrent_flags::paused;
    else
        p.flags &= ~lt::torrent_flags::paused;
    if (isAutoManaged)
        p.flags |= lt::torrent_flags::auto_managed;
    else
        p.flags &= ~lt::torrent_flags::auto_managed;

    p.flags |= lt::torrent_flags::duplicate_is_error;

    p.added_time = std::time(nullptr);
    p.max_connections = m_session.maxConnectionsPerTorrent();
    p.max_uploads = m_session.maxUploadsPerTorrent();
}
