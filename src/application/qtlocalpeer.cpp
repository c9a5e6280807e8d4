#include "qtlocalpeer.h"

#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <QtGlobal>

namespace
{
    const QByteArray ACK = QByteArrayLiteral("ack");

    const qsizetype LENGTH_PREFIX_SIZE = 4;
    const quint32 MAX_MESSAGE_SIZE = 65535;

    // A client that connects and then stalls must not hold the main thread for
    // long: the whole exchange, however it is split into waits, ends here.
    const int RECEIVE_DEADLINE_MS = 5000;
    const int PREFIX_WAIT_MS = 30000;
    const int PAYLOAD_WAIT_MS = 2000;
    const int REPLY_WAIT_MS = 1000;

    int capped(const int stepTimeout, const QDeadlineTimer &deadline)
    {
        return static_cast<int>(std::min<qint64>(stepTimeout, deadline.remainingTime()));
    }
}

QtLocalPeer::QtLocalPeer(const QString &path, QObject *parent)
    : QObject(parent)
    , m_socketName {path + u"/ipc-socket"}
    , m_server {new QLocalServer(this)}
    , m_lockFile {path + u"/lockfile"}
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_lockFile.open(QIODevice::ReadWrite))
        m_lockErrorString = m_lockFile.errorString();
}

QtLocalPeer::~QtLocalPeer()
{
    // Only the holder of the lock has anything to release; asking isClient()
    // here could make a departing client take over a lock that just came free.
    if (m_lockFile.isLocked())
    {
        // Stop listening (which removes the socket file) while still holding
        // the lock: once it is released, the next instance may already have
        // put its own socket file at the same path.
        m_server->close();
        m_lockFile.unlock();
        // The lock file stays: deleting it could let a process that has just
        // opened it lock an orphaned file while a third one locks a new one.
    }
    m_lockFile.close();
}

bool QtLocalPeer::isClient()
{
    if (m_lockFile.isLocked())
        return false;

    if (!m_lockFile.lock(QtLP_Private::QtLockedFile::WriteLock, false))
    {
        const int error = m_lockFile.lastLockError();
        if ((error != EAGAIN) && (error != EACCES) && m_lockErrorString.isEmpty())
            m_lockErrorString = QString::fromLocal8Bit(std::strerror(error));
        return true;
    }

    bool listening = m_server->listen(m_socketName);
    if (!listening && (m_server->serverError() == QAbstractSocket::AddressInUseError))
    {
        // We hold the lock, so whatever sits at the socket path was left
        // behind by an instance that is gone.
        QFile::remove(m_socketName);
        listening = m_server->listen(m_socketName);
    }
    if (!listening)
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s", qPrintable(m_server->errorString()));

    connect(m_server, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection, Qt::UniqueConnection);
    return false;
}

QString QtLocalPeer::lockErrorString() const
{
    return m_lockErrorString;
}

QString QtLocalPeer::sendErrorString() const
{
    return m_sendErrorString;
}

bool QtLocalPeer::sendMessage(const QString &message, const int timeout)
{
    m_sendErrorString.clear();
    if (!isClient())
    {
        m_sendErrorString = tr("This process is the running instance.");
        return false;
    }

    // The receiver drops a longer message unread; say so rather than send it.
    const QByteArray payload = message.toUtf8();
    if (payload.size() > static_cast<qsizetype>(MAX_MESSAGE_SIZE))
    {
        m_sendErrorString = tr("The command line takes %1 bytes; at most %2 can be handed over.")
                .arg(QString::number(payload.size()), QString::number(MAX_MESSAGE_SIZE));
        return false;
    }

    QLocalSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        socket.connectToServer(m_socketName, QIODevice::ReadWrite);
        connected = socket.waitForConnected(timeout / 2);
        if (connected || (attempt == 1))
            break;
        // The running instance may be between accepting connections.
        QThread::msleep(250);
    }
    if (!connected)
    {
        m_sendErrorString = tr("Could not connect to it: %1").arg(socket.errorString());
        return false;
    }

    QByteArray frame(LENGTH_PREFIX_SIZE, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame.append(payload);

    socket.write(frame);
    const bool written = socket.waitForBytesWritten(timeout);
    QByteArray reply;
    if (written)
    {
        const QDeadlineTimer replyDeadline {timeout};
        while ((socket.bytesAvailable() < ACK.size()) && socket.waitForReadyRead(capped(timeout, replyDeadline)))
            ;
        reply = socket.read(ACK.size());
    }
    const bool acknowledged = (reply == ACK);
    if (!written)
        m_sendErrorString = tr("Could not send to it: %1").arg(socket.errorString());
    else if (!acknowledged)
        m_sendErrorString = tr("It did not confirm that the command line arrived.");
    socket.close();
    return acknowledged;
}

void QtLocalPeer::receiveConnection()
{
    QLocalSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;

    const QDeadlineTimer deadline {RECEIVE_DEADLINE_MS};
    const auto drop = [socket](const char *warning)
    {
        if (warning)
            qWarning("%s", warning);
        delete socket;
    };

    while (true)
    {
        if (socket->state() != QLocalSocket::ConnectedState)
            return drop("QtLocalPeer: Peer disconnected");
        if (socket->bytesAvailable() >= LENGTH_PREFIX_SIZE)
            break;
        if (deadline.hasExpired())
            return drop("QtLocalPeer: Message reception timed out");
        socket->waitForReadyRead(capped(PREFIX_WAIT_MS, deadline));
    }

    char prefix[LENGTH_PREFIX_SIZE];
    socket->read(prefix, LENGTH_PREFIX_SIZE);
    const quint32 length = qFromBigEndian<quint32>(prefix);
    if (length > MAX_MESSAGE_SIZE)
        return drop(nullptr);

    QByteArray payload(static_cast<qsizetype>(length), Qt::Uninitialized);
    qsizetype received = 0;
    bool readFailed = false;
    while (received < payload.size())
    {
        const qint64 got = socket->read(payload.data() + received, payload.size() - received);
        if (got < 0)
        {
            readFailed = true;
            break;
        }
        received += got;
        if (received == payload.size())
            break;
        if (deadline.hasExpired() || !socket->waitForReadyRead(capped(PAYLOAD_WAIT_MS, deadline)))
            break;
    }

    if (readFailed)
    {
        qWarning("QtLocalPeer: Message reception failed %s", qPrintable(socket->errorString()));
        return drop(nullptr);
    }
    // A message cut short would reach the application as something the user
    // never sent; dropping it without an acknowledgement lets the sender
    // report the failure instead.
    if (received != payload.size())
        return drop("QtLocalPeer: Message reception incomplete");

    const QString message = QString::fromUtf8(payload);

    socket->write(ACK);
    socket->waitForBytesWritten(capped(REPLY_WAIT_MS, deadline));
    socket->waitForDisconnected(capped(REPLY_WAIT_MS, deadline));
    delete socket;

    emit messageReceived(message);
}
