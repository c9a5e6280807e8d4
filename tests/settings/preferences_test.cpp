/*
 * Checks that the preference getters and setters agree with the settings store beneath them. The
 * fixture starts both in a temporary profile. Tests then either go through a setter and inspect
 * the raw stored value, or plant a raw value and read it back through the getter. Some tests also
 * write the file and restart both layers, so the values have to survive serialization. The last
 * test drives a table of type-erased accessor cases through three passes over one shared store:
 * defaults, samples, and samples read back after a restart.
 */
#include <functional>
#include <type_traits>

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QNetworkCookie>
#include <QSet>
#include <QSignalSpy>
#include <QTime>

#include <gtest/gtest.h>

#include "settings/preferences.h"
#include "settings/settingsstorage.h"
#include "support/printers.h"
#include "support/tempprofile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // GoogleTest builds a new fixture object for each test, so a test begins with its own
    // TempProfile and nothing carries over from the one before. The anonymous namespace keeps the
    // class private to this translation unit.
    class PreferencesTest : public ::testing::Test
    {
    protected:
        // The instance pointer is taken only after startPreferences(), which brings up the
        // preferences together with the store they read from.
        void SetUp() override
        {
            profile.startPreferences();
            prefs = Preferences::instance();
        }

        // Settings written, store and preferences rebuilt from the file.
        void restart()
        {
            // Teardown runs from the top down: the preferences use the store, so they stop first.
            // The single start call then brings both back.
            profile.stopPreferences();
            profile.stopStore();
            profile.startPreferences();
            // The pointer held so far belongs to the instance that was just stopped, so it has to
            // be fetched again. A test that kept its own copy across restart() would use the old
            // object.
            prefs = Preferences::instance();
        }

        // Looks the store up on each call instead of caching it, so it stays right after restart()
        // has replaced the instance.
        SettingsStorage *store() const
        {
            return SettingsStorage::instance();
        }

        // Controls the lifetime of the preferences and the store, and knows where the settings
        // file lies.
        TempProfile profile;
        // Not owned. SetUp() and restart() assign it, and it is valid only until the preferences
        // are stopped.
        Preferences *prefs = nullptr;
    };
}

// Expected values are written out as literals, so a default changed by accident in the class fails
// here. The order matters in one place: the check for an empty store comes last, after the getters
// have run, to show that a read does not store its default.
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
    // With nothing stored the getter returns an invalid QDateTime, so callers test isValid()
    // rather than compare with some early date.
    EXPECT_FALSE(prefs->dnsLastUpdateTime().isValid());
    // Only the presence of a placeholder text is required for these three; their exact wording is
    // pinned in the accessor table further down.
    EXPECT_FALSE(prefs->mailNotificationSender().isEmpty());
    EXPECT_FALSE(prefs->mailNotificationSMTPServer().isEmpty());
    EXPECT_FALSE(prefs->dynDNSDomainName().isEmpty());
    // 100 * 1024 * 1024 = 104857600.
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
    // This default depends on the machine running the test, so it is computed instead of written
    // as a literal.
    EXPECT_EQ(prefs->locale(), QLocale::system().name());
    EXPECT_TRUE(store()->isEmpty()) << "reading defaults writes nothing";
}

// Setters compare the new value with the one currently in effect, which is the default as long as
// the key is absent. The raw store is inspected after each step because the getter alone could not
// tell a stored default from a missing key.
TEST_F(PreferencesTest, SettersWriteOnlyRealChanges)
{
    // Each of these equals the value the getter already returns on a fresh store, so no key may
    // appear.
    prefs->setWebUIPort(8080);
    prefs->setSchedulerDays(Scheduler::Days::EveryDay);
    prefs->setLocale(QLocale::system().name());
    prefs->setPythonExecutablePath(Path());
    EXPECT_TRUE(store()->isEmpty());

    // Loading as QVariant skips the conversion to the preference's type, so the comparison also
    // covers the stored type: the text "8081" would not equal the number 8081.
    prefs->setWebUIPort(8081);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/Port"_s), QVariant(8081));
    // The comparison is with the current value, not with the default. The current port is 8081, so
    // 8080 is a real change and is written out; the key is not removed just because the value is
    // the default again.
    prefs->setWebUIPort(8080);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/Port"_s), QVariant(8080));

    // Enumerations are stored by the name of the enumerator, not by its number, so renaming an
    // enumerator would change the format of existing settings files.
    prefs->setSchedulerDays(Scheduler::Days::Weekend);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/Scheduler/days"_s), QVariant(u"Weekend"_s));
    prefs->setDynDNSService(DNS::Service::None);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/DynDNS/Service"_s), QVariant(u"None"_s));

    // The setter trims, so the surrounding blanks never reach the store.
    prefs->setWebUIAddress(u"  127.0.0.1 "_s);
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/Address"_s), QVariant(u"127.0.0.1"_s));

    // The duration is stored as a bare count of seconds; the unit lives only in the accessor's
    // type.
    prefs->setWebUIBanDuration(std::chrono::seconds(60));
    EXPECT_EQ(store()->loadValue<QVariant>(u"Preferences/WebUI/BanDuration"_s), QVariant(60));
}

