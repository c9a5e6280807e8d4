/*
 * Translates the session's settings into the engine's settings pack, its start parameters and its
 * peer classes. A pack is built afresh from the session's getters on each call, and the start
 * parameters add values that are fixed for the engine's lifetime and the disk back-end. The
 * listening interfaces are the exception: once put into a pack they are left out of later ones
 * until they are invalidated. Peer classes are no part of the pack and are set on a running engine
 * session.
 */
#include "engineconfigurator.h"

#include <limits>
#include <string>

#include <libtorrent/alert.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_class_type_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include "core/logger.h"
#include "core/net.h"
#include "engine/customdiskiothread.h"
#include "network/proxyconfigurationmanager.h"
#include "session/session.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // Client identity: the peer-id fingerprint and the HTTP user agent.
    const char PEER_ID[] = "zD";
    // The first three numbers go into both the peer-id fingerprint and the user agent, the build
    // number into the fingerprint alone. The engine encodes each as a single character, so 5, 1,
    // 0, 0 becomes "5100" between the client letters and the closing dash.
    const int VERSION_MAJOR = 5;
    const int VERSION_MINOR = 1;
    const int VERSION_BUGFIX = 0;
    const int VERSION_BUILD = 0;
    const QString USER_AGENT = u"Zendrix/%1.%2.%3"_s.arg(VERSION_MAJOR).arg(VERSION_MINOR).arg(VERSION_BUGFIX);

    // Older engines lack some settings; these are kept and offered all the
    // same, and reach the engine only when it knows them.
    template <typename Pack>
    void setI2PTunnelSettings(Pack &settingsPack, const int inboundQuantity, const int outboundQuantity
        , const int inboundLength, const int outboundLength)
    {
        // The test works only because Pack is a template parameter: naming a missing field of a
        // concrete type would be a compile error instead of false. One field stands for all four.
        if constexpr (requires { Pack::i2p_inbound_quantity; })
        {
            settingsPack.set_int(Pack::i2p_inbound_quantity, inboundQuantity);
            settingsPack.set_int(Pack::i2p_outbound_quantity, outboundQuantity);
            settingsPack.set_int(Pack::i2p_inbound_length, inboundLength);
            settingsPack.set_int(Pack::i2p_outbound_length, outboundLength);
        }
    }

    // The engine's setting of a row's value, by the value's type: a type
    // without an overload here cannot name an engine field as it is.
    void setEngineValue(lt::settings_pack &settingsPack, const int name, const bool value)
    {
        // The getter's type picks the overload, not the field's, so the two must agree: a bool
        // getter on an integer field would call set_bool with the wrong kind of name.
        settingsPack.set_bool(name, value);
    }

    void setEngineValue(lt::settings_pack &settingsPack, const int name, const int value)
    {
        settingsPack.set_int(name, value);
    }

    void setEngineValue(lt::settings_pack &settingsPack, const int name, const QString &value)
    {
        // The conversion yields UTF-8.
        settingsPack.set_str(name, value.toStdString());
    }

    template <typename Pack>
    void setAnnouncePortSetting(Pack &settingsPack, const int port)
    {
        // The same compile-time test as for the tunnel settings; without the field the function
        // does nothing.
        if constexpr (requires { Pack::announce_port; })
            settingsPack.set_int(Pack::announce_port, port);
    }
}

EngineConfigurator::EngineConfigurator(const Session &session)
    : m_session {session}
{
}

