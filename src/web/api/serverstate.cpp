/*
 * Builds the map of global transfer figures in two layers. Source::fromSession() copies the
 * statistics out of the session, and make() turns that copy into figures without touching the
 * session again, leaving the derived texts to small static helpers. makeFull() runs both and then
 * has addSessionSwitches() add the settings, which are read from the session itself. No state is
 * kept between calls, so a caller that wants differences has to keep the previous map.
 */
#include "serverstate.h"

#include "core/string.h"
#include "session/session.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The disk figures count 16 KiB blocks.
    const qint64 DISK_BLOCK_SIZE = 16 * 1024;

    // These names appear as they stand in the answer, so changing one changes what clients have to
    // look up.
    const QString KEY_DL_INFO_SPEED = u"dl_info_speed"_s;
    const QString KEY_DL_INFO_DATA = u"dl_info_data"_s;
    const QString KEY_UP_INFO_SPEED = u"up_info_speed"_s;
    const QString KEY_UP_INFO_DATA = u"up_info_data"_s;
    const QString KEY_DL_RATE_LIMIT = u"dl_rate_limit"_s;
    const QString KEY_UP_RATE_LIMIT = u"up_rate_limit"_s;
    const QString KEY_ALLTIME_DL = u"alltime_dl"_s;
    const QString KEY_ALLTIME_UL = u"alltime_ul"_s;
    const QString KEY_TOTAL_WASTED_SESSION = u"total_wasted_session"_s;
    const QString KEY_GLOBAL_RATIO = u"global_ratio"_s;
    const QString KEY_TOTAL_PEER_CONNECTIONS = u"total_peer_connections"_s;
    const QString KEY_READ_CACHE_HITS = u"read_cache_hits"_s;
    const QString KEY_TOTAL_BUFFERS_SIZE = u"total_buffers_size"_s;
    const QString KEY_WRITE_CACHE_OVERLOAD = u"write_cache_overload"_s;
    const QString KEY_READ_CACHE_OVERLOAD = u"read_cache_overload"_s;
    const QString KEY_QUEUED_IO_JOBS = u"queued_io_jobs"_s;
    const QString KEY_AVERAGE_TIME_QUEUE = u"average_time_queue"_s;
    const QString KEY_TOTAL_QUEUED_SIZE = u"total_queued_size"_s;
    const QString KEY_LAST_EXTERNAL_ADDRESS_V4 = u"last_external_address_v4"_s;
    const QString KEY_LAST_EXTERNAL_ADDRESS_V6 = u"last_external_address_v6"_s;
    const QString KEY_DHT_NODES = u"dht_nodes"_s;
    const QString KEY_CONNECTION_STATUS = u"connection_status"_s;
    const QString KEY_FREE_SPACE_ON_DISK = u"free_space_on_disk"_s;
    const QString KEY_QUEUEING = u"queueing"_s;
    const QString KEY_USE_ALT_SPEED_LIMITS = u"use_alt_speed_limits"_s;
    const QString KEY_REFRESH_INTERVAL = u"refresh_interval"_s;
    const QString KEY_USE_SUBCATEGORIES = u"use_subcategories"_s;
}

ServerState::Source ServerState::Source::fromSession(const BitTorrent::Session *session)
{
    // Designated initializers must follow the order in which Source declares its fields, so a new
    // field goes in the same place in both. The session is dereferenced unchecked and must not be
    // null.
    return {
        .status = session->status(),
        .cacheStatus = session->cacheStatus(),
        .downloadSpeedLimit = session->downloadSpeedLimit(),
        .uploadSpeedLimit = session->uploadSpeedLimit(),
        .lastExternalIPv4Address = session->lastExternalIPv4Address(),
        .lastExternalIPv6Address = session->lastExternalIPv6Address(),
        .isListening = session->isListening()
    };
}