// Setters only record changes. apply() is what writes the file and emits changed(), and it does so
// only when something is pending.
TEST_F(PreferencesTest, ApplyEmitsChangedOncePerBatch)
{
    // The spy has to be connected before the first setter runs, or a signal emitted too early
    // would go unnoticed. Its count is cumulative over the whole test.
    QSignalSpy changedSpy {prefs, &Preferences::changed};

    // Both values are the defaults, so nothing becomes pending and apply() does not even create
    // the settings file.
    prefs->setWebUIPort(8080);
    prefs->setWebUIUsername(u"admin"_s);
    prefs->apply();
    EXPECT_EQ(changedSpy.count(), 0) << "a batch that changes nothing";
    EXPECT_FALSE(QFile::exists(profile.settingsFilePath()));

    // Three real changes followed by one apply() give a count of 1, which also shows that the
    // setters do not emit the signal themselves.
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
    // The filter state starts as true, so passing false is a real change, and the apply() below
    // raises the count from 1 to 2. The methods are looked up by name at run time, so a rename
    // would surface in these assertions and not at compile time.
    EXPECT_FALSE(prefs->tagFilterState());
    ASSERT_TRUE(QMetaObject::invokeMethod(prefs, "apply"));
    EXPECT_EQ(changedSpy.count(), 2);
}

// Plants raw values in the store, past the setters, the way a hand-edited settings file could hold
// them. The getters must convert what they can and otherwise return something well defined.
TEST_F(PreferencesTest, StoredTextsReadAsTheirTypes)
{
    // Names match exactly, including case. Both "weekend" and the digit "7" are unknown names and
    // give the default EveryDay; a number is not taken as an enumerator's index.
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
        // Each row overwrites the same key, and the getter sees the new value at once, without
        // apply() or a restart.
        store()->storeValue(u"Preferences/Scheduler/days"_s, c.stored);
        // All rows fail on the same source line, so the message carries the stored text to tell
        // them apart.
        EXPECT_EQ(prefs->schedulerDays(), c.expected) << c.stored.toStdString();
    }

    // None differs from the default DynDNS, so a correct answer can only come from parsing the
    // text and not from the fallback.
    store()->storeValue(u"Preferences/DynDNS/Service"_s, u"None"_s);
    EXPECT_EQ(prefs->dynDNSService(), DNS::Service::None);

    // Text made of digits is accepted as a number: "9090" reads as 9090. A settings file may hand
    // numbers back as text, so this conversion matters after a restart.
    store()->storeValue(u"Preferences/WebUI/Port"_s, u"9090"_s);
    EXPECT_EQ(prefs->webUIPort(), 9090);
    store()->storeValue(u"Preferences/WebUI/Port"_s, u"abc"_s);
    EXPECT_EQ(prefs->webUIPort(), 8080) << "what is no port reads as the default";
    // Cutting 70000 to 16 bits would give 70000 - 65536 = 4464, a plausible but wrong port. The
    // range check has to come before the narrowing.
    store()->storeValue(u"Preferences/WebUI/Port"_s, 70000);
    EXPECT_EQ(prefs->webUIPort(), 8080) << "a number beyond the ports is not cut to 16 bits";

    // The key exists but holds no text. The getter treats that like a missing key and falls back
    // to the system locale.
    store()->storeValue(u"Preferences/General/Locale"_s, QString());
    EXPECT_EQ(prefs->locale(), QLocale::system().name());
    store()->storeValue(u"Preferences/General/Locale"_s, u"de_DE"_s);
    EXPECT_EQ(prefs->locale(), u"de_DE"_s);

    // The getter trims too, since a value that did not come through the setter may still carry
    // blanks.
    store()->storeValue(u"Preferences/WebUI/Address"_s, u" 10.0.0.1 "_s);
    EXPECT_EQ(prefs->webUIAddress(), u"10.0.0.1"_s);

    // Unlike the port, an unreadable time does not fall back to its default of 8:00. The caller
    // gets an invalid QTime and has to check for it.
    store()->storeValue(u"Preferences/Scheduler/start_time"_s, u"not a time"_s);
    EXPECT_FALSE(prefs->schedulerStartTime().isValid());
}

