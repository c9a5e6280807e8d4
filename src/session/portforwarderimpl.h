#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include "network/portforwarder.h"
#include "settings/cachedsettingvalue.h"

namespace BitTorrent
{
    class SessionImpl;
}

// Collects the ports each profile wants forwarded and has the session map
// the ports newly wanted by any profile and unmap those no profile wants any
// more. The session does the engine work on its worker thread; this object
// lives on the main thread.
class PortForwarderImpl final : public Net::PortForwarder
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortForwarderImpl)

public:
    explicit PortForwarderImpl(BitTorrent::SessionImpl *session, QObject *parent = nullptr);
    ~PortForwarderImpl() override;

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    void setPorts(const QString &profile, QSet<quint16> ports) override;
    void removePorts(const QString &profile) override;

private:
    void start();
    void stop();

    CachedSettingValue<bool> m_enabledSetting;
    BitTorrent::SessionImpl *m_session = nullptr;
    QHash<QString, QSet<quint16>> m_portsByProfile;
};