lt::session_params EngineConfigurator::sessionParams()
{
    // The values below are set after the session's own, so they win where both name the same
    // field.
    lt::settings_pack pack = settingsPack();

    const std::string peerId = lt::generate_fingerprint(PEER_ID, VERSION_MAJOR, VERSION_MINOR, VERSION_BUGFIX, VERSION_BUILD);
    pack.set_str(lt::settings_pack::peer_fingerprint, peerId);
    // Keeps the engine from moving to a port chosen by the system when the configured one cannot
    // be opened.
    pack.set_bool(lt::settings_pack::listen_system_port_fallback, false);
    pack.set_str(lt::settings_pack::user_agent, USER_AGENT.toStdString());
    // DHT is used alongside working trackers, not just when they fail.
    pack.set_bool(lt::settings_pack::use_dht_as_fallback, false);
    // Both intervals are in seconds: 20 minutes between scrapes of one queued torrent, and at
    // least 15 minutes between any two automatic scrapes.
    pack.set_int(lt::settings_pack::auto_scrape_interval, 1200);
    pack.set_int(lt::settings_pack::auto_scrape_min_interval, 900);
    // Port forwarding switches these on when it is enabled.
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    // Matters on Windows only, where it lets a file grow without being filled with zeros first,
    // provided the process holds the privilege for it.
    pack.set_bool(lt::settings_pack::enable_set_file_valid_data, true);
    if (m_session.diskIOType() == DiskIOType::SimplePreadPwrite)
    {
        // Keeps the memory-mapped back-end from mapping any file.
        pack.set_int(lt::settings_pack::mmap_file_size_cutoff, std::numeric_limits<int>::max());
        // The cutoff above decides about mapping by file size; this sends the writes through plain
        // write calls as well.
        pack.set_int(lt::settings_pack::disk_write_mode, lt::settings_pack::always_pwrite);
    }

    // The second argument is an empty list of extensions. The constructor without it would add the
    // engine's default ones. The pack is moved from and must not be used after this.
    lt::session_params sessionParams {std::move(pack), {}};
    // SimplePreadPwrite is no back-end of its own: it shares the constructor with MMap and differs
    // by the two settings made above.
    switch (m_session.diskIOType())
    {
    case DiskIOType::Posix:
        sessionParams.disk_io_constructor = customPosixDiskIOConstructor;
        break;
    case DiskIOType::MMap:
    case DiskIOType::SimplePreadPwrite:
        sessionParams.disk_io_constructor = customMMapDiskIOConstructor;
        break;
    default:
        sessionParams.disk_io_constructor = customDefaultDiskIOConstructor;
        break;
    }
    return sessionParams;
}

// The engine changes only the fields a pack contains and keeps the others. A setting that can be
// switched off must therefore be written in its off state too, and leaving the listening
// interfaces out keeps the present ones.
lt::settings_pack EngineConfigurator::settingsPack()
{
    lt::settings_pack settingsPack;
    // Goes first, so the steps below can overwrite a field that a row also sets.
    applyRowSettings(settingsPack);
    applyAlertSettings(settingsPack);
    applyConnectionSettings(settingsPack);
    applyEncryptionSettings(settingsPack);
    applyI2PSettings(settingsPack);
    applyProxySettings(settingsPack);
    applyTrackerAndPeerSettings(settingsPack);
    applyDiskSettings(settingsPack);
    applyUploadSettings(settingsPack);
    applyQueueingSettings(settingsPack);
    applyLimitSettings(settingsPack);
    applyProtocolSettings(settingsPack);
    applyChokingSettings(settingsPack);
    return settingsPack;
}

void EngineConfigurator::invalidateListeningInterfaces()
{
    // The next pack then resolves and carries the interfaces again. Needed after a change to a
    // port, the interface or its address, which would otherwise not reach the engine.
    m_listenInterfacesConfigured = false;
}

