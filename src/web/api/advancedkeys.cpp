#include "advancedkeys.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include "core/iapplication.h"
#include "session/session.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;
using namespace PreferenceKeyBuilder;

namespace
{
    using BitTorrent::Session;

    // An address in its canonical text form; anything that is no address,
    // the empty text included, becomes the empty text (no address).
    QString normalizedAddress(const QVariant &value)
    {
        QHostAddress address;
        return address.setAddress(value.toString().trimmed()) ? address.toString() : QString();
    }

    PreferenceKey addressKey(const QString &name, Session *session
        , QString (Session::*getter)() const, void (Session::*setter)(const QString &))
    {
        return {name, [session, getter] { return QJsonValue((session->*getter)()); }
            , [session, setter](const QVariant &value, const QVariantMap &) { (session->*setter)(normalizedAddress(value)); }};
    }

    // The interface's human-readable name goes along with its system name;
    // a name that no interface with addresses has leaves the stored one.
    void applyNetworkInterface(Session *session, const QVariant &value)
    {
        const QString ifaceValue = value.toString();
        QString ifaceName;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        {
            if (iface.addressEntries().isEmpty())
                continue;
            if (iface.name() == ifaceValue)
            {
                ifaceName = iface.humanReadableName();
                break;
            }
        }

        session->setNetworkInterface(ifaceValue);
        if (!ifaceName.isEmpty() || ifaceValue.isEmpty())
            session->setNetworkInterfaceName(ifaceName);
    }

    PreferenceKeys programKeys(IApplication *app, Session *session, Preferences *pref)
    {
        using BitTorrent::ResumeDataStorageType;
        using BitTorrent::TorrentContentRemoveOption;
        return {
            enumNameKey(u"resume_data_storage_type"_s, session, &Session::resumeDataStorageType
                , &Session::setResumeDataStorageType, ResumeDataStorageType::Legacy),
            enumNameKey(u"torrent_content_remove_option"_s, session, &Session::torrentContentRemoveOption
                , &Session::setTorrentContentRemoveOption, TorrentContentRemoveOption::MoveToTrash),
            intKey(u"memory_working_set_limit"_s, app, &IApplication::memoryWorkingSetLimit, &IApplication::setMemoryWorkingSetLimit),
            {u"current_network_interface"_s, [session] { return QJsonValue(session->networkInterface()); }
                , [session](const QVariant &value, const QVariantMap &) { applyNetworkInterface(session, value); }},
            {u"current_interface_name"_s, [session] { return QJsonValue(session->networkInterfaceName()); }, {}},
            addressKey(u"current_interface_address"_s, session
                , &Session::networkInterfaceAddress, &Session::setNetworkInterfaceAddress),
            intKey(u"save_resume_data_interval"_s, session, &Session::saveResumeDataInterval, &Session::setSaveResumeDataInterval),
            intKey(u"save_statistics_interval"_s, session, &Session::saveStatisticsInterval, &Session::setSaveStatisticsInterval),
            // 64 bits both ways: a limit at or above 2 GiB comes back as sent.
            {u"torrent_file_size_limit"_s, [pref] { return QJsonValue(pref->torrentFileSizeLimit()); }
                , [pref](const QVariant &value, const QVariantMap &)
                {
                    pref->setTorrentFileSizeLimit(SettingRange::saturatedInt64(value));
                }},
            boolKey(u"confirm_torrent_recheck"_s, pref, &Preferences::confirmTorrentRecheck, &Preferences::setConfirmTorrentRecheck),
            boolKey(u"recheck_completed_torrents"_s, pref
                , &Preferences::recheckTorrentsOnCompletion, &Preferences::setRecheckTorrentsOnCompletion),
            textKey(u"app_instance_name"_s, app, &IApplication::instanceName, &IApplication::setInstanceName),
            intKey(u"refresh_interval"_s, session, &Session::refreshInterval, &Session::setRefreshInterval),
            boolKey(u"resolve_peer_countries"_s, pref, &Preferences::resolvePeerCountries, &Preferences::setResolvePeerCountries),
            boolKey(u"reannounce_when_address_changed"_s, session
                , &Session::isReannounceWhenAddressChangedEnabled, &Session::setReannounceWhenAddressChangedEnabled),
            // The tracker's port and forwarding come first, so that switching
            // it on in the same request starts it with them.
            portKey(u"embedded_tracker_port"_s, pref, &Preferences::trackerPort, &Preferences::setTrackerPort),
            boolKey(u"embedded_tracker_port_forwarding"_s, pref
                , &Preferences::isTrackerPortForwardingEnabled, &Preferences::setTrackerPortForwardingEnabled),
            boolKey(u"enable_embedded_tracker"_s, session, &Session::isTrackerEnabled, &Session::setTrackerEnabled),
            boolKey(u"mark_of_the_web"_s, pref, &Preferences::isMarkOfTheWebEnabled, &Preferences::setMarkOfTheWebEnabled),
            boolKey(u"ignore_ssl_errors"_s, pref, &Preferences::ignoreSSLErrors, &Preferences::setIgnoreSSLErrors),
            pathKey(u"python_executable_path"_s, pref, &Preferences::pythonExecutablePath, &Preferences::setPythonExecutablePath),
            intKey(u"bdecode_depth_limit"_s, pref, &Preferences::bdecodeDepthLimit, &Preferences::setBdecodeDepthLimit),
            intKey(u"bdecode_token_limit"_s, pref, &Preferences::bdecodeTokenLimit, &Preferences::setBdecodeTokenLimit),
        };
    }

