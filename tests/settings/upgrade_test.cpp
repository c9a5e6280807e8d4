#include <filesystem>
#include <optional>
#include <string>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include "settings/settingsstorage.h"
#include "settings/upgrade.h"
#include "support/logmessages.h"
#include "support/printers.h"
#include "support/tempprofile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using Entries = QList<std::pair<QString, QString>>;
    using Expectations = QList<std::pair<QString, std::optional<QString>>>;

    const QString VERSION_KEY = u"Meta/MigrationVersion"_s;

    SettingsStorage *upgradedStore()
    {
        return SettingsStorage::instance();
    }

    // Writes a settings file as an older program left it: every value as text.
    void writeSettingsFile(const TempProfile &profile, const Entries &entries)
    {
        QSettings file {profile.settingsFilePath(), QSettings::IniFormat};
        for (const auto &[key, value] : entries)
            file.setValue(key, value);
        file.sync();
    }

    // What the application does right after creating the store and the preferences.
    void migrate()
    {
        if (upgradedStore()->isEmpty())
        {
            setCurrentMigrationVersion();
            handleChangedDefaults(ChangedDefaultsMode::FreshSettings);
        }
        else
        {
            upgrade();
            handleChangedDefaults(ChangedDefaultsMode::ExistingSettings);
        }
    }

    struct MigrationCase
    {
        std::string name;
        Entries stored;
        Expectations expected;  // text read back after a restart; no value: the key is gone
        QString warning = {};   // part of the one warning expected, if any
    };

    void PrintTo(const MigrationCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    const std::optional<QString> GONE = std::nullopt;

    const MigrationCase MIGRATION_CASES[] {
        {"CurrentVersionIsLeftAlone",
            {{VERSION_KEY, u"8"_s}, {u"Preferences/Scheduler/days"_s, u"3"_s}, {u"Network/Proxy/Type"_s, u"4"_s}},
            {{VERSION_KEY, u"8"_s}, {u"Preferences/Scheduler/days"_s, u"3"_s}, {u"Network/Proxy/Type"_s, u"4"_s},
                {u"Network/Proxy/Profiles/BitTorrent"_s, GONE}, {u"BitTorrent/Session/QueueingSystemEnabled"_s, u"true"_s}}},
        {"NewerVersionRunsNothingAndBecomesCurrent",
            {{VERSION_KEY, u"9"_s}, {u"Preferences/Scheduler/days"_s, u"3"_s}},
            {{VERSION_KEY, u"8"_s}, {u"Preferences/Scheduler/days"_s, u"3"_s}, {u"BitTorrent/Session/ShareLimitAction"_s, GONE}}},
        {"VersionThreeRunsOnlyTheLaterSteps",
            {{VERSION_KEY, u"3"_s}, {u"Preferences/Scheduler/days"_s, u"3"_s}, {u"Preferences/Bittorrent/DHT"_s, u"false"_s},
                {u"Preferences/General/StartMinimized"_s, u"true"_s}, {u"Preferences/General/MinimizeToTray"_s, u"true"_s},
                {u"BitTorrent/Session/AddTorrentPaused"_s, u"true"_s}},
            {{VERSION_KEY, u"8"_s}, {u"Preferences/Scheduler/days"_s, u"3"_s}, {u"BitTorrent/Session/DHTEnabled"_s, GONE},
                {u"GUI/StartUpWindowState"_s, u"Hidden"_s}, {u"Network/Proxy/Profiles/BitTorrent"_s, u"true"_s},
                {u"BitTorrent/Session/ShareLimitAction"_s, u"Stop"_s},
                {u"BitTorrent/Session/AddTorrentStopped"_s, u"true"_s}, {u"BitTorrent/Session/AddTorrentPaused"_s, GONE}}},
        {"StartMinimizedWithoutTray",
            {{VERSION_KEY, u"4"_s}, {u"Preferences/General/StartMinimized"_s, u"true"_s}},
            {{u"GUI/StartUpWindowState"_s, u"Minimized"_s}, {u"Preferences/General/StartMinimized"_s, u"true"_s}}},
        {"SchedulerDayNumberBecomesKeyName",
            {{u"Preferences/Scheduler/days"_s, u"3"_s}},
            {{u"Preferences/Scheduler/days"_s, u"Monday"_s}, {VERSION_KEY, u"8"_s},
                {u"BitTorrent/Session/QueueingSystemEnabled"_s, u"true"_s}}},
        {"SchedulerDayOutOfRangeIsRemoved",
            {{u"Preferences/Scheduler/days"_s, u"12"_s}},
            {{u"Preferences/Scheduler/days"_s, GONE}},
            u"Key: \"Preferences/Scheduler/days\". Invalid value: \"12\"."_s},
        {"SchedulerDayKeyNameStays",
            {{u"Preferences/Scheduler/days"_s, u"Weekend"_s}},
            {{u"Preferences/Scheduler/days"_s, u"Weekend"_s}}},
        {"DynDNSServiceAndTrayStyleNumbers",
            {{u"Preferences/DynDNS/Service"_s, u"-1"_s}, {u"Preferences/Advanced/TrayIconStyle"_s, u"2"_s}},
            {{u"Preferences/DynDNS/Service"_s, u"None"_s}, {u"Preferences/Advanced/TrayIconStyle"_s, u"MonoLight"_s}}},
        {"LegacyProxyTypeWithCredentialsIsSplit",
            {{u"Preferences/Connection/ProxyType"_s, u"4"_s}},
            {{u"Network/Proxy/Type"_s, u"SOCKS5"_s}, {u"Network/Proxy/AuthEnabled"_s, u"true"_s},
                {u"Network/Proxy/Profiles/RSS"_s, u"true"_s}, {u"Network/Proxy/HostnameLookupEnabled"_s, u"false"_s}}},
        {"ProxyTypeOutOfRangeIsRemoved",
            {{VERSION_KEY, u"2"_s}, {u"Network/Proxy/Type"_s, u"6"_s}},
            {{u"Network/Proxy/Type"_s, GONE}, {u"Network/Proxy/Profiles/Misc"_s, u"true"_s}},
            u"Key: \"Network/Proxy/Type\". Invalid value: \"6\"."_s},
        {"Socks4ProxyServesOnlyTorrents",
            {{VERSION_KEY, u"5"_s}, {u"Network/Proxy/Type"_s, u"SOCKS4"_s}, {u"Network/Proxy/OnlyForTorrents"_s, u"false"_s},
                {u"BitTorrent/Session/ProxyHostnameLookup"_s, u"true"_s}},
            {{u"Network/Proxy/Profiles/BitTorrent"_s, u"true"_s}, {u"Network/Proxy/Profiles/RSS"_s, u"false"_s},
                {u"Network/Proxy/Profiles/Misc"_s, u"false"_s}, {u"Network/Proxy/OnlyForTorrents"_s, GONE},
                {u"Network/Proxy/Type"_s, u"SOCKS4"_s}, {u"Network/Proxy/AuthEnabled"_s, GONE},
                {u"Network/Proxy/HostnameLookupEnabled"_s, u"true"_s}, {u"BitTorrent/Session/ProxyHostnameLookup"_s, GONE}}},
        {"MissingRatioActionBecomesStop",
            {{VERSION_KEY, u"4"_s}},
            {{u"BitTorrent/Session/ShareLimitAction"_s, u"Stop"_s}}},
        {"RatioActionNumberMoves",
            {{VERSION_KEY, u"6"_s}, {u"BitTorrent/Session/MaxRatioAction"_s, u"3"_s}},
            {{u"BitTorrent/Session/ShareLimitAction"_s, u"RemoveWithContent"_s}, {u"BitTorrent/Session/MaxRatioAction"_s, GONE}}},
        {"RatioActionOutOfRangeIsDropped",
            {{VERSION_KEY, u"6"_s}, {u"BitTorrent/Session/MaxRatioAction"_s, u"7"_s}},
            {{u"BitTorrent/Session/ShareLimitAction"_s, GONE}, {u"BitTorrent/Session/MaxRatioAction"_s, GONE}},
            u"Key: \"BitTorrent/Session/MaxRatioAction\". Invalid value: \"7\"."_s},
        {"ChineseLocaleIsMadeExplicit",
            {{VERSION_KEY, u"4"_s}, {u"Preferences/General/Locale"_s, u"ZH"_s}},
            {{u"Preferences/General/Locale"_s, u"zh_CN"_s}}},
        {"OtherLocaleStays",
            {{VERSION_KEY, u"4"_s}, {u"Preferences/General/Locale"_s, u"zh_TW"_s}},
            {{u"Preferences/General/Locale"_s, u"zh_TW"_s}}},
        {"SubfolderFlagBecomesContentLayout",
            {{u"BitTorrent/Session/CreateTorrentSubfolder"_s, u"false"_s}},
            {{u"BitTorrent/Session/TorrentContentLayout"_s, u"NoSubfolder"_s},
                {u"BitTorrent/Session/CreateTorrentSubfolder"_s, GONE}}},
        {"ContentLayoutAlreadySetWins",
            {{u"BitTorrent/Session/CreateTorrentSubfolder"_s, u"true"_s},
                {u"BitTorrent/Session/TorrentContentLayout"_s, u"Subfolder"_s}},
            {{u"BitTorrent/Session/TorrentContentLayout"_s, u"Subfolder"_s},
                {u"BitTorrent/Session/CreateTorrentSubfolder"_s, u"true"_s}}},
        {"RandomPortUnderItsOldestName",
            {{u"Preferences/General/UseRandomPort"_s, u"true"_s}, {u"Preferences/Connection/PortRangeMin"_s, u"6881"_s}},
            {{u"BitTorrent/Session/Port"_s, u"0"_s}, {u"BitTorrent/Session/UseRandomPort"_s, GONE}}},
        {"RandomPortUnderItsNewerName",
            {{u"BitTorrent/Session/UseRandomPort"_s, u"true"_s}, {u"Preferences/Connection/PortRangeMin"_s, u"6881"_s}},
            {{u"BitTorrent/Session/Port"_s, u"0"_s}, {u"BitTorrent/Session/UseRandomPort"_s, GONE}}},
        {"FixedPortIsKept",
            {{u"Preferences/General/UseRandomPort"_s, u"false"_s}, {u"Preferences/Connection/PortRangeMin"_s, u"6881"_s}},
            {{u"BitTorrent/Session/Port"_s, u"6881"_s}, {u"BitTorrent/Session/UseRandomPort"_s, GONE}}},
        {"LegacyKeysAreCopiedAndKept",
            {{VERSION_KEY, u"1"_s}, {u"Preferences/Bittorrent/DHT"_s, u"false"_s},
                {u"Preferences/Queueing/QueueingEnabled"_s, u"false"_s}, {u"addnewtorrentdialog/Y"_s, u"5"_s}},
            {{u"BitTorrent/Session/DHTEnabled"_s, u"false"_s}, {u"Preferences/Bittorrent/DHT"_s, u"false"_s},
                {u"BitTorrent/Session/QueueingSystemEnabled"_s, u"false"_s}, {u"AddNewTorrentDialog/Position"_s, GONE}}},
        {"LegacyKeysAreNotCopiedFromVersionTwo",
            {{VERSION_KEY, u"2"_s}, {u"Preferences/Bittorrent/DHT"_s, u"false"_s}},
            {{u"BitTorrent/Session/DHTEnabled"_s, GONE}}},
        {"CertificatePathAlreadySet",
            {{u"Preferences/WebUI/HTTPS/Certificate"_s, u"certificate data"_s},
                {u"Preferences/WebUI/HTTPS/CertificatePath"_s, u"/etc/cert.pem"_s}},
            {{u"Preferences/WebUI/HTTPS/Certificate"_s, u"certificate data"_s},
                {u"Preferences/WebUI/HTTPS/CertificatePath"_s, u"/etc/cert.pem"_s}}},
    };

    class MigrationTest : public ::testing::TestWithParam<MigrationCase>
    {
    };
}