// Filtering happens on both sides: the setter keeps unparsable entries out of the store, and the
// getter skips those that got there some other way.
TEST_F(PreferencesTest, SubnetWhitelistDropsWhatDoesNotParse)
{
    prefs->setWebUIAuthSubnetWhitelist({u" 10.0.0.0/8"_s, u"word"_s, u"192.168.1.0/24"_s});
    EXPECT_EQ(store()->loadValue<QStringList>(u"Preferences/WebUI/AuthSubnetWhitelist"_s)
            , (QStringList {u" 10.0.0.0/8"_s, u"192.168.1.0/24"_s}));

    // The entry stored with a leading blank parses to the same subnet as the clean text, and the
    // order of the list is kept.
    const QList<Utils::Net::Subnet> subnets = prefs->webUIAuthSubnetWhitelist();
    // Fatal on purpose, because the lines below index into the list.
    ASSERT_EQ(subnets.size(), 2);
    EXPECT_EQ(subnets[0], Utils::Net::parseSubnet(u"10.0.0.0/8"_s).value());
    EXPECT_EQ(subnets[1], Utils::Net::parseSubnet(u"192.168.1.0/24"_s).value());

    // Written past the setter, so only the getter's own filter is at work. When no entry parses,
    // the result is an empty list and not an error.
    store()->storeValue(u"Preferences/WebUI/AuthSubnetWhitelist"_s, QStringList {u"x"_s, u"y/99"_s});
    EXPECT_TRUE(prefs->webUIAuthSubnetWhitelist().isEmpty());
}

// Uses values that a careless serialization would damage: bytes that are not text, a number wider
// than 32 bits, times, a path and a list.
TEST_F(PreferencesTest, ValuesSurviveTheSettingsFile)
{
    // The bytes C3 A9 form one UTF-8 character, but the trailing FF is not valid in UTF-8.
    // Converting the value to text and back would replace that byte, so the cookie must be stored
    // as raw bytes.
    QNetworkCookie cookie {"session", QByteArray("caf\xc3\xa9\xff")};
    cookie.setDomain(u".example.com"_s);
    cookie.setPath(u"/"_s);
    // The instants in this test are given in UTC and in whole seconds, so neither the local time
    // zone nor lost milliseconds can affect the comparison after reloading.
    cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(4102444800, Qt::UTC));
    const QDateTime lastUpdate = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

    prefs->setNetworkCookies({cookie});
    // 3 * 1024 * 1024 * 1024 = 3221225472 is above the 32-bit signed maximum of 2147483647.
    // Passing through an int anywhere would turn it into -1073741824.
    prefs->setTorrentFileSizeLimit(Q_INT64_C(3221225472));
    prefs->setSchedulerStartTime(QTime(6, 15));
    prefs->setDNSLastUpdateTime(lastUpdate);
    prefs->setWebUIPasswordHash("c2FsdA==:a2V5");
    prefs->setWebUIHTTPSCertificatePath(Path(u"/etc/zendrix/cert.pem"_s));
    prefs->setDisabledSearchEngines({u"one"_s, u"two"_s});
    prefs->setSchedulerDays(Scheduler::Days::Friday);

    // The first cycle saves values set by the test, the second saves values that were themselves
    // read from the file. A form that is stable once but changes with each pass, such as escaping
    // applied twice, fails only in the second.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        // Sends the cookies through the getter and the setter once more before saving, so both
        // directions of their conversion run again in each cycle.
        prefs->setNetworkCookies(prefs->networkCookies());
        prefs->apply();
        restart();

        const QList<QNetworkCookie> cookies = prefs->networkCookies();
        // Fatal, because the checks that follow access the first cookie.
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

// Stored values in failure messages; local, the other tests have no use for it.
static void PrintTo(const QVariant &value, std::ostream *os)
{
    // An invalid variant gets its own form, since its toString() would print like an empty text.
    // For the others the type name is included, which separates a stored number 8081 from the text
    // "8081" in a failure message.
    if (!value.isValid())
        *os << "QVariant()";
    else
        *os << value.typeName() << "(\"" << value.toString().toStdString() << "\")";
}

