#include "sessionimpl.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_class_type_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/session_stats.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/socket_type.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSettings>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "core/fs.h"
#include "core/io.h"
#include "core/math.h"
#include "core/net.h"
#include "core/random.h"
#include "engine/bandwidthscheduler.h"
#include "engine/bencoderesumedatastorage.h"
#include "engine/customdiskiothread.h"
#include "engine/dbresumedatastorage.h"
#include "torrent/loadtorrentparams.h"
#include "engine/nativesessionextension.h"
#include "engine/resumedatastorage.h"
#include "torrent/torrentextensiondata.h"
#include "session/filesearcher.h"
#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/proxyconfigurationmanager.h"
#include "session/categoriesfile.h"
#include "session/categorynames.h"
#include "session/excludedfilenames.h"
#include "session/trackerlistfilter.h"
#include "torrent/torrentimpl.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

// A storage move asked for by a torrent, waiting or running.
struct SessionImpl::StorageMoveJob
{
    lt::torrent_handle torrentHandle;
    Path destination;
    StorageMoveMode mode;
    StorageMoveContext context;
};

namespace
{
    // Client identity: the peer-id fingerprint and the HTTP user agent.
    const char PEER_ID[] = "zD";
    const int VERSION_MAJOR = 5;
    const int VERSION_MINOR = 1;
    const int VERSION_BUGFIX = 0;
    const int VERSION_BUILD = 0;
    const QString USER_AGENT = u"Zendrix/%1.%2.%3"_s.arg(VERSION_MAJOR).arg(VERSION_MINOR).arg(VERSION_BUGFIX);

    const QString DEFAULT_DHT_BOOTSTRAP_NODES = u"dht.libtorrent.org:25401, dht.transmissionbt.com:6881, router.bittorrent.com:6881"_s;

    const int MAX_PROCESSING_RESUMEDATA_COUNT = 50;
    // The program's "Normal" file priority, not the engine's own default.
    const lt::download_priority_t NORMAL_PRIORITY {1};

    const QString CATEGORIES_FILE_NAME = u"categories.json"_s;

    // The entries go below every tier the torrent already has.
    void appendTrackerEntries(lt::add_torrent_params &params, const QList<TrackerEntry> &entries)
    {
        if (entries.isEmpty())
            return;

        const int baseTier = params.tracker_tiers.empty()
                ? 0 : Utils::Math::saturatingAdd(*std::max_element(params.tracker_tiers.cbegin(), params.tracker_tiers.cend()), 1);
        params.tracker_tiers.resize(params.trackers.size(), 0);
        const std::size_t newSize = params.trackers.size() + static_cast<std::size_t>(entries.size());
        params.trackers.reserve(newSize);
        params.tracker_tiers.reserve(newSize);
        for (const TrackerEntry &entry : entries)
        {
            params.trackers.push_back(entry.url.toStdString());
            params.tracker_tiers.push_back(Utils::Math::saturatingAdd(entry.tier, baseTier));
        }
    }

    // The torrents keep the paths they have now as their own.
    void switchToManualMode(const QHash<TorrentID, TorrentImpl *> &torrents, const QSet<QString> &categories)
    {
        for (TorrentImpl *torrent : torrents)
        {
            if (categories.contains(torrent->category()))
                torrent->setAutoTMMEnabled(false);
        }
    }

    QString sessionKey(const QStringView name)
    {
        return u"BitTorrent/Session/" + name;
    }

    const char INTERFACE_REFUSED[] = QT_TRANSLATE_NOOP("BitTorrent::SessionImpl"
            , "Refused a network interface setting holding a comma or a blank. Interface: \"%1\"");
    const char ADDRESS_REFUSED[] = QT_TRANSLATE_NOOP("BitTorrent::SessionImpl"
            , "Refused a network address setting holding a comma or a blank. Address: \"%1\"");

    // The engine reads its listening and outgoing interfaces as lists
    // separated by commas: a value holding one would add endpoints that
    // nobody chose ("127.0.0.1,0.0.0.0" would listen everywhere).
    bool isSingleListeningValue(const QString &value, const char *refusal)
    {
        if (std::none_of(value.cbegin(), value.cend(), [](const QChar c) { return (c == u',') || c.isSpace(); }))
            return true;

        LogMsg(QCoreApplication::translate("BitTorrent::SessionImpl", refusal).arg(value), Log::Warning);
        return false;
    }

    // A stored value that is refused leaves the setting at its default.
    std::function<QString (const QString &)> singleListeningValue(const char *refusal)
    {
        return [refusal](const QString &value) { return isSingleListeningValue(value, refusal) ? value : QString(); };
    }

    // Present while torrents are being moved into the database: a start that
    // finds it knows the previous migration was cut short and runs it again.
    Path migrationMarkerPath(const Path &dbPath)
    {
        return dbPath + u".migrating"_s;
    }

    // Moves a resume-data store out of the way under the first free name of
    // "<path>.migrated", "<path>.migrated.1", ... A database takes its
    // companion files along: left behind, they would be taken for those of a
    // new database of the old name.
    nonstd::expected<Path, QString> renameAside(const Path &path)
    {
        Path target = path + u".migrated"_s;
        for (int i = 1; target.exists(); ++i)
            target = path + u".migrated.%1"_s.arg(i);

        std::error_code ec;
        std::filesystem::rename(path.toStdFsPath(), target.toStdFsPath(), ec);
        if (ec)
            return nonstd::make_unexpected(QString::fromLocal8Bit(ec.message()));

        for (const QString &suffix : {u"-wal"_s, u"-shm"_s, u"-journal"_s})
        {
            if ((path + suffix).exists())
                std::filesystem::rename((path + suffix).toStdFsPath(), (target + suffix).toStdFsPath(), ec);
        }
        Utils::Fs::syncFolder(path.parentPath());
        return target;
    }

    // Normalising functions of the settings
    template <typename T>
    std::function<T (const T &)> negativeToMinusOne()
    {
        return [](const T &value) { return (value < 0) ? T(-1) : value; };
    }

    std::function<int (const int &)> zeroOrLessTo(const int replacement)
    {
        return [replacement](const int &value) { return (value <= 0) ? replacement : value; };
    }

    template <typename T>
    std::function<T (const T &)> clampEnum(const T min, const T max)
    {
        return [min, max](const T &value)
        {
            return static_cast<T>(std::clamp(static_cast<int>(value), static_cast<int>(min), static_cast<int>(max)));
        };
    }

    // Stores a changed value; false when it was unchanged.
    template <typename T>
    bool updateSetting(CachedSettingValue<T> &setting, const T &value)
    {
        if (setting.get() == value)
            return false;
        setting.setValue(value);
        return true;
    }

    QString toOnOff(const bool value)
    {
        return value ? SessionImpl::tr("ON") : SessionImpl::tr("OFF");
    }

    QString encryptionText(const int encryption)
    {
        switch (encryption)
        {
        case 0:
            return SessionImpl::tr("ON");
        case 1:
            return SessionImpl::tr("FORCED");
        default:
            return SessionImpl::tr("OFF");
        }
    }

    QString toString(const lt::address &address)
    {
        try
        {
            return QString::fromLatin1(address.to_string().c_str());
        }
        catch (const std::exception &)
        {
            return {};
        }
    }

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

    int speedLimitToKiB(const int limit)
    {
        if (limit <= 0)
            return 0;
        if (limit <= 1024)
            return 1;
        return limit / 1024;
    }

    // Older engines lack some settings; these are kept and offered all the
    // same, and reach the engine only when it knows them.
    template <typename Pack>
    void setI2PTunnelSettings(Pack &settingsPack, const int inboundQuantity, const int outboundQuantity
        , const int inboundLength, const int outboundLength)
    {
        if constexpr (requires { Pack::i2p_inbound_quantity; })
        {
            settingsPack.set_int(Pack::i2p_inbound_quantity, inboundQuantity);
            settingsPack.set_int(Pack::i2p_outbound_quantity, outboundQuantity);
            settingsPack.set_int(Pack::i2p_inbound_length, inboundLength);
            settingsPack.set_int(Pack::i2p_outbound_length, outboundLength);
        }
    }

    template <typename Pack>
    void setAnnouncePortSetting(Pack &settingsPack, const int port)
    {
        if constexpr (requires { Pack::announce_port; })
            settingsPack.set_int(Pack::announce_port, port);
    }

    TorrentID bestHashID(const lt::torrent_handle &handle)
    {
        return TorrentID::fromInfoHash(handle.info_hashes());
    }
}

SessionImpl::SessionImpl(QObject *parent)
    : Session(parent)
    , m_defaultSavePath(sessionKey(u"DefaultSavePath"), specialFolderLocation(SpecialFolder::Downloads))
    , m_tempPath(sessionKey(u"TempPath"), (m_defaultSavePath.get() / Path(u"temp"_s)))
    , m_isTempPathEnabled(sessionKey(u"TempPathEnabled"), false)
    , m_isSubcategoriesEnabled(sessionKey(u"SubcategoriesEnabled"), false)
    , m_useCategoryPathsInManualMode(sessionKey(u"UseCategoryPathsInManualMode"), false)
    , m_isAutoTMMDisabledByDefault(sessionKey(u"DisableAutoTMMByDefault"), true)
    , m_isDisableAutoTMMWhenCategoryChanged(sessionKey(u"DisableAutoTMMTriggers/CategoryChanged"), false)
    , m_isDisableAutoTMMWhenDefaultSavePathChanged(sessionKey(u"DisableAutoTMMTriggers/DefaultSavePathChanged"), true)
    , m_isDisableAutoTMMWhenCategorySavePathChanged(sessionKey(u"DisableAutoTMMTriggers/CategorySavePathChanged"), true)
    , m_isAddTorrentToTopOfQueue(sessionKey(u"AddTorrentToTopOfQueue"), false)
    , m_isAddTorrentStopped(sessionKey(u"AddTorrentStopped"), false)
    , m_torrentStopCondition(sessionKey(u"TorrentStopCondition"), Torrent::StopCondition::None)
    , m_torrentContentLayout(sessionKey(u"TorrentContentLayout"), TorrentContentLayout::Original)
    , m_isAppendExtensionEnabled(sessionKey(u"AddExtensionToIncompleteFiles"), false)
    , m_isUnwantedFolderEnabled(sessionKey(u"UseUnwantedFolder"), false)
    , m_isPreallocationEnabled(sessionKey(u"Preallocation"), false)
    , m_torrentExportDirectory(sessionKey(u"TorrentExportDirectory"))
    , m_finishedTorrentExportDirectory(sessionKey(u"FinishedTorrentExportDirectory"))
    , m_isExcludedFileNamesEnabled(u"BitTorrent/ExcludedFileNamesEnabled"_s, false)
    , m_excludedFileNames(sessionKey(u"ExcludedFileNames"))
    , m_isMergeTrackersEnabled(u"BitTorrent/MergeTrackersEnabled"_s, false)
    , m_torrentContentRemoveOption(sessionKey(u"TorrentContentRemoveOption"), TorrentContentRemoveOption::Delete)
    , m_storedTags(sessionKey(u"Tags"))
    , m_globalDownloadSpeedLimit(sessionKey(u"GlobalDLSpeedLimit"), 0, zeroOrLessTo(0))
    , m_globalUploadSpeedLimit(sessionKey(u"GlobalUPSpeedLimit"), 0, zeroOrLessTo(0))
    , m_altGlobalDownloadSpeedLimit(sessionKey(u"AlternativeGlobalDLSpeedLimit"), 10, zeroOrLessTo(0))
    , m_altGlobalUploadSpeedLimit(sessionKey(u"AlternativeGlobalUPSpeedLimit"), 10, zeroOrLessTo(0))
    , m_isAltGlobalSpeedLimitEnabled(sessionKey(u"UseAlternativeGlobalSpeedLimit"), false)
    , m_isBandwidthSchedulerEnabled(sessionKey(u"BandwidthSchedulerEnabled"), false)
    , m_ignoreLimitsOnLAN(sessionKey(u"IgnoreLimitsOnLAN"), false)
    , m_includeOverheadInLimits(sessionKey(u"IncludeOverheadInLimits"), false)
    , m_isQueueingEnabled(sessionKey(u"QueueingSystemEnabled"), false)
    , m_maxActiveDownloads(sessionKey(u"MaxActiveDownloads"), 3, negativeToMinusOne<int>())
    , m_maxActiveUploads(sessionKey(u"MaxActiveUploads"), 3, negativeToMinusOne<int>())
    , m_maxActiveTorrents(sessionKey(u"MaxActiveTorrents"), 5, negativeToMinusOne<int>())
    , m_ignoreSlowTorrentsForQueueing(sessionKey(u"IgnoreSlowTorrentsForQueueing"), false)
    , m_slowTorrentsDownloadRate(sessionKey(u"SlowTorrentsDownloadRate"), 2)
    , m_slowTorrentsUploadRate(sessionKey(u"SlowTorrentsUploadRate"), 2)
    , m_slowTorrentsInactivityTimer(sessionKey(u"SlowTorrentsInactivityTimer"), 60)
    , m_maxActiveCheckingTorrents(sessionKey(u"MaxActiveCheckingTorrents"), 1)
    , m_globalMaxRatio(sessionKey(u"GlobalMaxRatio"), -1, negativeToMinusOne<qreal>())
    , m_globalMaxSeedingMinutes(sessionKey(u"GlobalMaxSeedingMinutes"), -1, negativeToMinusOne<int>())
    , m_globalMaxInactiveSeedingMinutes(sessionKey(u"GlobalMaxInactiveSeedingMinutes"), -1, negativeToMinusOne<int>())
    , m_shareLimitAction(sessionKey(u"ShareLimitAction"), ShareLimitAction::Stop
        , [](const ShareLimitAction &action) { return (action == ShareLimitAction::Default) ? ShareLimitAction::Stop : action; })
    , m_isAnnounceToAllTrackers(sessionKey(u"AnnounceToAllTrackers"), false)
    , m_isAnnounceToAllTiers(sessionKey(u"AnnounceToAllTiers"), true)
    , m_announceIP(sessionKey(u"AnnounceIP"))
    , m_announcePort(sessionKey(u"AnnouncePort"), 0)
    , m_maxConcurrentHTTPAnnounces(sessionKey(u"MaxConcurrentHTTPAnnounces"), 50)
    , m_isReannounceWhenAddressChangedEnabled(sessionKey(u"ReannounceWhenAddressChanged"), false)
    , m_stopTrackerTimeout(sessionKey(u"StopTrackerTimeout"), 2)
    , m_isAddTrackersEnabled(sessionKey(u"AddTrackersEnabled"), false)
    , m_additionalTrackers(sessionKey(u"AdditionalTrackers"))
    , m_isAddTrackersFromURLEnabled(sessionKey(u"AddTrackersFromURLEnabled"), false)
    , m_additionalTrackersURL(sessionKey(u"AdditionalTrackersURL"))
    , m_refreshInterval(sessionKey(u"RefreshInterval"), 1500)
    , m_saveResumeDataInterval(sessionKey(u"SaveResumeDataInterval"), 60)
    , m_saveStatisticsInterval(sessionKey(u"SaveStatisticsInterval"), 15)
    , m_shutdownTimeout(sessionKey(u"ShutdownTimeout"), -1)
    , m_isPerformanceWarningEnabled(sessionKey(u"PerformanceWarning"), false)
    , m_resumeDataStorageType(sessionKey(u"ResumeDataStorageType"), ResumeDataStorageType::Legacy)
    , m_isTrackerEnabled(u"BitTorrent/TrackerEnabled"_s, false)
    , m_port(sessionKey(u"Port"), -1)
    , m_isSSLEnabled(sessionKey(u"SSL/Enabled"), false)
    , m_sslPort(sessionKey(u"SSL/Port"), -1)
    , m_networkInterface(sessionKey(u"Interface"), {}, singleListeningValue(INTERFACE_REFUSED))
    , m_networkInterfaceName(sessionKey(u"InterfaceName"))
    , m_networkInterfaceAddress(sessionKey(u"InterfaceAddress"), {}, singleListeningValue(ADDRESS_REFUSED))
    , m_outgoingPortsMin(sessionKey(u"OutgoingPortsMin"), 0)
    , m_outgoingPortsMax(sessionKey(u"OutgoingPortsMax"), 0)
    , m_upnpLeaseDuration(sessionKey(u"UPnPLeaseDuration"), 0)
    , m_peerToS(sessionKey(u"PeerToS"), 4)
    , m_maxConnections(sessionKey(u"MaxConnections"), 500, zeroOrLessTo(-1))
    , m_maxUploads(sessionKey(u"MaxUploads"), 20, zeroOrLessTo(-1))
    , m_maxConnectionsPerTorrent(sessionKey(u"MaxConnectionsPerTorrent"), 100, zeroOrLessTo(-1))
    , m_maxUploadsPerTorrent(sessionKey(u"MaxUploadsPerTorrent"), 4, zeroOrLessTo(-1))
    , m_btProtocol(sessionKey(u"BTProtocol"), BTProtocol::Both, clampEnum(BTProtocol::Both, BTProtocol::UTP))
    , m_isUTPRateLimited(sessionKey(u"uTPRateLimited"), true)
    , m_utpMixedMode(sessionKey(u"uTPMixedMode"), MixedModeAlgorithm::TCP
        , clampEnum(MixedModeAlgorithm::TCP, MixedModeAlgorithm::Proportional))
    , m_encryption(sessionKey(u"Encryption"), 0)
    , m_isAnonymousModeEnabled(sessionKey(u"AnonymousModeEnabled"), false)
    , m_isDHTEnabled(sessionKey(u"DHTEnabled"), true)
    , m_isLSDEnabled(sessionKey(u"LSDEnabled"), true)
    , m_isPeXEnabled(sessionKey(u"PeXEnabled"), true)
    , m_dhtBootstrapNodes(sessionKey(u"DHTBootstrapNodes"), DEFAULT_DHT_BOOTSTRAP_NODES)
    , m_chokingAlgorithm(sessionKey(u"ChokingAlgorithm"), ChokingAlgorithm::FixedSlots
        , clampEnum(ChokingAlgorithm::FixedSlots, ChokingAlgorithm::RateBased))
    , m_seedChokingAlgorithm(sessionKey(u"SeedChokingAlgorithm"), SeedChokingAlgorithm::FastestUpload
        , clampEnum(SeedChokingAlgorithm::RoundRobin, SeedChokingAlgorithm::AntiLeech))
    , m_connectionSpeed(sessionKey(u"ConnectionSpeed"), 30)
    , m_requestQueueSize(sessionKey(u"RequestQueueSize"), 500)
    , m_peerTurnover(sessionKey(u"PeerTurnover"), 4)
    , m_peerTurnoverCutoff(sessionKey(u"PeerTurnoverCutOff"), 90)
    , m_peerTurnoverInterval(sessionKey(u"PeerTurnoverInterval"), 300)
    , m_isIDNSupportEnabled(sessionKey(u"IDNSupportEnabled"), false)
    , m_isMultiConnectionsPerIpEnabled(sessionKey(u"MultiConnectionsPerIp"), false)
    , m_validateHTTPSTrackerCertificate(sessionKey(u"ValidateHTTPSTrackerCertificate"), true)
    , m_isSSRFMitigationEnabled(sessionKey(u"SSRFMitigation"), true)
    , m_blockPeersOnPrivilegedPorts(sessionKey(u"BlockPeersOnPrivilegedPorts"), false)
    , m_isProxyPeerConnectionsEnabled(sessionKey(u"ProxyPeerConnections"), false)
    , m_isIPFilteringEnabled(sessionKey(u"IPFilteringEnabled"), false)
    , m_ipFilterFile(sessionKey(u"IPFilter"))
    , m_isTrackerFilteringEnabled(sessionKey(u"TrackerFilteringEnabled"), false)
    , m_bannedIPs(u"State/BannedIPs"_s, {}, [](const QStringList &value)
        {
            QStringList sorted = value;
            sorted.sort(Qt::CaseSensitive);
            return sorted;
        })
    , m_isI2PEnabled(sessionKey(u"I2P/Enabled"), false)
    , m_i2pAddress(sessionKey(u"I2P/Address"), u"127.0.0.1"_s)
    , m_i2pPort(sessionKey(u"I2P/Port"), 7656)
    , m_isI2PMixedMode(sessionKey(u"I2P/MixedMode"), false)
    , m_i2pInboundQuantity(sessionKey(u"I2P/InboundQuantity"), 3)
    , m_i2pOutboundQuantity(sessionKey(u"I2P/OutboundQuantity"), 3)
    , m_i2pInboundLength(sessionKey(u"I2P/InboundLength"), 3)
    , m_i2pOutboundLength(sessionKey(u"I2P/OutboundLength"), 3)
    , m_asyncIOThreadsCount(sessionKey(u"AsyncIOThreadsCount"), 10)
    , m_hashingThreadsCount(sessionKey(u"HashingThreadsCount"), 1)
    , m_filePoolSize(sessionKey(u"FilePoolSize"), 100)
    , m_checkingMemUsageSize(sessionKey(u"CheckingMemUsageSize"), 32, zeroOrLessTo(1))
    , m_diskCacheSize(sessionKey(u"DiskCacheSize"), -1
        , [](const int &value) { return std::min(value, 33554431); })
    , m_diskCacheTTL(sessionKey(u"DiskCacheTTL"), 60)
    , m_diskQueueSize(sessionKey(u"DiskQueueSize"), (1024 * 1024))
    , m_diskIOType(sessionKey(u"DiskIOType"), DiskIOType::Default)
    , m_diskIOReadMode(sessionKey(u"DiskIOReadMode"), DiskIOReadMode::EnableOSCache)
    , m_diskIOWriteMode(sessionKey(u"DiskIOWriteMode"), DiskIOWriteMode::EnableOSCache)
    , m_isCoalesceReadWriteEnabled(sessionKey(u"CoalesceReadWrite"), false)
    , m_isPieceExtentAffinityEnabled(sessionKey(u"PieceExtentAffinity"), false)
    , m_isSuggestModeEnabled(sessionKey(u"SuggestMode"), false)
    , m_sendBufferWatermark(sessionKey(u"SendBufferWatermark"), 500)
    , m_sendBufferLowWatermark(sessionKey(u"SendBufferLowWatermark"), 10)
    , m_sendBufferWatermarkFactor(sessionKey(u"SendBufferWatermarkFactor"), 50)
    , m_socketSendBufferSize(sessionKey(u"SocketSendBufferSize"), 0)
    , m_socketReceiveBufferSize(sessionKey(u"SocketReceiveBufferSize"), 0)
    , m_socketBacklogSize(sessionKey(u"SocketBacklogSize"), 30)
    , m_startPaused(sessionKey(u"StartPaused"))
    , m_isPaused(isStartPaused())
    , m_wasPexEnabled(m_isPeXEnabled.get())
    , m_resumeDataTimer(new QTimer(this))
    , m_ioThread(new QThread)
    , m_asyncWorker(new QThreadPool(this))
    , m_recentErroredTorrentsTimer(new QTimer(this))
{
    m_asyncWorker->setMaxThreadCount(1);
    m_asyncWorker->setObjectName(u"SessionImpl m_asyncWorker"_s);

    m_alerts.reserve(1024);

    // A fresh profile gets its own random listening ports, kept from then on.
    if (port() < 0)
        m_port.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
    if (sslPort() < 0)
    {
        m_sslPort.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
        while (m_sslPort.get() == port())
            m_sslPort.setValue(static_cast<int>(Utils::Random::rand(1024, 65535)));
    }

    m_recentErroredTorrentsTimer->setSingleShot(true);
    m_recentErroredTorrentsTimer->setInterval(1000);
    connect(m_recentErroredTorrentsTimer, &QTimer::timeout, this, [this] { m_recentErroredTorrents.clear(); });

    initializeNativeSession();
    configureComponents();

    loadCategories();
    // Parents missing from the file exist in memory only until the next store.
    if (isSubcategoriesEnabled())
        m_categories = expandCategories(m_categories);

    for (const QString &tagText : m_storedTags.get())
    {
        if (const Tag tag {tagText}; tag.isValid())
            m_tags.insert(tag);
    }

    populateAdditionalTrackers();
    if (isExcludedFileNamesEnabled())
        populateExcludedFileNamesRegExpList();

    if (isBandwidthSchedulerEnabled())
        enableBandwidthScheduler();

    connect(Net::ProxyConfigurationManager::instance(), &Net::ProxyConfigurationManager::proxyConfigurationChanged
        , this, &SessionImpl::configureDeferred);

    m_fileSearcher = new FileSearcher;
    m_fileSearcher->moveToThread(m_ioThread.get());
    connect(m_ioThread.get(), &QThread::finished, m_fileSearcher, &QObject::deleteLater);
    connect(m_fileSearcher, &FileSearcher::searchFinished, this, &SessionImpl::fileSearchFinished);

    m_ioThread->setObjectName(u"SessionImpl m_ioThread"_s);
    m_ioThread->start();

    initMetrics();
    loadStatistics();

    prepareStartup();

    m_updateTrackersFromURLTimer = new QTimer(this);
    m_updateTrackersFromURLTimer->setInterval(std::chrono::hours(24));
    connect(m_updateTrackersFromURLTimer, &QTimer::timeout, this, &SessionImpl::updateTrackersFromURL);
    if (isAddTrackersFromURLEnabled())
    {
        updateTrackersFromURL();
        m_updateTrackersFromURLTimer->start();
    }
}

