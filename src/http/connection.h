#pragma once

#include <memory>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include "requestparser.h"
#include "types.h"

class QTcpSocket;

namespace Http
{
    class IRequestHandler;
    class ReceiveBudget;

    // Serves one accepted socket: frames pipelined requests, hands each to the
    // handler and writes the responses in order, on a kept-alive connection
    // unless the client asked for it to end.
    class Connection : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Connection)

    public:
        // The header block of a request must be complete this long after the
        // connection started to receive it. The idle rule alone would keep a
        // client that sends one header line every few seconds for ever.
        static constexpr qint64 HEADER_TIMEOUT = 10 * 1000;
        // Requests this large are parsed off the main thread, and the memory
        // they took is handed back to the system once they are answered.
        static constexpr qsizetype LARGE_REQUEST_SIZE = 4 * 1024 * 1024;
        // The header block of a request, its closing blank line included, is
        // parsed on the server's thread before anything is known of the client:
        // beyond this it would hold up every other client.
        static constexpr qsizetype MAX_HEADER_SIZE = 64 * 1024;
        // Requests already buffered are answered for at most this long in one
        // go; the rest wait for a later turn of the event loop, so that one
        // client's pipelined flood cannot hold up the others.
        static constexpr qint64 TURN_DURATION = 5;
        // Answers not yet taken by the client, beyond which no further request
        // of that client is answered until it has read them.
        static constexpr qint64 MAX_UNSENT_SIZE = 4 * 1024 * 1024;
        // Answers from this size on are compressed off the main thread.
        static constexpr qsizetype BACKGROUND_SERIALIZATION_SIZE = 64 * 1024;
        // Room for a full-size body plus generous headers.
        static constexpr qsizetype DEFAULT_REQUEST_SIZE_LIMIT = static_cast<qsizetype>(RequestParser::MAX_CONTENT_SIZE * 1.1);

        // The budget is shared by all connections of the server. A request
        // (header block and body) larger than the size limit is refused.
        Connection(QTcpSocket *socket, IRequestHandler *requestHandler, std::shared_ptr<ReceiveBudget> budget
                , qsizetype requestSizeLimit = DEFAULT_REQUEST_SIZE_LIMIT, QObject *parent = nullptr);
        ~Connection() override;

        // How requests hand over their query (decoded by default).
        void setQueryForm(RequestParser::QueryForm form);

        // True when nothing waits to be read or written, no response is being
        // prepared, and the connection has been quiet for longer than the timeout.
        bool hasExpired(qint64 timeout) const;
        // True when the header block being received has taken longer than HEADER_TIMEOUT.
        bool isHeaderOverdue() const;

    signals:
        void closed();

    private:
        static bool acceptsGzipEncoding(QString codings);
        static bool keepsAlive(const Request &request);

        void read();
        // False when the connection ended instead.
        bool takeAvailableData();
        void processBuffer();
        void processBufferLater();
        bool isProcessingHeldBack() const;
        void parseInBackground();
        void handleParseResult(const RequestParser::ParseResult &result, qsizetype frameSize, bool inBuffer);
        void dispatch(const Request &request, qsizetype frameSize);
        void finishRequest(Response response, bool isHead, bool gzip, bool closeAfter);
        void writeAnswer(const QByteArrayList &parts, bool closeAfter);
        void handlerFailed(const QString &error, uint code, const QString &text);
        Environment environment() const;
        void sendResponse(const Response &response) const;
        void sendErrorAndClose(uint code, const QString &text);
        void sendAndClose(Response response);
        void refuseTooLarge();
        void refuseHeaderTooLarge();
        void dropReceivedData();
        void updateBudget();
        void warn(const QString &message) const;

        QTcpSocket *m_socket = nullptr;
        IRequestHandler *m_requestHandler = nullptr;
        std::shared_ptr<ReceiveBudget> m_budget;
        qsizetype m_requestSizeLimit = DEFAULT_REQUEST_SIZE_LIMIT;
        qsizetype m_bufferReserve = 0;
        RequestParser::QueryForm m_queryForm = RequestParser::QueryForm::Decoded;
        QByteArray m_receivedData;
        QElapsedTimer m_idleTimer;

        // Bytes of the current request already searched for the end of its
        // header block, so that each read searches only what is new.
        qsizetype m_searchedSize = 0;
        // The size of the current request once its header block is in; 0 before.
        qsizetype m_frameSize = 0;
        // Runs while the header block of the current request is incomplete.
        QElapsedTimer m_headerTimer;

        // A request is being parsed off the main thread, or its response is
        // awaited from the handler: nothing further is parsed meanwhile.
        bool m_busy = false;
        // The buffered requests are taken up again on a later turn, or once
        // the client has read enough of its answers.
        bool m_processingScheduled = false;
        bool m_waitingForClientToRead = false;
        bool m_inDispatch = false;
        bool m_closing = false;
        // Bytes of a request taken out of the buffer to be parsed elsewhere.
        qsizetype m_bytesInParser = 0;
        qsizetype m_bytesCounted = 0;
        bool m_answeringLargeRequest = false;
    };
}