void EngineConfigurator::applyRowSettings(lt::settings_pack &settingsPack) const
{
    // engine(field) rows: "setEngineValue(settingsPack, lt::settings_pack::field, m_session.getter());".
#define ZDX_ENGINE_ROW(Type, Member, Getter, Setter, Key, Default, Adjust, Access, OnChange, Engine, ...) \
    ZDX_ENGINE_ROW_##Engine(Getter)
// Rows without an engine field expand to nothing here.
#define ZDX_ENGINE_ROW_noEngine(Getter)
// The pasted name takes the field, and the getter in the following parentheses is left for the
// helper at the end. A row with engine(foo) and the getter bar becomes
// ZDX_ENGINE_ROW_engine(foo)(bar), then setEngineValue(settingsPack, lt::settings_pack::foo,
// ZDX_ENGINE_ROW_VALUE(bar), and finally ends in m_session.bar());.
#define ZDX_ENGINE_ROW_engine(Field) setEngineValue(settingsPack, lt::settings_pack::Field, ZDX_ENGINE_ROW_VALUE
// Supplies the closing parenthesis and semicolon that the macro above leaves open, so neither can
// be changed alone.
#define ZDX_ENGINE_ROW_VALUE(Getter) m_session.Getter());
    ZDX_SESSION_SETTINGS(ZDX_ENGINE_ROW)
#undef ZDX_ENGINE_ROW_VALUE
#undef ZDX_ENGINE_ROW_engine
#undef ZDX_ENGINE_ROW_noEngine
#undef ZDX_ENGINE_ROW
}

void EngineConfigurator::applyAlertSettings(lt::settings_pack &settingsPack) const
{
    // The engine posts alerts by category, so code that waits for an alert depends on its category
    // being in this mask.
    lt::alert_category_t alertMask = lt::alert_category::error
        | lt::alert_category::file_progress
        | lt::alert_category::ip_block
        | lt::alert_category::peer
        | lt::alert_category::port_mapping
        | lt::alert_category::status
        | lt::alert_category::storage
        | lt::alert_category::tracker;
    if (m_session.isPerformanceWarningEnabled())
        alertMask |= lt::alert_category::performance_warning;
    settingsPack.set_int(lt::settings_pack::alert_mask, alertMask);
}

void EngineConfigurator::applyConnectionSettings(lt::settings_pack &settingsPack)
{

    // Adds nothing when the interfaces are already configured, while the rate limits below are
    // part of every pack.
    applyNetworkInterfaceSettings(settingsPack);

    // The engine reads both limits as bytes per second and 0 as unlimited.
    settingsPack.set_int(lt::settings_pack::download_rate_limit, m_session.downloadSpeedLimit());
    settingsPack.set_int(lt::settings_pack::upload_rate_limit, m_session.uploadSpeedLimit());
}

void EngineConfigurator::applyEncryptionSettings(lt::settings_pack &settingsPack) const
{
    // An encrypted connection uses RC4 for the whole stream, not just for the handshake. The
    // policies below decide whether encryption is used at all.
    settingsPack.set_int(lt::settings_pack::allowed_enc_level, lt::settings_pack::pe_rc4);
    settingsPack.set_bool(lt::settings_pack::prefer_rc4, true);
    // 0 allows encrypted and plain connections alike, 1 admits encrypted ones only, and any other
    // value turns encryption off. Outgoing and incoming connections always get the same policy.
    switch (m_session.encryption())
    {
    case 0:
        settingsPack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_enabled);
        settingsPack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_enabled);
        break;
    case 1:
        settingsPack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_forced);
        settingsPack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_forced);
        break;
    default:
        settingsPack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_disabled);
        settingsPack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_disabled);
        break;
    }
}

void EngineConfigurator::applyI2PSettings(lt::settings_pack &settingsPack) const
{
    if (m_session.isI2PEnabled())
    {
        settingsPack.set_str(lt::settings_pack::i2p_hostname, m_session.i2pAddress().toStdString());
        settingsPack.set_int(lt::settings_pack::i2p_port, m_session.i2pPort());
        settingsPack.set_bool(lt::settings_pack::allow_i2p_mixed, m_session.isI2PMixedMode());
    }
    else
    {
        // Written out explicitly, because fields missing from the pack would keep the values from
        // when I2P was enabled.
        settingsPack.set_str(lt::settings_pack::i2p_hostname, "");
        settingsPack.set_int(lt::settings_pack::i2p_port, 0);
        settingsPack.set_bool(lt::settings_pack::allow_i2p_mixed, false);
    }
    // The tunnel settings are passed in both cases; they have no effect without a router address.
    setI2PTunnelSettings(settingsPack, m_session.i2pInboundQuantity(), m_session.i2pOutboundQuantity(), m_session.i2pInboundLength(), m_session.i2pOutboundLength());
}