SessionImpl::~SessionImpl()
{
    m_nativeSession->pause();

    const int timeout = shutdownTimeout();
    const QDeadlineTimer deadline = (timeout < 0)
        ? QDeadlineTimer(QDeadlineTimer::Forever)
        : QDeadlineTimer(std::chrono::seconds(timeout), Qt::CoarseTimer);

    if (m_torrentsQueueChanged)
    {
        m_nativeSession->post_torrent_updates({});
        m_torrentsQueueChanged = false;
        m_needSaveTorrentsQueue = true;
    }

    saveResumeData();
    saveStatistics();

    // Nothing may use the engine from the pool once it is being torn down.
    m_asyncWorker->clear();
    m_asyncWorker->waitForDone();

    m_nativeSession->set_alert_notify([] {});
    auto *nativeSessionProxy = new lt::session_proxy(m_nativeSession->abort());
    m_nativeSession.reset();

    delete m_resumeDataStorage;
    m_resumeDataStorage = nullptr;
    // A migration whose last records were still being written: they are
    // on disk now, unless the store gave up on them.
    if (m_migrationSourceStorage && (m_migrationFailedWriteCount >= 0))
        retireMigrationSource();

    LogMsg(tr("Saving resume data completed."));

    // Destroying the proxy blocks until the engine has shut down.
    auto *sessionTerminateThread = QThread::create([nativeSessionProxy] { delete nativeSessionProxy; });
    sessionTerminateThread->setObjectName(u"~SessionImpl sessionTerminateThread"_s);
    connect(sessionTerminateThread, &QThread::finished, sessionTerminateThread, &QObject::deleteLater);
    sessionTerminateThread->start();
    if (sessionTerminateThread->wait(deadline))
        LogMsg(tr("BitTorrent session successfully finished."));
    else
        LogMsg(tr("Session shutdown timed out."));
}

void SessionImpl::saveResumeData()
{
    for (TorrentImpl *torrent : std::as_const(m_torrents))
    {
        // A change made since the last event-loop turn is still a queued
        // request of the torrent; most of them (names, limits, tags) are no
        // modification to the engine and would be lost to the request below.
        QCoreApplication::sendPostedEvents(torrent, QEvent::MetaCall);
        torrent->requestResumeData(lt::torrent_handle::only_if_modified);
    }

    // Only the running move is waited for.
    if (m_moveStorageQueue.size() > 1)
        m_moveStorageQueue.resize(1);

    QElapsedTimer timer;
    timer.start();

    while ((m_numResumeData > 0) || !m_moveStorageQueue.isEmpty() || m_needSaveTorrentsQueue)
    {
        const lt::seconds waitTime {5};
        const lt::seconds expireTime {30};
        if (timer.hasExpired(lt::total_milliseconds(expireTime)) && m_moveStorageQueue.isEmpty())
        {
            LogMsg(tr("Aborted saving resume data. Number of outstanding torrents: %1").arg(QString::number(m_numResumeData))
                , Log::Critical);
            break;
        }

        fetchPendingAlerts(waitTime);

        bool hasWantedAlert = false;
        for (const lt::alert *alert : m_alerts)
        {
            switch (alert->type())
            {
            case lt::storage_moved_alert::alert_type:
            case lt::storage_moved_failed_alert::alert_type:
            case lt::save_resume_data_alert::alert_type:
            case lt::save_resume_data_failed_alert::alert_type:
            case lt::state_update_alert::alert_type:
                hasWantedAlert = true;
                break;
            default:
                break;
            }

            handleAlert(alert);
        }

        if (hasWantedAlert)
            timer.start();
    }
}

// Settings

Path SessionImpl::defaultSavePath() const
{
    const QReadLocker locker {&m_defaultSavePathLock};
    return m_defaultSavePath.get();
}

void SessionImpl::setDefaultSavePath(const Path &path)
{
    const Path newPath = path.isAbsolute()
            ? path : (specialFolderLocation(SpecialFolder::Downloads) / path);
    if (newPath == defaultSavePath())
        return;

    if (isDisableAutoTMMWhenDefaultSavePathChanged())
    {
        // Torrents whose paths derive from the default save path stay where they are.
        QSet<QString> affectedCategories {QString()};
        for (auto it = m_categories.cbegin(); it != m_categories.cend(); ++it)
        {
            if (it.value().savePath.isRelative())
                affectedCategories.insert(it.key());
        }

        switchToManualMode(m_torrents, affectedCategories);
    }

    {
        // Not held while the torrents ask for their paths: the lock is not recursive.
        const QWriteLocker locker {&m_defaultSavePathLock};
        updateSetting(m_defaultSavePath, newPath);
    }

    for (TorrentImpl *torrent : std::as_const(m_torrents))
        torrent->handleSavePathsChanged();
}

Path SessionImpl::tempPath() const
{
    return m_tempPath.get();
}

void SessionImpl::setTempPath(const Path &path)
{
    const Path newPath = path.isAbsolute()
            ? path : (defaultSavePath() / Path(u"temp"_s) / path);
    if (newPath == tempPath())
        return;

    if (isDisableAutoTMMWhenDefaultSavePathChanged())
    {
        // Torrents whose download paths derive from the temporary path stay where they are.
        QSet<QString> affectedCategories {QString()};
        for (auto it = m_categories.cbegin(); it != m_categories.cend(); ++it)
        {
            const CategoryOptions::DownloadPathOption option = it.value().downloadPath
                    .value_or(CategoryOptions::DownloadPathOption {isTempPathEnabled(), tempPath()});
            if (option.enabled && option.path.isRelative())
                affectedCategories.insert(it.key());
        }

        switchToManualMode(m_torrents, affectedCategories);
    }

    updateSetting(m_tempPath, newPath);

    for (TorrentImpl *torrent : std::as_const(m_torrents))
        torrent->handleSavePathsChanged();
}

bool SessionImpl::isTempPathEnabled() const
{
    return m_isTempPathEnabled.get();
}

void SessionImpl::setTempPathEnabled(const bool enabled)
{
    if (!updateSetting(m_isTempPathEnabled, enabled))
        return;

    for (TorrentImpl *torrent : std::as_const(m_torrents))
        torrent->handleSavePathsChanged();
}

bool SessionImpl::isSubcategoriesEnabled() const
{
    return m_isSubcategoriesEnabled.get();
}

void SessionImpl::setSubcategoriesEnabled(const bool value)
{
    if (value == isSubcategoriesEnabled())
        return;

    if (value)
    {
        m_categories = expandCategories(m_categories);
        storeCategories();
    }
    else
    {
        // Parents added while subcategories were on stay as plain categories.
        loadCategories();
    }

    updateSetting(m_isSubcategoriesEnabled, value);
    emit subcategoriesSupportChanged();
}

bool SessionImpl::useCategoryPathsInManualMode() const
{
    return m_useCategoryPathsInManualMode.get();
}

void SessionImpl::setUseCategoryPathsInManualMode(const bool value)
{
    updateSetting(m_useCategoryPathsInManualMode, value);
}

bool SessionImpl::isAutoTMMDisabledByDefault() const
{
    return m_isAutoTMMDisabledByDefault.get();
}

void SessionImpl::setAutoTMMDisabledByDefault(const bool value)
{
    updateSetting(m_isAutoTMMDisabledByDefault, value);
}

bool SessionImpl::isDisableAutoTMMWhenCategoryChanged() const
{
    return m_isDisableAutoTMMWhenCategoryChanged.get();
}

void SessionImpl::setDisableAutoTMMWhenCategoryChanged(const bool value)
{
    updateSetting(m_isDisableAutoTMMWhenCategoryChanged, value);
}

bool SessionImpl::isDisableAutoTMMWhenDefaultSavePathChanged() const
{
    return m_isDisableAutoTMMWhenDefaultSavePathChanged.get();
}

void SessionImpl::setDisableAutoTMMWhenDefaultSavePathChanged(const bool value)
{
    updateSetting(m_isDisableAutoTMMWhenDefaultSavePathChanged, value);
}

bool SessionImpl::isDisableAutoTMMWhenCategorySavePathChanged() const
{
    return m_isDisableAutoTMMWhenCategorySavePathChanged.get();
}

void SessionImpl::setDisableAutoTMMWhenCategorySavePathChanged(const bool value)
{
    updateSetting(m_isDisableAutoTMMWhenCategorySavePathChanged, value);
}

qreal SessionImpl::globalMaxRatio() const
{
    return m_globalMaxRatio.get();
}

void SessionImpl::setGlobalMaxRatio(qreal ratio)
{
    if (ratio < 0)
        ratio = -1;
    updateSetting(m_globalMaxRatio, ratio);
}

int SessionImpl::globalMaxSeedingMinutes() const
{
    return m_globalMaxSeedingMinutes.get();
}

void SessionImpl::setGlobalMaxSeedingMinutes(int minutes)
{
    if (minutes < 0)
        minutes = -1;
    updateSetting(m_globalMaxSeedingMinutes, minutes);
}

int SessionImpl::globalMaxInactiveSeedingMinutes() const
{
    return m_globalMaxInactiveSeedingMinutes.get();
}

void SessionImpl::setGlobalMaxInactiveSeedingMinutes(int minutes)
{
    if (minutes < 0)
        minutes = -1;
    updateSetting(m_globalMaxInactiveSeedingMinutes, minutes);
}

ShareLimitAction SessionImpl::shareLimitAction() const
{
    return m_shareLimitAction.get();
}

void SessionImpl::setShareLimitAction(const ShareLimitAction act)
{
    updateSetting(m_shareLimitAction, act);
}

QString SessionImpl::dhtBootstrapNodes() const
{
    const QString nodes = m_dhtBootstrapNodes.get();
    return nodes.isEmpty() ? DEFAULT_DHT_BOOTSTRAP_NODES : nodes;
}

void SessionImpl::setDHTBootstrapNodes(const QString &nodes)
{
    if (updateSetting(m_dhtBootstrapNodes, nodes))
        configureDeferred();
}

bool SessionImpl::isDHTEnabled() const
{
    return m_isDHTEnabled.get();
}

void SessionImpl::setDHTEnabled(const bool enabled)
{
    if (!updateSetting(m_isDHTEnabled, enabled))
        return;

    configureDeferred();
    LogMsg(tr("Distributed Hash Table (DHT) support: %1").arg(toOnOff(enabled)), Log::Info);
}

bool SessionImpl::isLSDEnabled() const
{
    return m_isLSDEnabled.get();
}

void SessionImpl::setLSDEnabled(const bool enabled)
{
    if (!updateSetting(m_isLSDEnabled, enabled))
        return;

    configureDeferred();
    LogMsg(tr("Local Peer Discovery support: %1").arg(toOnOff(enabled)), Log::Info);
}

bool SessionImpl::isPeXEnabled() const
{
    return m_isPeXEnabled.get();
}

void SessionImpl::setPeXEnabled(const bool enabled)
{
    // The peer-exchange plug-in is added when the engine is created, so a
    // change takes effect at the next start only.
    updateSetting(m_isPeXEnabled, enabled);
    if (m_wasPexEnabled != enabled)
        LogMsg(tr("Restart is required to toggle Peer Exchange (PeX) support"), Log::Warning);
}

bool SessionImpl::isAddTorrentToTopOfQueue() const
{
    return m_isAddTorrentToTopOfQueue.get();
}

void SessionImpl::setAddTorrentToTopOfQueue(const bool value)
{
    updateSetting(m_isAddTorrentToTopOfQueue, value);
}

bool SessionImpl::isAddTorrentStopped() const
{
    return m_isAddTorrentStopped.get();
}

void SessionImpl::setAddTorrentStopped(const bool value)
{
    updateSetting(m_isAddTorrentStopped, value);
}

Torrent::StopCondition SessionImpl::torrentStopCondition() const
{
    return m_torrentStopCondition.get();
}

void SessionImpl::setTorrentStopCondition(const Torrent::StopCondition stopCondition)
{
    updateSetting(m_torrentStopCondition, stopCondition);
}

TorrentContentLayout SessionImpl::torrentContentLayout() const
{
    return m_torrentContentLayout.get();
}

void SessionImpl::setTorrentContentLayout(const TorrentContentLayout value)
{
    updateSetting(m_torrentContentLayout, value);
}

bool SessionImpl::isTrackerEnabled() const
{
    return m_isTrackerEnabled.get();
}

void SessionImpl::setTrackerEnabled(const bool enabled)
{
    updateSetting(m_isTrackerEnabled, enabled);
}

bool SessionImpl::isAddExtensionToIncompleteFilesEnabled() const
{
    return m_isAppendExtensionEnabled.get();
}

void SessionImpl::setAddExtensionToIncompleteFilesEnabled(const bool enabled)
{
    if (!updateSetting(m_isAppendExtensionEnabled, enabled))
        return;

    for (TorrentImpl *torrent : std::as_const(m_torrents))
        torrent->handleAppendExtensionToggled();
}

bool SessionImpl::isUnwantedFolderEnabled() const
{
    return m_isUnwantedFolderEnabled.get();
}

void SessionImpl::setUnwantedFolderEnabled(const bool enabled)
{
    if (!updateSetting(m_isUnwantedFolderEnabled, enabled))
        return;

    for (TorrentImpl *torrent : std::as_const(m_torrents))
        torrent->handleUnwantedFolderToggled();
}

int SessionImpl::refreshInterval() const
{
    return m_refreshInterval.get();
}

void SessionImpl::setRefreshInterval(const int value)
{
    updateSetting(m_refreshInterval, value);
}

bool SessionImpl::isPreallocationEnabled() const
{
    return m_isPreallocationEnabled.get();
}

void SessionImpl::setPreallocationEnabled(const bool enabled)
{
    updateSetting(m_isPreallocationEnabled, enabled);
}

Path SessionImpl::torrentExportDirectory() const
{
    return m_torrentExportDirectory.get();
}

void SessionImpl::setTorrentExportDirectory(const Path &path)
{
    updateSetting(m_torrentExportDirectory, path);
}

Path SessionImpl::finishedTorrentExportDirectory() const
{
    return m_finishedTorrentExportDirectory.get();
}

void SessionImpl::setFinishedTorrentExportDirectory(const Path &path)
{
    updateSetting(m_finishedTorrentExportDirectory, path);
}

bool SessionImpl::isAddTrackersFromURLEnabled() const
{
    return m_isAddTrackersFromURLEnabled.get();
}

void SessionImpl::setAddTrackersFromURLEnabled(const bool enabled)
{
    if (!updateSetting(m_isAddTrackersFromURLEnabled, enabled))
        return;

    if (enabled)
    {
        updateTrackersFromURL();
        m_updateTrackersFromURLTimer->start();
    }
    else
    {
        m_updateTrackersFromURLTimer->stop();
        setAdditionalTrackersFromURL({});
    }
}

QString SessionImpl::additionalTrackersURL() const
{
    return m_additionalTrackersURL.get();
}

void SessionImpl::setAdditionalTrackersURL(const QString &url)
{
    if (url == additionalTrackersURL())
        return;

    updateSetting(m_additionalTrackersURL, url.trimmed());
    if (isAddTrackersFromURLEnabled())
        updateTrackersFromURL();
}

QString SessionImpl::additionalTrackersFromURL() const
{
    return m_additionalTrackersFromURL;
}

int SessionImpl::globalDownloadSpeedLimit() const
{
    return m_globalDownloadSpeedLimit.get() * 1024;
}

