#pragma once

#include <memory>

#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>

#include "requestparser.h"

namespace Http
{
    class Connection;
    class IRequestHandler;
    class ReceiveBudget;

    // Accepts connections (optionally over TLS) for one request handler, bounds
    // how many are open and drops those left idle.
    class Server final : public QTcpServer
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Server)

    public:
        static const int CONNECTIONS_LIMIT = 500;
        static const qint64 KEEP_ALIVE_DURATION = 7 * 1000;
        static const int CONNECTIONS_SCAN_INTERVAL = 2 * 1000;
        // Bytes of unanswered requests held across all connections, by default.
        static constexpr qint64 DEFAULT_RECEIVE_LIMIT = 512 * 1024 * 1024;

        explicit Server(IRequestHandler *requestHandler, QObject *parent = nullptr);
        ~Server() override;

        // A request whose bytes would take the connections past the limit is
        // answered 503 and its connection closed.
        void setReceiveLimit(qint64 bytes);
        // A request (header block and body) larger than this is answered 413 and
        // its connection closed. Applies to connections accepted from then on.
        void setRequestSizeLimit(qsizetype bytes);
        // How requests hand over their query (decoded by default). Applies to
        // connections accepted from then on.
        void setQueryForm(RequestParser::QueryForm form);

        // Applies to connections accepted from then on.
        bool setupHttps(const QByteArray &certificates, const QByteArray &privateKey);
        void disableHttps();
        bool isHttps() const;

    private slots:
        void dropTimedOutConnection();

    private:
        void incomingConnection(qintptr socketDescriptor) override;
        void removeConnection(Connection *connection);

        IRequestHandler *m_requestHandler = nullptr;
        QSet<Connection *> m_connections;
        bool m_https = false;
        QSslConfiguration m_sslConfiguration;
        std::shared_ptr<ReceiveBudget> m_receiveBudget;
        qsizetype m_requestSizeLimit = 0;
        RequestParser::QueryForm m_queryForm = RequestParser::QueryForm::Decoded;
    };
}
