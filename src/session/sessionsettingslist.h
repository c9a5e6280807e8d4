#pragma once

// Every setting of the session, each written once:
//
//   X(Type, Member, Getter, Setter, Key, Default, Adjust, Access, OnChange, Engine, PrefKey)
//
// Member   the cached value is SessionImpl::m_<Member>.
// Key      the settings key; Default is used while nothing is stored.
// Adjust   corrects a stored value when it is read ({} for none).
// Access   which accessors of BitTorrent::Session SessionImpl generates from
//          the row (the interface declares the getter and the setter of every
//          row but the Internal ones):
//            Plain     getter, and a setter that stores the value as given
//            Adjusted  getter, and a setter that stores adjusted(value)
//            Port      getter, and a setter that ignores a value that is no
//                      port of Adjust's range (the old value stays)
//            GetOnly   getter only: the setter has logic of its own
//            SetOnly   setter (as Plain) only: the getter has logic of its own
//            Custom    neither
//            Internal  neither, and none in the interface: the session's own
// OnChange the SessionImpl member run after a setter stored a real change
//          (noAction for none).
// Engine   engine(<settings_pack name>) when the getter's value goes to that
//          engine setting as it is; noEngine when there is no such field or
//          the value is converted on its way (EngineConfigurator says how).
// PrefKey  prefKey(Section, name): the key of "app/preferences" that reads the
//          getter and hands the request's value to the setter, in the given
//          section of the preferences (negatedPrefKey: the key names the
//          opposite of the setting); noPrefKey when there is none or the key
//          converts the value in its own way (the web key tables keep those).
//
// The rows are read from the store in this order when the session starts.
#define ZDX_SESSION_SETTINGS(X) \
    X(Path, defaultSavePath, defaultSavePath, setDefaultSavePath, u"BitTorrent/Session/DefaultSavePath"_s \
        , specialFolderLocation(SpecialFolder::Downloads), {}, Custom, noAction \
        , noEngine, prefKey(Saving, u"save_path"_s)) \
    X(Path, tempPath, tempPath, setTempPath, u"BitTorrent/Session/TempPath"_s \
        , (m_defaultSavePath.get() / Path(u"temp"_s)), {}, GetOnly, noAction \
        , noEngine, prefKey(Saving, u"temp_path"_s)) \
    X(bool, isTempPathEnabled, isTempPathEnabled, setTempPathEnabled, u"BitTorrent/Session/TempPathEnabled"_s \
        , false, {}, Plain, refreshTorrentSavePaths \
        , noEngine, prefKey(Saving, u"temp_path_enabled"_s)) \
    X(bool, isSubcategoriesEnabled, isSubcategoriesEnabled, setSubcategoriesEnabled, u"BitTorrent/Session/SubcategoriesEnabled"_s \
        , false, {}, GetOnly, noAction \
        , noEngine, prefKey(Saving, u"use_subcategories"_s)) \
    X(bool, useCategoryPathsInManualMode, useCategoryPathsInManualMode, setUseCategoryPathsInManualMode \
        , u"BitTorrent/Session/UseCategoryPathsInManualMode"_s, false, {}, Plain, noAction \
        , noEngine, prefKey(Saving, u"use_category_paths_in_manual_mode"_s)) \
    /* The session stores whether automatic management is off; the keys say whether it is on. */ \
    X(bool, isAutoTMMDisabledByDefault, isAutoTMMDisabledByDefault, setAutoTMMDisabledByDefault \
        , u"BitTorrent/Session/DisableAutoTMMByDefault"_s, true, {}, Plain, noAction \
        , noEngine, negatedPrefKey(Saving, u"auto_tmm_enabled"_s)) \
    X(bool, isDisableAutoTMMWhenCategoryChanged, isDisableAutoTMMWhenCategoryChanged, setDisableAutoTMMWhenCategoryChanged \
        , u"BitTorrent/Session/DisableAutoTMMTriggers/CategoryChanged"_s, false, {}, Plain, noAction \
        , noEngine, negatedPrefKey(Saving, u"torrent_changed_tmm_enabled"_s)) \
    X(bool, isDisableAutoTMMWhenDefaultSavePathChanged, isDisableAutoTMMWhenDefaultSavePathChanged \
        , setDisableAutoTMMWhenDefaultSavePathChanged, u"BitTorrent/Session/DisableAutoTMMTriggers/DefaultSavePathChanged"_s \
        , true, {}, Plain, noAction \
        , noEngine, negatedPrefKey(Saving, u"save_path_changed_tmm_enabled"_s)) \
    X(bool, isDisableAutoTMMWhenCategorySavePathChanged, isDisableAutoTMMWhenCategorySavePathChanged \
        , setDisableAutoTMMWhenCategorySavePathChanged, u"BitTorrent/Session/DisableAutoTMMTriggers/CategorySavePathChanged"_s \
        , true, {}, Plain, noAction \
        , noEngine, negatedPrefKey(Saving, u"category_changed_tmm_enabled"_s)) \
    X(bool, isAddTorrentToTopOfQueue, isAddTorrentToTopOfQueue, setAddTorrentToTopOfQueue \
        , u"BitTorrent/Session/AddTorrentToTopOfQueue"_s, false, {}, Plain, noAction \
        , noEngine, prefKey(Adding, u"add_to_top_of_queue"_s)) \
    X(bool, isAddTorrentStopped, isAddTorrentStopped, setAddTorrentStopped, u"BitTorrent/Session/AddTorrentStopped"_s \
        , false, {}, Plain, noAction \
        , noEngine, prefKey(Adding, u"add_stopped_enabled"_s)) \
    X(Torrent::StopCondition, torrentStopCondition, torrentStopCondition, setTorrentStopCondition \
        , u"BitTorrent/Session/TorrentStopCondition"_s, Torrent::StopCondition::None, {}, Plain, noAction \
        , noEngine, noPrefKey) \
    X(TorrentContentLayout, torrentContentLayout, torrentContentLayout, setTorrentContentLayout \
        , u"BitTorrent/Session/TorrentContentLayout"_s, TorrentContentLayout::Original, {}, Plain, noAction \
        , noEngine, noPrefKey) \
    X(bool, isAppendExtensionEnabled, isAddExtensionToIncompleteFilesEnabled, setAddExtensionToIncompleteFilesEnabled \
        , u"BitTorrent/Session/AddExtensionToIncompleteFiles"_s, false, {}, Plain, notifyAppendExtensionToggled \
        , noEngine, prefKey(Adding, u"incomplete_files_ext"_s)) \
    X(bool, isUnwantedFolderEnabled, isUnwantedFolderEnabled, setUnwantedFolderEnabled \
        , u"BitTorrent/Session/UseUnwantedFolder"_s, false, {}, Plain, notifyUnwantedFolderToggled \
        , noEngine, prefKey(Adding, u"use_unwanted_folder"_s)) \
    X(bool, isPreallocationEnabled, isPreallocationEnabled, setPreallocationEnabled, u"BitTorrent/Session/Preallocation"_s \
        , false, {}, Plain, noAction \
        , noEngine, prefKey(Adding, u"preallocate_all"_s)) \
    X(Path, torrentExportDirectory, torrentExportDirectory, setTorrentExportDirectory \
        , u"BitTorrent/Session/TorrentExportDirectory"_s, {}, {}, Plain, noAction \
        , noEngine, prefKey(Saving, u"export_dir"_s)) \
    X(Path, finishedTorrentExportDirectory, finishedTorrentExportDirectory, setFinishedTorrentExportDirectory \
        , u"BitTorrent/Session/FinishedTorrentExportDirectory"_s, {}, {}, Plain, noAction \
        , noEngine, prefKey(Saving, u"export_dir_fin"_s)) \
    X(bool, isExcludedFileNamesEnabled, isExcludedFileNamesEnabled, setExcludedFileNamesEnabled \
        , u"BitTorrent/ExcludedFileNamesEnabled"_s, false, {}, Plain, applyExcludedFileNamesEnabled \
        , noEngine, prefKey(Saving, u"excluded_file_names_enabled"_s)) \
    /* Compiled also while the feature is off, so switching it on finds them ready. */ \
    X(QStringList, excludedFileNames, excludedFileNames, setExcludedFileNames, u"BitTorrent/Session/ExcludedFileNames"_s \
        , {}, {}, Plain, populateExcludedFileNamesRegExpList \
        , noEngine, noPrefKey) \
    X(bool, isMergeTrackersEnabled, isMergeTrackersEnabled, setMergeTrackersEnabled, u"BitTorrent/MergeTrackersEnabled"_s \
        , false, {}, Plain, noAction \
        , noEngine, prefKey(Adding, u"merge_trackers"_s)) \
    X(TorrentContentRemoveOption, torrentContentRemoveOption, torrentContentRemoveOption, setTorrentContentRemoveOption \
        , u"BitTorrent/Session/TorrentContentRemoveOption"_s, TorrentContentRemoveOption::Delete, {}, Plain, noAction \
        , noEngine, noPrefKey) \
    /* Known tags, as a list of texts. */ \
    X(QStringList, storedTags, none, none, u"BitTorrent/Session/Tags"_s, {}, {}, Internal, noAction \
        , noEngine, noPrefKey) \
    /* The speed limits are stored in KiB/s, and read and set in bytes per second (0: no limit). */ \
    X(int, globalDownloadSpeedLimit, globalDownloadSpeedLimit, setGlobalDownloadSpeedLimit \
        , u"BitTorrent/Session/GlobalDLSpeedLimit"_s, 0, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction \
        , noEngine, prefKey(Speed, u"dl_limit"_s)) \
    X(int, globalUploadSpeedLimit, globalUploadSpeedLimit, setGlobalUploadSpeedLimit \
        , u"BitTorrent/Session/GlobalUPSpeedLimit"_s, 0, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction \
        , noEngine, prefKey(Speed, u"up_limit"_s)) \
    X(int, altGlobalDownloadSpeedLimit, alternativeGlobalDownloadSpeedLimit, setAlternativeGlobalDownloadSpeedLimit \
        , u"BitTorrent/Session/AlternativeGlobalDLSpeedLimit"_s, 10, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction \
        , noEngine, prefKey(Speed, u"alt_dl_limit"_s)) \
    X(int, altGlobalUploadSpeedLimit, alternativeGlobalUploadSpeedLimit, setAlternativeGlobalUploadSpeedLimit \
        , u"BitTorrent/Session/AlternativeGlobalUPSpeedLimit"_s, 10, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction \
        , noEngine, prefKey(Speed, u"alt_up_limit"_s)) \
    X(bool, isAltGlobalSpeedLimitEnabled, isAlternativeGlobalSpeedLimitEnabled, setAlternativeGlobalSpeedLimitEnabled \
        , u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"_s, false, {}, Plain, applyAlternativeSpeedLimitMode \
        , noEngine, noPrefKey) \
    X(bool, isBandwidthSchedulerEnabled, isBandwidthSchedulerEnabled, setBandwidthSchedulerEnabled \
        , u"BitTorrent/Session/BandwidthSchedulerEnabled"_s, false, {}, Plain, applyBandwidthSchedulerEnabled \
        , noEngine, prefKey(Speed, u"scheduler_enabled"_s)) \
    X(bool, ignoreLimitsOnLAN, ignoreLimitsOnLAN, setIgnoreLimitsOnLAN, u"BitTorrent/Session/IgnoreLimitsOnLAN"_s \
        , false, {}, Plain, configureDeferred \
        , noEngine, negatedPrefKey(Speed, u"limit_lan_peers"_s)) \
    X(bool, includeOverheadInLimits, includeOverheadInLimits, setIncludeOverheadInLimits \
        , u"BitTorrent/Session/IncludeOverheadInLimits"_s, false, {}, Plain, configureDeferred \
        , engine(rate_limit_ip_overhead), prefKey(Speed, u"limit_tcp_overhead"_s)) \
    X(bool, isQueueingEnabled, isQueueingSystemEnabled, setQueueingSystemEnabled, u"BitTorrent/Session/QueueingSystemEnabled"_s \
        , false, {}, Plain, applyQueueingSystemEnabled \
        , noEngine, prefKey(Protocol, u"queueing_enabled"_s)) \
    X(int, maxActiveDownloads, maxActiveDownloads, setMaxActiveDownloads, u"BitTorrent/Session/MaxActiveDownloads"_s \
        , 3, negativeToMinusOne<int>(), Adjusted, configureDeferred \
        , noEngine, prefKey(Protocol, u"max_active_downloads"_s)) \
    X(int, maxActiveUploads, maxActiveUploads, setMaxActiveUploads, u"BitTorrent/Session/MaxActiveUploads"_s \
        , 3, negativeToMinusOne<int>(), Adjusted, configureDeferred \
        , noEngine, prefKey(Protocol, u"max_active_uploads"_s)) \
    X(int, maxActiveTorrents, maxActiveTorrents, setMaxActiveTorrents, u"BitTorrent/Session/MaxActiveTorrents"_s \
        , 5, negativeToMinusOne<int>(), Adjusted, configureDeferred \
        , noEngine, prefKey(Protocol, u"max_active_torrents"_s)) \
    X(bool, ignoreSlowTorrentsForQueueing, ignoreSlowTorrentsForQueueing, setIgnoreSlowTorrentsForQueueing \
        , u"BitTorrent/Session/IgnoreSlowTorrentsForQueueing"_s, false, {}, Plain, configureDeferred \
        , noEngine, prefKey(Protocol, u"dont_count_slow_torrents"_s)) \
    X(int, slowTorrentsDownloadRate, slowTorrentsDownloadRate, setSlowTorrentsDownloadRate \
        , u"BitTorrent/Session/SlowTorrentsDownloadRate"_s, 2, clamped(0, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred \
        , noEngine, prefKey(Protocol, u"slow_torrent_dl_rate_threshold"_s)) \
    X(int, slowTorrentsUploadRate, slowTorrentsUploadRate, setSlowTorrentsUploadRate \
        , u"BitTorrent/Session/SlowTorrentsUploadRate"_s, 2, clamped(0, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred \
        , noEngine, prefKey(Protocol, u"slow_torrent_ul_rate_threshold"_s)) \
    X(int, slowTorrentsInactivityTimer, slowTorrentsInactivityTimer, setSlowTorrentsInactivityTimer \
        , u"BitTorrent/Session/SlowTorrentsInactivityTimer"_s, 60, atLeast(1), Adjusted, configureDeferred \
        , noEngine, prefKey(Protocol, u"slow_torrent_inactive_timer"_s)) \
    X(int, maxActiveCheckingTorrents, maxActiveCheckingTorrents, setMaxActiveCheckingTorrents \
        , u"BitTorrent/Session/MaxActiveCheckingTorrents"_s, 1, atLeast(1), Adjusted, configureDeferred \
        , engine(active_checking), prefKey(Protocol, u"max_active_checking_torrents"_s)) \
    X(qreal, globalMaxRatio, globalMaxRatio, setGlobalMaxRatio, u"BitTorrent/Session/GlobalMaxRatio"_s \
        , -1, negativeToMinusOne<qreal>(), Adjusted, updateSeedingLimitTimer \
        , noEngine, noPrefKey) \
    X(int, globalMaxSeedingMinutes, globalMaxSeedingMinutes, setGlobalMaxSeedingMinutes \
        , u"BitTorrent/Session/GlobalMaxSeedingMinutes"_s, -1, negativeToMinusOne<int>(), Adjusted, updateSeedingLimitTimer \
        , noEngine, noPrefKey) \
    X(int, globalMaxInactiveSeedingMinutes, globalMaxInactiveSeedingMinutes, setGlobalMaxInactiveSeedingMinutes \
        , u"BitTorrent/Session/GlobalMaxInactiveSeedingMinutes"_s, -1, negativeToMinusOne<int>(), Adjusted, updateSeedingLimitTimer \
        , noEngine, noPrefKey) \
    /* "Default" is what a torrent says to follow this setting, so the setting itself reads it as "Stop". */ \
    X(ShareLimitAction, shareLimitAction, shareLimitAction, setShareLimitAction, u"BitTorrent/Session/ShareLimitAction"_s \
        , ShareLimitAction::Stop, defaultShareLimitActionToStop, Plain, noAction \
        , noEngine, noPrefKey) \
    X(bool, isAnnounceToAllTrackers, announceToAllTrackers, setAnnounceToAllTrackers \
        , u"BitTorrent/Session/AnnounceToAllTrackers"_s, false, {}, Plain, configureDeferred \
        , engine(announce_to_all_trackers), prefKey(Network, u"announce_to_all_trackers"_s)) \
    X(bool, isAnnounceToAllTiers, announceToAllTiers, setAnnounceToAllTiers, u"BitTorrent/Session/AnnounceToAllTiers"_s \
        , true, {}, Plain, configureDeferred \
        , engine(announce_to_all_tiers), prefKey(Network, u"announce_to_all_tiers"_s)) \
    X(QString, announceIP, announceIP, setAnnounceIP, u"BitTorrent/Session/AnnounceIP"_s, {}, {}, Plain, configureDeferred \
        , engine(announce_ip), noPrefKey) \
    /* 0 announces the listening port. */ \
    X(int, announcePort, announcePort, setAnnouncePort, u"BitTorrent/Session/AnnouncePort"_s \
        , 0, portOr(0, 0), Port, configureDeferred \
        , noEngine, prefKey(Network, u"announce_port"_s)) \
    X(int, maxConcurrentHTTPAnnounces, maxConcurrentHTTPAnnounces, setMaxConcurrentHTTPAnnounces \
        , u"BitTorrent/Session/MaxConcurrentHTTPAnnounces"_s, 50, atLeast(1), Adjusted, configureDeferred \
        , engine(max_concurrent_http_announces), prefKey(Network, u"max_concurrent_http_announces"_s)) \
    X(bool, isReannounceWhenAddressChangedEnabled, isReannounceWhenAddressChangedEnabled \
        , setReannounceWhenAddressChangedEnabled, u"BitTorrent/Session/ReannounceWhenAddressChanged"_s \
        , false, {}, Plain, noAction \
        , noEngine, prefKey(Program, u"reannounce_when_address_changed"_s)) \
    X(int, stopTrackerTimeout, stopTrackerTimeout, setStopTrackerTimeout, u"BitTorrent/Session/StopTrackerTimeout"_s \
        , 2, clamped(0, 3600), Adjusted, configureDeferred \
        , engine(stop_tracker_timeout), prefKey(Network, u"stop_tracker_timeout"_s)) \
    X(bool, isAddTrackersEnabled, isAddTrackersEnabled, setAddTrackersEnabled, u"BitTorrent/Session/AddTrackersEnabled"_s \
        , false, {}, Plain, noAction \
        , noEngine, prefKey(Trackers, u"add_trackers_enabled"_s)) \
    X(QString, additionalTrackers, additionalTrackers, setAdditionalTrackers, u"BitTorrent/Session/AdditionalTrackers"_s \
        , {}, {}, Plain, reloadAdditionalTrackers \
        , noEngine, prefKey(Trackers, u"add_trackers"_s)) \
    X(bool, isAddTrackersFromURLEnabled, isAddTrackersFromURLEnabled, setAddTrackersFromURLEnabled \
        , u"BitTorrent/Session/AddTrackersFromURLEnabled"_s, false, {}, Plain, applyAddTrackersFromURLEnabled \
        , noEngine, prefKey(Trackers, u"add_trackers_from_url_enabled"_s)) \
    X(QString, additionalTrackersURL, additionalTrackersURL, setAdditionalTrackersURL \
        , u"BitTorrent/Session/AdditionalTrackersURL"_s, {}, {}, GetOnly, noAction \
        , noEngine, prefKey(Trackers, u"add_trackers_url"_s)) \
    X(int, refreshInterval, refreshInterval, setRefreshInterval, u"BitTorrent/Session/RefreshInterval"_s \
        , 1500, atLeast(100), Adjusted, noAction \
        , noEngine, prefKey(Program, u"refresh_interval"_s)) \
    X(int, saveResumeDataInterval, saveResumeDataInterval, setSaveResumeDataInterval \
        , u"BitTorrent/Session/SaveResumeDataInterval"_s, 60, clamped(0, MAX_TIMER_MINUTES), Adjusted \
        , applySaveResumeDataInterval \
        , noEngine, prefKey(Program, u"save_resume_data_interval"_s)) \
    X(int, saveStatisticsInterval, saveStatisticsInterval, setSaveStatisticsInterval \
        , u"BitTorrent/Session/SaveStatisticsInterval"_s, 15, clamped(0, MAX_TIMER_MINUTES), Adjusted, noAction \
        , noEngine, prefKey(Program, u"save_statistics_interval"_s)) \
    X(int, shutdownTimeout, shutdownTimeout, setShutdownTimeout, u"BitTorrent/Session/ShutdownTimeout"_s \
        , -1, {}, Plain, noAction \
        , noEngine, noPrefKey) \
    X(bool, isPerformanceWarningEnabled, isPerformanceWarningEnabled, setPerformanceWarningEnabled \
        , u"BitTorrent/Session/PerformanceWarning"_s, false, {}, Plain, configureDeferred \
        , noEngine, prefKey(General, u"performance_warning"_s)) \
    X(ResumeDataStorageType, resumeDataStorageType, resumeDataStorageType, setResumeDataStorageType \
        , u"BitTorrent/Session/ResumeDataStorageType"_s, ResumeDataStorageType::Legacy, {}, Plain, noAction \
        , noEngine, noPrefKey) \
    X(bool, isTrackerEnabled, isTrackerEnabled, setTrackerEnabled, u"BitTorrent/TrackerEnabled"_s \
        , false, {}, GetOnly, noAction \
        , noEngine, prefKey(Program, u"enable_embedded_tracker"_s)) \
    /* A fresh profile stores random ports when the session starts. */ \
    X(int, port, port, setPort, u"BitTorrent/Session/Port"_s, -1, portOr(-1, 0), Port, applyListeningPortChange \
        , noEngine, noPrefKey) \
    X(bool, isSSLEnabled, isSSLEnabled, setSSLEnabled, u"BitTorrent/Session/SSL/Enabled"_s \
        , false, {}, Plain, applyListeningPortChange \
        , noEngine, prefKey(Port, u"ssl_enabled"_s)) \
    X(int, sslPort, sslPort, setSSLPort, u"BitTorrent/Session/SSL/Port"_s, -1, portOr(-1, 0), Port, applyListeningPortChange \
        , noEngine, prefKey(Port, u"ssl_listen_port"_s)) \
    X(QString, networkInterface, networkInterface, setNetworkInterface, u"BitTorrent/Session/Interface"_s \
        , {}, singleListeningValue(INTERFACE_REFUSED), GetOnly, configureListeningInterface \
        , noEngine, noPrefKey) \
    X(QString, networkInterfaceName, networkInterfaceName, setNetworkInterfaceName, u"BitTorrent/Session/InterfaceName"_s \
        , {}, {}, Plain, noAction \
        , noEngine, noPrefKey) \
    X(QString, networkInterfaceAddress, networkInterfaceAddress, setNetworkInterfaceAddress \
        , u"BitTorrent/Session/InterfaceAddress"_s, {}, singleListeningValue(ADDRESS_REFUSED), GetOnly, configureListeningInterface \
        , noEngine, noPrefKey) \
    X(int, outgoingPortsMin, outgoingPortsMin, setOutgoingPortsMin, u"BitTorrent/Session/OutgoingPortsMin"_s \
        , 0, portOr(0, 0), Port, configureDeferred \
        , noEngine, prefKey(Network, u"outgoing_ports_min"_s)) \
    X(int, outgoingPortsMax, outgoingPortsMax, setOutgoingPortsMax, u"BitTorrent/Session/OutgoingPortsMax"_s \
        , 0, portOr(0, 0), Port, configureDeferred \
        , noEngine, prefKey(Network, u"outgoing_ports_max"_s)) \
    X(int, upnpLeaseDuration, upnpLeaseDuration, setUPnPLeaseDuration, u"BitTorrent/Session/UPnPLeaseDuration"_s \
        , 0, atLeast(0), Adjusted, configureDeferred \
        , engine(upnp_lease_duration), prefKey(Network, u"upnp_lease_duration"_s)) \
    X(int, peerToS, peerToS, setPeerToS, u"BitTorrent/Session/PeerToS"_s, 4, clamped(0, 63), Adjusted, configureDeferred \
        , engine(peer_dscp), prefKey(Network, u"peer_tos"_s)) \
    X(int, maxConnections, maxConnections, setMaxConnections, u"BitTorrent/Session/MaxConnections"_s \
        , 500, zeroOrLessTo(-1), Adjusted, configureDeferred \
        , engine(connections_limit), prefKey(Port, u"max_connec"_s)) \
    X(int, maxUploads, maxUploads, setMaxUploads, u"BitTorrent/Session/MaxUploads"_s \
        , 20, zeroOrLessTo(-1), Adjusted, configureDeferred \
        , engine(unchoke_slots_limit), prefKey(Port, u"max_uploads"_s)) \
    X(int, maxConnectionsPerTorrent, maxConnectionsPerTorrent, setMaxConnectionsPerTorrent \
        , u"BitTorrent/Session/MaxConnectionsPerTorrent"_s, 100, zeroOrLessTo(-1), Adjusted, applyMaxConnectionsPerTorrent \
        , noEngine, prefKey(Port, u"max_connec_per_torrent"_s)) \
    X(int, maxUploadsPerTorrent, maxUploadsPerTorrent, setMaxUploadsPerTorrent \
        , u"BitTorrent/Session/MaxUploadsPerTorrent"_s, 4, zeroOrLessTo(-1), Adjusted, applyMaxUploadsPerTorrent \
        , noEngine, prefKey(Port, u"max_uploads_per_torrent"_s)) \
    X(BTProtocol, btProtocol, btProtocol, setBTProtocol, u"BitTorrent/Session/BTProtocol"_s \
        , BTProtocol::Both, clampEnum(BTProtocol::Both, BTProtocol::UTP), GetOnly, configureDeferred \
        , noEngine, prefKey(Speed, u"bittorrent_protocol"_s)) \
    X(bool, isUTPRateLimited, isUTPRateLimited, setUTPRateLimited, u"BitTorrent/Session/uTPRateLimited"_s \
        , true, {}, Plain, configureDeferred \
        , noEngine, prefKey(Speed, u"limit_utp_rate"_s)) \
    X(MixedModeAlgorithm, utpMixedMode, utpMixedMode, setUtpMixedMode, u"BitTorrent/Session/uTPMixedMode"_s \
        , MixedModeAlgorithm::TCP, clampEnum(MixedModeAlgorithm::TCP, MixedModeAlgorithm::Proportional) \
        , Adjusted, configureDeferred \
        , noEngine, prefKey(Network, u"utp_tcp_mixed_mode"_s)) \
    X(int, encryption, encryption, setEncryption, u"BitTorrent/Session/Encryption"_s, 0, clamped(0, 2), Adjusted, applyEncryption \
        , noEngine, prefKey(Protocol, u"encryption"_s)) \
    X(bool, isAnonymousModeEnabled, isAnonymousModeEnabled, setAnonymousModeEnabled \
        , u"BitTorrent/Session/AnonymousModeEnabled"_s, false, {}, Plain, applyAnonymousMode \
        , engine(anonymous_mode), prefKey(Protocol, u"anonymous_mode"_s)) \
    X(bool, isDHTEnabled, isDHTEnabled, setDHTEnabled, u"BitTorrent/Session/DHTEnabled"_s, true, {}, Plain, applyDHTEnabled \
        , engine(enable_dht), prefKey(Protocol, u"dht"_s)) \
    X(bool, isLSDEnabled, isLSDEnabled, setLSDEnabled, u"BitTorrent/Session/LSDEnabled"_s, true, {}, Plain, applyLSDEnabled \
        , engine(enable_lsd), prefKey(Protocol, u"lsd"_s)) \
    X(bool, isPeXEnabled, isPeXEnabled, setPeXEnabled, u"BitTorrent/Session/PeXEnabled"_s, true, {}, GetOnly, noAction \
        , noEngine, prefKey(Protocol, u"pex"_s)) \
    X(ChokingAlgorithm, chokingAlgorithm, chokingAlgorithm, setChokingAlgorithm, u"BitTorrent/Session/ChokingAlgorithm"_s \
        , ChokingAlgorithm::FixedSlots, clampEnum(ChokingAlgorithm::FixedSlots, ChokingAlgorithm::RateBased) \
        , Adjusted, configureDeferred \
        , noEngine, prefKey(Network, u"upload_slots_behavior"_s)) \
    X(SeedChokingAlgorithm, seedChokingAlgorithm, seedChokingAlgorithm, setSeedChokingAlgorithm \
        , u"BitTorrent/Session/SeedChokingAlgorithm"_s, SeedChokingAlgorithm::FastestUpload \
        , clampEnum(SeedChokingAlgorithm::RoundRobin, SeedChokingAlgorithm::AntiLeech), Adjusted, configureDeferred \
        , noEngine, prefKey(Network, u"upload_choking_algorithm"_s)) \
    X(int, connectionSpeed, connectionSpeed, setConnectionSpeed, u"BitTorrent/Session/ConnectionSpeed"_s \
        , 30, atLeast(0), Adjusted, configureDeferred \
        , engine(connection_speed), prefKey(Network, u"connection_speed"_s)) \
    X(int, requestQueueSize, requestQueueSize, setRequestQueueSize, u"BitTorrent/Session/RequestQueueSize"_s \
        , 500, atLeast(1), Adjusted, configureDeferred \
        , engine(max_out_request_queue), prefKey(Network, u"request_queue_size"_s)) \
    X(int, peerTurnover, peerTurnover, setPeerTurnover, u"BitTorrent/Session/PeerTurnover"_s \
        , 4, clamped(0, 100), Adjusted, configureDeferred \
        , engine(peer_turnover), prefKey(Network, u"peer_turnover"_s)) \
    X(int, peerTurnoverCutoff, peerTurnoverCutoff, setPeerTurnoverCutoff, u"BitTorrent/Session/PeerTurnoverCutOff"_s \
        , 90, clamped(0, 100), Adjusted, configureDeferred \
        , engine(peer_turnover_cutoff), prefKey(Network, u"peer_turnover_cutoff"_s)) \
    X(int, peerTurnoverInterval, peerTurnoverInterval, setPeerTurnoverInterval, u"BitTorrent/Session/PeerTurnoverInterval"_s \
        , 300, atLeast(1), Adjusted, configureDeferred \
        , engine(peer_turnover_interval), prefKey(Network, u"peer_turnover_interval"_s)) \
    X(bool, isIDNSupportEnabled, isIDNSupportEnabled, setIDNSupportEnabled, u"BitTorrent/Session/IDNSupportEnabled"_s \
        , false, {}, Plain, configureDeferred \
        , engine(allow_idna), prefKey(Network, u"idn_support_enabled"_s)) \
    X(bool, isMultiConnectionsPerIpEnabled, isMultiConnectionsPerIpEnabled, setMultiConnectionsPerIpEnabled \
        , u"BitTorrent/Session/MultiConnectionsPerIp"_s, false, {}, Plain, configureDeferred \
        , engine(allow_multiple_connections_per_ip), prefKey(Network, u"enable_multi_connections_from_same_ip"_s)) \
    X(bool, validateHTTPSTrackerCertificate, validateHTTPSTrackerCertificate, setValidateHTTPSTrackerCertificate \
        , u"BitTorrent/Session/ValidateHTTPSTrackerCertificate"_s, true, {}, Plain, configureDeferred \
        , engine(validate_https_trackers), prefKey(Network, u"validate_https_tracker_certificate"_s)) \
    X(bool, isSSRFMitigationEnabled, isSSRFMitigationEnabled, setSSRFMitigationEnabled \
        , u"BitTorrent/Session/SSRFMitigation"_s, true, {}, Plain, configureDeferred \
        , engine(ssrf_mitigation), prefKey(Network, u"ssrf_mitigation"_s)) \
    X(bool, blockPeersOnPrivilegedPorts, blockPeersOnPrivilegedPorts, setBlockPeersOnPrivilegedPorts \
        , u"BitTorrent/Session/BlockPeersOnPrivilegedPorts"_s, false, {}, Plain, configureDeferred \
        , engine(no_connect_privileged_ports), prefKey(Network, u"block_peers_on_privileged_ports"_s)) \
    X(bool, isProxyPeerConnectionsEnabled, isProxyPeerConnectionsEnabled, setProxyPeerConnectionsEnabled \
        , u"BitTorrent/Session/ProxyPeerConnections"_s, false, {}, Plain, configureDeferred \
        , noEngine, prefKey(Proxy, u"proxy_peer_connections"_s)) \
    X(bool, isIPFilteringEnabled, isIPFilteringEnabled, setIPFilteringEnabled, u"BitTorrent/Session/IPFilteringEnabled"_s \
        , false, {}, Plain, applyIPFilteringEnabled \
        , noEngine, prefKey(Proxy, u"ip_filter_enabled"_s)) \
    X(Path, ipFilterFile, ipFilterFile, setIPFilterFile, u"BitTorrent/Session/IPFilter"_s, {}, {}, GetOnly, noAction \
        , noEngine, prefKey(Proxy, u"ip_filter_path"_s)) \
    X(bool, isTrackerFilteringEnabled, isTrackerFilteringEnabled, setTrackerFilteringEnabled \
        , u"BitTorrent/Session/TrackerFilteringEnabled"_s, false, {}, Plain, configureDeferred \
        , engine(apply_ip_filter_to_trackers), prefKey(Proxy, u"ip_filter_trackers"_s)) \
    /* Read back sorted; stored normalised, sorted and without duplicates. */ \
    X(QStringList, bannedIPs, bannedIPs, setBannedIPs, u"State/BannedIPs"_s, {}, sortedCaseSensitive, GetOnly, noAction \
        , noEngine, noPrefKey) \
    X(bool, isI2PEnabled, isI2PEnabled, setI2PEnabled, u"BitTorrent/Session/I2P/Enabled"_s, false, {}, Plain, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_enabled"_s)) \
    X(QString, i2pAddress, i2pAddress, setI2PAddress, u"BitTorrent/Session/I2P/Address"_s \
        , u"127.0.0.1"_s, {}, Plain, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_address"_s)) \
    X(int, i2pPort, i2pPort, setI2PPort, u"BitTorrent/Session/I2P/Port"_s, 7656, portOr(7656), Port, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_port"_s)) \
    X(bool, isI2PMixedMode, isI2PMixedMode, setI2PMixedMode, u"BitTorrent/Session/I2P/MixedMode"_s \
        , false, {}, Plain, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_mixed_mode"_s)) \
    X(int, i2pInboundQuantity, i2pInboundQuantity, setI2PInboundQuantity, u"BitTorrent/Session/I2P/InboundQuantity"_s \
        , 3, clamped(1, 16), Adjusted, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_inbound_quantity"_s)) \
    X(int, i2pOutboundQuantity, i2pOutboundQuantity, setI2POutboundQuantity, u"BitTorrent/Session/I2P/OutboundQuantity"_s \
        , 3, clamped(1, 16), Adjusted, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_outbound_quantity"_s)) \
    X(int, i2pInboundLength, i2pInboundLength, setI2PInboundLength, u"BitTorrent/Session/I2P/InboundLength"_s \
        , 3, clamped(0, 7), Adjusted, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_inbound_length"_s)) \
    X(int, i2pOutboundLength, i2pOutboundLength, setI2POutboundLength, u"BitTorrent/Session/I2P/OutboundLength"_s \
        , 3, clamped(0, 7), Adjusted, configureDeferred \
        , noEngine, prefKey(Port, u"i2p_outbound_length"_s)) \
    /* Kept as given; the engine gets them clamped into 1..1024. */ \
    X(int, asyncIOThreadsCount, asyncIOThreadsCount, setAsyncIOThreadsCount, u"BitTorrent/Session/AsyncIOThreadsCount"_s \
        , 10, {}, Custom, noAction \
        , engine(aio_threads), prefKey(Disk, u"async_io_threads"_s)) \
    X(int, hashingThreadsCount, hashingThreadsCount, setHashingThreadsCount, u"BitTorrent/Session/HashingThreadsCount"_s \
        , 1, {}, Custom, noAction \
        , engine(hashing_threads), prefKey(Disk, u"hashing_threads"_s)) \
    /* The engine needs room for one open file at least: a negative size sent it into an endless loop. */ \
    X(int, filePoolSize, filePoolSize, setFilePoolSize, u"BitTorrent/Session/FilePoolSize"_s \
        , 100, atLeast(1), Adjusted, configureDeferred \
        , engine(file_pool_size), prefKey(Disk, u"file_pool_size"_s)) \
    X(int, checkingMemUsageSize, checkingMemUsageSize, setCheckingMemUsageSize, u"BitTorrent/Session/CheckingMemUsageSize"_s \
        , 32, clamped(1, 1024), Adjusted, configureDeferred \
        , noEngine, prefKey(Disk, u"checking_memory_use"_s)) \
    X(int, diskCacheSize, diskCacheSize, setDiskCacheSize, u"BitTorrent/Session/DiskCacheSize"_s \
        , -1, clamped(-1, 33554431), Adjusted, configureDeferred \
        , noEngine, prefKey(Disk, u"disk_cache"_s)) \
    X(int, diskCacheTTL, diskCacheTTL, setDiskCacheTTL, u"BitTorrent/Session/DiskCacheTTL"_s \
        , 60, atLeast(0), Adjusted, configureDeferred \
        , noEngine, prefKey(Disk, u"disk_cache_ttl"_s)) \
    /* The engine takes it as an int; below one block nothing could be written. */ \
    X(qint64, diskQueueSize, diskQueueSize, setDiskQueueSize, u"BitTorrent/Session/DiskQueueSize"_s \
        , (1024 * 1024), clamped<qint64>(16384, std::numeric_limits<int>::max()), Adjusted, configureDeferred \
        , noEngine, noPrefKey) \
    /* The disk back-end is chosen when the engine is created: a change applies at the next start. */ \
    X(DiskIOType, diskIOType, diskIOType, setDiskIOType, u"BitTorrent/Session/DiskIOType"_s \
        , DiskIOType::Default, clampEnum(DiskIOType::Default, DiskIOType::SimplePreadPwrite), Adjusted, noAction \
        , noEngine, prefKey(Disk, u"disk_io_type"_s)) \
    X(DiskIOReadMode, diskIOReadMode, diskIOReadMode, setDiskIOReadMode, u"BitTorrent/Session/DiskIOReadMode"_s \
        , DiskIOReadMode::EnableOSCache, clampEnum(DiskIOReadMode::DisableOSCache, DiskIOReadMode::EnableOSCache) \
        , Adjusted, configureDeferred \
        , noEngine, prefKey(Disk, u"disk_io_read_mode"_s)) \
    X(DiskIOWriteMode, diskIOWriteMode, diskIOWriteMode, setDiskIOWriteMode, u"BitTorrent/Session/DiskIOWriteMode"_s \
        , DiskIOWriteMode::EnableOSCache, clampEnum(DiskIOWriteMode::DisableOSCache, DiskIOWriteMode::WriteThrough) \
        , Adjusted, configureDeferred \
        , noEngine, prefKey(Disk, u"disk_io_write_mode"_s)) \
    X(bool, isCoalesceReadWriteEnabled, isCoalesceReadWriteEnabled, setCoalesceReadWriteEnabled \
        , u"BitTorrent/Session/CoalesceReadWrite"_s, false, {}, Plain, configureDeferred \
        , noEngine, prefKey(Disk, u"enable_coalesce_read_write"_s)) \
    X(bool, isPieceExtentAffinityEnabled, isPieceExtentAffinityEnabled, setPieceExtentAffinityEnabled \
        , u"BitTorrent/Session/PieceExtentAffinity"_s, false, {}, Plain, configureDeferred \
        , engine(piece_extent_affinity), prefKey(Disk, u"enable_piece_extent_affinity"_s)) \
    X(bool, isSuggestModeEnabled, isSuggestModeEnabled, setSuggestModeEnabled, u"BitTorrent/Session/SuggestMode"_s \
        , false, {}, Plain, configureDeferred \
        , noEngine, prefKey(Disk, u"enable_upload_suggestions"_s)) \
    X(int, sendBufferWatermark, sendBufferWatermark, setSendBufferWatermark, u"BitTorrent/Session/SendBufferWatermark"_s \
        , 500, clamped(1, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred \
        , noEngine, prefKey(Disk, u"send_buffer_watermark"_s)) \
    X(int, sendBufferLowWatermark, sendBufferLowWatermark, setSendBufferLowWatermark \
        , u"BitTorrent/Session/SendBufferLowWatermark"_s, 10, clamped(0, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred \
        , noEngine, prefKey(Disk, u"send_buffer_low_watermark"_s)) \
    X(int, sendBufferWatermarkFactor, sendBufferWatermarkFactor, setSendBufferWatermarkFactor \
        , u"BitTorrent/Session/SendBufferWatermarkFactor"_s, 50, clamped(1, 1000), Adjusted, configureDeferred \
        , engine(send_buffer_watermark_factor), prefKey(Disk, u"send_buffer_watermark_factor"_s)) \
    X(int, socketSendBufferSize, socketSendBufferSize, setSocketSendBufferSize, u"BitTorrent/Session/SocketSendBufferSize"_s \
        , 0, atLeast(0), Adjusted, configureDeferred \
        , engine(send_socket_buffer_size), prefKey(Network, u"socket_send_buffer_size"_s)) \
    X(int, socketReceiveBufferSize, socketReceiveBufferSize, setSocketReceiveBufferSize \
        , u"BitTorrent/Session/SocketReceiveBufferSize"_s, 0, atLeast(0), Adjusted, configureDeferred \
        , engine(recv_socket_buffer_size), prefKey(Network, u"socket_receive_buffer_size"_s)) \
    X(int, socketBacklogSize, socketBacklogSize, setSocketBacklogSize, u"BitTorrent/Session/SocketBacklogSize"_s \
        , 30, atLeast(1), Adjusted, configureDeferred \
        , engine(listen_queue_size), prefKey(Network, u"socket_backlog_size"_s)) \
    /* Kept last: its key has always been the last one a preferences request applies. */ \
    X(QString, dhtBootstrapNodes, dhtBootstrapNodes, setDHTBootstrapNodes, u"BitTorrent/Session/DHTBootstrapNodes"_s \
        , DEFAULT_DHT_BOOTSTRAP_NODES, {}, SetOnly, configureDeferred \
        , engine(dht_bootstrap_nodes), prefKey(Network, u"dht_bootstrap_nodes"_s))