namespace
{
    // One accessor pair of the preferences (or a getter without a setter),
    // checked against the key and stored form written here, independently of
    // how the class spells them: a key misspelt in the getter or the setter, a
    // changed default or a setter that writes an unchanged value shows up.
    struct AccessorCase
    {
        // Full key as it appears in the store, including the group prefix.
        QString key;
        // The callbacks hide the value type of the preference, so cases for ports, texts, times
        // and paths fit in one list and run through the same loops.
        std::function<void (Preferences &)> expectDefault;
        std::function<void (Preferences &)> setDefault; // empty without a setter
        // Puts a non-default value in place, through the setter where there is one.
        std::function<void (Preferences &)> setSample;
        // What the store must hold after setSample, which can differ from the accessor's type:
        // Days::Weekday is expected as the text "Weekday", and 60 seconds as the number 60.
        QVariant storedSample;
        std::function<void (Preferences &)> expectSample;
    };

    // T is deduced from the getter alone. std::type_identity_t takes the two values out of
    // deduction, so a plain literal such as 9000 converts to the port's type instead of clashing
    // with it. Arg is separate because some setters take their value by const reference while the
    // getter returns it by value.
    template <typename T, typename Arg>
    AccessorCase accessors(const QString &key, T (Preferences::*getter)() const, void (Preferences::*setter)(Arg)
        , const std::type_identity_t<T> &defaultValue, const std::type_identity_t<T> &sample, const QVariant &storedSample)
    {
        // The lambdas outlive this call, so they capture by copy; capturing the reference
        // parameters by reference would leave them dangling. The parentheses around prefs.*getter
        // are required, as the call operator binds more tightly than the member pointer operator.
        return {key
            , [=](Preferences &prefs) { EXPECT_EQ((prefs.*getter)(), defaultValue); }
            , [=](Preferences &prefs) { (prefs.*setter)(defaultValue); }
            , [=](Preferences &prefs) { (prefs.*setter)(sample); }
            , storedSample
            , [=](Preferences &prefs) { EXPECT_EQ((prefs.*getter)(), sample); }};
    }

    // A getter without a setter: the sample goes straight into the store.
    template <typename T>
    AccessorCase getterOnly(const QString &key, T (Preferences::*getter)() const
        , const std::type_identity_t<T> &defaultValue, const std::type_identity_t<T> &sample, const QVariant &storedSample)
    {
        // setDefault is left empty, and calling an empty std::function throws, so users of a case
        // must test it first. The store is looked up when the callback runs, not when the case is
        // built, which keeps the case usable with whichever store is current.
        return {key
            , [=](Preferences &prefs) { EXPECT_EQ((prefs.*getter)(), defaultValue); }
            , {}
            , [=](Preferences &) { SettingsStorage::instance()->storeValueImpl(key, storedSample); }
            , storedSample
            , [=](Preferences &prefs) { EXPECT_EQ((prefs.*getter)(), sample); }};
    }

    // The sample is the negated default, so it is always a real change that the setter has to
    // write.
    AccessorCase boolAccessors(const QString &key, bool (Preferences::*getter)() const, void (Preferences::*setter)(bool)
        , const bool defaultValue)
    {
        return accessors(key, getter, setter, defaultValue, !defaultValue, QVariant(!defaultValue));
    }

    // The sample is also the expected stored text, so it must be one the setter leaves alone;
    // blanks at the ends, for instance, would be trimmed from an address.
    AccessorCase textAccessors(const QString &key, QString (Preferences::*getter)() const
        , void (Preferences::*setter)(const QString &), const QString &defaultValue, const QString &sample)
    {
        return accessors(key, getter, setter, defaultValue, sample, QVariant(sample));
    }

    // Path preferences default to an empty path and are stored as plain text, not as a custom
    // variant type, hence the QVariant made from the string.
    AccessorCase pathAccessors(const QString &key, Path (Preferences::*getter)() const
        , void (Preferences::*setter)(const Path &), const QString &sample)
    {
        return accessors(key, getter, setter, Path(), Path(sample), QVariant(sample));
    }

