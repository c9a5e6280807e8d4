#pragma once

#include <optional>

#include <libtorrent/fwd.hpp>

#include <QHash>
#include <QList>
#include <QSet>

#include "torrent/torrentid.h"

namespace BitTorrent
{
    class InfoHash;
    class TorrentImpl;
    struct LoadTorrentParams;

    // The session's torrents by ID: those the engine has, and those it was asked
    // for and has not answered yet. A hybrid torrent is found by either of its
    // hashes. Used on the main thread only.
    class TorrentRegistry
    {
        Q_DISABLE_COPY_MOVE(TorrentRegistry)

    public:
        TorrentRegistry();
        ~TorrentRegistry();

        TorrentImpl *get(const TorrentID &id) const;
        TorrentImpl *find(const InfoHash &infoHash) const;
        const QHash<TorrentID, TorrentImpl *> &torrents() const;
        // A torrent the session has, loads, or fetches the metadata of.
        bool isKnown(const InfoHash &infoHash) const;

        void add(TorrentImpl *torrent);
        // Takes the torrent out (a hybrid one from under its v1 ID too);
        // nullptr when none is registered under the ID.
        TorrentImpl *remove(const TorrentID &id);
        // The torrent's ID changed with its hashes (a hybrid torrent added by its
        // v1 hash got its metadata); the record under the former ID goes only once
        // one under the new ID is stored (takeFormerID).
        void rekey(TorrentImpl *torrent, const InfoHash &prevInfoHash);
        std::optional<TorrentID> takeFormerID(const TorrentID &id);

        // Torrents the engine was asked for; until it answers, the ID (and a
        // hybrid torrent's v1 ID) counts as taken.
        bool isLoading(const InfoHash &infoHash) const;
        bool isLoading(const TorrentID &id) const;
        // Awaiting search: the engine is asked only once the search for present files ended.
        void addLoading(const TorrentID &id, const InfoHash &infoHash, LoadTorrentParams params, bool awaitingSearch);
        std::optional<LoadTorrentParams> takeLoading(const TorrentID &id);
        // The parameters of a loading torrent, or nullptr.
        const LoadTorrentParams *loading(const TorrentID &id) const;
        // The parameters of a loading torrent whose file search ended, once:
        // nullptr for any other (or a repeated) answer.
        LoadTorrentParams *takeAwaitingSearch(const TorrentID &id);
        // The engine refused the torrent of these hashes: the IDs are free again.
        // True when it was a loading torrent (and not a metadata download).
        bool dropRefused(const InfoHash &infoHash);
        // The engine took a torrent whose metadata is being fetched.
        bool setDownloadedMetadataHandle(const InfoHash &infoHash, const lt::torrent_handle &handle);

        // Metadata-only downloads: an invalid handle until the engine took one.
        void addDownloadedMetadata(const TorrentID &id);
        bool hasDownloadedMetadata(const TorrentID &id) const;
        std::optional<lt::torrent_handle> takeDownloadedMetadata(const TorrentID &id);
        QList<lt::torrent_handle> downloadedMetadataHandles() const;
        // A metadata download cancelled before the engine confirmed it; its
        // confirmation, when one comes, is taken once.
        void addCancelledMetadataDownload(const TorrentID &id);
        bool takeCancelledMetadataDownload(const TorrentID &id);

    private:
        void releaseLoadingTableIfEmpty();

        QHash<TorrentID, TorrentImpl *> m_torrents;
        // The v1 IDs of hybrid torrents keyed by their v2 ID (nullptr while loading).
        QHash<TorrentID, TorrentImpl *> m_hybridTorrentsByAltID;
        QHash<TorrentID, LoadTorrentParams> m_loadingTorrents;
        QSet<TorrentID> m_loadingTorrentsAwaitingSearch;
        QHash<TorrentID, lt::torrent_handle> m_downloadedMetadata;
        QSet<TorrentID> m_cancelledMetadataDownloads;
        QHash<TorrentID, TorrentID> m_changedTorrentIDs;
    };
}
