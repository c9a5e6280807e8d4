// The torrent object: its construction, what it answers from its cached
// engine status and metadata, its files, trackers, peers and limits, its
// resume data and export. The state and alerts are in torrentimplstate.cpp,
// the paths and storage moves in torrentimplstorage.cpp.

#include "torrentimpl.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QByteArray>
#include <QPointer>
#include <QStringList>

#include "core/io.h"
#include "core/logger.h"
#include "torrent/enginestatus.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentextensiondata.h"
#include "torrent/torrentfilebuilder.h"
#include "torrent/torrenthost.h"
#include "torrent/trackerpeercounts.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const qlonglong MAX_ETA = 8640000;
    const qreal MAX_RATIO = 9999;
    const int MAX_SEEDING_MINUTES = 525600;

    // -2 (the session's limit) and -1 (none) are the only negative values.
    template <typename T>
    T cleanShareLimit(const T limit, const T maxLimit)
    {
        return (limit < -2) ? T(-1) : std::min(limit, maxLimit);
    }

    // The engine's "no limit" values, negative or the largest int, are 0 here.
    int cleanLimitValue(const int value)
    {
        return ((value < 0) || (value == std::numeric_limits<int>::max())) ? 0 : value;
    }

    QString fromLTString(const std::string &str)
    {
        return QString::fromStdString(str);
    }

    // An empty certificate or key still holds storage of its own; the many
    // torrents without either share one empty pair, made once and kept to
    // the end of the process.
    BitTorrent::SSLParameters sharingEmptyParts(BitTorrent::SSLParameters params)
    {
        static const auto *const emptyCertificate = new QSslCertificate;
        static const auto *const emptyKey = new QSslKey;
        if (params.certificate.isNull())
            params.certificate = *emptyCertificate;
        if (params.privateKey.isNull())
            params.privateKey = *emptyKey;
        return params;
    }

    QBitArray downloadQueueBitmap(const std::vector<lt::partial_piece_info> &queue, const int piecesCount)
    {
        QBitArray result {std::max(piecesCount, 0)};
        for (const lt::partial_piece_info &info : queue)
        {
            const int index = static_cast<int>(info.piece_index);
            // Metadata that arrived after the copy was taken can name pieces
            // the bitmap does not have; those are dropped.
            if ((index >= 0) && (index < result.size()))
                result.setBit(index);
        }
        return result;
    }
}

namespace BitTorrent
{
    TorrentImpl::TorrentImpl(TorrentHost *host, lt::session *nativeSession
            , const lt::torrent_handle &nativeHandle, LoadTorrentParams params, QObject *parent)
        : Torrent(parent)
        , m_host {host}
        , m_engineSession {nativeSession}
        , m_engineHandle {std::make_unique<lt::torrent_handle>(nativeHandle)}
        , m_engineStatus {std::make_unique<EngineStatus>()}
        // Taken over, not copied: a copy made here for each of thousands of
        // torrents added at once would leave its room behind in the heap.
        , m_resumeData {std::move(params.nativeParams)}
        , m_infoHash {m_engineHandle->info_hashes()}
        , m_name {std::move(params.name)}
        , m_savePath {std::move(params.savePath)}
        , m_downloadPath {std::move(params.downloadPath)}
        , m_category {std::move(params.category)}
        , m_tags {std::move(params.tags)}
        , m_ratioLimit {cleanShareLimit(params.ratioLimit, MAX_RATIO)}
        , m_seedingTimeLimit {cleanShareLimit(params.seedingTimeLimit, MAX_SEEDING_MINUTES)}
        , m_inactiveSeedingTimeLimit {cleanShareLimit(params.inactiveSeedingTimeLimit, MAX_SEEDING_MINUTES)}
        , m_shareLimitAction {params.shareLimitAction}
        , m_operatingMode {params.operatingMode}
        , m_contentLayout {params.contentLayout}
        , m_hasSeedStatus {params.hasSeedStatus}
        , m_firstLastPiecePriority {params.firstLastPiecePriority}
        , m_autoTMM {params.useAutoTMM}
        , m_stopped {params.stopped}
        , m_sslParameters {sharingEmptyParts(params.sslParameters)}
        , m_downloadLimit {cleanLimitValue(m_resumeData.params().download_limit)}
        , m_uploadLimit {cleanLimitValue(m_resumeData.params().upload_limit)}
    {
        const lt::add_torrent_params &nativeParams = m_resumeData.params();
        if (const std::shared_ptr<lt::torrent_info> nativeInfo = nativeParams.ti)
            takeStoredMetadata(nativeInfo, nativeParams);

        // The status is still the engine's empty one, which counts as
        // checking: so a running torrent keeps a FilesChecked condition.
        setStopCondition(params.stopCondition);

        if (auto *extensionData = nativeParams.userdata.get<TorrentExtensionData>())
        {
            m_trackers = TorrentTrackers(extensionData->trackers, extensionData->urlSeeds);
            extensionData->trackers = std::vector<lt::announce_entry>();
            extensionData->urlSeeds = std::set<std::string>();
            if (extensionData->status)
            {
                *m_engineStatus = EngineStatus(*extensionData->status);
                extensionData->status.reset();
            }
        }

        m_addedTime = QDateTime::fromSecsSinceEpoch(m_engineStatus->added_time, Qt::UTC);
        if (m_engineStatus->completed_time > 0)
            m_completedTime = QDateTime::fromSecsSinceEpoch(m_engineStatus->completed_time, Qt::UTC);
        if (m_engineStatus->last_seen_complete > 0)
            m_lastSeenComplete = QDateTime::fromSecsSinceEpoch(m_engineStatus->last_seen_complete, Qt::UTC);

        if (hasMetadata())
            updateFilesProgress();

        updateState();

        if (hasMetadata())
            applyFirstLastPiecePriority(m_firstLastPiecePriority);
    }

