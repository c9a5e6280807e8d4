#pragma once

#include <libtorrent/fwd.hpp>

#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <QTimer>

#include "session/trackerstatuscollector.h"
#include "torrent/torrentid.h"

namespace BitTorrent
{
    class SessionImpl;
    class StorageMoveQueue;
    class TorrentRegistry;

    // Routes each engine alert to whom it concerns: the torrent it names, the
    // storage-move queue, the session (added torrents, state updates, counters),
    // the collector of tracker statuses, or the program's log for the engine's
    // own events. Used on the main thread only.
    class SessionAlertHandler
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(SessionAlertHandler)

    public:
        SessionAlertHandler(SessionImpl &session, const TorrentRegistry &registry, StorageMoveQueue &moveQueue);

        // A failure in one alert's handling is logged and leaves the next alert unharmed.
        void handle(const lt::alert *alert);

        QString lastExternalIPv4Address() const;
        QString lastExternalIPv6Address() const;

    private:
        void dispatchTorrentAlert(const lt::torrent_alert *alert);
        void handleListenSucceededAlert(const lt::listen_succeeded_alert *alert);
        void handleListenFailedAlert(const lt::listen_failed_alert *alert);
        void handlePeerBanAlert(const lt::peer_ban_alert *alert);
        void handleUrlSeedAlert(const lt::url_seed_alert *alert);
        void handleFileErrorAlert(const lt::file_error_alert *alert);
        void handleExternalIPAlert(const lt::external_ip_alert *alert);
        void handlePortmapWarningAlert(const lt::portmap_error_alert *alert);
        void handlePortmapAlert(const lt::portmap_alert *alert);
        void handlePeerBlockedAlert(const lt::peer_blocked_alert *alert);
        void handleTorrentNeedCertAlert(const lt::torrent_need_cert_alert *alert);
        void handleI2PAlert(const lt::i2p_alert *alert);
        void handleSessionErrorAlert(const lt::session_error_alert *alert);
        void handleAlertsDroppedAlert(const lt::alerts_dropped_alert *alert);
        void handleSocks5Alert(const lt::socks5_alert *alert);

        SessionImpl &m_session;
        const TorrentRegistry &m_registry;
        StorageMoveQueue &m_moveQueue;
        TrackerStatusCollector m_trackerStatuses;
        // A torrent's file errors are logged once until it has had none for a second.
        QSet<TorrentID> m_recentErroredTorrents;
        QTimer m_recentErroredTorrentsTimer;
        QString m_lastExternalIPv4Address;
        QString m_lastExternalIPv6Address;
    };
}
