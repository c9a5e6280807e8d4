/*
 * Brings the settings held in the store from an older layout to the current one by renaming keys,
 * rewriting values and moving embedded data out into files. The stored migration version decides
 * which steps run, and their order is fixed because later steps read keys that earlier ones have
 * written. The proxy type, for instance, is first copied to its new key, then turned from a number
 * into a name, then split into a type and a login flag. Steps hand results to each other only
 * through the store, so the key names have to match exactly.
 */
#include "upgrade.h"

#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QFileDevice>
#include <QMetaEnum>
#include <QString>
#include <QVariant>

#include "core/io.h"
#include "core/logger.h"
#include "core/path.h"
#include "dnsservice.h"
#include "profile.h"
#include "schedulerdays.h"
#include "settingsstorage.h"
#include "trayiconstyle.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Has to go up with each new step, which upgrade() then gates on the number before the raise.
    // Without the raise, files already marked 8 return early and miss the step.
    const int MIGRATION_VERSION = 8;
    const QString MIGRATION_VERSION_KEY = u"Meta/MigrationVersion"_s;

    // The context and the source text together select the translation; when none is found, the
    // source text itself is returned.
    QString tr(const char *sourceText)
    {
        return QCoreApplication::translate("Upgrade", sourceText);
    }

    // The pointer is used unchecked throughout, so the store has to be created before any step is
    // called.
    SettingsStorage *settings()
    {
        return SettingsStorage::instance();
    }

    // Maps a stored number to its key name; no value for numbers without one.
    using KeyNameOf = std::function<std::optional<QString> (int)>;

    // Works only for enumerations registered with Qt's meta-object system. For TrayIcon::Style, 1
    // gives "MonoDark" and 7 gives no value, because valueToKey() returns null for a number
    // without an enumerator.
    template <typename Enum>
    std::optional<QString> enumKeyName(const int value)
    {
        const char *key = QMetaEnum::fromType<Enum>().valueToKey(value);
        if (!key)
            return std::nullopt;
        return QString::fromLatin1(key);
    }

    // Older versions stored enumerations as numbers; they are kept by key name now.
    void migrateNumberToKeyName(const QString &key, const KeyNameOf &keyNameOf)
    {
        // Read as text so that a number and its textual form are handled alike. A missing key
        // gives empty text, fails the conversion below and is left alone, as is a value that is
        // already a key name; running the step twice therefore does no harm.
        const QString text = settings()->loadValue<QString>(key);
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok)
            return;

        if (const std::optional<QString> keyName = keyNameOf(number))
        {
            settings()->storeValue(key, keyName.value());
            return;
        }

        // The number has no name, so the key is dropped and later reads fall back to their own
        // default.
        LogMsg(tr("Invalid value found in configuration file, reverting it to default. Key: \"%1\". Invalid value: \"%2\".")
                .arg(key, QString::number(number)), Log::Warning);
        settings()->removeValue(key);
    }

    // Moves data embedded in the settings into a file and keeps only the file's path. Nothing
    // happens when there is no old data or when a path is already set, so a path the user chose is
    // not replaced.
    void exportWebUIHttpsFile(const QString &oldKey, const QString &newKey, const Path &filePath
            , const std::optional<QFileDevice::Permissions> permissions)
    {
        const auto oldData = settings()->loadValue<QByteArray>(oldKey);
        const auto newValue = settings()->loadValue<QString>(newKey);
        if (!newValue.isEmpty() || oldData.isEmpty())
            return;

        const nonstd::expected<void, QString> result = Utils::IO::saveToFile(filePath, oldData, permissions);
        if (!result)
        {
            // Returning here leaves both keys as they were, so the settings still hold the data
            // when the file could not be written.
            LogMsg(tr("Migrate preferences failed: WebUI https, file: \"%1\", error: \"%2\"")
                    .arg(filePath.toString(), result.error()), Log::Warning);
            return;
        }

        // The old data is removed only after the file is written and its path stored; the other
        // order could lose the only copy.
        settings()->storeValue(newKey, filePath);
        settings()->removeValue(oldKey);
        LogMsg(tr("Migrated preferences: WebUI https, exported data to file: \"%1\"").arg(filePath.toString())
                , Log::Info);
    }

    void exportWebUIHttpsFiles()
    {
        const Path configPath = specialFolderLocation(SpecialFolder::Config);
        exportWebUIHttpsFile(u"Preferences/WebUI/HTTPS/Certificate"_s, u"Preferences/WebUI/HTTPS/CertificatePath"_s
                , (configPath / Path(u"WebUICertificate.crt"_s)), std::nullopt);
        // A private key must not be readable by anyone but its owner.
        exportWebUIHttpsFile(u"Preferences/WebUI/HTTPS/Key"_s, u"Preferences/WebUI/HTTPS/KeyPath"_s
                , (configPath / Path(u"WebUIPrivateKey.pem"_s)), (QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // Turns a yes/no flag into a named layout: true becomes "Original", false becomes
    // "NoSubfolder". A layout that is already stored wins over the flag.
    void upgradeTorrentContentLayout()
    {
        const QString newKey = u"BitTorrent/Session/TorrentContentLayout"_s;
        const QString oldKey = u"BitTorrent/Session/CreateTorrentSubfolder"_s;

        if (!settings()->loadValue<QString>(newKey).isEmpty())
            return;

        // Loaded as a QVariant to tell a missing flag from one stored as false. With a plain bool
        // both would read false, and "NoSubfolder" would be written for users who had never set
        // it.
        const auto oldValue = settings()->loadValue<QVariant>(oldKey);
        if (!oldValue.isValid())
            return;

        settings()->storeValue(newKey, (oldValue.toBool() ? u"Original"_s : u"NoSubfolder"_s));
        settings()->removeValue(oldKey);
    }

    // The random listening port became port 0. Runs after the legacy keys are
    // carried over, so that a flag still under its oldest name is seen too.
    void upgradeListenPortSettings()
    {
        const QString useRandomPortKey = u"BitTorrent/Session/UseRandomPort"_s;
        if (!settings()->hasKey(useRandomPortKey))
            return;

        if (settings()->loadValue<bool>(useRandomPortKey))
        {
            // Has to follow migrateSettingKeys(), which copies PortRangeMin to Session/Port. With
            // PortRangeMin at 6881, that copy would otherwise put 6881 back over the 0 written
            // here. When the flag is false, the stored port stays as it is.
            settings()->storeValue(u"Preferences/Connection/PortRangeMin"_s, 0);
            settings()->storeValue(u"BitTorrent/Session/Port"_s, 0);
        }
        settings()->removeValue(useRandomPortKey);
    }

    void upgradeSchedulerDaysSettings()
    {
        migrateNumberToKeyName(u"Preferences/Scheduler/days"_s, &enumKeyName<Scheduler::Days>);
    }

    void upgradeDNSServiceSettings()
    {
        migrateNumberToKeyName(u"Preferences/DynDNS/Service"_s, &enumKeyName<DNS::Service>);
    }

    // For example, a stored 2 becomes "MonoLight", while a stored 5 is logged and removed.
    void upgradeTrayIconStyleSettings()
    {
        migrateNumberToKeyName(u"Preferences/Advanced/TrayIconStyle"_s, &enumKeyName<TrayIcon::Style>);
    }

    // Copies values from old key names to new ones and leaves the old keys in place. An old value
    // overwrites whatever the new key holds, so this must not run on files that already use the
    // new names; the version gate in upgrade() sees to that.
    void migrateSettingKeys()
    {
        // The rows below are filled by position, new key first. Swapping the two still compiles
        // but copies in the wrong direction.
        struct KeyMapping
        {
            QString newKey;
            QString oldKey;
        };

        // No new key appears twice or serves as another row's old key, so the order of rows does
        // not matter. Some targets are only stops on the way: MaxRatioAction, AddTorrentPaused,
        // UseRandomPort and the proxy type are converted again by later steps.
        const KeyMapping mappings[] =
        {
            {u"AddNewTorrentDialog/Enabled"_s, u"Preferences/Downloads/NewAdditionDialog"_s},
            {u"AddNewTorrentDialog/Expanded"_s, u"AddNewTorrentDialog/expanded"_s},
            {u"AddNewTorrentDialog/Position"_s, u"AddNewTorrentDialog/y"_s},
            {u"AddNewTorrentDialog/SavePathHistory"_s, u"TorrentAdditionDlg/save_path_history"_s},
            {u"AddNewTorrentDialog/TopLevel"_s, u"Preferences/Downloads/NewAdditionDialogFront"_s},
            {u"AddNewTorrentDialog/TreeHeaderState"_s, u"AddNewTorrentDialog/qt5/treeHeaderState"_s},
            {u"AddNewTorrentDialog/Width"_s, u"AddNewTorrentDialog/width"_s},
            {u"BitTorrent/Session/AddExtensionToIncompleteFiles"_s, u"Preferences/Downloads/UseIncompleteExtension"_s},
            {u"BitTorrent/Session/AdditionalTrackers"_s, u"Preferences/Bittorrent/TrackersList"_s},
            {u"BitTorrent/Session/AddTorrentPaused"_s, u"Preferences/Downloads/StartInPause"_s},
            {u"BitTorrent/Session/AddTrackersEnabled"_s, u"Preferences/Bittorrent/AddTrackers"_s},
            {u"BitTorrent/Session/AlternativeGlobalDLSpeedLimit"_s, u"Preferences/Connection/GlobalDLLimitAlt"_s},
            {u"BitTorrent/Session/AlternativeGlobalUPSpeedLimit"_s, u"Preferences/Connection/GlobalUPLimitAlt"_s},
            {u"BitTorrent/Session/AnnounceIP"_s, u"Preferences/Connection/InetAddress"_s},
            {u"BitTorrent/Session/AnnounceToAllTrackers"_s, u"Preferences/Advanced/AnnounceToAllTrackers"_s},
            {u"BitTorrent/Session/AnonymousModeEnabled"_s, u"Preferences/Advanced/AnonymousMode"_s},
            {u"BitTorrent/Session/BandwidthSchedulerEnabled"_s, u"Preferences/Scheduler/Enabled"_s},
            {u"BitTorrent/Session/DefaultSavePath"_s, u"Preferences/Downloads/SavePath"_s},
            {u"BitTorrent/Session/DHTEnabled"_s, u"Preferences/Bittorrent/DHT"_s},
            {u"BitTorrent/Session/DiskCacheSize"_s, u"Preferences/Downloads/DiskWriteCacheSize"_s},
            {u"BitTorrent/Session/DiskCacheTTL"_s, u"Preferences/Downloads/DiskWriteCacheTTL"_s},
            {u"BitTorrent/Session/Encryption"_s, u"Preferences/Bittorrent/Encryption"_s},
            {u"BitTorrent/Session/FinishedTorrentExportDirectory"_s, u"Preferences/Downloads/FinishedTorrentExportDir"_s},
            {u"BitTorrent/Session/ForceProxy"_s, u"Preferences/Connection/ProxyForce"_s},
            {u"BitTorrent/Session/GlobalDLSpeedLimit"_s, u"Preferences/Connection/GlobalDLLimit"_s},
            {u"BitTorrent/Session/GlobalMaxRatio"_s, u"Preferences/Bittorrent/MaxRatio"_s},
            {u"BitTorrent/Session/GlobalUPSpeedLimit"_s, u"Preferences/Connection/GlobalUPLimit"_s},
            {u"BitTorrent/Session/IgnoreLimitsOnLAN"_s, u"Preferences/Advanced/IgnoreLimitsLAN"_s},
            {u"BitTorrent/Session/IgnoreSlowTorrentsForQueueing"_s, u"Preferences/Queueing/IgnoreSlowTorrents"_s},
            {u"BitTorrent/Session/IncludeOverheadInLimits"_s, u"Preferences/Advanced/IncludeOverhead"_s},
            {u"BitTorrent/Session/Interface"_s, u"Preferences/Connection/Interface"_s},
            {u"BitTorrent/Session/InterfaceAddress"_s, u"Preferences/Connection/InterfaceAddress"_s},
            {u"BitTorrent/Session/InterfaceName"_s, u"Preferences/Connection/InterfaceName"_s},
            {u"BitTorrent/Session/IPFilter"_s, u"Preferences/IPFilter/File"_s},
            {u"BitTorrent/Session/IPFilteringEnabled"_s, u"Preferences/IPFilter/Enabled"_s},
            {u"BitTorrent/Session/LSDEnabled"_s, u"Preferences/Bittorrent/LSD"_s},
            {u"BitTorrent/Session/MaxActiveDownloads"_s, u"Preferences/Queueing/MaxActiveDownloads"_s},
            {u"BitTorrent/Session/MaxActiveTorrents"_s, u"Preferences/Queueing/MaxActiveTorrents"_s},
            {u"BitTorrent/Session/MaxActiveUploads"_s, u"Preferences/Queueing/MaxActiveUploads"_s},
            {u"BitTorrent/Session/MaxConnections"_s, u"Preferences/Bittorrent/MaxConnecs"_s},
            {u"BitTorrent/Session/MaxConnectionsPerTorrent"_s, u"Preferences/Bittorrent/MaxConnecsPerTorrent"_s},
            {u"BitTorrent/Session/MaxHalfOpenConnections"_s, u"Preferences/Connection/MaxHalfOpenConnec"_s},
            {u"BitTorrent/Session/MaxRatioAction"_s, u"Preferences/Bittorrent/MaxRatioAction"_s},
            {u"BitTorrent/Session/MaxUploads"_s, u"Preferences/Bittorrent/MaxUploads"_s},
            {u"BitTorrent/Session/MaxUploadsPerTorrent"_s, u"Preferences/Bittorrent/MaxUploadsPerTorrent"_s},
            {u"BitTorrent/Session/OutgoingPortsMax"_s, u"Preferences/Advanced/OutgoingPortsMax"_s},
            {u"BitTorrent/Session/OutgoingPortsMin"_s, u"Preferences/Advanced/OutgoingPortsMin"_s},
            {u"BitTorrent/Session/PeXEnabled"_s, u"Preferences/Bittorrent/PeX"_s},
            {u"BitTorrent/Session/Port"_s, u"Preferences/Connection/PortRangeMin"_s},
            {u"BitTorrent/Session/Preallocation"_s, u"Preferences/Downloads/PreAllocation"_s},
            {u"BitTorrent/Session/ProxyPeerConnections"_s, u"Preferences/Connection/ProxyPeerConnections"_s},
            {u"BitTorrent/Session/QueueingSystemEnabled"_s, u"Preferences/Queueing/QueueingEnabled"_s},
            {u"BitTorrent/Session/RefreshInterval"_s, u"Preferences/General/RefreshInterval"_s},
            {u"BitTorrent/Session/SaveResumeDataInterval"_s, u"Preferences/Downloads/SaveResumeDataInterval"_s},
            {u"BitTorrent/Session/SuperSeedingEnabled"_s, u"Preferences/Advanced/SuperSeeding"_s},
            {u"BitTorrent/Session/TempPath"_s, u"Preferences/Downloads/TempPath"_s},
            {u"BitTorrent/Session/TempPathEnabled"_s, u"Preferences/Downloads/TempPathEnabled"_s},
            {u"BitTorrent/Session/TorrentExportDirectory"_s, u"Preferences/Downloads/TorrentExportDir"_s},
            {u"BitTorrent/Session/TrackerFilteringEnabled"_s, u"Preferences/IPFilter/FilterTracker"_s},
            {u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"_s, u"Preferences/Connection/alt_speeds_on"_s},
            {u"BitTorrent/Session/UseOSCache"_s, u"Preferences/Advanced/osCache"_s},
            {u"BitTorrent/Session/UseRandomPort"_s, u"Preferences/General/UseRandomPort"_s},
            {u"BitTorrent/Session/uTPEnabled"_s, u"Preferences/Bittorrent/uTP"_s},
            {u"BitTorrent/Session/uTPRateLimited"_s, u"Preferences/Bittorrent/uTP_rate_limited"_s},
            {u"BitTorrent/TrackerEnabled"_s, u"Preferences/Advanced/trackerEnabled"_s},
            {u"Network/PortForwardingEnabled"_s, u"Preferences/Connection/UPnP"_s},
            {u"Network/Proxy/Authentication"_s, u"Preferences/Connection/Proxy/Authentication"_s},
            {u"Network/Proxy/IP"_s, u"Preferences/Connection/Proxy/IP"_s},
            {u"Network/Proxy/OnlyForTorrents"_s, u"Preferences/Connection/ProxyOnlyForTorrents"_s},
            {u"Network/Proxy/Password"_s, u"Preferences/Connection/Proxy/Password"_s},
            {u"Network/Proxy/Port"_s, u"Preferences/Connection/Proxy/Port"_s},
            {u"Network/Proxy/Type"_s, u"Preferences/Connection/ProxyType"_s},
            {u"Network/Proxy/Username"_s, u"Preferences/Connection/Proxy/Username"_s},
            {u"State/BannedIPs"_s, u"Preferences/IPFilter/BannedIPs"_s}
        };

        for (const KeyMapping &mapping : mappings)
        {
            // Without this check a missing old key would store an invalid value over the new one.
            // Loading as QVariant passes the value on without converting its type.
            if (settings()->hasKey(mapping.oldKey))
                settings()->storeValue(mapping.newKey, settings()->loadValue<QVariant>(mapping.oldKey));
        }
    }

    void upgradeProxySettings()
    {
        // 3 and 4 were HTTP and SOCKS5 with credentials; the proxy split below
        // turns them into a type and an authentication flag.
        migrateNumberToKeyName(u"Network/Proxy/Type"_s, [](const int value) -> std::optional<QString>
        {
            // migrateProxySettings() compares against these exact names, so they have to change
            // together. A stored 4 becomes "SOCKS5_PW" here and ends as type "SOCKS5" with
            // AuthEnabled true. An unknown number such as 9 gets its key removed, and the later
            // step then reads "None".
            switch (value)
            {
            case 0:
                return u"None"_s;
            case 1:
                return u"HTTP"_s;
            case 2:
                return u"SOCKS5"_s;
            case 3:
                return u"HTTP_PW"_s;
            case 4:
                return u"SOCKS5_PW"_s;
            case 5:
                return u"SOCKS4"_s;
            default:
                return std::nullopt;
            }
        });
    }

    // Merges two flags into one state, but only if the first was ever stored; otherwise no state
    // is written and its reader's default applies.
    void upgradeStartupWindowState()
    {
        const QString startMinimizedKey = u"Preferences/General/StartMinimized"_s;
        if (!settings()->hasKey(startMinimizedKey))
            return;

        const bool startMinimized = settings()->loadValue<bool>(startMinimizedKey, false);
        const bool minimizeToTray = settings()->loadValue<bool>(u"Preferences/General/MinimizeToTray"_s, false);
        // The tray flag counts only when starting minimized: false gives "Normal" whatever the
        // tray flag says, true with tray gives "Hidden", and true without it gives "Minimized".
        const QString windowState = !startMinimized ? u"Normal"_s : (minimizeToTray ? u"Hidden"_s : u"Minimized"_s);
        settings()->storeValue(u"GUI/StartUpWindowState"_s, windowState);
    }

    void upgradeChineseLocale()
    {
        const QString localeKey = u"Preferences/General/Locale"_s;
        if (!settings()->hasKey(localeKey))
            return;

        // Compares the whole value, ignoring case, so "zh" and "ZH" become "zh_CN" while "zh_TW"
        // is left alone.
        if (settings()->loadValue<QString>(localeKey).compare(u"zh", Qt::CaseInsensitive) == 0)
            settings()->storeValue(localeKey, u"zh_CN"_s);
    }

    // Replaces the single "only for torrents" flag with one switch per kind of traffic and splits
    // the login out of the proxy type. It expects the type as a name, so upgradeProxySettings()
    // has to come first for files that still hold a number.
    void migrateProxySettings()
    {
        const QString proxyTypeKey = u"Network/Proxy/Type"_s;
        const QString onlyForTorrentsKey = u"Network/Proxy/OnlyForTorrents"_s;
        const QString hostnameLookupKey = u"BitTorrent/Session/ProxyHostnameLookup"_s;

        const auto proxyType = settings()->loadValue<QString>(proxyTypeKey, u"None"_s);
        // SOCKS4 counts as torrents only, whatever the flag says: a stored type 5 ends with the
        // BitTorrent profile true and RSS and Misc false.
        const bool onlyForTorrents = settings()->loadValue<bool>(onlyForTorrentsKey, false)
                || (proxyType == u"SOCKS4");

        settings()->storeValue(u"Network/Proxy/Profiles/BitTorrent"_s, true);
        settings()->storeValue(u"Network/Proxy/Profiles/RSS"_s, !onlyForTorrents);
        settings()->storeValue(u"Network/Proxy/Profiles/Misc"_s, !onlyForTorrents);

        // Only the two login types are rewritten. Other types keep their name, and AuthEnabled is
        // not written for them.
        if (proxyType == u"HTTP_PW")
        {
            settings()->storeValue(proxyTypeKey, u"HTTP"_s);
            settings()->storeValue(u"Network/Proxy/AuthEnabled"_s, true);
        }
        else if (proxyType == u"SOCKS5_PW")
        {
            settings()->storeValue(proxyTypeKey, u"SOCKS5"_s);
            settings()->storeValue(u"Network/Proxy/AuthEnabled"_s, true);
        }

        settings()->removeValue(onlyForTorrentsKey);

        // Written even if the old key is missing, in which case the new key becomes false.
        settings()->storeValue(u"Network/Proxy/HostnameLookupEnabled"_s
                , settings()->loadValue<bool>(hostnameLookupKey, false));
        settings()->removeValue(hostnameLookupKey);
    }

    void migrateShareLimitActionSettings()
    {
        const QString oldKey = u"BitTorrent/Session/MaxRatioAction"_s;
        const QString newKey = u"BitTorrent/Session/ShareLimitAction"_s;

        // A missing key reads as 0 and so stores "Stop" explicitly. For the oldest files the
        // number was put under this key by migrateSettingKeys().
        const int number = settings()->loadValue<int>(oldKey, 0);
        switch (number)
        {
        case 0:
            settings()->storeValue(newKey, u"Stop"_s);
            break;
        case 1:
            settings()->storeValue(newKey, u"Remove"_s);
            break;
        case 2:
            settings()->storeValue(newKey, u"EnableSuperSeeding"_s);
            break;
        case 3:
            settings()->storeValue(newKey, u"RemoveWithContent"_s);
            break;
        default:
            // The new key stays unset here, so its reader's default applies. The old key is still
            // removed after the switch, as in the valid cases.
            LogMsg(tr("Invalid value found in configuration file, reverting it to default. Key: \"%1\". Invalid value: \"%2\".")
                    .arg(oldKey, QString::number(number)), Log::Warning);
            break;
        }

        settings()->removeValue(oldKey);
    }

    // Renames the flag with its meaning unchanged; a missing flag is stored as false. In the
    // oldest files the value began as Preferences/Downloads/StartInPause and reached this old key
    // through migrateSettingKeys().
    void migrateAddTorrentStoppedSettings()
    {
        const QString oldKey = u"BitTorrent/Session/AddTorrentPaused"_s;
        settings()->storeValue(u"BitTorrent/Session/AddTorrentStopped"_s, settings()->loadValue<bool>(oldKey, false));
        settings()->removeValue(oldKey);
    }
}

void setCurrentMigrationVersion()
{
    settings()->storeValue(MIGRATION_VERSION_KEY, MIGRATION_VERSION);
}

void handleChangedDefaults(const ChangedDefaultsMode mode)
{
    // The rows are filled by position and both defaults can have the same type, so swapping them
    // would compile and quietly reverse the result.
    struct ChangedDefault
    {
        QString key;
        QVariant existingSettingsDefault;
        QVariant freshSettingsDefault;
    };

    const ChangedDefault changedDefaults[] =
    {
        {u"BitTorrent/Session/QueueingSystemEnabled"_s, true, false}
    };

    for (const ChangedDefault &changedDefault : changedDefaults)
    {
        // A stored value wins over either default. For files old enough to need
        // migrateSettingKeys(), calling this before or after upgrade() ends the same: the old
        // queueing value either overwrites the default stored here or is already found by this
        // check.
        if (settings()->hasKey(changedDefault.key))
            continue;

        // Storing the value pins it, so the setting no longer depends on the default in its
        // reader. Without a stored queueing key, an existing file gets true and a fresh one false.
        settings()->storeValue(changedDefault.key, ((mode == ChangedDefaultsMode::FreshSettings)
                ? changedDefault.freshSettingsDefault : changedDefault.existingSettingsDefault));
    }
}

void upgrade()
{
    // A file without the marker counts as version 0 and goes through all the steps.
    const int version = settings()->loadValue<int>(MIGRATION_VERSION_KEY, 0);
    if (version == MIGRATION_VERSION)
        return;

    // Each gate names the last version that still needs its step. A file at 5 runs the proxy
    // split, the share limit and the stopped flag steps; one at 3 also runs the window state and
    // locale steps before them.
    if (version <= 0)
    {
        exportWebUIHttpsFiles();
        upgradeTorrentContentLayout();
        upgradeSchedulerDaysSettings();
        upgradeDNSServiceSettings();
        upgradeTrayIconStyleSettings();
    }
    // Comes before the steps below because they read the new key names. After them, the old values
    // would arrive too late to be converted.
    if (version <= 1)
        migrateSettingKeys();
    if (version <= 0)
        upgradeListenPortSettings();
    if (version <= 2)
        upgradeProxySettings();
    if (version <= 4)
    {
        upgradeStartupWindowState();
        upgradeChineseLocale();
    }
    if (version <= 5)
        migrateProxySettings();
    if (version <= 6)
        migrateShareLimitActionSettings();
    if (version <= 7)
        migrateAddTorrentStoppedSettings();

    // Set last, so that the marker does not claim the current layout before the steps have run.
    setCurrentMigrationVersion();
}
