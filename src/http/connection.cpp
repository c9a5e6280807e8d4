#include "connection.h"

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#include <QThreadPool>

#include "core/backgroundtask.h"
#include "core/logger.h"
#include "core/string.h"
#include "httperror.h"
#include "irequesthandler.h"
#include "receivebudget.h"
#include "responseserializer.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const qsizetype RECEIVE_BUFFER_RESERVE = 1024 * 1024;

    // The allocator keeps what a large request freed for later use, which a
    // long-running process would carry for ever; hand it back once the event
    // loop has dropped the last copies.
    void releaseFreedMemoryLater()
    {
#ifdef __GLIBC__
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { ::malloc_trim(0); }, Qt::QueuedConnection);
#endif
    }

    // Threads that compress and put together large answers. Few: each
    // thread that allocates gets a heap of its own from the allocator,
    // which keeps part of it for good once the work is over. Owned by the
    // application object, which outlives every connection.
    QThreadPool *answerWriters()
    {
        static QPointer<QThreadPool> pool;
        if (!pool)
        {
            pool = new QThreadPool(QCoreApplication::instance());
            pool->setMaxThreadCount(2);
        }
        return pool;
    }
}

Http::Connection::Connection(QTcpSocket *socket, IRequestHandler *requestHandler, std::shared_ptr<ReceiveBudget> budget
        , const qsizetype requestSizeLimit, QObject *parent)
    : QObject(parent)
    , m_socket {socket}
    , m_requestHandler {requestHandler}
    , m_budget {std::move(budget)}
    , m_requestSizeLimit {requestSizeLimit}
    , m_bufferReserve {std::min(RECEIVE_BUFFER_RESERVE, requestSizeLimit)}
{
    m_socket->setParent(this);
    connect(m_socket, &QAbstractSocket::disconnected, this, &Connection::closed);

    m_receivedData.reserve(m_bufferReserve);
    // Bytes beyond what is being worked on stay with the client.
    m_socket->setReadBufferSize(m_bufferReserve);
    m_idleTimer.start();

    connect(m_socket, &QIODevice::readyRead, this, [this]()
    {
        m_idleTimer.start();
        read();
    });
    connect(m_socket, &QIODevice::bytesWritten, this, [this]()
    {
        m_idleTimer.start();
        if (m_waitingForClientToRead && (m_socket->bytesToWrite() <= (MAX_UNSENT_SIZE / 2)))
        {
            m_waitingForClientToRead = false;
            processBufferLater();
        }
    });
}

Http::Connection::~Connection()
{
    m_budget->giveBack(m_bytesCounted);
}

void Http::Connection::setQueryForm(const RequestParser::QueryForm form)
{
    m_queryForm = form;
}

bool Http::Connection::hasExpired(const qint64 timeout) const
{
    return !m_busy
        && (m_socket->bytesAvailable() == 0)
        && (m_socket->bytesToWrite() == 0)
        && m_idleTimer.hasExpired(timeout);
}

bool Http::Connection::isHeaderOverdue() const
{
    return m_headerTimer.isValid() && m_headerTimer.hasExpired(HEADER_TIMEOUT);
}

void Http::Connection::read()
{
    // What a held-back client sends waits in the socket, whose buffer is
    // bounded: the client is then held back by the transport itself.
    if (m_closing || isProcessingHeldBack())
        return;
    processBuffer();
}

bool Http::Connection::takeAvailableData()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return true;

    if (!m_budget->take(available))
    {
        warn(tr("Http requests being received exceed the memory limit, closing socket. Limit: %1, IP: %2")
            .arg(QString::number(m_budget->limit()), m_socket->peerAddress().toString()));
        sendErrorAndClose(503, u"Service Unavailable"_s);
        return false;
    }
    m_bytesCounted += available;

    const qsizetype previousSize = m_receivedData.size();
    m_receivedData.resize(previousSize + available);
    const qint64 bytesRead = m_socket->read(m_receivedData.data() + previousSize, available);
    if (bytesRead < 0)
    {
        dropReceivedData();
        m_closing = true;
        m_socket->close();
        return false;
    }
    if (bytesRead < available)
    {
        m_receivedData.resize(previousSize + bytesRead);
        updateBudget();
    }
    return true;
}