void EngineConfigurator::applyProxySettings(lt::settings_pack &settingsPack) const
{
    // Stays in force when no proxy is configured, when it is not meant for BitTorrent, or when its
    // type has no case below. It also replaces a proxy type set by an earlier pack.
    settingsPack.set_int(lt::settings_pack::proxy_type, lt::settings_pack::none);
    const auto *proxyManager = Net::ProxyConfigurationManager::instance();
    const Net::ProxyConfiguration proxyConfig = proxyManager->proxyConfiguration();
    if ((proxyConfig.type != Net::ProxyType::None) && Preferences::instance()->useProxyForBT())
    {
        switch (proxyConfig.type)
        {
        case Net::ProxyType::SOCKS5:
            // The engine has separate types for a proxy with a login, so authentication changes
            // the type and not just the credentials.
            settingsPack.set_int(lt::settings_pack::proxy_type
                , (proxyConfig.authEnabled ? lt::settings_pack::socks5_pw : lt::settings_pack::socks5));
            break;
        case Net::ProxyType::SOCKS4:
            // There is no separate login type for SOCKS4, so authEnabled does not matter to the
            // choice.
            settingsPack.set_int(lt::settings_pack::proxy_type, lt::settings_pack::socks4);
            break;
        case Net::ProxyType::HTTP:
            settingsPack.set_int(lt::settings_pack::proxy_type
                , (proxyConfig.authEnabled ? lt::settings_pack::http_pw : lt::settings_pack::http));
            break;
        default:
            break;
        }

        settingsPack.set_str(lt::settings_pack::proxy_hostname, proxyConfig.ip.toStdString());
        settingsPack.set_int(lt::settings_pack::proxy_port, proxyConfig.port);
        if (proxyConfig.authEnabled)
        {
            settingsPack.set_str(lt::settings_pack::proxy_username, proxyConfig.username.toStdString());
            settingsPack.set_str(lt::settings_pack::proxy_password, proxyConfig.password.toStdString());
        }
        // When off, peers are contacted directly and the proxy serves the engine's other
        // connections, such as those to trackers.
        settingsPack.set_bool(lt::settings_pack::proxy_peer_connections, m_session.isProxyPeerConnectionsEnabled());
        // When on, names are resolved by the proxy instead of by the local resolver.
        settingsPack.set_bool(lt::settings_pack::proxy_hostnames, proxyConfig.hostnameLookupEnabled);
    }
}

void EngineConfigurator::applyTrackerAndPeerSettings(lt::settings_pack &settingsPack) const
{


    // Caps the number of bencoded items accepted in metadata that is fetched from peers, as for a
    // magnet link. Larger metadata is rejected.
    settingsPack.set_int(lt::settings_pack::metadata_token_limit, Preferences::instance()->bdecodeTokenLimit());
}

// The checking memory is counted in blocks: a setting of 32 becomes 32 * 64 = 2048 blocks of 16
// KiB, which is 32 MiB again.
void EngineConfigurator::applyDiskSettings(lt::settings_pack &settingsPack) const
{
    // MiB to the engine's 16 KiB blocks
    settingsPack.set_int(lt::settings_pack::checking_mem_usage, m_session.checkingMemUsageSize() * 64);
    // The engine's field is an int, so the queue size in bytes has to stay below 2 GiB to survive
    // the cast.
    settingsPack.set_int(lt::settings_pack::max_queued_disk_bytes, static_cast<int>(m_session.diskQueueSize()));

    settingsPack.set_int(lt::settings_pack::disk_io_read_mode
        , ((m_session.diskIOReadMode() == DiskIOReadMode::DisableOSCache)
           ? lt::settings_pack::disable_os_cache : lt::settings_pack::enable_os_cache));
    // Writing has a third mode that reading lacks: write-through keeps the system cache but pushes
    // the data to the disk at once.
    switch (m_session.diskIOWriteMode())
    {
    case DiskIOWriteMode::DisableOSCache:
        settingsPack.set_int(lt::settings_pack::disk_io_write_mode, lt::settings_pack::disable_os_cache);
        break;
    case DiskIOWriteMode::WriteThrough:
        settingsPack.set_int(lt::settings_pack::disk_io_write_mode, lt::settings_pack::write_through);
        break;
    default:
        settingsPack.set_int(lt::settings_pack::disk_io_write_mode, lt::settings_pack::enable_os_cache);
        break;
    }

    // With suggestions on, the engine points peers to pieces it has in its read cache, which saves
    // disk reads.
    settingsPack.set_int(lt::settings_pack::suggest_mode
        , (m_session.isSuggestModeEnabled() ? lt::settings_pack::suggest_read_cache : lt::settings_pack::no_piece_suggestions));
}