TEST_P(MigrationTest, BringsOldSettingsUpToDate)
{
    const MigrationCase &c = GetParam();
    TempProfile profile;
    writeSettingsFile(profile, c.stored);

    profile.startStore();
    migrate();
    ASSERT_TRUE(upgradedStore()->save());
    profile.stopStore();
    profile.startStore();

    EXPECT_EQ(upgradedStore()->loadValue<QString>(VERSION_KEY), u"8"_s);
    for (const auto &[key, expected] : c.expected)
    {
        if (expected)
            EXPECT_EQ(upgradedStore()->loadValue<QString>(key, u"<absent>"_s), *expected) << key.toStdString();
        else
            EXPECT_FALSE(upgradedStore()->hasKey(key)) << key.toStdString();
    }

    const QStringList warnings = TestUtils::logMessagesContaining(u"Invalid value found in configuration file"_s);
    if (c.warning.isEmpty())
    {
        EXPECT_TRUE(warnings.isEmpty());
    }
    else
    {
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].endsWith(c.warning)) << warnings[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MigrationTest, ::testing::ValuesIn(MIGRATION_CASES)
        , [](const ::testing::TestParamInfo<MigrationCase> &info) { return info.param.name; });

TEST(MigrationFreshTest, FreshSettingsGetTheCurrentVersionAndFreshDefaults)
{
    TempProfile profile;
    profile.startStore();
    migrate();

    EXPECT_EQ(upgradedStore()->loadValue<int>(VERSION_KEY), 8);
    EXPECT_EQ(upgradedStore()->loadValue<QVariant>(u"BitTorrent/Session/QueueingSystemEnabled"_s), QVariant(false));
    EXPECT_FALSE(upgradedStore()->hasKey(u"Network/Proxy/Profiles/BitTorrent"_s)) << "no step runs";
}

