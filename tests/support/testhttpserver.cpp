/*
 * Listens on a local port, collects the head of one request per connection, records it, and passes
 * it with its socket to a route's handler, the served folder or a 404. Everything runs in slots,
 * so a test has to keep its event loop turning to get an answer. Routes and the folder are looked
 * up when a request arrives and can be set while the server listens. A connection's parse state
 * sits in properties of its socket and goes away with it.
 */
#include "testhttpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

TestHttpServer::TestHttpServer(const QSslConfiguration &tls)
{
    if (tls.localCertificate().isNull())
    {
        m_server = std::make_unique<QTcpServer>();
        m_scheme = QStringLiteral("http");
    }
    else
    {
        auto sslServer = std::make_unique<QSslServer>();
        sslServer->setSslConfiguration(tls);
        m_server = std::move(sslServer);
        m_scheme = QStringLiteral("https");
    }
    // Fires for a TLS connection only once its handshake is done
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::onNewConnection);
    // Port 0 lets the system pick a free one, which port() then reports; isListening() tells
    // whether this worked.
    m_server->listen(QHostAddress::LocalHost, 0);
}

QSslConfiguration TestHttpServer::selfSignedTls(const QString &folder)
{
    const QString keyPath = folder + QStringLiteral("/key.pem");
    const QString certPath = folder + QStringLiteral("/cert.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509")
            , QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1")
            , QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")
            , QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
    openssl.waitForFinished();

    QFile keyFile {keyPath};
    QFile certFile {certPath};
    keyFile.open(QIODevice::ReadOnly);
    certFile.open(QIODevice::ReadOnly);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
    // The algorithm has to match the "-newkey ec" above; "-nodes" leaves the key unencrypted, so
    // no passphrase is given.
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    return tls;
}

bool TestHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QString TestHttpServer::url(const QString &path) const
{
    // The path goes in last: inserted earlier, the %20 of "/a%20b" would be taken for a place
    // marker by the next arg().
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(port()).arg(path);
}

void TestHttpServer::route(const QByteArray &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void TestHttpServer::serveFolder(const QString &folder)
{
    m_folder = folder;
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    return m_requests;
}

QList<TestHttpServer::Request> TestHttpServer::requestsTo(const QByteArray &path) const
{
    QList<Request> result;
    for (const Request &request : m_requests)
    {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

void TestHttpServer::reply(QTcpSocket *socket, const int status, const QByteArray &body
        , const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto &[name, value] : headers)
        response += name + ": " + value + "\r\n";
    // "Connection: close" keeps the client from sending a second request here, which onReadyRead()
    // would drop unanswered.
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(response);
    // Closes only after the pending bytes are written, so the response is not cut short.
    socket->disconnectFromHost();
}

TestHttpServer::Handler TestHttpServer::text(const QByteArray &body)
{
    return [body](const Request &, QTcpSocket *socket) { reply(socket, 200, body); };
}

TestHttpServer::Handler TestHttpServer::redirect(const QByteArray &location, const int status)
{
    return [location, status](const Request &, QTcpSocket *socket)
    {
        reply(socket, status, {}, {{"Location", location}});
    };
}

TestHttpServer::Handler TestHttpServer::redirectFromQuery()
{
    return [](const Request &request, QTcpSocket *socket)
    {
        // Split while still encoded and decoded afterwards: in "?to=/x%3Fa%3D1%26b%3D2" the %26
        // does not end the field, and Location becomes "/x?a=1&b=2".
        const QUrlQuery query {QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded)};
        reply(socket, 302, {}, {{"Location", query.queryItemValue(u"to"_s, QUrl::FullyDecoded).toUtf8()}});
    };
}

TestHttpServer::Handler TestHttpServer::chunked(const int chunkSize, const qint64 maxBytes)
{
    return [chunkSize, maxBytes](const Request &, QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        // The socket is the timer's parent and the connection's context, so no tick can reach a
        // deleted socket.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, chunkSize, maxBytes]
        {
            // The limit is tested before a chunk, not within it: with chunkSize 1000 and maxBytes
            // 2500, three chunks (3000 bytes) go out and the fourth tick ends the body.
            if ((socket->state() != QAbstractSocket::ConnectedState) || (*sent >= maxBytes))
            {
                timer->stop();
                socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            socket->write(QByteArray::number(chunkSize, 16) + "\r\n" + QByteArray(chunkSize, 'x') + "\r\n");
            *sent += chunkSize;
        });
        timer->start(5);
    };
}

TestHttpServer::Handler TestHttpServer::silent()
{
    return [](const Request &, QTcpSocket *) {};
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
    {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A handler may close the socket while onReadyRead() is still using it, so deletion waits
        // for the event loop.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A TLS connection is handed over after its handshake, maybe with the request already read
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    if (socket->property("handled").toBool())
    {
        socket->readAll();
        return;
    }

    // The head can arrive in pieces. Searching the joined bytes also finds an end mark that was
    // split between two reads.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
    {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Set before the handler runs, as a slow answer such as chunked() leaves time for more bytes,
    // which must not start a second request.
    socket->setProperty("handled", true);

    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');

    Request request;
    request.arrival = std::chrono::steady_clock::now();
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // The path stays percent-encoded, so route() keys must be too: "/a%20b?x=1" is looked up as
    // "/a%20b". An absolute target loses its scheme and host here.
    request.path = QUrl::fromEncoded(request.target).path(QUrl::FullyEncoded).toLatin1();
    for (qsizetype i = 1; i < lines.size(); ++i)
    {
        // Only the first colon splits, so a value like "localhost:80" stays whole. Lines without a
        // name are skipped, and a repeated name keeps its last value.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Recorded before the answer, so a client that has its response will find the request in
    // requests().
    m_requests.append(request);

    // An unknown path yields an empty function, which tests false. The copy lets a handler replace
    // its own route while it runs.
    const Handler handler = m_routes.value(request.path);
    if (handler)
        handler(request, socket);
    else if (!m_folder.isEmpty())
        serveFile(request, socket);
    else
        reply(socket, 404, "not found");
}

void TestHttpServer::serveFile(const Request &request, QTcpSocket *socket) const
{
    const QString relative = QUrl::fromPercentEncoding(request.path);
    QFile file {m_folder + relative};
    // Tested on the decoded path, so encoded dots or slashes count as well. A folder fails
    // isFile() and gets the 404.
    if (relative.contains(u"/../") || !QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
    {
        reply(socket, 404, "not found");
        return;
    }
    reply(socket, 200, file.readAll());
}
