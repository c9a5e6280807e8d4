#pragma once

// Every setting of the session, each written once:
//
//   X(Type, Member, Getter, Setter, Key, Default, Adjust, Access, OnChange)
//
// Member   the cached value is SessionImpl::m_<Member>.
// Key      the settings key; Default is used while nothing is stored.
// Adjust   corrects a stored value when it is read ({} for none).
// Access   which accessors of BitTorrent::Session are generated from the row:
//            Plain     getter, and a setter that stores the value as given
//            Adjusted  getter, and a setter that stores adjusted(value)
//            Port      getter, and a setter that ignores a value that is no
//                      port of Adjust's range (the old value stays)
//            GetOnly   getter only: the setter has logic of its own
//            SetOnly   setter (as Plain) only: the getter has logic of its own
//            Custom    neither
// OnChange the SessionImpl member run after a setter stored a real change
//          (noAction for none).
//
// The rows are read from the store in this order when the session starts.
#define ZDX_SESSION_SETTINGS(X) \
    X(Path, defaultSavePath, defaultSavePath, setDefaultSavePath, u"BitTorrent/Session/DefaultSavePath"_s \
        , specialFolderLocation(SpecialFolder::Downloads), {}, Custom, noAction) \
    X(Path, tempPath, tempPath, setTempPath, u"BitTorrent/Session/TempPath"_s \
        , (m_defaultSavePath.get() / Path(u"temp"_s)), {}, GetOnly, noAction) \
    X(bool, isTempPathEnabled, isTempPathEnabled, setTempPathEnabled, u"BitTorrent/Session/TempPathEnabled"_s \
        , false, {}, Plain, refreshTorrentSavePaths) \
    X(bool, isSubcategoriesEnabled, isSubcategoriesEnabled, setSubcategoriesEnabled, u"BitTorrent/Session/SubcategoriesEnabled"_s \
        , false, {}, GetOnly, noAction) \
    X(bool, useCategoryPathsInManualMode, useCategoryPathsInManualMode, setUseCategoryPathsInManualMode \
        , u"BitTorrent/Session/UseCategoryPathsInManualMode"_s, false, {}, Plain, noAction) \
    X(bool, isAutoTMMDisabledByDefault, isAutoTMMDisabledByDefault, setAutoTMMDisabledByDefault \
        , u"BitTorrent/Session/DisableAutoTMMByDefault"_s, true, {}, Plain, noAction) \
    X(bool, isDisableAutoTMMWhenCategoryChanged, isDisableAutoTMMWhenCategoryChanged, setDisableAutoTMMWhenCategoryChanged \
        , u"BitTorrent/Session/DisableAutoTMMTriggers/CategoryChanged"_s, false, {}, Plain, noAction) \
    X(bool, isDisableAutoTMMWhenDefaultSavePathChanged, isDisableAutoTMMWhenDefaultSavePathChanged \
        , setDisableAutoTMMWhenDefaultSavePathChanged, u"BitTorrent/Session/DisableAutoTMMTriggers/DefaultSavePathChanged"_s \
        , true, {}, Plain, noAction) \
    X(bool, isDisableAutoTMMWhenCategorySavePathChanged, isDisableAutoTMMWhenCategorySavePathChanged \
        , setDisableAutoTMMWhenCategorySavePathChanged, u"BitTorrent/Session/DisableAutoTMMTriggers/CategorySavePathChanged"_s \
        , true, {}, Plain, noAction) \
    X(bool, isAddTorrentToTopOfQueue, isAddTorrentToTopOfQueue, setAddTorrentToTopOfQueue \
        , u"BitTorrent/Session/AddTorrentToTopOfQueue"_s, false, {}, Plain, noAction) \
    X(bool, isAddTorrentStopped, isAddTorrentStopped, setAddTorrentStopped, u"BitTorrent/Session/AddTorrentStopped"_s \
        , false, {}, Plain, noAction) \
    X(Torrent::StopCondition, torrentStopCondition, torrentStopCondition, setTorrentStopCondition \
        , u"BitTorrent/Session/TorrentStopCondition"_s, Torrent::StopCondition::None, {}, Plain, noAction) \
    X(TorrentContentLayout, torrentContentLayout, torrentContentLayout, setTorrentContentLayout \
        , u"BitTorrent/Session/TorrentContentLayout"_s, TorrentContentLayout::Original, {}, Plain, noAction) \
    X(bool, isAppendExtensionEnabled, isAddExtensionToIncompleteFilesEnabled, setAddExtensionToIncompleteFilesEnabled \
        , u"BitTorrent/Session/AddExtensionToIncompleteFiles"_s, false, {}, Plain, notifyAppendExtensionToggled) \
    X(bool, isUnwantedFolderEnabled, isUnwantedFolderEnabled, setUnwantedFolderEnabled \
        , u"BitTorrent/Session/UseUnwantedFolder"_s, false, {}, Plain, notifyUnwantedFolderToggled) \
    X(bool, isPreallocationEnabled, isPreallocationEnabled, setPreallocationEnabled, u"BitTorrent/Session/Preallocation"_s \
        , false, {}, Plain, noAction) \
    X(Path, torrentExportDirectory, torrentExportDirectory, setTorrentExportDirectory \
        , u"BitTorrent/Session/TorrentExportDirectory"_s, {}, {}, Plain, noAction) \
    X(Path, finishedTorrentExportDirectory, finishedTorrentExportDirectory, setFinishedTorrentExportDirectory \
        , u"BitTorrent/Session/FinishedTorrentExportDirectory"_s, {}, {}, Plain, noAction) \
    X(bool, isExcludedFileNamesEnabled, isExcludedFileNamesEnabled, setExcludedFileNamesEnabled \
        , u"BitTorrent/ExcludedFileNamesEnabled"_s, false, {}, Plain, applyExcludedFileNamesEnabled) \
    /* Compiled also while the feature is off, so switching it on finds them ready. */ \
    X(QStringList, excludedFileNames, excludedFileNames, setExcludedFileNames, u"BitTorrent/Session/ExcludedFileNames"_s \
        , {}, {}, Plain, populateExcludedFileNamesRegExpList) \
    X(bool, isMergeTrackersEnabled, isMergeTrackersEnabled, setMergeTrackersEnabled, u"BitTorrent/MergeTrackersEnabled"_s \
        , false, {}, Plain, noAction) \
    X(TorrentContentRemoveOption, torrentContentRemoveOption, torrentContentRemoveOption, setTorrentContentRemoveOption \
        , u"BitTorrent/Session/TorrentContentRemoveOption"_s, TorrentContentRemoveOption::Delete, {}, Plain, noAction) \
    /* Known tags, as a list of texts. */ \
    X(QStringList, storedTags, none, none, u"BitTorrent/Session/Tags"_s, {}, {}, Custom, noAction) \
    /* The speed limits are stored in KiB/s. */ \
    X(int, globalDownloadSpeedLimit, globalDownloadSpeedLimit, setGlobalDownloadSpeedLimit \
        , u"BitTorrent/Session/GlobalDLSpeedLimit"_s, 0, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction) \
    X(int, globalUploadSpeedLimit, globalUploadSpeedLimit, setGlobalUploadSpeedLimit \
        , u"BitTorrent/Session/GlobalUPSpeedLimit"_s, 0, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction) \
    X(int, altGlobalDownloadSpeedLimit, alternativeGlobalDownloadSpeedLimit, setAlternativeGlobalDownloadSpeedLimit \
        , u"BitTorrent/Session/AlternativeGlobalDLSpeedLimit"_s, 10, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction) \
    X(int, altGlobalUploadSpeedLimit, alternativeGlobalUploadSpeedLimit, setAlternativeGlobalUploadSpeedLimit \
        , u"BitTorrent/Session/AlternativeGlobalUPSpeedLimit"_s, 10, clamped(0, MAX_KIB_AS_INT_BYTES), Custom, noAction) \
    X(bool, isAltGlobalSpeedLimitEnabled, isAlternativeGlobalSpeedLimitEnabled, setAlternativeGlobalSpeedLimitEnabled \
        , u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"_s, false, {}, Plain, applyAlternativeSpeedLimitMode) \
    X(bool, isBandwidthSchedulerEnabled, isBandwidthSchedulerEnabled, setBandwidthSchedulerEnabled \
        , u"BitTorrent/Session/BandwidthSchedulerEnabled"_s, false, {}, Plain, applyBandwidthSchedulerEnabled) \
    X(bool, ignoreLimitsOnLAN, ignoreLimitsOnLAN, setIgnoreLimitsOnLAN, u"BitTorrent/Session/IgnoreLimitsOnLAN"_s \
        , false, {}, Plain, configureDeferred) \
    X(bool, includeOverheadInLimits, includeOverheadInLimits, setIncludeOverheadInLimits \
        , u"BitTorrent/Session/IncludeOverheadInLimits"_s, false, {}, Plain, configureDeferred) \
    X(bool, isQueueingEnabled, isQueueingSystemEnabled, setQueueingSystemEnabled, u"BitTorrent/Session/QueueingSystemEnabled"_s \
        , false, {}, Plain, applyQueueingSystemEnabled) \
    X(int, maxActiveDownloads, maxActiveDownloads, setMaxActiveDownloads, u"BitTorrent/Session/MaxActiveDownloads"_s \
        , 3, negativeToMinusOne<int>(), Adjusted, configureDeferred) \
    X(int, maxActiveUploads, maxActiveUploads, setMaxActiveUploads, u"BitTorrent/Session/MaxActiveUploads"_s \
        , 3, negativeToMinusOne<int>(), Adjusted, configureDeferred) \
    X(int, maxActiveTorrents, maxActiveTorrents, setMaxActiveTorrents, u"BitTorrent/Session/MaxActiveTorrents"_s \
        , 5, negativeToMinusOne<int>(), Adjusted, configureDeferred) \
    X(bool, ignoreSlowTorrentsForQueueing, ignoreSlowTorrentsForQueueing, setIgnoreSlowTorrentsForQueueing \
        , u"BitTorrent/Session/IgnoreSlowTorrentsForQueueing"_s, false, {}, Plain, configureDeferred) \
    X(int, slowTorrentsDownloadRate, slowTorrentsDownloadRate, setSlowTorrentsDownloadRate \
        , u"BitTorrent/Session/SlowTorrentsDownloadRate"_s, 2, clamped(0, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred) \
    X(int, slowTorrentsUploadRate, slowTorrentsUploadRate, setSlowTorrentsUploadRate \
        , u"BitTorrent/Session/SlowTorrentsUploadRate"_s, 2, clamped(0, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred) \
    X(int, slowTorrentsInactivityTimer, slowTorrentsInactivityTimer, setSlowTorrentsInactivityTimer \
        , u"BitTorrent/Session/SlowTorrentsInactivityTimer"_s, 60, atLeast(1), Adjusted, configureDeferred) \
    X(int, maxActiveCheckingTorrents, maxActiveCheckingTorrents, setMaxActiveCheckingTorrents \
        , u"BitTorrent/Session/MaxActiveCheckingTorrents"_s, 1, atLeast(1), Adjusted, configureDeferred) \
    X(qreal, globalMaxRatio, globalMaxRatio, setGlobalMaxRatio, u"BitTorrent/Session/GlobalMaxRatio"_s \
        , -1, negativeToMinusOne<qreal>(), Adjusted, updateSeedingLimitTimer) \
    X(int, globalMaxSeedingMinutes, globalMaxSeedingMinutes, setGlobalMaxSeedingMinutes \
        , u"BitTorrent/Session/GlobalMaxSeedingMinutes"_s, -1, negativeToMinusOne<int>(), Adjusted, updateSeedingLimitTimer) \
    X(int, globalMaxInactiveSeedingMinutes, globalMaxInactiveSeedingMinutes, setGlobalMaxInactiveSeedingMinutes \
        , u"BitTorrent/Session/GlobalMaxInactiveSeedingMinutes"_s, -1, negativeToMinusOne<int>(), Adjusted, updateSeedingLimitTimer) \
    /* "Default" is what a torrent says to follow this setting, so the setting itself reads it as "Stop". */ \
    X(ShareLimitAction, shareLimitAction, shareLimitAction, setShareLimitAction, u"BitTorrent/Session/ShareLimitAction"_s \
        , ShareLimitAction::Stop, defaultShareLimitActionToStop, Plain, noAction) \
    X(bool, isAnnounceToAllTrackers, announceToAllTrackers, setAnnounceToAllTrackers \
        , u"BitTorrent/Session/AnnounceToAllTrackers"_s, false, {}, Plain, configureDeferred) \
    X(bool, isAnnounceToAllTiers, announceToAllTiers, setAnnounceToAllTiers, u"BitTorrent/Session/AnnounceToAllTiers"_s \
        , true, {}, Plain, configureDeferred) \
    X(QString, announceIP, announceIP, setAnnounceIP, u"BitTorrent/Session/AnnounceIP"_s, {}, {}, Plain, configureDeferred) \
    /* 0 announces the listening port. */ \
    X(int, announcePort, announcePort, setAnnouncePort, u"BitTorrent/Session/AnnouncePort"_s \
        , 0, portOr(0, 0), Port, configureDeferred) \
    X(int, maxConcurrentHTTPAnnounces, maxConcurrentHTTPAnnounces, setMaxConcurrentHTTPAnnounces \
        , u"BitTorrent/Session/MaxConcurrentHTTPAnnounces"_s, 50, atLeast(1), Adjusted, configureDeferred) \
    X(bool, isReannounceWhenAddressChangedEnabled, isReannounceWhenAddressChangedEnabled \
        , setReannounceWhenAddressChangedEnabled, u"BitTorrent/Session/ReannounceWhenAddressChanged"_s \
        , false, {}, Plain, noAction) \
    X(int, stopTrackerTimeout, stopTrackerTimeout, setStopTrackerTimeout, u"BitTorrent/Session/StopTrackerTimeout"_s \
        , 2, clamped(0, 3600), Adjusted, configureDeferred) \
    X(bool, isAddTrackersEnabled, isAddTrackersEnabled, setAddTrackersEnabled, u"BitTorrent/Session/AddTrackersEnabled"_s \
        , false, {}, Plain, noAction) \
    X(QString, additionalTrackers, additionalTrackers, setAdditionalTrackers, u"BitTorrent/Session/AdditionalTrackers"_s \
        , {}, {}, Plain, reloadAdditionalTrackers) \
    X(bool, isAddTrackersFromURLEnabled, isAddTrackersFromURLEnabled, setAddTrackersFromURLEnabled \
        , u"BitTorrent/Session/AddTrackersFromURLEnabled"_s, false, {}, Plain, applyAddTrackersFromURLEnabled) \
    X(QString, additionalTrackersURL, additionalTrackersURL, setAdditionalTrackersURL \
        , u"BitTorrent/Session/AdditionalTrackersURL"_s, {}, {}, GetOnly, noAction) \
    X(int, refreshInterval, refreshInterval, setRefreshInterval, u"BitTorrent/Session/RefreshInterval"_s \
        , 1500, atLeast(100), Adjusted, noAction) \
    X(int, saveResumeDataInterval, saveResumeDataInterval, setSaveResumeDataInterval \
        , u"BitTorrent/Session/SaveResumeDataInterval"_s, 60, clamped(0, MAX_TIMER_MINUTES), Adjusted \
        , applySaveResumeDataInterval) \
    X(int, saveStatisticsInterval, saveStatisticsInterval, setSaveStatisticsInterval \
        , u"BitTorrent/Session/SaveStatisticsInterval"_s, 15, clamped(0, MAX_TIMER_MINUTES), Adjusted, noAction) \
    X(int, shutdownTimeout, shutdownTimeout, setShutdownTimeout, u"BitTorrent/Session/ShutdownTimeout"_s \
        , -1, {}, Plain, noAction) \
    X(bool, isPerformanceWarningEnabled, isPerformanceWarningEnabled, setPerformanceWarningEnabled \
        , u"BitTorrent/Session/PerformanceWarning"_s, false, {}, Plain, configureDeferred) \
    X(ResumeDataStorageType, resumeDataStorageType, resumeDataStorageType, setResumeDataStorageType \
        , u"BitTorrent/Session/ResumeDataStorageType"_s, ResumeDataStorageType::Legacy, {}, Plain, noAction) \
    X(bool, isTrackerEnabled, isTrackerEnabled, setTrackerEnabled, u"BitTorrent/TrackerEnabled"_s \
        , false, {}, GetOnly, noAction) \
    /* A fresh profile stores random ports when the session starts. */ \
    X(int, port, port, setPort, u"BitTorrent/Session/Port"_s, -1, portOr(-1, 0), Port, applyListeningPortChange) \
    X(bool, isSSLEnabled, isSSLEnabled, setSSLEnabled, u"BitTorrent/Session/SSL/Enabled"_s \
        , false, {}, Plain, applyListeningPortChange) \
    X(int, sslPort, sslPort, setSSLPort, u"BitTorrent/Session/SSL/Port"_s, -1, portOr(-1, 0), Port, applyListeningPortChange) \
    X(QString, networkInterface, networkInterface, setNetworkInterface, u"BitTorrent/Session/Interface"_s \
        , {}, singleListeningValue(INTERFACE_REFUSED), GetOnly, configureListeningInterface) \
    X(QString, networkInterfaceName, networkInterfaceName, setNetworkInterfaceName, u"BitTorrent/Session/InterfaceName"_s \
        , {}, {}, Plain, noAction) \
    X(QString, networkInterfaceAddress, networkInterfaceAddress, setNetworkInterfaceAddress \
        , u"BitTorrent/Session/InterfaceAddress"_s, {}, singleListeningValue(ADDRESS_REFUSED), GetOnly, configureListeningInterface) \
    X(int, outgoingPortsMin, outgoingPortsMin, setOutgoingPortsMin, u"BitTorrent/Session/OutgoingPortsMin"_s \
        , 0, portOr(0, 0), Port, configureDeferred) \
    X(int, outgoingPortsMax, outgoingPortsMax, setOutgoingPortsMax, u"BitTorrent/Session/OutgoingPortsMax"_s \
        , 0, portOr(0, 0), Port, configureDeferred) \
    X(int, upnpLeaseDuration, upnpLeaseDuration, setUPnPLeaseDuration, u"BitTorrent/Session/UPnPLeaseDuration"_s \
        , 0, atLeast(0), Adjusted, configureDeferred) \
    X(int, peerToS, peerToS, setPeerToS, u"BitTorrent/Session/PeerToS"_s, 4, clamped(0, 63), Adjusted, configureDeferred) \
    X(int, maxConnections, maxConnections, setMaxConnections, u"BitTorrent/Session/MaxConnections"_s \
        , 500, zeroOrLessTo(-1), Adjusted, configureDeferred) \
    X(int, maxUploads, maxUploads, setMaxUploads, u"BitTorrent/Session/MaxUploads"_s \
        , 20, zeroOrLessTo(-1), Adjusted, configureDeferred) \
    X(int, maxConnectionsPerTorrent, maxConnectionsPerTorrent, setMaxConnectionsPerTorrent \
        , u"BitTorrent/Session/MaxConnectionsPerTorrent"_s, 100, zeroOrLessTo(-1), Adjusted, applyMaxConnectionsPerTorrent) \
    X(int, maxUploadsPerTorrent, maxUploadsPerTorrent, setMaxUploadsPerTorrent \
        , u"BitTorrent/Session/MaxUploadsPerTorrent"_s, 4, zeroOrLessTo(-1), Adjusted, applyMaxUploadsPerTorrent) \
    X(BTProtocol, btProtocol, btProtocol, setBTProtocol, u"BitTorrent/Session/BTProtocol"_s \
        , BTProtocol::Both, clampEnum(BTProtocol::Both, BTProtocol::UTP), GetOnly, configureDeferred) \
    X(bool, isUTPRateLimited, isUTPRateLimited, setUTPRateLimited, u"BitTorrent/Session/uTPRateLimited"_s \
        , true, {}, Plain, configureDeferred) \
    X(MixedModeAlgorithm, utpMixedMode, utpMixedMode, setUtpMixedMode, u"BitTorrent/Session/uTPMixedMode"_s \
        , MixedModeAlgorithm::TCP, clampEnum(MixedModeAlgorithm::TCP, MixedModeAlgorithm::Proportional) \
        , Adjusted, configureDeferred) \
    X(int, encryption, encryption, setEncryption, u"BitTorrent/Session/Encryption"_s, 0, clamped(0, 2), Adjusted, applyEncryption) \
    X(bool, isAnonymousModeEnabled, isAnonymousModeEnabled, setAnonymousModeEnabled \
        , u"BitTorrent/Session/AnonymousModeEnabled"_s, false, {}, Plain, applyAnonymousMode) \
    X(bool, isDHTEnabled, isDHTEnabled, setDHTEnabled, u"BitTorrent/Session/DHTEnabled"_s, true, {}, Plain, applyDHTEnabled) \
    X(bool, isLSDEnabled, isLSDEnabled, setLSDEnabled, u"BitTorrent/Session/LSDEnabled"_s, true, {}, Plain, applyLSDEnabled) \
    X(bool, isPeXEnabled, isPeXEnabled, setPeXEnabled, u"BitTorrent/Session/PeXEnabled"_s, true, {}, GetOnly, noAction) \
    X(QString, dhtBootstrapNodes, dhtBootstrapNodes, setDHTBootstrapNodes, u"BitTorrent/Session/DHTBootstrapNodes"_s \
        , DEFAULT_DHT_BOOTSTRAP_NODES, {}, SetOnly, configureDeferred) \
    X(ChokingAlgorithm, chokingAlgorithm, chokingAlgorithm, setChokingAlgorithm, u"BitTorrent/Session/ChokingAlgorithm"_s \
        , ChokingAlgorithm::FixedSlots, clampEnum(ChokingAlgorithm::FixedSlots, ChokingAlgorithm::RateBased) \
        , Adjusted, configureDeferred) \
    X(SeedChokingAlgorithm, seedChokingAlgorithm, seedChokingAlgorithm, setSeedChokingAlgorithm \
        , u"BitTorrent/Session/SeedChokingAlgorithm"_s, SeedChokingAlgorithm::FastestUpload \
        , clampEnum(SeedChokingAlgorithm::RoundRobin, SeedChokingAlgorithm::AntiLeech), Adjusted, configureDeferred) \
    X(int, connectionSpeed, connectionSpeed, setConnectionSpeed, u"BitTorrent/Session/ConnectionSpeed"_s \
        , 30, atLeast(0), Adjusted, configureDeferred) \
    X(int, requestQueueSize, requestQueueSize, setRequestQueueSize, u"BitTorrent/Session/RequestQueueSize"_s \
        , 500, atLeast(1), Adjusted, configureDeferred) \
    X(int, peerTurnover, peerTurnover, setPeerTurnover, u"BitTorrent/Session/PeerTurnover"_s \
        , 4, clamped(0, 100), Adjusted, configureDeferred) \
    X(int, peerTurnoverCutoff, peerTurnoverCutoff, setPeerTurnoverCutoff, u"BitTorrent/Session/PeerTurnoverCutOff"_s \
        , 90, clamped(0, 100), Adjusted, configureDeferred) \
    X(int, peerTurnoverInterval, peerTurnoverInterval, setPeerTurnoverInterval, u"BitTorrent/Session/PeerTurnoverInterval"_s \
        , 300, atLeast(1), Adjusted, configureDeferred) \
    X(bool, isIDNSupportEnabled, isIDNSupportEnabled, setIDNSupportEnabled, u"BitTorrent/Session/IDNSupportEnabled"_s \
        , false, {}, Plain, configureDeferred) \
    X(bool, isMultiConnectionsPerIpEnabled, isMultiConnectionsPerIpEnabled, setMultiConnectionsPerIpEnabled \
        , u"BitTorrent/Session/MultiConnectionsPerIp"_s, false, {}, Plain, configureDeferred) \
    X(bool, validateHTTPSTrackerCertificate, validateHTTPSTrackerCertificate, setValidateHTTPSTrackerCertificate \
        , u"BitTorrent/Session/ValidateHTTPSTrackerCertificate"_s, true, {}, Plain, configureDeferred) \
    X(bool, isSSRFMitigationEnabled, isSSRFMitigationEnabled, setSSRFMitigationEnabled \
        , u"BitTorrent/Session/SSRFMitigation"_s, true, {}, Plain, configureDeferred) \
    X(bool, blockPeersOnPrivilegedPorts, blockPeersOnPrivilegedPorts, setBlockPeersOnPrivilegedPorts \
        , u"BitTorrent/Session/BlockPeersOnPrivilegedPorts"_s, false, {}, Plain, configureDeferred) \
    X(bool, isProxyPeerConnectionsEnabled, isProxyPeerConnectionsEnabled, setProxyPeerConnectionsEnabled \
        , u"BitTorrent/Session/ProxyPeerConnections"_s, false, {}, Plain, configureDeferred) \
    X(bool, isIPFilteringEnabled, isIPFilteringEnabled, setIPFilteringEnabled, u"BitTorrent/Session/IPFilteringEnabled"_s \
        , false, {}, Plain, applyIPFilteringEnabled) \
    X(Path, ipFilterFile, ipFilterFile, setIPFilterFile, u"BitTorrent/Session/IPFilter"_s, {}, {}, GetOnly, noAction) \
    X(bool, isTrackerFilteringEnabled, isTrackerFilteringEnabled, setTrackerFilteringEnabled \
        , u"BitTorrent/Session/TrackerFilteringEnabled"_s, false, {}, Plain, configureDeferred) \
    /* Read back sorted; stored normalised, sorted and without duplicates. */ \
    X(QStringList, bannedIPs, bannedIPs, setBannedIPs, u"State/BannedIPs"_s, {}, sortedCaseSensitive, GetOnly, noAction) \
    X(bool, isI2PEnabled, isI2PEnabled, setI2PEnabled, u"BitTorrent/Session/I2P/Enabled"_s, false, {}, Plain, configureDeferred) \
    X(QString, i2pAddress, i2pAddress, setI2PAddress, u"BitTorrent/Session/I2P/Address"_s \
        , u"127.0.0.1"_s, {}, Plain, configureDeferred) \
    X(int, i2pPort, i2pPort, setI2PPort, u"BitTorrent/Session/I2P/Port"_s, 7656, portOr(7656), Port, configureDeferred) \
    X(bool, isI2PMixedMode, isI2PMixedMode, setI2PMixedMode, u"BitTorrent/Session/I2P/MixedMode"_s \
        , false, {}, Plain, configureDeferred) \
    X(int, i2pInboundQuantity, i2pInboundQuantity, setI2PInboundQuantity, u"BitTorrent/Session/I2P/InboundQuantity"_s \
        , 3, clamped(1, 16), Adjusted, configureDeferred) \
    X(int, i2pOutboundQuantity, i2pOutboundQuantity, setI2POutboundQuantity, u"BitTorrent/Session/I2P/OutboundQuantity"_s \
        , 3, clamped(1, 16), Adjusted, configureDeferred) \
    X(int, i2pInboundLength, i2pInboundLength, setI2PInboundLength, u"BitTorrent/Session/I2P/InboundLength"_s \
        , 3, clamped(0, 7), Adjusted, configureDeferred) \
    X(int, i2pOutboundLength, i2pOutboundLength, setI2POutboundLength, u"BitTorrent/Session/I2P/OutboundLength"_s \
        , 3, clamped(0, 7), Adjusted, configureDeferred) \
    /* Kept as given; the engine gets them clamped into 1..1024. */ \
    X(int, asyncIOThreadsCount, asyncIOThreadsCount, setAsyncIOThreadsCount, u"BitTorrent/Session/AsyncIOThreadsCount"_s \
        , 10, {}, Custom, noAction) \
    X(int, hashingThreadsCount, hashingThreadsCount, setHashingThreadsCount, u"BitTorrent/Session/HashingThreadsCount"_s \
        , 1, {}, Custom, noAction) \
    /* The engine needs room for one open file at least: a negative size sent it into an endless loop. */ \
    X(int, filePoolSize, filePoolSize, setFilePoolSize, u"BitTorrent/Session/FilePoolSize"_s \
        , 100, atLeast(1), Adjusted, configureDeferred) \
    X(int, checkingMemUsageSize, checkingMemUsageSize, setCheckingMemUsageSize, u"BitTorrent/Session/CheckingMemUsageSize"_s \
        , 32, clamped(1, 1024), Adjusted, configureDeferred) \
    X(int, diskCacheSize, diskCacheSize, setDiskCacheSize, u"BitTorrent/Session/DiskCacheSize"_s \
        , -1, clamped(-1, 33554431), Adjusted, configureDeferred) \
    X(int, diskCacheTTL, diskCacheTTL, setDiskCacheTTL, u"BitTorrent/Session/DiskCacheTTL"_s \
        , 60, atLeast(0), Adjusted, configureDeferred) \
    /* The engine takes it as an int; below one block nothing could be written. */ \
    X(qint64, diskQueueSize, diskQueueSize, setDiskQueueSize, u"BitTorrent/Session/DiskQueueSize"_s \
        , (1024 * 1024), clamped<qint64>(16384, std::numeric_limits<int>::max()), Adjusted, configureDeferred) \
    /* The disk back-end is chosen when the engine is created: a change applies at the next start. */ \
    X(DiskIOType, diskIOType, diskIOType, setDiskIOType, u"BitTorrent/Session/DiskIOType"_s \
        , DiskIOType::Default, clampEnum(DiskIOType::Default, DiskIOType::SimplePreadPwrite), Adjusted, noAction) \
    X(DiskIOReadMode, diskIOReadMode, diskIOReadMode, setDiskIOReadMode, u"BitTorrent/Session/DiskIOReadMode"_s \
        , DiskIOReadMode::EnableOSCache, clampEnum(DiskIOReadMode::DisableOSCache, DiskIOReadMode::EnableOSCache) \
        , Adjusted, configureDeferred) \
    X(DiskIOWriteMode, diskIOWriteMode, diskIOWriteMode, setDiskIOWriteMode, u"BitTorrent/Session/DiskIOWriteMode"_s \
        , DiskIOWriteMode::EnableOSCache, clampEnum(DiskIOWriteMode::DisableOSCache, DiskIOWriteMode::WriteThrough) \
        , Adjusted, configureDeferred) \
    X(bool, isCoalesceReadWriteEnabled, isCoalesceReadWriteEnabled, setCoalesceReadWriteEnabled \
        , u"BitTorrent/Session/CoalesceReadWrite"_s, false, {}, Plain, configureDeferred) \
    X(bool, isPieceExtentAffinityEnabled, isPieceExtentAffinityEnabled, setPieceExtentAffinityEnabled \
        , u"BitTorrent/Session/PieceExtentAffinity"_s, false, {}, Plain, configureDeferred) \
    X(bool, isSuggestModeEnabled, isSuggestModeEnabled, setSuggestModeEnabled, u"BitTorrent/Session/SuggestMode"_s \
        , false, {}, Plain, configureDeferred) \
    X(int, sendBufferWatermark, sendBufferWatermark, setSendBufferWatermark, u"BitTorrent/Session/SendBufferWatermark"_s \
        , 500, clamped(1, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred) \
    X(int, sendBufferLowWatermark, sendBufferLowWatermark, setSendBufferLowWatermark \
        , u"BitTorrent/Session/SendBufferLowWatermark"_s, 10, clamped(0, MAX_KIB_AS_INT_BYTES), Adjusted, configureDeferred) \
    X(int, sendBufferWatermarkFactor, sendBufferWatermarkFactor, setSendBufferWatermarkFactor \
        , u"BitTorrent/Session/SendBufferWatermarkFactor"_s, 50, clamped(1, 1000), Adjusted, configureDeferred) \
    X(int, socketSendBufferSize, socketSendBufferSize, setSocketSendBufferSize, u"BitTorrent/Session/SocketSendBufferSize"_s \
        , 0, atLeast(0), Adjusted, configureDeferred) \
    X(int, socketReceiveBufferSize, socketReceiveBufferSize, setSocketReceiveBufferSize \
        , u"BitTorrent/Session/SocketReceiveBufferSize"_s, 0, atLeast(0), Adjusted, configureDeferred) \
    X(int, socketBacklogSize, socketBacklogSize, setSocketBacklogSize, u"BitTorrent/Session/SocketBacklogSize"_s \
        , 30, atLeast(1), Adjusted, configureDeferred)
