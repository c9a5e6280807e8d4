// The session's part in adding torrents: the adder hands them to the engine,
// and the engine's answer either makes the torrent object or reports the
// refusal.

#include "sessionimpl.h"

#include <exception>
#include <optional>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "core/logger.h"
#include "core/memory.h"
#include "session/sharelimits.h"
#include "session/torrentadder.h"
#include "session/torrentexport.h"
#include "session/torrentregistry.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentextensiondata.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

bool SessionImpl::addTorrent(const TorrentDescriptor &source, const AddTorrentParams &params)
{
    return m_adder->addTorrent(source, params);
}

void SessionImpl::handleAddTorrentAlert(const lt::add_torrent_alert *alert)
{
    // Every answer counts, failed ones included: restoring relies on it.
    ++m_receivedAddTorrentAlertsCount;
    // Only torrents of the loading table carry the torrent plug-in's record;
    // the answer to a metadata download never takes a loading entry.
    const bool isMetadataDownload = !alert->params.userdata.get<TorrentExtensionData>();
    if (!isMetadataDownload)
        m_adder->handleEngineAnswer();

    if (alert->error)
    {
        const QString msg = QString::fromStdString(alert->message());
        LogMsg(tr("Failed to load torrent. Reason: \"%1\"").arg(msg), Log::Warning);
        emit loadTorrentFailed(msg);

        const lt::add_torrent_params &params = alert->params;
        // The engine made no torrent, so no plug-in took the record over.
        delete params.userdata.get<TorrentExtensionData>();
        const bool hasMetadata = (params.ti && params.ti->is_valid());
        const InfoHash infoHash {hasMetadata ? params.ti->info_hashes() : params.info_hashes};

        if (m_registry->isLoading(TorrentID::fromInfoHash(infoHash)))
            emit addTorrentFailed(infoHash, msg);
        m_registry->dropRefused(infoHash);
        m_adder->handleAddAnswered(TorrentID::fromInfoHash(infoHash), false);
        return;
    }

    const InfoHash infoHash {alert->handle.info_hashes()};
    m_adder->handleAddAnswered(TorrentID::fromInfoHash(infoHash), true);
    if (!isMetadataDownload)
    {
        if (std::optional<LoadTorrentParams> params = m_registry->takeLoading(TorrentID::fromInfoHash(infoHash)))
        {
            Torrent *torrent = instantiateTorrent(alert->handle, std::move(*params));
            m_loadedTorrents.append(torrent);
        }
    }
    else if (!m_registry->setDownloadedMetadataHandle(infoHash, alert->handle)
            && m_registry->takeCancelledMetadataDownload(TorrentID::fromInfoHash(infoHash)))
    {
        // A metadata download cancelled before the engine confirmed it must
        // not stay hidden in the engine.
        try
        {
            m_nativeSession->remove_torrent(alert->handle);
        }
        catch (const std::exception &)
        {
        }
    }
}

TorrentImpl *SessionImpl::instantiateTorrent(const lt::torrent_handle &nativeHandle, LoadTorrentParams params)
{
    const bool addToTopOfQueue = params.addToTopOfQueue;
    auto *const torrent = new TorrentImpl(this, m_nativeSession.get(), nativeHandle, std::move(params), this);
    m_registry->add(torrent);
    m_shareLimits->handleTorrentAdded(torrent);

    // Restored torrents are where they were and were exported already.
    if (isRestored())
    {
        if (addToTopOfQueue)
            nativeHandle.queue_position_top();

        // The first stored record holds the metadata.
        torrent->requestResumeData(lt::torrent_handle::save_info_dict);

        if (torrent->hasMetadata())
        {
            if (const Path exportDirectory = torrentExportDirectory(); !exportDirectory.isEmpty())
                exportTorrentFile(torrent, exportDirectory);
        }
    }

    if (isRestored())
    {
        LogMsg(tr("Added new torrent. Torrent: \"%1\"").arg(torrent->name()));
        emit torrentAdded(torrent);
        // Reading the torrent took memory for a while; a burst of additions
        // gives it back once, after the burst.
        Utils::Memory::releaseFreedHeapLater();
    }
    else
    {
        LogMsg(tr("Restored torrent. Torrent: \"%1\"").arg(torrent->name()));
    }

    if (torrent->hasError())
        LogMsg(tr("Torrent errored. Torrent: \"%1\". Error: \"%2\"").arg(torrent->name(), torrent->error()), Log::Warning);

    return torrent;
}
