/*
 * Tracks the session's torrents in hash tables by ID, next to tables for what is still open:
 * torrents the engine was asked for, metadata downloads and former IDs. addLoading opens a loading
 * entry, which takeLoading or dropRefused ends; the torrent itself enters by add, changes its key
 * by rekey and leaves by remove. The take methods clear what they answered from, so a second call
 * with the same ID finds nothing. The tables hold plain pointers, and no torrent is destroyed
 * here.
 */
#include "torrentregistry.h"

#include <utility>

#include <libtorrent/torrent_handle.hpp>

#include "torrent/infohash.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

TorrentRegistry::TorrentRegistry() = default;
TorrentRegistry::~TorrentRegistry() = default;

TorrentImpl *TorrentRegistry::get(const TorrentID &id) const
{
    return m_torrents.value(id);
}

// Take a hybrid torrent with v1 ID A, keyed by its v2 ID B. A hash holding only A misses the main
// table and finds it through the v1 index; a hash holding both finds it under B at once.
TorrentImpl *TorrentRegistry::find(const InfoHash &infoHash) const
{
    const auto id = TorrentID::fromInfoHash(infoHash);
    if (TorrentImpl *torrent = m_torrents.value(id))
        return torrent;

    // A hybrid torrent added by its v1 hash is keyed by it until its metadata
    // arrives; a v1 hash alone may name a hybrid torrent keyed by its v2 ID.
    if (infoHash.isHybrid())
        return m_torrents.value(TorrentID::fromSHA1Hash(infoHash.v1()));
    return m_hybridTorrentsByAltID.value(id);
}

const QHash<TorrentID, TorrentImpl *> &TorrentRegistry::torrents() const
{
    return m_torrents;
}

bool TorrentRegistry::isKnown(const InfoHash &infoHash) const
{
    const bool isHybrid = infoHash.isHybrid();
    const auto id = TorrentID::fromInfoHash(infoHash);
    // The empty ID of a non-hybrid torrent is never looked up, as isHybrid guards its use.
    const auto altID = isHybrid ? TorrentID::fromSHA1Hash(infoHash.v1()) : TorrentID();

    if (isLoading(infoHash))
        return true;
    if (m_downloadedMetadata.contains(id) || (isHybrid && m_downloadedMetadata.contains(altID)))
        return true;
    return find(infoHash);
}

// The ID is copied as the key, so a later change of the torrent's hashes has to go through rekey,
// or the torrent stays under its old ID.
void TorrentRegistry::add(TorrentImpl *torrent)
{
    m_torrents.insert(torrent->id(), torrent);
    if (const InfoHash infoHash = torrent->infoHash(); infoHash.isHybrid())
        m_hybridTorrentsByAltID.insert(TorrentID::fromSHA1Hash(infoHash.v1()), torrent);
}

TorrentImpl *TorrentRegistry::remove(const TorrentID &id)
{
    TorrentImpl *torrent = m_torrents.take(id);
    if (torrent)
    {
        // The hashes are read from the torrent, so it must still be alive here; the caller may
        // destroy it afterwards.
        if (const InfoHash infoHash = torrent->infoHash(); infoHash.isHybrid())
            m_hybridTorrentsByAltID.remove(TorrentID::fromSHA1Hash(infoHash.v1()));
    }
    return torrent;
}

// Call this once the torrent carries its new hashes: the v1 entry and the current ID are read from
// it, while the old key is known only from prevInfoHash.
void TorrentRegistry::rekey(TorrentImpl *torrent, const InfoHash &prevInfoHash)
{
    m_hybridTorrentsByAltID.insert(TorrentID::fromSHA1Hash(torrent->infoHash().v1()), torrent);

    const auto prevID = TorrentID::fromInfoHash(prevInfoHash);
    const TorrentID currentID = torrent->id();
    if (currentID != prevID)
    {
        // The right side of an assignment is evaluated first, so the old entry is out before the
        // new key goes in and cannot disturb the slot being written.
        m_torrents[currentID] = m_torrents.take(prevID);
        m_changedTorrentIDs[currentID] = prevID;
    }
}

std::optional<TorrentID> TorrentRegistry::takeFormerID(const TorrentID &id)
{
    const auto iter = m_changedTorrentIDs.constFind(id);
    if (iter == m_changedTorrentIDs.cend())
        return std::nullopt;

    // Copied first, because the erase destroys the value the iterator points at.
    const TorrentID formerID = iter.value();
    m_changedTorrentIDs.erase(iter);
    return formerID;
}

bool TorrentRegistry::isLoading(const InfoHash &infoHash) const
{
    return m_loadingTorrents.contains(TorrentID::fromInfoHash(infoHash))
            || (infoHash.isHybrid() && m_loadingTorrents.contains(TorrentID::fromSHA1Hash(infoHash.v1())));
}

