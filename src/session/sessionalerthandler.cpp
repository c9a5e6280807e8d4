/*
 * Sorts the engine's alerts by type and passes each to the object that acts on it, or turns it
 * into a log entry. handle() is the way in, called once per alert by the session's alert loops;
 * alerts about one torrent go on to dispatchTorrentAlert(), which looks the torrent up in the
 * registry. The state kept between alerts is small: the last external address per IP family, and
 * the torrents whose file errors were logged lately, a set that a timer empties. The engine owns
 * the alerts and drops them at its next pop_alerts(), so no pointer to one is kept.
 */
#include "sessionalerthandler.h"

#include <exception>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/socket_type.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QDebug>

#include "core/logger.h"
#include "session/metadatadownloader.h"
#include "session/sessionimpl.h"
#include "session/storagemovequeue.h"
#include "session/torrentregistry.h"
#include "session/torrentremover.h"
#include "torrent/infohash.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // to_string() can throw. The failure becomes an empty string, which the two peer handlers test
    // for before they record a peer.
    QString toString(const lt::address &address)
    {
        try
        {
            return QString::fromLatin1(address.to_string().c_str());
        }
        catch (const std::exception &)
        {
            // An address that cannot be written out is left out of the message.
            return {};
        }
    }

    // The switch has no default: a value that matches no case leaves it and ends at INVALID below.
    QString socketTypeName(const lt::socket_type_t socketType)
    {
        switch (socketType)
        {
        case lt::socket_type_t::tcp:
            return u"TCP"_s;
        case lt::socket_type_t::socks5:
            return u"SOCKS5"_s;
        case lt::socket_type_t::http:
            return u"HTTP"_s;
        case lt::socket_type_t::utp:
            return u"UTP"_s;
        case lt::socket_type_t::i2p:
            return u"I2P"_s;
        case lt::socket_type_t::tcp_ssl:
            return u"TCP_SSL"_s;
        case lt::socket_type_t::socks5_ssl:
            return u"SOCKS5_SSL"_s;
        case lt::socket_type_t::http_ssl:
            return u"HTTP_SSL"_s;
        case lt::socket_type_t::utp_ssl:
            return u"UTP_SSL"_s;
        }
        return u"INVALID"_s;
    }

    // The key for asking the registry. It is built from the hashes the handle has at this moment,
    // so it can change when metadata adds a second hash; dispatchTorrentAlert() has a fallback for
    // that.
    TorrentID bestHashID(const lt::torrent_handle &handle)
    {
        return TorrentID::fromInfoHash(handle.info_hashes());
    }
}

// Only references are kept, so the session, the registry and the queue must outlive this object.
SessionAlertHandler::SessionAlertHandler(SessionImpl &session, const TorrentRegistry &registry, StorageMoveQueue &moveQueue)
    : m_session {session}
    , m_registry {registry}
    , m_moveQueue {moveQueue}
    , m_trackerStatuses {session, registry}
{
    // A single shot that each file error starts anew, so the set is emptied only after a full
    // second without file errors.
    m_recentErroredTorrentsTimer.setSingleShot(true);
    m_recentErroredTorrentsTimer.setInterval(1000);
    // The session is the context object, so the lambda runs in its thread. The connection ends
    // with the timer, which is a member, so the captured pointer is not used after this object is
    // gone.
    QObject::connect(&m_recentErroredTorrentsTimer, &QTimer::timeout, &m_session, [this] { m_recentErroredTorrents.clear(); });
}

// Empty until the engine has reported an external IPv4 address.
QString SessionAlertHandler::lastExternalIPv4Address() const
{
    return m_lastExternalIPv4Address;
}

QString SessionAlertHandler::lastExternalIPv6Address() const
{
    return m_lastExternalIPv6Address;
}