void EngineConfigurator::applyUploadSettings(lt::settings_pack &settingsPack) const
{
    // The session keeps both watermarks in KiB and the engine wants bytes: 500 becomes 512000.
    settingsPack.set_int(lt::settings_pack::send_buffer_watermark, m_session.sendBufferWatermark() * 1024);
    settingsPack.set_int(lt::settings_pack::send_buffer_low_watermark, m_session.sendBufferLowWatermark() * 1024);

}

void EngineConfigurator::applyQueueingSettings(lt::settings_pack &settingsPack) const
{
    if (m_session.isQueueingSystemEnabled())
    {
        settingsPack.set_int(lt::settings_pack::active_downloads, m_session.maxActiveDownloads());
        settingsPack.set_int(lt::settings_pack::active_limit, m_session.maxActiveTorrents());
        settingsPack.set_int(lt::settings_pack::active_seeds, m_session.maxActiveUploads());
        // Torrents slower than the two rates below then take no slot from the download and seed
        // limits.
        settingsPack.set_bool(lt::settings_pack::dont_count_slow_torrents, m_session.ignoreSlowTorrentsForQueueing());
        // From KiB/s to the engine's bytes per second: 2 becomes 2048.
        settingsPack.set_int(lt::settings_pack::inactive_down_rate, m_session.slowTorrentsDownloadRate() * 1024);
        settingsPack.set_int(lt::settings_pack::inactive_up_rate, m_session.slowTorrentsUploadRate() * 1024);
        // The seconds for which a started torrent counts as active whatever its speed, so it is
        // not judged slow before it gets going.
        settingsPack.set_int(lt::settings_pack::auto_manage_startup, m_session.slowTorrentsInactivityTimer());
    }
    else
    {
        // -1 means unlimited. The limits have to be lifted explicitly, or those of an earlier pack
        // would go on holding torrents back. The slow-torrent settings can stay as they are, since
        // they matter only with limits.
        settingsPack.set_int(lt::settings_pack::active_downloads, -1);
        settingsPack.set_int(lt::settings_pack::active_seeds, -1);
        settingsPack.set_int(lt::settings_pack::active_limit, -1);
    }
    // These three are lifted with and without queueing, so the number of torrents announced to
    // trackers, DHT and the local network is not capped.
    settingsPack.set_int(lt::settings_pack::active_tracker_limit, -1);
    settingsPack.set_int(lt::settings_pack::active_dht_limit, -1);
    settingsPack.set_int(lt::settings_pack::active_lsd_limit, -1);
    // The engine drops alerts when its queue is full, and a lost alert would leave its receiver
    // waiting. Half of the largest int, 1073741823, puts the limit out of practical reach.
    settingsPack.set_int(lt::settings_pack::alert_queue_size, std::numeric_limits<int>::max() / 2);
}

void EngineConfigurator::applyLimitSettings(lt::settings_pack &settingsPack) const
{
    settingsPack.set_int(lt::settings_pack::outgoing_port, m_session.outgoingPortsMin());
    settingsPack.set_int(lt::settings_pack::num_outgoing_ports, (m_session.outgoingPortsMax() - m_session.outgoingPortsMin()));
    // 0 makes the engine announce the port it really listens on; another value suits a port that
    // is mapped differently outside.
    setAnnouncePortSetting(settingsPack, m_session.announcePort());
}

