/*
 * Forwards everything to a QtLocalPeer, its child object, and keeps the client check made at
 * construction, so isFirstInstance() gives the same answer for the object's whole life.
 */
#include "applicationinstancemanager.h"

#include "core/path.h"
#include "qtlocalpeer.h"

// m_peer must stay declared before m_isFirstInstance, because members are initialized in
// declaration order.
ApplicationInstanceManager::ApplicationInstanceManager(const Path &instancePath, QObject *parent)
    : QObject(parent)
    , m_peer {new QtLocalPeer(instancePath.data(), this)}
    , m_isFirstInstance {!m_peer->isClient()}
{
    connect(m_peer, &QtLocalPeer::messageReceived, this, &ApplicationInstanceManager::messageReceived);
}

bool ApplicationInstanceManager::isFirstInstance() const
{
    return m_isFirstInstance;
}

QString ApplicationInstanceManager::errorString() const
{
    return m_peer->lockErrorString();
}

QString ApplicationInstanceManager::sendErrorString() const
{
    return m_peer->sendErrorString();
}

bool ApplicationInstanceManager::sendMessage(const QString &message, const int timeout)
{
    return m_peer->sendMessage(message, timeout);
}