void SessionImpl::setGlobalDownloadSpeedLimit(const int limit)
{
    if (limit == globalDownloadSpeedLimit())
        return;
    setSpeedLimit(m_globalDownloadSpeedLimit, limit, !isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::globalUploadSpeedLimit() const
{
    return m_globalUploadSpeedLimit.get() * 1024;
}

void SessionImpl::setGlobalUploadSpeedLimit(const int limit)
{
    if (limit == globalUploadSpeedLimit())
        return;
    setSpeedLimit(m_globalUploadSpeedLimit, limit, !isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::alternativeGlobalDownloadSpeedLimit() const
{
    return m_altGlobalDownloadSpeedLimit.get() * 1024;
}

void SessionImpl::setAlternativeGlobalDownloadSpeedLimit(const int limit)
{
    if (limit == alternativeGlobalDownloadSpeedLimit())
        return;
    setSpeedLimit(m_altGlobalDownloadSpeedLimit, limit, isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::alternativeGlobalUploadSpeedLimit() const
{
    return m_altGlobalUploadSpeedLimit.get() * 1024;
}

void SessionImpl::setAlternativeGlobalUploadSpeedLimit(const int limit)
{
    if (limit == alternativeGlobalUploadSpeedLimit())
        return;
    setSpeedLimit(m_altGlobalUploadSpeedLimit, limit, isAlternativeGlobalSpeedLimitEnabled());
}

void SessionImpl::setSpeedLimit(CachedSettingValue<int> &setting, const int limit, const bool inForce)
{
    updateSetting(setting, speedLimitToKiB(limit));
    if (inForce)
        configureDeferred();
}

int SessionImpl::downloadSpeedLimit() const
{
    return isAlternativeGlobalSpeedLimitEnabled()
        ? alternativeGlobalDownloadSpeedLimit()
        : globalDownloadSpeedLimit();
}

void SessionImpl::setDownloadSpeedLimit(const int limit)
{
    if (isAlternativeGlobalSpeedLimitEnabled())
        setAlternativeGlobalDownloadSpeedLimit(limit);
    else
        setGlobalDownloadSpeedLimit(limit);
}

int SessionImpl::uploadSpeedLimit() const
{
    return isAlternativeGlobalSpeedLimitEnabled()
        ? alternativeGlobalUploadSpeedLimit()
        : globalUploadSpeedLimit();
}

void SessionImpl::setUploadSpeedLimit(const int limit)
{
    if (isAlternativeGlobalSpeedLimitEnabled())
        setAlternativeGlobalUploadSpeedLimit(limit);
    else
        setGlobalUploadSpeedLimit(limit);
}

bool SessionImpl::isAlternativeGlobalSpeedLimitEnabled() const
{
    return m_isAltGlobalSpeedLimitEnabled.get();
}

void SessionImpl::setAlternativeGlobalSpeedLimitEnabled(const bool enabled)
{
    if (!updateSetting(m_isAltGlobalSpeedLimitEnabled, enabled))
        return;

    applyBandwidthLimits();
    emit speedLimitModeChanged(enabled);
}

bool SessionImpl::isBandwidthSchedulerEnabled() const
{
    return m_isBandwidthSchedulerEnabled.get();
}

void SessionImpl::setBandwidthSchedulerEnabled(const bool enabled)
{
    if (!updateSetting(m_isBandwidthSchedulerEnabled, enabled))
        return;

    if (enabled)
        enableBandwidthScheduler();
    else
        delete m_bwScheduler;
}

bool SessionImpl::isPerformanceWarningEnabled() const
{
    return m_isPerformanceWarningEnabled.get();
}

void SessionImpl::setPerformanceWarningEnabled(const bool enable)
{
    if (updateSetting(m_isPerformanceWarningEnabled, enable))
        configureDeferred();
}

int SessionImpl::saveResumeDataInterval() const
{
    return m_saveResumeDataInterval.get();
}

void SessionImpl::setSaveResumeDataInterval(const int value)
{
    if (!updateSetting(m_saveResumeDataInterval, value))
        return;

    if (value < 1)
    {
        m_resumeDataTimer->stop();
    }
    else
    {
        m_resumeDataTimer->setInterval(std::chrono::minutes(value));
        m_resumeDataTimer->start();
    }
}

int SessionImpl::saveStatisticsInterval() const
{
    return m_saveStatisticsInterval.get();
}

void SessionImpl::setSaveStatisticsInterval(const int value)
{
    updateSetting(m_saveStatisticsInterval, value);
}

int SessionImpl::shutdownTimeout() const
{
    return m_shutdownTimeout.get();
}

void SessionImpl::setShutdownTimeout(const int value)
{
    updateSetting(m_shutdownTimeout, value);
}

int SessionImpl::port() const
{
    return m_port.get();
}

void SessionImpl::setPort(const int port)
{
    if (!updateSetting(m_port, port))
        return;

    configureListeningInterface();
    if (isReannounceWhenAddressChangedEnabled())
        reannounceToAllTrackers();
}

bool SessionImpl::isSSLEnabled() const
{
    return m_isSSLEnabled.get();
}

void SessionImpl::setSSLEnabled(const bool enabled)
{
    if (!updateSetting(m_isSSLEnabled, enabled))
        return;

    configureListeningInterface();
    if (isReannounceWhenAddressChangedEnabled())
        reannounceToAllTrackers();
}

int SessionImpl::sslPort() const
{
    return m_sslPort.get();
}

void SessionImpl::setSSLPort(const int port)
{
    if (!updateSetting(m_sslPort, port))
        return;

    configureListeningInterface();
    if (isReannounceWhenAddressChangedEnabled())
        reannounceToAllTrackers();
}

QString SessionImpl::networkInterface() const
{
    return m_networkInterface.get();
}

void SessionImpl::setNetworkInterface(const QString &iface)
{
    if (isSingleListeningValue(iface, INTERFACE_REFUSED) && updateSetting(m_networkInterface, iface))
        configureListeningInterface();
}

QString SessionImpl::networkInterfaceName() const
{
    return m_networkInterfaceName.get();
}

void SessionImpl::setNetworkInterfaceName(const QString &name)
{
    updateSetting(m_networkInterfaceName, name);
}

QString SessionImpl::networkInterfaceAddress() const
{
    return m_networkInterfaceAddress.get();
}

void SessionImpl::setNetworkInterfaceAddress(const QString &address)
{
    if (isSingleListeningValue(address, ADDRESS_REFUSED) && updateSetting(m_networkInterfaceAddress, address))
        configureListeningInterface();
}

int SessionImpl::encryption() const
{
    return m_encryption.get();
}

void SessionImpl::setEncryption(const int state)
{
    if (!updateSetting(m_encryption, state))
        return;

    configureDeferred();
    LogMsg(tr("Encryption support: %1").arg(encryptionText(state)), Log::Info);
}

int SessionImpl::maxActiveCheckingTorrents() const
{
    return m_maxActiveCheckingTorrents.get();
}

void SessionImpl::setMaxActiveCheckingTorrents(const int val)
{
    if (updateSetting(m_maxActiveCheckingTorrents, val))
        configureDeferred();
}

bool SessionImpl::isI2PEnabled() const
{
    return m_isI2PEnabled.get();
}

void SessionImpl::setI2PEnabled(const bool enabled)
{
    if (updateSetting(m_isI2PEnabled, enabled))
        configureDeferred();
}

QString SessionImpl::i2pAddress() const
{
    return m_i2pAddress.get();
}

void SessionImpl::setI2PAddress(const QString &address)
{
    if (updateSetting(m_i2pAddress, address))
        configureDeferred();
}

int SessionImpl::i2pPort() const
{
    return m_i2pPort.get();
}

void SessionImpl::setI2PPort(const int port)
{
    if (updateSetting(m_i2pPort, port))
        configureDeferred();
}

bool SessionImpl::isI2PMixedMode() const
{
    return m_isI2PMixedMode.get();
}

void SessionImpl::setI2PMixedMode(const bool enabled)
{
    if (updateSetting(m_isI2PMixedMode, enabled))
        configureDeferred();
}

int SessionImpl::i2pInboundQuantity() const
{
    return m_i2pInboundQuantity.get();
}

void SessionImpl::setI2PInboundQuantity(const int value)
{
    if (updateSetting(m_i2pInboundQuantity, value))
        configureDeferred();
}

int SessionImpl::i2pOutboundQuantity() const
{
    return m_i2pOutboundQuantity.get();
}

void SessionImpl::setI2POutboundQuantity(const int value)
{
    if (updateSetting(m_i2pOutboundQuantity, value))
        configureDeferred();
}

int SessionImpl::i2pInboundLength() const
{
    return m_i2pInboundLength.get();
}

void SessionImpl::setI2PInboundLength(const int value)
{
    if (updateSetting(m_i2pInboundLength, value))
        configureDeferred();
}

int SessionImpl::i2pOutboundLength() const
{
    return m_i2pOutboundLength.get();
}

void SessionImpl::setI2POutboundLength(const int value)
{
    if (updateSetting(m_i2pOutboundLength, value))
        configureDeferred();
}

bool SessionImpl::isProxyPeerConnectionsEnabled() const
{
    return m_isProxyPeerConnectionsEnabled.get();
}

void SessionImpl::setProxyPeerConnectionsEnabled(const bool enabled)
{
    if (updateSetting(m_isProxyPeerConnectionsEnabled, enabled))
        configureDeferred();
}

ChokingAlgorithm SessionImpl::chokingAlgorithm() const
{
    return m_chokingAlgorithm.get();
}

void SessionImpl::setChokingAlgorithm(const ChokingAlgorithm mode)
{
    if (updateSetting(m_chokingAlgorithm, mode))
        configureDeferred();
}

SeedChokingAlgorithm SessionImpl::seedChokingAlgorithm() const
{
    return m_seedChokingAlgorithm.get();
}

void SessionImpl::setSeedChokingAlgorithm(const SeedChokingAlgorithm mode)
{
    if (updateSetting(m_seedChokingAlgorithm, mode))
        configureDeferred();
}

bool SessionImpl::isAddTrackersEnabled() const
{
    return m_isAddTrackersEnabled.get();
}

void SessionImpl::setAddTrackersEnabled(const bool enabled)
{
    updateSetting(m_isAddTrackersEnabled, enabled);
}

QString SessionImpl::additionalTrackers() const
{
    return m_additionalTrackers.get();
}

void SessionImpl::setAdditionalTrackers(const QString &trackers)
{
    if (updateSetting(m_additionalTrackers, trackers))
        populateAdditionalTrackers();
}

bool SessionImpl::isIPFilteringEnabled() const
{
    return m_isIPFilteringEnabled.get();
}

void SessionImpl::setIPFilteringEnabled(const bool enabled)
{
    if (!updateSetting(m_isIPFilteringEnabled, enabled))
        return;

    m_IPFilteringConfigured = false;
    configureDeferred();
}

Path SessionImpl::ipFilterFile() const
{
    return m_ipFilterFile.get();
}

void SessionImpl::setIPFilterFile(const Path &path)
{
    updateSetting(m_ipFilterFile, path);
}

bool SessionImpl::announceToAllTrackers() const
{
    return m_isAnnounceToAllTrackers.get();
}

void SessionImpl::setAnnounceToAllTrackers(const bool val)
{
    if (updateSetting(m_isAnnounceToAllTrackers, val))
        configureDeferred();
}

bool SessionImpl::announceToAllTiers() const
{
    return m_isAnnounceToAllTiers.get();
}

void SessionImpl::setAnnounceToAllTiers(const bool val)
{
    if (updateSetting(m_isAnnounceToAllTiers, val))
        configureDeferred();
}

int SessionImpl::peerTurnover() const
{
    return m_peerTurnover.get();
}

void SessionImpl::setPeerTurnover(const int val)
{
    if (updateSetting(m_peerTurnover, val))
        configureDeferred();
}

int SessionImpl::peerTurnoverCutoff() const
{
    return m_peerTurnoverCutoff.get();
}

void SessionImpl::setPeerTurnoverCutoff(const int val)
{
    if (updateSetting(m_peerTurnoverCutoff, val))
        configureDeferred();
}

int SessionImpl::peerTurnoverInterval() const
{
    return m_peerTurnoverInterval.get();
}

void SessionImpl::setPeerTurnoverInterval(const int val)
{
    if (updateSetting(m_peerTurnoverInterval, val))
        configureDeferred();
}

int SessionImpl::requestQueueSize() const
{
    return m_requestQueueSize.get();
}

void SessionImpl::setRequestQueueSize(const int val)
{
    if (updateSetting(m_requestQueueSize, val))
        configureDeferred();
}

int SessionImpl::asyncIOThreadsCount() const
{
    return std::clamp(m_asyncIOThreadsCount.get(), 1, 1024);
}

void SessionImpl::setAsyncIOThreadsCount(const int num)
{
    if (num == asyncIOThreadsCount())
        return;
    updateSetting(m_asyncIOThreadsCount, num);
    configureDeferred();
}

int SessionImpl::hashingThreadsCount() const
{
    return std::clamp(m_hashingThreadsCount.get(), 1, 1024);
}

void SessionImpl::setHashingThreadsCount(const int num)
{
    if (num == hashingThreadsCount())
        return;
    updateSetting(m_hashingThreadsCount, num);
    configureDeferred();
}

int SessionImpl::filePoolSize() const
{
    return m_filePoolSize.get();
}

void SessionImpl::setFilePoolSize(const int size)
{
    if (updateSetting(m_filePoolSize, size))
        configureDeferred();
}

int SessionImpl::checkingMemUsageSize() const
{
    return std::max(1, m_checkingMemUsageSize.get());
}

void SessionImpl::setCheckingMemUsageSize(int size)
{
    size = std::max(1, size);
    if (updateSetting(m_checkingMemUsageSize, size))
        configureDeferred();
}

int SessionImpl::diskCacheSize() const
{
    return std::min(m_diskCacheSize.get(), 33554431);
}

void SessionImpl::setDiskCacheSize(int size)
{
    size = std::min(size, 33554431);
    if (updateSetting(m_diskCacheSize, size))
        configureDeferred();
}

int SessionImpl::diskCacheTTL() const
{
    return m_diskCacheTTL.get();
}

void SessionImpl::setDiskCacheTTL(const int ttl)
{
    if (updateSetting(m_diskCacheTTL, ttl))
        configureDeferred();
}

qint64 SessionImpl::diskQueueSize() const
{
    return m_diskQueueSize.get();
}

void SessionImpl::setDiskQueueSize(const qint64 size)
{
    if (updateSetting(m_diskQueueSize, size))
        configureDeferred();
}

DiskIOType SessionImpl::diskIOType() const
{
    return m_diskIOType.get();
}

void SessionImpl::setDiskIOType(const DiskIOType type)
{
    // The disk back-end is chosen when the engine is created: next start.
    updateSetting(m_diskIOType, type);
}

DiskIOReadMode SessionImpl::diskIOReadMode() const
{
    return m_diskIOReadMode.get();
}

void SessionImpl::setDiskIOReadMode(const DiskIOReadMode mode)
{
    if (updateSetting(m_diskIOReadMode, mode))
        configureDeferred();
}

DiskIOWriteMode SessionImpl::diskIOWriteMode() const
{
    return m_diskIOWriteMode.get();
}

void SessionImpl::setDiskIOWriteMode(const DiskIOWriteMode mode)
{
    if (updateSetting(m_diskIOWriteMode, mode))
        configureDeferred();
}

bool SessionImpl::isCoalesceReadWriteEnabled() const
{
    return m_isCoalesceReadWriteEnabled.get();
}

void SessionImpl::setCoalesceReadWriteEnabled(const bool enabled)
{
    if (updateSetting(m_isCoalesceReadWriteEnabled, enabled))
        configureDeferred();
}

bool SessionImpl::isPieceExtentAffinityEnabled() const
{
    return m_isPieceExtentAffinityEnabled.get();
}

void SessionImpl::setPieceExtentAffinityEnabled(const bool enabled)
{
    if (updateSetting(m_isPieceExtentAffinityEnabled, enabled))
        configureDeferred();
}

bool SessionImpl::isSuggestModeEnabled() const
{
    return m_isSuggestModeEnabled.get();
}

void SessionImpl::setSuggestModeEnabled(const bool enabled)
{
    if (updateSetting(m_isSuggestModeEnabled, enabled))
        configureDeferred();
}

int SessionImpl::sendBufferWatermark() const
{
    return m_sendBufferWatermark.get();
}

void SessionImpl::setSendBufferWatermark(const int value)
{
    if (updateSetting(m_sendBufferWatermark, value))
        configureDeferred();
}

int SessionImpl::sendBufferLowWatermark() const
{
    return m_sendBufferLowWatermark.get();
}

void SessionImpl::setSendBufferLowWatermark(const int value)
{
    if (updateSetting(m_sendBufferLowWatermark, value))
        configureDeferred();
}

int SessionImpl::sendBufferWatermarkFactor() const
{
    return m_sendBufferWatermarkFactor.get();
}

void SessionImpl::setSendBufferWatermarkFactor(const int value)
{
    if (updateSetting(m_sendBufferWatermarkFactor, value))
        configureDeferred();
}

int SessionImpl::connectionSpeed() const
{
    return m_connectionSpeed.get();
}

void SessionImpl::setConnectionSpeed(const int value)
{
    if (updateSetting(m_connectionSpeed, value))
        configureDeferred();
}

int SessionImpl::socketSendBufferSize() const
{
    return m_socketSendBufferSize.get();
}

void SessionImpl::setSocketSendBufferSize(const int value)
{
    if (updateSetting(m_socketSendBufferSize, value))
        configureDeferred();
}

int SessionImpl::socketReceiveBufferSize() const
{
    return m_socketReceiveBufferSize.get();
}

void SessionImpl::setSocketReceiveBufferSize(const int value)
{
    if (updateSetting(m_socketReceiveBufferSize, value))
        configureDeferred();
}

int SessionImpl::socketBacklogSize() const
{
    return m_socketBacklogSize.get();
}

void SessionImpl::setSocketBacklogSize(const int value)
{
    if (updateSetting(m_socketBacklogSize, value))
        configureDeferred();
}

bool SessionImpl::isAnonymousModeEnabled() const
{
    return m_isAnonymousModeEnabled.get();
}

void SessionImpl::setAnonymousModeEnabled(const bool enabled)
{
    if (!updateSetting(m_isAnonymousModeEnabled, enabled))
        return;

    configureDeferred();
    LogMsg(tr("Anonymous mode: %1").arg(toOnOff(isAnonymousModeEnabled())), Log::Info);
}

bool SessionImpl::isQueueingSystemEnabled() const
{
    return m_isQueueingEnabled.get();
}

void SessionImpl::setQueueingSystemEnabled(const bool enabled)
{
    if (!updateSetting(m_isQueueingEnabled, enabled))
        return;

    configureDeferred();

    if (enabled)
    {
        m_torrentsQueueChanged = true;
    }
    else
    {
        if (m_resumeDataStorage)
            m_resumeDataStorage->storeQueue({});
        m_torrentsQueueChanged = false;
        m_needSaveTorrentsQueue = false;
    }

    for (TorrentImpl *torrent : std::as_const(m_torrents))
        torrent->handleQueueingModeChanged();
}

bool SessionImpl::ignoreSlowTorrentsForQueueing() const
{
    return m_ignoreSlowTorrentsForQueueing.get();
}

void SessionImpl::setIgnoreSlowTorrentsForQueueing(const bool ignore)
{
    if (updateSetting(m_ignoreSlowTorrentsForQueueing, ignore))
        configureDeferred();
}

int SessionImpl::slowTorrentsDownloadRate() const
{
    return m_slowTorrentsDownloadRate.get();
}

void SessionImpl::setSlowTorrentsDownloadRate(const int rateInKibiBytes)
{
    if (updateSetting(m_slowTorrentsDownloadRate, rateInKibiBytes))
        configureDeferred();
}

int SessionImpl::slowTorrentsUploadRate() const
{
    return m_slowTorrentsUploadRate.get();
}

void SessionImpl::setSlowTorrentsUploadRate(const int rateInKibiBytes)
{
    if (updateSetting(m_slowTorrentsUploadRate, rateInKibiBytes))
        configureDeferred();
}

int SessionImpl::slowTorrentsInactivityTimer() const
{
    return m_slowTorrentsInactivityTimer.get();
}

void SessionImpl::setSlowTorrentsInactivityTimer(const int timeInSeconds)
{
    if (updateSetting(m_slowTorrentsInactivityTimer, timeInSeconds))
        configureDeferred();
}

int SessionImpl::outgoingPortsMin() const
{
    return m_outgoingPortsMin.get();
}

void SessionImpl::setOutgoingPortsMin(const int min)
{
    if (updateSetting(m_outgoingPortsMin, min))
        configureDeferred();
}

int SessionImpl::outgoingPortsMax() const
{
    return m_outgoingPortsMax.get();
}

void SessionImpl::setOutgoingPortsMax(const int max)
{
    if (updateSetting(m_outgoingPortsMax, max))
        configureDeferred();
}

int SessionImpl::upnpLeaseDuration() const
{
    return m_upnpLeaseDuration.get();
}

void SessionImpl::setUPnPLeaseDuration(const int duration)
{
    if (updateSetting(m_upnpLeaseDuration, duration))
        configureDeferred();
}

int SessionImpl::peerToS() const
{
    return m_peerToS.get();
}

void SessionImpl::setPeerToS(const int value)
{
    if (updateSetting(m_peerToS, value))
        configureDeferred();
}

bool SessionImpl::ignoreLimitsOnLAN() const
{
    return m_ignoreLimitsOnLAN.get();
}

void SessionImpl::setIgnoreLimitsOnLAN(const bool ignore)
{
    if (updateSetting(m_ignoreLimitsOnLAN, ignore))
        configureDeferred();
}

bool SessionImpl::includeOverheadInLimits() const
{
    return m_includeOverheadInLimits.get();
}

void SessionImpl::setIncludeOverheadInLimits(const bool include)
{
    if (updateSetting(m_includeOverheadInLimits, include))
        configureDeferred();
}

QString SessionImpl::announceIP() const
{
    return m_announceIP.get();
}

void SessionImpl::setAnnounceIP(const QString &ip)
{
    if (updateSetting(m_announceIP, ip))
        configureDeferred();
}

int SessionImpl::announcePort() const
{
    return m_announcePort.get();
}

void SessionImpl::setAnnouncePort(const int port)
{
    if (updateSetting(m_announcePort, port))
        configureDeferred();
}

int SessionImpl::maxConcurrentHTTPAnnounces() const
{
    return m_maxConcurrentHTTPAnnounces.get();
}

void SessionImpl::setMaxConcurrentHTTPAnnounces(const int value)
{
    if (updateSetting(m_maxConcurrentHTTPAnnounces, value))
        configureDeferred();
}

bool SessionImpl::isReannounceWhenAddressChangedEnabled() const
{
    return m_isReannounceWhenAddressChangedEnabled.get();
}

void SessionImpl::setReannounceWhenAddressChangedEnabled(const bool enabled)
{
    updateSetting(m_isReannounceWhenAddressChangedEnabled, enabled);
}

void SessionImpl::reannounceToAllTrackers() const
{
    for (const TorrentImpl *torrent : m_torrents)
    {
        try
        {
            torrent->nativeHandle().force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
        }
        catch (const std::exception &)
        {
        }
    }
}

int SessionImpl::stopTrackerTimeout() const
{
    return m_stopTrackerTimeout.get();
}

void SessionImpl::setStopTrackerTimeout(const int value)
{
    if (updateSetting(m_stopTrackerTimeout, value))
        configureDeferred();
}

int SessionImpl::maxConnections() const
{
    return m_maxConnections.get();
}

void SessionImpl::setMaxConnections(int max)
{
    max = (max > 0) ? max : -1;
    if (updateSetting(m_maxConnections, max))
        configureDeferred();
}

int SessionImpl::maxConnectionsPerTorrent() const
{
    return m_maxConnectionsPerTorrent.get();
}

void SessionImpl::setMaxConnectionsPerTorrent(int max)
{
    max = (max > 0) ? max : -1;
    if (!updateSetting(m_maxConnectionsPerTorrent, max))
        return;

    for (const TorrentImpl *torrent : std::as_const(m_torrents))
    {
        try
        {
            torrent->nativeHandle().set_max_connections(max);
        }
        catch (const std::exception &)
        {
        }
    }
}

int SessionImpl::maxUploads() const
{
    return m_maxUploads.get();
}

void SessionImpl::setMaxUploads(int max)
{
    max = (max > 0) ? max : -1;
    if (updateSetting(m_maxUploads, max))
        configureDeferred();
}

int SessionImpl::maxUploadsPerTorrent() const
{
    return m_maxUploadsPerTorrent.get();
}

void SessionImpl::setMaxUploadsPerTorrent(int max)
{
    max = (max > 0) ? max : -1;
    if (!updateSetting(m_maxUploadsPerTorrent, max))
        return;

    for (const TorrentImpl *torrent : std::as_const(m_torrents))
    {
        try
        {
            torrent->nativeHandle().set_max_uploads(max);
        }
        catch (const std::exception &)
        {
        }
    }
}

int SessionImpl::maxActiveDownloads() const
{
    return m_maxActiveDownloads.get();
}

void SessionImpl::setMaxActiveDownloads(int max)
{
    max = std::max(-1, max);
    if (updateSetting(m_maxActiveDownloads, max))
        configureDeferred();
}

int SessionImpl::maxActiveUploads() const
{
    return m_maxActiveUploads.get();
}

void SessionImpl::setMaxActiveUploads(int max)
{
    max = std::max(-1, max);
    if (updateSetting(m_maxActiveUploads, max))
        configureDeferred();
}

int SessionImpl::maxActiveTorrents() const
{
    return m_maxActiveTorrents.get();
}

void SessionImpl::setMaxActiveTorrents(int max)
{
    max = std::max(-1, max);
    if (updateSetting(m_maxActiveTorrents, max))
        configureDeferred();
}

BTProtocol SessionImpl::btProtocol() const
{
    return m_btProtocol.get();
}

void SessionImpl::setBTProtocol(const BTProtocol protocol)
{
    if ((protocol < BTProtocol::Both) || (protocol > BTProtocol::UTP))
        return;

    if (updateSetting(m_btProtocol, protocol))
        configureDeferred();
}

bool SessionImpl::isUTPRateLimited() const
{
    return m_isUTPRateLimited.get();
}

void SessionImpl::setUTPRateLimited(const bool limited)
{
    if (updateSetting(m_isUTPRateLimited, limited))
        configureDeferred();
}

MixedModeAlgorithm SessionImpl::utpMixedMode() const
{
    return m_utpMixedMode.get();
}

void SessionImpl::setUtpMixedMode(const MixedModeAlgorithm mode)
{
    if (updateSetting(m_utpMixedMode, mode))
        configureDeferred();
}

bool SessionImpl::isIDNSupportEnabled() const
{
    return m_isIDNSupportEnabled.get();
}

void SessionImpl::setIDNSupportEnabled(const bool enabled)
{
    if (updateSetting(m_isIDNSupportEnabled, enabled))
        configureDeferred();
}

bool SessionImpl::isMultiConnectionsPerIpEnabled() const
{
    return m_isMultiConnectionsPerIpEnabled.get();
}

void SessionImpl::setMultiConnectionsPerIpEnabled(const bool enabled)
{
    if (updateSetting(m_isMultiConnectionsPerIpEnabled, enabled))
        configureDeferred();
}

bool SessionImpl::validateHTTPSTrackerCertificate() const
{
    return m_validateHTTPSTrackerCertificate.get();
}

void SessionImpl::setValidateHTTPSTrackerCertificate(const bool enabled)
{
    if (updateSetting(m_validateHTTPSTrackerCertificate, enabled))
        configureDeferred();
}

bool SessionImpl::isSSRFMitigationEnabled() const
{
    return m_isSSRFMitigationEnabled.get();
}

void SessionImpl::setSSRFMitigationEnabled(const bool enabled)
{
    if (updateSetting(m_isSSRFMitigationEnabled, enabled))
        configureDeferred();
}

bool SessionImpl::blockPeersOnPrivilegedPorts() const
{
    return m_blockPeersOnPrivilegedPorts.get();
}

void SessionImpl::setBlockPeersOnPrivilegedPorts(const bool enabled)
{
    if (updateSetting(m_blockPeersOnPrivilegedPorts, enabled))
        configureDeferred();
}

bool SessionImpl::isTrackerFilteringEnabled() const
{
    return m_isTrackerFilteringEnabled.get();
}

void SessionImpl::setTrackerFilteringEnabled(const bool enabled)
{
    if (updateSetting(m_isTrackerFilteringEnabled, enabled))
        configureDeferred();
}

bool SessionImpl::isExcludedFileNamesEnabled() const
{
    return m_isExcludedFileNamesEnabled.get();
}

void SessionImpl::setExcludedFileNamesEnabled(const bool enabled)
{
    if (!updateSetting(m_isExcludedFileNamesEnabled, enabled))
        return;

    if (enabled)
        populateExcludedFileNamesRegExpList();
    else
        m_excludedFileNamesRegExpList.clear();
}

QStringList SessionImpl::excludedFileNames() const
{
    return m_excludedFileNames.get();
}

void SessionImpl::setExcludedFileNames(const QStringList &newList)
{
    // Compiled also while the feature is off, so switching it on finds them ready.
    if (updateSetting(m_excludedFileNames, newList))
        populateExcludedFileNamesRegExpList();
}

QStringList SessionImpl::bannedIPs() const
{
    return m_bannedIPs.get();
}

void SessionImpl::setBannedIPs(const QStringList &newList)
{
    updateSetting(m_bannedIPs, newList);
}

ResumeDataStorageType SessionImpl::resumeDataStorageType() const
{
    return m_resumeDataStorageType.get();
}

void SessionImpl::setResumeDataStorageType(const ResumeDataStorageType type)
{
    updateSetting(m_resumeDataStorageType, type);
}

bool SessionImpl::isMergeTrackersEnabled() const
{
    return m_isMergeTrackersEnabled.get();
}

void SessionImpl::setMergeTrackersEnabled(const bool enabled)
{
    updateSetting(m_isMergeTrackersEnabled, enabled);
}

bool SessionImpl::isStartPaused() const
{
    return m_startPaused.get(false);
}

void SessionImpl::setStartPaused(const bool value)
{
    m_startPaused.setValue(value);
}

TorrentContentRemoveOption SessionImpl::torrentContentRemoveOption() const
{
    return m_torrentContentRemoveOption.get();
}

void SessionImpl::setTorrentContentRemoveOption(const TorrentContentRemoveOption option)
{
    updateSetting(m_torrentContentRemoveOption, option);
}

bool SessionImpl::isRestored() const
{
    return m_isRestored;
}

bool SessionImpl::isPaused() const
{
    return m_isPaused;
}

// Torrent registry

Torrent *SessionImpl::getTorrent(const TorrentID &id) const
{
    return m_torrents.value(id);
}

Torrent *SessionImpl::findTorrent(const InfoHash &infoHash) const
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

QList<Torrent *> SessionImpl::torrents() const
{
    QList<Torrent *> result;
    result.reserve(m_torrents.size());
    for (TorrentImpl *torrent : std::as_const(m_torrents))
        result << torrent;
    return result;
}

qsizetype SessionImpl::torrentsCount() const
{
    return m_torrents.size();
}

bool SessionImpl::isKnownTorrent(const InfoHash &infoHash) const
{
    const bool isHybrid = infoHash.isHybrid();
    const auto id = TorrentID::fromInfoHash(infoHash);
    const auto altID = isHybrid ? TorrentID::fromSHA1Hash(infoHash.v1()) : TorrentID();

    if (m_loadingTorrents.contains(id) || (isHybrid && m_loadingTorrents.contains(altID)))
        return true;
    if (m_downloadedMetadata.contains(id) || (isHybrid && m_downloadedMetadata.contains(altID)))
        return true;
    return findTorrent(infoHash);
}

void SessionImpl::handleTorrentInfoHashChanged(TorrentImpl *torrent, const InfoHash &prevInfoHash)
{
    m_hybridTorrentsByAltID.insert(TorrentID::fromSHA1Hash(torrent->infoHash().v1()), torrent);

    const auto prevID = TorrentID::fromInfoHash(prevInfoHash);
    const TorrentID currentID = torrent->id();
    if (currentID != prevID)
    {
        m_torrents[currentID] = m_torrents.take(prevID);
        m_changedTorrentIDs[currentID] = prevID;
    }
}

void SessionImpl::handleTorrentResumeDataReady(TorrentImpl *torrent, const LoadTorrentParams &data)
{
    const TorrentID id = torrent->id();
    m_resumeDataStorage->store(id, data);

    // The record under the former ID goes only after the new one was handed over.
    const auto changedIDIter = m_changedTorrentIDs.constFind(id);
    if (changedIDIter != m_changedTorrentIDs.cend())
    {
        m_resumeDataStorage->remove(changedIDIter.value());
        m_changedTorrentIDs.erase(changedIDIter);
    }
}

bool SessionImpl::isListening() const
{
    return m_nativeSessionExtension->isSessionListening();
}

QString SessionImpl::lastExternalIPv4Address() const
{
    return m_lastExternalIPv4Address;
}

QString SessionImpl::lastExternalIPv6Address() const
{
    return m_lastExternalIPv6Address;
}

lt::session *SessionImpl::nativeSession() const
{
    return m_nativeSession.get();
}

// Calls of the torrent objects

void SessionImpl::handleTorrentNameChanged([[maybe_unused]] TorrentImpl *torrent)
{
}

void SessionImpl::handleTorrentSavePathChanged(TorrentImpl *torrent)
{
    emit torrentSavePathChanged(torrent);
}

void SessionImpl::handleTorrentCategoryChanged(TorrentImpl *torrent, const QString &oldCategory)
{
    emit torrentCategoryChanged(torrent, oldCategory);
}

void SessionImpl::handleTorrentTagAdded(TorrentImpl *torrent, const Tag &tag)
{
    emit torrentTagAdded(torrent, tag);
}

void SessionImpl::handleTorrentTagRemoved(TorrentImpl *torrent, const Tag &tag)
{
    emit torrentTagRemoved(torrent, tag);
}

void SessionImpl::handleTorrentSavingModeChanged(TorrentImpl *torrent)
{
    emit torrentSavingModeChanged(torrent);
}

void SessionImpl::handleTorrentTrackersChanged(TorrentImpl *torrent)
{
    emit trackersChanged(torrent);
}

void SessionImpl::handleTorrentChecked(TorrentImpl *torrent)
{
    emit torrentFinishedChecking(torrent);
}

void SessionImpl::handleTorrentResumeDataRequested([[maybe_unused]] TorrentImpl *torrent)
{
    ++m_numResumeData;
}

void SessionImpl::invokeAsync(std::function<void ()> job, std::function<void ()> onMainThread)
{
    // The destructor waits for the pool, so the session outlives every job.
    m_asyncWorker->start([this, job = std::move(job), onMainThread = std::move(onMainThread)]
    {
        job();
        if (onMainThread)
            QMetaObject::invokeMethod(this, onMainThread, Qt::QueuedConnection);
    });
}

Session *SessionImpl::session() const
{
    return const_cast<SessionImpl *>(this);
}

void SessionImpl::generateResumeData()
{
    for (TorrentImpl *torrent : std::as_const(m_torrents))
    {
        if (torrent->needSaveResumeData())
            torrent->requestResumeData();
    }
}

// Start-up

// Start-up: restoring the saved torrents

// What restoring needs between the batches of loaded records.
class SessionImpl::ResumeSessionContext final : public QObject
{
public:
    using QObject::QObject;

    ResumeDataStorage *sourceStorage = nullptr;
    ResumeDataStorageType storageType = ResumeDataStorageType::Legacy;
    QList<LoadedResumeData> pendingRecords;
    int inFlightCount = 0;
    qint64 totalCount = 0;
    qint64 doneCount = 0;
    bool isLoadingFinished = false;
    bool isDrainQueued = false;
    bool isFinishing = false;
    // Records of the source store that did not reach the configured one.
    int unmovedCount = 0;
    QSet<TorrentID> announcedIDs;
    QSet<TorrentID> supersededIDs;
    QSet<QString> recoveredCategories;
};

void SessionImpl::prepareStartup()
{
    const Path dataFolder = specialFolderLocation(SpecialFolder::Data);
    const Path dbPath = dataFolder / Path(u"torrents.db"_s);
    const Path bencodePath = dataFolder / Path(u"BT_backup"_s);
    const bool dbExists = dbPath.exists();

    auto *context = new ResumeSessionContext(this);
    context->storageType = resumeDataStorageType();

    // After a switch of the store type the other store is read once and
    // every torrent is written into the configured one; the other store is
    // then set aside (finishStartup), so it is never read again. A fresh
    // profile has no folder to migrate from.
    if (context->storageType == ResumeDataStorageType::SQLite)
    {
        // The folder may be a leftover of an older build that kept it after
        // a switch, so it is a source only for a new database or for one
        // whose migration did not finish (the marker is still there).
        const Path marker = migrationMarkerPath(dbPath);
        const bool migrate = Utils::Fs::isDir(bencodePath) && (!dbExists || marker.exists());
        if (migrate)
        {
            if (const auto result = Utils::IO::saveToFile(marker, QByteArray()); !result)
            {
                LogMsg(tr("Couldn't mark the resume data migration as started. Path: \"%1\". Error: \"%2\"")
                        .arg(marker.toString(), result.error()), Log::Warning);
            }
            Utils::Fs::syncFolder(dataFolder);
            m_migrationMarker = marker;
        }
        m_resumeDataStorage = new DBResumeDataStorage(dbPath, this);
        context->sourceStorage = migrate ? new BencodeResumeDataStorage(bencodePath, this) : m_resumeDataStorage;
    }
    else
    {
        m_resumeDataStorage = new BencodeResumeDataStorage(bencodePath, this);
        context->sourceStorage = dbExists ? new DBResumeDataStorage(dbPath, this) : m_resumeDataStorage;
    }

    connect(context->sourceStorage, &ResumeDataStorage::loadStarted, context
            , [this, context](const QList<TorrentID> &torrents)
    {
        context->totalCount = torrents.size();
        context->announcedIDs = QSet<TorrentID>(torrents.cbegin(), torrents.cend());
        drainLoadedResumeData(context);
    });
    connect(context->sourceStorage, &ResumeDataStorage::loadFinished, context, [context]
    {
        context->isLoadingFinished = true;
    });
    connect(this, &SessionImpl::addTorrentAlertsReceived, context, [this, context](const qsizetype alertsCount)
    {
        context->inFlightCount -= alertsCount;
        context->doneCount += alertsCount;

        if (!context->isDrainQueued)
        {
            QMetaObject::invokeMethod(context, [this, context] { drainLoadedResumeData(context); }, Qt::QueuedConnection);
            context->isDrainQueued = true;
        }

        if (!m_refreshEnqueued)
        {
            m_nativeSession->post_torrent_updates();
            m_refreshEnqueued = true;
        }

        if (context->totalCount > 0)
            emit startupProgressUpdated(static_cast<int>((context->doneCount * 100.0) / context->totalCount));
    });

    context->sourceStorage->loadAll();
}

void SessionImpl::drainLoadedResumeData(ResumeSessionContext *context)
{
    context->isDrainQueued = false;
    if (context->isFinishing)
        return;

    const int inFlightAtEntry = context->inFlightCount;
    int handledCount = 0;
    // Only so many torrents wait for the engine at a time, so a large store
    // floods neither the engine's add queue nor the alert queue.
    while (context->inFlightCount < MAX_PROCESSING_RESUMEDATA_COUNT)
    {
        if (context->pendingRecords.isEmpty())
            context->pendingRecords = context->sourceStorage->fetchLoadedResumeData();

        if (context->pendingRecords.isEmpty())
        {
            if (context->inFlightCount == 0)
            {
                if (context->isLoadingFinished)
                {
                    finishStartup(context);
                }
                else if (!context->isDrainQueued)
                {
                    // Polls the store once per event-loop pass until records
                    // arrive or loading ends.
                    QMetaObject::invokeMethod(context, [this, context] { drainLoadedResumeData(context); }, Qt::QueuedConnection);
                    context->isDrainQueued = true;
                }
            }
            break;
        }

        restoreLoadedTorrent(context);
        ++handledCount;
    }

    // Records handled here that never went to the engine: failures and drops.
    context->doneCount += handledCount + inFlightAtEntry - context->inFlightCount;
}

void SessionImpl::restoreLoadedTorrent(ResumeSessionContext *context)
{
    const LoadedResumeData loadedResumeData = context->pendingRecords.takeFirst();
    TorrentID torrentID = loadedResumeData.torrentID;

    if (context->supersededIDs.contains(torrentID))
        return;

    if (!loadedResumeData.result)
    {
        LogMsg(tr("Failed to resume torrent. Torrent: \"%1\". Reason: \"%2\"")
                .arg(torrentID.toString(), loadedResumeData.result.error()), Log::Critical);
        ++context->unmovedCount;
        return;
    }

    LoadTorrentParams resumeData = *loadedResumeData.result;
    bool needStore = false;
    // A record of the same torrent under its older ID: removed only after the
    // record under the current ID has been handed to the store.
    std::optional<TorrentID> obsoleteID;

    const InfoHash infoHash = resumeData.nativeParams.ti
            ? InfoHash(resumeData.nativeParams.ti->info_hashes()) : InfoHash(resumeData.nativeParams.info_hashes);
    const bool isHybrid = infoHash.isHybrid();
    const auto torrentIDv2 = TorrentID::fromInfoHash(infoHash);
    const auto torrentIDv1 = TorrentID::fromSHA1Hash(infoHash.v1());

    if (torrentID == torrentIDv2)
    {
        if (isHybrid && context->announcedIDs.contains(torrentIDv1))
        {
            // The same hybrid torrent was also saved under its older ID.
            if (!resumeData.nativeParams.ti)
            {
                if (const LoadResumeDataResult v1Result = context->sourceStorage->load(torrentIDv1))
                    resumeData.nativeParams.ti = v1Result->nativeParams.ti;
            }

            obsoleteID = torrentIDv1;
            context->supersededIDs.insert(torrentIDv1);
        }
    }
    else if (torrentID == torrentIDv1)
    {
        // Saved under the version 1 ID before the version 2 hash was known.
        torrentID = torrentIDv2;
        needStore = true;
        obsoleteID = torrentIDv1;

        if (context->announcedIDs.contains(torrentIDv2))
        {
            context->supersededIDs.insert(torrentIDv2);
            if (const LoadResumeDataResult v2Result = context->sourceStorage->load(torrentIDv2))
            {
                const std::shared_ptr<lt::torrent_info> metadata = resumeData.nativeParams.ti;
                resumeData = *v2Result;
                if (!resumeData.nativeParams.ti)
                    resumeData.nativeParams.ti = metadata;
            }
        }
    }
    else
    {
        LogMsg(tr("Failed to resume torrent: inconsistent torrent ID is detected. Torrent: \"%1\"")
                .arg(torrentID.toString()), Log::Warning);
        ++context->unmovedCount;
        return;
    }

    if (m_resumeDataStorage != context->sourceStorage)
    {
        needStore = true;
    }
    else if (!needStore && m_needUpgradeDownloadPath && isTempPathEnabled() && !resumeData.useAutoTMM)
    {
        // Older versions kept no download path per torrent: the temporary path was implied.
        resumeData.downloadPath = tempPath();
        needStore = true;
    }

    if (needStore)
        m_resumeDataStorage->store(torrentID, resumeData);
    if (obsoleteID)
        m_resumeDataStorage->remove(*obsoleteID);

    const QString category = resumeData.category;
    if (!category.isEmpty() && (context->recoveredCategories.contains(category) || !m_categories.contains(category)))
    {
        bool isRecovered = context->recoveredCategories.contains(category);
        if (!isRecovered)
        {
            if (addCategory(category, {}))
            {
                context->recoveredCategories.insert(category);
                isRecovered = true;
                LogMsg(tr("Detected inconsistent data: category is missing from the configuration file."
                        " Category will be recovered but its settings will be reset to default."
                        " Torrent: \"%1\". Category: \"%2\"").arg(torrentID.toString(), category), Log::Warning);
            }
            else
            {
                resumeData.category.clear();
                LogMsg(tr("Detected inconsistent data: invalid category. Torrent: \"%1\". Category: \"%2\"")
                        .arg(torrentID.toString(), category), Log::Warning);
            }
        }

        // The recovered category's default paths may not be where the data is.
        if (isRecovered && resumeData.useAutoTMM)
        {
            const Path storageLocation {resumeData.nativeParams.save_path};
            if ((storageLocation != categorySavePath(category)) && (storageLocation != categoryDownloadPath(category)))
            {
                resumeData.useAutoTMM = false;
                resumeData.savePath = storageLocation;
                resumeData.downloadPath = {};
                LogMsg(tr("Detected mismatch between the save paths of the recovered category and the current save path"
                        " of the torrent. Torrent is now switched to Manual mode. Torrent: \"%1\". Category: \"%2\"")
                        .arg(torrentID.toString(), category), Log::Warning);
            }
        }
    }

    const TagSet tags = resumeData.tags;
    for (const Tag &tag : tags)
    {
        if (hasTag(tag))
            continue;

        if (addTag(tag))
        {
            LogMsg(tr("Detected inconsistent data: tag is missing from the configuration file. Tag will be recovered. Torrent: \"%1\". Tag: \"%2\"")
                    .arg(torrentID.toString(), tag.toString()), Log::Warning);
        }
        else
        {
            resumeData.tags.remove(tag);
            LogMsg(tr("Detected inconsistent data: invalid tag. Torrent: \"%1\". Tag: \"%2\"")
                    .arg(torrentID.toString(), tag.toString()), Log::Warning);
        }
    }

    // Owned by the engine's torrent plug-in from here on.
    resumeData.nativeParams.userdata = lt::client_data_t(new TorrentExtensionData);

    m_loadingTorrents.insert(torrentID, resumeData);
    if (isHybrid)
        m_hybridTorrentsByAltID.insert(torrentIDv1, nullptr);
    m_nativeSession->async_add_torrent(resumeData.nativeParams);
    ++context->inFlightCount;
}

void SessionImpl::finishStartup(ResumeSessionContext *context)
{
    context->isFinishing = true;

    if (context->sourceStorage != m_resumeDataStorage)
    {
        if (isQueueingSystemEnabled())
            saveTorrentsQueue();

        // The source is set aside only once every migrated record is on
        // disk: until then it stays in place, to be migrated again after a
        // crash. The report comes from the store's writer thread.
        m_migrationSourceStorage = context->sourceStorage;
        m_migrationUnmovedCount = context->unmovedCount;
        connect(m_resumeDataStorage, &ResumeDataStorage::flushed, this, [this](const int failedWriteCount)
        {
            m_migrationFailedWriteCount = failedWriteCount;
            QMetaObject::invokeMethod(this, &SessionImpl::retireMigrationSource, Qt::QueuedConnection);
        }, static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
        m_resumeDataStorage->flush();
    }

    context->deleteLater();
    connect(context, &QObject::destroyed, this, &SessionImpl::completeStartup);
}

void SessionImpl::retireMigrationSource()
{
    ResumeDataStorage *sourceStorage = std::exchange(m_migrationSourceStorage, nullptr);
    if (!sourceStorage)
        return;

    const Path sourcePath = sourceStorage->path();
    // Closes the database or stops the folder's writer before the rename.
    delete sourceStorage;

    // Every migrated record is on disk (or counted as failed): a crash from
    // here on must not make the next start migrate again.
    if (!m_migrationMarker.isEmpty())
    {
        Utils::Fs::removeFile(std::exchange(m_migrationMarker, {}));
        Utils::Fs::syncFolder(sourcePath.parentPath());
    }

    // Nothing is deleted: what could not be moved stays readable there.
    const int unmovedCount = m_migrationUnmovedCount + m_migrationFailedWriteCount;
    const nonstd::expected<Path, QString> renamed = renameAside(sourcePath);
    if (!renamed)
    {
        LogMsg(tr("Couldn't rename the resume data storage that torrents were moved from. Path: \"%1\". Error: \"%2\"")
                .arg(sourcePath.toString(), renamed.error()), Log::Critical);
        return;
    }

    LogMsg(tr("Torrents were moved to the configured resume data storage; the previous storage was renamed to \"%1\"."
            " Records that could not be moved: %2").arg(renamed->toString(), QString::number(unmovedCount)), Log::Warning);
}

void SessionImpl::completeStartup()
{
    if (!m_isPaused)
        m_nativeSession->resume();

    // An outstanding status answer re-arms the refresh by itself.
    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();

    m_statisticsLastUpdateTimer.start();

    connect(m_resumeDataTimer, &QTimer::timeout, this, &SessionImpl::generateResumeData);
    if (const int interval = saveResumeDataInterval(); interval > 0)
    {
        m_resumeDataTimer->setInterval(std::chrono::minutes(interval));
        m_resumeDataTimer->start();
    }

    auto *wakeupCheckTimer = new QTimer(this);
    connect(wakeupCheckTimer, &QTimer::timeout, this, &SessionImpl::checkWakeup);
    m_wakeupCheckTimestamp.start();
    wakeupCheckTimer->start(std::chrono::seconds(30));

    m_isRestored = true;
    emit startupProgressUpdated(100);
    emit restored();
}

void SessionImpl::findIncompleteFiles(const TorrentInfo &torrentInfo, const Path &savePath
        , const Path &downloadPath, const PathList &filePaths) const
{
    const auto searchId = TorrentID::fromInfoHash(torrentInfo.infoHash());
    const PathList originalFileNames = filePaths.isEmpty() ? torrentInfo.filePaths() : filePaths;
    // Read here: the search runs on the I/O thread, which must not read
    // what the main thread writes.
    const bool appendExtension = isAddExtensionToIncompleteFilesEnabled();
    QMetaObject::invokeMethod(m_fileSearcher
            , [searcher = m_fileSearcher, searchId, originalFileNames, savePath, downloadPath, appendExtension]
    {
        searcher->search(searchId, originalFileNames, savePath, downloadPath, appendExtension);
    });
}

void SessionImpl::fileSearchFinished(const TorrentID &id, const Path &savePath, const PathList &fileNames)
{
    if (TorrentImpl *torrent = m_torrents.value(id))
    {
        torrent->handleFileSearchFinished(savePath, fileNames);
        return;
    }

    // A late answer of a search made for a torrent removed since must not
    // hand a loading torrent to the engine a second time.
    const auto loadingTorrentsIter = m_loadingTorrents.find(id);
    if ((loadingTorrentsIter == m_loadingTorrents.end()) || !m_loadingTorrentsAwaitingSearch.remove(id))
        return;

    LoadTorrentParams &params = loadingTorrentsIter.value();
    lt::add_torrent_params &p = params.nativeParams;

    p.save_path = savePath.toString().toStdString();
    const TorrentInfo torrentInfo {*p.ti};
    const QList<lt::file_index_t> nativeIndexes = torrentInfo.nativeIndexes();
    const qsizetype count = std::min(fileNames.size(), nativeIndexes.size());
    for (qsizetype i = 0; i < count; ++i)
        p.renamed_files[nativeIndexes[i]] = fileNames[i].toString().toStdString();

    m_nativeSession->async_add_torrent(p);
}

void SessionImpl::saveTorrentsQueue()
{
    QList<TorrentID> queue;
    for (const TorrentImpl *torrent : std::as_const(m_torrents))
    {
        const int queuePos = torrent->queuePosition();
        if (queuePos < 0)
            continue;

        if (queuePos >= queue.size())
            queue.resize(queuePos + 1);
        queue[queuePos] = torrent->id();
    }

    m_resumeDataStorage->storeQueue(queue);
    m_needSaveTorrentsQueue = false;
}

// Adding torrents

bool SessionImpl::addTorrent(const TorrentDescriptor &source, const AddTorrentParams &params)
{
    if (!isRestored())
        return false;

    const bool hasMetadata = source.info().has_value();
    const InfoHash infoHash = source.infoHash();
    const bool isHybrid = infoHash.isHybrid();
    const auto id = TorrentID::fromInfoHash(infoHash);
    const auto altID = isHybrid ? TorrentID::fromSHA1Hash(infoHash.v1()) : TorrentID();

    if (m_loadingTorrents.contains(id) || (isHybrid && m_loadingTorrents.contains(altID)))
        return false;

    if (Torrent *torrent = findTorrent(infoHash))
    {
        if (hasMetadata)
            torrent->setMetadata(*source.info());

        QString result;
        if (!isMergeTrackersEnabled())
        {
            result = tr("Merging of trackers is disabled");
        }
        else if (torrent->isPrivate() || (hasMetadata && source.info()->isPrivate()))
        {
            result = tr("Trackers cannot be merged because it is a private torrent");
        }
        else
        {
            torrent->addTrackers(source.trackers());
            torrent->addUrlSeeds(source.urlSeeds());
            result = tr("Trackers are merged from new source");
        }

        LogMsg(tr("Detected an attempt to add a duplicate torrent. Existing torrent: %1. Result: %2")
                .arg(torrent->name(), result));
        return false;
    }

    if (hasMetadata)
    {
        // File paths and priorities address files by index: a longer list,
        // or a path leading out of the torrent's folder, is not taken.
        const int filesCount = source.info()->filesCount();
        QString reason;
        if ((params.filePaths.size() > filesCount) || (params.filePriorities.size() > filesCount))
            reason = tr("more file paths or priorities than the torrent has files");
        else if (!std::all_of(params.filePaths.cbegin(), params.filePaths.cend(), isSafeRelativePath))
            reason = tr("a file path leads out of the torrent's folder");

        if (!reason.isEmpty())
        {
            LogMsg(tr("Refused to add torrent. Torrent: \"%1\". Reason: \"%2\"").arg(source.info()->name(), reason)
                    , Log::Warning);
            return false;
        }
    }

    LoadTorrentParams loadTorrentParams = buildLoadTorrentParams(params);
    lt::add_torrent_params &p = loadTorrentParams.nativeParams;
    p = source.ltAddTorrentParams();

    const Path actualSavePath = loadTorrentParams.useAutoTMM
            ? categorySavePath(loadTorrentParams.category) : loadTorrentParams.savePath;
    bool isFindingIncompleteFiles = false;

    if (!hasMetadata)
    {
        if (loadTorrentParams.name.isEmpty() && !p.name.empty())
            loadTorrentParams.name = QString::fromStdString(p.name);
    }
    else
    {
        const TorrentInfo &torrentInfo = *source.info();

        // Metadata is already here: such a torrent is added stopped instead.
        if (loadTorrentParams.stopCondition == Torrent::StopCondition::MetadataReceived)
        {
            loadTorrentParams.stopped = true;
            loadTorrentParams.stopCondition = Torrent::StopCondition::None;
        }

        PathList filePaths = params.filePaths;
        if (filePaths.isEmpty())
        {
            filePaths = torrentInfo.filePaths();
            if (loadTorrentParams.contentLayout != TorrentContentLayout::Original)
            {
                const Path rootFolder = Path::findRootFolder(filePaths);
                const TorrentContentLayout originalLayout = rootFolder.isEmpty()
                        ? TorrentContentLayout::NoSubfolder : TorrentContentLayout::Subfolder;
                if (loadTorrentParams.contentLayout != originalLayout)
                {
                    if (loadTorrentParams.contentLayout == TorrentContentLayout::NoSubfolder)
                        Path::stripRootFolder(filePaths);
                    else if (!filePaths.isEmpty())
                        Path::addRootFolder(filePaths, filePaths.at(0).removeExtension());
                }
            }
        }

        if (loadTorrentParams.name.isEmpty())
        {
            QString contentName = Path::findRootFolder(filePaths).toString();
            if (contentName.isEmpty() && (filePaths.size() == 1))
                contentName = filePaths.at(0).filename();

            if (!contentName.isEmpty() && (contentName != torrentInfo.name()))
                loadTorrentParams.name = contentName;
        }

        const QList<lt::file_index_t> nativeIndexes = torrentInfo.nativeIndexes();

        QList<DownloadPriority> priorities = params.filePriorities;
        if (priorities.isEmpty() && isExcludedFileNamesEnabled())
            filterExcludedFiles(filePaths, priorities);

        if (!loadTorrentParams.hasSeedStatus)
        {
            const Path actualDownloadPath = loadTorrentParams.useAutoTMM
                    ? categoryDownloadPath(loadTorrentParams.category) : loadTorrentParams.downloadPath;
            findIncompleteFiles(torrentInfo, actualSavePath, actualDownloadPath, filePaths);
            isFindingIncompleteFiles = true;
        }
        else
        {
            for (qsizetype i = 0; i < filePaths.size(); ++i)
                p.renamed_files[nativeIndexes[i]] = filePaths[i].toString().toStdString();
        }

        p.file_priorities = std::vector<lt::download_priority_t>(static_cast<std::size_t>(p.ti->num_files()), NORMAL_PRIORITY);
        for (qsizetype i = 0; i < std::min(priorities.size(), nativeIndexes.size()); ++i)
        {
            p.file_priorities[static_cast<std::size_t>(static_cast<int>(nativeIndexes[i]))]
                    = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(priorities[i]));
        }
    }

    p.save_path = actualSavePath.toString().toStdString();

    // A private torrent keeps to its own trackers; without metadata its
    // privacy cannot be told yet.
    if (!(hasMetadata && p.ti->priv()))
    {
        if (isAddTrackersEnabled())
            appendTrackerEntries(p, m_additionalTrackerEntries);
        if (isAddTrackersFromURLEnabled())
            appendTrackerEntries(p, m_additionalTrackerEntriesFromURL);
    }

    p.upload_limit = params.uploadLimit;
    p.download_limit = params.downloadLimit;
    p.storage_mode = isPreallocationEnabled() ? lt::storage_mode_allocate : lt::storage_mode_sparse;

    if (params.sequential)
        p.flags |= lt::torrent_flags::sequential_download;
    else
        p.flags &= ~lt::torrent_flags::sequential_download;

    if (params.skipChecking)
        p.flags |= lt::torrent_flags::seed_mode;
    else
        p.flags &= ~lt::torrent_flags::seed_mode;

    // A normal add goes through the engine's queue; a forced start does not.
    const bool isAutoManaged = !loadTorrentParams.stopped
            && (loadTorrentParams.operatingMode == TorrentOperatingMode::AutoManaged);
    if (loadTorrentParams.stopped || isAutoManaged)
        p.flags |= lt::torrent_flags::paused;
    else
        p.flags &= ~lt::torrent_flags::paused;
    if (isAutoManaged)
        p.flags |= lt::torrent_flags::auto_managed;
    else
        p.flags &= ~lt::torrent_flags::auto_managed;

    p.flags |= lt::torrent_flags::duplicate_is_error;

    p.added_time = std::time(nullptr);
    p.max_connections = maxConnectionsPerTorrent();
    p.max_uploads = maxUploadsPerTorrent();

    // Owned by the engine's torrent plug-in once the engine takes the torrent.
    p.userdata = lt::client_data_t(new TorrentExtensionData);

    m_loadingTorrents.insert(id, loadTorrentParams);
    if (isHybrid)
        m_hybridTorrentsByAltID.insert(altID, nullptr);

    // With a search for present files the engine is asked once it has ended.
    if (isFindingIncompleteFiles)
        m_loadingTorrentsAwaitingSearch.insert(id);
    else
        m_nativeSession->async_add_torrent(p);

    return true;
}

LoadTorrentParams SessionImpl::buildLoadTorrentParams(const AddTorrentParams &addTorrentParams)
{
    LoadTorrentParams loadTorrentParams;

    loadTorrentParams.name = addTorrentParams.name;
    loadTorrentParams.firstLastPiecePriority = addTorrentParams.firstLastPiecePriority;
    loadTorrentParams.hasSeedStatus = addTorrentParams.skipChecking;
    loadTorrentParams.contentLayout = addTorrentParams.contentLayout.value_or(torrentContentLayout());
    loadTorrentParams.operatingMode = addTorrentParams.addForced
            ? TorrentOperatingMode::Forced : TorrentOperatingMode::AutoManaged;
    loadTorrentParams.stopped = addTorrentParams.addStopped.value_or(isAddTorrentStopped());
    loadTorrentParams.stopCondition = addTorrentParams.stopCondition.value_or(torrentStopCondition());
    loadTorrentParams.addToTopOfQueue = addTorrentParams.addToQueueTop.value_or(isAddTorrentToTopOfQueue());
    loadTorrentParams.ratioLimit = addTorrentParams.ratioLimit;
    loadTorrentParams.seedingTimeLimit = addTorrentParams.seedingTimeLimit;
    loadTorrentParams.inactiveSeedingTimeLimit = addTorrentParams.inactiveSeedingTimeLimit;
    loadTorrentParams.shareLimitAction = addTorrentParams.shareLimitAction;
    loadTorrentParams.sslParameters = addTorrentParams.sslParameters;

    // A category that cannot be created is dropped: the torrent is added
    // without one.
    const QString category = addTorrentParams.category;
    if (!category.isEmpty() && (m_categories.contains(category) || addCategory(category, {})))
        loadTorrentParams.category = category;

    const Path defaultSavePath = suggestedSavePath(loadTorrentParams.category, addTorrentParams.useAutoTMM);
    const Path defaultDownloadPath = suggestedDownloadPath(loadTorrentParams.category, addTorrentParams.useAutoTMM);

    loadTorrentParams.useAutoTMM = addTorrentParams.useAutoTMM.value_or(
            addTorrentParams.savePath.isEmpty() && addTorrentParams.downloadPath.isEmpty() && !isAutoTMMDisabledByDefault());

    if (!loadTorrentParams.useAutoTMM)
    {
        if (addTorrentParams.savePath.isAbsolute())
            loadTorrentParams.savePath = addTorrentParams.savePath;
        else
            loadTorrentParams.savePath = defaultSavePath / addTorrentParams.savePath;

        const bool useDownloadPath = addTorrentParams.useDownloadPath.value_or(
                !addTorrentParams.downloadPath.isEmpty() || isTempPathEnabled());
        if (useDownloadPath)
        {
            if (addTorrentParams.downloadPath.isAbsolute())
            {
                loadTorrentParams.downloadPath = addTorrentParams.downloadPath;
            }
            else
            {
                const Path basePath = !defaultDownloadPath.isEmpty() ? defaultDownloadPath : tempPath();
                loadTorrentParams.downloadPath = basePath / addTorrentParams.downloadPath;
            }
        }
    }

    for (const Tag &tag : addTorrentParams.tags)
    {
        if (hasTag(tag) || addTag(tag))
            loadTorrentParams.tags.insert(tag);
    }

    return loadTorrentParams;
}

void SessionImpl::handleAddTorrentAlert(const lt::add_torrent_alert *alert)
{
    // Every answer counts, failed ones included: restoring relies on it.
    ++m_receivedAddTorrentAlertsCount;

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
        const auto torrentID = TorrentID::fromInfoHash(infoHash);

        if (infoHash.isHybrid())
            m_hybridTorrentsByAltID.remove(TorrentID::fromSHA1Hash(infoHash.v1()));

        if (const auto loadingTorrentsIter = m_loadingTorrents.find(torrentID)
            ; loadingTorrentsIter != m_loadingTorrents.end())
        {
            emit addTorrentFailed(infoHash, msg);
            m_loadingTorrents.erase(loadingTorrentsIter);
        }
        else if (m_downloadedMetadata.remove(torrentID) && infoHash.isHybrid())
        {
            m_downloadedMetadata.remove(TorrentID::fromSHA1Hash(infoHash.v1()));
        }

        return;
    }

    const InfoHash infoHash {alert->handle.info_hashes()};
    const auto torrentID = TorrentID::fromInfoHash(infoHash);

    if (const auto loadingTorrentsIter = m_loadingTorrents.find(torrentID)
        ; loadingTorrentsIter != m_loadingTorrents.end())
    {
        const LoadTorrentParams params = loadingTorrentsIter.value();
        m_loadingTorrents.erase(loadingTorrentsIter);

        Torrent *torrent = instantiateTorrent(alert->handle, params);
        m_loadedTorrents.append(torrent);
    }
    else if (m_downloadedMetadata.contains(torrentID))
    {
        m_downloadedMetadata[torrentID] = alert->handle;
        if (infoHash.isHybrid())
            m_downloadedMetadata[TorrentID::fromSHA1Hash(infoHash.v1())] = alert->handle;
    }
}

TorrentImpl *SessionImpl::instantiateTorrent(const lt::torrent_handle &nativeHandle, const LoadTorrentParams &params)
{
    auto *const torrent = new TorrentImpl(this, m_nativeSession.get(), nativeHandle, params, this);
    m_torrents.insert(torrent->id(), torrent);
    if (const InfoHash infoHash = torrent->infoHash(); infoHash.isHybrid())
        m_hybridTorrentsByAltID.insert(TorrentID::fromSHA1Hash(infoHash.v1()), torrent);

    // Restored torrents are where they were and were exported already.
    if (isRestored())
    {
        if (params.addToTopOfQueue)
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
    }
    else
    {
        LogMsg(tr("Restored torrent. Torrent: \"%1\"").arg(torrent->name()));
    }

    if (torrent->hasError())
        LogMsg(tr("Torrent errored. Torrent: \"%1\". Error: \"%2\"").arg(torrent->name(), torrent->error()), Log::Warning);

    return torrent;
}

// Status refresh and periodic work

void SessionImpl::enqueueRefresh()
{
    // The interval is read at each arming: a change applies to the next cycle.
    QTimer::singleShot(refreshInterval(), Qt::CoarseTimer, this, [this]
    {
        m_nativeSession->post_torrent_updates();
        m_nativeSession->post_session_stats();

        if (m_torrentsQueueChanged)
        {
            m_torrentsQueueChanged = false;
            m_needSaveTorrentsQueue = true;
        }
    });

    m_refreshEnqueued = true;
}

void SessionImpl::checkWakeup()
{
    // A gap far beyond the timer's period means the machine was asleep.
    if (m_wakeupCheckTimestamp.elapsed() > 100000)
    {
        LogMsg(tr("System wake-up event detected. Re-announcing to all the trackers..."));
        reannounceToAllTrackers();
    }

    m_wakeupCheckTimestamp.start();
}

// Pause, resume and run-state events

void SessionImpl::pause()
{
    if (m_isPaused)
        return;

    // While restoring the engine is still paused; only the wish is kept.
    if (isRestored())
    {
        m_nativeSession->pause();

        for (TorrentImpl *torrent : std::as_const(m_torrents))
            resetTrackerEntryStatuses(torrent);
    }

    m_isPaused = true;
    emit paused();
}

void SessionImpl::resume()
{
    if (!m_isPaused)
        return;

    if (isRestored())
        m_nativeSession->resume();

    m_isPaused = false;
    emit resumed();
}

void SessionImpl::handleTorrentStarted(TorrentImpl *torrent)
{
    LogMsg(tr("Torrent resumed. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentStarted(torrent);
}

// A stopped torrent announces nothing: its trackers lose their statuses.
void SessionImpl::resetTrackerEntryStatuses(TorrentImpl *torrent)
{
    torrent->resetTrackerEntryStatuses();

    const QList<TrackerEntryStatus> trackers = torrent->trackers();
    QHash<QString, TrackerEntryStatus> updatedTrackers;
    updatedTrackers.reserve(trackers.size());
    for (const TrackerEntryStatus &status : trackers)
        updatedTrackers.insert(status.url, status);
    emit trackerEntryStatusesUpdated(torrent, updatedTrackers);
}

void SessionImpl::handleTorrentStopped(TorrentImpl *torrent)
{
    resetTrackerEntryStatuses(torrent);

    LogMsg(tr("Torrent stopped. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentStopped(torrent);
}

void SessionImpl::handleTorrentFinished(TorrentImpl *torrent)
{
    m_pendingFinishedTorrents.append(torrent);
}

void SessionImpl::processFinishedTorrents()
{
    if (m_pendingFinishedTorrents.isEmpty())
        return;

    const QList<QPointer<TorrentImpl>> finishedTorrents = std::exchange(m_pendingFinishedTorrents, {});
    for (const QPointer<TorrentImpl> &torrent : finishedTorrents)
    {
        // A torrent removed since it finished is skipped.
        if (!torrent)
            continue;

        LogMsg(tr("Torrent download finished. Torrent: \"%1\"").arg(torrent->name()));
        emit torrentFinished(torrent);

        if (!torrent)
            continue;

        if (const Path exportPath = finishedTorrentExportDirectory(); !exportPath.isEmpty())
            exportTorrentFile(torrent, exportPath);

        processTorrentShareLimits(torrent);
    }

    for (const TorrentImpl *torrent : std::as_const(m_torrents))
    {
        if (!(torrent->isFinished() || torrent->isStopped() || torrent->isErrored()))
            return;
    }

    emit allTorrentsFinished();
}

// Torrent file export

void SessionImpl::exportTorrentFile(const Torrent *torrent, const Path &folderPath)
{
    if (!folderPath.exists() && !Utils::Fs::mkpath(folderPath))
        return;

    // Never replaces a file: the first free name by counting.
    const QString validName = Utils::Fs::toValidFileName(torrent->name(), u" "_s);
    Path newTorrentPath = folderPath / Path(u"%1.torrent"_s.arg(validName));
    int counter = 0;
    while (newTorrentPath.exists())
    {
        ++counter;
        newTorrentPath = folderPath / Path(u"%1 %2.torrent"_s.arg(validName, QString::number(counter)));
    }

    const nonstd::expected<void, QString> result = torrent->exportToFile(newTorrentPath);
    if (!result)
    {
        LogMsg(tr("Failed to export torrent. Torrent: \"%1\". Destination: \"%2\". Reason: \"%3\"")
                .arg(torrent->name(), newTorrentPath.toString(), result.error()), Log::Warning);
    }
}

void SessionImpl::handleTorrentMetadataReceived(TorrentImpl *torrent)
{
    if (const Path exportDirectory = torrentExportDirectory(); !exportDirectory.isEmpty())
        exportTorrentFile(torrent, exportDirectory);

    emit torrentMetadataReceived(torrent);
}

// Session statistics

namespace
{
    // The engine counters the statistics are made of, in the order of
    // SessionImpl::m_metricIndices.
    enum MetricIndex
    {
        NetHasIncomingConnections,
        NetSentPayloadBytes,
        NetRecvPayloadBytes,
        NetSentBytes,
        NetRecvBytes,
        NetSentIPOverheadBytes,
        NetRecvIPOverheadBytes,
        NetSentTrackerBytes,
        NetRecvTrackerBytes,
        NetRecvRedundantBytes,
        NetRecvFailedBytes,
        PeerNumPeersConnected,
        PeerNumPeersUpDisk,
        PeerNumPeersDownDisk,
        DHTBytesIn,
        DHTBytesOut,
        DHTNodes,
        DiskBlocksInUse,
        DiskNumWriteOps,
        DiskNumReadOps,
        DiskNumBlocksHashed,
        DiskQueuedDiskJobs,
        DiskJobTime,

        MetricCount
    };

    const char *const METRIC_NAMES[MetricCount] = {
        "net.has_incoming_connections",
        "net.sent_payload_bytes",
        "net.recv_payload_bytes",
        "net.sent_bytes",
        "net.recv_bytes",
        "net.sent_ip_overhead_bytes",
        "net.recv_ip_overhead_bytes",
        "net.sent_tracker_bytes",
        "net.recv_tracker_bytes",
        "net.recv_redundant_bytes",
        "net.recv_failed_bytes",
        "peer.num_peers_connected",
        "peer.num_peers_up_disk",
        "peer.num_peers_down_disk",
        "dht.dht_bytes_in",
        "dht.dht_bytes_out",
        "dht.dht_nodes",
        "disk.disk_blocks_in_use",
        "disk.num_write_ops",
        "disk.num_read_ops",
        "disk.num_blocks_hashed",
        "disk.queued_disk_jobs",
        "disk.disk_job_time"
    };

    const QString STATISTICS_FILE_NAME = u"Zendrix-data"_s;
    const QString STATISTICS_KEY = u"Stats/AllStats"_s;
}

void SessionImpl::initMetrics()
{
    static_assert(std::tuple_size_v<decltype(m_metricIndices)> == MetricCount);
    for (int i = 0; i < MetricCount; ++i)
        m_metricIndices[i] = lt::find_metric_idx(METRIC_NAMES[i]);
}

void SessionImpl::loadStatistics()
{
    const std::unique_ptr<QSettings> settings = Profile::instance()->applicationSettings(STATISTICS_FILE_NAME);
    const QVariantHash value = settings->value(STATISTICS_KEY).toHash();

    m_previouslyDownloaded = value.value(u"AlltimeDL"_s).toLongLong();
    m_previouslyUploaded = value.value(u"AlltimeUL"_s).toLongLong();
}

void SessionImpl::saveStatistics()
{
    if (!m_isStatisticsDirty)
        return;

    const QVariantHash stats {
        {u"AlltimeDL"_s, m_status.allTimeDownload},
        {u"AlltimeUL"_s, m_status.allTimeUpload}
    };
    // Written to its file when the settings object goes.
    Profile::instance()->applicationSettings(STATISTICS_FILE_NAME)->setValue(STATISTICS_KEY, stats);

    m_statisticsLastUpdateTimer.start();
    m_isStatisticsDirty = false;
}

void SessionImpl::handleSessionStatsAlert(const lt::session_stats_alert *alert)
{
    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();

    // The timestamps come from the wall clock: after it was set back,
    // reports are ignored until it passes the last one again.
    const qint64 interval = lt::total_microseconds(alert->timestamp() - m_statsLastTimestamp);
    if (interval <= 0)
        return;

    m_statsLastTimestamp = alert->timestamp();

    const lt::span<const std::int64_t> stats = alert->counters();
    const auto counter = [this, &stats](const MetricIndex index) -> qint64
    {
        const int nativeIndex = m_metricIndices[index];
        return ((nativeIndex >= 0) && (nativeIndex < stats.size())) ? stats[nativeIndex] : 0;
    };
    const auto rate = [interval](const qint64 current, const qint64 previous) -> qint64
    {
        return ((current - previous) * 1000000) / interval;
    };

    const qint64 recvPayload = counter(NetRecvPayloadBytes);
    const qint64 sentPayload = counter(NetSentPayloadBytes);
    const qint64 recvOverhead = counter(NetRecvIPOverheadBytes);
    const qint64 sentOverhead = counter(NetSentIPOverheadBytes);
    const qint64 totalRecv = counter(NetRecvBytes) + recvOverhead;
    const qint64 totalSent = counter(NetSentBytes) + sentOverhead;
    const qint64 dhtDownload = counter(DHTBytesIn);
    const qint64 dhtUpload = counter(DHTBytesOut);
    const qint64 trackerDownload = counter(NetRecvTrackerBytes);
    const qint64 trackerUpload = counter(NetSentTrackerBytes);

    m_status.payloadDownloadRate = rate(recvPayload, m_status.totalPayloadDownload);
    m_status.payloadUploadRate = rate(sentPayload, m_status.totalPayloadUpload);
    m_status.downloadRate = rate(totalRecv, m_status.totalDownload);
    m_status.uploadRate = rate(totalSent, m_status.totalUpload);
    m_status.ipOverheadDownloadRate = rate(recvOverhead, m_status.ipOverheadDownload);
    m_status.ipOverheadUploadRate = rate(sentOverhead, m_status.ipOverheadUpload);
    m_status.dhtDownloadRate = rate(dhtDownload, m_status.dhtDownload);
    m_status.dhtUploadRate = rate(dhtUpload, m_status.dhtUpload);
    m_status.trackerDownloadRate = rate(trackerDownload, m_status.trackerDownload);
    m_status.trackerUploadRate = rate(trackerUpload, m_status.trackerUpload);

    m_status.totalPayloadDownload = recvPayload;
    m_status.totalPayloadUpload = sentPayload;
    m_status.ipOverheadDownload = recvOverhead;
    m_status.ipOverheadUpload = sentOverhead;
    m_status.dhtDownload = dhtDownload;
    m_status.dhtUpload = dhtUpload;
    m_status.trackerDownload = trackerDownload;
    m_status.trackerUpload = trackerUpload;

    // The session totals only ever grow; growth is what gets saved.
    if (totalRecv > m_status.totalDownload)
    {
        m_status.totalDownload = totalRecv;
        m_isStatisticsDirty = true;
    }
    if (totalSent > m_status.totalUpload)
    {
        m_status.totalUpload = totalSent;
        m_isStatisticsDirty = true;
    }

    m_status.allTimeDownload = m_status.totalDownload + m_previouslyDownloaded;
    m_status.allTimeUpload = m_status.totalUpload + m_previouslyUploaded;

    m_status.hasIncomingConnections = static_cast<bool>(counter(NetHasIncomingConnections));
    m_status.totalWasted = counter(NetRecvFailedBytes) + counter(NetRecvRedundantBytes);
    m_status.diskReadQueue = counter(PeerNumPeersUpDisk);
    m_status.diskWriteQueue = counter(PeerNumPeersDownDisk);
    m_status.dhtNodes = counter(DHTNodes);
    m_status.peersCount = counter(PeerNumPeersConnected);

    if (const int saveInterval = saveStatisticsInterval(); saveInterval > 0)
    {
        if (m_statisticsLastUpdateTimer.isValid()
            && m_statisticsLastUpdateTimer.hasExpired(static_cast<qint64>(saveInterval) * 60 * 1000))
        {
            saveStatistics();
        }
    }

    m_cacheStatus.totalUsedBuffers = counter(DiskBlocksInUse);
    m_cacheStatus.jobQueueLength = counter(DiskQueuedDiskJobs);
    const qint64 totalJobs = counter(DiskNumReadOps) + counter(DiskNumWriteOps) + counter(DiskNumBlocksHashed);
    m_cacheStatus.averageJobTime = (totalJobs > 0) ? (counter(DiskJobTime) / totalJobs) : 0;

    emit statsUpdated();
}

const SessionStatus &SessionImpl::status() const
{
    return m_status;
}

const CacheStatus &SessionImpl::cacheStatus() const
{
    return m_cacheStatus;
}

// Reports of the torrents about their lists

void SessionImpl::handleTorrentTrackersAdded(TorrentImpl *torrent, const QList<TrackerEntry> &newTrackers)
{
    for (const TrackerEntry &newTracker : newTrackers)
        LogMsg(tr("Added tracker to torrent. Torrent: \"%1\". Tracker: \"%2\"").arg(torrent->name(), newTracker.url));
    emit trackersAdded(torrent, newTrackers);
}

void SessionImpl::handleTorrentTrackersRemoved(TorrentImpl *torrent, const QStringList &deletedTrackers)
{
    for (const QString &deletedTracker : deletedTrackers)
        LogMsg(tr("Removed tracker from torrent. Torrent: \"%1\". Tracker: \"%2\"").arg(torrent->name(), deletedTracker));
    emit trackersRemoved(torrent, deletedTrackers);
}

void SessionImpl::handleTorrentUrlSeedsAdded(TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds)
{
    for (const QUrl &newUrlSeed : newUrlSeeds)
        LogMsg(tr("Added URL seed to torrent. Torrent: \"%1\". URL: \"%2\"").arg(torrent->name(), newUrlSeed.toString()));
}

void SessionImpl::handleTorrentUrlSeedsRemoved(TorrentImpl *torrent, const QList<QUrl> &urlSeeds)
{
    for (const QUrl &urlSeed : urlSeeds)
        LogMsg(tr("Removed URL seed from torrent. Torrent: \"%1\". URL: \"%2\"").arg(torrent->name(), urlSeed.toString()));
}

// Storage moves: one runs in the engine at a time, the others wait in order.

namespace
{
    lt::move_flags_t toNativeMoveFlags(const StorageMoveMode mode)
    {
        switch (mode)
        {
        case StorageMoveMode::FailIfExists:
            return lt::move_flags_t::fail_if_exist;
        case StorageMoveMode::KeepExisting:
            return lt::move_flags_t::dont_replace;
        default:
            return lt::move_flags_t::always_replace_files;
        }
    }
}

bool SessionImpl::addMoveTorrentStorageJob(TorrentImpl *torrent, const Path &newPath, const StorageMoveMode mode
        , const StorageMoveContext context)
{
    const lt::torrent_handle torrentHandle = torrent->nativeHandle();
    const Path currentLocation = torrent->actualStorageLocation();
    const bool isMovingNow = !m_moveStorageQueue.isEmpty() && (m_moveStorageQueue.first().torrentHandle == torrentHandle);

    // A waiting job of the torrent gives way to the new request.
    if (m_moveStorageQueue.size() > 1)
    {
        const auto waitingJobIter = std::find_if((m_moveStorageQueue.begin() + 1), m_moveStorageQueue.end()
                , [&torrentHandle](const StorageMoveJob &job) { return job.torrentHandle == torrentHandle; });
        if (waitingJobIter != m_moveStorageQueue.end())
        {
            const StorageMoveJob cancelledJob = *waitingJobIter;
            m_moveStorageQueue.erase(waitingJobIter);
            torrent->handleMoveStorageJobFinished(currentLocation, cancelledJob.context, isMovingNow);
            LogMsg(tr("Torrent move canceled. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\"")
                    .arg(torrent->name(), currentLocation.toString(), cancelledJob.destination.toString()));
        }
    }

    if (isMovingNow)
    {
        if (m_moveStorageQueue.first().destination == newPath)
        {
            LogMsg(tr("Failed to enqueue torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: torrent is currently moving to the destination")
                    .arg(torrent->name(), currentLocation.toString(), newPath.toString()));
            return false;
        }
    }
    else if (currentLocation == newPath)
    {
        LogMsg(tr("Failed to enqueue torrent move. Torrent: \"%1\". Source: \"%2\" Destination: \"%3\". Reason: both paths point to the same location")
                .arg(torrent->name(), currentLocation.toString(), newPath.toString()));
        return false;
    }

    const StorageMoveJob moveStorageJob {torrentHandle, newPath, mode, context};
    m_moveStorageQueue.append(moveStorageJob);
    LogMsg(tr("Enqueued torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\"")
            .arg(torrent->name(), currentLocation.toString(), newPath.toString()));

    if (m_moveStorageQueue.size() == 1)
        startStorageMove(moveStorageJob);

    return true;
}

// The torrent may have been removed while its moves went on.
QString SessionImpl::moveJobTorrentName(const lt::torrent_handle &torrentHandle) const
{
    const auto id = TorrentID::fromInfoHash(torrentHandle.info_hashes());
    const TorrentImpl *torrent = m_torrents.value(id);
    return torrent ? torrent->name() : id.toString();
}

void SessionImpl::startStorageMove(const StorageMoveJob &job)
{
    LogMsg(tr("Start moving torrent. Torrent: \"%1\". Destination: \"%2\"")
            .arg(moveJobTorrentName(job.torrentHandle), job.destination.toString()));
    job.torrentHandle.move_storage(job.destination.toString().toStdString(), toNativeMoveFlags(job.mode));
}

void SessionImpl::handleStorageMovedAlert(const lt::storage_moved_alert *alert)
{
    // Only the head job ever runs in the engine.
    if (m_moveStorageQueue.isEmpty())
        return;

    const Path newPath {std::string(alert->storage_path())};
    LogMsg(tr("Moved torrent successfully. Torrent: \"%1\". Destination: \"%2\"")
            .arg(moveJobTorrentName(m_moveStorageQueue.first().torrentHandle), newPath.toString()));
    finishStorageMove(newPath);
}

void SessionImpl::handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert)
{
    if (m_moveStorageQueue.isEmpty())
        return;

    const StorageMoveJob &currentJob = m_moveStorageQueue.first();
    const TorrentImpl *torrent = m_torrents.value(TorrentID::fromInfoHash(currentJob.torrentHandle.info_hashes()));
    const Path currentLocation = torrent
            ? torrent->actualStorageLocation()
            : Path(alert->handle.status(lt::torrent_handle::query_save_path).save_path);

    LogMsg(tr("Failed to move torrent. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: \"%4\"")
            .arg(moveJobTorrentName(currentJob.torrentHandle), currentLocation.toString()
                , currentJob.destination.toString(), QString::fromStdString(alert->message())), Log::Warning);

    // The files are still where they were.
    finishStorageMove(currentLocation);
}

void SessionImpl::finishStorageMove(const Path &newPath)
{
    const StorageMoveJob finishedJob = m_moveStorageQueue.takeFirst();
    if (!m_moveStorageQueue.isEmpty())
        startStorageMove(m_moveStorageQueue.first());

    const bool hasOutstandingJob = std::any_of(m_moveStorageQueue.cbegin(), m_moveStorageQueue.cend()
            , [&finishedJob](const StorageMoveJob &job) { return job.torrentHandle == finishedJob.torrentHandle; });

    if (TorrentImpl *torrent = m_torrents.value(TorrentID::fromInfoHash(finishedJob.torrentHandle.info_hashes())))
        torrent->handleMoveStorageJobFinished(newPath, finishedJob.context, hasOutstandingJob);
}

void SessionImpl::handleTorrentStorageMovingStateChanged(TorrentImpl *torrent)
{
    emit torrentsUpdated({torrent});
}

// Stand-in until share limits are kept by the session: no share limit acts.

void SessionImpl::handleTorrentShareLimitChanged([[maybe_unused]] TorrentImpl *torrent)
{
}

void SessionImpl::processTorrentShareLimits([[maybe_unused]] TorrentImpl *torrent)
{
}

// Categories

QStringList SessionImpl::categories() const
{
    return m_categories.keys();
}

CategoryOptions SessionImpl::categoryOptions(const QString &categoryName) const
{
    return m_categories.value(categoryName);
}

Path SessionImpl::categorySavePath(const QString &categoryName) const
{
    return categorySavePath(categoryName, categoryOptions(categoryName));
}

Path SessionImpl::categorySavePath(const QString &categoryName, const CategoryOptions &options) const
{
    Path basePath = defaultSavePath();
    if (categoryName.isEmpty())
        return basePath;

    Path path = options.savePath;
    if (path.isEmpty())
    {
        // A derived folder goes below the parent's folder; an explicitly set
        // relative path below the default save path.
        if (isSubcategoriesEnabled())
        {
            path = Utils::Fs::toValidPath(subcategoryName(categoryName), u" "_s);
            basePath = categorySavePath(parentCategoryName(categoryName));
        }
        else
        {
            path = Utils::Fs::toValidPath(categoryName, u" "_s);
        }
    }

    return path.isAbsolute() ? path : (basePath / path);
}

Path SessionImpl::categoryDownloadPath(const QString &categoryName) const
{
    return categoryDownloadPath(categoryName, categoryOptions(categoryName));
}

Path SessionImpl::categoryDownloadPath(const QString &categoryName, const CategoryOptions &options) const
{
    const CategoryOptions::DownloadPathOption option = categoryDownloadPathOption(categoryName, options.downloadPath);
    if (!option.enabled)
        return {};

    if (categoryName.isEmpty())
        return tempPath();

    // A folder inherited with the option is the parent's own download path:
    // resolving it once more below the parent would repeat its name.
    const QString parentName = isSubcategoriesEnabled() ? parentCategoryName(categoryName) : QString();
    if (!options.downloadPath && !option.path.isEmpty())
        return categoryDownloadPath(parentName);

    Path path = option.path;
    if (path.isEmpty())
        path = Utils::Fs::toValidPath((isSubcategoriesEnabled() ? subcategoryName(categoryName) : categoryName), u" "_s);
    if (path.isAbsolute())
        return path;

    // The base is where the parent's incomplete data would go if it used a download path.
    CategoryOptions parentOptions = categoryOptions(parentName);
    if (!parentOptions.downloadPath || !parentOptions.downloadPath->enabled)
        parentOptions.downloadPath = CategoryOptions::DownloadPathOption {true, {}};
    Path basePath = categoryDownloadPath(parentName, parentOptions);
    if (basePath.isEmpty())
        basePath = tempPath();

    return basePath / path;
}

CategoryOptions::DownloadPathOption SessionImpl::categoryDownloadPathOption(const QString &categoryName
        , const std::optional<CategoryOptions::DownloadPathOption> &option) const
{
    if (categoryName.isEmpty())
        return {isTempPathEnabled(), {}};

    if (option)
        return *option;

    const QString parentName = isSubcategoriesEnabled() ? parentCategoryName(categoryName) : QString();
    return categoryDownloadPathOption(parentName, categoryOptions(parentName).downloadPath);
}

Path SessionImpl::suggestedSavePath(const QString &categoryName, const std::optional<bool> useAutoTMM) const
{
    const bool useCategoryPaths = useAutoTMM.value_or(!isAutoTMMDisabledByDefault()) || useCategoryPathsInManualMode();
    return useCategoryPaths ? categorySavePath(categoryName) : defaultSavePath();
}

Path SessionImpl::suggestedDownloadPath(const QString &categoryName, const std::optional<bool> useAutoTMM) const
{
    const bool useCategoryPaths = useAutoTMM.value_or(!isAutoTMMDisabledByDefault()) || useCategoryPathsInManualMode();
    const Path categoryPath = useCategoryPaths ? categoryDownloadPath(categoryName) : Path();
    return categoryPath.isEmpty() ? tempPath() : categoryPath;
}

bool SessionImpl::addCategory(const QString &name, const CategoryOptions &options)
{
    if (name.isEmpty() || !isValidCategoryName(name) || m_categories.contains(name))
        return false;

    if (isSubcategoriesEnabled())
    {
        const QStringList parents = expandCategory(name);
        for (const QString &parent : parents)
        {
            if ((parent != name) && !m_categories.contains(parent))
            {
                m_categories.insert(parent, {});
                emit categoryAdded(parent);
            }
        }
    }

    m_categories.insert(name, options);
    storeCategories();
    emit categoryAdded(name);
    return true;
}

bool SessionImpl::editCategory(const QString &name, const CategoryOptions &options)
{
    const auto it = m_categories.constFind(name);
    if ((it == m_categories.cend()) || (it.value() == options))
        return false;

    if (isDisableAutoTMMWhenCategorySavePathChanged())
    {
        // Switched before the change, so they keep their current paths.
        for (TorrentImpl *torrent : std::as_const(m_torrents))
        {
            if (torrent->category() == name)
                torrent->setAutoTMMEnabled(false);
        }
    }

    m_categories.insert(name, options);
    storeCategories();

    for (TorrentImpl *torrent : std::as_const(m_torrents))
    {
        if (torrent->category() == name)
            torrent->handleSavePathsChanged();
    }

    emit categoryOptionsChanged(name);
    return true;
}

bool SessionImpl::removeCategory(const QString &name)
{
    for (TorrentImpl *torrent : std::as_const(m_torrents))
    {
        if (torrent->belongsToCategory(name))
            torrent->setCategory({});
    }

    bool removed = false;
    if (isSubcategoriesEnabled())
    {
        const QString prefix = name + u'/';
        QStringList subcategories;
        for (auto it = m_categories.cbegin(); it != m_categories.cend(); ++it)
        {
            if (it.key().startsWith(prefix))
                subcategories.append(it.key());
        }

        for (const QString &subcategory : std::as_const(subcategories))
        {
            emit categoryRemoved(subcategory);
            m_categories.remove(subcategory);
            removed = true;
        }
    }

    if (m_categories.remove(name) > 0)
        removed = true;

    if (!removed)
        return false;

    storeCategories();
    emit categoryRemoved(name);
    return true;
}

void SessionImpl::loadCategories()
{
    m_categories.clear();

    const Path filePath = specialFolderLocation(SpecialFolder::Config) / Path(CATEGORIES_FILE_NAME);
    if (!filePath.exists())
    {
        upgradeCategories();
        m_needUpgradeDownloadPath = true;
    }

    const auto loadResult = loadCategoriesFile(filePath);
    if (!loadResult)
    {
        LogMsg(loadResult.error(), Log::Warning);
        return;
    }

    m_categories.insert(loadResult.value());
}

void SessionImpl::storeCategories() const
{
    const Path filePath = specialFolderLocation(SpecialFolder::Config) / Path(CATEGORIES_FILE_NAME);
    if (const auto saveResult = saveCategoriesFile(filePath, m_categories); !saveResult)
        LogMsg(saveResult.error(), Log::Warning);
}

void SessionImpl::upgradeCategories()
{
    const QVariant legacyCategories = SettingsStorage::instance()->loadValue<QVariant>(u"BitTorrent/Session/Categories"_s);
    if (legacyCategories.canConvert<QVariantMap>())
    {
        const QVariantMap categoryPaths = legacyCategories.toMap();
        for (auto it = categoryPaths.cbegin(); it != categoryPaths.cend(); ++it)
        {
            if (!isValidCategoryName(it.key()))
            {
                LogMsg(tr("Skipped a category with an invalid name. Category: \"%1\"").arg(it.key()), Log::Warning);
                continue;
            }

            m_categories.insert(it.key(), {Path(it.value().toString()), {}});
        }
    }

    // Written also when there was nothing to migrate, so the next start finds the file.
    storeCategories();
}

// Tags

TagSet SessionImpl::tags() const
{
    return m_tags;
}

bool SessionImpl::hasTag(const Tag &tag) const
{
    return m_tags.contains(tag);
}

bool SessionImpl::addTag(const Tag &tag)
{
    if (!tag.isValid() || hasTag(tag))
        return false;

    m_tags.insert(tag);
    storeTags();
    emit tagAdded(tag);
    return true;
}

bool SessionImpl::removeTag(const Tag &tag)
{
    if (!m_tags.remove(tag))
        return false;

    for (TorrentImpl *torrent : std::as_const(m_torrents))
        torrent->removeTag(tag);

    storeTags();
    emit tagRemoved(tag);
    return true;
}

void SessionImpl::storeTags()
{
    QStringList tagTexts;
    tagTexts.reserve(static_cast<qsizetype>(m_tags.size()));
    for (const Tag &tag : std::as_const(m_tags))
        tagTexts.append(tag.toString());

    updateSetting(m_storedTags, tagTexts);
}

// Additional trackers

void SessionImpl::populateAdditionalTrackers()
{
    m_additionalTrackerEntries = parseTrackerEntries(additionalTrackers());
}

void SessionImpl::populateAdditionalTrackersFromURL()
{
    m_additionalTrackerEntriesFromURL = parseTrackerEntries(additionalTrackersFromURL());
}

void SessionImpl::setAdditionalTrackersFromURL(const QString &trackers)
{
    if (trackers == additionalTrackersFromURL())
        return;

    m_additionalTrackersFromURL = trackers;
    populateAdditionalTrackersFromURL();
}

void SessionImpl::updateTrackersFromURL()
{
    const QString url = additionalTrackersURL();
    if (url.isEmpty())
    {
        setAdditionalTrackersFromURL({});
        return;
    }

    const Net::DownloadRequest request = Net::DownloadRequest(url).setLimit(MAX_TRACKER_LIST_SIZE);
    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(request, Preferences::instance()->useProxyForMisc());
    connect(handler, &Net::DownloadHandler::finished, this, [this](const Net::DownloadResult &result)
    {
        if (result.status != Net::DownloadStatus::Success)
        {
            LogMsg(tr("Failed to update tracker list. Reason: \"%1\"").arg(result.errorString), Log::Warning);
            return;
        }

        setAdditionalTrackersFromURL(filterTrackerList(QString::fromUtf8(result.data)));
        LogMsg(tr("Tracker list updated"), Log::Info);
    });
}

// Excluded file names

void SessionImpl::populateExcludedFileNamesRegExpList()
{
    m_excludedFileNamesRegExpList = compileExcludedFileNamePatterns(excludedFileNames());
}

void SessionImpl::filterExcludedFiles(const PathList &filePaths, QList<DownloadPriority> &priorities) const
{
    if (!isExcludedFileNamesEnabled())
        return;

    const QList<QRegularExpression> patterns = m_excludedFileNamesRegExpList;
    applyExcludedFileNamePatterns(patterns, filePaths, priorities);
}

// The engine

void SessionImpl::initializeNativeSession()
{
    lt::settings_pack pack = loadLTSettings();

    const std::string peerId = lt::generate_fingerprint(PEER_ID, VERSION_MAJOR, VERSION_MINOR, VERSION_BUGFIX, VERSION_BUILD);
    pack.set_str(lt::settings_pack::peer_fingerprint, peerId);
    pack.set_bool(lt::settings_pack::listen_system_port_fallback, false);
    pack.set_str(lt::settings_pack::user_agent, USER_AGENT.toStdString());
    pack.set_bool(lt::settings_pack::use_dht_as_fallback, false);
    pack.set_int(lt::settings_pack::auto_scrape_interval, 1200);
    pack.set_int(lt::settings_pack::auto_scrape_min_interval, 900);
    // Port forwarding switches these on when it is enabled.
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_bool(lt::settings_pack::enable_set_file_valid_data, true);
    if (diskIOType() == DiskIOType::SimplePreadPwrite)
    {
        // Keeps the memory-mapped back-end from mapping any file.
        pack.set_int(lt::settings_pack::mmap_file_size_cutoff, std::numeric_limits<int>::max());
        pack.set_int(lt::settings_pack::disk_write_mode, lt::settings_pack::always_pwrite);
    }

    lt::session_params sessionParams {std::move(pack), {}};
    switch (diskIOType())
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

    m_nativeSession = std::make_unique<lt::session>(std::move(sessionParams), lt::session::paused);

    LogMsg(tr("Peer ID: \"%1\"").arg(QString::fromStdString(peerId)), Log::Info);
    LogMsg(tr("HTTP User-Agent: \"%1\"").arg(USER_AGENT), Log::Info);
    LogMsg(tr("Distributed Hash Table (DHT) support: %1").arg(toOnOff(isDHTEnabled())), Log::Info);
    LogMsg(tr("Local Peer Discovery support: %1").arg(toOnOff(isLSDEnabled())), Log::Info);
    LogMsg(tr("Peer Exchange (PeX) support: %1").arg(toOnOff(isPeXEnabled())), Log::Info);
    LogMsg(tr("Anonymous mode: %1").arg(toOnOff(isAnonymousModeEnabled())), Log::Info);
    LogMsg(tr("Encryption support: %1").arg(encryptionText(encryption())), Log::Info);

    m_nativeSession->set_alert_notify([this]
    {
        QMetaObject::invokeMethod(this, &SessionImpl::readAlerts, Qt::QueuedConnection);
    });

    m_nativeSession->add_extension(&lt::create_smart_ban_plugin);
    m_nativeSession->add_extension(&lt::create_ut_metadata_plugin);
    if (isPeXEnabled())
        m_nativeSession->add_extension(&lt::create_ut_pex_plugin);

    auto nativeSessionExtension = std::make_shared<NativeSessionExtension>();
    m_nativeSession->add_extension(nativeSessionExtension);
    m_nativeSessionExtension = nativeSessionExtension.get();
}

void SessionImpl::configureDeferred()
{
    if (m_deferredConfigureScheduled)
        return;

    m_deferredConfigureScheduled = true;
    QMetaObject::invokeMethod(this, qOverload<>(&SessionImpl::configure), Qt::QueuedConnection);
}

void SessionImpl::configure()
{
    m_nativeSession->apply_settings(loadLTSettings());
    configureComponents();

    m_deferredConfigureScheduled = false;
}

void SessionImpl::configureComponents()
{
    configurePeerClasses();

    if (!m_IPFilteringConfigured)
        m_IPFilteringConfigured = true;
}

void SessionImpl::configurePeerClasses()
{
    lt::ip_filter peerClassFilter;
    // Flags are sets of peer-class ids: 1 << global, 1 << local.
    const std::uint32_t globalClass = 1 << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
    const std::uint32_t localClass = 1 << static_cast<std::uint32_t>(lt::session::local_peer_class_id);

    peerClassFilter.add_rule(lt::make_address_v4("0.0.0.0"), lt::make_address_v4("255.255.255.255"), globalClass);
    try
    {
        peerClassFilter.add_rule(lt::make_address_v6("::"), lt::make_address_v6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), globalClass);
    }
    catch (const std::exception &)
    {
    }

    if (ignoreLimitsOnLAN())
    {
        // Local peers fall outside the global class and so escape the global limits.
        peerClassFilter.add_rule(lt::make_address_v4("10.0.0.0"), lt::make_address_v4("10.255.255.255"), localClass);
        peerClassFilter.add_rule(lt::make_address_v4("172.16.0.0"), lt::make_address_v4("172.31.255.255"), localClass);
        peerClassFilter.add_rule(lt::make_address_v4("192.168.0.0"), lt::make_address_v4("192.168.255.255"), localClass);
        peerClassFilter.add_rule(lt::make_address_v4("169.254.0.0"), lt::make_address_v4("169.254.255.255"), localClass);
        peerClassFilter.add_rule(lt::make_address_v4("127.0.0.0"), lt::make_address_v4("127.255.255.255"), localClass);
        try
        {
            peerClassFilter.add_rule(lt::make_address_v6("fe80::"), lt::make_address_v6("febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), localClass);
            peerClassFilter.add_rule(lt::make_address_v6("fc00::"), lt::make_address_v6("fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), localClass);
            peerClassFilter.add_rule(lt::make_address_v6("::1"), lt::make_address_v6("::1"), localClass);
        }
        catch (const std::exception &)
        {
        }
    }
    m_nativeSession->set_peer_class_filter(peerClassFilter);

    lt::peer_class_type_filter peerClassTypeFilter;
    peerClassTypeFilter.add(lt::peer_class_type_filter::tcp_socket, lt::session::tcp_peer_class_id);
    peerClassTypeFilter.add(lt::peer_class_type_filter::ssl_tcp_socket, lt::session::tcp_peer_class_id);
    peerClassTypeFilter.add(lt::peer_class_type_filter::i2p_socket, lt::session::tcp_peer_class_id);
    if (!isUTPRateLimited())
    {
        peerClassTypeFilter.disallow(lt::peer_class_type_filter::utp_socket, lt::session::global_peer_class_id);
        peerClassTypeFilter.disallow(lt::peer_class_type_filter::ssl_utp_socket, lt::session::global_peer_class_id);
    }
    m_nativeSession->set_peer_class_type_filter(peerClassTypeFilter);
}

lt::settings_pack SessionImpl::loadLTSettings()
{
    lt::settings_pack settingsPack;

    lt::alert_category_t alertMask = lt::alert_category::error
        | lt::alert_category::file_progress
        | lt::alert_category::ip_block
        | lt::alert_category::peer
        | lt::alert_category::port_mapping
        | lt::alert_category::status
        | lt::alert_category::storage
        | lt::alert_category::tracker;
    if (isPerformanceWarningEnabled())
        alertMask |= lt::alert_category::performance_warning;
    settingsPack.set_int(lt::settings_pack::alert_mask, alertMask);

    settingsPack.set_int(lt::settings_pack::connection_speed, connectionSpeed());
    settingsPack.set_int(lt::settings_pack::send_socket_buffer_size, socketSendBufferSize());
    settingsPack.set_int(lt::settings_pack::recv_socket_buffer_size, socketReceiveBufferSize());
    settingsPack.set_int(lt::settings_pack::listen_queue_size, socketBacklogSize());

    applyNetworkInterfacesSettings(settingsPack);

    settingsPack.set_int(lt::settings_pack::download_rate_limit, downloadSpeedLimit());
    settingsPack.set_int(lt::settings_pack::upload_rate_limit, uploadSpeedLimit());

    settingsPack.set_int(lt::settings_pack::allowed_enc_level, lt::settings_pack::pe_rc4);
    settingsPack.set_bool(lt::settings_pack::prefer_rc4, true);
    switch (encryption())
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

    settingsPack.set_int(lt::settings_pack::active_checking, maxActiveCheckingTorrents());

    if (isI2PEnabled())
    {
        settingsPack.set_str(lt::settings_pack::i2p_hostname, i2pAddress().toStdString());
        settingsPack.set_int(lt::settings_pack::i2p_port, i2pPort());
        settingsPack.set_bool(lt::settings_pack::allow_i2p_mixed, isI2PMixedMode());
    }
    else
    {
        settingsPack.set_str(lt::settings_pack::i2p_hostname, "");
        settingsPack.set_int(lt::settings_pack::i2p_port, 0);
        settingsPack.set_bool(lt::settings_pack::allow_i2p_mixed, false);
    }
    setI2PTunnelSettings(settingsPack, i2pInboundQuantity(), i2pOutboundQuantity(), i2pInboundLength(), i2pOutboundLength());

    settingsPack.set_int(lt::settings_pack::proxy_type, lt::settings_pack::none);
    const auto *proxyManager = Net::ProxyConfigurationManager::instance();
    const Net::ProxyConfiguration proxyConfig = proxyManager->proxyConfiguration();
    if ((proxyConfig.type != Net::ProxyType::None) && Preferences::instance()->useProxyForBT())
    {
        switch (proxyConfig.type)
        {
        case Net::ProxyType::SOCKS5:
            settingsPack.set_int(lt::settings_pack::proxy_type
                , (proxyConfig.authEnabled ? lt::settings_pack::socks5_pw : lt::settings_pack::socks5));
            break;
        case Net::ProxyType::SOCKS4:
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
        settingsPack.set_bool(lt::settings_pack::proxy_peer_connections, isProxyPeerConnectionsEnabled());
        settingsPack.set_bool(lt::settings_pack::proxy_hostnames, proxyConfig.hostnameLookupEnabled);
    }

    settingsPack.set_bool(lt::settings_pack::announce_to_all_trackers, announceToAllTrackers());
    settingsPack.set_bool(lt::settings_pack::announce_to_all_tiers, announceToAllTiers());

    settingsPack.set_int(lt::settings_pack::peer_turnover, peerTurnover());
    settingsPack.set_int(lt::settings_pack::peer_turnover_cutoff, peerTurnoverCutoff());
    settingsPack.set_int(lt::settings_pack::peer_turnover_interval, peerTurnoverInterval());

    settingsPack.set_int(lt::settings_pack::max_out_request_queue, requestQueueSize());
    settingsPack.set_int(lt::settings_pack::metadata_token_limit, Preferences::instance()->bdecodeTokenLimit());

    settingsPack.set_int(lt::settings_pack::aio_threads, asyncIOThreadsCount());
    settingsPack.set_int(lt::settings_pack::hashing_threads, hashingThreadsCount());
    settingsPack.set_int(lt::settings_pack::file_pool_size, filePoolSize());
    // MiB to the engine's 16 KiB blocks
    settingsPack.set_int(lt::settings_pack::checking_mem_usage, checkingMemUsageSize() * 64);
    settingsPack.set_int(lt::settings_pack::max_queued_disk_bytes, static_cast<int>(diskQueueSize()));

    settingsPack.set_int(lt::settings_pack::disk_io_read_mode
        , ((diskIOReadMode() == DiskIOReadMode::DisableOSCache)
           ? lt::settings_pack::disable_os_cache : lt::settings_pack::enable_os_cache));
    switch (diskIOWriteMode())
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

    settingsPack.set_bool(lt::settings_pack::piece_extent_affinity, isPieceExtentAffinityEnabled());
    settingsPack.set_int(lt::settings_pack::suggest_mode
        , (isSuggestModeEnabled() ? lt::settings_pack::suggest_read_cache : lt::settings_pack::no_piece_suggestions));

    settingsPack.set_int(lt::settings_pack::send_buffer_watermark, sendBufferWatermark() * 1024);
    settingsPack.set_int(lt::settings_pack::send_buffer_low_watermark, sendBufferLowWatermark() * 1024);
    settingsPack.set_int(lt::settings_pack::send_buffer_watermark_factor, sendBufferWatermarkFactor());

    settingsPack.set_bool(lt::settings_pack::anonymous_mode, isAnonymousModeEnabled());

    if (isQueueingSystemEnabled())
    {
        settingsPack.set_int(lt::settings_pack::active_downloads, maxActiveDownloads());
        settingsPack.set_int(lt::settings_pack::active_limit, maxActiveTorrents());
        settingsPack.set_int(lt::settings_pack::active_seeds, maxActiveUploads());
        settingsPack.set_bool(lt::settings_pack::dont_count_slow_torrents, ignoreSlowTorrentsForQueueing());
        settingsPack.set_int(lt::settings_pack::inactive_down_rate, slowTorrentsDownloadRate() * 1024);
        settingsPack.set_int(lt::settings_pack::inactive_up_rate, slowTorrentsUploadRate() * 1024);
        settingsPack.set_int(lt::settings_pack::auto_manage_startup, slowTorrentsInactivityTimer());
    }
    else
    {
        settingsPack.set_int(lt::settings_pack::active_downloads, -1);
        settingsPack.set_int(lt::settings_pack::active_seeds, -1);
        settingsPack.set_int(lt::settings_pack::active_limit, -1);
    }
    settingsPack.set_int(lt::settings_pack::active_tracker_limit, -1);
    settingsPack.set_int(lt::settings_pack::active_dht_limit, -1);
    settingsPack.set_int(lt::settings_pack::active_lsd_limit, -1);
    settingsPack.set_int(lt::settings_pack::alert_queue_size, std::numeric_limits<int>::max() / 2);

    settingsPack.set_int(lt::settings_pack::outgoing_port, outgoingPortsMin());
    settingsPack.set_int(lt::settings_pack::num_outgoing_ports, (outgoingPortsMax() - outgoingPortsMin()));
    settingsPack.set_int(lt::settings_pack::upnp_lease_duration, upnpLeaseDuration());
    settingsPack.set_int(lt::settings_pack::peer_dscp, peerToS());
    settingsPack.set_bool(lt::settings_pack::rate_limit_ip_overhead, includeOverheadInLimits());
    settingsPack.set_str(lt::settings_pack::announce_ip, announceIP().toStdString());
    setAnnouncePortSetting(settingsPack, announcePort());
    settingsPack.set_int(lt::settings_pack::max_concurrent_http_announces, maxConcurrentHTTPAnnounces());
    settingsPack.set_int(lt::settings_pack::stop_tracker_timeout, stopTrackerTimeout());
    settingsPack.set_int(lt::settings_pack::connections_limit, maxConnections());
    settingsPack.set_int(lt::settings_pack::unchoke_slots_limit, maxUploads());

    switch (btProtocol())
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

    settingsPack.set_int(lt::settings_pack::mixed_mode_algorithm
        , ((utpMixedMode() == MixedModeAlgorithm::Proportional)
           ? lt::settings_pack::peer_proportional : lt::settings_pack::prefer_tcp));
    settingsPack.set_bool(lt::settings_pack::allow_idna, isIDNSupportEnabled());
    settingsPack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, isMultiConnectionsPerIpEnabled());
    settingsPack.set_bool(lt::settings_pack::validate_https_trackers, validateHTTPSTrackerCertificate());
    settingsPack.set_bool(lt::settings_pack::ssrf_mitigation, isSSRFMitigationEnabled());
    settingsPack.set_bool(lt::settings_pack::no_connect_privileged_ports, blockPeersOnPrivilegedPorts());
    settingsPack.set_bool(lt::settings_pack::apply_ip_filter_to_trackers, isTrackerFilteringEnabled());

    settingsPack.set_str(lt::settings_pack::dht_bootstrap_nodes, dhtBootstrapNodes().toStdString());
    settingsPack.set_bool(lt::settings_pack::enable_dht, isDHTEnabled());
    settingsPack.set_bool(lt::settings_pack::enable_lsd, isLSDEnabled());

    settingsPack.set_int(lt::settings_pack::choking_algorithm
        , ((chokingAlgorithm() == ChokingAlgorithm::RateBased)
           ? lt::settings_pack::rate_based_choker : lt::settings_pack::fixed_slots_choker));
    switch (seedChokingAlgorithm())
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

    return settingsPack;
}

// Listening interfaces

void SessionImpl::configureListeningInterface()
{
    m_listenInterfaceConfigured = false;
    configureDeferred();
}

QStringList SessionImpl::getListeningIPs() const
{
    const QString ifaceName = networkInterface();
    const QString ifaceAddr = networkInterfaceAddress();
    const bool allIPv4 = (ifaceAddr == u"0.0.0.0");
    const bool allIPv6 = (ifaceAddr == u"::");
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

void SessionImpl::applyNetworkInterfacesSettings(lt::settings_pack &settingsPack)
{
    if (m_listenInterfaceConfigured)
        return;

    if (port() > 0)  // no retries on the following ports when the configured one is taken
        settingsPack.set_int(lt::settings_pack::max_retry_port_bind, 0);

    QStringList endpoints;
    QStringList outgoingInterfaces;
    QStringList portStrings = {u':' + QString::number(port())};
    if (isSSLEnabled())
        portStrings.append(u':' + QString::number(sslPort()) + u's');

    const QStringList listeningIPs = getListeningIPs();
    for (const QString &ip : listeningIPs)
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

            if ((ipString != u"0.0.0.0") && (ipString != u"::"))
                outgoingInterfaces.append(ipString);
        }
        else
        {
            // An interface name, or a value that could not be resolved
            for (const QString &portString : std::as_const(portStrings))
                endpoints.append(ip + portString);
            outgoingInterfaces.append(ip);
        }
    }

    const QString finalEndpoints = endpoints.join(u',');
    settingsPack.set_str(lt::settings_pack::listen_interfaces, finalEndpoints.toStdString());
    LogMsg(tr("Trying to listen on the following list of IP addresses: \"%1\"").arg(finalEndpoints));

    settingsPack.set_str(lt::settings_pack::outgoing_interfaces, outgoingInterfaces.join(u',').toStdString());
    m_listenInterfaceConfigured = true;
}

// Bandwidth limits

void SessionImpl::applyBandwidthLimits()
{
    lt::settings_pack settingsPack;
    settingsPack.set_int(lt::settings_pack::download_rate_limit, downloadSpeedLimit());
    settingsPack.set_int(lt::settings_pack::upload_rate_limit, uploadSpeedLimit());
    m_nativeSession->apply_settings(std::move(settingsPack));
}

void SessionImpl::enableBandwidthScheduler()
{
    if (!m_bwScheduler)
    {
        m_bwScheduler = new BandwidthScheduler(this);
        connect(m_bwScheduler.data(), &BandwidthScheduler::bandwidthLimitRequested
            , this, &SessionImpl::setAlternativeGlobalSpeedLimitEnabled);
    }
    m_bwScheduler->start();
}

// Alerts

void SessionImpl::readAlerts()
{
    fetchPendingAlerts();

    if (!isRestored())
        m_loadedTorrents.reserve(MAX_PROCESSING_RESUMEDATA_COUNT);

    for (const lt::alert *alert : m_alerts)
        handleAlert(alert);

    if (m_receivedAddTorrentAlertsCount > 0)
    {
        emit addTorrentAlertsReceived(m_receivedAddTorrentAlertsCount);
        m_receivedAddTorrentAlertsCount = 0;

        if (!m_loadedTorrents.isEmpty())
        {
            if (isRestored())
                m_torrentsQueueChanged = true;

            emit torrentsLoaded(m_loadedTorrents);
            m_loadedTorrents.clear();
        }
    }

    processFinishedTorrents();
}

void SessionImpl::fetchPendingAlerts(const lt::time_duration time)
{
    if (time > lt::time_duration::zero())
        m_nativeSession->wait_for_alert(time);

    m_alerts.clear();
    m_nativeSession->pop_alerts(&m_alerts);
}

void SessionImpl::handleAlert(const lt::alert *alert)
{
    try
    {
        switch (alert->type())
        {
        case lt::torrent_removed_alert::alert_type:
            break;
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
            handleStateUpdateAlert(static_cast<const lt::state_update_alert *>(alert));
            break;
        case lt::add_torrent_alert::alert_type:
            handleAddTorrentAlert(static_cast<const lt::add_torrent_alert *>(alert));
            break;
        case lt::storage_moved_alert::alert_type:
            handleStorageMovedAlert(static_cast<const lt::storage_moved_alert *>(alert));
            break;
        case lt::storage_moved_failed_alert::alert_type:
            handleStorageMovedFailedAlert(static_cast<const lt::storage_moved_failed_alert *>(alert));
            break;
        case lt::session_stats_alert::alert_type:
            handleSessionStatsAlert(static_cast<const lt::session_stats_alert *>(alert));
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

void SessionImpl::dispatchTorrentAlert(const lt::torrent_alert *alert)
{
    const int alertType = alert->type();
    if ((alertType == lt::save_resume_data_alert::alert_type)
        || (alertType == lt::save_resume_data_failed_alert::alert_type))
    {
        --m_numResumeData;
    }

    if (TorrentImpl *torrent = m_torrents.value(bestHashID(alert->handle)))
    {
        torrent->handleAlert(alert);
        return;
    }

    if (alertType == lt::metadata_received_alert::alert_type)
    {
        // A hybrid torrent added by its v1 hash is still keyed by it.
        const InfoHash infoHash {alert->handle.info_hashes()};
        if (infoHash.isHybrid())
        {
            if (TorrentImpl *torrent = m_torrents.value(TorrentID::fromSHA1Hash(infoHash.v1())))
                torrent->handleAlert(alert);
        }
    }
}

void SessionImpl::handleStateUpdateAlert(const lt::state_update_alert *alert)
{
    QList<Torrent *> updatedTorrents;
    updatedTorrents.reserve(static_cast<qsizetype>(alert->status.size()));

    for (const lt::torrent_status &status : alert->status)
    {
        TorrentImpl *torrent = m_torrents.value(TorrentID::fromInfoHash(status.info_hashes));
        if (!torrent)
            continue;

        torrent->handleStateUpdate(status);
        updatedTorrents.append(torrent);
    }

    if (!updatedTorrents.isEmpty())
        emit torrentsUpdated(updatedTorrents);

    if (m_needSaveTorrentsQueue)
        saveTorrentsQueue();

    if (m_refreshEnqueued)
        m_refreshEnqueued = false;
    else
        enqueueRefresh();
}

// Listening alerts

void SessionImpl::handleListenSucceededAlert(const lt::listen_succeeded_alert *alert)
{
    const QString proto = socketTypeName(alert->socket_type);
    LogMsg(tr("Successfully listening on IP. IP: \"%1\". Port: \"%2/%3\"")
            .arg(toString(alert->address), proto, QString::number(alert->port)), Log::Info);
}

void SessionImpl::handleListenFailedAlert(const lt::listen_failed_alert *alert)
{
    const QString proto = socketTypeName(alert->socket_type);
    LogMsg(tr("Failed to listen on IP. IP: \"%1\". Port: \"%2/%3\". Reason: \"%4\"")
            .arg(toString(alert->address), proto, QString::number(alert->port)
                , QString::fromStdString(alert->error.message())), Log::Critical);
}

// Engine event log

void SessionImpl::handlePeerBanAlert(const lt::peer_ban_alert *alert)
{
    const QString ip = toString(alert->endpoint.address());
    if (!ip.isEmpty())
        Logger::instance()->addPeer(ip, false);
}

void SessionImpl::handleUrlSeedAlert(const lt::url_seed_alert *alert)
{
    const TorrentImpl *torrent = m_torrents.value(bestHashID(alert->handle));
    if (!torrent)
        return;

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

void SessionImpl::handleFileErrorAlert(const lt::file_error_alert *alert)
{
    TorrentImpl *torrent = m_torrents.value(bestHashID(alert->handle));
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
        emit fullDiskError(torrent, msg);
    }

    m_recentErroredTorrentsTimer->start();
}

void SessionImpl::handleExternalIPAlert(const lt::external_ip_alert *alert)
{
    const QString externalIP = toString(alert->external_address);
    LogMsg(tr("Detected external IP. IP: \"%1\"").arg(externalIP), Log::Info);

    QString &lastAddress = alert->external_address.is_v4() ? m_lastExternalIPv4Address : m_lastExternalIPv6Address;
    if (lastAddress == externalIP)
        return;

    // The first address of each family is no change.
    if (isReannounceWhenAddressChangedEnabled() && !lastAddress.isEmpty())
        reannounceToAllTrackers();
    lastAddress = externalIP;
}

void SessionImpl::handlePortmapWarningAlert(const lt::portmap_error_alert *alert)
{
    LogMsg(tr("UPnP/NAT-PMP port mapping failed. Message: \"%1\"").arg(QString::fromStdString(alert->message())), Log::Warning);
}

void SessionImpl::handlePortmapAlert(const lt::portmap_alert *alert)
{
    LogMsg(tr("UPnP/NAT-PMP port mapping succeeded. Message: \"%1\"").arg(QString::fromStdString(alert->message())), Log::Info);
}

void SessionImpl::handlePeerBlockedAlert(const lt::peer_blocked_alert *alert)
{
    QString reason;
    switch (alert->reason)
    {
    case lt::peer_blocked_alert::ip_filter:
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

void SessionImpl::handleTorrentNeedCertAlert(const lt::torrent_need_cert_alert *alert)
{
    TorrentImpl *torrent = m_torrents.value(bestHashID(alert->handle));
    if (!torrent)
        return;

    if (!torrent->applySSLParameters())
    {
        LogMsg(tr("Torrent is missing SSL parameters. Torrent: \"%1\". Message: \"%2\"")
            .arg(torrent->name(), QString::fromStdString(alert->message())), Log::Warning);
    }
}

void SessionImpl::handleI2PAlert(const lt::i2p_alert *alert)
{
    if (alert->error)
        LogMsg(tr("I2P error. Message: \"%1\".").arg(QString::fromStdString(alert->message())), Log::Warning);
}

void SessionImpl::handleSessionErrorAlert(const lt::session_error_alert *alert) const
{
    LogMsg(tr("BitTorrent session encountered a serious error. Reason: \"%1\"")
        .arg(QString::fromStdString(alert->message())), Log::Critical);
}

void SessionImpl::handleAlertsDroppedAlert(const lt::alerts_dropped_alert *alert) const
{
    LogMsg(tr("Error: Internal alert queue is full and alerts are dropped, you might see degraded performance. Dropped alert type: \"%1\". Message: \"%2\"")
        .arg(QString::fromStdString(alert->dropped_alerts.to_string()), QString::fromStdString(alert->message())), Log::Critical);
}

void SessionImpl::handleSocks5Alert(const lt::socks5_alert *alert) const
{
    if (!alert->error)
        return;

    const lt::address addr = alert->ip.address();
    const QString endpoint = (addr.is_v6() ? u"[%1]:%2"_s : u"%1:%2"_s)
        .arg(toString(addr), QString::number(alert->ip.port()));
    LogMsg(tr("SOCKS5 proxy error. Address: %1. Message: \"%2\".")
        .arg(endpoint, QString::fromStdString(alert->error.message())), Log::Warning);
}
