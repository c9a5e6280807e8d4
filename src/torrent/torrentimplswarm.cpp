// The torrent object's swarm: announces, trackers, URL seeds, peers, which
// pieces the peers have and which are on their way, and the magnet link. The
// engine's answers that take long are fetched on the session's worker thread.

#include "torrentimpl.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QPointer>
#include <QStringList>

#include "core/logger.h"
#include "torrent/enginestatus.h"
#include "torrent/torrenthost.h"
#include "torrent/trackerpeercounts.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A fetch runs on the worker, where the engine may have dropped the torrent
    // meanwhile and its handle throws: it then reports nothing, as for a
    // torrent without any.
    template <typename Fetch>
    auto nothingIfGone(Fetch fetch)
    {
        // The spelled-out return type is what lets the handler below return an empty value: {}
        // alone gives the compiler nothing to deduce from. It also means a fetch's result type
        // must be default-constructible.
        return [fetch = std::move(fetch)]() -> std::invoke_result_t<Fetch>
        {
            try
            {
                return fetch();
            }
            catch (const std::exception &)
            {
                return {};
            }
        };
    }

    // Turns the engine's list of partly downloaded pieces into one bit per piece. With piecesCount
    // 5 and a queue naming pieces 1 and 3, the result is 01010; a queue entry for piece 7 would
    // set nothing.
    QBitArray downloadQueueBitmap(const std::vector<lt::partial_piece_info> &queue, const int piecesCount)
    {
        // A negative count becomes an empty bitmap, since QBitArray must not be given a negative
        // size.
        QBitArray result {std::max(piecesCount, 0)};
        for (const lt::partial_piece_info &info : queue)
        {
            const int index = static_cast<int>(info.piece_index);
            // Metadata that arrived after the copy was taken can name pieces
            // the bitmap does not have; those are dropped.
            if ((index >= 0) && (index < result.size()))
                result.setBit(index);
        }
        return result;
    }
}

namespace BitTorrent
{
    // ---------------------------------------------------------------------
    // Announces and trackers

    void TorrentImpl::forceReannounce(const int index)
    {
        // The 0 is the delay in seconds, so the announce is due at once. The index counts in the
        // engine's own tracker list, where libtorrent takes -1 to mean all trackers.
        m_engineHandle->force_reannounce(0, index);
    }

    void TorrentImpl::forceDHTAnnounce()
    {
        m_engineHandle->force_dht_announce();
    }

    QList<TrackerEntryStatus> TorrentImpl::trackers() const
    {
        return m_trackers.statuses();
    }

    void TorrentImpl::resetTrackerEntryStatuses()
    {
        m_trackers.resetStatuses();
    }

    TrackerEntryStatus TorrentImpl::updateTrackerEntryStatus(const lt::announce_entry &announceEntry
            , const TrackerPeerCounts &peerCounts)
    {
        // Read from the handle each time: metadata can add a version 2 hash.
        const lt::info_hash_t nativeHashes = m_engineHandle->info_hashes();
        // Holds the protocol versions the torrent has hashes for: {1}, {2}, or {1, 2} for a hybrid
        // torrent.
        QList<int> btVersions;
        if (nativeHashes.has_v1())
            btVersions.append(1);
        if (nativeHashes.has_v2())
            btVersions.append(2);

        return m_trackers.updateStatus(announceEntry, peerCounts, btVersions);
    }

    void TorrentImpl::addTrackers(QList<TrackerEntry> trackers)
    {
        // The list changes only once the engine has taken the new trackers.
        TorrentTrackers updatedTrackers = m_trackers;
        // The edit is made on the copy, and add() returns the entries that drive the rest: they
        // alone go to the engine and are reported to the host. An empty list ends the call with
        // nothing saved or reported.
        const QList<TrackerEntry> newTrackers = updatedTrackers.add(std::move(trackers));
        if (newTrackers.isEmpty())
            return;

        for (const TrackerEntry &tracker : newTrackers)
            m_engineHandle->add_tracker(TorrentTrackers::nativeEntry(tracker));
        m_trackers = std::move(updatedTrackers);

        deferredRequestResumeData();
        m_host->handleTorrentTrackersAdded(this, newTrackers);
    }

    void TorrentImpl::removeTrackers(const QStringList &trackers)
    {
        // Our own list is edited first, because the engine is then given the whole remaining list
        // rather than single removals. When nothing was removed, the engine is left alone.
        const QStringList removedTrackers = m_trackers.remove(trackers);
        if (removedTrackers.isEmpty())
            return;

        m_engineHandle->replace_trackers(m_trackers.nativeEntries());

        deferredRequestResumeData();
        m_host->handleTorrentTrackersRemoved(this, removedTrackers);
    }

