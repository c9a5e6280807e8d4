#include "logger.h"

#include <QDateTime>

#include "string.h"

namespace
{
    template <typename Ring>
    QList<typename Ring::value_type> entriesAfter(const Ring &ring, const int counter, const int lastKnownId)
    {
        using Entry = typename Ring::value_type;

        const int size = static_cast<int>(ring.size());
        const int oldestId = counter - size;
        const int count = ((lastKnownId == -1) || (lastKnownId < oldestId))
            ? size
            : (counter - 1 - lastKnownId);
        if (count <= 0)
            return {};

        QList<Entry> result;
        result.reserve(count);
        for (auto it = ring.end() - count; it != ring.end(); ++it)
            result.append(*it);
        return result;
    }
}

Logger *Logger::m_instance = nullptr;

Logger::Logger()
    : m_messages(decltype(m_messages)::capacity_type(MAX_LOG_MESSAGES, 0))
    , m_peers(decltype(m_peers)::capacity_type(MAX_LOG_MESSAGES, 0))
{
}

void Logger::initInstance()
{
    if (!m_instance)
        m_instance = new Logger;
}

void Logger::freeInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

Logger *Logger::instance()
{
    return m_instance;
}

void Logger::addMessage(const QString &message, const Log::MsgType type)
{
    // Messages carry names and texts from outside (file names, replies of
    // servers, request fields): a line break or NUL in them must not split a
    // line of the log or its file, nor make the file binary.
    const QString escapedMessage = Utils::String::escapeControlCharacters(message);
    Log::Msg entry;
    {
        const QWriteLocker locker {&m_lock};
        entry = {m_msgCounter++, type, QDateTime::currentSecsSinceEpoch(), escapedMessage};
        m_messages.push_back(entry);
    }
    // Emitted unlocked so that a directly connected receiver may read or log.
    emit newLogMessage(entry);
}

void Logger::addPeer(const QString &ip, const bool blocked, const QString &reason)
{
    const QString escapedIp = Utils::String::escapeControlCharacters(ip);
    const QString escapedReason = Utils::String::escapeControlCharacters(reason);
    Log::Peer entry;
    {
        const QWriteLocker locker {&m_lock};
        entry = {m_peerCounter++, blocked, QDateTime::currentSecsSinceEpoch(), escapedIp, escapedReason};
        m_peers.push_back(entry);
    }
    emit newLogPeer(entry);
}

QList<Log::Msg> Logger::getMessages(const int lastKnownId) const
{
    const QReadLocker locker {&m_lock};
    return entriesAfter(m_messages, m_msgCounter, lastKnownId);
}

QList<Log::Peer> Logger::getPeers(const int lastKnownId) const
{
    const QReadLocker locker {&m_lock};
    return entriesAfter(m_peers, m_peerCounter, lastKnownId);
}

void LogMsg(const QString &message, const Log::MsgType type)
{
    // Nothing is recorded outside the logger's lifetime.
    if (Logger *logger = Logger::instance())
        logger->addMessage(message, type);
}
