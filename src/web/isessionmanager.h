#pragma once

struct WebRequest;

// The keeper of web sessions, as the authentication controller sees it. Each
// operation concerns the request it is given: the session is set on it, and
// the cookie on its answer.
class ISessionManager
{
public:
    virtual ~ISessionManager() = default;

    virtual void sessionStart(WebRequest &call) = 0;
    virtual void sessionEnd(WebRequest &call) = 0;
};
