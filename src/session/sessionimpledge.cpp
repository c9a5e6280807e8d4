// SessionImpl at the edge of the network: the IP filter, banned addresses and
// the port mapping asked for by the port forwarder.

#include "sessionimpl.h"

#include <libtorrent/address.hpp>
#include <libtorrent/error_code.hpp>

#include <QHostAddress>

#include "core/logger.h"
#include "core/net.h"
#include "session/sessionipfilter.h"
#include "session/sessionportmapper.h"

using namespace BitTorrent;

void SessionImpl::setIPFilterFile(const Path &path)
{
    if (path == ipFilterFile())
        return;

    m_ipFilterFile.setValue(path);
    // Clearing the flag makes the deferred configureComponents() set up the filter again; without
    // it the new path would be stored but not taken up by that run.
    m_IPFilteringConfigured = false;
    configureDeferred();
}

void SessionImpl::setBannedIPs(const QStringList &newList)
{
    if (newList == bannedIPs())
        return;

    QStringList filteredList;
    filteredList.reserve(newList.size());
    for (const QString &ip : newList)
    {
        if (Utils::Net::isValidIP(ip))
        {
            // The same address written in two ways becomes one entry.
            filteredList.append(QHostAddress(ip).toString());
        }
        else
        {
            LogMsg(tr("Rejected invalid IP address while applying the list of banned IP addresses. IP: \"%1\"")
                    .arg(ip), Log::Warning);
        }
    }
    // Sorted as text, so that the comparison below does not depend on the order of the input. A
    // list of b, a, b is stored as a, b, and passing it again in another order changes nothing.
    filteredList.sort();
    filteredList.removeDuplicates();

    if (filteredList == bannedIPs())
        return;

    m_bannedIPs.setValue(filteredList);
    m_IPFilteringConfigured = false;
    configureDeferred();
}

void SessionImpl::banIP(const QString &ip)
{
    if (bannedIPs().contains(ip))
        return;

    // This overload reports a malformed address through ec instead of throwing. Such an address is
    // dropped without a log entry, unlike in setBannedIPs().
    lt::error_code ec;
    lt::make_address(ip.toLatin1().constData(), ec);
    if (ec)
        return;

    QStringList newList = bannedIPs();
    newList.append(ip);
    newList.sort();
    m_bannedIPs.setValue(newList);

    // Handed to the filter at once: the flag stays as it is and no deferred configuration is
    // scheduled.
    m_ipFilter->applyBannedIPs();
}

void SessionImpl::enablePortMapping()
{
    invokeAsync([this] { m_portMapper->enable(); });
}

void SessionImpl::disablePortMapping()
{
    invokeAsync([this] { m_portMapper->disable(); });
}

void SessionImpl::addMappedPorts(const QSet<quint16> &ports)
{
    // The set is captured by value because the job runs later on a worker thread, when the
    // caller's set may be gone.
    invokeAsync([this, ports] { m_portMapper->addPorts(ports); });
}

void SessionImpl::removeMappedPorts(const QSet<quint16> &ports)
{
    invokeAsync([this, ports] { m_portMapper->removePorts(ports); });
}