// The type number picks the class to cast to. A static_cast checks nothing at run time, so a case
// label and the class in its cast must agree. Types without a case are dropped.
void SessionAlertHandler::handle(const lt::alert *alert)
{
    try
    {
        switch (alert->type())
        {
        // Nothing is done on the removal itself; the two alerts about deleted files, further down,
        // go to the remover.
        case lt::torrent_removed_alert::alert_type:
            break;
        // These classes all derive from lt::torrent_alert, so one cast to the base serves the
        // whole group, and the receiver can still read the exact type through type().
        case lt::file_completed_alert::alert_type:
        case lt::file_renamed_alert::alert_type:
        case lt::file_rename_failed_alert::alert_type:
        case lt::performance_alert::alert_type:
        case lt::torrent_finished_alert::alert_type:
        case lt::save_resume_data_alert::alert_type:
        case lt::save_resume_data_failed_alert::alert_type:
        case lt::torrent_paused_alert::alert_type:
        case lt::torrent_resumed_alert::alert_type:
        case lt::torrent_checked_alert::alert_type:
        case lt::metadata_received_alert::alert_type:
        case lt::fastresume_rejected_alert::alert_type:
        case lt::file_prio_alert::alert_type:
            dispatchTorrentAlert(static_cast<const lt::torrent_alert *>(alert));
            break;
        case lt::state_update_alert::alert_type:
            m_session.handleStateUpdateAlert(static_cast<const lt::state_update_alert *>(alert));
            break;
        case lt::add_torrent_alert::alert_type:
            m_session.handleAddTorrentAlert(static_cast<const lt::add_torrent_alert *>(alert));
            break;
        // The torrent has left the engine by the time its files are deleted, so this alert does
        // not take the way through dispatchTorrentAlert() and its handle.
        case lt::torrent_deleted_alert::alert_type:
            m_session.torrentRemover().handleTorrentDeletedAlert(static_cast<const lt::torrent_deleted_alert *>(alert));
            break;
        case lt::torrent_delete_failed_alert::alert_type:
            m_session.torrentRemover().handleTorrentDeleteFailedAlert(
                    static_cast<const lt::torrent_delete_failed_alert *>(alert));
            break;
        case lt::torrent_conflict_alert::alert_type:
            m_session.metadataDownloader().handleTorrentConflictAlert(
                    static_cast<const lt::torrent_conflict_alert *>(alert));
            break;
        case lt::storage_moved_alert::alert_type:
            m_moveQueue.handleStorageMovedAlert(static_cast<const lt::storage_moved_alert *>(alert));
            break;
        case lt::storage_moved_failed_alert::alert_type:
            m_moveQueue.handleStorageMovedFailedAlert(static_cast<const lt::storage_moved_failed_alert *>(alert));
            break;
        case lt::session_stats_alert::alert_type:
            m_session.handleSessionStatsAlert(static_cast<const lt::session_stats_alert *>(alert));
            break;
        case lt::tracker_announce_alert::alert_type:
        case lt::tracker_reply_alert::alert_type:
        case lt::tracker_warning_alert::alert_type:
        case lt::tracker_error_alert::alert_type:
            m_trackerStatuses.handleTrackerAlert(static_cast<const lt::tracker_alert *>(alert));
            break;
        case lt::peer_ban_alert::alert_type:
            handlePeerBanAlert(static_cast<const lt::peer_ban_alert *>(alert));
            break;
        case lt::url_seed_alert::alert_type:
            handleUrlSeedAlert(static_cast<const lt::url_seed_alert *>(alert));
            break;
        case lt::file_error_alert::alert_type:
            handleFileErrorAlert(static_cast<const lt::file_error_alert *>(alert));
            break;
        case lt::external_ip_alert::alert_type:
            handleExternalIPAlert(static_cast<const lt::external_ip_alert *>(alert));
            break;
        case lt::listen_failed_alert::alert_type:
            handleListenFailedAlert(static_cast<const lt::listen_failed_alert *>(alert));
            break;
        case lt::listen_succeeded_alert::alert_type:
            handleListenSucceededAlert(static_cast<const lt::listen_succeeded_alert *>(alert));
            break;
        case lt::portmap_error_alert::alert_type:
            handlePortmapWarningAlert(static_cast<const lt::portmap_error_alert *>(alert));
            break;
        case lt::portmap_alert::alert_type:
            handlePortmapAlert(static_cast<const lt::portmap_alert *>(alert));
            break;
        case lt::peer_blocked_alert::alert_type:
            handlePeerBlockedAlert(static_cast<const lt::peer_blocked_alert *>(alert));
            break;
        case lt::torrent_need_cert_alert::alert_type:
            handleTorrentNeedCertAlert(static_cast<const lt::torrent_need_cert_alert *>(alert));
            break;
        case lt::i2p_alert::alert_type:
            handleI2PAlert(static_cast<const lt::i2p_alert *>(alert));
            break;
        case lt::session_error_alert::alert_type:
            handleSessionErrorAlert(static_cast<const lt::session_error_alert *>(alert));
            break;
        case lt::alerts_dropped_alert::alert_type:
            handleAlertsDroppedAlert(static_cast<const lt::alerts_dropped_alert *>(alert));
            break;
        case lt::socks5_alert::alert_type:
            handleSocks5Alert(static_cast<const lt::socks5_alert *>(alert));
            break;
        default:
            break;
        }
    }
    catch (const std::exception &exc)
    {
        // The loop must go on with the next alert.
        qWarning().nospace() << "Caught exception in " << Q_FUNC_INFO << ": " << QString::fromLocal8Bit(exc.what());
    }
}

