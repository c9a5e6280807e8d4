/*
 * Maps eight HTTP error statuses to exception types with a common base, so that catching HTTPError
 * covers them all and its accessors supply the status to answer with, while catching a subclass
 * singles out one.
 */
#pragma once

#include <QString>

#include "core/exceptions.h"

// Thrown inside a request handler to end the request with an error status;
// the handler itself turns it into the response.
class HTTPError : public RuntimeError
{
public:
    // The subclasses below fix the first two arguments; using this constructor directly serves a
    // status that has no type of its own.
    HTTPError(int statusCode, const QString &statusText, const QString &message = {});

    int statusCode() const;
    QString statusText() const;

private:
    int m_statusCode;
    QString m_statusText;
};

class BadRequestHTTPError : public HTTPError
{
public:
    // Explicit, so that a plain QString does not turn into an exception unnoticed.
    explicit BadRequestHTTPError(const QString &message = {});
};

class UnauthorizedHTTPError : public HTTPError
{
public:
    explicit UnauthorizedHTTPError(const QString &message = {});
};

class ForbiddenHTTPError : public HTTPError
{
public:
    explicit ForbiddenHTTPError(const QString &message = {});
};

class NotFoundHTTPError : public HTTPError
{
public:
    explicit NotFoundHTTPError(const QString &message = {});
};

class MethodNotAllowedHTTPError : public HTTPError
{
public:
    explicit MethodNotAllowedHTTPError(const QString &message = {});
};

class ConflictHTTPError : public HTTPError
{
public:
    explicit ConflictHTTPError(const QString &message = {});
};

class UnsupportedMediaTypeHTTPError : public HTTPError
{
public:
    explicit UnsupportedMediaTypeHTTPError(const QString &message = {});
};

class InternalServerErrorHTTPError : public HTTPError
{
public:
    explicit InternalServerErrorHTTPError(const QString &message = {});
};
