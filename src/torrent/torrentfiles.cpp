/*
 * Keeps the path, priority, completion flag and finished bytes of each file of a torrent, and
 * translates between these and the engine's file and piece numbering. The lists run in parallel
 * and share one index, the position in TorrentInfo's file list, which nativeIndexes() maps to the
 * engine's own. reset() sets them up for new metadata, updatePieces() turns successive piece
 * bitfields into byte counts, and progress() reads those counts. Further methods convert between
 * the path a user sees and the one on disk, which may carry a suffix and an extra folder.
 */
#include "torrentfiles.h"

#include <algorithm>
#include <cmath>

#include <libtorrent/torrent_info.hpp>

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The program's "Normal" file priority, not the engine's own default.
    const lt::download_priority_t NORMAL_PRIORITY {1};
}

namespace BitTorrent
{
    const QString TorrentFiles::IncompleteFileSuffix = u".!zD"_s;
    const QString TorrentFiles::UnwantedFolderName = u".unwanted"_s;

    // The given paths and priorities are stored unchecked and have to follow the file order of
    // info, as later methods use one index for all the lists.
    void TorrentFiles::reset(const TorrentInfo &info, const PathList &filePaths
            , const QList<DownloadPriority> &priorities, const bool allCompleted)
    {
        m_info = info;
        m_filePaths = filePaths;
        m_priorities = priorities;

        const int filesCount = m_info.filesCount();
        // With allCompleted the flags are set while the byte counts still start at 0; progress()
        // reports 1.0 for the files as long as every flag is set.
        m_completed = QBitArray(filesCount, allCompleted);
        m_doneBytes = QList<qint64>(filesCount, 0);
        // An empty bitfield makes the next updatePieces() count every present piece, which matches
        // the zeroed byte counts.
        m_pieces.clear();
    }

    bool TorrentFiles::hasMetadata() const
    {
        return m_info.isValid();
    }

    const TorrentInfo &TorrentFiles::info() const
    {
        return m_info;
    }

    // Swaps the metadata object alone. Paths, priorities and progress stay, so sameInfo has to
    // describe the same files and pieces in the same order.
    void TorrentFiles::replaceInfo(const TorrentInfo &sameInfo)
    {
        m_info = sameInfo;
    }

    int TorrentFiles::filesCount() const
    {
        return m_info.filesCount();
    }

    Path TorrentFiles::filePath(const int index) const
    {
        return m_filePaths.value(index);
    }

    PathList TorrentFiles::filePaths() const
    {
        return m_filePaths;
    }

    void TorrentFiles::setFilePath(const int index, const Path &path)
    {
        if ((index >= 0) && (index < m_filePaths.size()))
            m_filePaths[index] = path;
    }

    int TorrentFiles::indexOf(const lt::file_index_t nativeIndex) const
    {
        // The engine's indexes are in ascending order in the list: no table
        // per torrent is needed to find one.
        const QList<lt::file_index_t> nativeIndexes = m_info.nativeIndexes();
        // lower_bound gives the first index not below the wanted one, so equality still has to be
        // tested. In the list 0, 2, 4, index 2 is found at position 1, while 3 lands on 4 and
        // yields -1.
        const auto iter = std::lower_bound(nativeIndexes.cbegin(), nativeIndexes.cend(), nativeIndex);
        if ((iter == nativeIndexes.cend()) || (*iter != nativeIndex))
            return -1;
        return static_cast<int>(iter - nativeIndexes.cbegin());
    }

    QList<DownloadPriority> TorrentFiles::priorities() const
    {
        return m_priorities;
    }

    void TorrentFiles::setPriorities(const QList<DownloadPriority> &priorities)
    {
        m_priorities = priorities;
    }

    // Compares with the stored priorities, so it has to be called before setPriorities() replaces
    // them. Only files present in both lists are compared.
    bool TorrentFiles::wantsIgnoredUnfinishedFile(const QList<DownloadPriority> &newPriorities) const
    {
        const qsizetype count = std::min(m_priorities.size(), newPriorities.size());
        for (qsizetype i = 0; i < count; ++i)
        {
            if ((m_priorities[i] == DownloadPriority::Ignored)
                && (newPriorities[i] > DownloadPriority::Ignored)
                && !m_completed.testBit(i))
            {
                return true;
            }
        }
        return false;
    }

