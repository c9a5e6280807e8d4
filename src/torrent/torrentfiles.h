#pragma once

#include <vector>

#include <libtorrent/download_priority.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/units.hpp>

#include <QBitArray>
#include <QList>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "torrent/torrentinfo.h"

namespace BitTorrent
{
    // A torrent's files and pieces as the program sees them: the metadata,
    // each file's path, priority and completion, the pieces the torrent has,
    // and the names its files get on disk. Files are numbered without the
    // engine's pad files. It only computes; the torrent object hands the
    // results to the engine.
    class TorrentFiles
    {
    public:
        // Appended to the on-disk name of a file not yet complete.
        static const QString IncompleteFileSuffix;
        // The folder beside a file into which the file goes while unwanted.
        static const QString UnwantedFolderName;

        // Without metadata: no files, no pieces.
        TorrentFiles() = default;

        // Takes new metadata with each file's path and priority (one entry
        // per file). Every file starts empty, or complete for a torrent
        // added in seed mode.
        void reset(const TorrentInfo &info, const PathList &filePaths
                , const QList<DownloadPriority> &priorities, bool allCompleted);

        bool hasMetadata() const;
        const TorrentInfo &info() const;
        // The same metadata held by another object: nothing else changes.
        void replaceInfo(const TorrentInfo &sameInfo);
        int filesCount() const;

        // The file's path below the torrent's folder, as the user named it;
        // empty for an index out of range.
        Path filePath(int index) const;
        PathList filePaths() const;
        void setFilePath(int index, const Path &path);
        // The program's number of an engine file; -1 for a pad file.
        int indexOf(lt::file_index_t nativeIndex) const;

        QList<DownloadPriority> priorities() const;
        void setPriorities(const QList<DownloadPriority> &priorities);
        // Whether the new priorities want a file that is now ignored and not
        // complete: the torrent then has data to download again.
        bool wantsIgnoredUnfinishedFile(const QList<DownloadPriority> &newPriorities) const;
        // One entry per engine file, pad files included; those stay at "Normal".
        std::vector<lt::download_priority_t> nativePriorities() const;
        static std::vector<lt::download_priority_t> nativePriorities(const TorrentInfo &info
                , const QList<DownloadPriority> &priorities);
        // Every piece's priority from the files': with firstLastFirst the
        // pieces covering 1% of each wanted file at either end come first.
        std::vector<lt::download_priority_t> piecePriorities(bool firstLastFirst) const;

        bool isFileCompleted(int index) const;
        void setFileCompleted(int index);
        // Takes the pieces the engine has now and moves each changed piece's
        // bytes into or out of the files it covers.
        void updatePieces(const QBitArray &pieces);
        // Forgets all progress, as a recheck or reload starts over.
        void clearProgress();
        QBitArray pieces() const;
        // Each file's done fraction; empty without metadata.
        QList<qreal> progress() const;
        // Each file's fraction of pieces that some peer has, from the
        // availability of every piece; -1 for each file when it is unknown.
        static QList<qreal> availableFractions(const TorrentInfo &info, const std::vector<int> &availability);

        // The name on disk of file `index` named `path`: with the incomplete
        // suffix while unfinished, in the unwanted folder while ignored.
        Path actualPath(int index, const Path &path, bool addIncompleteSuffix, bool useUnwantedFolder) const;
        // The user's name of a file named `actualPath` on disk.
        static Path userPath(const Path &actualPath);
        static bool isInUnwantedFolder(const Path &actualPath);

    private:
        TorrentInfo m_info;
        PathList m_filePaths;
        QList<DownloadPriority> m_priorities;
        QBitArray m_completed;
        QList<qint64> m_doneBytes;
        QBitArray m_pieces;
    };
}
