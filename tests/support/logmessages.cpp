/*
 * Filters the messages held by the Logger instance by text or type, and waits for a text by
 * repeating the filter.
 */
#include "logmessages.h"

#include "testutils.h"

QStringList TestUtils::logMessagesContaining(const QString &text)
{
    QStringList result;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
    {
        if (msg.message.contains(text))
            result.append(msg.message);
    }
    return result;
}

QStringList TestUtils::logMessagesOfType(const Log::MsgType type)
{
    QStringList result;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
    {
        if (msg.type == type)
            result.append(msg.message);
    }
    return result;
}

bool TestUtils::waitForLog(const QString &text, const int count, const std::chrono::milliseconds deadline)
{
    // Messages logged before the call count too, since each check searches everything the logger
    // returns.
    return waitFor([&text, count] { return logMessagesContaining(text).size() >= count; }, deadline);
}
