/*
 * Keeps the wanted ports per profile and tells the session only how their union changes, so a port
 * wanted by two profiles stays mapped until both give it up. The wishes are kept up to date while
 * forwarding is off, and switching it on hands them all over.
 */
#include "portforwarderimpl.h"

#include <utility>

#include "session/sessionimpl.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    QSet<quint16> wantedPorts(const QHash<QString, QSet<quint16>> &portsByProfile)
    {
        QSet<quint16> ports;
        for (const QSet<quint16> &profilePorts : portsByProfile)
            ports.unite(profilePorts);
        return ports;
    }
}

PortForwarderImpl::PortForwarderImpl(BitTorrent::SessionImpl *session, QObject *parent)
    : Net::PortForwarder(parent)
    , m_enabledSetting {u"Network/PortForwardingEnabled"_s, true}
    , m_session {session}
{
    // No profile has set ports yet, so this only turns mapping on; ports set later reach the
    // session through setPorts().
    if (isEnabled())
        start();
}

PortForwarderImpl::~PortForwarderImpl()
{
    stop();
}

bool PortForwarderImpl::isEnabled() const
{
    return m_enabledSetting.get();
}

void PortForwarderImpl::setEnabled(const bool enabled)
{
    if (enabled == isEnabled())
        return;

    if (enabled)
        start();
    else
        stop();

    m_enabledSetting.setValue(enabled);
}

void PortForwarderImpl::setPorts(const QString &profile, QSet<quint16> ports)
{
    // If A wants {6881, 8080} and B wants {8080}, reducing A to {6881} leaves the union unchanged:
    // both differences are empty and 8080 stays mapped.
    const QSet<quint16> oldPorts = wantedPorts(m_portsByProfile);
    m_portsByProfile.insert(profile, std::move(ports));
    const QSet<quint16> newPorts = wantedPorts(m_portsByProfile);

    // The session's jobs do nothing while mapping is off; start() hands every
    // profile's ports over again when it comes on.
    m_session->removeMappedPorts(oldPorts - newPorts);
    m_session->addMappedPorts(newPorts - oldPorts);
}

void PortForwarderImpl::removePorts(const QString &profile)
{
    // The profile stays in the hash with an empty set, which adds nothing to the union.
    setPorts(profile, {});
}

void PortForwarderImpl::start()
{
    m_session->enablePortMapping();
    for (const QSet<quint16> &ports : std::as_const(m_portsByProfile))
        m_session->addMappedPorts(ports);
}

void PortForwarderImpl::stop()
{
    m_session->disablePortMapping();
}
