#pragma once

#include <QString>

class ISession;

// The keeper of web sessions, as the authentication controller sees it. All
// operations concern the request being served.
class ISessionManager
{
public:
    virtual ~ISessionManager() = default;
    virtual QString clientId() const = 0;
    virtual ISession *session() = 0;
    virtual void sessionStart() = 0;
    virtual void sessionEnd() = 0;
};
