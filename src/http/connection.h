#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include "types.h"

class QTcpSocket;

namespace Http
{
    class IRequestHandler;

    // Serves one accepted socket: frames pipelined requests, hands each to the
    // handler and writes the responses in order, on a kept-alive connection.
    class Connection : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Connection)

    public:
        Connection(QTcpSocket *socket, IRequestHandler *requestHandler, QObject *parent = nullptr);

        // True when nothing waits to be read or written and the connection has
        // been quiet for longer than the timeout.
        bool hasExpired(qint64 timeout) const;

    signals:
        void closed();

    private:
        static bool acceptsGzipEncoding(QString codings);
        void read();
        void sendResponse(const Response &response) const;
        void sendErrorAndClose(uint code, const QString &text);
        Response callHandler(const Request &request, const Environment &env, bool &failed);

        QTcpSocket *m_socket = nullptr;
        IRequestHandler *m_requestHandler = nullptr;
        QByteArray m_receivedData;
        QElapsedTimer m_idleTimer;
    };
}