void EngineConfigurator::applyProtocolSettings(lt::settings_pack &settingsPack) const
{
    // Each case sets all four switches, so changing the protocol also undoes what the previous one
    // had turned off.
    switch (m_session.btProtocol())
    {
    case BTProtocol::TCP:
        settingsPack.set_bool(lt::settings_pack::enable_incoming_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        break;
    case BTProtocol::UTP:
        settingsPack.set_bool(lt::settings_pack::enable_incoming_tcp, false);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_tcp, false);
        settingsPack.set_bool(lt::settings_pack::enable_incoming_utp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_utp, true);
        break;
    default:
        settingsPack.set_bool(lt::settings_pack::enable_incoming_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_incoming_utp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_utp, true);
        break;
    }

    // Concerns TCP and uTP transfers running side by side: the proportional mode slows TCP to a
    // share that follows the number of peers, the other leaves TCP unthrottled.
    settingsPack.set_int(lt::settings_pack::mixed_mode_algorithm
        , ((m_session.utpMixedMode() == MixedModeAlgorithm::Proportional)
           ? lt::settings_pack::peer_proportional : lt::settings_pack::prefer_tcp));
}

void EngineConfigurator::applyChokingSettings(lt::settings_pack &settingsPack) const
{
    // Fixed slots keep to the configured number of upload slots, while the rate-based choker opens
    // more as long as the upload rate gains from it.
    settingsPack.set_int(lt::settings_pack::choking_algorithm
        , ((m_session.chokingAlgorithm() == ChokingAlgorithm::RateBased)
           ? lt::settings_pack::rate_based_choker : lt::settings_pack::fixed_slots_choker));
    // Applies while seeding, when peers send nothing back by which they could be ranked.
    switch (m_session.seedChokingAlgorithm())
    {
    case SeedChokingAlgorithm::RoundRobin:
        settingsPack.set_int(lt::settings_pack::seed_choking_algorithm, lt::settings_pack::round_robin);
        break;
    case SeedChokingAlgorithm::AntiLeech:
        settingsPack.set_int(lt::settings_pack::seed_choking_algorithm, lt::settings_pack::anti_leech);
        break;
    default:
        settingsPack.set_int(lt::settings_pack::seed_choking_algorithm, lt::settings_pack::fastest_upload);
        break;
    }
}

void EngineConfigurator::applyNetworkInterfaceSettings(lt::settings_pack &settingsPack)
{
    // Later packs made for other settings then neither look up the interfaces nor log the list
    // again.
    if (m_listenInterfacesConfigured)
        return;

    if (m_session.port() > 0)  // no retries on the following ports when the configured one is taken
        settingsPack.set_int(lt::settings_pack::max_retry_port_bind, 0);

    QStringList endpoints;
    QStringList outgoingInterfaces;
    // The suffix "s" marks an SSL port for the engine. With ports 6881 and 6882 the list is
    // ":6881" and ":6882s", and each address below is combined with both.
    QStringList portStrings = {u':' + QString::number(m_session.port())};
    if (m_session.isSSLEnabled())
        portStrings.append(u':' + QString::number(m_session.sslPort()) + u's');

    const QStringList ips = listeningIPs();
    for (const QString &ip : ips)
    {
        const QHostAddress addr {ip};
        if (!addr.isNull())
        {
            const bool isIPv6 = (addr.protocol() == QAbstractSocket::IPv6Protocol);
            const QString ipString = isIPv6
                ? Utils::Net::canonicalIPv6Addr(addr).toString()
                : addr.toString();

            for (const QString &portString : std::as_const(portStrings))
                endpoints.append((isIPv6 ? (u'[' + ipString + u']') : ipString) + portString);

            // The wildcard addresses name no particular interface to send from. With those alone
            // the list stays empty, and the system picks the route.
            if ((ipString != u"0.0.0.0") && (ipString != u"::"))
                outgoingInterfaces.append(ipString);
        }
        else
        {
            // An interface name, or a value that could not be resolved
            for (const QString &portString : std::as_const(portStrings))
                endpoints.append(ip + portString);
            // The engine accepts device names here too, so outgoing connections keep to the
            // interface it listens on.
            outgoingInterfaces.append(ip);
        }
    }

    const QString finalEndpoints = endpoints.join(u',');
    settingsPack.set_str(lt::settings_pack::listen_interfaces, finalEndpoints.toStdString());
    LogMsg(tr("Trying to listen on the following list of IP addresses: \"%1\"").arg(finalEndpoints));

    settingsPack.set_str(lt::settings_pack::outgoing_interfaces, outgoingInterfaces.join(u',').toStdString());
    // Set even if the list holds an unresolved value; a new attempt needs
    // invalidateListeningInterfaces first.
    m_listenInterfacesConfigured = true;
}