    void TorrentImpl::takeStoredMetadata(const std::shared_ptr<const lt::torrent_info> &sharedInfo
            , const lt::add_torrent_params &nativeParams)
    {
        const lt::torrent_info &nativeInfo = *sharedInfo;
        if (nativeInfo.creation_date() > 0)
            m_creationDate = QDateTime::fromSecsSinceEpoch(nativeInfo.creation_date(), Qt::UTC);
        m_creator = fromLTString(nativeInfo.creator());
        m_comment = fromLTString(nativeInfo.comment());

        const TorrentInfo metadata {sharedInfo};
        // The stored list may be short: files it does not cover were added
        // as unwanted, unless nothing was stored at all.
        std::vector<lt::download_priority_t> nativePriorities = nativeParams.file_priorities;
        const QList<DownloadPriority> filePriorities = TorrentResumeData::filePriorities(nativeInfo, metadata, nativePriorities);

        const QList<lt::file_index_t> nativeIndexes = metadata.nativeIndexes();
        PathList filePaths;
        filePaths.reserve(nativeIndexes.size());
        for (int i = 0; i < nativeIndexes.size(); ++i)
        {
            const auto renamedIter = nativeParams.renamed_files.find(nativeIndexes.at(i));
            filePaths.append((renamedIter != nativeParams.renamed_files.end())
                    ? TorrentFiles::userPath(Path(renamedIter->second)) : metadata.filePath(i));
        }

        const bool seedMode = static_cast<bool>(nativeParams.flags & lt::torrent_flags::seed_mode);
        m_files.reset(metadata, filePaths, filePriorities, seedMode);
    }

    TorrentImpl::~TorrentImpl() = default;

    // ---------------------------------------------------------------------
    // Files

    bool TorrentImpl::hasMetadata() const
    {
        return m_files.hasMetadata();
    }

    int TorrentImpl::filesCount() const
    {
        return m_files.filesCount();
    }

    Path TorrentImpl::filePath(const int index) const
    {
        return m_files.filePath(index);
    }

    qlonglong TorrentImpl::fileSize(const int index) const
    {
        return m_files.info().fileSize(index);
    }

    PathList TorrentImpl::filePaths() const
    {
        return m_files.filePaths();
    }

    Path TorrentImpl::actualFilePath(const int index) const
    {
        if ((index < 0) || (index >= filesCount()))
            return {};

        const std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineStatus->torrent_file.lock();
        if (!nativeInfo)
            return {};

        const lt::file_index_t nativeIndex = m_files.info().nativeIndexes().at(index);
        return Path(nativeInfo->files().file_path(nativeIndex));
    }

    PathList TorrentImpl::actualFilePaths() const
    {
        if (!hasMetadata())
            return {};

        const std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineStatus->torrent_file.lock();
        if (!nativeInfo)
            return {};

        const lt::file_storage &files = nativeInfo->files();
        const QList<lt::file_index_t> nativeIndexes = m_files.info().nativeIndexes();
        PathList paths;
        paths.reserve(nativeIndexes.size());
        for (const lt::file_index_t nativeIndex : nativeIndexes)
            paths.append(Path(files.file_path(nativeIndex)));
        return paths;
    }

    Path TorrentImpl::actualStorageLocation() const
    {
        if (!hasMetadata())
            return {};

        return Path(m_engineStatus->save_path);
    }

    Path TorrentImpl::rootPath() const
    {
        if (!hasMetadata())
            return {};

        const Path relativeRootPath = Path::findRootFolder(filePaths());
        if (relativeRootPath.isEmpty())
            return {};

        return actualStorageLocation() / relativeRootPath;
    }

    Path TorrentImpl::contentPath() const
    {
        if (!hasMetadata())
            return {};

        if (filesCount() == 1)
            return actualStorageLocation() / filePath(0);

        const Path rootPath = this->rootPath();
        return rootPath.isEmpty() ? actualStorageLocation() : rootPath;
    }

    void TorrentImpl::flushCache() const
    {
        m_engineHandle->flush_cache();
    }

    QList<DownloadPriority> TorrentImpl::filePriorities() const
    {
        return m_files.priorities();
    }

    void TorrentImpl::prioritizeFiles(const QList<DownloadPriority> &priorities)
    {
        if (!hasMetadata())
            return;

        const int filesCount = this->filesCount();
        // A longer list would address files the torrent does not have.
        if (priorities.size() > filesCount)
            return;

        // Files the caller left out keep downloading, as the engine would
        // treat them; the stored list always covers every file.
        QList<DownloadPriority> newPriorities = priorities;
        newPriorities.resize(filesCount, DownloadPriority::Normal);

        if (m_files.wantsIgnoredUnfinishedFile(newPriorities))
            m_hasSeedStatus = false;

        m_engineHandle->prioritize_files(TorrentFiles::nativePriorities(m_files.info(), newPriorities));
        m_files.setPriorities(newPriorities);

        if (m_firstLastPiecePriority)
            applyFirstLastPiecePriority(true);

        manageActualFilePaths();
    }

    bool TorrentImpl::hasFirstLastPiecePriority() const
    {
        return m_firstLastPiecePriority;
    }