    // Every key with its default, except the subnet list and the cookies, whose
    // conversions have tests of their own.
    QList<AccessorCase> allAccessorCases()
    {
        using P = Preferences;
        // One instant serves as both the sample and the stored form, so the two cannot drift
        // apart.
        const QDateTime someTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // A sample has to differ from its default, because a setter given the current value stores
        // nothing and the stored-form check would then fail. Keys are repeated literally, with
        // their uneven capitals, since existing settings files depend on that spelling. In
        // products such as qint64(3) * 1024 * 1024 * 1024 the cast comes first so that the
        // multiplication is done in 64 bits and does not overflow int.
        return {
            accessors(u"Preferences/General/Locale"_s, &P::locale, &P::setLocale
                , QLocale::system().name(), u"pt_BR"_s, QVariant(u"pt_BR"_s)),
            boolAccessors(u"Preferences/General/DeleteTorrentsFilesAsDefault"_s
                , &P::deleteTorrentFilesAsDefault, &P::setDeleteTorrentFilesAsDefault, false),
            boolAccessors(u"Preferences/General/StatusbarExternalIPDisplayed"_s
                , &P::isStatusbarExternalIPDisplayed, &P::setStatusbarExternalIPDisplayed, false),
            getterOnly(u"Preferences/Advanced/EnableIconsInMenus"_s, &P::iconsInMenusEnabled, true, false, QVariant(false)),
            boolAccessors(u"Preferences/Advanced/RecheckOnCompletion"_s
                , &P::recheckTorrentsOnCompletion, &P::setRecheckTorrentsOnCompletion, false),
            boolAccessors(u"Preferences/Advanced/trackerPortForwarding"_s
                , &P::isTrackerPortForwardingEnabled, &P::setTrackerPortForwardingEnabled, false),
            accessors(u"Preferences/Advanced/trackerPort"_s, &P::trackerPort, &P::setTrackerPort, 9000, 9100, QVariant(9100)),
            boolAccessors(u"Preferences/Advanced/markOfTheWeb"_s, &P::isMarkOfTheWebEnabled, &P::setMarkOfTheWebEnabled, true),
            boolAccessors(u"Preferences/Advanced/IgnoreSSLErrors"_s, &P::ignoreSSLErrors, &P::setIgnoreSSLErrors, false),
            boolAccessors(u"Preferences/Advanced/confirmTorrentDeletion"_s
                , &P::confirmTorrentDeletion, &P::setConfirmTorrentDeletion, true),
            boolAccessors(u"Preferences/Advanced/confirmTorrentRecheck"_s
                , &P::confirmTorrentRecheck, &P::setConfirmTorrentRecheck, true),
            boolAccessors(u"Preferences/Connection/ResolvePeerCountries"_s
                , &P::resolvePeerCountries, &P::setResolvePeerCountries, true),
            boolAccessors(u"Preferences/Downloads/AutoShutDownOnCompletion"_s
                , &P::shutdownWhenDownloadsComplete, &P::setShutdownWhenDownloadsComplete, false),
            boolAccessors(u"Preferences/Downloads/AutoSuspendOnCompletion"_s
                , &P::suspendWhenDownloadsComplete, &P::setSuspendWhenDownloadsComplete, false),
            boolAccessors(u"Preferences/Downloads/AutoHibernateOnCompletion"_s
                , &P::hibernateWhenDownloadsComplete, &P::setHibernateWhenDownloadsComplete, false),
            getterOnly(u"Preferences/Downloads/AutoShutDownzDXOnCompletion"_s
                , &P::shutdownAppWhenDownloadsComplete, false, true, QVariant(true)),
            boolAccessors(u"Preferences/DynDNS/Enabled"_s, &P::isDynDNSEnabled, &P::setDynDNSEnabled, false),
            accessors(u"Preferences/DynDNS/Service"_s, &P::dynDNSService, &P::setDynDNSService
                , DNS::Service::DynDNS, DNS::Service::NoIP, QVariant(u"NoIP"_s)),
            textAccessors(u"Preferences/DynDNS/DomainName"_s, &P::dynDNSDomainName, &P::setDynDNSDomainName
                , u"changeme.dyndns.org"_s, u"home.example.net"_s),
            textAccessors(u"Preferences/DynDNS/Username"_s, &P::dynDNSUsername, &P::setDynDNSUsername, {}, u"user"_s),
            textAccessors(u"Preferences/DynDNS/Password"_s, &P::dynDNSPassword, &P::setDynDNSPassword, {}, u"secret"_s),
            boolAccessors(u"Preferences/MailNotification/enabled"_s
                , &P::isMailNotificationEnabled, &P::setMailNotificationEnabled, false),
            textAccessors(u"Preferences/MailNotification/sender"_s, &P::mailNotificationSender, &P::setMailNotificationSender
                , u"zendrix_notification@example.com"_s, u"me@example.org"_s),
            textAccessors(u"Preferences/MailNotification/email"_s, &P::mailNotificationEmail, &P::setMailNotificationEmail
                , {}, u"you@example.org"_s),
            textAccessors(u"Preferences/MailNotification/smtp_server"_s
                , &P::mailNotificationSMTPServer, &P::setMailNotificationSMTPServer, u"smtp.changeme.com"_s, u"mail.example.org"_s),
            boolAccessors(u"Preferences/MailNotification/req_ssl"_s, &P::mailNotificationSMTPSSL, &P::setMailNotificationSMTPSSL, false),
            boolAccessors(u"Preferences/MailNotification/req_auth"_s
                , &P::mailNotificationSMTPAuth, &P::setMailNotificationSMTPAuth, false),
            textAccessors(u"Preferences/MailNotification/username"_s
                , &P::mailNotificationSMTPUsername, &P::setMailNotificationSMTPUsername, {}, u"smtpuser"_s),
            textAccessors(u"Preferences/MailNotification/password"_s
                , &P::mailNotificationSMTPPassword, &P::setMailNotificationSMTPPassword, {}, u"smtppass"_s),
            accessors(u"Preferences/Scheduler/start_time"_s, &P::schedulerStartTime, &P::setSchedulerStartTime
                , QTime(8, 0), QTime(6, 30), QVariant(QTime(6, 30))),
            accessors(u"Preferences/Scheduler/end_time"_s, &P::schedulerEndTime, &P::setSchedulerEndTime
                , QTime(20, 0), QTime(22, 15), QVariant(QTime(22, 15))),
            accessors(u"Preferences/Scheduler/days"_s, &P::schedulerDays, &P::setSchedulerDays
                , Scheduler::Days::EveryDay, Scheduler::Days::Weekday, QVariant(u"Weekday"_s)),
            pathAccessors(u"Preferences/Search/pythonExecutablePath"_s
                , &P::pythonExecutablePath, &P::setPythonExecutablePath, u"/usr/bin/python3"_s),
            getterOnly(u"Preferences/WebUI/Enabled"_s, &P::isWebUIEnabled, true, false, QVariant(false)),
            textAccessors(u"Preferences/WebUI/Address"_s, &P::webUIAddress, &P::setWebUIAddress, u"*"_s, u"127.0.0.1"_s),
            accessors(u"Preferences/WebUI/Port"_s, &P::webUIPort, &P::setWebUIPort, 8080, 8081, QVariant(8081)),
            boolAccessors(u"Preferences/WebUI/UseUPnP"_s, &P::useUPnPForWebUIPort, &P::setUPnPForWebUIPort, false),
            textAccessors(u"Preferences/WebUI/Username"_s, &P::webUIUsername, &P::setWebUIUsername, u"admin"_s, u"someone"_s),
            accessors(u"Preferences/WebUI/Password_PBKDF2"_s, &P::webUIPasswordHash, &P::setWebUIPasswordHash
                , QByteArray(), QByteArray("c2FsdA==:a2V5"), QVariant(QByteArray("c2FsdA==:a2V5"))),
            boolAccessors(u"Preferences/WebUI/LocalHostAuth"_s, &P::isWebUILocalAuthEnabled, &P::setWebUILocalAuthEnabled, true),
            boolAccessors(u"Preferences/WebUI/AuthSubnetWhitelistEnabled"_s
                , &P::isWebUIAuthSubnetWhitelistEnabled, &P::setWebUIAuthSubnetWhitelistEnabled, false),
            accessors(u"Preferences/WebUI/MaxAuthenticationFailCount"_s
                , &P::webUIMaxAuthFailCount, &P::setWebUIMaxAuthFailCount, 5, 10, QVariant(10)),
            accessors(u"Preferences/WebUI/BanDuration"_s, &P::webUIBanDuration, &P::setWebUIBanDuration
                , std::chrono::seconds(3600), std::chrono::seconds(60), QVariant(60)),
            accessors(u"Preferences/WebUI/SessionTimeout"_s, &P::webUISessionTimeout, &P::setWebUISessionTimeout
                , 3600, 600, QVariant(600)),
            accessors(u"Preferences/WebUI/MaxBufferedRequestBytes"_s
                , &P::webUIMaxBufferedRequestBytes, &P::setWebUIMaxBufferedRequestBytes
                , qint64(512) * 1024 * 1024, qint64(3) * 1024 * 1024 * 1024, QVariant(qint64(3) * 1024 * 1024 * 1024)),
            boolAccessors(u"Preferences/WebUI/ClickjackingProtection"_s
                , &P::isWebUIClickjackingProtectionEnabled, &P::setWebUIClickjackingProtectionEnabled, true),
            boolAccessors(u"Preferences/WebUI/CSRFProtection"_s
                , &P::isWebUICSRFProtectionEnabled, &P::setWebUICSRFProtectionEnabled, true),
            boolAccessors(u"Preferences/WebUI/SecureCookie"_s
                , &P::isWebUISecureCookieEnabled, &P::setWebUISecureCookieEnabled, true),
            boolAccessors(u"Preferences/WebUI/HostHeaderValidation"_s
                , &P::isWebUIHostHeaderValidationEnabled, &P::setWebUIHostHeaderValidationEnabled, true),
            textAccessors(u"Preferences/WebUI/ServerDomains"_s, &P::webUIServerDomains, &P::setWebUIServerDomains
                , u"*"_s, u"example.com"_s),
            boolAccessors(u"Preferences/WebUI/CustomHTTPHeadersEnabled"_s
                , &P::isWebUICustomHTTPHeadersEnabled, &P::setWebUICustomHTTPHeadersEnabled, false),
            textAccessors(u"Preferences/WebUI/CustomHTTPHeaders"_s, &P::webUICustomHTTPHeaders, &P::setWebUICustomHTTPHeaders
                , {}, u"X-Test: 1"_s),
            boolAccessors(u"Preferences/WebUI/ReverseProxySupportEnabled"_s
                , &P::isWebUIReverseProxySupportEnabled, &P::setWebUIReverseProxySupportEnabled, false),
            textAccessors(u"Preferences/WebUI/TrustedReverseProxiesList"_s
                , &P::webUITrustedReverseProxiesList, &P::setWebUITrustedReverseProxiesList, {}, u"10.0.0.1"_s),
            boolAccessors(u"Preferences/WebUI/AlternativeUIEnabled"_s, &P::isAltWebUIEnabled, &P::setAltWebUIEnabled, false),
            pathAccessors(u"Preferences/WebUI/RootFolder"_s, &P::webUIRootFolder, &P::setWebUIRootFolder, u"/srv/webui"_s),
            boolAccessors(u"Preferences/WebUI/HTTPS/Enabled"_s, &P::isWebUIHTTPSEnabled, &P::setWebUIHTTPSEnabled, false),
            pathAccessors(u"Preferences/WebUI/HTTPS/CertificatePath"_s
                , &P::webUIHTTPSCertificatePath, &P::setWebUIHTTPSCertificatePath, u"/etc/zdx/cert.pem"_s),
            pathAccessors(u"Preferences/WebUI/HTTPS/KeyPath"_s
                , &P::webUIHTTPSKeyPath, &P::setWebUIHTTPSKeyPath, u"/etc/zdx/key.pem"_s),
            getterOnly(u"WebAPI/SessionCookieName"_s, &P::webAPISessionCookieName, QString(), u"ZDX_SID"_s
                , QVariant(u"ZDX_SID"_s)),
            boolAccessors(u"AutoRun/OnTorrentAdded/Enabled"_s
                , &P::isAutoRunOnTorrentAddedEnabled, &P::setAutoRunOnTorrentAddedEnabled, false),
            textAccessors(u"AutoRun/OnTorrentAdded/Program"_s
                , &P::autoRunOnTorrentAddedProgram, &P::setAutoRunOnTorrentAddedProgram, {}, u"added.sh \"%N\""_s),
            boolAccessors(u"AutoRun/enabled"_s
                , &P::isAutoRunOnTorrentFinishedEnabled, &P::setAutoRunOnTorrentFinishedEnabled, false),
            textAccessors(u"AutoRun/program"_s
                , &P::autoRunOnTorrentFinishedProgram, &P::setAutoRunOnTorrentFinishedProgram, {}, u"done.sh \"%F\""_s),
            textAccessors(u"DNSUpdater/lastIP"_s, &P::dnsLastIP, &P::setDNSLastIP, {}, u"203.0.113.7"_s),
            accessors(u"DNSUpdater/lastUpdateTime"_s, &P::dnsLastUpdateTime, &P::setDNSLastUpdateTime
                , QDateTime(), someTime, QVariant(someTime)),
            boolAccessors(u"TransferListFilters/statusFilterState"_s, &P::statusFilterState, &P::setStatusFilterState, true),
            boolAccessors(u"TransferListFilters/CategoryFilterState"_s
                , &P::categoryFilterState, &P::setCategoryFilterState, true),
            boolAccessors(u"TransferListFilters/TagFilterState"_s, &P::tagFilterState, &P::setTagFilterState, true),
            boolAccessors(u"TransferListFilters/trackerFilterState"_s
                , &P::trackerFilterState, &P::setTrackerFilterState, true),
            boolAccessors(u"Network/Proxy/Profiles/BitTorrent"_s, &P::useProxyForBT, &P::setUseProxyForBT, false),
            boolAccessors(u"Network/Proxy/Profiles/RSS"_s, &P::useProxyForRSS, &P::setUseProxyForRSS, false),
            boolAccessors(u"Network/Proxy/Profiles/Misc"_s, &P::useProxyForMisc, &P::setUseProxyForMisc, false),
            accessors(u"BitTorrent/TorrentFileSizeLimit"_s, &P::torrentFileSizeLimit, &P::setTorrentFileSizeLimit
                , Q_INT64_C(104857600), Q_INT64_C(3221225472), QVariant(Q_INT64_C(3221225472))),
            accessors(u"BitTorrent/BdecodeDepthLimit"_s, &P::bdecodeDepthLimit, &P::setBdecodeDepthLimit, 100, 50, QVariant(50)),
            accessors(u"BitTorrent/BdecodeTokenLimit"_s, &P::bdecodeTokenLimit, &P::setBdecodeTokenLimit
                , 10000000, 20000000, QVariant(20000000)),
            accessors(u"SearchEngines/disabledEngines"_s, &P::disabledSearchEngines, &P::setDisabledSearchEngines
                , QStringList(), QStringList {u"one"_s, u"two"_s}, QVariant(QStringList {u"one"_s, u"two"_s})),
            textAccessors(u"SearchEngines/UpdateBaseURL"_s, &P::searchEnginesUpdateBaseURL, &P::setSearchEnginesUpdateBaseURL
                , u"https://search-plugins.zendrix.invalid/quarn3/engines/"_s, u"http://127.0.0.1:8000/engines/"_s),
        };
    }
}