QVariantMap ServerState::make(const Source &source)
{
    const BitTorrent::SessionStatus &status = source.status;
    const BitTorrent::CacheStatus &cacheStatus = source.cacheStatus;

    QVariantMap state;
    state[KEY_DL_INFO_SPEED] = status.payloadDownloadRate;
    state[KEY_DL_INFO_DATA] = status.totalPayloadDownload;
    state[KEY_UP_INFO_SPEED] = status.payloadUploadRate;
    state[KEY_UP_INFO_DATA] = status.totalPayloadUpload;
    state[KEY_DL_RATE_LIMIT] = source.downloadSpeedLimit;
    state[KEY_UP_RATE_LIMIT] = source.uploadSpeedLimit;
    state[KEY_ALLTIME_DL] = status.allTimeDownload;
    state[KEY_ALLTIME_UL] = status.allTimeUpload;
    state[KEY_TOTAL_WASTED_SESSION] = status.totalWasted;
    state[KEY_GLOBAL_RATIO] = globalRatio(status.allTimeDownload, status.allTimeUpload);
    state[KEY_TOTAL_PEER_CONNECTIONS] = status.peersCount;
    // The ratio is a fraction: 0.5 is passed on as 50 with two decimals. Zero or less gives the
    // plain text "0", so the value is a string in both cases.
    state[KEY_READ_CACHE_HITS] = (cacheStatus.readRatio > 0)
            ? Utils::String::fromDouble((100 * cacheStatus.readRatio), 2) : u"0"_s;
    // Blocks to bytes: 3 buffers give 3 * 16384 = 49152. The constant is a qint64, so the product
    // is computed in 64 bits even if the counter is narrower.
    state[KEY_TOTAL_BUFFERS_SIZE] = cacheStatus.totalUsedBuffers * DISK_BLOCK_SIZE;
    state[KEY_WRITE_CACHE_OVERLOAD] = diskOverload(status.diskWriteQueue, status.peersCount);
    state[KEY_READ_CACHE_OVERLOAD] = diskOverload(status.diskReadQueue, status.peersCount);
    state[KEY_QUEUED_IO_JOBS] = cacheStatus.jobQueueLength;
    state[KEY_AVERAGE_TIME_QUEUE] = cacheStatus.averageJobTime;
    state[KEY_TOTAL_QUEUED_SIZE] = cacheStatus.queuedBytes;
    state[KEY_LAST_EXTERNAL_ADDRESS_V4] = source.lastExternalIPv4Address;
    state[KEY_LAST_EXTERNAL_ADDRESS_V6] = source.lastExternalIPv6Address;
    state[KEY_DHT_NODES] = status.dhtNodes;
    state[KEY_CONNECTION_STATUS] = connectionStatus(source.isListening, status.hasIncomingConnections);
    return state;
}

QVariantMap ServerState::makeFull(const BitTorrent::Session *session, const qint64 freeSpaceOnDisk)
{
    QVariantMap state = make(Source::fromSession(session));
    // The switches use keys that make() doesn't write, so adding them overwrites none of its
    // figures.
    addSessionSwitches(state, session, freeSpaceOnDisk);
    return state;
}

void ServerState::addSessionSwitches(QVariantMap &state, const BitTorrent::Session *session, const qint64 freeSpaceOnDisk)
{
    state[KEY_FREE_SPACE_ON_DISK] = freeSpaceOnDisk;
    state[KEY_QUEUEING] = session->isQueueingSystemEnabled();
    state[KEY_USE_ALT_SPEED_LIMITS] = session->isAlternativeGlobalSpeedLimitEnabled();
    state[KEY_REFRESH_INTERVAL] = session->refreshInterval();
    state[KEY_USE_SUBCATEGORIES] = session->isSubcategoriesEnabled();
}

QString ServerState::connectionStatus(const bool isListening, const bool hasIncomingConnections)
{
    // Listening is tested first, so a session that has incoming connections but doesn't listen
    // still reads as "disconnected".
    if (!isListening)
        return u"disconnected"_s;
    return hasIncomingConnections ? u"connected"_s : u"firewalled"_s;
}

QString ServerState::globalRatio(const qint64 allTimeDownload, const qint64 allTimeUpload)
{
    if ((allTimeDownload <= 0) || (allTimeUpload <= 0))
        return u"-"_s;
    // The cast comes before the division, which would otherwise drop the fraction: 1500 up and
    // 1000 down give 1.5, not 1. The test above keeps the divisor positive.
    return Utils::String::fromDouble((static_cast<double>(allTimeUpload) / allTimeDownload), 2);
}

QString ServerState::diskOverload(const qint64 queue, const qint64 peersCount)
{
    if ((queue <= 0) || (peersCount <= 0))
        return u"0"_s;
    // The factor 100.0 makes this a floating-point division: 3 waiting among 8 peers give 300.0 /
    // 8 = 37.5. The result isn't capped, so 10 waiting among 4 peers give 250.
    return Utils::String::fromDouble(((100.0 * queue) / peersCount), 2);
}
