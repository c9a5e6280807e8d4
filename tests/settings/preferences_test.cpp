#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTime>

#include <gtest/gtest.h>

#include "settings/preferences.h"
#include "settings/settingsstorage.h"
#include "support/printers.h"
#include "tempprofile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class PreferencesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            profile.startStore();
            Preferences::initInstance();
            prefs = Preferences::instance();
        }

        void TearDown() override
        {
            Preferences::freeInstance();
        }

        // Settings written, store and preferences rebuilt from the file.
        void restart()
        {
            Preferences::freeInstance();
            profile.stopStore();
            profile.startStore();
            Preferences::initInstance();
            prefs = Preferences::instance();
        }

        SettingsStorage *store() const
        {
            return SettingsStorage::instance();
        }

        TempProfile profile;
        Preferences *prefs = nullptr;
    };
}

TEST_F(PreferencesTest, FreshStoreGivesDefaults)
{
    EXPECT_EQ(prefs->webUIPort(), 8080);
    EXPECT_EQ(prefs->webUIAddress(), u"*"_s);
    EXPECT_EQ(prefs->webUIUsername(), u"admin"_s);
    EXPECT_TRUE(prefs->webUIPasswordHash().isEmpty());
    EXPECT_EQ(prefs->webUIServerDomains(), u"*"_s);
    EXPECT_EQ(prefs->webUIMaxAuthFailCount(), 5);
    EXPECT_EQ(prefs->webUIBanDuration(), std::chrono::seconds(3600));
    EXPECT_EQ(prefs->webUISessionTimeout(), 3600);
    EXPECT_TRUE(prefs->isWebUIEnabled());
    EXPECT_TRUE(prefs->isWebUILocalAuthEnabled());
    EXPECT_TRUE(prefs->isWebUICSRFProtectionEnabled());
    EXPECT_TRUE(prefs->isWebUIHostHeaderValidationEnabled());
    EXPECT_FALSE(prefs->isWebUIHTTPSEnabled());
    EXPECT_TRUE(prefs->webUIHTTPSKeyPath().isEmpty());
    EXPECT_EQ(prefs->trackerPort(), 9000);
    EXPECT_EQ(prefs->schedulerDays(), Scheduler::Days::EveryDay);
    EXPECT_EQ(prefs->schedulerStartTime(), QTime(8, 0));
    EXPECT_EQ(prefs->schedulerEndTime(), QTime(20, 0));
    EXPECT_EQ(prefs->dynDNSService(), DNS::Service::DynDNS);
    EXPECT_FALSE(prefs->dnsLastUpdateTime().isValid());
    EXPECT_FALSE(prefs->mailNotificationSender().isEmpty());
    EXPECT_FALSE(prefs->mailNotificationSMTPServer().isEmpty());
    EXPECT_FALSE(prefs->dynDNSDomainName().isEmpty());
    EXPECT_EQ(prefs->torrentFileSizeLimit(), 104857600);
    EXPECT_EQ(prefs->bdecodeDepthLimit(), 100);
    EXPECT_EQ(prefs->bdecodeTokenLimit(), 10000000);
    EXPECT_TRUE(prefs->resolvePeerCountries());
    EXPECT_TRUE(prefs->isMarkOfTheWebEnabled());
    EXPECT_TRUE(prefs->confirmTorrentDeletion());
    EXPECT_TRUE(prefs->iconsInMenusEnabled());
    EXPECT_FALSE(prefs->useProxyForBT());
    EXPECT_TRUE(prefs->statusFilterState());
    EXPECT_TRUE(prefs->networkCookies().isEmpty());
    EXPECT_EQ(prefs->locale(), QLocale::system().name());
    EXPECT_TRUE(store()->isEmpty()) << "reading defaults writes nothing";
}

TEST_F(PreferencesTest, SettersWriteOnlyRealChanges)
{
    prefs->setWebUIPort(8080);
    prefs->setSchedulerDays(Scheduler::Days::EveryDay);
    prefs->setLocale(QLocale::system().name());
    prefs->setPythonExecutablePath(Path());
    EXPECT_TRUE(store()->isEmpty());

    prefs->setWebUIPort(8081);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/Port"_s), QVariant(8081));
    prefs->setWebUIPort(8080);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/Port"_s), QVariant(8080));

    prefs->setSchedulerDays(Scheduler::Days::Weekend);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/Scheduler/days"_s), QVariant(u"Weekend"_s));
    prefs->setDynDNSService(DNS::Service::None);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/DynDNS/Service"_s), QVariant(u"None"_s));

    prefs->setWebUIAddress(u"  127.0.0.1 "_s);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/Address"_s), QVariant(u"127.0.0.1"_s));

    prefs->setWebUIBanDuration(std::chrono::seconds(60));
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/BanDuration"_s), QVariant(60));
}

TEST_F(PreferencesTest, ApplyEmitsChangedOncePerBatch)
{
    QSignalSpy changedSpy {prefs, &Preferences::changed};

    prefs->setWebUIPort(8080);
    prefs->setWebUIUsername(u"admin"_s);
    prefs->apply();
    EXPECT_EQ(changedSpy.count(), 0) << "a batch that changes nothing";
    EXPECT_FALSE(QFile::exists(profile.settingsFilePath()));

    prefs->setWebUIPort(9999);
    prefs->setWebUIUsername(u"someone"_s);
    prefs->setMailNotificationSMTPPassword(u"pw"_s);
    prefs->apply();
    EXPECT_EQ(changedSpy.count(), 1);
    EXPECT_TRUE(QFile::exists(profile.settingsFilePath()));

    prefs->apply();
    EXPECT_EQ(changedSpy.count(), 1) << "nothing pending after the write";

    // The filter-state setters are slots, reachable through the meta-object.
    ASSERT_TRUE(QMetaObject::invokeMethod(prefs, "setTagFilterState", Q_ARG(bool, false)));
    EXPECT_FALSE(prefs->tagFilterState());
    ASSERT_TRUE(QMetaObject::invokeMethod(prefs, "apply"));
    EXPECT_EQ(changedSpy.count(), 2);
}

