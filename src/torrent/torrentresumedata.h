#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/download_priority.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/units.hpp>

#include <QList>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "torrent/torrentoperatingmode.h"

namespace BitTorrent
{
    class TorrentFiles;
    class TorrentInfo;

    // The engine's parameters of a torrent as last saved: what restores the
    // torrent (its resume data) and what it is reloaded with. The engine's
    // answers to resume-data requests are merged in by rules that keep what
    // an answer lacks.
    class TorrentResumeData
    {
    public:
        explicit TorrentResumeData(const lt::add_torrent_params &params);
        explicit TorrentResumeData(lt::add_torrent_params &&params);
        ~TorrentResumeData();

        TorrentResumeData(const TorrentResumeData &) = delete;
        TorrentResumeData &operator=(const TorrentResumeData &) = delete;

        const lt::add_torrent_params &params() const;

        // Takes the engine's answer to a resume-data request, keeping what
        // it lacks: the pieces while the files are missing or when the
        // answer has none, seed mode while there is no metadata, and the file
        // priorities, which the engine leaves out for a torrent in seed mode.
        // A torrent restored from the result starts in normal mode.
        void takeAnswer(lt::add_torrent_params answer, bool missingFiles, const TorrentFiles &files);
        // Takes the engine's answer that carries newly received metadata; the
        // pieces are counted again from the files found on disk.
        void takeMetadataAnswer(const lt::add_torrent_params &answer);
        // Whether the answer names other URL seeds than these parameters.
        bool hasOtherUrlSeeds(const lt::add_torrent_params &answer) const;

        // The parameters to add the engine torrent again with, running as
        // the torrent is: stopped, forced or queued.
        lt::add_torrent_params reloadParams(bool stopped, TorrentOperatingMode mode) const;

        bool isSeedMode() const;
        std::shared_ptr<lt::torrent_info> torrentInfo() const;
        void setTorrentInfo(std::shared_ptr<lt::torrent_info> nativeInfo);
        void setSavePath(const std::string &nativePath);
        // Added again, the torrent stays stopped.
        void setStopped();
        // Forgets the pieces, as a recheck starts over.
        void forgetPieces();

        // The name on disk of engine file `nativeIndex`, if it was renamed.
        std::optional<Path> renamedFile(lt::file_index_t nativeIndex) const;
        void setRenamedFile(lt::file_index_t nativeIndex, const Path &actualPath);
        bool hasRenamedFiles() const;

        // Each file's priority from the stored engine list, which is made to
        // cover every engine file: entries it lacked are unwanted, or
        // "Normal" when nothing was stored at all.
        // `info` is `nativeInfo` as the program numbers its files.
        QList<DownloadPriority> takeFilePriorities(const lt::torrent_info &nativeInfo, const TorrentInfo &info);
        static QList<DownloadPriority> filePriorities(const lt::torrent_info &nativeInfo, const TorrentInfo &info
                , std::vector<lt::download_priority_t> &nativePriorities);
        void setFilePriorities(const TorrentInfo &info, const QList<DownloadPriority> &priorities);

    private:
        std::unique_ptr<lt::add_torrent_params> m_params;
    };
}
