/*
 * Supplies the status code and reason phrase of each HTTP error type: a subclass passes its fixed
 * pair to HTTPError, which stores both and hands the caller's message on to RuntimeError.
 */
#include "httperror.h"

using namespace Qt::Literals::StringLiterals;

// The message and the status text travel apart: for a NotFoundHTTPError thrown with "no such
// item", statusText() is still "Not Found", and only the base class gets the message.
HTTPError::HTTPError(const int statusCode, const QString &statusText, const QString &message)
    : RuntimeError {message}
    , m_statusCode {statusCode}
    , m_statusText {statusText}
{
}

int HTTPError::statusCode() const
{
    return m_statusCode;
}

QString HTTPError::statusText() const
{
    return m_statusText;
}

BadRequestHTTPError::BadRequestHTTPError(const QString &message)
    : HTTPError(400, u"Bad Request"_s, message)
{
}

UnauthorizedHTTPError::UnauthorizedHTTPError(const QString &message)
    : HTTPError(401, u"Unauthorized"_s, message)
{
}

ForbiddenHTTPError::ForbiddenHTTPError(const QString &message)
    : HTTPError(403, u"Forbidden"_s, message)
{
}

NotFoundHTTPError::NotFoundHTTPError(const QString &message)
    : HTTPError(404, u"Not Found"_s, message)
{
}

MethodNotAllowedHTTPError::MethodNotAllowedHTTPError(const QString &message)
    : HTTPError(405, u"Method Not Allowed"_s, message)
{
}

ConflictHTTPError::ConflictHTTPError(const QString &message)
    : HTTPError(409, u"Conflict"_s, message)
{
}

UnsupportedMediaTypeHTTPError::UnsupportedMediaTypeHTTPError(const QString &message)
    : HTTPError(415, u"Unsupported Media Type"_s, message)
{
}

InternalServerErrorHTTPError::InternalServerErrorHTTPError(const QString &message)
    : HTTPError(500, u"Internal Server Error"_s, message)
{
}
