#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A SOCKS5 proxy on 127.0.0.1 for the proxy tests: it records what each client
// asked for and relays every CONNECT to that port on 127.0.0.1, whatever the host.
class TestSocks5Proxy final : public QObject
{
public:
    struct Connect
    {
        bool isDomainName = false;
        QByteArray host;    // the domain name, or the address in text form
        quint16 port = 0;
        QByteArray user;
        QByteArray password;
    };

    // With a user name, clients must authenticate with exactly these credentials.
    explicit TestSocks5Proxy(const QByteArray &user = {}, const QByteArray &password = {});

    quint16 port() const;
    QList<Connect> connects() const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *client);
    void startRelay(QTcpSocket *client, const Connect &connect);

    QTcpServer m_server;
    QByteArray m_user;
    QByteArray m_password;
    QList<Connect> m_connects;
};
