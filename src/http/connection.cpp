#include "connection.h"

#include <QDebug>
#include <QTcpSocket>

#include "httperror.h"
#include "irequesthandler.h"
#include "requestparser.h"
#include "responseserializer.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Room for a full-size body plus generous headers; anything beyond it that
    // still does not frame as a request is refused.
    const qsizetype BUFFER_LIMIT = static_cast<qsizetype>(Http::RequestParser::MAX_CONTENT_SIZE * 1.1);
    const qsizetype RECEIVE_BUFFER_RESERVE = 1024 * 1024;
}

Http::Connection::Connection(QTcpSocket *socket, IRequestHandler *requestHandler, QObject *parent)
    : QObject(parent)
    , m_socket {socket}
    , m_requestHandler {requestHandler}
{
    m_socket->setParent(this);
    connect(m_socket, &QAbstractSocket::disconnected, this, &Connection::closed);

    m_receivedData.reserve(RECEIVE_BUFFER_RESERVE);
    m_idleTimer.start();

    connect(m_socket, &QIODevice::readyRead, this, [this]()
    {
        m_idleTimer.start();
        read();
    });
    connect(m_socket, &QIODevice::bytesWritten, this, [this]()
    {
        m_idleTimer.start();
    });
}

bool Http::Connection::hasExpired(const qint64 timeout) const
{
    return (m_socket->bytesAvailable() == 0)
        && (m_socket->bytesToWrite() == 0)
        && m_idleTimer.hasExpired(timeout);
}

void Http::Connection::read()
{
    const qsizetype previousSize = m_receivedData.size();
    const qint64 available = m_socket->bytesAvailable();
    m_receivedData.resize(previousSize + available);
    const qint64 bytesRead = m_socket->read(m_receivedData.data() + previousSize, available);
    if (bytesRead < 0)
    {
        m_receivedData.clear();
        m_socket->close();
        return;
    }
    if (bytesRead < available)
        m_receivedData.resize(previousSize + bytesRead);

    while (!m_receivedData.isEmpty())
    {
        const RequestParser::ParseResult result = RequestParser::parse(m_receivedData);

        switch (result.status)
        {
        case RequestParser::ParseStatus::Incomplete:
            if (m_receivedData.size() > BUFFER_LIMIT)
            {
                qWarning("%s", qUtf8Printable(tr("Http request size exceeds limitation, closing socket. Limit: %1, IP: %2")
                    .arg(QString::number(BUFFER_LIMIT), m_socket->peerAddress().toString())));
                sendErrorAndClose(413, u"Payload Too Large"_s);
            }
            return;

        case RequestParser::ParseStatus::BadMethod:
            qWarning("%s", qUtf8Printable(tr("Bad Http request method, closing socket. IP: %1. Method: \"%2\"")
                .arg(m_socket->peerAddress().toString(), result.request.method)));
            sendErrorAndClose(501, u"Not Implemented"_s);
            return;

        case RequestParser::ParseStatus::BadRequest:
            qWarning("%s", qUtf8Printable(tr("Bad Http request, closing socket. IP: %1")
                .arg(m_socket->peerAddress().toString())));
            sendErrorAndClose(400, u"Bad Request"_s);
            return;

        case RequestParser::ParseStatus::OK:
            {
                const Environment env {m_socket->localAddress(), m_socket->localPort()
                    , m_socket->peerAddress(), m_socket->peerPort()};

                bool failed = false;
                if (result.request.method == METHOD_HEAD)
                {
                    Request getRequest = result.request;
                    getRequest.method = METHOD_GET;

                    Response resp = callHandler(getRequest, env, failed);
                    if (failed)
                        return;
                    resp.headers[HEADER_CONNECTION] = u"keep-alive"_s;
                    resp.headers[HEADER_CONTENT_LENGTH] = QString::number(resp.content.size());
                    resp.content.clear();
                    sendResponse(resp);
                }
                else
                {
                    Response resp = callHandler(result.request, env, failed);
                    if (failed)
                        return;
                    if (acceptsGzipEncoding(result.request.headers.value(u"accept-encoding"_s)))
                        resp.headers[HEADER_CONTENT_ENCODING] = u"gzip"_s;
                    resp.headers[HEADER_CONNECTION] = u"keep-alive"_s;
                    sendResponse(resp);
                }

                m_receivedData.remove(0, result.frameSize);
            }
            break;
        }
    }
}

Http::Response Http::Connection::callHandler(const Request &request, const Environment &env, bool &failed)
{
    // A handler is meant to answer every failure itself. Should one throw anyway,
    // this client gets an error reply and the server keeps serving the others.
    try
    {
        failed = false;
        return m_requestHandler->processRequest(request, env);
    }
    catch (const HTTPError &error)
    {
        qWarning("%s", qUtf8Printable(tr("Request handler failed, closing socket. IP: %1. Error: \"%2\"")
            .arg(m_socket->peerAddress().toString(), error.message())));
        sendErrorAndClose(static_cast<uint>(error.statusCode()), error.statusText());
    }
    catch (const Exception &error)
    {
        qWarning("%s", qUtf8Printable(tr("Request handler failed, closing socket. IP: %1. Error: \"%2\"")
            .arg(m_socket->peerAddress().toString(), error.message())));
        sendErrorAndClose(500, u"Internal Server Error"_s);
    }
    catch (const std::exception &error)
    {
        qWarning("%s", qUtf8Printable(tr("Request handler failed, closing socket. IP: %1. Error: \"%2\"")
            .arg(m_socket->peerAddress().toString(), QString::fromLocal8Bit(error.what()))));
        sendErrorAndClose(500, u"Internal Server Error"_s);
    }
    catch (...)
    {
        qWarning("%s", qUtf8Printable(tr("Request handler failed, closing socket. IP: %1")
            .arg(m_socket->peerAddress().toString())));
        sendErrorAndClose(500, u"Internal Server Error"_s);
    }

    failed = true;
    return {};
}

void Http::Connection::sendResponse(const Response &response) const
{
    m_socket->write(toByteArray(response));
}

void Http::Connection::sendErrorAndClose(const uint code, const QString &text)
{
    Response resp {code, text};
    resp.headers[HEADER_CONNECTION] = u"close"_s;
    sendResponse(resp);

    m_receivedData.clear();
    // Still delivers the queued reply before the connection goes down.
    m_socket->close();
}

bool Http::Connection::acceptsGzipEncoding(QString codings)
{
    // [rfc7231] 5.3.4. Accept-Encoding
    codings.remove(u' ');
    codings.remove(u'\t');
    const QList<QStringView> list = QStringView(codings).split(u',', Qt::SkipEmptyParts);

    const auto isCodingAvailable = [&list](const QStringView coding) -> bool
    {
        for (const QStringView entry : list)
        {
            if (!entry.startsWith(coding))
                continue;

            if (entry.size() == coding.size())
                return true;

            // skip the ";q=" that should follow the coding
            bool ok = false;
            const double qvalue = entry.sliced(std::min(entry.size(), (coding.size() + 3))).toDouble(&ok);
            return ok && (qvalue > 0);
        }
        return false;
    };

    return isCodingAvailable(u"gzip") || isCodingAvailable(u"*");
}