    void TorrentImpl::setFirstLastPiecePriority(const bool enabled)
    {
        if (m_firstLastPiecePriority == enabled)
            return;

        m_firstLastPiecePriority = enabled;
        if (hasMetadata())
            applyFirstLastPiecePriority(enabled);

        LogMsg(tr("Download first and last piece first: %1, torrent: '%2'")
                .arg((enabled ? tr("On") : tr("Off")), name()));

        deferredRequestResumeData();
        m_host->handleTorrentChanged(this);
    }

    void TorrentImpl::applyFirstLastPiecePriority(const bool enabled)
    {
        m_engineHandle->prioritize_pieces(m_files.piecePriorities(enabled));
    }

    QList<qreal> TorrentImpl::filesProgress() const
    {
        return m_files.progress();
    }

    QList<qreal> TorrentImpl::availableFileFractions() const
    {
        if (filesCount() <= 0)
            return {};

        std::vector<int> avail;
        m_engineHandle->piece_availability(avail);
        return TorrentFiles::availableFractions(m_files.info(), avail);
    }

    QBitArray TorrentImpl::pieces() const
    {
        return m_files.pieces();
    }

    QBitArray TorrentImpl::downloadingPieces() const
    {
        if (!hasMetadata())
            return {};

        return downloadQueueBitmap(m_engineHandle->get_download_queue(), piecesCount());
    }

    QList<int> TorrentImpl::pieceAvailability() const
    {
        std::vector<int> avail;
        m_engineHandle->piece_availability(avail);
        return QList<int>(avail.cbegin(), avail.cend());
    }

    // ---------------------------------------------------------------------
    // Engine switches

    void TorrentImpl::setSequentialDownload(const bool enable)
    {
        if (enable)
        {
            m_engineHandle->set_flags(lt::torrent_flags::sequential_download);
            m_engineStatus->flags |= lt::torrent_flags::sequential_download;
        }
        else
        {
            m_engineHandle->unset_flags(lt::torrent_flags::sequential_download);
            m_engineStatus->flags &= ~lt::torrent_flags::sequential_download;
        }

        deferredRequestResumeData();
        m_host->handleTorrentChanged(this);
    }

    void TorrentImpl::forceReannounce(const int index)
    {
        m_engineHandle->force_reannounce(0, index);
    }

    void TorrentImpl::forceDHTAnnounce()
    {
        m_engineHandle->force_dht_announce();
    }

    // ---------------------------------------------------------------------
    // Resume data

    bool TorrentImpl::needSaveResumeData() const
    {
        return m_engineStatus->need_save_resume;
    }

    void TorrentImpl::requestResumeData(const lt::resume_data_flags_t flags)
    {
        m_resumeDataRequestQueued = false;
        try
        {
            m_engineHandle->save_resume_data(flags);
        }
        catch (const lt::system_error &)
        {
            // The engine torrent is gone (a failed reload): no answer will
            // come, so none is counted as outstanding.
            return;
        }

        m_host->handleTorrentResumeDataRequested(this);
    }

    void TorrentImpl::deferredRequestResumeData()
    {
        if (m_resumeDataRequestQueued)
            return;

        // Any number of changes in one event-loop turn make one request. What
        // the program keeps of the torrent is stored at once, not only with
        // the engine's answer, so that an acknowledged change does not wait
        // for the engine to reach the disk.
        QMetaObject::invokeMethod(this, [this]
        {
            handOverResumeRecord();
            requestResumeData((m_pendingWork == PendingWork::MetadataIntake)
                    ? lt::torrent_handle::save_info_dict : lt::resume_data_flags_t {});
        }, Qt::QueuedConnection);

        m_resumeDataRequestQueued = true;
    }

    void TorrentImpl::prepareResumeRecord(const lt::add_torrent_params &answer)
    {
        m_resumeData.takeAnswer(answer, m_missingFiles, m_files);
        handOverResumeRecord();
    }

    void TorrentImpl::handOverResumeRecord()
    {
        LoadTorrentParams resumeRecord;
        resumeRecord.nativeParams = m_resumeData.params();
        resumeRecord.name = m_name;
        resumeRecord.category = m_category;
        resumeRecord.tags = m_tags;
        if (!m_autoTMM)
        {
            resumeRecord.savePath = m_savePath;
            resumeRecord.downloadPath = m_downloadPath;
        }
        resumeRecord.useAutoTMM = m_autoTMM;
        resumeRecord.contentLayout = m_contentLayout;
        resumeRecord.operatingMode = m_operatingMode;
        resumeRecord.firstLastPiecePriority = m_firstLastPiecePriority;
        resumeRecord.hasSeedStatus = m_hasSeedStatus;
        resumeRecord.stopped = m_stopped;
        resumeRecord.stopCondition = m_stopCondition;
        resumeRecord.ratioLimit = m_ratioLimit;
        resumeRecord.seedingTimeLimit = m_seedingTimeLimit;
        resumeRecord.inactiveSeedingTimeLimit = m_inactiveSeedingTimeLimit;
        resumeRecord.shareLimitAction = m_shareLimitAction;
        resumeRecord.sslParameters = m_sslParameters;
        resumeRecord.moveInProgress = m_moveInProgress;
        for (const RecordedRename &recorded : std::as_const(m_renamesInProgress))
            resumeRecord.renamesInProgress.append(recorded.rename);
        // The limits set since the engine's last answer.
        lt::add_torrent_params &nativeParams = resumeRecord.nativeParams;
        if (cleanLimitValue(nativeParams.upload_limit) != m_uploadLimit)
            nativeParams.upload_limit = (m_uploadLimit > 0) ? m_uploadLimit : -1;
        if (cleanLimitValue(nativeParams.download_limit) != m_downloadLimit)
            nativeParams.download_limit = (m_downloadLimit > 0) ? m_downloadLimit : -1;

        m_host->handleTorrentResumeDataReady(this, resumeRecord);
    }

