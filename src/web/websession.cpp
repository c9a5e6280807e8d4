#include "websession.h"

#include "core/memory.h"
#include "apicontroller.h"

WebSession::WebSession(const QString &sid, IApplication *app)
    : ApplicationComponent(app)
    , m_sid(sid)
{
    updateTimestamp();
}

WebSession::~WebSession()
{
    // What its controllers kept (a client's last sync answers, say) goes
    // back to the system, not only to the allocator.
    Utils::Memory::releaseFreedHeapLater();
}

QString WebSession::id() const
{
    return m_sid;
}

bool WebSession::hasExpired(const qint64 seconds) const
{
    if (seconds < 1)
        return false;
    return m_timer.hasExpired(seconds * 1000);
}

void WebSession::updateTimestamp()
{
    m_timer.start();
}

qint64 WebSession::idleTime() const
{
    return m_timer.nsecsElapsed();
}

APIController *WebSession::getAPIController(const QString &scope) const
{
    return m_apiControllers.value(scope);
}

void WebSession::registerAPIController(const QString &scope, APIController *controller)
{
    Q_ASSERT(controller);
    m_apiControllers[scope] = controller;
}
