#include "proxyconfigurationmanager.h"

using namespace Qt::Literals::StringLiterals;

Net::ProxyConfigurationManager *Net::ProxyConfigurationManager::m_instance = nullptr;

Net::ProxyConfigurationManager::ProxyConfigurationManager(QObject *parent)
    : QObject(parent)
    , m_storeProxyType {u"Network/Proxy/Type"_s}
    , m_storeProxyIP {u"Network/Proxy/IP"_s}
    , m_storeProxyPort {u"Network/Proxy/Port"_s}
    , m_storeProxyAuthEnabled {u"Network/Proxy/AuthEnabled"_s}
    , m_storeProxyUsername {u"Network/Proxy/Username"_s}
    , m_storeProxyPassword {u"Network/Proxy/Password"_s}
    , m_storeProxyHostnameLookupEnabled {u"Network/Proxy/HostnameLookupEnabled"_s}
{
    const ProxyConfiguration defaults;

    m_config.type = m_storeProxyType.get(ProxyType::None);
    const int typeValue = static_cast<int>(m_config.type);
    if ((typeValue < 0) || (typeValue > 5))
        m_config.type = ProxyType::None;

    m_config.ip = m_storeProxyIP.get((m_config.type == ProxyType::None) ? QString() : u"0.0.0.0"_s);
    m_config.port = m_storeProxyPort.get(defaults.port);
    m_config.authEnabled = m_storeProxyAuthEnabled.get(defaults.authEnabled);
    m_config.username = m_storeProxyUsername.get(defaults.username);
    m_config.password = m_storeProxyPassword.get(defaults.password);
    m_config.hostnameLookupEnabled = m_storeProxyHostnameLookupEnabled.get(defaults.hostnameLookupEnabled);
}

void Net::ProxyConfigurationManager::initInstance()
{
    if (!m_instance)
        m_instance = new ProxyConfigurationManager;
}

void Net::ProxyConfigurationManager::freeInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

Net::ProxyConfigurationManager *Net::ProxyConfigurationManager::instance()
{
    return m_instance;
}

Net::ProxyConfiguration Net::ProxyConfigurationManager::proxyConfiguration() const
{
    return m_config;
}

void Net::ProxyConfigurationManager::setProxyConfiguration(const ProxyConfiguration &config)
{
    if (config == m_config)
        return;

    m_config = config;
    m_storeProxyType.setValue(config.type);
    m_storeProxyIP.setValue(config.ip);
    m_storeProxyPort.setValue(config.port);
    m_storeProxyAuthEnabled.setValue(config.authEnabled);
    m_storeProxyUsername.setValue(config.username);
    m_storeProxyPassword.setValue(config.password);
    m_storeProxyHostnameLookupEnabled.setValue(config.hostnameLookupEnabled);

    emit proxyConfigurationChanged();
}