    // ---------------------------------------------------------------------
    // Name, tags, trackers, web seeds, peers

    QString TorrentImpl::name() const
    {
        if (!m_name.isEmpty())
            return m_name;

        if (hasMetadata())
            return m_files.info().name();

        const QString name = QString::fromStdString(m_engineStatus->name);
        if (!name.isEmpty())
            return name;

        return id().toString();
    }

    void TorrentImpl::setName(const QString &name)
    {
        if (m_name == name)
            return;

        m_name = name;
        deferredRequestResumeData();
        m_host->handleTorrentNameChanged(this);
    }

    TagSet TorrentImpl::tags() const
    {
        return m_tags;
    }

    bool TorrentImpl::hasTag(const Tag &tag) const
    {
        return m_tags.contains(tag);
    }

    bool TorrentImpl::addTag(const Tag &tag)
    {
        if (!tag.isValid())
            return false;
        if (hasTag(tag))
            return false;

        if (!m_host->hasTag(tag))
        {
            if (!m_host->addTag(tag))
                return false;
        }

        m_tags.insert(tag);
        deferredRequestResumeData();
        m_host->handleTorrentTagAdded(this, tag);
        return true;
    }

    bool TorrentImpl::removeTag(const Tag &tag)
    {
        if (!m_tags.remove(tag))
            return false;

        deferredRequestResumeData();
        m_host->handleTorrentTagRemoved(this, tag);
        return true;
    }

    void TorrentImpl::removeAllTags()
    {
        const TagSet currentTags = tags();
        for (const Tag &tag : currentTags)
            removeTag(tag);
    }

    QList<TrackerEntryStatus> TorrentImpl::trackers() const
    {
        return m_trackers.statuses();
    }

    void TorrentImpl::resetTrackerEntryStatuses()
    {
        m_trackers.resetStatuses();
    }

    TrackerEntryStatus TorrentImpl::updateTrackerEntryStatus(const lt::announce_entry &announceEntry
            , const TrackerPeerCounts &peerCounts)
    {
        // Read from the handle each time: metadata can add a version 2 hash.
        const lt::info_hash_t nativeHashes = m_engineHandle->info_hashes();
        QList<int> btVersions;
        if (nativeHashes.has_v1())
            btVersions.append(1);
        if (nativeHashes.has_v2())
            btVersions.append(2);

        return m_trackers.updateStatus(announceEntry, peerCounts, btVersions);
    }

    void TorrentImpl::addTrackers(QList<TrackerEntry> trackers)
    {
        // The list changes only once the engine has taken the new trackers.
        TorrentTrackers updatedTrackers = m_trackers;
        const QList<TrackerEntry> newTrackers = updatedTrackers.add(std::move(trackers));
        if (newTrackers.isEmpty())
            return;

        for (const TrackerEntry &tracker : newTrackers)
            m_engineHandle->add_tracker(TorrentTrackers::nativeEntry(tracker));
        m_trackers = std::move(updatedTrackers);

        deferredRequestResumeData();
        m_host->handleTorrentTrackersAdded(this, newTrackers);
    }

    void TorrentImpl::removeTrackers(const QStringList &trackers)
    {
        const QStringList removedTrackers = m_trackers.remove(trackers);
        if (removedTrackers.isEmpty())
            return;

        m_engineHandle->replace_trackers(m_trackers.nativeEntries());

        deferredRequestResumeData();
        m_host->handleTorrentTrackersRemoved(this, removedTrackers);
    }

    void TorrentImpl::replaceTrackers(QList<TrackerEntry> trackers)
    {
        m_trackers.replace(std::move(trackers));
        m_engineHandle->replace_trackers(m_trackers.nativeEntries());

        // Peers of a private torrent came from the trackers just dropped.
        if (isPrivate())
            clearPeers();

        deferredRequestResumeData();
        m_host->handleTorrentTrackersChanged(this);
    }

    QString TorrentImpl::currentTracker() const
    {
        if (!m_engineStatus->current_tracker.empty())
            return QString::fromStdString(m_engineStatus->current_tracker);

        const QList<TrackerEntryStatus> trackers = m_trackers.statuses();
        return trackers.isEmpty() ? QString() : trackers.constFirst().url;
    }

    QList<QUrl> TorrentImpl::urlSeeds() const
    {
        return m_trackers.urlSeeds();
    }