TEST(MigrationExportTest, HttpsCertificateAndKeyMoveIntoFiles)
{
    TempProfile profile;
    writeSettingsFile(profile, {});
    {
        QSettings file {profile.settingsFilePath(), QSettings::IniFormat};
        file.setValue(u"Preferences/WebUI/HTTPS/Certificate"_s, QByteArray("-----BEGIN CERTIFICATE-----\n"));
        file.setValue(u"Preferences/WebUI/HTTPS/Key"_s, QByteArray("-----BEGIN PRIVATE KEY-----\n"));
    }
    profile.startStore();
    migrate();

    const QString certPath = (profile.configPath() / Path(u"WebUICertificate.crt"_s)).data();
    const QString keyPath = (profile.configPath() / Path(u"WebUIPrivateKey.pem"_s)).data();
    EXPECT_EQ(upgradedStore()->loadValue<QString>(u"Preferences/WebUI/HTTPS/CertificatePath"_s), certPath);
    EXPECT_EQ(upgradedStore()->loadValue<QString>(u"Preferences/WebUI/HTTPS/KeyPath"_s), keyPath);
    EXPECT_FALSE(upgradedStore()->hasKey(u"Preferences/WebUI/HTTPS/Certificate"_s));
    EXPECT_FALSE(upgradedStore()->hasKey(u"Preferences/WebUI/HTTPS/Key"_s));
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Migrated preferences: WebUI https, exported data to file"_s).size(), 2);

    QFile keyFile {keyPath};
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keyFile.readAll(), QByteArray("-----BEGIN PRIVATE KEY-----\n"));
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(keyPath.toStdString()).permissions(), (fs::perms::owner_read | fs::perms::owner_write));
}

TEST(MigrationExportTest, FailedExportKeepsTheSettings)
{
    TempProfile profile;
    writeSettingsFile(profile, {{u"Preferences/WebUI/HTTPS/Certificate"_s, u"certificate data"_s}});
    // A folder in the file's place makes the write fail.
    ASSERT_TRUE(QDir().mkpath((profile.configPath() / Path(u"WebUICertificate.crt"_s)).data()));

    profile.startStore();
    migrate();

    EXPECT_EQ(upgradedStore()->loadValue<QString>(u"Preferences/WebUI/HTTPS/Certificate"_s), u"certificate data"_s);
    EXPECT_FALSE(upgradedStore()->hasKey(u"Preferences/WebUI/HTTPS/CertificatePath"_s));
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Migrate preferences failed: WebUI https, file:"_s).size(), 1);
    EXPECT_EQ(upgradedStore()->loadValue<int>(VERSION_KEY), 8);
}
