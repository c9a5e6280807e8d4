/*
 * Brings the services a session depends on up and down in a fixed order around each test. SetUp
 * opens the store, writes the network settings and then starts the services; the session itself is
 * left to the test, which can store more settings before it calls startSession. TearDown takes
 * everything down again from the session on.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include "network/proxyconfigurationmanager.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "settings/preferences.h"
#include "settings/settingsstorage.h"
#include "support/logmessages.h"
#include "support/tempprofile.h"

// A session on a fresh profile that only ever touches loopback: no DHT, no
// local peer discovery, no port forwarding, listening on 127.0.0.1 on a port
// the system picks.
class SessionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store has to be up before the first storeSetting, which goes through its instance.
        m_profile.startStore();
        storeSetting(QStringLiteral("BitTorrent/Session/DHTEnabled"), false);
        storeSetting(QStringLiteral("BitTorrent/Session/LSDEnabled"), false);
        storeSetting(QStringLiteral("BitTorrent/Session/InterfaceAddress"), QStringLiteral("127.0.0.1"));
        storeSetting(QStringLiteral("BitTorrent/Session/Port"), 0);
        storeSetting(QStringLiteral("BitTorrent/Session/SSL/Port"), 0);
        storeSetting(QStringLiteral("Network/PortForwardingEnabled"), false);
        startServices();
    }

    void TearDown() override
    {
        stopServices();
    }

    static QString sessionKey(const QString &name)
    {
        return QStringLiteral("BitTorrent/Session/") + name;
    }

    static void storeSetting(const QString &key, const QVariant &value)
    {
        SettingsStorage::instance()->storeValueImpl(key, value);
    }

    static void removeSetting(const QString &key)
    {
        SettingsStorage::instance()->removeValue(key);
    }

    static QVariant storedSetting(const QString &key)
    {
        return SettingsStorage::instance()->loadValueImpl(key);
    }

    BitTorrent::SessionImpl *startSession()
    {
        // A second call hands back the same session, since initInstance keeps an existing one.
        BitTorrent::Session::initInstance();
        return static_cast<BitTorrent::SessionImpl *>(BitTorrent::Session::instance());
    }

    // Session and store go down and come up again from the settings file.
    BitTorrent::SessionImpl *restartSession()
    {
        // The session goes before the store, so that values it still sets while closing have a
        // store to go to.
        stopServices();
        m_profile.stopStore();
        m_profile.startStore();
        startServices();
        return startSession();
    }

    static QStringList logMessagesContaining(const QString &text)
    {
        return TestUtils::logMessagesContaining(text);
    }

    TempProfile m_profile;

private:
    void startServices()
    {
        Preferences::initInstance();
        Net::ProxyConfigurationManager::initInstance();
    }

    void stopServices()
    {
        // Reverse of the start order. Freeing does nothing when there is no session, so a test may
        // already have freed its own.
        BitTorrent::Session::freeInstance();
        Net::ProxyConfigurationManager::freeInstance();
        Preferences::freeInstance();
    }
};