    void TorrentImpl::addUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        editUrlSeeds(urlSeeds, &TorrentTrackers::addUrlSeeds, &TorrentHost::handleTorrentUrlSeedsAdded);
    }

    void TorrentImpl::removeUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        editUrlSeeds(urlSeeds, &TorrentTrackers::removeUrlSeeds, &TorrentHost::handleTorrentUrlSeedsRemoved);
    }

    void TorrentImpl::editUrlSeeds(const QList<QUrl> &urlSeeds, const UrlSeedsEditor editor
            , void (TorrentHost::*const report)(TorrentImpl *, const QList<QUrl> &))
    {
        invokeAsync([nativeHandle = *m_engineHandle, urlSeeds, editor]
        {
            return editor(nativeHandle, urlSeeds);
        }
        , [this, report](const TorrentTrackers::UrlSeedsChange &change)
        {
            if (!change.done)
                return;

            m_trackers.setUrlSeeds(change.urlSeeds);
            if (!change.changed.isEmpty())
            {
                deferredRequestResumeData();
                (m_host->*report)(this, change.changed);
            }
        });
    }

    QList<PeerInfo> TorrentImpl::peers() const
    {
        std::vector<lt::peer_info> nativePeers;
        m_engineHandle->get_peer_info(nativePeers);

        QList<PeerInfo> peers;
        peers.reserve(static_cast<qsizetype>(nativePeers.size()));
        for (const lt::peer_info &peer : nativePeers)
            peers.append(PeerInfo(peer, pieces()));
        return peers;
    }

    bool TorrentImpl::connectNativePeer(const PeerAddress &peerAddress, QString &error)
    {
        lt::error_code ec;
        const lt::address address = lt::make_address(peerAddress.ip.toString().toStdString(), ec);
        if (ec)
            return false;

        const lt::tcp::endpoint endpoint {address, peerAddress.port};
        try
        {
            m_engineHandle->connect_peer(endpoint);
        }
        catch (const lt::system_error &err)
        {
            error = QString::fromLocal8Bit(err.what());
            return false;
        }
        return true;
    }

    void TorrentImpl::logPeerConnection(const PeerAddress &peerAddress, const bool added, const QString &error) const
    {
        if (added)
        {
            LogMsg(tr("Peer \"%1\" is added to torrent \"%2\"").arg(peerAddress.toString(), name()));
        }
        else if (!error.isEmpty())
        {
            LogMsg(tr("Failed to add peer \"%1\" to torrent \"%2\". Reason: %3")
                    .arg(peerAddress.toString(), name(), error), Log::Warning);
        }
    }

    bool TorrentImpl::connectPeer(const PeerAddress &peerAddress)
    {
        QString error;
        const bool added = connectNativePeer(peerAddress, error);
        logPeerConnection(peerAddress, added, error);
        return added;
    }

    int TorrentImpl::connectPeers(const QList<PeerAddress> &peerAddresses)
    {
        // A long list of peers must not push everything else out of the log.
        const int maxLoggedPeers = 10;

        int added = 0;
        int logged = 0;
        int othersAdded = 0;
        int othersFailed = 0;
        for (const PeerAddress &peerAddress : peerAddresses)
        {
            QString error;
            const bool isAdded = connectNativePeer(peerAddress, error);
            if (isAdded)
                ++added;
            if (!isAdded && error.isEmpty())
                continue;

            if (logged < maxLoggedPeers)
            {
                logPeerConnection(peerAddress, isAdded, error);
                ++logged;
            }
            else
            {
                ++(isAdded ? othersAdded : othersFailed);
            }
        }

        if ((othersAdded + othersFailed) > 0)
        {
            LogMsg(tr("%1 more peers were handed to torrent \"%2\": %3 added, %4 failed")
                    .arg(QString::number(othersAdded + othersFailed), name(), QString::number(othersAdded)
                            , QString::number(othersFailed)), ((othersFailed > 0) ? Log::Warning : Log::Normal));
        }
        return added;
    }

    void TorrentImpl::clearPeers()
    {
        m_engineHandle->clear_peers();
    }

    QString TorrentImpl::createMagnetURI() const
    {
        QString ret = u"magnet:?"_s;

        const SHA1Hash infoHashV1 = infoHash().v1();
        if (infoHashV1.isValid())
            ret += u"xt=urn:btih:" + infoHashV1.toString();

        const SHA256Hash infoHashV2 = infoHash().v2();
        if (infoHashV2.isValid())
        {
            if (infoHashV1.isValid())
                ret += u'&';
            ret += u"xt=urn:btmh:1220" + infoHashV2.toString();
        }

        const QString displayName = name();
        if (displayName != id().toString())
            ret += u"&dn=" + QString::fromLatin1(QUrl::toPercentEncoding(displayName));

        if (hasMetadata())
            ret += u"&xl=" + QString::number(totalSize());

        const QList<TrackerEntryStatus> trackers = m_trackers.statuses();
        for (const TrackerEntryStatus &tracker : trackers)
            ret += u"&tr=" + QString::fromLatin1(QUrl::toPercentEncoding(tracker.url));

        const QList<QUrl> urlSeeds = m_trackers.urlSeeds();
        for (const QUrl &urlSeed : urlSeeds)
            ret += u"&ws=" + urlSeed.toString(QUrl::FullyEncoded);

        return ret;
    }

    // ---------------------------------------------------------------------
    // Export, background fetches, TLS

    nonstd::expected<lt::entry, QString> TorrentImpl::exportTorrent() const
    {
        if (!hasMetadata())
            return nonstd::make_unexpected(tr("Missing metadata"));

        try
        {
            std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineHandle->torrent_file_with_hashes();
            if (!nativeInfo)
                nativeInfo = m_files.info().nativeInfo();

            QList<TrackerEntry> trackers;
            for (const TrackerEntryStatus &status : m_trackers.statuses())
                trackers.append({.url = status.url, .tier = status.tier});
            return TorrentFileBuilder::build(*nativeInfo, trackers);
        }
        catch (const std::exception &err)
        {
            return nonstd::make_unexpected(QString::fromLocal8Bit(err.what()));
        }
    }

    nonstd::expected<QByteArray, QString> TorrentImpl::exportToBuffer() const
    {
        const nonstd::expected<lt::entry, QString> preparationResult = exportTorrent();
        if (!preparationResult)
            return nonstd::make_unexpected(preparationResult.error());

        // A .torrent file is usually well under this size.
        QByteArray buffer;
        buffer.reserve(1024 * 1024);
        lt::bencode(std::back_inserter(buffer), preparationResult.value());
        return buffer;
    }

    nonstd::expected<void, QString> TorrentImpl::exportToFile(const Path &path) const
    {
        const nonstd::expected<lt::entry, QString> preparationResult = exportTorrent();
        if (!preparationResult)
            return nonstd::make_unexpected(preparationResult.error());

        return Utils::IO::saveToFile(path, preparationResult.value());
    }

    template <typename Func, typename Callback>
    void TorrentImpl::invokeAsync(Func func, Callback resultHandler) const
    {
        using Result = std::invoke_result_t<Func>;
        // Written on the worker thread, read on the main thread after it.
        const auto result = std::make_shared<std::optional<Result>>();
        m_host->invokeAsync([func = std::move(func), result] { result->emplace(func()); }
                , [resultHandler = std::move(resultHandler), result, thisTorrent = QPointer<const TorrentImpl>(this)]
        {
            // Never called for a torrent removed meanwhile.
            if (thisTorrent)
                resultHandler(std::move(**result));
        });
    }

    void TorrentImpl::fetchPeerInfo(std::function<void (QList<PeerInfo>)> resultHandler) const
    {
        invokeAsync([nativeHandle = *m_engineHandle, allPieces = pieces()]() -> QList<PeerInfo>
        {
            try
            {
                std::vector<lt::peer_info> nativePeers;
                nativeHandle.get_peer_info(nativePeers);
                QList<PeerInfo> peers;
                peers.reserve(static_cast<qsizetype>(nativePeers.size()));
                for (const lt::peer_info &peer : nativePeers)
                    peers.append(PeerInfo(peer, allPieces));
                return peers;
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone: nothing to report, as for a torrent without any.
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchURLSeeds(std::function<void (QList<QUrl>)> resultHandler) const
    {
        invokeAsync([nativeHandle = *m_engineHandle]() -> QList<QUrl>
        {
            try
            {
                return TorrentTrackers::fetchUrlSeeds(nativeHandle);
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone: nothing to report, as for a torrent without any.
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchPieceAvailability(std::function<void (QList<int>)> resultHandler) const
    {
        invokeAsync([nativeHandle = *m_engineHandle]() -> QList<int>
        {
            try
            {
                std::vector<int> avail;
                nativeHandle.piece_availability(avail);
                return QList<int>(avail.cbegin(), avail.cend());
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone: nothing to report, as for a torrent without any.
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchDownloadingPieces(std::function<void (QBitArray)> resultHandler) const
    {
        invokeAsync([nativeHandle = *m_engineHandle, torrentInfo = m_files.info()]() -> QBitArray
        {
            try
            {
                if (!torrentInfo.isValid())
                    return {};
                return downloadQueueBitmap(nativeHandle.get_download_queue(), torrentInfo.piecesCount());
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone: nothing to report, as for a torrent without any.
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchAvailableFileFractions(std::function<void (QList<qreal>)> resultHandler) const
    {
        invokeAsync([nativeHandle = *m_engineHandle, torrentInfo = m_files.info()]() -> QList<qreal>
        {
            try
            {
                if (!torrentInfo.isValid() || (torrentInfo.filesCount() <= 0))
                    return {};

                std::vector<int> avail;
                nativeHandle.piece_availability(avail);
                return TorrentFiles::availableFractions(torrentInfo, avail);
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone: nothing to report, as for a torrent without any.
                return {};
            }
        }, std::move(resultHandler));
    }

    SSLParameters TorrentImpl::sslParameters() const
    {
        return m_sslParameters;
    }

    void TorrentImpl::setSSLParameters(const SSLParameters &sslParams)
    {
        if (sslParams == m_sslParameters)
            return;

        m_sslParameters = sharingEmptyParts(sslParams);
        applySSLParameters();

        deferredRequestResumeData();
    }

    bool TorrentImpl::applySSLParameters()
    {
        if (!m_sslParameters.isValid())
            return false;

        m_engineHandle->set_ssl_certificate_buffer(m_sslParameters.certificate.toPem().toStdString()
                , m_sslParameters.privateKey.toPem().toStdString(), m_sslParameters.dhParams.toStdString());
        return true;
    }

    // ---------------------------------------------------------------------
    // Status accessors and limits

    Session *TorrentImpl::session() const
    {
        return m_host->session();
    }

    lt::torrent_handle TorrentImpl::nativeHandle() const
    {
        return *m_engineHandle;
    }

    InfoHash TorrentImpl::infoHash() const
    {
        return m_infoHash;
    }

    QDateTime TorrentImpl::creationDate() const
    {
        return m_creationDate;
    }

    QString TorrentImpl::creator() const
    {
        return m_creator;
    }

    QString TorrentImpl::comment() const
    {
        return m_comment;
    }

    bool TorrentImpl::isPrivate() const
    {
        return m_files.info().isPrivate();
    }

    qlonglong TorrentImpl::totalSize() const
    {
        return m_files.info().totalSize();
    }

    qlonglong TorrentImpl::wantedSize() const
    {
        return m_engineStatus->total_wanted;
    }

    qlonglong TorrentImpl::completedSize() const
    {
        return m_engineStatus->total_wanted_done;
    }

    int TorrentImpl::pieceLength() const
    {
        return m_files.info().pieceLength();
    }

    qlonglong TorrentImpl::wastedSize() const
    {
        return (m_engineStatus->total_failed_bytes + m_engineStatus->total_redundant_bytes);
    }

    int TorrentImpl::piecesCount() const
    {
        return m_files.info().piecesCount();
    }

    int TorrentImpl::piecesHave() const
    {
        return m_engineStatus->num_pieces;
    }

    QDateTime TorrentImpl::addedTime() const
    {
        return m_addedTime;
    }

    QDateTime TorrentImpl::completionTime() const
    {
        return m_completedTime;
    }

    QDateTime TorrentImpl::lastSeenComplete() const
    {
        return m_lastSeenComplete;
    }

    qlonglong TorrentImpl::activeTime() const
    {
        return lt::total_seconds(m_engineStatus->active_duration);
    }

    qlonglong TorrentImpl::finishedTime() const
    {
        return lt::total_seconds(m_engineStatus->finished_duration);
    }

    qlonglong TorrentImpl::timeSinceUpload() const
    {
        if (m_engineStatus->last_upload.time_since_epoch().count() == 0)
            return -1;

        return lt::total_seconds(lt::clock_type::now() - m_engineStatus->last_upload);
    }

    qlonglong TorrentImpl::timeSinceDownload() const
    {
        if (m_engineStatus->last_download.time_since_epoch().count() == 0)
            return -1;

        return lt::total_seconds(lt::clock_type::now() - m_engineStatus->last_download);
    }

    qlonglong TorrentImpl::timeSinceActivity() const
    {
        const qlonglong upTime = timeSinceUpload();
        const qlonglong downTime = timeSinceDownload();
        return ((upTime < 0) != (downTime < 0)) ? std::max(upTime, downTime) : std::min(upTime, downTime);
    }

    qreal TorrentImpl::ratioLimit() const
    {
        return m_ratioLimit;
    }

    template <typename T>
    void TorrentImpl::updateShareLimit(T &member, const T limit, const T maxLimit)
    {
        const T cleanLimit = cleanShareLimit(limit, maxLimit);
        if (member == cleanLimit)
            return;

        member = cleanLimit;
        deferredRequestResumeData();
        m_host->handleTorrentShareLimitChanged(this);
    }

    void TorrentImpl::setRatioLimit(const qreal limit)
    {
        updateShareLimit(m_ratioLimit, limit, MAX_RATIO);
    }

    int TorrentImpl::seedingTimeLimit() const
    {
        return m_seedingTimeLimit;
    }

    void TorrentImpl::setSeedingTimeLimit(const int limit)
    {
        updateShareLimit(m_seedingTimeLimit, limit, MAX_SEEDING_MINUTES);
    }

    int TorrentImpl::inactiveSeedingTimeLimit() const
    {
        return m_inactiveSeedingTimeLimit;
    }

    void TorrentImpl::setInactiveSeedingTimeLimit(const int limit)
    {
        updateShareLimit(m_inactiveSeedingTimeLimit, limit, MAX_SEEDING_MINUTES);
    }

    ShareLimitAction TorrentImpl::shareLimitAction() const
    {
        return m_shareLimitAction;
    }

    void TorrentImpl::setShareLimitAction(const ShareLimitAction action)
    {
        if (m_shareLimitAction == action)
            return;

        m_shareLimitAction = action;
        deferredRequestResumeData();
        m_host->handleTorrentShareLimitChanged(this);
    }

    TorrentInfo TorrentImpl::info() const
    {
        return m_files.info();
    }

    bool TorrentImpl::isSequentialDownload() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::sequential_download);
    }

    int TorrentImpl::queuePosition() const
    {
        return static_cast<int>(m_engineStatus->queue_position);
    }

    qlonglong TorrentImpl::totalDownload() const
    {
        return m_engineStatus->all_time_download;
    }

    qlonglong TorrentImpl::totalUpload() const
    {
        return m_engineStatus->all_time_upload;
    }

    qlonglong TorrentImpl::eta() const
    {
        if (isStopped())
            return MAX_ETA;

        const SpeedSampleAvg speedAverage = m_payloadRateSamples.average();

        if (!isFinished())
        {
            if (speedAverage.download == 0)
                return MAX_ETA;
            return static_cast<qlonglong>((wantedSize() - completedSize()) / speedAverage.download);
        }

        const qreal maxRatioValue = maxRatio();
        const int maxSeedingTimeValue = maxSeedingTime();
        const int maxInactiveSeedingTimeValue = maxInactiveSeedingTime();

        qlonglong ratioEta = MAX_ETA;
        if ((maxRatioValue >= 0) && (speedAverage.upload > 0))
        {
            qlonglong realDL = totalDownload();
            if (realDL <= 0)
                realDL = wantedSize();
            ratioEta = static_cast<qlonglong>(((realDL * maxRatioValue) - totalUpload()) / speedAverage.upload);
        }

        qlonglong seedingTimeEta = MAX_ETA;
        if (maxSeedingTimeValue >= 0)
            seedingTimeEta = std::max<qlonglong>(((maxSeedingTimeValue * 60LL) - finishedTime()), 0);

        qlonglong inactiveSeedingTimeEta = MAX_ETA;
        if (maxInactiveSeedingTimeValue >= 0)
            inactiveSeedingTimeEta = std::max<qlonglong>(((maxInactiveSeedingTimeValue * 60LL) - timeSinceActivity()), 0);

        return std::min({ratioEta, seedingTimeEta, inactiveSeedingTimeEta});
    }

    int TorrentImpl::seedsCount() const
    {
        return m_engineStatus->num_seeds;
    }

    int TorrentImpl::peersCount() const
    {
        return m_engineStatus->num_peers;
    }

    int TorrentImpl::leechsCount() const
    {
        return (m_engineStatus->num_peers - m_engineStatus->num_seeds);
    }

    int TorrentImpl::totalSeedsCount() const
    {
        return (m_engineStatus->num_complete > -1) ? m_engineStatus->num_complete : m_engineStatus->list_seeds;
    }

    int TorrentImpl::totalPeersCount() const
    {
        const int peers = m_engineStatus->num_complete + m_engineStatus->num_incomplete;
        return (peers > -1) ? peers : m_engineStatus->list_peers;
    }

    int TorrentImpl::totalLeechersCount() const
    {
        return (m_engineStatus->num_incomplete > -1)
                ? m_engineStatus->num_incomplete : (m_engineStatus->list_peers - m_engineStatus->list_seeds);
    }

    int TorrentImpl::downloadLimit() const
    {
        return m_downloadLimit;
    }

    int TorrentImpl::uploadLimit() const
    {
        return m_uploadLimit;
    }

    void TorrentImpl::setDownloadLimit(const int limit)
    {
        const int cleanValue = cleanLimitValue(limit);
        if (cleanValue == m_downloadLimit)
            return;

        m_downloadLimit = cleanValue;
        m_engineHandle->set_download_limit(m_downloadLimit);
        deferredRequestResumeData();
        m_host->handleTorrentChanged(this);
    }

    void TorrentImpl::setUploadLimit(const int limit)
    {
        const int cleanValue = cleanLimitValue(limit);
        if (cleanValue == m_uploadLimit)
            return;

        m_uploadLimit = cleanValue;
        m_engineHandle->set_upload_limit(m_uploadLimit);
        deferredRequestResumeData();
        m_host->handleTorrentChanged(this);
    }

    bool TorrentImpl::superSeeding() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::super_seeding);
    }

    bool TorrentImpl::isDHTDisabled() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::disable_dht);
    }

    bool TorrentImpl::isPEXDisabled() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::disable_pex);
    }

    bool TorrentImpl::isLSDDisabled() const
    {
        return static_cast<bool>(m_engineStatus->flags & lt::torrent_flags::disable_lsd);
    }

    // The getters follow with the next refresh; a second call before it
    // sends the flag again.
    void TorrentImpl::switchFlag(const lt::torrent_flags_t flag, const bool enable)
    {
        if (enable == static_cast<bool>(m_engineStatus->flags & flag))
            return;

        if (enable)
            m_engineHandle->set_flags(flag);
        else
            m_engineHandle->unset_flags(flag);
        deferredRequestResumeData();
    }

    void TorrentImpl::setSuperSeeding(const bool enable)
    {
        switchFlag(lt::torrent_flags::super_seeding, enable);
    }

    void TorrentImpl::setDHTDisabled(const bool disable)
    {
        switchFlag(lt::torrent_flags::disable_dht, disable);
    }

    void TorrentImpl::setPEXDisabled(const bool disable)
    {
        switchFlag(lt::torrent_flags::disable_pex, disable);
    }

    void TorrentImpl::setLSDDisabled(const bool disable)
    {
        switchFlag(lt::torrent_flags::disable_lsd, disable);
    }

    qreal TorrentImpl::distributedCopies() const
    {
        return m_engineStatus->distributed_copies;
    }

    qreal TorrentImpl::maxRatio() const
    {
        if (m_ratioLimit == -2)
            return m_host->globalMaxRatio();

        return m_ratioLimit;
    }

    int TorrentImpl::maxSeedingTime() const
    {
        if (m_seedingTimeLimit == -2)
            return m_host->globalMaxSeedingMinutes();

        return m_seedingTimeLimit;
    }

    int TorrentImpl::maxInactiveSeedingTime() const
    {
        if (m_inactiveSeedingTimeLimit == -2)
            return m_host->globalMaxInactiveSeedingMinutes();

        return m_inactiveSeedingTimeLimit;
    }

    qreal TorrentImpl::realRatio() const
    {
        const qint64 upload = m_engineStatus->all_time_upload;
        // Data added with the torrent counts: a torrent that downloaded
        // almost nothing shares relative to what it holds.
        const qint64 download = (m_engineStatus->all_time_download < (m_engineStatus->total_done * 0.01))
                ? m_engineStatus->total_done : m_engineStatus->all_time_download;

        if (download == 0)
            return (upload == 0) ? 0 : MAX_RATIO;

        const qreal ratio = upload / static_cast<qreal>(download);
        Q_ASSERT(ratio >= 0);
        return (ratio > MAX_RATIO) ? MAX_RATIO : ratio;
    }

    qreal TorrentImpl::popularity() const
    {
        // Seconds in an average Gregorian month.
        const qreal activeMonths = activeTime() / 2629746.0;
        return (activeMonths > 0) ? (realRatio() / activeMonths) : 0;
    }

    int TorrentImpl::uploadPayloadRate() const
    {
        return isStopped() ? 0 : m_engineStatus->upload_payload_rate;
    }

    int TorrentImpl::downloadPayloadRate() const
    {
        return isStopped() ? 0 : m_engineStatus->download_payload_rate;
    }

    qlonglong TorrentImpl::totalPayloadUpload() const
    {
        return m_engineStatus->total_payload_upload;
    }

    qlonglong TorrentImpl::totalPayloadDownload() const
    {
        return m_engineStatus->total_payload_download;
    }

    int TorrentImpl::connectionsCount() const
    {
        return m_engineStatus->num_connections;
    }

    int TorrentImpl::connectionsLimit() const
    {
        return m_engineStatus->connections_limit;
    }

    qlonglong TorrentImpl::nextAnnounce() const
    {
        return lt::total_seconds(m_engineStatus->next_announce);
    }
}
