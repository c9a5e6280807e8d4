#include "torrentinfo.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <libtorrent/file_storage.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/torrent_info.hpp>

namespace
{
    // The engine's own quick test for paths that may clash (with each other
    // or with a folder); only what it flags gets renamed on load.
    bool mayHaveClashingPaths(const lt::file_storage &files)
    {
        std::unordered_set<std::uint32_t> hashes;
        files.all_path_hashes(hashes);
        const std::string noSavePath;
        for (const lt::file_index_t index : files.file_range())
        {
            if (!hashes.insert(files.file_path_hash(index, noSavePath)).second)
                return true;
        }
        return false;
    }

    // The names the engine gives the files when it loads this info
    // dictionary anew: there a clashing path is renamed ("bar.txt" listed
    // twice becomes "bar.txt" and "bar.1.txt"), and no user rename applies.
    // Empty when the dictionary cannot be read again.
    PathList engineResolvedPaths(const lt::torrent_info &nativeInfo, const QList<lt::file_index_t> &nativeIndexes)
    {
        const lt::span<const char> section = nativeInfo.info_section();
        if (section.empty())
            return {};

        constexpr std::string_view prefix {"d4:info"};
        std::vector<char> torrent;
        torrent.reserve(prefix.size() + static_cast<std::size_t>(section.size()) + 1);
        torrent.insert(torrent.end(), prefix.begin(), prefix.end());
        torrent.insert(torrent.end(), section.begin(), section.end());
        torrent.push_back('e');

        // This dictionary passed the loader's limits once already; these are
        // the widest the settings allow.
        lt::load_torrent_limits limits;
        limits.max_buffer_size = std::numeric_limits<int>::max();
        limits.max_pieces = std::max(limits.max_pieces, nativeInfo.num_pieces());
        limits.max_decode_depth = 10000;
        limits.max_decode_tokens = std::numeric_limits<int>::max();
        try
        {
            const lt::torrent_info fresh {lt::span<const char>(torrent), limits, lt::from_span};
            const lt::file_storage &files = fresh.files();
            if (files.num_files() != nativeInfo.orig_files().num_files())
                return {};

            PathList paths;
            paths.reserve(nativeIndexes.size());
            for (const lt::file_index_t nativeIndex : nativeIndexes)
                paths.append(Path(files.file_path(nativeIndex)));
            return paths;
        }
        catch (const std::exception &)
        {
            return {};
        }
    }
}

namespace BitTorrent
{
    TorrentInfo::TorrentInfo(const lt::torrent_info &nativeInfo)
        : TorrentInfo(std::make_shared<const lt::torrent_info>(nativeInfo))
    {
    }

    TorrentInfo::TorrentInfo(std::shared_ptr<const lt::torrent_info> nativeInfo)
        : m_nativeInfo {std::move(nativeInfo)}
    {
        if (!m_nativeInfo)
            return;

        const lt::file_storage &fileStorage = m_nativeInfo->orig_files();
        m_nativeIndexes.reserve(fileStorage.num_files());
        for (const lt::file_index_t nativeIndex : fileStorage.file_range())
        {
            if (!fileStorage.pad_file_at(nativeIndex))
                m_nativeIndexes.append(nativeIndex);
        }

        // The engine keeps the listed names apart only once some name
        // changed: by its own renaming of clashing paths, which the files
        // must keep or two of them share one file on disk, or by a user's.
        if ((&fileStorage != &m_nativeInfo->files()) && mayHaveClashingPaths(fileStorage))
            m_resolvedPaths = engineResolvedPaths(*m_nativeInfo, m_nativeIndexes);
    }

    bool TorrentInfo::isValid() const
    {
        return static_cast<bool>(m_nativeInfo);
    }

    InfoHash TorrentInfo::infoHash() const
    {
        if (!isValid())
            return {};
        return m_nativeInfo->info_hashes();
    }

    QString TorrentInfo::name() const
    {
        if (!isValid())
            return {};
        return QString::fromStdString(m_nativeInfo->orig_files().name());
    }

    bool TorrentInfo::isPrivate() const
    {
        if (!isValid())
            return false;
        return m_nativeInfo->priv();
    }

    qlonglong TorrentInfo::totalSize() const
    {
        if (!isValid())
            return -1;
        return m_nativeInfo->total_size();
    }

    int TorrentInfo::filesCount() const
    {
        if (!isValid())
            return -1;
        return static_cast<int>(m_nativeIndexes.size());
    }

    int TorrentInfo::pieceLength() const
    {
        if (!isValid())
            return -1;
        return m_nativeInfo->piece_length();
    }