bool Http::Connection::isProcessingHeldBack() const
{
    return m_busy || m_processingScheduled || m_waitingForClientToRead;
}

void Http::Connection::processBufferLater()
{
    if (m_processingScheduled)
        return;
    m_processingScheduled = true;
    QMetaObject::invokeMethod(this, [this]()
    {
        m_processingScheduled = false;
        processBuffer();
    }, Qt::QueuedConnection);
}

void Http::Connection::processBuffer()
{
    QElapsedTimer turn;
    turn.start();
    while (!m_busy && !m_closing)
    {
        if (m_socket->bytesToWrite() > MAX_UNSENT_SIZE)
        {
            m_waitingForClientToRead = true;
            return;
        }
        if (turn.hasExpired(TURN_DURATION))
        {
            processBufferLater();
            return;
        }
        if (!takeAvailableData() || m_receivedData.isEmpty())
            return;

        if (m_frameSize == 0)
        {
            if (!m_headerTimer.isValid())
                m_headerTimer.start();

            // Only what arrived since the last search is new; the end marker may
            // straddle the two.
            const qsizetype searchFrom = std::max<qsizetype>(0, (m_searchedSize - (Http::EOH.size() - 1)));
            const qsizetype eohPos = m_receivedData.indexOf(Http::EOH, searchFrom);
            if (eohPos < 0)
            {
                m_searchedSize = m_receivedData.size();
                if (m_receivedData.size() > m_requestSizeLimit)
                    refuseTooLarge();
                else if (m_receivedData.size() > MAX_HEADER_SIZE)
                    refuseHeaderTooLarge();
                return;
            }
            m_headerTimer.invalidate();
            m_searchedSize = 0;

            const qsizetype headerSize = eohPos + Http::EOH.size();
            if (headerSize > m_requestSizeLimit)
            {
                refuseTooLarge();
                return;
            }
            if (headerSize > MAX_HEADER_SIZE)
            {
                refuseHeaderTooLarge();
                return;
            }

            // The header block alone: a body, however much of it is here, is
            // parsed once it is complete, and a large one elsewhere.
            const RequestParser::ParseResult result = RequestParser::parse(QByteArrayView(m_receivedData).first(headerSize), m_queryForm);
            if (result.status == RequestParser::ParseStatus::Incomplete)
            {
                if (result.expectedFrameSize <= headerSize)
                {
                    sendErrorAndClose(400, u"Bad Request"_s);
                    return;
                }
                // Whoever refuses a body does so before it costs anything.
                if (std::optional<Response> refusal = m_requestHandler->refuseBody(result.request, environment()
                        , (result.expectedFrameSize - headerSize)))
                {
                    sendAndClose(std::move(*refusal));
                    return;
                }
                if (result.expectedFrameSize > m_requestSizeLimit)
                {
                    refuseTooLarge();
                    return;
                }
                m_frameSize = result.expectedFrameSize;
                continue;
            }
            handleParseResult(result, result.frameSize, true);
            continue;
        }

        if (m_receivedData.size() < m_frameSize)
            return;

        if (m_frameSize >= LARGE_REQUEST_SIZE)
        {
            parseInBackground();
            return;
        }

        const qsizetype frameSize = std::exchange(m_frameSize, 0);
        handleParseResult(RequestParser::parse(QByteArrayView(m_receivedData).first(frameSize), m_queryForm), frameSize, true);
    }
}

void Http::Connection::parseInBackground()
{
    // The request leaves the buffer whole and unshared, so neither this thread
    // nor the parser copies it; bytes pipelined behind it stay.
    QByteArray frame = std::exchange(m_receivedData, QByteArray());
    const qsizetype frameSize = std::exchange(m_frameSize, 0);
    m_receivedData = frame.sliced(frameSize);
    m_receivedData.reserve(m_bufferReserve);
    frame.truncate(frameSize);

    m_bytesInParser = frameSize;
    m_busy = true;
    Utils::runInBackground(QThreadPool::globalInstance(), this
        , [frame, queryForm = m_queryForm]() { return RequestParser::parse(frame, queryForm); }
        , [this, frameSize](const RequestParser::ParseResult &result)
    {
        m_busy = false;
        m_bytesInParser = 0;
        updateBudget();
        // The request is out of the buffer already.
        handleParseResult(result, frameSize, false);
        processBuffer();
    });
}

