#pragma once

#include <QString>

// Carries a message from the place of failure to the place that reports it.
// Deliberately not derived from std::exception: catch sites read message().
class Exception
{
public:
    explicit Exception(const QString &message) noexcept;

    QString message() const noexcept;

private:
    QString m_message;
};

class RuntimeError : public Exception
{
public:
    using Exception::Exception;
};

class InvalidArgument : public Exception
{
public:
    using Exception::Exception;
};

class AsyncFileStorageError : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};

class CommandLineParameterError : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};