    int TorrentInfo::pieceLength(const int index) const
    {
        if (!isValid())
            return -1;

        const int nominal = pieceLength();
        if (index != (piecesCount() - 1))
            return nominal;
        return static_cast<int>(totalSize() - (static_cast<qlonglong>(index) * nominal));
    }

    int TorrentInfo::piecesCount() const
    {
        if (!isValid())
            return -1;
        return m_nativeInfo->num_pieces();
    }

    Path TorrentInfo::filePath(const int index) const
    {
        if (!isValid() || !isFileIndexInRange(index))
            return {};
        if (!m_resolvedPaths.isEmpty())
            return m_resolvedPaths[index];
        return Path(m_nativeInfo->orig_files().file_path(m_nativeIndexes[index]));
    }

    PathList TorrentInfo::filePaths() const
    {
        PathList paths;
        if (!isValid())
            return paths;

        paths.reserve(filesCount());
        for (int i = 0; i < filesCount(); ++i)
            paths.append(filePath(i));
        return paths;
    }

    qlonglong TorrentInfo::fileSize(const int index) const
    {
        if (!isValid() || !isFileIndexInRange(index))
            return -1;
        return m_nativeInfo->orig_files().file_size(m_nativeIndexes[index]);
    }

    qlonglong TorrentInfo::fileOffset(const int index) const
    {
        if (!isValid() || !isFileIndexInRange(index))
            return -1;
        return m_nativeInfo->orig_files().file_offset(m_nativeIndexes[index]);
    }

    TorrentInfo::PieceRange TorrentInfo::filePieces(const int fileIndex) const
    {
        if (!isValid() || !isFileIndexInRange(fileIndex))
            return {};

        const qlonglong offset = fileOffset(fileIndex);
        const qlonglong size = fileSize(fileIndex);
        const qlonglong length = pieceLength();

        const int first = static_cast<int>(offset / length);
        // An empty file covers no piece but still sits where it would start.
        if (size <= 0)
            return {.first = first, .count = 0};

        const int last = static_cast<int>((offset + size - 1) / length);
        return {.first = first, .count = (last - first + 1)};
    }

    QList<int> TorrentInfo::fileIndicesForPiece(const int pieceIndex) const
    {
        if (!isValid() || (pieceIndex < 0) || (pieceIndex >= piecesCount()))
            return {};

        const qlonglong pieceStart = static_cast<qlonglong>(pieceIndex) * pieceLength();
        const qlonglong pieceEnd = pieceStart + pieceLength(pieceIndex);

        // The files lie in offset order, so a binary search finds the first
        // one that ends after the piece starts: the cost stays logarithmic in
        // the number of files. Pad files have no program index and are not
        // in the list; empty files hold no byte of the piece.
        const lt::file_storage &files = m_nativeInfo->orig_files();
        const auto first = std::partition_point(m_nativeIndexes.cbegin(), m_nativeIndexes.cend()
                , [&files, pieceStart](const lt::file_index_t index)
        {
            return (files.file_offset(index) + files.file_size(index)) <= pieceStart;
        });

        QList<int> indices;
        for (auto it = first; (it != m_nativeIndexes.cend()) && (files.file_offset(*it) < pieceEnd); ++it)
        {
            if (files.file_size(*it) > 0)
                indices.append(static_cast<int>(it - m_nativeIndexes.cbegin()));
        }
        return indices;
    }

    PathList TorrentInfo::filesForPiece(const int pieceIndex) const
    {
        const QList<int> indices = fileIndicesForPiece(pieceIndex);

        PathList paths;
        paths.reserve(indices.size());
        for (const int index : indices)
            paths.append(filePath(index));
        return paths;
    }

    QList<QByteArray> TorrentInfo::pieceHashes() const
    {
        if (!isValid() || !m_nativeInfo->v1())
            return {};

        const int count = piecesCount();
        QList<QByteArray> hashes;
        hashes.reserve(count);
        for (int i = 0; i < count; ++i)
            hashes.append(QByteArray(m_nativeInfo->hash_for_piece_ptr(lt::piece_index_t(i)), 20));
        return hashes;
    }

    std::shared_ptr<lt::torrent_info> TorrentInfo::nativeInfo() const
    {
        if (!isValid())
            return nullptr;
        return std::make_shared<lt::torrent_info>(*m_nativeInfo);
    }

    QList<lt::file_index_t> TorrentInfo::nativeIndexes() const
    {
        return m_nativeIndexes;
    }

    bool TorrentInfo::isFileIndexInRange(const int index) const
    {
        return (index >= 0) && (index < m_nativeIndexes.size());
    }
}