    std::vector<lt::download_priority_t> TorrentFiles::nativePriorities() const
    {
        return nativePriorities(m_info, m_priorities);
    }

    std::vector<lt::download_priority_t> TorrentFiles::nativePriorities(const TorrentInfo &info
            , const QList<DownloadPriority> &priorities)
    {
        // There is one slot for each engine file, and those not in nativeIndexes() keep the normal
        // priority. With three engine files, indexes 0 and 2 and priorities 0 and 6, the result is
        // 0, 1, 6. info must hold metadata, as its native object is used here.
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

    std::vector<lt::download_priority_t> TorrentFiles::piecePriorities(const bool firstLastFirst) const
    {
        std::vector<lt::download_priority_t> piecePriorities(static_cast<std::size_t>(std::max(m_info.piecesCount(), 0))
                , lt::dont_download);
        const int pieceLength = m_info.pieceLength();

        for (int i = 0; i < m_priorities.size(); ++i)
        {
            const auto filePriority = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(m_priorities[i]));
            // An ignored file leaves its pieces untouched, so it cannot switch off a piece it
            // shares with a wanted file.
            if (filePriority <= lt::dont_download)
                continue;

            // Without firstLastFirst the edge pieces get the file's own priority too, so the two
            // loops below simply fill the range.
            const lt::download_priority_t piecePriority = firstLastFirst ? lt::top_priority : filePriority;
            const TorrentInfo::PieceRange range = m_info.filePieces(i);
            // The pieces that cover 1% of the file at each end.
            const int edgeCount = (pieceLength > 0)
                    ? static_cast<int>(std::ceil((m_info.fileSize(i) * 0.01) / pieceLength)) : 0;

            // A 350 MiB file in 1 MiB pieces gives 3.5, rounded up to 4 edge pieces. If its range
            // starts at 10, pieces 10 to 13 and 356 to 359 are edges and the next loop takes 14 to
            // 355. In a one-piece file both writes hit the same piece and nothing is left for that
            // loop.
            for (int k = 0; k < edgeCount; ++k)
            {
                piecePriorities[static_cast<std::size_t>(range.first + k)] = piecePriority;
                piecePriorities[static_cast<std::size_t>(range.first + range.count - 1 - k)] = piecePriority;
            }
            for (int p = range.first + edgeCount; p <= (range.first + range.count - 1 - edgeCount); ++p)
                piecePriorities[static_cast<std::size_t>(p)] = filePriority;
        }

        return piecePriorities;
    }

    bool TorrentFiles::isFileCompleted(const int index) const
    {
        return (index >= 0) && (index < m_completed.size()) && m_completed.testBit(index);
    }

    void TorrentFiles::setFileCompleted(const int index)
    {
        if ((index >= 0) && (index < m_completed.size()))
            m_completed.setBit(index);
    }

    // Works on differences: only pieces that changed since the last call alter the byte counts, so
    // m_pieces and m_doneBytes always have to describe the same state.
    void TorrentFiles::updatePieces(const QBitArray &pieces)
    {
        if (!hasMetadata())
            return;

        if (m_doneBytes.isEmpty())
            m_doneBytes = QList<qint64>(filesCount(), 0);

        // XOR of bitfields of unequal length has the longer length and treats the absent bits as
        // 0. The first call after reset() thus marks each present piece as changed.
        const QBitArray changedPieces = pieces ^ m_pieces;
        m_pieces = pieces;

        const qint64 nominalPieceLength = m_info.pieceLength();
        for (qsizetype piece = 0; piece < changedPieces.size(); ++piece)
        {
            if (!changedPieces.testBit(piece))
                continue;

            // A piece the engine dropped again takes its bytes back, so a
            // file never counts more than its size. A snapshot may carry a
            // shorter bitfield (none at all while the engine takes the torrent
            // down): the pieces beyond it count as dropped.
            const bool isPresent = (piece < pieces.size()) && pieces.testBit(piece);
            const qint64 sign = isPresent ? 1 : -1;
            // Offsets count from the start of the torrent. With 100-byte pieces and files of 150
            // and 30 bytes, piece 1 runs from 100 to 180 and gives 50 bytes to the first file and
            // 30 to the second. The end uses the piece's own length, since the last piece can be
            // shorter.
            const qint64 pieceStart = piece * nominalPieceLength;
            const qint64 pieceEnd = pieceStart + m_info.pieceLength(static_cast<int>(piece));
            for (const int fileIndex : m_info.fileIndicesForPiece(static_cast<int>(piece)))
            {
                const qint64 fileStart = m_info.fileOffset(fileIndex);
                const qint64 fileEnd = fileStart + m_info.fileSize(fileIndex);
                const qint64 overlap = std::min(pieceEnd, fileEnd) - std::max(pieceStart, fileStart);
                if (overlap > 0)
                    m_doneBytes[fileIndex] += sign * overlap;
            }
        }
    }

