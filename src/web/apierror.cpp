/*
 * Pairs the message kept by the base class with an error kind.
 */
#include "apierror.h"

APIError::APIError(const APIErrorType type, const QString &message)
    : RuntimeError(message)
    , m_type(type)
{
}

APIErrorType APIError::type() const
{
    return m_type;
}
