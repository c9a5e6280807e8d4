#include "torrentimpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QByteArray>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include "bitfieldtobitarray.h"
#include "core/exceptions.h"
#include "core/fs.h"
#include "core/io.h"
#include "torrent/torrentextensiondata.h"
#include "torrent/torrenthost.h"
#include "core/logger.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString INCOMPLETE_FILE_SUFFIX = u".!zD"_s;
    // The program's "Normal" file priority, not the engine's own default.
    const lt::download_priority_t NORMAL_PRIORITY {1};
    const QString UNWANTED_FOLDER_NAME = u".unwanted"_s;

    const qlonglong MAX_ETA = 8640000;
    const qreal MAX_RATIO = 9999;
    const int MAX_SEEDING_MINUTES = 525600;

    // The engine's "no limit" values, negative or the largest int, are 0 here.
    int cleanLimitValue(const int value)
    {
        return ((value < 0) || (value == std::numeric_limits<int>::max())) ? 0 : value;
    }

    QString fromLTString(const std::string &str)
    {
        return QString::fromStdString(str);
    }

    QUrl urlFromEngine(const std::string &url)
    {
        return QUrl(QString::fromStdString(url), QUrl::TolerantMode);
    }

    BitTorrent::TrackerEntryStatus makeTrackerEntryStatus(const QString &url, const int tier)
    {
        BitTorrent::TrackerEntryStatus status;
        status.url = url;
        status.tier = tier;
        return status;
    }

    lt::announce_entry makeNativeAnnounceEntry(const QString &url, const int tier)
    {
        lt::announce_entry entry {url.toStdString()};
        entry.tier = static_cast<std::uint8_t>(tier);
        return entry;
    }

    QList<QUrl> fetchNativeURLSeeds(const lt::torrent_handle &handle)
    {
        const std::set<std::string> nativeSeeds = handle.url_seeds();
        QList<QUrl> urlSeeds;
        urlSeeds.reserve(static_cast<qsizetype>(nativeSeeds.size()));
        for (const std::string &url : nativeSeeds)
            urlSeeds.append(urlFromEngine(url));
        return urlSeeds;
    }

    QList<qreal> fileFractions(const BitTorrent::TorrentInfo &info, const std::vector<int> &avail)
    {
        const int filesCount = info.filesCount();
        if (filesCount <= 0)
            return {};
        if (avail.empty())
            return QList<qreal>(filesCount, -1.0);

        QList<qreal> fractions;
        fractions.reserve(filesCount);
        for (int i = 0; i < filesCount; ++i)
        {
            const BitTorrent::TorrentInfo::PieceRange range = info.filePieces(i);
            if (range.count <= 0)
            {
                fractions.append(1.0);
                continue;
            }

            int available = 0;
            for (int p = range.first; p < (range.first + range.count); ++p)
            {
                if ((p < static_cast<int>(avail.size())) && (avail[p] > 0))
                    ++available;
            }
            fractions.append(static_cast<qreal>(available) / range.count);
        }
        return fractions;
    }

    // One entry per engine file, pad files included; those stay at "Normal".
    std::vector<lt::download_priority_t> toNativePriorities(const BitTorrent::TorrentInfo &info
            , const QList<BitTorrent::DownloadPriority> &priorities)
    {
        std::vector<lt::download_priority_t> nativePriorities(static_cast<std::size_t>(info.nativeInfo()->num_files())
                , NORMAL_PRIORITY);
        const QList<lt::file_index_t> nativeIndexes = info.nativeIndexes();
        for (qsizetype i = 0; i < std::min(priorities.size(), nativeIndexes.size()); ++i)
        {
            nativePriorities[static_cast<std::size_t>(static_cast<int>(nativeIndexes[i]))]
                    = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(priorities[i]));
        }
        return nativePriorities;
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
            , const lt::torrent_handle &nativeHandle, const LoadTorrentParams &params, QObject *parent)
        : Torrent(parent)
        , m_host {host}
        , m_engineSession {nativeSession}
        , m_engineHandle {nativeHandle}
        , m_infoHash {m_engineHandle.info_hashes()}
        , m_name {params.name}
        , m_savePath {params.savePath}
        , m_downloadPath {params.downloadPath}
        , m_category {params.category}
        , m_tags {params.tags}
        , m_ratioLimit {params.ratioLimit}
        , m_seedingTimeLimit {params.seedingTimeLimit}
        , m_inactiveSeedingTimeLimit {params.inactiveSeedingTimeLimit}
        , m_shareLimitAction {params.shareLimitAction}
        , m_operatingMode {params.operatingMode}
        , m_contentLayout {params.contentLayout}
        , m_hasSeedStatus {params.hasSeedStatus}
        , m_firstLastPiecePriority {params.firstLastPiecePriority}
        , m_autoTMM {params.useAutoTMM}
        , m_stopped {params.stopped}
        , m_sslParameters {params.sslParameters}
        , m_engineParams {params.nativeParams}
        , m_downloadLimit {cleanLimitValue(m_engineParams.download_limit)}
        , m_uploadLimit {cleanLimitValue(m_engineParams.upload_limit)}
    {
        if (const std::shared_ptr<lt::torrent_info> nativeInfo = m_engineParams.ti)
        {
            if (nativeInfo->creation_date() > 0)
                m_creationDate = QDateTime::fromSecsSinceEpoch(nativeInfo->creation_date());
            m_creator = fromLTString(nativeInfo->creator());
            m_comment = fromLTString(nativeInfo->comment());

            m_torrentInfo = TorrentInfo(*nativeInfo);
            const int filesCount = m_torrentInfo.filesCount();

            // The stored list may be short: files it does not cover were
            // added as unwanted, unless nothing was stored at all.
            std::vector<lt::download_priority_t> nativePriorities = m_engineParams.file_priorities;
            const bool storedNone = nativePriorities.empty();
            nativePriorities.resize(static_cast<std::size_t>(nativeInfo->num_files())
                    , (storedNone ? NORMAL_PRIORITY : lt::dont_download));

            const bool seedMode = static_cast<bool>(m_engineParams.flags & lt::torrent_flags::seed_mode);
            m_fileCompleted = QBitArray(filesCount, seedMode);
            m_fileDoneBytes = QList<qint64>(filesCount, 0);

            const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
            m_filePaths.reserve(filesCount);
            m_filePriorities.reserve(filesCount);
            m_fileIndexByEngineIndex.reserve(filesCount);
            for (int i = 0; i < filesCount; ++i)
            {
                const lt::file_index_t nativeIndex = nativeIndexes.at(i);
                m_fileIndexByEngineIndex.insert(nativeIndex, i);

                const auto renamedIter = m_engineParams.renamed_files.find(nativeIndex);
                const Path filePath = (renamedIter != m_engineParams.renamed_files.end())
                        ? makeUserPath(Path(renamedIter->second)) : m_torrentInfo.filePath(i);
                m_filePaths.append(filePath);

                const auto priority = static_cast<DownloadPriority>(
                        static_cast<std::uint8_t>(nativePriorities[static_cast<std::size_t>(static_cast<int>(nativeIndex))]));
                m_filePriorities.append(priority);
            }
        }

        // The status is still the engine's empty one, which counts as
        // checking: so a running torrent keeps a FilesChecked condition.
        setStopCondition(params.stopCondition);

        if (const auto *extensionData = params.nativeParams.userdata.get<TorrentExtensionData>())
        {
            m_trackerStatuses.reserve(static_cast<qsizetype>(extensionData->trackers.size()));
            for (const lt::announce_entry &entry : extensionData->trackers)
                m_trackerStatuses.append(makeTrackerEntryStatus(fromLTString(entry.url), entry.tier));

            m_urlSeeds.reserve(static_cast<qsizetype>(extensionData->urlSeeds.size()));
            for (const std::string &url : extensionData->urlSeeds)
                m_urlSeeds.append(urlFromEngine(url));

            m_engineStatus = extensionData->status;
        }

        m_addedTime = QDateTime::fromSecsSinceEpoch(m_engineStatus.added_time);
        if (m_engineStatus.completed_time > 0)
            m_completedTime = QDateTime::fromSecsSinceEpoch(m_engineStatus.completed_time);
        if (m_engineStatus.last_seen_complete > 0)
            m_lastSeenComplete = QDateTime::fromSecsSinceEpoch(m_engineStatus.last_seen_complete);

        if (hasMetadata())
            updateFilesProgress();

        updateState();

        if (hasMetadata())
            applyFirstLastPiecePriority(m_firstLastPiecePriority);
    }

    TorrentImpl::~TorrentImpl() = default;

    // ---------------------------------------------------------------------
    // Files

    bool TorrentImpl::hasMetadata() const
    {
        return m_torrentInfo.isValid();
    }

    int TorrentImpl::filesCount() const
    {
        return m_torrentInfo.filesCount();
    }

    Path TorrentImpl::filePath(const int index) const
    {
        return m_filePaths.value(index);
    }

    qlonglong TorrentImpl::fileSize(const int index) const
    {
        return m_torrentInfo.fileSize(index);
    }

    PathList TorrentImpl::filePaths() const
    {
        return m_filePaths;
    }

    Path TorrentImpl::actualFilePath(const int index) const
    {
        if ((index < 0) || (index >= filesCount()))
            return {};

        const std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineStatus.torrent_file.lock();
        if (!nativeInfo)
            return {};

        const lt::file_index_t nativeIndex = m_torrentInfo.nativeIndexes().at(index);
        return Path(nativeInfo->files().file_path(nativeIndex));
    }

    PathList TorrentImpl::actualFilePaths() const
    {
        if (!hasMetadata())
            return {};

        const std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineStatus.torrent_file.lock();
        if (!nativeInfo)
            return {};

        const lt::file_storage &files = nativeInfo->files();
        const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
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

        return Path(m_engineStatus.save_path);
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
        m_engineHandle.flush_cache();
    }

    QList<DownloadPriority> TorrentImpl::filePriorities() const
    {
        return m_filePriorities;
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

        const QList<DownloadPriority> currentPriorities = filePriorities();
        for (qsizetype i = 0; i < currentPriorities.size(); ++i)
        {
            if ((currentPriorities[i] == DownloadPriority::Ignored)
                && (newPriorities[i] > DownloadPriority::Ignored)
                && !m_fileCompleted.testBit(i))
            {
                m_hasSeedStatus = false;
                break;
            }
        }

        m_engineHandle.prioritize_files(toNativePriorities(m_torrentInfo, newPriorities));

        m_filePriorities = newPriorities;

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
    }

    void TorrentImpl::applyFirstLastPiecePriority(const bool enabled)
    {
        std::vector<lt::download_priority_t> piecePriorities(static_cast<std::size_t>(std::max(piecesCount(), 0))
                , lt::dont_download);
        const int pieceLength = this->pieceLength();

        for (int i = 0; i < m_filePriorities.size(); ++i)
        {
            const auto filePriority = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(m_filePriorities[i]));
            if (filePriority <= lt::dont_download)
                continue;

            const lt::download_priority_t piecePriority = enabled ? lt::top_priority : filePriority;
            const TorrentInfo::PieceRange range = m_torrentInfo.filePieces(i);
            // The pieces that cover 1% of the file at each end.
            const int edgeCount = (pieceLength > 0)
                    ? static_cast<int>(std::ceil((fileSize(i) * 0.01) / pieceLength)) : 0;

            for (int k = 0; k < edgeCount; ++k)
            {
                piecePriorities[static_cast<std::size_t>(range.first + k)] = piecePriority;
                piecePriorities[static_cast<std::size_t>(range.first + range.count - 1 - k)] = piecePriority;
            }
            for (int p = range.first + edgeCount; p <= (range.first + range.count - 1 - edgeCount); ++p)
                piecePriorities[static_cast<std::size_t>(p)] = filePriority;
        }

        m_engineHandle.prioritize_pieces(piecePriorities);
    }

    QList<qreal> TorrentImpl::filesProgress() const
    {
        if (!hasMetadata())
            return {};

        const int count = filesCount();
        if (m_fileDoneBytes.size() != count)
            return {};

        if (m_fileCompleted.count(true) == count)
            return QList<qreal>(count, 1.0);

        QList<qreal> result;
        result.reserve(count);
        for (int i = 0; i < count; ++i)
        {
            const qlonglong size = fileSize(i);
            const qint64 done = m_fileDoneBytes.at(i);
            result.append(((size <= 0) || (done == size)) ? 1.0 : (static_cast<qreal>(done) / size));
        }
        return result;
    }

    QList<qreal> TorrentImpl::availableFileFractions() const
    {
        if (filesCount() <= 0)
            return {};

        std::vector<int> avail;
        m_engineHandle.piece_availability(avail);
        return fileFractions(m_torrentInfo, avail);
    }

    QBitArray TorrentImpl::pieces() const
    {
        return m_pieceBitmap;
    }

    QBitArray TorrentImpl::downloadingPieces() const
    {
        if (!hasMetadata())
            return {};

        return downloadQueueBitmap(m_engineHandle.get_download_queue(), piecesCount());
    }

    QList<int> TorrentImpl::pieceAvailability() const
    {
        std::vector<int> avail;
        m_engineHandle.piece_availability(avail);
        return QList<int>(avail.cbegin(), avail.cend());
    }

    // ---------------------------------------------------------------------
    // File names on disk

    Path TorrentImpl::makeActualPath(const int index, const Path &path) const
    {
        Path actualPath = path;

        if (m_host->isAddExtensionToIncompleteFilesEnabled()
            && (fileSize(index) > 0) && !m_fileCompleted.testBit(index))
        {
            actualPath += INCOMPLETE_FILE_SUFFIX;
        }

        if (m_host->isUnwantedFolderEnabled()
            && (m_filePriorities.value(index, DownloadPriority::Normal) == DownloadPriority::Ignored))
        {
            actualPath = actualPath.parentPath() / Path(UNWANTED_FOLDER_NAME) / Path(actualPath.filename());
        }

        return actualPath;
    }

    Path TorrentImpl::makeUserPath(const Path &actualPath) const
    {
        Path userPath = actualPath.removeExtension(INCOMPLETE_FILE_SUFFIX);

        const Path parentPath = userPath.parentPath();
        if (parentPath.filename() == UNWANTED_FOLDER_NAME)
            userPath = parentPath.parentPath() / Path(userPath.filename());

        return userPath;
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
        const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
        if ((index < 0) || (index >= nativeIndexes.size()))
            return;

        ++m_pendingRenames;
        m_engineHandle.rename_file(nativeIndexes.at(index), actualPath.toString().toStdString());
    }

    void TorrentImpl::manageActualFilePaths()
    {
        const std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineStatus.torrent_file.lock();
        if (!nativeInfo)
            return;

        const lt::file_storage &files = nativeInfo->files();
        const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
        for (int i = 0; i < filesCount(); ++i)
        {
            const Path currentPath {files.file_path(nativeIndexes.at(i))};
            const Path wantedPath = makeActualPath(i, filePath(i));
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
    // State and status refresh

    TorrentState TorrentImpl::state() const
    {
        return m_state;
    }

    void TorrentImpl::updateState()
    {
        if (m_engineStatus.state == lt::torrent_status::checking_resume_data)
            m_state = TorrentState::CheckingResumeData;
        else if (isMoveInProgress())
            m_state = TorrentState::Moving;
        else if (hasMissingFiles())
            m_state = TorrentState::MissingFiles;
        else if (hasError())
            m_state = TorrentState::Error;
        else if (!hasMetadata())
        {
            if (isStopped())
                m_state = TorrentState::StoppedDownloading;
            else if (isQueued())
                m_state = TorrentState::QueuedDownloading;
            else
                m_state = isForced() ? TorrentState::ForcedDownloadingMetadata : TorrentState::DownloadingMetadata;
        }
        else if ((m_engineStatus.state == lt::torrent_status::checking_files) && !isStopped())
        {
            m_state = m_hasSeedStatus ? TorrentState::CheckingUploading : TorrentState::CheckingDownloading;
        }
        else if (isFinished())
        {
            if (isStopped())
                m_state = TorrentState::StoppedUploading;
            else if (isQueued())
                m_state = TorrentState::QueuedUploading;
            else if (isForced())
                m_state = TorrentState::ForcedUploading;
            else if (m_engineStatus.upload_payload_rate > 0)
                m_state = TorrentState::Uploading;
            else
                m_state = TorrentState::StalledUploading;
        }
        else
        {
            if (isStopped())
                m_state = TorrentState::StoppedDownloading;
            else if (isQueued())
                m_state = TorrentState::QueuedDownloading;
            else if (isForced())
                m_state = TorrentState::ForcedDownloading;
            else if (m_engineStatus.download_payload_rate > 0)
                m_state = TorrentState::Downloading;
            else
                m_state = TorrentState::StalledDownloading;
        }
    }

    void TorrentImpl::handleQueueingModeChanged()
    {
        updateState();
    }

    void TorrentImpl::handleStateUpdate(const lt::torrent_status &nativeStatus)
    {
        updateStatus(nativeStatus);
    }

    void TorrentImpl::updateStatus(const lt::torrent_status &nativeStatus)
    {
        // Late reports of the engine torrent a reload replaced.
        if (nativeStatus.handle != m_engineHandle)
            return;

        const lt::torrent_status oldStatus = std::exchange(m_engineStatus, nativeStatus);

        if (m_engineStatus.num_pieces != oldStatus.num_pieces)
            updateFilesProgress();

        if (m_engineStatus.completed_time != oldStatus.completed_time)
        {
            m_completedTime = (m_engineStatus.completed_time > 0)
                    ? QDateTime::fromSecsSinceEpoch(m_engineStatus.completed_time) : QDateTime();
        }

        if (m_engineStatus.last_seen_complete != oldStatus.last_seen_complete)
            m_lastSeenComplete = QDateTime::fromSecsSinceEpoch(m_engineStatus.last_seen_complete);

        updateState();

        m_payloadRateSamples.addSample({m_engineStatus.download_payload_rate, m_engineStatus.upload_payload_rate});

        if (hasMetadata())
        {
            // A torrent checking while counted as downloading counts as checked.
            if (isChecking())
                m_downloadedSinceCheck = false;
            else if (isDownloading())
                m_downloadedSinceCheck = true;
        }

        while (!m_afterRefreshActions.isEmpty())
            m_afterRefreshActions.dequeue()();
    }

    void TorrentImpl::updateFilesProgress()
    {
        if (!hasMetadata())
            return;

        if (m_fileDoneBytes.isEmpty())
            m_fileDoneBytes = QList<qint64>(filesCount(), 0);

        const QBitArray newBitmap = bitfieldToBitArray(m_engineStatus.pieces);
        const QBitArray changedPieces = newBitmap ^ m_pieceBitmap;
        m_pieceBitmap = newBitmap;

        const qint64 nominalPieceLength = pieceLength();
        for (qsizetype piece = 0; piece < changedPieces.size(); ++piece)
        {
            if (!changedPieces.testBit(piece))
                continue;

            // A piece the engine dropped again takes its bytes back, so a
            // file never counts more than its size. A snapshot may carry a
            // shorter bitfield (none at all while the engine takes the torrent
            // down): the pieces beyond it count as dropped.
            const bool isPresent = (piece < newBitmap.size()) && newBitmap.testBit(piece);
            const qint64 sign = isPresent ? 1 : -1;
            const qint64 pieceStart = piece * nominalPieceLength;
            const qint64 pieceEnd = pieceStart + m_torrentInfo.pieceLength(static_cast<int>(piece));
            for (const int fileIndex : m_torrentInfo.fileIndicesForPiece(static_cast<int>(piece)))
            {
                const qint64 fileStart = m_torrentInfo.fileOffset(fileIndex);
                const qint64 fileEnd = fileStart + m_torrentInfo.fileSize(fileIndex);
                const qint64 overlap = std::min(pieceEnd, fileEnd) - std::max(pieceStart, fileStart);
                if (overlap > 0)
                    m_fileDoneBytes[fileIndex] += sign * overlap;
            }
        }
    }

    qreal TorrentImpl::progress() const
    {
        if (isChecking())
            return m_engineStatus.progress;

        if (m_engineStatus.total_wanted == 0)
            return 0.;

        if (m_engineStatus.total_wanted_done == m_engineStatus.total_wanted)
            return 1.;

        const qreal progress = static_cast<qreal>(m_engineStatus.total_wanted_done) / m_engineStatus.total_wanted;
        if ((progress < 0.f) || (progress > 1.f))
        {
            LogMsg(tr("Unexpected data detected. Torrent: %1. Data: total_wanted=%2 total_wanted_done=%3.")
                    .arg(name(), QString::number(m_engineStatus.total_wanted), QString::number(m_engineStatus.total_wanted_done))
                    , Log::Warning);
        }
        return progress;
    }

    bool TorrentImpl::isQueued() const
    {
        if (!m_host->isQueueingSystemEnabled())
            return false;

        // Paused by the engine's queue, not by the user.
        return (!isStopped()
                && (m_engineStatus.flags & lt::torrent_flags::auto_managed)
                && (m_engineStatus.flags & lt::torrent_flags::paused));
    }

    // ---------------------------------------------------------------------
    // Alerts

    void TorrentImpl::handleAlert(const lt::alert *alert)
    {
        switch (alert->type())
        {
        case lt::file_completed_alert::alert_type:
            handleFileCompletedAlert(static_cast<const lt::file_completed_alert *>(alert));
            break;
        case lt::file_renamed_alert::alert_type:
            handleFileRenamedAlert(static_cast<const lt::file_renamed_alert *>(alert));
            break;
        case lt::file_rename_failed_alert::alert_type:
            handleFileRenameFailedAlert(static_cast<const lt::file_rename_failed_alert *>(alert));
            break;
        case lt::performance_alert::alert_type:
            handlePerformanceAlert(static_cast<const lt::performance_alert *>(alert));
            break;
        case lt::torrent_finished_alert::alert_type:
            handleTorrentFinishedAlert(static_cast<const lt::torrent_finished_alert *>(alert));
            break;
        case lt::save_resume_data_alert::alert_type:
            handleSaveResumeDataAlert(static_cast<const lt::save_resume_data_alert *>(alert));
            break;
        case lt::save_resume_data_failed_alert::alert_type:
            handleSaveResumeDataFailedAlert(static_cast<const lt::save_resume_data_failed_alert *>(alert));
            break;
        case lt::torrent_checked_alert::alert_type:
            handleTorrentCheckedAlert(static_cast<const lt::torrent_checked_alert *>(alert));
            break;
        case lt::file_error_alert::alert_type:
            handleFileErrorAlert(static_cast<const lt::file_error_alert *>(alert));
            break;
        case lt::metadata_received_alert::alert_type:
            handleMetadataReceivedAlert(static_cast<const lt::metadata_received_alert *>(alert));
            break;
        case lt::fastresume_rejected_alert::alert_type:
            handleFastResumeRejectedAlert(static_cast<const lt::fastresume_rejected_alert *>(alert));
            break;
        case lt::file_prio_alert::alert_type:
            handleFilePrioAlert(static_cast<const lt::file_prio_alert *>(alert));
            break;
        default:
            // Paused and resumed alerts need nothing; others are not ours.
            break;
        }
    }

    void TorrentImpl::handleFileCompletedAlert(const lt::file_completed_alert *alert)
    {
        // The file list is being rebuilt from new metadata.
        if (m_pendingWork == PendingWork::MetadataIntake)
            return;

        const auto indexIter = m_fileIndexByEngineIndex.constFind(alert->index);
        if (indexIter == m_fileIndexByEngineIndex.cend())
            return;  // a pad file

        const int fileIndex = indexIter.value();
        m_fileCompleted.setBit(fileIndex);

        if (m_host->isAddExtensionToIncompleteFilesEnabled())
        {
            const Path actualPath = actualFilePath(fileIndex);
            const Path path = filePath(fileIndex);
            if (actualPath != path)
                renameActualFile(fileIndex, path);
        }
    }

    void TorrentImpl::handlePerformanceAlert(const lt::performance_alert *alert) const
    {
        LogMsg(tr("Performance alert: %1. More info: %2")
                .arg(QString::fromStdString(alert->message())
                    , u"https://libtorrent.org/reference-Alerts.html#enum-performance-warning-t"_s)
                , Log::Info);
    }

    void TorrentImpl::handleTorrentFinishedAlert([[maybe_unused]] const lt::torrent_finished_alert *alert)
    {
        m_missingFiles = false;
        if (m_hasSeedStatus)
            return;

        // Runs once the next refresh has brought the finished state.
        m_afterRefreshActions.enqueue([this]
        {
            adjustStorageLocation();
            manageActualFilePaths();

            deferredRequestResumeData();

            if (Preferences::instance()->recheckTorrentsOnCompletion() && m_downloadedSinceCheck)
            {
                // Reported finished only when the check confirms the data.
                forceRecheck();
                return;
            }

            m_hasSeedStatus = true;

            if (!isMoveInProgress() && (m_pendingRenames <= 0))
                m_host->handleTorrentFinished(this);
            else
                m_afterMoveActions.enqueue([this] { m_host->handleTorrentFinished(this); });
        });
    }

    void TorrentImpl::handleSaveResumeDataAlert(const lt::save_resume_data_alert *alert)
    {
        const lt::add_torrent_params &params = alert->params;

        if (params.url_seeds != m_engineParams.url_seeds)
        {
            fetchURLSeeds([this](const QList<QUrl> &urlSeeds)
            {
                m_urlSeeds = urlSeeds;
            });
        }

        if ((m_pendingWork == PendingWork::MetadataIntake) && params.ti)
        {
            handleMetadataResumeData(params);
            return;
        }

        prepareResumeRecord(params);
    }

    void TorrentImpl::handleSaveResumeDataFailedAlert(const lt::save_resume_data_failed_alert *alert)
    {
        // Asked only if modified, and nothing was.
        if (alert->error == lt::errors::resume_data_not_modified)
            return;

        LogMsg(tr("Generate resume data failed. Torrent: \"%1\". Reason: \"%2\"")
                .arg(name(), QString::fromLocal8Bit(alert->error.message())), Log::Critical);
    }

    void TorrentImpl::handleTorrentCheckedAlert([[maybe_unused]] const lt::torrent_checked_alert *alert)
    {
        if (!hasMetadata())
            return;

        if (stopCondition() == StopCondition::FilesChecked)
            stop();

        m_afterRefreshActions.enqueue([this]
        {
            if (!m_missingFiles)
            {
                if ((progress() < 1.0) && (wantedSize() > 0))
                    m_hasSeedStatus = false;
                else if (progress() == 1.0)
                    m_hasSeedStatus = true;

                adjustStorageLocation();
                manageActualFilePaths();

                // The engine holds every torrent that leaves checking; a
                // running one is set going again here.
                if (!isStopped())
                    applyRunningMode();
            }

            if (m_engineStatus.need_save_resume)
                deferredRequestResumeData();

            m_host->handleTorrentChecked(this);
        });
    }

    void TorrentImpl::handleFileErrorAlert(const lt::file_error_alert *alert)
    {
        m_fileError = {alert->error, alert->op};
    }

    void TorrentImpl::handleFastResumeRejectedAlert(const lt::fastresume_rejected_alert *alert)
    {
        m_missingFiles = true;

        LogMsg(tr("Failed to restore torrent. Files were probably moved or storage isn't accessible. Torrent: \"%1\". Reason: \"%2\"")
                .arg(name(), QString::fromStdString(alert->message())), Log::Warning);
    }

    void TorrentImpl::handleFilePrioAlert([[maybe_unused]] const lt::file_prio_alert *alert)
    {
        // The engine applies file priorities after a round trip through its
        // disk thread and then derives every piece priority from them, which
        // wipes the first and last piece priorities sent meanwhile.
        if (m_firstLastPiecePriority && hasMetadata())
            applyFirstLastPiecePriority(true);

        deferredRequestResumeData();
    }

    void TorrentImpl::handleFileRenamedAlert(const lt::file_renamed_alert *alert)
    {
        const auto indexIter = m_fileIndexByEngineIndex.constFind(alert->index);
        if (indexIter == m_fileIndexByEngineIndex.cend())
            return;  // a pad file; never renamed by us

        const int fileIndex = indexIter.value();
        const Path newActualPath {std::string(alert->new_name())};
        const Path oldFilePath = m_filePaths.at(fileIndex);
        const Path newFilePath = makeUserPath(newActualPath);

        if (newFilePath != oldFilePath)
        {
            m_filePaths[fileIndex] = newFilePath;

            // Folders the file left behind go when they are empty.
            Path oldParentPath = oldFilePath.parentPath();
            const Path commonBasePath = Path::commonPath(oldParentPath, newFilePath.parentPath());
            while (oldParentPath != commonBasePath)
            {
                Utils::Fs::rmdir(actualStorageLocation() / oldParentPath);
                oldParentPath = oldParentPath.parentPath();
            }
        }
        else
        {
            const Path oldActualParentPath = Path(std::string(alert->old_name())).parentPath();
            if ((newActualPath.parentPath().filename() != UNWANTED_FOLDER_NAME)
                && (oldActualParentPath.filename() == UNWANTED_FOLDER_NAME))
            {
                Utils::Fs::rmdir(actualStorageLocation() / oldActualParentPath);
            }
        }

        --m_pendingRenames;
        runAfterMoveActions();
        deferredRequestResumeData();
    }

    void TorrentImpl::handleFileRenameFailedAlert(const lt::file_rename_failed_alert *alert)
    {
        const int fileIndex = m_fileIndexByEngineIndex.value(alert->index, -1);
        LogMsg(tr("File rename failed. Torrent: \"%1\", file: \"%2\", reason: \"%3\"")
                .arg(name(), filePath(fileIndex).toString(), QString::fromLocal8Bit(alert->error.message()))
                , Log::Warning);

        --m_pendingRenames;
        runAfterMoveActions();
        deferredRequestResumeData();
    }

    void TorrentImpl::runAfterMoveActions()
    {
        while (!isMoveInProgress() && (m_pendingRenames == 0) && !m_afterMoveActions.isEmpty())
            m_afterMoveActions.dequeue()();
    }

    // ---------------------------------------------------------------------
    // Stopping, starting, checking, reloading

    bool TorrentImpl::isStopped() const
    {
        return m_stopped;
    }

    void TorrentImpl::stop()
    {
        if (!m_stopped)
        {
            m_stopCondition = StopCondition::None;
            m_stopped = true;
            deferredRequestResumeData();
            m_host->handleTorrentStopped(this);
        }

        // While new metadata is taken in the engine torrent is left alone.
        if (m_pendingWork == PendingWork::None)
        {
            setAutoManaged(false);
            m_engineHandle.pause();
            m_payloadRateSamples.reset();
        }
    }

    void TorrentImpl::start(const TorrentOperatingMode mode)
    {
        if (hasError())
        {
            m_engineHandle.clear_error();
            m_engineHandle.unset_flags(lt::torrent_flags::upload_mode);
        }

        m_operatingMode = mode;

        if (m_missingFiles)
        {
            m_missingFiles = false;
            m_stopped = false;
            m_engineParams.ti = std::const_pointer_cast<lt::torrent_info>(m_engineStatus.torrent_file.lock());
            reloadOrMarkFailed();
            return;
        }

        if (m_stopped)
        {
            m_stopped = false;
            deferredRequestResumeData();
            m_host->handleTorrentStarted(this);
        }

        if (m_pendingWork != PendingWork::None)
            return;

        applyRunningMode();
    }

    void TorrentImpl::applyRunningMode()
    {
        setAutoManaged(m_operatingMode == TorrentOperatingMode::AutoManaged);
        if (m_operatingMode == TorrentOperatingMode::Forced)
            m_engineHandle.resume();
    }

    void TorrentImpl::setAutoManaged(const bool enable)
    {
        if (enable)
            m_engineHandle.set_flags(lt::torrent_flags::auto_managed);
        else
            m_engineHandle.unset_flags(lt::torrent_flags::auto_managed);
    }

    void TorrentImpl::forceRecheck()
    {
        if (!hasMetadata())
            return;

        m_engineHandle.force_recheck();
        // Shown as checking at once; the state follows with the next refresh.
        m_engineStatus.state = lt::torrent_status::checking_resume_data;
        m_engineStatus.pieces.clear_all();
        m_engineStatus.num_pieces = 0;

        m_engineParams.have_pieces.clear();
        m_engineParams.verified_pieces.clear();
        m_engineParams.unfinished_pieces.clear();

        m_fileCompleted.fill(false);
        m_pieceBitmap.fill(false);
        m_fileDoneBytes.fill(0);
        m_downloadedSinceCheck = false;

        if (m_missingFiles)
        {
            m_missingFiles = false;
            if (!isStopped())
                applyRunningMode();
        }

        if (isStopped())
        {
            // Runs the check and stops again when it ends.
            start();
            m_stopCondition = StopCondition::FilesChecked;
        }
    }

    void TorrentImpl::reload()
    {
        m_fileCompleted.fill(false);
        m_pieceBitmap.fill(false);
        m_fileDoneBytes.fill(0);
        m_engineStatus.pieces.clear_all();
        m_engineStatus.num_pieces = 0;

        lt::queue_position_t queuePosition {-1};
        try
        {
            queuePosition = m_engineHandle.queue_position();
            m_engineSession->remove_torrent(m_engineHandle, lt::session::delete_partfile);

            lt::add_torrent_params params = m_engineParams;
            if (m_stopped)
            {
                params.flags &= ~lt::torrent_flags::auto_managed;
                params.flags |= lt::torrent_flags::paused;
            }
            else if (m_operatingMode == TorrentOperatingMode::Forced)
            {
                params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
            }
            else
            {
                params.flags |= (lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
            }
            params.flags |= (lt::torrent_flags::update_subscribe | lt::torrent_flags::override_trackers
                    | lt::torrent_flags::override_web_seeds);

            // Owned by the engine's plug-in of the new torrent once the engine
            // has taken it; a refused add leaves it to us.
            auto extensionData = std::make_unique<TorrentExtensionData>();
            params.userdata = lt::client_data_t(extensionData.get());

            m_engineHandle = m_engineSession->add_torrent(std::move(params));
            m_engineStatus = extensionData.release()->status;

            if (queuePosition >= lt::queue_position_t {0})
                m_engineHandle.queue_position_set(queuePosition);
        }
        catch (const lt::system_error &err)
        {
            // The engine torrent may be gone: show the error on the torrent.
            m_engineStatus.errc = err.code();
            throw RuntimeError(tr("Failed to reload torrent. Torrent: %1. Reason: %2")
                    .arg(id().toString(), QString::fromLocal8Bit(err.what())));
        }

        m_engineStatus.queue_position = queuePosition;
        // The new engine torrent may hold its pieces from the start (seed
        // mode, accepted resume data): the counts are built up again now,
        // as no later change of the piece count would do it.
        if (hasMetadata())
            updateFilesProgress();
        updateState();
    }

    void TorrentImpl::reloadOrMarkFailed()
    {
        try
        {
            reload();
        }
        catch (const RuntimeError &err)
        {
            LogMsg(err.message(), Log::Critical);
            updateState();
        }
    }

    void TorrentImpl::setMetadata(const TorrentInfo &torrentInfo)
    {
        if (hasMetadata())
            return;

        m_host->invokeAsync([nativeHandle = m_engineHandle, torrentInfo]
        {
            try
            {
                const std::shared_ptr<lt::torrent_info> nativeInfo = torrentInfo.nativeInfo();
                const lt::span<const char> infoSection = nativeInfo->info_section();
                nativeHandle.set_metadata(infoSection);
            }
            catch (const std::exception &)
            {
                // The torrent simply stays without metadata.
            }
        });
    }

    void TorrentImpl::handleMetadataReceivedAlert([[maybe_unused]] const lt::metadata_received_alert *alert)
    {
        const InfoHash prevInfoHash = m_infoHash;
        m_infoHash = InfoHash(m_engineHandle.info_hashes());
        if (prevInfoHash != m_infoHash)
            m_host->handleTorrentInfoHashChanged(this, prevInfoHash);

        m_pendingWork = PendingWork::MetadataIntake;
        deferredRequestResumeData();
    }

    void TorrentImpl::handleMetadataResumeData(const lt::add_torrent_params &params)
    {
        const bool seedMode = static_cast<bool>(m_engineParams.flags & lt::torrent_flags::seed_mode);
        m_engineParams = params;
        if (seedMode)
            m_engineParams.flags |= lt::torrent_flags::seed_mode;

        m_engineParams.have_pieces.clear();
        m_engineParams.verified_pieces.clear();
        m_engineParams.unfinished_pieces.clear();
        m_engineStatus.torrent_file = m_engineParams.ti;

        const TorrentInfo metadata {*m_engineParams.ti};
        PathList filePaths = metadata.filePaths();

        if (m_engineParams.renamed_files.empty() && (m_contentLayout != TorrentContentLayout::Original))
        {
            const Path rootFolder = Path::findRootFolder(filePaths);
            const TorrentContentLayout originalLayout = rootFolder.isEmpty()
                    ? TorrentContentLayout::NoSubfolder : TorrentContentLayout::Subfolder;
            if (m_contentLayout != originalLayout)
            {
                if (m_contentLayout == TorrentContentLayout::NoSubfolder)
                    Path::stripRootFolder(filePaths);
                else if (!filePaths.isEmpty())
                    Path::addRootFolder(filePaths, filePaths.at(0).removeExtension());
            }
        }

        const QList<lt::file_index_t> nativeIndexes = metadata.nativeIndexes();
        m_fileIndexByEngineIndex.clear();
        m_fileIndexByEngineIndex.reserve(nativeIndexes.size());
        for (int i = 0; i < filePaths.size(); ++i)
        {
            const lt::file_index_t nativeIndex = nativeIndexes.at(i);
            m_fileIndexByEngineIndex.insert(nativeIndex, i);

            const auto renamedIter = m_engineParams.renamed_files.find(nativeIndex);
            if (renamedIter != m_engineParams.renamed_files.end())
                filePaths[i] = Path(renamedIter->second);
        }

        m_host->findIncompleteFiles(metadata, savePath(), downloadPath(), filePaths);
    }

    void TorrentImpl::handleFileSearchFinished(const Path &savePath, const PathList &fileNames)
    {
        if (m_pendingWork != PendingWork::MetadataIntake)
            return;

        finishMetadataHandling(savePath, fileNames);
    }

    void TorrentImpl::finishMetadataHandling(const Path &savePath, const PathList &fileNames)
    {
        std::shared_ptr<const lt::torrent_info> currentInfo = m_engineStatus.torrent_file.lock();
        if (!currentInfo)
            currentInfo = m_engineParams.ti;
        const auto nativeInfo = std::const_pointer_cast<lt::torrent_info>(currentInfo);

        m_filePaths.clear();
        m_filePriorities.clear();
        m_torrentInfo = TorrentInfo(*nativeInfo);

        std::vector<lt::download_priority_t> &nativePriorities = m_engineParams.file_priorities;
        const bool storedNone = nativePriorities.empty();
        nativePriorities.resize(static_cast<std::size_t>(nativeInfo->num_files())
                , (storedNone ? NORMAL_PRIORITY : lt::dont_download));

        const int filesCount = this->filesCount();
        const bool seedMode = static_cast<bool>(m_engineParams.flags & lt::torrent_flags::seed_mode);
        m_fileCompleted = QBitArray(filesCount, seedMode);
        m_fileDoneBytes = QList<qint64>(filesCount, 0);
        m_pieceBitmap.clear();
        updateFilesProgress();

        const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
        // The searcher answers one name per file; never read past either list.
        const qsizetype count = std::min<qsizetype>(fileNames.size(), filesCount);
        for (qsizetype i = 0; i < count; ++i)
        {
            const auto nativeIndex = static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)));
            const Path &actualPath = fileNames.at(i);
            m_engineParams.renamed_files[nativeIndexes.at(i)] = actualPath.toString().toStdString();
            m_filePaths.append(actualPath.removeExtension(INCOMPLETE_FILE_SUFFIX));
            m_filePriorities.append(static_cast<DownloadPriority>(static_cast<std::uint8_t>(nativePriorities[nativeIndex])));
        }
        for (qsizetype i = count; i < filesCount; ++i)
        {
            const auto nativeIndex = static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)));
            m_filePaths.append(m_torrentInfo.filePath(static_cast<int>(i)));
            m_filePriorities.append(static_cast<DownloadPriority>(static_cast<std::uint8_t>(nativePriorities[nativeIndex])));
        }

        m_host->filterExcludedFiles(m_filePaths, m_filePriorities);
        for (int i = 0; i < m_filePriorities.size(); ++i)
        {
            nativePriorities[static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)))]
                    = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(m_filePriorities.at(i)));
        }

        m_engineParams.save_path = savePath.toString().toStdString();
        m_engineParams.ti = nativeInfo;

        if (stopCondition() == StopCondition::MetadataReceived)
        {
            m_stopCondition = StopCondition::None;
            m_stopped = true;
            m_engineParams.flags &= ~lt::torrent_flags::auto_managed;
            m_engineParams.flags |= lt::torrent_flags::paused;
            m_host->handleTorrentStopped(this);
        }

        reloadOrMarkFailed();
        if (m_firstLastPiecePriority)
            applyFirstLastPiecePriority(true);

        m_pendingWork = PendingWork::None;
        prepareResumeRecord(m_engineParams);
        m_host->handleTorrentMetadataReceived(this);
    }

    void TorrentImpl::setSequentialDownload(const bool enable)
    {
        if (enable)
        {
            m_engineHandle.set_flags(lt::torrent_flags::sequential_download);
            m_engineStatus.flags |= lt::torrent_flags::sequential_download;
        }
        else
        {
            m_engineHandle.unset_flags(lt::torrent_flags::sequential_download);
            m_engineStatus.flags &= ~lt::torrent_flags::sequential_download;
        }

        deferredRequestResumeData();
    }

    void TorrentImpl::forceReannounce(const int index)
    {
        m_engineHandle.force_reannounce(0, index);
    }

    void TorrentImpl::forceDHTAnnounce()
    {
        m_engineHandle.force_dht_announce();
    }

    // ---------------------------------------------------------------------
    // Resume data

    bool TorrentImpl::needSaveResumeData() const
    {
        return m_engineStatus.need_save_resume;
    }

    void TorrentImpl::requestResumeData(const lt::resume_data_flags_t flags)
    {
        m_resumeDataRequestQueued = false;
        try
        {
            m_engineHandle.save_resume_data(flags);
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

        // Any number of changes in one event-loop turn make one request.
        QMetaObject::invokeMethod(this, [this]
        {
            requestResumeData((m_pendingWork == PendingWork::MetadataIntake)
                    ? lt::torrent_handle::save_info_dict : lt::resume_data_flags_t {});
        }, Qt::QueuedConnection);

        m_resumeDataRequestQueued = true;
    }

    // Takes its own copy: the parameters may be m_engineParams itself.
    void TorrentImpl::prepareResumeRecord(lt::add_torrent_params params)
    {
        const bool keepPieces = m_missingFiles
                || ((m_engineParams.have_pieces.size() > 0) && (params.have_pieces.size() == 0));
        const bool keepSeedMode = !m_missingFiles && !hasMetadata()
                && static_cast<bool>(m_engineParams.flags & lt::torrent_flags::seed_mode);

        if (keepPieces)
        {
            params.have_pieces = m_engineParams.have_pieces;
            params.verified_pieces = m_engineParams.verified_pieces;
            params.unfinished_pieces = m_engineParams.unfinished_pieces;
        }
        if (keepSeedMode)
            params.flags |= lt::torrent_flags::seed_mode;

        // Restored from this record the torrent starts in normal mode.
        params.flags &= ~lt::torrent_flags::upload_mode;
        // The engine leaves the file priorities out of the answer for a
        // torrent in seed mode; without them a restart would want every file.
        if (params.file_priorities.empty() && hasMetadata())
            params.file_priorities = toNativePriorities(m_torrentInfo, m_filePriorities);
        m_engineParams = std::move(params);

        LoadTorrentParams resumeRecord;
        resumeRecord.nativeParams = m_engineParams;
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

        m_host->handleTorrentResumeDataReady(this, resumeRecord);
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
        m_engineStatus.save_path = path.toString().toStdString();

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
                m_engineParams.save_path = m_engineStatus.save_path;
                m_engineParams.ti = std::const_pointer_cast<lt::torrent_info>(m_engineStatus.torrent_file.lock());
                reloadOrMarkFailed();
            }

            runAfterMoveActions();
        }
    }

    bool TorrentImpl::isMoveInProgress() const
    {
        return m_moveOutstanding;
    }

    // ---------------------------------------------------------------------
    // Name, tags, trackers, web seeds, peers

    QString TorrentImpl::name() const
    {
        if (!m_name.isEmpty())
            return m_name;

        if (hasMetadata())
            return m_torrentInfo.name();

        const QString name = QString::fromStdString(m_engineStatus.name);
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
        return m_trackerStatuses;
    }

    void TorrentImpl::resetTrackerEntryStatuses()
    {
        // The tracker itself stays; only what its announces produced goes.
        for (TrackerEntryStatus &status : m_trackerStatuses)
        {
            QString url = std::move(status.url);
            const int tier = status.tier;
            status.clear();
            status.url = std::move(url);
            status.tier = tier;
        }
    }

    void TorrentImpl::addTrackers(QList<TrackerEntry> trackers)
    {
        trackers.removeIf([](const TrackerEntry &tracker) { return tracker.url.isEmpty(); });

        QSet<TrackerEntry> currentTrackerSet;
        currentTrackerSet.reserve(m_trackerStatuses.size());
        for (const TrackerEntryStatus &status : std::as_const(m_trackerStatuses))
            currentTrackerSet.insert({.url = status.url, .tier = status.tier});

        QSet<TrackerEntry> newTrackerSet;
        newTrackerSet.reserve(trackers.size());
        for (const TrackerEntry &tracker : std::as_const(trackers))
        {
            if (!currentTrackerSet.contains(tracker))
                newTrackerSet.insert(tracker);
        }
        if (newTrackerSet.isEmpty())
            return;

        const QList<TrackerEntry> newTrackers(newTrackerSet.cbegin(), newTrackerSet.cend());
        for (const TrackerEntry &tracker : newTrackers)
        {
            m_engineHandle.add_tracker(makeNativeAnnounceEntry(tracker.url, tracker.tier));
            m_trackerStatuses.append(makeTrackerEntryStatus(tracker.url, tracker.tier));
        }
        std::sort(m_trackerStatuses.begin(), m_trackerStatuses.end()
                , [](const TrackerEntryStatus &left, const TrackerEntryStatus &right) { return left.tier < right.tier; });

        deferredRequestResumeData();
        m_host->handleTorrentTrackersAdded(this, newTrackers);
    }

    void TorrentImpl::removeTrackers(const QStringList &trackers)
    {
        QStringList removedTrackers = trackers;
        for (const QString &tracker : trackers)
        {
            const auto iter = std::find_if(m_trackerStatuses.begin(), m_trackerStatuses.end()
                    , [&tracker](const TrackerEntryStatus &status) { return status.url == tracker; });
            if (iter != m_trackerStatuses.end())
                m_trackerStatuses.erase(iter);
            else
                removedTrackers.removeOne(tracker);
        }
        if (removedTrackers.isEmpty())
            return;

        std::vector<lt::announce_entry> nativeTrackers;
        nativeTrackers.reserve(static_cast<std::size_t>(m_trackerStatuses.size()));
        for (const TrackerEntryStatus &status : std::as_const(m_trackerStatuses))
            nativeTrackers.push_back(makeNativeAnnounceEntry(status.url, status.tier));
        m_engineHandle.replace_trackers(nativeTrackers);

        deferredRequestResumeData();
        m_host->handleTorrentTrackersRemoved(this, removedTrackers);
    }

    void TorrentImpl::replaceTrackers(QList<TrackerEntry> trackers)
    {
        trackers.removeIf([](const TrackerEntry &tracker) { return tracker.url.isEmpty(); });

        QSet<TrackerEntry> trackerSet;
        trackerSet.reserve(trackers.size());
        for (const TrackerEntry &tracker : std::as_const(trackers))
            trackerSet.insert(tracker);
        trackers = QList<TrackerEntry>(trackerSet.cbegin(), trackerSet.cend());
        std::sort(trackers.begin(), trackers.end()
                , [](const TrackerEntry &left, const TrackerEntry &right) { return left.tier < right.tier; });

        std::vector<lt::announce_entry> nativeTrackers;
        nativeTrackers.reserve(static_cast<std::size_t>(trackers.size()));
        m_trackerStatuses.clear();
        for (const TrackerEntry &tracker : std::as_const(trackers))
        {
            nativeTrackers.push_back(makeNativeAnnounceEntry(tracker.url, tracker.tier));
            m_trackerStatuses.append(makeTrackerEntryStatus(tracker.url, tracker.tier));
        }
        m_engineHandle.replace_trackers(nativeTrackers);

        // Peers of a private torrent came from the trackers just dropped.
        if (isPrivate())
            clearPeers();

        deferredRequestResumeData();
        m_host->handleTorrentTrackersChanged(this);
    }

    QString TorrentImpl::currentTracker() const
    {
        if (!m_engineStatus.current_tracker.empty())
            return QString::fromStdString(m_engineStatus.current_tracker);

        return m_trackerStatuses.isEmpty() ? QString() : m_trackerStatuses.constFirst().url;
    }

    QList<QUrl> TorrentImpl::urlSeeds() const
    {
        return m_urlSeeds;
    }

    void TorrentImpl::addUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        // Filled on the worker thread, read on the main thread after it.
        struct Outcome
        {
            bool done = false;
            QList<QUrl> currentSeeds;
            QList<QUrl> addedSeeds;
        };
        const auto outcome = std::make_shared<Outcome>();
        m_host->invokeAsync([nativeHandle = m_engineHandle, urlSeeds, outcome]
        {
            try
            {
                outcome->currentSeeds = fetchNativeURLSeeds(nativeHandle);
                outcome->addedSeeds.reserve(urlSeeds.size());
                for (const QUrl &url : urlSeeds)
                {
                    if (!outcome->currentSeeds.contains(url))
                    {
                        nativeHandle.add_url_seed(url.toString().toStdString());
                        outcome->addedSeeds.append(url);
                    }
                }
                outcome->currentSeeds.append(outcome->addedSeeds);
                outcome->done = true;
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone: nothing changed.
            }
        }
        , [thisTorrent = QPointer<TorrentImpl>(this), outcome]
        {
            if (!thisTorrent || !outcome->done)
                return;

            thisTorrent->m_urlSeeds = outcome->currentSeeds;
            if (!outcome->addedSeeds.isEmpty())
            {
                thisTorrent->deferredRequestResumeData();
                thisTorrent->m_host->handleTorrentUrlSeedsAdded(thisTorrent, outcome->addedSeeds);
            }
        });
    }

    void TorrentImpl::removeUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        // Filled on the worker thread, read on the main thread after it.
        struct Outcome
        {
            bool done = false;
            QList<QUrl> currentSeeds;
            QList<QUrl> removedSeeds;
        };
        const auto outcome = std::make_shared<Outcome>();
        m_host->invokeAsync([nativeHandle = m_engineHandle, urlSeeds, outcome]
        {
            try
            {
                outcome->currentSeeds = fetchNativeURLSeeds(nativeHandle);
                outcome->removedSeeds.reserve(urlSeeds.size());
                for (const QUrl &url : urlSeeds)
                {
                    const qsizetype index = outcome->currentSeeds.indexOf(url);
                    if (index >= 0)
                    {
                        outcome->currentSeeds.removeAt(index);
                        nativeHandle.remove_url_seed(url.toString().toStdString());
                        outcome->removedSeeds.append(url);
                    }
                }
                outcome->done = true;
            }
            catch (const std::exception &)
            {
                // The engine torrent is gone: nothing changed.
            }
        }
        , [thisTorrent = QPointer<TorrentImpl>(this), outcome]
        {
            if (!thisTorrent || !outcome->done)
                return;

            thisTorrent->m_urlSeeds = outcome->currentSeeds;
            if (!outcome->removedSeeds.isEmpty())
            {
                thisTorrent->deferredRequestResumeData();
                thisTorrent->m_host->handleTorrentUrlSeedsRemoved(thisTorrent, outcome->removedSeeds);
            }
        });
    }

    QList<PeerInfo> TorrentImpl::peers() const
    {
        std::vector<lt::peer_info> nativePeers;
        m_engineHandle.get_peer_info(nativePeers);

        QList<PeerInfo> peers;
        peers.reserve(static_cast<qsizetype>(nativePeers.size()));
        for (const lt::peer_info &peer : nativePeers)
            peers.append(PeerInfo(peer, pieces()));
        return peers;
    }

    bool TorrentImpl::connectPeer(const PeerAddress &peerAddress)
    {
        lt::error_code ec;
        const lt::address address = lt::make_address(peerAddress.ip.toString().toStdString(), ec);
        if (ec)
            return false;

        const lt::tcp::endpoint endpoint {address, peerAddress.port};
        try
        {
            m_engineHandle.connect_peer(endpoint);
        }
        catch (const lt::system_error &err)
        {
            LogMsg(tr("Failed to add peer \"%1\" to torrent \"%2\". Reason: %3")
                    .arg(peerAddress.toString(), name(), QString::fromLocal8Bit(err.what())), Log::Warning);
            return false;
        }

        LogMsg(tr("Peer \"%1\" is added to torrent \"%2\"").arg(peerAddress.toString(), name()));
        return true;
    }

    void TorrentImpl::clearPeers()
    {
        m_engineHandle.clear_peers();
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

        for (const TrackerEntryStatus &tracker : std::as_const(m_trackerStatuses))
            ret += u"&tr=" + QString::fromLatin1(QUrl::toPercentEncoding(tracker.url));

        for (const QUrl &urlSeed : std::as_const(m_urlSeeds))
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
            std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineHandle.torrent_file_with_hashes();
            if (!nativeInfo)
                nativeInfo = m_torrentInfo.nativeInfo();

            lt::create_torrent creator {*nativeInfo};
            for (const TrackerEntryStatus &status : std::as_const(m_trackerStatuses))
                creator.add_tracker(status.url.toStdString(), status.tier);

            return creator.generate();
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
        invokeAsync([nativeHandle = m_engineHandle, allPieces = pieces()]() -> QList<PeerInfo>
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
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchURLSeeds(std::function<void (QList<QUrl>)> resultHandler) const
    {
        invokeAsync([nativeHandle = m_engineHandle]() -> QList<QUrl>
        {
            try
            {
                return fetchNativeURLSeeds(nativeHandle);
            }
            catch (const std::exception &)
            {
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchPieceAvailability(std::function<void (QList<int>)> resultHandler) const
    {
        invokeAsync([nativeHandle = m_engineHandle]() -> QList<int>
        {
            try
            {
                std::vector<int> avail;
                nativeHandle.piece_availability(avail);
                return QList<int>(avail.cbegin(), avail.cend());
            }
            catch (const std::exception &)
            {
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchDownloadingPieces(std::function<void (QBitArray)> resultHandler) const
    {
        invokeAsync([nativeHandle = m_engineHandle, torrentInfo = m_torrentInfo]() -> QBitArray
        {
            try
            {
                if (!torrentInfo.isValid())
                    return {};
                return downloadQueueBitmap(nativeHandle.get_download_queue(), torrentInfo.piecesCount());
            }
            catch (const std::exception &)
            {
                return {};
            }
        }, std::move(resultHandler));
    }

    void TorrentImpl::fetchAvailableFileFractions(std::function<void (QList<qreal>)> resultHandler) const
    {
        invokeAsync([nativeHandle = m_engineHandle, torrentInfo = m_torrentInfo]() -> QList<qreal>
        {
            try
            {
                if (!torrentInfo.isValid() || (torrentInfo.filesCount() <= 0))
                    return {};

                std::vector<int> avail;
                nativeHandle.piece_availability(avail);
                return fileFractions(torrentInfo, avail);
            }
            catch (const std::exception &)
            {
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

        m_sslParameters = sslParams;
        applySSLParameters();

        deferredRequestResumeData();
    }

    bool TorrentImpl::applySSLParameters()
    {
        if (!m_sslParameters.isValid())
            return false;

        m_engineHandle.set_ssl_certificate_buffer(m_sslParameters.certificate.toPem().toStdString()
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
        return m_engineHandle;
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
        return m_torrentInfo.isPrivate();
    }

    qlonglong TorrentImpl::totalSize() const
    {
        return m_torrentInfo.totalSize();
    }

    qlonglong TorrentImpl::wantedSize() const
    {
        return m_engineStatus.total_wanted;
    }

    qlonglong TorrentImpl::completedSize() const
    {
        return m_engineStatus.total_wanted_done;
    }

    int TorrentImpl::pieceLength() const
    {
        return m_torrentInfo.pieceLength();
    }

    qlonglong TorrentImpl::wastedSize() const
    {
        return (m_engineStatus.total_failed_bytes + m_engineStatus.total_redundant_bytes);
    }

    int TorrentImpl::piecesCount() const
    {
        return m_torrentInfo.piecesCount();
    }

    int TorrentImpl::piecesHave() const
    {
        return m_engineStatus.num_pieces;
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
        return lt::total_seconds(m_engineStatus.active_duration);
    }

    qlonglong TorrentImpl::finishedTime() const
    {
        return lt::total_seconds(m_engineStatus.finished_duration);
    }

    qlonglong TorrentImpl::timeSinceUpload() const
    {
        if (m_engineStatus.last_upload.time_since_epoch().count() == 0)
            return -1;

        return lt::total_seconds(lt::clock_type::now() - m_engineStatus.last_upload);
    }

    qlonglong TorrentImpl::timeSinceDownload() const
    {
        if (m_engineStatus.last_download.time_since_epoch().count() == 0)
            return -1;

        return lt::total_seconds(lt::clock_type::now() - m_engineStatus.last_download);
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
        // -2 (the session's limit) and -1 (none) are the only negative values.
        const T cleanLimit = (limit < -2) ? T(-1) : std::min(limit, maxLimit);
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
        return m_torrentInfo;
    }

    bool TorrentImpl::isFinished() const
    {
        return ((m_engineStatus.state == lt::torrent_status::finished)
                || (m_engineStatus.state == lt::torrent_status::seeding));
    }

    bool TorrentImpl::isForced() const
    {
        return (!isStopped() && (m_operatingMode == TorrentOperatingMode::Forced));
    }

    bool TorrentImpl::isChecking() const
    {
        return ((m_engineStatus.state == lt::torrent_status::checking_files)
                || (m_engineStatus.state == lt::torrent_status::checking_resume_data));
    }

    bool TorrentImpl::isDownloading() const
    {
        switch (m_state)
        {
        case TorrentState::ForcedDownloading:
        case TorrentState::Downloading:
        case TorrentState::ForcedDownloadingMetadata:
        case TorrentState::DownloadingMetadata:
        case TorrentState::StalledDownloading:
        case TorrentState::QueuedDownloading:
        case TorrentState::CheckingDownloading:
        case TorrentState::StoppedDownloading:
            return true;
        default:
            return false;
        }
    }

    bool TorrentImpl::isMoving() const
    {
        return (m_state == TorrentState::Moving);
    }

    bool TorrentImpl::isUploading() const
    {
        switch (m_state)
        {
        case TorrentState::ForcedUploading:
        case TorrentState::Uploading:
        case TorrentState::StalledUploading:
        case TorrentState::QueuedUploading:
        case TorrentState::CheckingUploading:
            return true;
        default:
            return false;
        }
    }

    bool TorrentImpl::isCompleted() const
    {
        return isUploading() || (m_state == TorrentState::StoppedUploading);
    }

    bool TorrentImpl::isActive() const
    {
        switch (m_state)
        {
        case TorrentState::ForcedDownloading:
        case TorrentState::Downloading:
        case TorrentState::ForcedDownloadingMetadata:
        case TorrentState::DownloadingMetadata:
        case TorrentState::ForcedUploading:
        case TorrentState::Uploading:
        case TorrentState::Moving:
            return true;
        case TorrentState::StalledDownloading:
            return (uploadPayloadRate() > 0);
        default:
            return false;
        }
    }

    bool TorrentImpl::isInactive() const
    {
        return !isActive();
    }

    bool TorrentImpl::isErrored() const
    {
        return ((m_state == TorrentState::MissingFiles) || (m_state == TorrentState::Error));
    }

    bool TorrentImpl::isSequentialDownload() const
    {
        return static_cast<bool>(m_engineStatus.flags & lt::torrent_flags::sequential_download);
    }

    bool TorrentImpl::hasMissingFiles() const
    {
        return m_missingFiles;
    }

    bool TorrentImpl::hasError() const
    {
        return (m_engineStatus.errc || (m_engineStatus.flags & lt::torrent_flags::upload_mode));
    }

    int TorrentImpl::queuePosition() const
    {
        return static_cast<int>(m_engineStatus.queue_position);
    }

    QString TorrentImpl::error() const
    {
        if (m_engineStatus.errc)
            return QString::fromStdString(m_engineStatus.errc.message());

        if (m_engineStatus.flags & lt::torrent_flags::upload_mode)
        {
            return tr("Couldn't write to file. Reason: \"%1\". Torrent is now in \"upload only\" mode.")
                    .arg(QString::fromLocal8Bit(m_fileError.error.message()));
        }

        return {};
    }

    qlonglong TorrentImpl::totalDownload() const
    {
        return m_engineStatus.all_time_download;
    }

    qlonglong TorrentImpl::totalUpload() const
    {
        return m_engineStatus.all_time_upload;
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
        return m_engineStatus.num_seeds;
    }

    int TorrentImpl::peersCount() const
    {
        return m_engineStatus.num_peers;
    }

    int TorrentImpl::leechsCount() const
    {
        return (m_engineStatus.num_peers - m_engineStatus.num_seeds);
    }

    int TorrentImpl::totalSeedsCount() const
    {
        return (m_engineStatus.num_complete > -1) ? m_engineStatus.num_complete : m_engineStatus.list_seeds;
    }

    int TorrentImpl::totalPeersCount() const
    {
        const int peers = m_engineStatus.num_complete + m_engineStatus.num_incomplete;
        return (peers > -1) ? peers : m_engineStatus.list_peers;
    }

    int TorrentImpl::totalLeechersCount() const
    {
        return (m_engineStatus.num_incomplete > -1)
                ? m_engineStatus.num_incomplete : (m_engineStatus.list_peers - m_engineStatus.list_seeds);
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
        m_engineHandle.set_download_limit(m_downloadLimit);
        deferredRequestResumeData();
    }

    void TorrentImpl::setUploadLimit(const int limit)
    {
        const int cleanValue = cleanLimitValue(limit);
        if (cleanValue == m_uploadLimit)
            return;

        m_uploadLimit = cleanValue;
        m_engineHandle.set_upload_limit(m_uploadLimit);
        deferredRequestResumeData();
    }

    bool TorrentImpl::superSeeding() const
    {
        return static_cast<bool>(m_engineStatus.flags & lt::torrent_flags::super_seeding);
    }

    bool TorrentImpl::isDHTDisabled() const
    {
        return static_cast<bool>(m_engineStatus.flags & lt::torrent_flags::disable_dht);
    }

    bool TorrentImpl::isPEXDisabled() const
    {
        return static_cast<bool>(m_engineStatus.flags & lt::torrent_flags::disable_pex);
    }

    bool TorrentImpl::isLSDDisabled() const
    {
        return static_cast<bool>(m_engineStatus.flags & lt::torrent_flags::disable_lsd);
    }

    // The getters follow with the next refresh; a second call before it
    // sends the flag again.
    void TorrentImpl::switchFlag(const lt::torrent_flags_t flag, const bool enable)
    {
        if (enable == static_cast<bool>(m_engineStatus.flags & flag))
            return;

        if (enable)
            m_engineHandle.set_flags(flag);
        else
            m_engineHandle.unset_flags(flag);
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
        return m_engineStatus.distributed_copies;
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
        const qint64 upload = m_engineStatus.all_time_upload;
        // Data added with the torrent counts: a torrent that downloaded
        // almost nothing shares relative to what it holds.
        const qint64 download = (m_engineStatus.all_time_download < (m_engineStatus.total_done * 0.01))
                ? m_engineStatus.total_done : m_engineStatus.all_time_download;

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
        return isStopped() ? 0 : m_engineStatus.upload_payload_rate;
    }

    int TorrentImpl::downloadPayloadRate() const
    {
        return isStopped() ? 0 : m_engineStatus.download_payload_rate;
    }

    qlonglong TorrentImpl::totalPayloadUpload() const
    {
        return m_engineStatus.total_payload_upload;
    }

    qlonglong TorrentImpl::totalPayloadDownload() const
    {
        return m_engineStatus.total_payload_download;
    }

    int TorrentImpl::connectionsCount() const
    {
        return m_engineStatus.num_connections;
    }

    int TorrentImpl::connectionsLimit() const
    {
        return m_engineStatus.connections_limit;
    }

    qlonglong TorrentImpl::nextAnnounce() const
    {
        return lt::total_seconds(m_engineStatus.next_announce);
    }

    Torrent::StopCondition TorrentImpl::stopCondition() const
    {
        return m_stopCondition;
    }

    void TorrentImpl::setStopCondition(const StopCondition stopCondition)
    {
        if (stopCondition == m_stopCondition)
            return;

        if (isStopped())
            return;

        if ((stopCondition == StopCondition::MetadataReceived) && hasMetadata())
            return;

        if ((stopCondition == StopCondition::FilesChecked) && hasMetadata() && !isChecking())
            return;

        m_stopCondition = stopCondition;
    }
}
