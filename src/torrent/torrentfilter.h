#pragma once

#include <optional>

#include <QString>

#include "core/tag.h"
#include "torrent/torrentid.h"

namespace BitTorrent
{
    class Torrent;
}

// Decides whether a torrent belongs to a selection: a state class, and
// optionally a category, a tag, a set of ids and the private flag. An absent
// criterion restricts nothing; a present empty category or tag selects the
// torrents without one, and a present empty id set selects nothing.
class TorrentFilter
{
public:
    enum Type
    {
        All,
        Downloading,
        Seeding,
        Completed,
        Running,
        Stopped,
        Active,
        Inactive,
        Stalled,
        StalledUploading,
        StalledDownloading,
        Checking,
        Moving,
        Errored
    };

    static const std::optional<QString> AnyCategory;
    static const std::optional<Tag> AnyTag;
    static const std::optional<BitTorrent::TorrentIDSet> AnyID;

    static const TorrentFilter DownloadingTorrent;
    static const TorrentFilter SeedingTorrent;
    static const TorrentFilter CompletedTorrent;
    static const TorrentFilter RunningTorrent;
    static const TorrentFilter StoppedTorrent;
    static const TorrentFilter ActiveTorrent;
    static const TorrentFilter InactiveTorrent;
    static const TorrentFilter StalledTorrent;
    static const TorrentFilter StalledUploadingTorrent;
    static const TorrentFilter StalledDownloadingTorrent;
    static const TorrentFilter CheckingTorrent;
    static const TorrentFilter MovingTorrent;
    static const TorrentFilter ErroredTorrent;

    TorrentFilter() = default;
    TorrentFilter(Type type, const std::optional<BitTorrent::TorrentIDSet> &idSet = AnyID
            , const std::optional<QString> &category = AnyCategory, const std::optional<Tag> &tag = AnyTag
            , std::optional<bool> isPrivate = {});
    TorrentFilter(const QString &filter, const std::optional<BitTorrent::TorrentIDSet> &idSet = AnyID
            , const std::optional<QString> &category = AnyCategory, const std::optional<Tag> &tag = AnyTag
            , std::optional<bool> isPrivate = {});

    Type type() const;
    bool setType(Type type);
    bool setTypeByName(const QString &filter);

    bool match(const BitTorrent::Torrent *torrent) const;

private:
    bool matchState(const BitTorrent::Torrent *torrent) const;
    bool matchHash(const BitTorrent::Torrent *torrent) const;
    bool matchCategory(const BitTorrent::Torrent *torrent) const;
    bool matchTag(const BitTorrent::Torrent *torrent) const;
    bool matchPrivate(const BitTorrent::Torrent *torrent) const;

    Type m_type = All;
    std::optional<QString> m_category;
    std::optional<Tag> m_tag;
    std::optional<BitTorrent::TorrentIDSet> m_idSet;
    std::optional<bool> m_private;
};
