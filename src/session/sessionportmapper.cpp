/*
 * Switches the engine's UPnP and NAT-PMP on and off together and maps single TCP ports while they
 * are on. The handles the engine returns for a port are kept in a table, from which a later
 * removal deletes them. Adding or removing ports does nothing before enable(), and disable()
 * empties the table, so ports have to be added again after the next enable().
 */
#include "sessionportmapper.h"

#include <libtorrent/portmap.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "core/logger.h"
#include "session/sessionimpl.h"

using namespace BitTorrent;

namespace
{
    void applyPortMappingSettings(lt::session &engine, const bool enabled)
    {
        lt::settings_pack settingsPack;
        settingsPack.set_bool(lt::settings_pack::enable_upnp, enabled);
        settingsPack.set_bool(lt::settings_pack::enable_natpmp, enabled);
        engine.apply_settings(std::move(settingsPack));
    }
}

SessionPortMapper::SessionPortMapper(SessionImpl &session)
    : m_session {session}
{
}

void SessionPortMapper::enable()
{
    if (m_isPortMappingEnabled)
        return;

    applyPortMappingSettings(*m_session.nativeSession(), true);
    m_isPortMappingEnabled = true;
    LogMsg(tr("UPnP/NAT-PMP support: ON"), Log::Info);
}

void SessionPortMapper::disable()
{
    if (!m_isPortMappingEnabled)
        return;

    applyPortMappingSettings(*m_session.nativeSession(), false);
    // Entries left here would make addPorts() skip those ports after the next enable().
    m_mappedPorts.clear();
    m_isPortMappingEnabled = false;
    LogMsg(tr("UPnP/NAT-PMP support: OFF"), Log::Info);
}

void SessionPortMapper::addPorts(const QSet<quint16> &ports)
{
    if (!m_isPortMappingEnabled)
        return;

    for (const quint16 port : ports)
    {
        if (m_mappedPorts.contains(port))
            continue;

        const std::vector<lt::port_mapping_t> handles = m_session.nativeSession()->add_port_mapping(
                lt::portmap_protocol::tcp, port, port);
        // The entry is made even when no handle came back, so the port is not asked for again
        // until it is removed or mapping is switched off.
        std::vector<int> &mapped = m_mappedPorts[port];
        mapped.reserve(handles.size());
        for (const lt::port_mapping_t handle : handles)
            mapped.push_back(static_cast<int>(handle));
    }
}

void SessionPortMapper::removePorts(const QSet<quint16> &ports)
{
    if (!m_isPortMappingEnabled)
        return;

    // Walks the table, not the request: with 80 and 81 mapped, a request for 81 and 90 deletes
    // only the handles of 81.
    for (auto it = m_mappedPorts.begin(); it != m_mappedPorts.end();)
    {
        if (!ports.contains(it.key()))
        {
            ++it;
            continue;
        }

        for (const int handle : it.value())
            m_session.nativeSession()->delete_port_mapping(lt::port_mapping_t {handle});
        it = m_mappedPorts.erase(it);
    }
}
