#pragma once

#include <vector>

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace BitTorrent
{
    class SessionImpl;

    // UPnP/NAT-PMP in the engine and the single ports mapped for the port
    // forwarder. Mapping a port waits for the engine's network thread, so
    // every member runs as a job on the session's one-thread worker, in the
    // order the jobs were posted; the state is touched by those jobs only
    // and needs no lock.
    class SessionPortMapper
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(SessionPortMapper)

    public:
        explicit SessionPortMapper(SessionImpl &session);

        void enable();
        // Forgets every mapping: the engine drops them with UPnP/NAT-PMP.
        void disable();
        // Ports already mapped are left alone; nothing is remembered while off.
        void addPorts(const QSet<quint16> &ports);
        void removePorts(const QSet<quint16> &ports);

    private:
        SessionImpl &m_session;
        bool m_isPortMappingEnabled = false;
        // The engine may answer one mapping per method and network for a port.
        QHash<quint16, std::vector<int>> m_mappedPorts;
    };
}
