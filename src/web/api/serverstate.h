#pragma once

#include <QString>
#include <QVariantMap>

#include "session/cachestatus.h"
#include "session/sessionstatus.h"

namespace BitTorrent
{
    class Session;
}

// The global transfer figures of the sync "server_state" record; the
// transfer "info" action reports ten of them, computed the same way.
class ServerState
{
public:
    // What the figures are made from, taken from the session in one go so
    // that every figure comes from the same statistics report.
    struct Source
    {
        BitTorrent::SessionStatus status;
        BitTorrent::CacheStatus cacheStatus;
        int downloadSpeedLimit = 0;
        int uploadSpeedLimit = 0;
        QString lastExternalIPv4Address;
        QString lastExternalIPv6Address;
        bool isListening = false;

        static Source fromSession(const BitTorrent::Session *session);
    };

    // The 22 figures from "dl_info_speed" to "connection_status".
    static QVariantMap make(const Source &source);
    // The full 27-key record: make() plus the session's switches and the free
    // disk space last measured.
    static QVariantMap makeFull(const BitTorrent::Session *session, qint64 freeSpaceOnDisk);
    // Adds "free_space_on_disk", "queueing", "use_alt_speed_limits",
    // "refresh_interval" and "use_subcategories", in that order.
    static void addSessionSwitches(QVariantMap &state, const BitTorrent::Session *session, qint64 freeSpaceOnDisk);

    // "disconnected", "connected" or "firewalled".
    static QString connectionStatus(bool isListening, bool hasIncomingConnections);
    // All-time upload over download, cut to 2 decimals; "-" while either is 0.
    static QString globalRatio(qint64 allTimeDownload, qint64 allTimeUpload);
    // The share of connected peers waiting for the disk, in percent; "0"
    // without peers or waiters.
    static QString diskOverload(qint64 queue, qint64 peersCount);
};
