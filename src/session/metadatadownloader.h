#pragma once

#include <libtorrent/fwd.hpp>

#include "torrent/torrentid.h"

namespace BitTorrent
{
    class AdditionalTrackers;
    class SessionImpl;
    class TorrentDescriptor;
    class TorrentRegistry;

    // Fetches the metadata of a torrent known only by its hashes, without its
    // content and without making it a torrent of the session; also settles a
    // hybrid torrent known under both of its hashes. Main thread only.
    class MetadataDownloader
    {
        Q_DISABLE_COPY_MOVE(MetadataDownloader)

    public:
        MetadataDownloader(SessionImpl &session, TorrentRegistry &registry, const AdditionalTrackers &additionalTrackers);

        // False when the descriptor has metadata or the torrent is known already.
        bool downloadMetadata(const TorrentDescriptor &torrentDescr);
        bool cancelDownloadMetadata(const TorrentID &id);

        void handleMetadataReceivedAlert(const lt::metadata_received_alert *alert);
        void handleTorrentConflictAlert(const lt::torrent_conflict_alert *alert);

    private:
        SessionImpl &m_session;
        TorrentRegistry &m_registry;
        const AdditionalTrackers &m_additionalTrackers;
    };
}
