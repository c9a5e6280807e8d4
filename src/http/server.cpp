/*
 * Takes in TCP clients, wraps each socket in a Connection that shares one request handler and one
 * receive budget, and keeps the open ones in a set. A connection leaves that set either through
 * its closed signal or through a timer that looks for expired ones, and both ways delete it later
 * from the event loop. HTTPS is a switch read when a client arrives, so turning it on or off
 * leaves open connections as they are. The TLS settings are prepared once in the constructor, and
 * only the certificate chain and key change afterwards.
 */
#include "server.h"

#include <new>

#include <QDebug>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include "core/logger.h"
#include "core/memory.h"
#include "core/net.h"
#include "core/sslkey.h"
#include "connection.h"
#include "receivebudget.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Keeps only ciphers with forward secrecy and AEAD: no CBC modes, no
    // anonymous or pre-shared-key exchanges, no static RSA key exchange, no
    // IDEA or RC4.
    QList<QSslCipher> safeCipherList()
    {
        const QStringList badPrefixes {u"adh-"_s, u"aecdh-"_s, u"psk-"_s, u"rsa-"_s};
        // Compared as whole names: a substring test for "AES256-GCM-SHA384" would also drop
        // "ECDHE-RSA-AES256-GCM-SHA384", which has forward secrecy and is kept. The AES CBC suites
        // are listed one by one because their names do not contain "cbc".
        const QStringList badCiphers {
            u"AES256-GCM-SHA384"_s, u"AES128-GCM-SHA256"_s, u"AES256-SHA256"_s,
            u"AES128-SHA256"_s, u"AES256-SHA"_s, u"AES128-SHA"_s,
            u"ECDHE-ECDSA-AES256-SHA384"_s, u"ECDHE-RSA-AES256-SHA384"_s, u"DHE-RSA-AES256-SHA256"_s,
            u"ECDHE-ECDSA-AES128-SHA256"_s, u"ECDHE-RSA-AES128-SHA256"_s, u"DHE-RSA-AES128-SHA256"_s,
            u"ECDHE-ECDSA-AES256-SHA"_s, u"ECDHE-RSA-AES256-SHA"_s, u"DHE-RSA-AES256-SHA"_s,
            u"ECDHE-ECDSA-AES128-SHA"_s, u"ECDHE-RSA-AES128-SHA"_s, u"DHE-RSA-AES128-SHA"_s};
        const QStringList badSubstrings {u"idea"_s, u"rc4"_s};

        const auto isSafe = [&](const QSslCipher &cipher) -> bool
        {
            const QString name = cipher.name();
            if (name.contains(u"-cbc-", Qt::CaseInsensitive))
                return false;
            for (const QString &prefix : badPrefixes)
            {
                if (name.startsWith(prefix, Qt::CaseInsensitive))
                    return false;
            }
            if (badCiphers.contains(name, Qt::CaseInsensitive))
                return false;
            for (const QString &part : badSubstrings)
            {
                if (name.contains(part, Qt::CaseInsensitive))
                    return false;
            }
            return true;
        };

        QList<QSslCipher> safeCiphers;
        const QList<QSslCipher> allCiphers = QSslConfiguration::supportedCiphers();
        std::copy_if(allCiphers.cbegin(), allCiphers.cend(), std::back_inserter(safeCiphers), isSafe);
        return safeCiphers;
    }

    // Refusals matter to whoever runs the program, not only to a console.
    void warn(const QString &message)
    {
        // The message is passed as an argument, not as the format, so a percent sign in it is
        // printed as it stands.
        qWarning("%s", qUtf8Printable(message));
        LogMsg(message, Log::Warning);
    }
}

Http::Server::Server(IRequestHandler *requestHandler, QObject *parent)
    : QTcpServer(parent)
    , m_requestHandler {requestHandler}
    , m_receiveBudget {std::make_shared<ReceiveBudget>(DEFAULT_RECEIVE_LIMIT)}
    , m_requestSizeLimit {Connection::DEFAULT_REQUEST_SIZE_LIMIT}
{
    // Without this the listening socket would follow a proxy set for the whole application.
    setProxy(QNetworkProxy::NoProxy);

    QSslConfiguration sslConf = QSslConfiguration::defaultConfiguration();
    sslConf.setCiphers(safeCipherList());
    // Clients are not asked for a certificate of their own.
    sslConf.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_sslConfiguration = sslConf;

    // With a scan every 2 seconds, a connection that passes its 7 seconds just after one scan is
    // dropped at the next, so close to 9 seconds is possible.
    auto *dropConnectionTimer = new QTimer(this);
    connect(dropConnectionTimer, &QTimer::timeout, this, &Server::dropTimedOutConnection);
    dropConnectionTimer->start(CONNECTIONS_SCAN_INTERVAL);
}

