#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <libtorrent/fwd.hpp>
#include <libtorrent/units.hpp>

#include "core/path.h"
#include "infohash.h"

namespace BitTorrent
{
    // A read-only view of a torrent's metadata. Files are numbered without the
    // engine's pad files (alignment fillers, not content): every file index in
    // the program is in this numbering, and nativeIndexes() maps it back to
    // the engine's. Copies share the engine metadata.
    class TorrentInfo
    {
    public:
        struct PieceRange
        {
            int first = 0;
            int count = 0;

            friend bool operator==(const PieceRange &, const PieceRange &) = default;
        };

        TorrentInfo() = default;
        explicit TorrentInfo(const lt::torrent_info &nativeInfo);
        // Shares the metadata instead of copying it: the engine's own, which
        // it never changes but through renames, which leave the file names
        // read here as they are.
        explicit TorrentInfo(std::shared_ptr<const lt::torrent_info> nativeInfo);

        bool isValid() const;
        InfoHash infoHash() const;
        QString name() const;
        bool isPrivate() const;
        qlonglong totalSize() const;
        int filesCount() const;
        int pieceLength() const;
        int pieceLength(int index) const;
        int piecesCount() const;
        Path filePath(int index) const;
        PathList filePaths() const;
        qlonglong fileSize(int index) const;
        qlonglong fileOffset(int index) const;
        PieceRange filePieces(int fileIndex) const;
        QList<int> fileIndicesForPiece(int pieceIndex) const;
        PathList filesForPiece(int pieceIndex) const;
        // The SHA-1 hash of every piece; empty for metadata without version 1
        // hashes (a version 2-only torrent).
        QList<QByteArray> pieceHashes() const;

        // A fresh, modifiable copy each time: only for handing to the engine.
        std::shared_ptr<lt::torrent_info> nativeInfo() const;
        QList<lt::file_index_t> nativeIndexes() const;

    private:
        bool isFileIndexInRange(int index) const;

        std::shared_ptr<const lt::torrent_info> m_nativeInfo;
        QList<lt::file_index_t> m_nativeIndexes;
        // Per program file: the name the engine gave a file whose listed path
        // clashes with another's (a path listed twice, a file named like a
        // folder); empty when the listed names stand as they are.
        PathList m_resolvedPaths;
    };
}

Q_DECLARE_METATYPE(BitTorrent::TorrentInfo)
