// The torrent object's files: their paths, priorities and progress, the
// piece order, and the export of its metadata as a .torrent file.

#include "torrentimpl.h"

#include <memory>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QByteArray>

#include "core/io.h"
#include "core/logger.h"
#include "torrent/enginestatus.h"
#include "torrent/torrentfilebuilder.h"
#include "torrent/torrenthost.h"

namespace BitTorrent
{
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

    // Answers with the path the engine currently uses on disk, which can differ from filePath()
    // while a file carries the incomplete suffix or sits in an unwanted folder. An index out of
    // range, or metadata the engine no longer holds, gives an empty path.
    Path TorrentImpl::actualFilePath(const int index) const
    {
        if ((index < 0) || (index >= filesCount()))
            return {};

        // The status holds a weak reference, so the lock keeps the metadata alive for the rest of
        // this call and comes back null once the owner has let it go.
        const std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineStatus->torrent_file.lock();
        if (!nativeInfo)
            return {};

        // Indexes in this class skip pad files while the engine's count them. If the engine's file
        // 1 is a pad file, index 1 here stands for the engine's file 2.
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
        // The paths are collected in this order, so position i in the result is file i of this
        // class, without entries for pad files.
        const QList<lt::file_index_t> nativeIndexes = m_files.info().nativeIndexes();
        PathList paths;
        paths.reserve(nativeIndexes.size());
        for (const lt::file_index_t nativeIndex : nativeIndexes)
            paths.append(Path(files.file_path(nativeIndex)));
        return paths;
    }

    // Reads the folder from the last engine status, so it is where the data lies now, which need
    // not be the configured save path while a move is pending.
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

        // Works from the user's paths: "A/x" and "A/y" share the folder A, while "x" and "y" share
        // none and leave the result empty.
        const Path relativeRootPath = Path::findRootFolder(filePaths());
        if (relativeRootPath.isEmpty())
            return {};

        return actualStorageLocation() / relativeRootPath;
    }

    Path TorrentImpl::contentPath() const
    {
        if (!hasMetadata())
            return {};

        // A single file is its own content, even inside a folder: for "A/x" this gives the path of
        // x, whereas rootPath() would give the folder A.
        if (filesCount() == 1)
            return actualStorageLocation() / filePath(0);

        // Several files without a common folder have no narrower place than the storage folder
        // itself.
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
        // Two priorities given for a torrent of five files become five, the last three Normal.
        newPriorities.resize(filesCount, DownloadPriority::Normal);

        // Has to be asked before setPriorities() below replaces the stored list. Clearing the seed
        // status lets handleTorrentFinishedAlert() report completion again once the newly wanted
        // files are done.
        if (m_files.wantsIgnoredUnfinishedFile(newPriorities))
            m_hasSeedStatus = false;

        m_engineHandle->prioritize_files(TorrentFiles::nativePriorities(m_files.info(), newPriorities));
        m_files.setPriorities(newPriorities);

        // File priorities reset the piece priorities in the engine, so the first and last pieces
        // are raised again here, and once more in handleFilePrioAlert() when the engine has really
        // applied the change.
        if (m_firstLastPiecePriority)
            applyFirstLastPiecePriority(true);

        // Comes after setPriorities(), so the stored priorities are already the new ones when the
        // names on disk are gone over.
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

        // Without metadata there are no pieces to raise yet; the flag is kept and
        // finishMetadataHandling() applies it after the reload.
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
        // The full list of piece priorities is sent either way, so passing false puts back the
        // plain priorities that follow from the files.
        m_engineHandle->prioritize_pieces(m_files.piecePriorities(enabled));
    }

    QList<qreal> TorrentImpl::filesProgress() const
    {
        return m_files.progress();
    }

    QBitArray TorrentImpl::pieces() const
    {
        return m_files.pieces();
    }

    // ---------------------------------------------------------------------
    // Piece order

    void TorrentImpl::setSequentialDownload(const bool enable)
    {
        if (enable)
        {
            // The flag goes to the engine and into the cached status, so a reader sees the new
            // order before the next status report arrives.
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

    // ---------------------------------------------------------------------
    // Export

    nonstd::expected<lt::entry, QString> TorrentImpl::exportTorrent() const
    {
        if (!hasMetadata())
            return nonstd::make_unexpected(tr("Missing metadata"));

        // The engine handle throws when its torrent is gone. The catch turns that, and any
        // standard exception from the builder, into the error text of the result.
        try
        {
            // Asks for the copy that includes the v2 piece hashes, which the metadata in the
            // status may lack. The stored metadata serves when the engine has none to give.
            std::shared_ptr<const lt::torrent_info> nativeInfo = m_engineHandle->torrent_file_with_hashes();
            if (!nativeInfo)
                nativeInfo = m_files.info().nativeInfo();

            // Trackers come from the torrent's current list and not from the metadata, so the
            // exported file carries the trackers and tiers in use now.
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
        // Appends through the inserter, so output beyond the reserved 1048576 bytes makes the
        // buffer grow.
        lt::bencode(std::back_inserter(buffer), preparationResult.value());
        return buffer;
    }

    nonstd::expected<void, QString> TorrentImpl::exportToFile(const Path &path) const
    {
        const nonstd::expected<lt::entry, QString> preparationResult = exportTorrent();
        if (!preparationResult)
            return nonstd::make_unexpected(preparationResult.error());

        // A failure to write comes back as this method's own error, in the same form as a failed
        // export.
        return Utils::IO::saveToFile(path, preparationResult.value());
    }
}