// Returns addresses, an interface name or an unresolved configured value, and never an empty list.
// A failed lookup yields what was configured instead of the wildcards, so a restriction to one
// interface does not turn into listening on all of them.
QStringList EngineConfigurator::listeningIPs() const
{
    const QString ifaceName = m_session.networkInterface();
    const QString ifaceAddr = m_session.networkInterfaceAddress();
    const bool allIPv4 = (ifaceAddr == u"0.0.0.0");
    const bool allIPv6 = (ifaceAddr == u"::");
    // Null for text that is no address, and for an empty setting, which is why the check below
    // excludes the empty one.
    const QHostAddress configuredAddr {ifaceAddr};

    if (!ifaceAddr.isEmpty() && !allIPv4 && !allIPv6 && configuredAddr.isNull())
    {
        LogMsg(tr("The configured network address is invalid. Address: \"%1\"").arg(ifaceAddr), Log::Critical);
        // Passed on as it is: the engine then reports that it cannot listen there.
        return {ifaceAddr};
    }

    if (ifaceName.isEmpty())
    {
        if (ifaceAddr.isEmpty())
            return {u"0.0.0.0"_s, u"::"_s};
        if (allIPv4)
            return {u"0.0.0.0"_s};
        if (allIPv6)
            return {u"::"_s};

        QStringList ips;
        const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
        for (const QHostAddress &addr : addresses)
        {
            // Compared as addresses, not as text, so different spellings of one IPv6 address
            // match.
            if (addr == configuredAddr)
                ips.append(addr.toString());
        }
        if (ips.isEmpty())
        {
            LogMsg(tr("Failed to find the configured network address to listen on. Address: \"%1\"").arg(ifaceAddr), Log::Critical);
            return {ifaceAddr};
        }
        return ips;
    }

    const QNetworkInterface networkIFace = QNetworkInterface::interfaceFromName(ifaceName);
    if (!networkIFace.isValid())
    {
        LogMsg(tr("The configured network interface is invalid. Interface: \"%1\"").arg(ifaceName), Log::Critical);
        return {ifaceName};
    }

    // Without an address to filter by, the name alone is enough, and the engine finds the
    // addresses of the interface itself.
    if (ifaceAddr.isEmpty())
        return {ifaceName};

    QStringList ips;
    const QList<QNetworkAddressEntry> addressEntries = networkIFace.addressEntries();
    for (const QNetworkAddressEntry &entry : addressEntries)
    {
        const QHostAddress ip = entry.ip();
        if ((allIPv4 && (ip.protocol() == QAbstractSocket::IPv4Protocol))
            || (allIPv6 && (ip.protocol() == QAbstractSocket::IPv6Protocol))
            || (!allIPv4 && !allIPv6 && (ip == configuredAddr)))
        {
            ips.append(ip.toString());
        }
    }
    if (ips.isEmpty())
    {
        LogMsg(tr("Failed to find the configured network address to listen on. Address: \"%1\"").arg(ifaceAddr), Log::Critical);
        return {ifaceAddr};
    }
    return ips;
}

