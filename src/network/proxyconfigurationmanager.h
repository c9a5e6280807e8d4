#pragma once

#include <QtGlobal>
#include <QObject>
#include <QString>

#include "network/proxyconfiguration.h"
#include "network/proxytype.h"
#include "settings/settingvalue.h"

namespace Net
{
    // Holds the one proxy configuration of the program; its users read it and apply it
    // themselves, and re-read it on proxyConfigurationChanged().
    class ProxyConfigurationManager final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(ProxyConfigurationManager)

    public:
        static void initInstance();
        static void freeInstance();
        static ProxyConfigurationManager *instance();

        ProxyConfiguration proxyConfiguration() const;
        void setProxyConfiguration(const ProxyConfiguration &config);

    signals:
        void proxyConfigurationChanged();

    private:
        explicit ProxyConfigurationManager(QObject *parent = nullptr);

        static ProxyConfigurationManager *m_instance;

        ProxyConfiguration m_config;
        SettingValue<ProxyType> m_storeProxyType;
        SettingValue<QString> m_storeProxyIP;
        SettingValue<quint16> m_storeProxyPort;
        SettingValue<bool> m_storeProxyAuthEnabled;
        SettingValue<QString> m_storeProxyUsername;
        SettingValue<QString> m_storeProxyPassword;
        SettingValue<bool> m_storeProxyHostnameLookupEnabled;
    };
}