TEST_F(PreferencesTest, StoredTextsReadAsTheirTypes)
{
    const struct
    {
        QString stored;
        Scheduler::Days expected;
    } dayCases[] {
        {u"Weekend"_s, Scheduler::Days::Weekend},
        {u"weekend"_s, Scheduler::Days::EveryDay},
        {u"7"_s, Scheduler::Days::EveryDay},
        {u"Sunday"_s, Scheduler::Days::Sunday},
    };
    for (const auto &c : dayCases)
    {
        store()->storeValue(u"Preferences/Scheduler/days"_s, c.stored);
        EXPECT_EQ(prefs->schedulerDays(), c.expected) << c.stored.toStdString();
    }

    store()->storeValue(u"Preferences/DynDNS/Service"_s, u"None"_s);
    EXPECT_EQ(prefs->dynDNSService(), DNS::Service::None);

    store()->storeValue(u"Preferences/WebUI/Port"_s, u"9090"_s);
    EXPECT_EQ(prefs->webUIPort(), 9090);
    store()->storeValue(u"Preferences/WebUI/Port"_s, u"abc"_s);
    EXPECT_EQ(prefs->webUIPort(), 0) << "a failed conversion is not the default";

    store()->storeValue(u"Preferences/General/Locale"_s, QString());
    EXPECT_EQ(prefs->locale(), QLocale::system().name());
    store()->storeValue(u"Preferences/General/Locale"_s, u"de_DE"_s);
    EXPECT_EQ(prefs->locale(), u"de_DE"_s);

    store()->storeValue(u"Preferences/WebUI/Address"_s, u" 10.0.0.1 "_s);
    EXPECT_EQ(prefs->webUIAddress(), u"10.0.0.1"_s);

    store()->storeValue(u"Preferences/Scheduler/start_time"_s, u"not a time"_s);
    EXPECT_FALSE(prefs->schedulerStartTime().isValid());
}

TEST_F(PreferencesTest, SubnetWhitelistDropsWhatDoesNotParse)
{
    prefs->setWebUIAuthSubnetWhitelist({u" 10.0.0.0/8"_s, u"word"_s, u"192.168.1.0/24"_s});
    EXPECT_EQ(store()->loadValue<QStringList>(u"Preferences/WebUI/AuthSubnetWhitelist"_s)
            , (QStringList {u" 10.0.0.0/8"_s, u"192.168.1.0/24"_s}));

    const QList<Utils::Net::Subnet> subnets = prefs->webUIAuthSubnetWhitelist();
    ASSERT_EQ(subnets.size(), 2);
    EXPECT_EQ(subnets[0], Utils::Net::parseSubnet(u"10.0.0.0/8"_s).value());
    EXPECT_EQ(subnets[1], Utils::Net::parseSubnet(u"192.168.1.0/24"_s).value());

    store()->storeValue(u"Preferences/WebUI/AuthSubnetWhitelist"_s, QStringList {u"x"_s, u"y/99"_s});
    EXPECT_TRUE(prefs->webUIAuthSubnetWhitelist().isEmpty());
}

TEST_F(PreferencesTest, ValuesSurviveTheSettingsFile)
{
    QNetworkCookie cookie {"session", QByteArray("caf\xc3\xa9\xff")};
    cookie.setDomain(u".example.com"_s);
    cookie.setPath(u"/"_s);
    cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(4102444800, Qt::UTC));
    const QDateTime lastUpdate = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

    prefs->setNetworkCookies({cookie});
    prefs->setTorrentFileSizeLimit(Q_INT64_C(3221225472));
    prefs->setSchedulerStartTime(QTime(6, 15));
    prefs->setDNSLastUpdateTime(lastUpdate);
    prefs->setWebUIPasswordHash("c2FsdA==:a2V5");
    prefs->setWebUIHTTPSCertificatePath(Path(u"/etc/zendrix/cert.pem"_s));
    prefs->setDisabledSearchEngines({u"one"_s, u"two"_s});
    prefs->setSchedulerDays(Scheduler::Days::Friday);

    for (int cycle = 0; cycle < 2; ++cycle)
    {
        prefs->setNetworkCookies(prefs->networkCookies());
        prefs->apply();
        restart();

        const QList<QNetworkCookie> cookies = prefs->networkCookies();
        ASSERT_EQ(cookies.size(), 1);
        EXPECT_EQ(cookies[0].name(), cookie.name());
        EXPECT_EQ(cookies[0].value(), cookie.value());
        EXPECT_EQ(cookies[0].domain(), cookie.domain());
        EXPECT_EQ(cookies[0].expirationDate(), cookie.expirationDate());
        EXPECT_EQ(prefs->torrentFileSizeLimit(), Q_INT64_C(3221225472));
        EXPECT_EQ(prefs->schedulerStartTime(), QTime(6, 15));
        EXPECT_EQ(prefs->dnsLastUpdateTime(), lastUpdate);
        EXPECT_EQ(prefs->webUIPasswordHash(), QByteArray("c2FsdA==:a2V5"));
        EXPECT_EQ(prefs->webUIHTTPSCertificatePath(), Path(u"/etc/zendrix/cert.pem"_s));
        EXPECT_EQ(prefs->disabledSearchEngines(), (QStringList {u"one"_s, u"two"_s}));
        EXPECT_EQ(prefs->schedulerDays(), Scheduler::Days::Friday);
    }
}
