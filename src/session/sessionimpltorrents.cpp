// The session's part in what happens to torrents after they were added:
// removal, the download queue, share limits and metadata-only downloads.
// The work is done by the collaborators; this is where SessionImpl hands over.

#include "sessionimpl.h"

#include "session/metadatadownloader.h"
#include "session/sharelimits.h"
#include "session/torrentqueue.h"
#include "session/torrentremover.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

// Share limits

void SessionImpl::updateSeedingLimitTimer()
{
    m_shareLimits->updateSeedingLimitTimer();
}

void SessionImpl::handleTorrentShareLimitChanged(TorrentImpl *torrent)
{
    m_shareLimits->updateSeedingLimitTimer();
    handleTorrentChanged(torrent);
}

void SessionImpl::processTorrentShareLimits(TorrentImpl *torrent)
{
    m_shareLimits->processTorrentShareLimits(torrent);
}

// Removing torrents, metadata-only downloads and the queue

bool SessionImpl::removeTorrent(const TorrentID &id, const TorrentRemoveOption deleteOption)
{
    TorrentImpl *torrent = m_remover->removeTorrent(id, deleteOption, m_resumeDataStorage);
    if (!torrent)
        return false;

    m_loadedTorrents.removeAll(torrent);
    delete torrent;
    return true;
}

bool SessionImpl::downloadMetadata(const TorrentDescriptor &torrentDescr)
{
    return m_metadataDownloader->downloadMetadata(torrentDescr);
}

bool SessionImpl::cancelDownloadMetadata(const TorrentID &id)
{
    return m_metadataDownloader->cancelDownloadMetadata(id);
}

void SessionImpl::increaseTorrentsQueuePos(const QList<TorrentID> &ids)
{
    m_queue->increaseTorrentsQueuePos(ids);
    m_torrentsQueueChanged = true;
}

void SessionImpl::decreaseTorrentsQueuePos(const QList<TorrentID> &ids)
{
    m_queue->decreaseTorrentsQueuePos(ids);
    m_torrentsQueueChanged = true;
}

void SessionImpl::topTorrentsQueuePos(const QList<TorrentID> &ids)
{
    m_queue->topTorrentsQueuePos(ids);
    m_torrentsQueueChanged = true;
}

void SessionImpl::bottomTorrentsQueuePos(const QList<TorrentID> &ids)
{
    m_queue->bottomTorrentsQueuePos(ids);
    m_torrentsQueueChanged = true;
}