Http::Server::~Server() = default;

void Http::Server::setReceiveLimit(const qint64 bytes)
{
    // The budget is one object shared with the connections, so a new limit also counts for those
    // already open, unlike the two settings below.
    m_receiveBudget->setLimit(bytes);
}

void Http::Server::setRequestSizeLimit(const qsizetype bytes)
{
    m_requestSizeLimit = bytes;
}

void Http::Server::setQueryForm(const RequestParser::QueryForm form)
{
    m_queryForm = form;
}

void Http::Server::incomingConnection(const qintptr socketDescriptor)
{
    QTcpSocket *serverSocket = m_https ? new QSslSocket(this) : new QTcpSocket(this);
    // The socket takes over the descriptor before the limit is checked, so that deleting the
    // socket is enough to close a refused client's connection.
    if (!serverSocket->setSocketDescriptor(socketDescriptor))
    {
        delete serverSocket;
        return;
    }

    // Checked before the insertion: with 499 open connections one more is let in, with 500 the
    // newcomer is refused.
    if (m_connections.size() >= CONNECTIONS_LIMIT)
    {
        warn(u"Too many connections. Exceeded CONNECTIONS_LIMIT (%1). Connection closed."_s.arg(CONNECTIONS_LIMIT));
        delete serverSocket;
        return;
    }

    // Replies are written in one go; without this a large reply's tail waits
    // for the client's delayed acknowledgement.
    serverSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    if (m_https)
    {
        // The cast holds because m_https, which chose the socket's class above, has not changed
        // since. The configuration must be set before the handshake starts, and the socket keeps
        // its own copy of it.
        auto *sslSocket = static_cast<QSslSocket *>(serverSocket);
        sslSocket->setSslConfiguration(m_sslConfiguration);
        sslSocket->startServerEncryption();
    }

    try
    {
        auto *c = new Connection(serverSocket, m_requestHandler, m_receiveBudget, m_requestSizeLimit, this);
        c->setQueryForm(m_queryForm);
        m_connections.insert(c);
        connect(c, &Connection::closed, this, [this, c]() { removeConnection(c); });
    }
    catch (const std::bad_alloc &)
    {
        warn(u"Failed to allocate memory for HTTP connection. Connection closed."_s);
        delete serverSocket;
        return;
    }
}

void Http::Server::removeConnection(Connection *connection)
{
    m_connections.remove(connection);
    // Reached from the connection's own closed signal, so deleting it at once would destroy an
    // object whose code is still running.
    connection->deleteLater();
}

void Http::Server::dropTimedOutConnection()
{
    bool dropped = false;
    for (auto it = m_connections.begin(); it != m_connections.end();)
    {
        // Erasing returns the next position, so the loop advances by itself only when the
        // connection stays. Either condition alone is enough to drop it.
        Connection *connection = *it;
        if (connection->hasExpired(KEEP_ALIVE_DURATION) || connection->isHeaderOverdue())
        {
            connection->deleteLater();
            it = m_connections.erase(it);
            dropped = true;
        }
        else
        {
            ++it;
        }
    }
    // Clients that went away leave their connections' buffers behind.
    if (dropped)
        Utils::Memory::releaseFreedHeapLater();
}

bool Http::Server::setupHttps(const QByteArray &certificates, const QByteArray &privateKey)
{
    const QList<QSslCertificate> certs = Utils::Net::loadSSLCertificate(certificates);
    const QSslKey key = Utils::SSLKey::load(privateKey);

    // Both must load. If one does not, HTTPS is switched off even when an earlier pair was in use,
    // and the false result tells the caller that new connections will be plain.
    if (certs.isEmpty() || key.isNull())
    {
        disableHttps();
        return false;
    }

    m_sslConfiguration.setLocalCertificateChain(certs);
    m_sslConfiguration.setPrivateKey(key);
    m_https = true;
    return true;
}

void Http::Server::disableHttps()
{
    // Sockets that are already encrypted hold their own copy of the configuration and keep their
    // certificate and key.
    m_sslConfiguration.setLocalCertificateChain({});
    m_sslConfiguration.setPrivateKey({});
    m_https = false;
}

bool Http::Server::isHttps() const
{
    return m_https;
}