// Tries the registry first and, for received metadata alone, two more receivers: the torrent under
// its v1 hash, then the metadata downloader. Other alerts of an unregistered torrent end here,
// apart from the count of resume data answers.
void SessionAlertHandler::dispatchTorrentAlert(const lt::torrent_alert *alert)
{
    const int alertType = alert->type();
    // Success and failure each answer one request, so both lower the session's counter. This comes
    // before the lookup because an answer for a torrent no longer registered counts too; otherwise
    // saveResumeData() would wait at exit for an answer that has already come.
    if ((alertType == lt::save_resume_data_alert::alert_type)
        || (alertType == lt::save_resume_data_failed_alert::alert_type))
    {
        m_session.handleResumeDataAnswered();
    }

    if (TorrentImpl *torrent = m_registry.get(bestHashID(alert->handle)))
    {
        torrent->handleAlert(alert);
        return;
    }

    if (alertType == lt::metadata_received_alert::alert_type)
    {
        // A hybrid torrent added by its v1 hash is still keyed by it.
        const InfoHash infoHash {alert->handle.info_hashes()};
        // Only a torrent with both hashes has a second ID worth trying.
        if (infoHash.isHybrid())
        {
            if (TorrentImpl *torrent = m_registry.get(TorrentID::fromSHA1Hash(infoHash.v1())))
            {
                torrent->handleAlert(alert);
                return;
            }
        }

        // No torrent of the session: a metadata-only download.
        m_session.metadataDownloader().handleMetadataReceivedAlert(static_cast<const lt::metadata_received_alert *>(alert));
    }
}

void SessionAlertHandler::handleListenSucceededAlert(const lt::listen_succeeded_alert *alert)
{
    const QString proto = socketTypeName(alert->socket_type);
    // All values go into one arg() call, which fills the places in a single pass, so a percent
    // sign followed by a digit inside a value is not taken for a place.
    LogMsg(tr("Successfully listening on IP. IP: \"%1\". Port: \"%2/%3\"")
            .arg(toString(alert->address), proto, QString::number(alert->port)), Log::Info);
}

// An alert stands for one address, port and socket type, so a failure here says nothing about the
// other listening sockets.
void SessionAlertHandler::handleListenFailedAlert(const lt::listen_failed_alert *alert)
{
    const QString proto = socketTypeName(alert->socket_type);
    LogMsg(tr("Failed to listen on IP. IP: \"%1\". Port: \"%2/%3\". Reason: \"%4\"")
            .arg(toString(alert->address), proto, QString::number(alert->port)
                , QString::fromStdString(alert->error.message())), Log::Critical);
}

// A banned peer is recorded with false and no reason, a blocked one, in handlePeerBlockedAlert(),
// with true and a reason. Only the IP is passed on, without the port.
void SessionAlertHandler::handlePeerBanAlert(const lt::peer_ban_alert *alert)
{
    const QString ip = toString(alert->endpoint.address());
    if (!ip.isEmpty())
        Logger::instance()->addPeer(ip, false);
}

