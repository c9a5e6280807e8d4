/*
 * Answers HTTP announces on a loopback port and keeps timestamps for the tests to query. Each
 * connection collects its request in m_buffers until the head is complete; handle then parses the
 * query, records the times, adds the port to the torrent's swarm and replies with the other ports.
 * Peers are told apart by port alone, as they all share one address. All of it is driven by socket
 * signals, so the event loop must run.
 */
#include "loopbacktracker.h"

#include <QHostAddress>
#include <QTcpSocket>

TestUtils::LoopbackTracker::LoopbackTracker()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]
    {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
        {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { handle(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_clock.start();
}

QString TestUtils::LoopbackTracker::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/announce").arg(m_server.serverPort());
}

qint64 TestUtils::LoopbackTracker::now() const
{
    return m_clock.elapsed();
}

std::optional<qint64> TestUtils::LoopbackTracker::firstAnnounce(const quint16 port) const
{
    return m_firstAnnounce.contains(port) ? std::optional(m_firstAnnounce.value(port)) : std::nullopt;
}

std::optional<qint64> TestUtils::LoopbackTracker::completed(const quint16 port) const
{
    return m_completed.contains(port) ? std::optional(m_completed.value(port)) : std::nullopt;
}

QList<quint16> TestUtils::LoopbackTracker::announcedPorts() const
{
    return m_firstAnnounce.keys();
}

void TestUtils::LoopbackTracker::handle(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in pieces; the blank line marks the end of its head.
    if (!buffer.contains("\r\n\r\n"))
        return;

    // The second word of "GET /announce?port=6881 HTTP/1.1" is the target. It is copied out before
    // the removal below, which invalidates the buffer reference.
    const QByteArray target = buffer.split(' ').value(1);
    m_buffers.remove(socket);
    const QByteArray query = target.mid(target.indexOf('?') + 1);
    QByteArray infoHash;
    quint16 port = 0;
    QByteArray event;
    for (const QByteArray &field : query.split('&'))
    {
        const QByteArray key = field.left(field.indexOf('='));
        const QByteArray value = QByteArray::fromPercentEncoding(field.mid(field.indexOf('=') + 1));
        if (key == "info_hash")
            infoHash = value;
        else if (key == "port")
            port = static_cast<quint16>(value.toUInt());
        else if (key == "event")
            event = value;
    }

    const qint64 now = m_clock.elapsed();
    if (!m_firstAnnounce.contains(port))
        m_firstAnnounce.insert(port, now);
    // Unlike the first announce, a repeated completion overwrites the earlier time.
    if (event == "completed")
        m_completed.insert(port, now);

    QList<quint16> &swarm = m_swarms[infoHash];
    if (!swarm.contains(port))
        swarm.append(port);
    QByteArray peers;
    for (const quint16 other : std::as_const(swarm))
    {
        if (other == port)
            continue;
        // Compact form takes six bytes per peer: four of address, then the port with its high byte
        // first, so 6881 becomes 1A E1.
        peers.append("\x7f\x00\x00\x01", 4);
        peers.append(static_cast<char>(other >> 8));
        peers.append(static_cast<char>(other & 0xFF));
    }

    const QByteArray body = "d8:intervali5e5:peers" + QByteArray::number(peers.size()) + ':' + peers + 'e';
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending reply has been written.
    socket->disconnectFromHost();
}