// Sorts peers into classes by address and then by socket type; the rate limits of a class apply to
// the peers in it. Both filters are rebuilt in full and replace the previous ones, so calling this
// again after a settings change also undoes exemptions that were switched off.
void EngineConfigurator::applyPeerClasses(lt::session &nativeSession) const
{
    lt::ip_filter peerClassFilter;
    // Flags are sets of peer-class ids: 1 << global, 1 << local.
    const std::uint32_t globalClass = 1 << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
    const std::uint32_t localClass = 1 << static_cast<std::uint32_t>(lt::session::local_peer_class_id);

    // A later rule overrides an earlier one where their ranges overlap, so the rules for the whole
    // address space must come before those for local networks.
    peerClassFilter.add_rule(lt::make_address_v4("0.0.0.0"), lt::make_address_v4("255.255.255.255"), globalClass);
    try
    {
        peerClassFilter.add_rule(lt::make_address_v6("::"), lt::make_address_v6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), globalClass);
    }
    catch (const std::exception &)
    {
        // An engine without IPv6 has no such addresses to classify.
    }

    if (m_session.ignoreLimitsOnLAN())
    {
        // Local peers fall outside the global class and so escape the global limits.
        peerClassFilter.add_rule(lt::make_address_v4("10.0.0.0"), lt::make_address_v4("10.255.255.255"), localClass);
        peerClassFilter.add_rule(lt::make_address_v4("172.16.0.0"), lt::make_address_v4("172.31.255.255"), localClass);
        peerClassFilter.add_rule(lt::make_address_v4("192.168.0.0"), lt::make_address_v4("192.168.255.255"), localClass);
        // Link-local addresses, which hosts give themselves when no server assigns one.
        peerClassFilter.add_rule(lt::make_address_v4("169.254.0.0"), lt::make_address_v4("169.254.255.255"), localClass);
        peerClassFilter.add_rule(lt::make_address_v4("127.0.0.0"), lt::make_address_v4("127.255.255.255"), localClass);
        try
        {
            // Link-local fe80::/10 ends at febf, and the unique local range fc00::/7 ends at fdff.
            // The loopback rule covers one address, so its two ends are equal.
            peerClassFilter.add_rule(lt::make_address_v6("fe80::"), lt::make_address_v6("febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), localClass);
            peerClassFilter.add_rule(lt::make_address_v6("fc00::"), lt::make_address_v6("fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), localClass);
            peerClassFilter.add_rule(lt::make_address_v6("::1"), lt::make_address_v6("::1"), localClass);
        }
        catch (const std::exception &)
        {
            // An engine without IPv6 has no such addresses to classify.
        }
    }
    nativeSession.set_peer_class_filter(peerClassFilter);

    lt::peer_class_type_filter peerClassTypeFilter;
    // This filter replaces the engine's default one, so the TCP class has to be assigned again
    // here. The mixed-mode algorithm throttles TCP through that class. Plain, SSL and I2P sockets
    // are separate types and each needs its own entry.
    peerClassTypeFilter.add(lt::peer_class_type_filter::tcp_socket, lt::session::tcp_peer_class_id);
    peerClassTypeFilter.add(lt::peer_class_type_filter::ssl_tcp_socket, lt::session::tcp_peer_class_id);
    peerClassTypeFilter.add(lt::peer_class_type_filter::i2p_socket, lt::session::tcp_peer_class_id);
    if (!m_session.isUTPRateLimited())
    {
        // The type filter works on the classes the address filter gave, so this takes uTP peers
        // out of the global class and its limits. Plain and SSL uTP are again separate types.
        peerClassTypeFilter.disallow(lt::peer_class_type_filter::utp_socket, lt::session::global_peer_class_id);
        peerClassTypeFilter.disallow(lt::peer_class_type_filter::ssl_utp_socket, lt::session::global_peer_class_id);
    }
    nativeSession.set_peer_class_type_filter(peerClassTypeFilter);
}
