#pragma once

#include <QString>

#include "core/exceptions.h"

// The values are part of the API's contract: the pipeline maps each to a status.
enum class APIErrorType
{
    BadParams = 0,
    BadData = 1,
    NotFound = 2,
    AccessDenied = 3,
    Conflict = 4
};

// Thrown by an action to end the call with an error status; the message, when
// not empty, becomes the plain-text body.
class APIError : public RuntimeError
{
public:
    explicit APIError(APIErrorType type, const QString &message = {});

    APIErrorType type() const;

private:
    APIErrorType m_type;
};