void Http::Connection::handleParseResult(const RequestParser::ParseResult &result, const qsizetype frameSize
        , const bool inBuffer)
{
    switch (result.status)
    {
    case RequestParser::ParseStatus::Incomplete:
        // Only ever asked with complete requests.
        sendErrorAndClose(400, u"Bad Request"_s);
        return;

    case RequestParser::ParseStatus::BadMethod:
        warn(tr("Bad Http request method, closing socket. IP: %1. Method: \"%2\"")
            .arg(m_socket->peerAddress().toString(), Utils::String::logExcerpt(result.request.method)));
        sendErrorAndClose(501, u"Not Implemented"_s);
        return;

    case RequestParser::ParseStatus::BadRequest:
        warn(tr("Bad Http request, closing socket. IP: %1").arg(m_socket->peerAddress().toString()));
        sendErrorAndClose(400, u"Bad Request"_s);
        return;

    case RequestParser::ParseStatus::OK:
        break;
    }

    if (inBuffer)
    {
        m_receivedData.remove(0, frameSize);
        // A large request grew the buffer; what stays needs no more than the usual room.
        if ((m_receivedData.capacity() > (2 * m_bufferReserve)) && (m_receivedData.size() < m_bufferReserve))
        {
            QByteArray rest {m_receivedData.constData(), m_receivedData.size()};
            rest.reserve(m_bufferReserve);
            m_receivedData = std::move(rest);
        }
        updateBudget();
    }
    dispatch(result.request, frameSize);
}

void Http::Connection::dispatch(const Request &request, const qsizetype frameSize)
{
    const bool isHead = (request.method == METHOD_HEAD);
    // No compression is negotiated for HEAD.
    const bool gzip = !isHead && acceptsGzipEncoding(request.headers.value(u"accept-encoding"_s));
    const bool closeAfter = !keepsAlive(request);
    if (frameSize >= LARGE_REQUEST_SIZE)
        m_answeringLargeRequest = true;

    const Environment env = environment();

    Request handled = request;
    if (isHead)
        handled.method = METHOD_GET;

    m_busy = true;
    m_inDispatch = true;
    const QPointer<Connection> self {this};
    const IRequestHandler::ResponseReceiver receiver = [self, isHead, gzip, closeAfter](Response response)
    {
        if (self)
            self->finishRequest(std::move(response), isHead, gzip, closeAfter);
    };

    // A handler is meant to answer every failure itself. Should one throw anyway,
    // this client gets an error reply and the server keeps serving the others.
    try
    {
        m_requestHandler->processRequest(handled, env, receiver);
    }
    catch (const HTTPError &error)
    {
        handlerFailed(error.message(), static_cast<uint>(error.statusCode()), error.statusText());
    }
    catch (const Exception &error)
    {
        handlerFailed(error.message(), 500, u"Internal Server Error"_s);
    }
    catch (const std::exception &error)
    {
        handlerFailed(QString::fromLocal8Bit(error.what()), 500, u"Internal Server Error"_s);
    }
    catch (...)
    {
        handlerFailed({}, 500, u"Internal Server Error"_s);
    }
    m_inDispatch = false;
}

void Http::Connection::handlerFailed(const QString &error, const uint code, const QString &text)
{
    if (!m_busy)
        return;

    m_busy = false;
    if (error.isEmpty())
    {
        warn(tr("Request handler failed, closing socket. IP: %1").arg(m_socket->peerAddress().toString()));
    }
    else
    {
        warn(tr("Request handler failed, closing socket. IP: %1. Error: \"%2\"")
            .arg(m_socket->peerAddress().toString(), error));
    }
    sendErrorAndClose(code, text);
}