    void TorrentImpl::replaceTrackers(QList<TrackerEntry> trackers)
    {
        m_trackers.replace(std::move(trackers));
        m_engineHandle->replace_trackers(m_trackers.nativeEntries());

        // Peers of a private torrent came from the trackers just dropped.
        if (isPrivate())
            clearPeers();

        deferredRequestResumeData();
        m_host->handleTorrentTrackersChanged(this);
    }

    QString TorrentImpl::currentTracker() const
    {
        // The engine's answer comes first. While it names no tracker, the first one in our list
        // stands in, and a torrent without trackers gives a null string.
        if (!m_engineStatus->current_tracker.empty())
            return QString::fromStdString(m_engineStatus->current_tracker);

        const QList<TrackerEntryStatus> trackers = m_trackers.statuses();
        return trackers.isEmpty() ? QString() : trackers.constFirst().url;
    }

    // ---------------------------------------------------------------------
    // URL seeds

    QList<QUrl> TorrentImpl::urlSeeds() const
    {
        return m_trackers.urlSeeds();
    }

    void TorrentImpl::addUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        editUrlSeeds(urlSeeds, &TorrentTrackers::addUrlSeeds, &TorrentHost::handleTorrentUrlSeedsAdded);
    }

    void TorrentImpl::removeUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        editUrlSeeds(urlSeeds, &TorrentTrackers::removeUrlSeeds, &TorrentHost::handleTorrentUrlSeedsRemoved);
    }

    // Shared path of adding and removing URL seeds. The editor runs on the worker thread and gets
    // only copies, the handle and the list; the member list, the resume data and the host are
    // touched in the second function, back on the main thread. The two callers differ only in the
    // editor and in the host method that reports the change.
    void TorrentImpl::editUrlSeeds(const QList<QUrl> &urlSeeds, const UrlSeedsEditor editor
            , void (TorrentHost::*const report)(TorrentImpl *, const QList<QUrl> &))
    {
        invokeAsync([nativeHandle = *m_engineHandle, urlSeeds, editor]
        {
            return editor(nativeHandle, urlSeeds);
        }
        , [this, report](const TorrentTrackers::UrlSeedsChange &change)
        {
            // An edit that was not carried out leaves the stored list as it is, and nothing is
            // saved or reported.
            if (!change.done)
                return;

            // The list is stored even when the edit changed nothing, but resume data is requested
            // and the host told only for seeds that were really added or removed.
            m_trackers.setUrlSeeds(change.urlSeeds);
            if (!change.changed.isEmpty())
            {
                deferredRequestResumeData();
                (m_host->*report)(this, change.changed);
            }
        });
    }

    // ---------------------------------------------------------------------
    // Peers and pieces

    QList<PeerInfo> TorrentImpl::peers() const
    {
        std::vector<lt::peer_info> nativePeers;
        // This waits for the engine's answer on the calling thread; fetchPeerInfo() builds the
        // same list on the worker.
        m_engineHandle->get_peer_info(nativePeers);

        QList<PeerInfo> peers;
        peers.reserve(static_cast<qsizetype>(nativePeers.size()));
        for (const lt::peer_info &peer : nativePeers)
            peers.append(PeerInfo(peer, pieces()));
        return peers;
    }

    // Failure comes in two kinds, and the callers tell them apart by the error text: an address
    // that does not parse returns false with error untouched, while a refusal by the engine
    // returns false with its reason in error. Pass in an empty string, or the first kind looks
    // like the second.
    bool TorrentImpl::connectNativePeer(const PeerAddress &peerAddress, QString &error)
    {
        lt::error_code ec;
        const lt::address address = lt::make_address(peerAddress.ip.toString().toStdString(), ec);
        if (ec)
            return false;

        const lt::tcp::endpoint endpoint {address, peerAddress.port};
        try
        {
            m_engineHandle->connect_peer(endpoint);
        }
        catch (const lt::system_error &err)
        {
            error = QString::fromLocal8Bit(err.what());
            return false;
        }
        return true;
    }

    void TorrentImpl::logPeerConnection(const PeerAddress &peerAddress, const bool added, const QString &error) const
    {
        // A peer that was not added and has no error text is passed over silently; that is the
        // case of an unparsable address.
        if (added)
        {
            LogMsg(tr("Peer \"%1\" is added to torrent \"%2\"").arg(peerAddress.toString(), name()));
        }
        else if (!error.isEmpty())
        {
            LogMsg(tr("Failed to add peer \"%1\" to torrent \"%2\". Reason: %3")
                    .arg(peerAddress.toString(), name(), error), Log::Warning);
        }
    }

    bool TorrentImpl::connectPeer(const PeerAddress &peerAddress)
    {
        QString error;
        const bool added = connectNativePeer(peerAddress, error);
        logPeerConnection(peerAddress, added, error);
        return added;
    }

    // Tries every peer, but logs only the first ten outcomes one by one and sums up the rest in a
    // single line. With 25 valid addresses of which the last 15 give 13 successes and 2 refusals,
    // ten lines are followed by one saying 15 more, 13 added, 2 failed, logged as a warning
    // because of the failures.
    int TorrentImpl::connectPeers(const QList<PeerAddress> &peerAddresses)
    {
        // A long list of peers must not push everything else out of the log.
        const int maxLoggedPeers = 10;

        int added = 0;
        int logged = 0;
        int othersAdded = 0;
        int othersFailed = 0;
        for (const PeerAddress &peerAddress : peerAddresses)
        {
            // Declared inside the loop so that each peer starts with an empty error; a reason left
            // from an earlier peer would make an unparsable address count as a refusal.
            QString error;
            const bool isAdded = connectNativePeer(peerAddress, error);
            if (isAdded)
                ++added;
            // Addresses that did not parse use up none of the ten log lines and are missing from
            // the summary counts too.
            if (!isAdded && error.isEmpty())
                continue;

            if (logged < maxLoggedPeers)
            {
                logPeerConnection(peerAddress, isAdded, error);
                ++logged;
            }
            else
            {
                ++(isAdded ? othersAdded : othersFailed);
            }
        }

        if ((othersAdded + othersFailed) > 0)
        {
            LogMsg(tr("%1 more peers were handed to torrent \"%2\": %3 added, %4 failed")
                    .arg(QString::number(othersAdded + othersFailed), name(), QString::number(othersAdded)
                            , QString::number(othersFailed)), ((othersFailed > 0) ? Log::Warning : Log::Normal));
        }
        // Counts every peer the engine accepted, including those that appear only in the summary
        // line.
        return added;
    }

    void TorrentImpl::clearPeers()
    {
        m_engineHandle->clear_peers();
    }

    QList<qreal> TorrentImpl::availableFileFractions() const
    {
        // Without files there is nothing to compute a fraction for, so the engine is not asked.
        if (filesCount() <= 0)
            return {};

        std::vector<int> avail;
        m_engineHandle->piece_availability(avail);
        return TorrentFiles::availableFractions(m_files.info(), avail);
    }

    QBitArray TorrentImpl::downloadingPieces() const
    {
        if (!hasMetadata())
            return {};

        return downloadQueueBitmap(m_engineHandle->get_download_queue(), piecesCount());
    }

    QList<int> TorrentImpl::pieceAvailability() const
    {
        std::vector<int> avail;
        m_engineHandle->piece_availability(avail);
        return QList<int>(avail.cbegin(), avail.cend());
    }

    // ---------------------------------------------------------------------
    // Magnet link

    QString TorrentImpl::createMagnetURI() const
    {
        QString ret = u"magnet:?"_s;

        const SHA1Hash infoHashV1 = infoHash().v1();
        if (infoHashV1.isValid())
            ret += u"xt=urn:btih:" + infoHashV1.toString();

        const SHA256Hash infoHashV2 = infoHash().v2();
        if (infoHashV2.isValid())
        {
            // A hybrid torrent carries both hashes, each in its own xt parameter. The separator is
            // needed only then, as the first parameter follows the question mark directly.
            if (infoHashV1.isValid())
                ret += u'&';
            ret += u"xt=urn:btmh:1220" + infoHashV2.toString();
        }

        const QString displayName = name();
        // A name that is merely the torrent's id as text would tell the receiver nothing new, so
        // dn is left out.
        if (displayName != id().toString())
            ret += u"&dn=" + QString::fromLatin1(QUrl::toPercentEncoding(displayName));

        if (hasMetadata())
            ret += u"&xl=" + QString::number(totalSize());

        const QList<TrackerEntryStatus> trackers = m_trackers.statuses();
        // Tracker URLs must be percent-encoded: an announce URL ending in ?a=1&b=2 would otherwise
        // end at its ampersand, and b=2 would be read as a parameter of the magnet link.
        for (const TrackerEntryStatus &tracker : trackers)
            ret += u"&tr=" + QString::fromLatin1(QUrl::toPercentEncoding(tracker.url));

        const QList<QUrl> urlSeeds = m_trackers.urlSeeds();
        for (const QUrl &urlSeed : urlSeeds)
            ret += u"&ws=" + urlSeed.toString(QUrl::FullyEncoded);

        return ret;
    }

    // ---------------------------------------------------------------------
    // Background fetches

    template <typename Func, typename Callback>
    void TorrentImpl::invokeAsync(Func func, Callback resultHandler) const
    {
        using Result = std::invoke_result_t<Func>;
        // Written on the worker thread, read on the main thread after it.
        const auto result = std::make_shared<std::optional<Result>>();
        // func runs on the worker and must own all it uses, since the torrent can be destroyed
        // meanwhile; the QPointer protects only the result handler. Both closures share ownership
        // of the result, which outlives this call, and the optional spares Result a default
        // constructor. The double dereference goes through the shared pointer and then the
        // optional, which func must have filled by then.
        m_host->invokeAsync([func = std::move(func), result] { result->emplace(func()); }
                , [resultHandler = std::move(resultHandler), result, thisTorrent = QPointer<const TorrentImpl>(this)]
        {
            // Never called for a torrent removed meanwhile.
            if (thisTorrent)
                resultHandler(std::move(**result));
        });
    }

    void TorrentImpl::fetchPeerInfo(std::function<void (QList<PeerInfo>)> resultHandler) const
    {
        // The handle and the torrent's own pieces are captured here, on the calling thread, so the
        // worker never reads this object. Peers are therefore compared with the pieces held when
        // the fetch was requested.
        invokeAsync(nothingIfGone([nativeHandle = *m_engineHandle, allPieces = pieces()]() -> QList<PeerInfo>
        {
            std::vector<lt::peer_info> nativePeers;
            nativeHandle.get_peer_info(nativePeers);
            QList<PeerInfo> peers;
            peers.reserve(static_cast<qsizetype>(nativePeers.size()));
            for (const lt::peer_info &peer : nativePeers)
                peers.append(PeerInfo(peer, allPieces));
            return peers;
        }), std::move(resultHandler));
    }

    void TorrentImpl::fetchURLSeeds(std::function<void (QList<QUrl>)> resultHandler) const
    {
        invokeAsync(nothingIfGone([nativeHandle = *m_engineHandle]() -> QList<QUrl>
        {
            return TorrentTrackers::fetchUrlSeeds(nativeHandle);
        }), std::move(resultHandler));
    }

    void TorrentImpl::fetchPieceAvailability(std::function<void (QList<int>)> resultHandler) const
    {
        invokeAsync(nothingIfGone([nativeHandle = *m_engineHandle]() -> QList<int>
        {
            std::vector<int> avail;
            nativeHandle.piece_availability(avail);
            return QList<int>(avail.cbegin(), avail.cend());
        }), std::move(resultHandler));
    }

    void TorrentImpl::fetchDownloadingPieces(std::function<void (QBitArray)> resultHandler) const
    {
        // The metadata is copied now but the queue is read later on the worker, so the two can be
        // of different age; downloadQueueBitmap() copes with pieces beyond the copied count.
        invokeAsync(nothingIfGone([nativeHandle = *m_engineHandle, torrentInfo = m_files.info()]() -> QBitArray
        {
            // No metadata gives an empty bitmap, the same answer as downloadingPieces().
            if (!torrentInfo.isValid())
                return {};
            return downloadQueueBitmap(nativeHandle.get_download_queue(), torrentInfo.piecesCount());
        }), std::move(resultHandler));
    }

    void TorrentImpl::fetchAvailableFileFractions(std::function<void (QList<qreal>)> resultHandler) const
    {
        invokeAsync(nothingIfGone([nativeHandle = *m_engineHandle, torrentInfo = m_files.info()]() -> QList<qreal>
        {
            // Checked before the engine is asked, so a torrent without metadata or files costs no
            // engine call and yields an empty list, as in availableFileFractions().
            if (!torrentInfo.isValid() || (torrentInfo.filesCount() <= 0))
                return {};

            std::vector<int> avail;
            nativeHandle.piece_availability(avail);
            return TorrentFiles::availableFractions(torrentInfo, avail);
        }), std::move(resultHandler));
    }
}