    PreferenceKeys diskKeys(Session *session)
    {
        using namespace BitTorrent::SessionSettingsEnums;
        return {
            intKey(u"async_io_threads"_s, session, &Session::asyncIOThreadsCount, &Session::setAsyncIOThreadsCount),
            intKey(u"hashing_threads"_s, session, &Session::hashingThreadsCount, &Session::setHashingThreadsCount),
            intKey(u"file_pool_size"_s, session, &Session::filePoolSize, &Session::setFilePoolSize),
            intKey(u"checking_memory_use"_s, session, &Session::checkingMemUsageSize, &Session::setCheckingMemUsageSize),
            intKey(u"disk_cache"_s, session, &Session::diskCacheSize, &Session::setDiskCacheSize),
            intKey(u"disk_cache_ttl"_s, session, &Session::diskCacheTTL, &Session::setDiskCacheTTL),
            {u"disk_queue_size"_s, [session] { return QJsonValue(session->diskQueueSize()); }
                , [session](const QVariant &value, const QVariantMap &)
                {
                    session->setDiskQueueSize(SettingRange::saturatedInt64(value));
                }},
            enumValueKey<DiskIOType>(u"disk_io_type"_s, session, &Session::diskIOType, &Session::setDiskIOType),
            enumValueKey<DiskIOReadMode>(u"disk_io_read_mode"_s, session, &Session::diskIOReadMode, &Session::setDiskIOReadMode),
            enumValueKey<DiskIOWriteMode>(u"disk_io_write_mode"_s, session
                , &Session::diskIOWriteMode, &Session::setDiskIOWriteMode),
            boolKey(u"enable_coalesce_read_write"_s, session
                , &Session::isCoalesceReadWriteEnabled, &Session::setCoalesceReadWriteEnabled),
            boolKey(u"enable_piece_extent_affinity"_s, session
                , &Session::isPieceExtentAffinityEnabled, &Session::setPieceExtentAffinityEnabled),
            boolKey(u"enable_upload_suggestions"_s, session, &Session::isSuggestModeEnabled, &Session::setSuggestModeEnabled),
            intKey(u"send_buffer_watermark"_s, session, &Session::sendBufferWatermark, &Session::setSendBufferWatermark),
            intKey(u"send_buffer_low_watermark"_s, session, &Session::sendBufferLowWatermark, &Session::setSendBufferLowWatermark),
            intKey(u"send_buffer_watermark_factor"_s, session
                , &Session::sendBufferWatermarkFactor, &Session::setSendBufferWatermarkFactor),
        };
    }

