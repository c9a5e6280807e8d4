#pragma once

#include <boost/circular_buffer.hpp>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

namespace Log
{
    enum MsgType : int
    {
        Normal = 0x01,
        Info = 0x02,
        Warning = 0x04,
        Critical = 0x08
    };

    struct Msg
    {
        int id = -1;
        MsgType type = Normal;
        qint64 timestamp = -1;
        QString message;
    };

    struct Peer
    {
        int id = -1;
        bool blocked = false;
        qint64 timestamp = -1;
        QString ip;
        QString reason;
    };
}

Q_DECLARE_METATYPE(Log::Msg)
Q_DECLARE_METATYPE(Log::Peer)

// The process-wide record of what the program reports, kept in memory for the
// web interface and the log file. Any thread may add and read.
class Logger final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Logger)

public:
    static constexpr int MAX_LOG_MESSAGES = 20000;

    static void initInstance();
    static void freeInstance();
    static Logger *instance();

    void addMessage(const QString &message, Log::MsgType type = Log::Normal);
    void addPeer(const QString &ip, bool blocked, const QString &reason = {});
    QList<Log::Msg> getMessages(int lastKnownId = -1) const;
    QList<Log::Peer> getPeers(int lastKnownId = -1) const;

signals:
    void newLogMessage(const Log::Msg &message);
    void newLogPeer(const Log::Peer &peer);

private:
    Logger();
    ~Logger() override = default;

    static Logger *m_instance;

    boost::circular_buffer_space_optimized<Log::Msg> m_messages;
    boost::circular_buffer_space_optimized<Log::Peer> m_peers;
    mutable QReadWriteLock m_lock;
    int m_msgCounter = 0;
    int m_peerCounter = 0;
};

// The one logging call used throughout the program.
void LogMsg(const QString &message, Log::MsgType type = Log::Normal);
