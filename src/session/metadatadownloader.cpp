/*
 * Adds a torrent to the engine only to learn its metadata, then removes it and passes the result
 * on through the session's metadataDownloaded signal. The registry entry made by
 * downloadMetadata() is what marks such a torrent: cancelling takes the entry away, and a metadata
 * alert that finds no entry is left alone. A hybrid torrent can be entered under an ID from either
 * of its hashes, so both are looked up. When the engine reports two torrents to be one hybrid, the
 * conflict handler decides which of them stays.
 */
#include "metadatadownloader.h"

#include <exception>
#include <memory>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "core/fs.h"
#include "session/additionaltrackers.h"
#include "session/sessionimpl.h"
#include "session/torrentregistry.h"
#include "torrent/infohash.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"
#include "torrent/torrentinfo.h"

using namespace BitTorrent;

namespace
{
    // The engine wants the info section given to it as a whole.
    void handOverMetadata(SessionImpl &session, const lt::torrent_handle &handle
            , const std::shared_ptr<const lt::torrent_info> &metadata)
    {
        // The job runs later, so it holds its own copies of the handle and the shared pointer,
        // which keep the metadata alive until then.
        session.invokeAsync([handle, metadata]
        {
            try
            {
                // Throws if the engine has dropped the torrent by the time the job runs; there is
                // then nothing left to give the metadata to.
                handle.set_metadata(metadata->info_section());
            }
            catch (const std::exception &)
            {
            }
        });
    }
}

MetadataDownloader::MetadataDownloader(SessionImpl &session, TorrentRegistry &registry
        , const AdditionalTrackers &additionalTrackers)
    : m_session {session}
    , m_registry {registry}
    , m_additionalTrackers {additionalTrackers}
{
}

bool MetadataDownloader::downloadMetadata(const TorrentDescriptor &torrentDescr)
{
    if (torrentDescr.info())
        return false;

    const InfoHash infoHash = torrentDescr.infoHash();
    if (m_session.isKnownTorrent(infoHash))
        return false;

    const auto id = TorrentID::fromInfoHash(infoHash);
    lt::add_torrent_params p = torrentDescr.ltAddTorrentParams();
    m_additionalTrackers.appendOwnListTo(p);
    p.storage_mode = m_session.isPreallocationEnabled() ? lt::storage_mode_allocate : lt::storage_mode_sparse;
    p.max_connections = m_session.maxConnectionsPerTorrent();
    p.max_uploads = m_session.maxUploadsPerTorrent();
    // Each download gets a folder of its own, named after its ID, under the temporary path.
    p.save_path = (Utils::Fs::tempPath() / Path(id.toString())).toString().toStdString();
    // Runs at once, outside the queue, and writes nothing.
    p.flags &= ~lt::torrent_flags::paused;
    p.flags &= ~lt::torrent_flags::auto_managed;
    p.flags |= lt::torrent_flags::upload_mode;

    m_session.nativeSession()->async_add_torrent(p);
    // Without this entry the metadata alert would be taken for that of an ordinary torrent and
    // ignored.
    m_registry.addDownloadedMetadata(id);
    return true;
}

bool MetadataDownloader::cancelDownloadMetadata(const TorrentID &id)
{
    // Taking the entry out, not just reading it, makes a metadata alert that still arrives for
    // this torrent do nothing.
    std::optional<lt::torrent_handle> handle = m_registry.takeDownloadedMetadata(id);
    if (!handle)
        return false;

    if (!handle->is_valid())
    {
        // The engine has not confirmed the add yet, but it has made the
        // torrent by the time it answers this call: removed now, it cannot
        // make an add of the same torrent that follows fail as a duplicate.
        // Its add answer then finds no entry and is ignored.
        handle = m_session.nativeSession()->find_torrent(id);
        if (!handle->is_valid())
        {
            // The engine has no such torrent to remove, so the ID is noted as cancelled instead,
            // and the caller is still told that the download was ended.
            m_registry.addCancelledMetadataDownload(id);
            return true;
        }
    }

    // The hashes are read while the torrent is still in the engine; the entry under the v1 ID, if
    // there is one, must go as well.
    if (const InfoHash infoHash {handle->info_hashes()}; infoHash.isHybrid())
        m_registry.takeDownloadedMetadata(TorrentID::fromSHA1Hash(infoHash.v1()));
    m_session.nativeSession()->remove_torrent(*handle);
    return true;
}

void MetadataDownloader::handleMetadataReceivedAlert(const lt::metadata_received_alert *alert)
{
    const lt::torrent_handle &handle = alert->handle;
    const InfoHash infoHash {handle.info_hashes()};
    bool found = m_registry.takeDownloadedMetadata(TorrentID::fromInfoHash(infoHash)).has_value();
    // Looked up even when the first ID was found, so that no second entry for the same torrent
    // stays behind.
    if (infoHash.isHybrid() && m_registry.takeDownloadedMetadata(TorrentID::fromSHA1Hash(infoHash.v1())))
        found = true;
    if (!found)
        return;

    // Fetched before the removal below, which ends the handle's use. Should the engine return no
    // metadata, an empty TorrentInfo is sent.
    const std::shared_ptr<const lt::torrent_info> metadata = handle.torrent_file();
    const TorrentInfo info = metadata ? TorrentInfo(*metadata) : TorrentInfo();
    m_session.nativeSession()->remove_torrent(handle, lt::session::delete_files);
    emit m_session.metadataDownloaded(info);
}

void MetadataDownloader::handleTorrentConflictAlert(const lt::torrent_conflict_alert *alert)
{
    const std::shared_ptr<const lt::torrent_info> metadata = alert->metadata;
    if (!metadata)
        return;

    const lt::info_hash_t &nativeHashes = metadata->info_hashes();
    const auto idV1 = TorrentID::fromSHA1Hash(nativeHashes.v1);
    const auto idV2 = TorrentID::fromSHA256Hash(nativeHashes.v2);
    TorrentImpl *torrentV1 = m_registry.get(idV1);
    TorrentImpl *torrentV2 = m_registry.get(idV2);

    // Either hash may belong to a torrent of the session, to a metadata download or to neither.
    // With both in the session, the v2 torrent stays and the v1 one is removed with its files
    // kept. With one in the session, that one stays and a download under the other hash is
    // cancelled. With none, both downloads are cancelled.
    if (torrentV2)
    {
        if (torrentV1)
            m_session.removeTorrent(idV1, TorrentRemoveOption::KeepContent);
        else
            cancelDownloadMetadata(idV1);

        handOverMetadata(m_session, torrentV2->nativeHandle(), metadata);
        // Two session torrents mean that no metadata download was involved, so the signal below is
        // skipped.
        if (torrentV1)
            return;
    }
    else if (torrentV1)
    {
        cancelDownloadMetadata(idV2);
        handOverMetadata(m_session, torrentV1->nativeHandle(), metadata);
    }
    else
    {
        cancelDownloadMetadata(idV1);
        cancelDownloadMetadata(idV2);
    }

    emit m_session.metadataDownloaded(TorrentInfo(*metadata));
}
