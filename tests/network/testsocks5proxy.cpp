#include "testsocks5proxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

namespace
{
    enum Stage
    {
        Greeting,
        Authentication,
        Request,
        Relaying,
        Closed
    };

    void fail(QTcpSocket *client, const QByteArray &answer)
    {
        client->write(answer);
        client->disconnectFromHost();
        client->setProperty("stage", Closed);
    }
}

TestSocks5Proxy::TestSocks5Proxy(const QByteArray &user, const QByteArray &password)
    : m_user {user}
    , m_password {password}
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestSocks5Proxy::onNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 TestSocks5Proxy::port() const
{
    return m_server.serverPort();
}

QList<TestSocks5Proxy::Connect> TestSocks5Proxy::connects() const
{
    return m_connects;
}

void TestSocks5Proxy::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection())
    {
        client->setProperty("stage", Greeting);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onReadyRead(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

// Parses as much of the handshake as has arrived; incomplete messages wait for more.
void TestSocks5Proxy::onReadyRead(QTcpSocket *client)
{
    QByteArray buffer = client->property("buffer").toByteArray() + client->readAll();
    Connect request;
    request.user = client->property("user").toByteArray();
    request.password = client->property("password").toByteArray();
    const auto byteAt = [&buffer](const qsizetype i) { return static_cast<quint8>(buffer.at(i)); };

    for (bool progress = true; progress;)
    {
        progress = false;
        switch (client->property("stage").toInt())
        {
        case Greeting:
            if ((buffer.size() < 2) || (buffer.size() < (2 + byteAt(1))))
                break;
            {
                const QByteArray methods = buffer.mid(2, byteAt(1));
                buffer.remove(0, 2 + byteAt(1));
                const char wanted = m_user.isEmpty() ? '\x00' : '\x02';
                if (!methods.contains(wanted))
                {
                    fail(client, "\x05\xFF");
                    return;
                }
                client->write(QByteArray("\x05") + wanted);
                client->setProperty("stage", m_user.isEmpty() ? Request : Authentication);
                progress = true;
            }
            break;
        case Authentication:
            if ((buffer.size() < 2) || (buffer.size() < (3 + byteAt(1)))
                    || (buffer.size() < (3 + byteAt(1) + byteAt(2 + byteAt(1)))))
                break;
            {
                const int userLength = byteAt(1);
                const int passwordLength = byteAt(2 + userLength);
                request.user = buffer.mid(2, userLength);
                request.password = buffer.mid(3 + userLength, passwordLength);
                buffer.remove(0, 3 + userLength + passwordLength);
                client->setProperty("user", request.user);
                client->setProperty("password", request.password);
                if ((request.user != m_user) || (request.password != m_password))
                {
                    m_connects.append(request);
                    fail(client, QByteArray("\x01\x01", 2));
                    return;
                }
                client->write(QByteArray("\x01\x00", 2));
                client->setProperty("stage", Request);
                progress = true;
            }
            break;
        case Request:
            if (buffer.size() < 5)
                break;
            {
                const int addressType = byteAt(3);
                const int addressLength = (addressType == 1) ? 4 : ((addressType == 4) ? 16 : (1 + byteAt(4)));
                if (buffer.size() < (4 + addressLength + 2))
                    break;
                const QByteArray address = buffer.mid(4, addressLength);
                request.port = (byteAt(4 + addressLength) << 8) | byteAt(5 + addressLength);
                request.isDomainName = (addressType == 3);
                if (addressType == 3)
                    request.host = address.mid(1);
                else if (addressType == 1)
                    request.host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString().toLatin1();
                else
                    request.host = QHostAddress(reinterpret_cast<const quint8 *>(address.constData())).toString().toLatin1();
                buffer.remove(0, 4 + addressLength + 2);
                m_connects.append(request);
                client->setProperty("stage", Relaying);
                startRelay(client, request);
                if (!buffer.isEmpty())
                    client->setProperty("pending", buffer);
                buffer.clear();
            }
            break;
        default:
            break;
        }
    }
    client->setProperty("buffer", buffer);
}

void TestSocks5Proxy::startRelay(QTcpSocket *client, const Connect &request)
{
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);

    auto *upstream = new QTcpSocket(client);
    connect(upstream, &QTcpSocket::connected, client, [client, upstream]
    {
        upstream->setProperty("established", true);
        client->write(QByteArray("\x05\x00\x00\x01\x7F\x00\x00\x01\x00\x00", 10));
        upstream->write(client->property("pending").toByteArray() + client->readAll());
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
    });
    connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream]
    {
        if (!upstream->property("established").toBool())
            fail(client, QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    });
    connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
    upstream->connectToHost(QHostAddress::LocalHost, request.port);
}
