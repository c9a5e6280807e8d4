#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests that download, running on the
// test's event loop. Each connection carries one request; handlers answer
// through the socket they are given. Used as an HTTP proxy it sees absolute
// request targets and routes them by path.
class TestHttpServer final : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;  // as sent: a path, or an absolute URL when we act as a proxy
        QByteArray path;    // the target's path, without the query
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        std::chrono::steady_clock::time_point arrival;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    using Handler = std::function<void (const Request &request, QTcpSocket *socket)>;

    // With a TLS configuration the server speaks HTTPS.
    explicit TestHttpServer(const QSslConfiguration &tls = {});

    // A self-signed certificate for 127.0.0.1, made with the openssl tool in the folder.
    static QSslConfiguration selfSignedTls(const QString &folder);

    bool isListening() const;
    quint16 port() const;
    QString url(const QString &path) const;

    void route(const QByteArray &path, Handler handler);
    // A request that no route takes gets the file at its (decoded) path below
    // the folder, or 404.
    void serveFolder(const QString &folder);
    QList<Request> requests() const;
    QList<Request> requestsTo(const QByteArray &path) const;

    // Writes a complete response and closes the connection.
    static void reply(QTcpSocket *socket, int status, const QByteArray &body = {}
            , const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    static Handler text(const QByteArray &body);
    static Handler redirect(const QByteArray &location, int status = 302);
    // Redirects (302) to the URL given in the query field "to".
    static Handler redirectFromQuery();
    // A chunked body without a length, a chunk at a time, until the client goes away
    // or maxBytes have been sent.
    static Handler chunked(int chunkSize, qint64 maxBytes);
    // Accepts the request and never answers.
    static Handler silent();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void serveFile(const Request &request, QTcpSocket *socket) const;

    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme;
    QHash<QByteArray, Handler> m_routes;
    QString m_folder;
    QList<Request> m_requests;
};
