/*
 * Holds one private copy of the engine's add parameters and edits it in place. An answer from the
 * engine replaces that copy whole, so what must survive is read from the old copy first and
 * written into the result. Reloading works on a second copy whose run flags are set for the wanted
 * mode, which leaves the stored one as it was. Priorities are stored in the engine's file
 * numbering and translated through the native indexes of the program's file list.
 */
#include "torrentresumedata.h"

#include <utility>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include "torrent/torrentfiles.h"
#include "torrent/torrentinfo.h"

namespace
{
    // The program's "Normal" file priority, not the engine's own default.
    const lt::download_priority_t NORMAL_PRIORITY {1};
}

namespace BitTorrent
{
    TorrentResumeData::TorrentResumeData(const lt::add_torrent_params &params)
        : m_params {std::make_unique<lt::add_torrent_params>(params)}
    {
    }

    TorrentResumeData::TorrentResumeData(lt::add_torrent_params &&params)
        : m_params {std::make_unique<lt::add_torrent_params>(std::move(params))}
    {
    }

    // Defined here, where add_torrent_params is a complete type: the header sees it only declared,
    // and the unique_ptr cannot delete an incomplete type.
    TorrentResumeData::~TorrentResumeData() = default;

    const lt::add_torrent_params &TorrentResumeData::params() const
    {
        return *m_params;
    }

    void TorrentResumeData::takeAnswer(lt::add_torrent_params answer, const bool missingFiles, const TorrentFiles &files)
    {
        // Size counts the bits held, not those set: an answer of size 0 keeps 100 stored bits,
        // while one with 100 bits replaces them even if none is set.
        const bool keepPieces = missingFiles
                || ((m_params->have_pieces.size() > 0) && (answer.have_pieces.size() == 0));
        // Reads the old flags, so it must run before the answer is moved into m_params.
        const bool keepSeedMode = !missingFiles && !files.hasMetadata() && isSeedMode();

        if (keepPieces)
        {
            // The three lists describe one state of the download and are carried over together;
            // mixing old and new ones would make them disagree.
            answer.have_pieces = m_params->have_pieces;
            answer.verified_pieces = m_params->verified_pieces;
            answer.unfinished_pieces = m_params->unfinished_pieces;
        }
        if (keepSeedMode)
            answer.flags |= lt::torrent_flags::seed_mode;

        // In upload mode the engine requests no pieces, so a stored flag would keep a restored
        // torrent from downloading.
        answer.flags &= ~lt::torrent_flags::upload_mode;
        if (answer.file_priorities.empty() && files.hasMetadata())
            answer.file_priorities = files.nativePriorities();
        *m_params = std::move(answer);
    }

    void TorrentResumeData::takeMetadataAnswer(const lt::add_torrent_params &answer)
    {
        // Read first, as the assignment below overwrites the flags.
        const bool seedMode = isSeedMode();
        *m_params = answer;
        if (seedMode)
            m_params->flags |= lt::torrent_flags::seed_mode;

        // Runs after the assignment so that the answer's own piece lists are dropped too.
        forgetPieces();
    }

    bool TorrentResumeData::hasOtherUrlSeeds(const lt::add_torrent_params &answer) const
    {
        return (answer.url_seeds != m_params->url_seeds);
    }