// The torrent is needed for its name; if it is not registered, nothing is logged.
void SessionAlertHandler::handleUrlSeedAlert(const lt::url_seed_alert *alert)
{
    const TorrentImpl *torrent = m_registry.get(bestHashID(alert->handle));
    if (!torrent)
        return;

    // With an error code set, the engine's own text is logged; without one, the server itself sent
    // a message, which is read as UTF-8 and logged as it came.
    if (alert->error)
    {
        LogMsg(tr("URL seed connection failed. Torrent: \"%1\". URL: \"%2\". Error: \"%3\"")
            .arg(torrent->name(), QString::fromUtf8(alert->server_url()), QString::fromStdString(alert->message()))
            , Log::Warning);
    }
    else
    {
        LogMsg(tr("Received error message from URL seed. Torrent: \"%1\". URL: \"%2\". Message: \"%3\"")
            .arg(torrent->name(), QString::fromUtf8(alert->server_url()), QString::fromUtf8(alert->error_message()))
            , Log::Warning);
    }
}

// The torrent hears of each error, but the log entry and the signal come once per burst. If one
// torrent fails at 0, 600 and 1200 ms, all three errors reach it, only the first is logged, and
// the set is emptied at 2200 ms, after which the next error is logged again.
void SessionAlertHandler::handleFileErrorAlert(const lt::file_error_alert *alert)
{
    TorrentImpl *torrent = m_registry.get(bestHashID(alert->handle));
    if (!torrent)
        return;

    torrent->handleAlert(alert);

    const TorrentID id = torrent->id();
    if (!m_recentErroredTorrents.contains(id))
    {
        m_recentErroredTorrents.insert(id);

        const QString msg = QString::fromStdString(alert->message());
        LogMsg(tr("File error alert. Torrent: \"%1\". File: \"%2\". Reason: \"%3\"")
                .arg(torrent->name(), QString::fromLocal8Bit(alert->filename()), msg)
            , Log::Warning);
        // The kind of error is not examined here, so the signal goes out for whatever file error
        // starts a burst, not just for a full disk.
        emit m_session.fullDiskError(torrent, msg);
    }

    // This runs for errors that were not logged too, and one timer serves all torrents, so an
    // error of one torrent also puts off the emptying for the others.
    m_recentErroredTorrentsTimer.start();
}

// Each report is logged, but only a new address goes further. If IPv4 reports bring A, A and B in
// turn, the first A is just stored, the second returns early, and B causes a reannounce, if that
// setting is on, before it is stored.
void SessionAlertHandler::handleExternalIPAlert(const lt::external_ip_alert *alert)
{
    const QString externalIP = toString(alert->external_address);
    LogMsg(tr("Detected external IP. IP: \"%1\"").arg(externalIP), Log::Info);

    // A reference to the member of the right family, so IPv4 and IPv6 are compared and updated
    // apart and a report of one is not taken for a change of the other.
    QString &lastAddress = alert->external_address.is_v4() ? m_lastExternalIPv4Address : m_lastExternalIPv6Address;
    if (lastAddress == externalIP)
        return;

    // The first address of each family is no change.
    if (m_session.isReannounceWhenAddressChangedEnabled() && !lastAddress.isEmpty())
        m_session.reannounceToAllTrackers();
    // Comes last, because the test above needs the former value to tell a first address from a
    // changed one.
    lastAddress = externalIP;
}

// The message() text is composed by the engine and goes in untranslated; only the words around it
// pass through tr().
void SessionAlertHandler::handlePortmapWarningAlert(const lt::portmap_error_alert *alert)
{
    LogMsg(tr("UPnP/NAT-PMP port mapping failed. Message: \"%1\"").arg(QString::fromStdString(alert->message())), Log::Warning);
}

void SessionAlertHandler::handlePortmapAlert(const lt::portmap_alert *alert)
{
    LogMsg(tr("UPnP/NAT-PMP port mapping succeeded. Message: \"%1\"").arg(QString::fromStdString(alert->message())), Log::Info);
}