// Three passes over one table, each relying on the state the previous one left: the first ends
// with an empty store, the second fills it with the samples, the third reads them after a restart
// and empties it again.
TEST_F(PreferencesTest, EveryKeyHasItsDefaultStoredFormAndOwnKey)
{
    const QList<AccessorCase> cases = allAccessorCases();

    // Two rows with the same key would make the later passes fail in confusing ways, so duplicates
    // are reported first, and without stopping, to list them all.
    QSet<QString> keys;
    for (const AccessorCase &c : cases)
    {
        EXPECT_FALSE(keys.contains(c.key)) << "listed twice: " << c.key.toStdString();
        keys.insert(c.key);
    }

    for (const AccessorCase &c : cases)
    {
        // The expectations sit inside shared lambdas, so a failure would point at the same line
        // for many cases. The trace adds the key that was being checked.
        SCOPED_TRACE(c.key.toStdString());
        c.expectDefault(*prefs);
        // Getter-only cases have no setter to try.
        if (c.setDefault)
            c.setDefault(*prefs);
        EXPECT_FALSE(store()->hasKey(c.key)) << "setting the default while nothing is stored writes nothing";
        // Removes a wrongly written default, so one bad setter is reported once and does not also
        // trip the check for an empty store below.
        store()->removeValue(c.key);
    }
    EXPECT_TRUE(store()->isEmpty()) << "reading the defaults writes nothing";

    // Each value goes under its own key, in its stored form: a getter and a
    // setter that disagree on the key, or two accessors sharing one, fail here.
    for (const AccessorCase &c : cases)
    {
        SCOPED_TRACE(c.key.toStdString());
        // Samples of earlier cases stay in the store during this pass. If this key is already
        // present, a previous setter wrote to the wrong place.
        ASSERT_FALSE(store()->hasKey(c.key)) << "another accessor wrote this key";
        c.setSample(*prefs);
        // Compares the raw value first and the getter's answer after it, so a failure tells
        // whether writing or reading went wrong.
        EXPECT_EQ(store()->loadValueImpl(c.key), c.storedSample);
        c.expectSample(*prefs);
    }

    prefs->apply();
    restart();
    // The values now come from the file, where their stored types may have changed, so only the
    // getters' results are compared. This pass also finds a sample that a later setter of the
    // second pass overwrote.
    for (const AccessorCase &c : cases)
    {
        SCOPED_TRACE(c.key.toStdString());
        c.expectSample(*prefs);
        // Taking out each listed key leaves only entries that no row accounts for, which is what
        // the final check looks for.
        store()->removeValue(c.key);
    }
    EXPECT_TRUE(store()->isEmpty()) << "no accessor writes a key of its own besides the listed ones";
}