bool TorrentRegistry::isLoading(const TorrentID &id) const
{
    return m_loadingTorrents.contains(id);
}

void TorrentRegistry::addLoading(const TorrentID &id, const InfoHash &infoHash, LoadTorrentParams params
        , const bool awaitingSearch)
{
    m_loadingTorrents.insert(id, std::move(params));
    if (infoHash.isHybrid())
        m_hybridTorrentsByAltID.insert(TorrentID::fromSHA1Hash(infoHash.v1()), nullptr);
    if (awaitingSearch)
        m_loadingTorrentsAwaitingSearch.insert(id);
}

std::optional<LoadTorrentParams> TorrentRegistry::takeLoading(const TorrentID &id)
{
    const auto iter = m_loadingTorrents.find(id);
    if (iter == m_loadingTorrents.end())
        return std::nullopt;

    LoadTorrentParams params = std::move(iter.value());
    m_loadingTorrents.erase(iter);
    releaseLoadingTableIfEmpty();
    return params;
}

// The pointer leads into the table, so use it before the next change to the loading torrents,
// which may move or destroy the entry.
const LoadTorrentParams *TorrentRegistry::loading(const TorrentID &id) const
{
    const auto iter = m_loadingTorrents.constFind(id);
    return (iter == m_loadingTorrents.cend()) ? nullptr : &iter.value();
}

void TorrentRegistry::releaseLoadingTableIfEmpty()
{
    // A hash keeps the room of its removed entries, each as large as a
    // torrent's whole parameters: a burst of additions would hold it for good.
    if (m_loadingTorrents.isEmpty())
        m_loadingTorrents = {};
}

LoadTorrentParams *TorrentRegistry::takeAwaitingSearch(const TorrentID &id)
{
    // A late answer of a search made for a torrent removed since must not
    // hand a loading torrent to the engine a second time.
    const auto iter = m_loadingTorrents.find(id);
    // The check itself removes the mark, so a repeated answer gets nullptr. The parameters stay in
    // the table, and the torrent counts as loading until takeLoading.
    if ((iter == m_loadingTorrents.end()) || !m_loadingTorrentsAwaitingSearch.remove(id))
        return nullptr;
    return &iter.value();
}

bool TorrentRegistry::dropRefused(const InfoHash &infoHash)
{
    const auto id = TorrentID::fromInfoHash(infoHash);
    if (infoHash.isHybrid())
        m_hybridTorrentsByAltID.remove(TorrentID::fromSHA1Hash(infoHash.v1()));

    // A loading torrent ends the call here with the metadata tables untouched; otherwise the
    // hashes are taken for a metadata download, and its handle and cancel mark go.
    if (m_loadingTorrents.remove(id) > 0)
    {
        releaseLoadingTableIfEmpty();
        return true;
    }

    m_cancelledMetadataDownloads.remove(id);
    if (m_downloadedMetadata.remove(id) && infoHash.isHybrid())
        m_downloadedMetadata.remove(TorrentID::fromSHA1Hash(infoHash.v1()));
    return false;
}

bool TorrentRegistry::setDownloadedMetadataHandle(const InfoHash &infoHash, const lt::torrent_handle &handle)
{
    const auto id = TorrentID::fromInfoHash(infoHash);
    if (!m_downloadedMetadata.contains(id))
        return false;

    m_downloadedMetadata[id] = handle;
    // The index operator creates a missing entry, so a hybrid download asked for under one ID is
    // known under both from here on.
    if (infoHash.isHybrid())
        m_downloadedMetadata[TorrentID::fromSHA1Hash(infoHash.v1())] = handle;
    return true;
}

void TorrentRegistry::addDownloadedMetadata(const TorrentID &id)
{
    m_downloadedMetadata.insert(id, {});
}

bool TorrentRegistry::hasDownloadedMetadata(const TorrentID &id) const
{
    return m_downloadedMetadata.contains(id);
}

// Only the entry under this ID goes; one that a hybrid download has under its other ID stays.
std::optional<lt::torrent_handle> TorrentRegistry::takeDownloadedMetadata(const TorrentID &id)
{
    const auto iter = m_downloadedMetadata.find(id);
    if (iter == m_downloadedMetadata.end())
        return std::nullopt;

    const lt::torrent_handle handle = iter.value();
    m_downloadedMetadata.erase(iter);
    return handle;
}

QList<lt::torrent_handle> TorrentRegistry::downloadedMetadataHandles() const
{
    // A hybrid download whose handle was set is listed twice, once for each ID.
    return m_downloadedMetadata.values();
}

void TorrentRegistry::addCancelledMetadataDownload(const TorrentID &id)
{
    m_cancelledMetadataDownloads.insert(id);
}

bool TorrentRegistry::takeCancelledMetadataDownload(const TorrentID &id)
{
    return m_cancelledMetadataDownloads.remove(id);
}
