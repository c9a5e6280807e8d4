#include "portforwarder.h"

Net::PortForwarder *Net::PortForwarder::m_instance = nullptr;

Net::PortForwarder::PortForwarder(QObject *parent)
    : QObject(parent)
{
    m_instance = this;
}

Net::PortForwarder::~PortForwarder()
{
    m_instance = nullptr;
}

Net::PortForwarder *Net::PortForwarder::instance()
{
    return m_instance;
}
