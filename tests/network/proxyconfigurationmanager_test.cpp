/*
 * Checks how the proxy configuration travels between the manager, the settings storage and the
 * settings file. Some tests write raw keys and reload the manager to see how they are read; others
 * set a configuration and look at the keys and the change signal. Passing through the file itself
 * is covered by restart() at the end.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "network/proxyconfigurationmanager.h"
#include "networktest.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class ProxyConfigurationManagerTest : public NetworkTest
    {
    protected:
        // Makes a new manager read the keys again from the storage in memory, without the trip
        // through the settings file that restart() makes.
        static void reload()
        {
            Net::ProxyConfigurationManager::freeInstance();
            Net::ProxyConfigurationManager::initInstance();
        }

        // Reads the raw key past the manager. A key that was never written gives an invalid
        // QVariant, which tells "not stored" from a stored default.
        static QVariant stored(const QString &key)
        {
            return SettingsStorage::instance()->loadValueImpl(key);
        }
    };
}

TEST_F(ProxyConfigurationManagerTest, DefaultsWithNothingStored)
{
    const Net::ProxyConfiguration config = Net::ProxyConfigurationManager::instance()->proxyConfiguration();
    EXPECT_EQ(config.type, Net::ProxyType::None);
    EXPECT_EQ(config.ip, QString());
    EXPECT_EQ(config.port, 8080);
    EXPECT_FALSE(config.authEnabled);
    EXPECT_EQ(config.username, QString());
    EXPECT_EQ(config.password, QString());
    EXPECT_TRUE(config.hostnameLookupEnabled);
    EXPECT_EQ(config, Net::ProxyConfiguration {});
    // Reading the defaults must not write them.
    EXPECT_FALSE(stored(u"Network/Proxy/Type"_s).isValid());
}

TEST_F(ProxyConfigurationManagerTest, StoredTypeIsReadByKeyNameOnly)
{
    const struct
    {
        QVariant stored;
        Net::ProxyType type;
        QString ip;
    } cases[] = {
        {u"SOCKS5"_s, Net::ProxyType::SOCKS5, u"0.0.0.0"_s},
        {u"HTTP"_s, Net::ProxyType::HTTP, u"0.0.0.0"_s},
        {u"SOCKS4"_s, Net::ProxyType::SOCKS4, u"0.0.0.0"_s},
        {u"None"_s, Net::ProxyType::None, QString()},
        {u"2"_s, Net::ProxyType::None, QString()},
        {2, Net::ProxyType::None, QString()},
        {u"socks5"_s, Net::ProxyType::None, QString()},
        {u"HTTP_PW"_s, Net::ProxyType::None, QString()},
    };
    for (const auto &c : cases)
    {
        SettingsStorage::instance()->storeValueImpl(u"Network/Proxy/Type"_s, c.stored);
        // The value was written behind the manager's back, so only a new instance is sure to pick
        // it up.
        reload();
        const Net::ProxyConfiguration config = Net::ProxyConfigurationManager::instance()->proxyConfiguration();
        EXPECT_EQ(config.type, c.type) << c.stored.toString().toStdString();
        EXPECT_EQ(config.ip, c.ip) << c.stored.toString().toStdString();
    }
}

TEST_F(ProxyConfigurationManagerTest, StoresAllKeysOnChangeAndAnnouncesOnce)
{
    auto *manager = Net::ProxyConfigurationManager::instance();
    QSignalSpy spy {manager, &Net::ProxyConfigurationManager::proxyConfigurationChanged};

    // Equal to the current configuration, so it must neither emit the signal nor write a key.
    manager->setProxyConfiguration(Net::ProxyConfiguration {});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(stored(u"Network/Proxy/Port"_s).isValid());

    Net::ProxyConfiguration config;
    config.type = Net::ProxyType::SOCKS4;
    config.ip = u"proxy.example"_s;
    config.port = 1080;
    config.authEnabled = true;
    config.username = u"user"_s;
    config.password = u"secret"_s;
    config.hostnameLookupEnabled = false;
    manager->setProxyConfiguration(config);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(manager->proxyConfiguration(), config);
    EXPECT_EQ(stored(u"Network/Proxy/Type"_s).toString(), u"SOCKS4"_s);
    // Pins the number of the enumerator, while the line above shows that the storage gets its name
    // instead.
    EXPECT_EQ(static_cast<int>(Net::ProxyType::SOCKS4), 5);
    EXPECT_EQ(stored(u"Network/Proxy/IP"_s).toString(), u"proxy.example"_s);
    EXPECT_EQ(stored(u"Network/Proxy/Port"_s).toInt(), 1080);
    EXPECT_TRUE(stored(u"Network/Proxy/AuthEnabled"_s).toBool());
    EXPECT_EQ(stored(u"Network/Proxy/Username"_s).toString(), u"user"_s);
    EXPECT_EQ(stored(u"Network/Proxy/Password"_s).toString(), u"secret"_s);
    EXPECT_FALSE(stored(u"Network/Proxy/HostnameLookupEnabled"_s).toBool());

    // Only the password changes: one more announcement; case matters in texts
    config.password = u"Secret"_s;
    // "secret" and "Secret" differ only in case, so a comparison that ignores case would treat
    // this as no change.
    manager->setProxyConfiguration(config);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(stored(u"Network/Proxy/Password"_s).toString(), u"Secret"_s);

    restart();
    // The instance is fetched again, because the pointer taken at the start belongs to the
    // services that were stopped.
    EXPECT_EQ(Net::ProxyConfigurationManager::instance()->proxyConfiguration(), config);
}