void Http::Connection::finishRequest(Response response, const bool isHead, const bool gzip, const bool closeAfter)
{
    if (!m_busy || m_closing)
        return;

    if (isHead)
    {
        response.headers[HEADER_CONTENT_LENGTH] = QString::number(response.contentSize());
        response.content.clear();
        response.moreContent.clear();
    }
    else if (gzip)
    {
        response.headers[HEADER_CONTENT_ENCODING] = u"gzip"_s;
    }
    response.headers[HEADER_CONNECTION] = closeAfter ? u"close"_s : u"keep-alive"_s;

    // A large answer is compressed on another thread: the main thread runs
    // the session and every other client. The connection stays busy until it
    // is written, so the answers keep the order of the requests. Otherwise
    // only the head is written here: the body follows it as it is.
    if (gzip && (response.contentSize() >= BACKGROUND_SERIALIZATION_SIZE))
    {
        Utils::runInBackground(answerWriters(), this
            , [response = std::move(response)]() mutable { return toByteArrays(std::move(response)); }
            , [this, closeAfter](const QByteArrayList &parts) { writeAnswer(parts, closeAfter); });
        return;
    }

    writeAnswer(toByteArrays(std::move(response)), closeAfter);
}

void Http::Connection::writeAnswer(const QByteArrayList &parts, const bool closeAfter)
{
    if (!m_busy || m_closing)
        return;
    m_busy = false;

    // The socket keeps a large part as it is rather than copying it.
    for (const QByteArray &part : parts)
        m_socket->write(part);

    if (std::exchange(m_answeringLargeRequest, false))
        releaseFreedMemoryLater();

    if (closeAfter)
    {
        // Whatever the client sent after this request goes unanswered, as it asked.
        dropReceivedData();
        m_closing = true;
        // Still delivers the queued reply before the connection goes down.
        m_socket->close();
        return;
    }

    // A late answer: carry on from the event loop, never inside the handler's call.
    if (!m_inDispatch)
        processBufferLater();
}

void Http::Connection::sendResponse(const Response &response) const
{
    m_socket->write(toByteArray(response));
}

Http::Environment Http::Connection::environment() const
{
    return {m_socket->localAddress(), m_socket->localPort(), m_socket->peerAddress(), m_socket->peerPort()};
}

void Http::Connection::sendErrorAndClose(const uint code, const QString &text)
{
    sendAndClose(Response {code, text});
}

void Http::Connection::sendAndClose(Response response)
{
    response.headers[HEADER_CONNECTION] = u"close"_s;
    sendResponse(response);

    dropReceivedData();
    m_closing = true;
    // Still delivers the queued reply before the connection goes down.
    m_socket->close();
}

void Http::Connection::refuseTooLarge()
{
    warn(tr("Http request size exceeds limitation, closing socket. Limit: %1, IP: %2")
        .arg(QString::number(m_requestSizeLimit), m_socket->peerAddress().toString()));
    sendErrorAndClose(413, u"Payload Too Large"_s);
}

void Http::Connection::refuseHeaderTooLarge()
{
    warn(tr("Http request header block exceeds the limit, closing socket. Limit: %1, IP: %2")
        .arg(QString::number(MAX_HEADER_SIZE), m_socket->peerAddress().toString()));
    sendErrorAndClose(431, u"Request Header Fields Too Large"_s);
}

void Http::Connection::dropReceivedData()
{
    if (m_receivedData.capacity() >= LARGE_REQUEST_SIZE)
        releaseFreedMemoryLater();
    m_receivedData = QByteArray();
    m_frameSize = 0;
    m_searchedSize = 0;
    m_headerTimer.invalidate();
    updateBudget();
}

void Http::Connection::updateBudget()
{
    const qsizetype held = m_receivedData.size() + m_bytesInParser;
    if (held < m_bytesCounted)
    {
        m_budget->giveBack(m_bytesCounted - held);
        m_bytesCounted = held;
    }
}

void Http::Connection::warn(const QString &message) const
{
    qWarning("%s", qUtf8Printable(message));
    LogMsg(message, Log::Warning);
}

bool Http::Connection::keepsAlive(const Request &request)
{
    bool close = false;
    bool keepAlive = false;
    const QString connection = request.headers.value(HEADER_CONNECTION);
    for (const QStringView option : QStringView(connection).split(u','))
    {
        const QStringView token = option.trimmed();
        close = close || (token.compare(u"close", Qt::CaseInsensitive) == 0);
        keepAlive = keepAlive || (token.compare(u"keep-alive", Qt::CaseInsensitive) == 0);
    }
    if (close)
        return false;

    // Persistent by default from HTTP/1.1 on; older clients must ask for it.
    const QStringView version {request.version};
    const bool before11 = (version.size() == 3) && ((version[0] < u'1') || ((version[0] == u'1') && (version[2] == u'0')));
    return !before11 || keepAlive;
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
