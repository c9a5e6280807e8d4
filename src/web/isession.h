#pragma once

#include <QString>

// What the authentication controller needs to know of a web session.
class ISession
{
public:
    virtual ~ISession() = default;
    virtual QString id() const = 0;
};