    // Unlike reset(), this keeps the sizes of the lists. The bitfield and the byte counts have to
    // be cleared together, or the next updatePieces() would apply its differences to the wrong
    // base.
    void TorrentFiles::clearProgress()
    {
        m_completed.fill(false);
        m_pieces.fill(false);
        m_doneBytes.fill(0);
    }

    QBitArray TorrentFiles::pieces() const
    {
        return m_pieces;
    }

    QList<qreal> TorrentFiles::progress() const
    {
        if (!hasMetadata())
            return {};

        const int count = filesCount();
        if (m_doneBytes.size() != count)
            return {};

        // Completion flags outrank the byte counts only when every file has one.
        if (m_completed.count(true) == count)
            return QList<qreal>(count, 1.0);

        QList<qreal> result;
        result.reserve(count);
        for (int i = 0; i < count; ++i)
        {
            const qlonglong size = m_info.fileSize(i);
            const qint64 done = m_doneBytes.at(i);
            // An empty file counts as finished, which also avoids dividing by zero; 75 of 300
            // bytes give 0.25.
            result.append(((size <= 0) || (done == size)) ? 1.0 : (static_cast<qreal>(done) / size));
        }
        return result;
    }

    QList<qreal> TorrentFiles::availableFractions(const TorrentInfo &info, const std::vector<int> &availability)
    {
        const int filesCount = info.filesCount();
        if (filesCount <= 0)
            return {};
        // -1.0 stands for an unknown availability, in contrast to 0.0, where no piece of the file
        // is available.
        if (availability.empty())
            return QList<qreal>(filesCount, -1.0);

        QList<qreal> fractions;
        fractions.reserve(filesCount);
        for (int i = 0; i < filesCount; ++i)
        {
            const TorrentInfo::PieceRange range = info.filePieces(i);
            if (range.count <= 0)
            {
                fractions.append(1.0);
                continue;
            }

            int available = 0;
            for (int p = range.first; p < (range.first + range.count); ++p)
            {
                // Pieces beyond the end of the list count as unavailable. Four pieces with
                // availability 2, 0, 1, 0 give 0.5: how many peers have a piece does not matter.
                if ((p < static_cast<int>(availability.size())) && (availability[p] > 0))
                    ++available;
            }
            fractions.append(static_cast<qreal>(available) / range.count);
        }
        return fractions;
    }

    // The suffix is added first, so the move into the folder carries it along: an unfinished,
    // ignored dir/a.bin becomes dir/.unwanted/a.bin.!zD when both options are on. index has to be
    // a valid file, since testBit() needs one; a missing priority counts as Normal.
    Path TorrentFiles::actualPath(const int index, const Path &path, const bool addIncompleteSuffix
            , const bool useUnwantedFolder) const
    {
        Path actualPath = path;

        if (addIncompleteSuffix && (m_info.fileSize(index) > 0) && !m_completed.testBit(index))
            actualPath += IncompleteFileSuffix;

        if (useUnwantedFolder && (m_priorities.value(index, DownloadPriority::Normal) == DownloadPriority::Ignored))
            actualPath = actualPath.parentPath() / Path(UnwantedFolderName) / Path(actualPath.filename());

        return actualPath;
    }

    // Undoes actualPath() from the path alone, without looking at the file's state:
    // dir/.unwanted/a.bin.!zD leads back to dir/a.bin.
    Path TorrentFiles::userPath(const Path &actualPath)
    {
        Path userPath = actualPath.removeExtension(IncompleteFileSuffix);

        const Path parentPath = userPath.parentPath();
        if (parentPath.filename() == UnwantedFolderName)
            userPath = parentPath.parentPath() / Path(userPath.filename());

        return userPath;
    }

    // Looks only at the direct parent, so a path deeper below such a folder gives false.
    bool TorrentFiles::isInUnwantedFolder(const Path &actualPath)
    {
        return (actualPath.parentPath().filename() == UnwantedFolderName);
    }
}