// Turns the engine's reason into a text for the record of blocked peers. A reason without a case
// leaves the text empty, and the peer is still recorded.
void SessionAlertHandler::handlePeerBlockedAlert(const lt::peer_blocked_alert *alert)
{
    QString reason;
    switch (alert->reason)
    {
    case lt::peer_blocked_alert::ip_filter:
        // The second argument of tr() is a hint for translators and does not appear in the text.
        reason = tr("IP filter", "this peer was blocked. Reason: IP filter.");
        break;
    case lt::peer_blocked_alert::port_filter:
        reason = tr("filtered port (%1)", "this peer was blocked. Reason: filtered port (8899).").arg(QString::number(alert->endpoint.port()));
        break;
    case lt::peer_blocked_alert::i2p_mixed:
        reason = tr("%1 mixed mode restrictions", "this peer was blocked. Reason: I2P mixed mode restrictions.").arg(u"I2P"_s);
        break;
    case lt::peer_blocked_alert::privileged_ports:
        reason = tr("privileged port (%1)", "this peer was blocked. Reason: privileged port (80).").arg(QString::number(alert->endpoint.port()));
        break;
    case lt::peer_blocked_alert::utp_disabled:
        // The protocol name comes in through arg(), so this case shares its pattern with the TCP
        // one below and the name stays out of the translation. The escape is the Greek letter mu.
        reason = tr("%1 is disabled", "this peer was blocked. Reason: uTP is disabled.").arg(u"\u03BCTP"_s);
        break;
    case lt::peer_blocked_alert::tcp_disabled:
        reason = tr("%1 is disabled", "this peer was blocked. Reason: TCP is disabled.").arg(u"TCP"_s);
        break;
    default:
        break;
    }

    const QString ip = toString(alert->endpoint.address());
    if (!ip.isEmpty())
        Logger::instance()->addPeer(ip, true, reason);
}

// The torrent tries to apply its SSL parameters; only when applySSLParameters() returns false is
// there a warning.
void SessionAlertHandler::handleTorrentNeedCertAlert(const lt::torrent_need_cert_alert *alert)
{
    TorrentImpl *torrent = m_registry.get(bestHashID(alert->handle));
    if (!torrent)
        return;

    if (!torrent->applySSLParameters())
    {
        LogMsg(tr("Torrent is missing SSL parameters. Torrent: \"%1\". Message: \"%2\"")
            .arg(torrent->name(), QString::fromStdString(alert->message())), Log::Warning);
    }
}

// An I2P alert without an error is dropped without a log entry.
void SessionAlertHandler::handleI2PAlert(const lt::i2p_alert *alert)
{
    if (alert->error)
        LogMsg(tr("I2P error. Message: \"%1\".").arg(QString::fromStdString(alert->message())), Log::Warning);
}

void SessionAlertHandler::handleSessionErrorAlert(const lt::session_error_alert *alert)
{
    LogMsg(tr("BitTorrent session encountered a serious error. Reason: \"%1\"")
        .arg(QString::fromStdString(alert->message())), Log::Critical);
}

// dropped_alerts is a bit set with one place per alert type. to_string() writes the highest type
// first, so types are counted from the right, starting at 0: a text that ends in 100 says that
// type 2 was dropped and types 0 and 1 were not.
void SessionAlertHandler::handleAlertsDroppedAlert(const lt::alerts_dropped_alert *alert)
{
    LogMsg(tr("Error: Internal alert queue is full and alerts are dropped, you might see degraded performance. Dropped alert type: \"%1\". Message: \"%2\"")
        .arg(QString::fromStdString(alert->dropped_alerts.to_string()), QString::fromStdString(alert->message())), Log::Critical);
}

void SessionAlertHandler::handleSocks5Alert(const lt::socks5_alert *alert)
{
    if (!alert->error)
        return;

    const lt::address addr = alert->ip.address();
    // An IPv6 address has colons of its own, so brackets set it off from the port: [address]:1080,
    // against address:1080 for IPv4.
    const QString endpoint = (addr.is_v6() ? u"[%1]:%2"_s : u"%1:%2"_s)
        .arg(toString(addr), QString::number(alert->ip.port()));
    LogMsg(tr("SOCKS5 proxy error. Address: %1. Message: \"%2\".")
        .arg(endpoint, QString::fromStdString(alert->error.message())), Log::Warning);
}