    PreferenceKeys networkKeys(Session *session)
    {
        using namespace BitTorrent::SessionSettingsEnums;
        return {
            intKey(u"connection_speed"_s, session, &Session::connectionSpeed, &Session::setConnectionSpeed),
            intKey(u"socket_send_buffer_size"_s, session, &Session::socketSendBufferSize, &Session::setSocketSendBufferSize),
            intKey(u"socket_receive_buffer_size"_s, session
                , &Session::socketReceiveBufferSize, &Session::setSocketReceiveBufferSize),
            intKey(u"socket_backlog_size"_s, session, &Session::socketBacklogSize, &Session::setSocketBacklogSize),
            portKey(u"outgoing_ports_min"_s, session, &Session::outgoingPortsMin, &Session::setOutgoingPortsMin),
            portKey(u"outgoing_ports_max"_s, session, &Session::outgoingPortsMax, &Session::setOutgoingPortsMax),
            intKey(u"upnp_lease_duration"_s, session, &Session::upnpLeaseDuration, &Session::setUPnPLeaseDuration),
            intKey(u"peer_tos"_s, session, &Session::peerToS, &Session::setPeerToS),
            enumValueKey<MixedModeAlgorithm>(u"utp_tcp_mixed_mode"_s, session, &Session::utpMixedMode, &Session::setUtpMixedMode),
            boolKey(u"idn_support_enabled"_s, session, &Session::isIDNSupportEnabled, &Session::setIDNSupportEnabled),
            boolKey(u"enable_multi_connections_from_same_ip"_s, session
                , &Session::isMultiConnectionsPerIpEnabled, &Session::setMultiConnectionsPerIpEnabled),
            boolKey(u"validate_https_tracker_certificate"_s, session
                , &Session::validateHTTPSTrackerCertificate, &Session::setValidateHTTPSTrackerCertificate),
            boolKey(u"ssrf_mitigation"_s, session, &Session::isSSRFMitigationEnabled, &Session::setSSRFMitigationEnabled),
            boolKey(u"block_peers_on_privileged_ports"_s, session
                , &Session::blockPeersOnPrivilegedPorts, &Session::setBlockPeersOnPrivilegedPorts),
            enumValueKey<ChokingAlgorithm>(u"upload_slots_behavior"_s, session
                , &Session::chokingAlgorithm, &Session::setChokingAlgorithm),
            enumValueKey<SeedChokingAlgorithm>(u"upload_choking_algorithm"_s, session
                , &Session::seedChokingAlgorithm, &Session::setSeedChokingAlgorithm),
            boolKey(u"announce_to_all_trackers"_s, session, &Session::announceToAllTrackers, &Session::setAnnounceToAllTrackers),
            boolKey(u"announce_to_all_tiers"_s, session, &Session::announceToAllTiers, &Session::setAnnounceToAllTiers),
            addressKey(u"announce_ip"_s, session, &Session::announceIP, &Session::setAnnounceIP),
            portKey(u"announce_port"_s, session, &Session::announcePort, &Session::setAnnouncePort),
            intKey(u"max_concurrent_http_announces"_s, session
                , &Session::maxConcurrentHTTPAnnounces, &Session::setMaxConcurrentHTTPAnnounces),
            intKey(u"stop_tracker_timeout"_s, session, &Session::stopTrackerTimeout, &Session::setStopTrackerTimeout),
            intKey(u"peer_turnover"_s, session, &Session::peerTurnover, &Session::setPeerTurnover),
            intKey(u"peer_turnover_cutoff"_s, session, &Session::peerTurnoverCutoff, &Session::setPeerTurnoverCutoff),
            intKey(u"peer_turnover_interval"_s, session, &Session::peerTurnoverInterval, &Session::setPeerTurnoverInterval),
            intKey(u"request_queue_size"_s, session, &Session::requestQueueSize, &Session::setRequestQueueSize),
            textKey(u"dht_bootstrap_nodes"_s, session, &Session::dhtBootstrapNodes, &Session::setDHTBootstrapNodes),
        };
    }
}

PreferenceKeys PreferenceKeyGroups::advancedKeys(IApplication *app)
{
    Session *const session = Session::instance();
    return programKeys(app, session, Preferences::instance()) + diskKeys(session) + networkKeys(session);
}