    lt::add_torrent_params TorrentResumeData::reloadParams(const bool stopped, const TorrentOperatingMode mode) const
    {
        lt::add_torrent_params params = *m_params;
        if (stopped)
        {
            // With auto_managed left on, the engine's queue could start the paused torrent again.
            params.flags &= ~lt::torrent_flags::auto_managed;
            params.flags |= lt::torrent_flags::paused;
        }
        else if (mode == TorrentOperatingMode::Forced)
        {
            // Neither paused nor managed by the queue: it runs at once, whatever the queue limits
            // are.
            params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
        }
        else
        {
            // Paused but managed: the engine's queue starts it when a slot is free.
            params.flags |= (lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
        }
        // The two override flags make the lists given here replace those in the metadata, so
        // removed trackers and web seeds do not come back from it.
        params.flags |= (lt::torrent_flags::update_subscribe | lt::torrent_flags::override_trackers
                | lt::torrent_flags::override_web_seeds);
        return params;
    }

    bool TorrentResumeData::isSeedMode() const
    {
        return static_cast<bool>(m_params->flags & lt::torrent_flags::seed_mode);
    }

    std::shared_ptr<lt::torrent_info> TorrentResumeData::torrentInfo() const
    {
        return m_params->ti;
    }

    void TorrentResumeData::setTorrentInfo(std::shared_ptr<lt::torrent_info> nativeInfo)
    {
        m_params->ti = std::move(nativeInfo);
    }

    void TorrentResumeData::setSavePath(const std::string &nativePath)
    {
        m_params->save_path = nativePath;
    }

    void TorrentResumeData::setStopped()
    {
        m_params->flags &= ~lt::torrent_flags::auto_managed;
        m_params->flags |= lt::torrent_flags::paused;
    }

    void TorrentResumeData::forgetPieces()
    {
        m_params->have_pieces.clear();
        m_params->verified_pieces.clear();
        m_params->unfinished_pieces.clear();
    }

    std::optional<Path> TorrentResumeData::renamedFile(const lt::file_index_t nativeIndex) const
    {
        const auto iter = m_params->renamed_files.find(nativeIndex);
        if (iter == m_params->renamed_files.end())
            return std::nullopt;
        return Path(iter->second);
    }

    void TorrentResumeData::setRenamedFile(const lt::file_index_t nativeIndex, const Path &actualPath)
    {
        m_params->renamed_files[nativeIndex] = actualPath.toString().toStdString();
    }

    bool TorrentResumeData::hasRenamedFiles() const
    {
        return !m_params->renamed_files.empty();
    }

    QList<DownloadPriority> TorrentResumeData::takeFilePriorities(const lt::torrent_info &nativeInfo, const TorrentInfo &info)
    {
        // The stored list is passed by reference, so its widening stays in the parameters.
        return filePriorities(nativeInfo, info, m_params->file_priorities);
    }

    QList<DownloadPriority> TorrentResumeData::filePriorities(const lt::torrent_info &nativeInfo, const TorrentInfo &info
            , std::vector<lt::download_priority_t> &nativePriorities)
    {
        // Must be read before the resize. For three files, a stored {4} becomes {4, 0, 0}, while
        // an empty list becomes {1, 1, 1}.
        const bool storedNone = nativePriorities.empty();
        nativePriorities.resize(static_cast<std::size_t>(nativeInfo.num_files())
                , (storedNone ? NORMAL_PRIORITY : lt::dont_download));

        // Pad files have no entry here: with engine file 1 a pad file among 0 to 2, the result
        // holds the entries of 0 and 2.
        const QList<lt::file_index_t> nativeIndexes = info.nativeIndexes();
        QList<DownloadPriority> priorities;
        priorities.reserve(nativeIndexes.size());
        for (const lt::file_index_t nativeIndex : nativeIndexes)
        {
            priorities.append(static_cast<DownloadPriority>(
                    static_cast<std::uint8_t>(nativePriorities[static_cast<std::size_t>(static_cast<int>(nativeIndex))])));
        }
        return priorities;
    }

    void TorrentResumeData::setFilePriorities(const TorrentInfo &info, const QList<DownloadPriority> &priorities)
    {
        // The stored list must already cover these indexes, as takeFilePriorities() leaves it, and
        // `priorities` may not be longer than the program's file list. Entries of pad files keep
        // their value.
        const QList<lt::file_index_t> nativeIndexes = info.nativeIndexes();
        for (int i = 0; i < priorities.size(); ++i)
        {
            m_params->file_priorities[static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)))]
                    = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(priorities.at(i)));
        }
    }
}
