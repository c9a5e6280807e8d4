/*
 * Speaks HTTP over a plain non-blocking socket so that tests control the exact bytes sent and the
 * moment of reading. Waiting goes through waitFor, whose condition does a bit of socket work on
 * each check. pump moves whatever has arrived into m_buffer, and readResponse cuts one response at
 * a time off its front. A descriptor of -1 means there is no connection, while m_peerClosed means
 * that no more data will come, though buffered bytes can still be parsed.
 */
#include "rawhttpclient.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testutils.h"

bool TestUtils::RawHttpResponse::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
    {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray TestUtils::RawHttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
    {
        // Names match without regard to case, and the first of several equal headers wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TestUtils::RawHttpClient::RawHttpClient(const quint16 port, const std::chrono::milliseconds deadline)
{
    m_fd = ::socket(AF_INET, (SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC), 0);
    if (m_fd < 0)
        return;

    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally reports EINPROGRESS and finishes later.
    if ((::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) && (errno != EINPROGRESS))
    {
        close();
        return;
    }

    const bool writable = waitFor([this]
    {
        pollfd pfd {m_fd, POLLOUT, 0};
        return (::poll(&pfd, 1, 0) > 0);
    }, deadline);
    int error = 0;
    socklen_t len = sizeof(error);
    // A socket also becomes writable when the connection fails, so SO_ERROR has to tell the two
    // apart.
    if (!writable || (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) || (error != 0))
        close();
}

TestUtils::RawHttpClient::~RawHttpClient()
{
    close();
}

bool TestUtils::RawHttpClient::isConnected() const
{
    return (m_fd >= 0);
}

void TestUtils::RawHttpClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QByteArray TestUtils::RawHttpClient::pending() const
{
    return m_buffer;
}

void TestUtils::RawHttpClient::pauseReading(const bool paused)
{
    // While paused, data stays in the kernel's buffers; once they are full, the peer can send no
    // more.
    m_paused = paused;
}

void TestUtils::RawHttpClient::pump()
{
    if ((m_fd < 0) || m_peerClosed || m_paused)
        return;

    char chunk[65536];
    while (true)
    {
        const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n > 0)
        {
            m_buffer.append(chunk, n);
            continue;
        }
        // Zero is an orderly close, and a lasting error counts as one too. The excluded codes only
        // mean that nothing can be read right now.
        if ((n == 0) || ((errno != EAGAIN) && (errno != EWOULDBLOCK) && (errno != EINTR)))
            m_peerClosed = true;
        return;
    }
}

bool TestUtils::RawHttpClient::send(const QByteArray &data, const std::chrono::milliseconds deadline)
{
    if (m_fd < 0)
        return false;

    qsizetype sent = 0;
    bool failed = false;
    waitFor([&]
    {
        while (sent < data.size())
        {
            // With MSG_NOSIGNAL, writing to a closed connection returns an error instead of
            // raising SIGPIPE, which would end the process.
            const ssize_t n = ::send(m_fd, (data.constData() + sent), (data.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
            {
                sent += n;
                continue;
            }
            if ((errno != EAGAIN) && (errno != EWOULDBLOCK) && (errno != EINTR))
                failed = true;
            break;
        }
        // Reading between writes keeps both sides from blocking when the peer answers before it
        // has taken the whole request.
        pump();
        return failed || (sent == data.size());
    }, deadline);
    return !failed && (sent == data.size());
}

std::optional<TestUtils::RawHttpResponse> TestUtils::RawHttpClient::readResponse(const bool head, const std::chrono::milliseconds deadline)
{
    std::optional<RawHttpResponse> response;
    waitFor([&]
    {
        pump();
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        // An incomplete head is worth waiting for only while the peer can still send.
        if (headEnd < 0)
            return m_peerClosed;

        RawHttpResponse resp;
        const QList<QByteArray> lines = m_buffer.first(headEnd).split('\n');
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> statusParts = statusLine.split(' ');
        if (statusParts.size() < 2)
            return true;
        resp.code = statusParts[1].toInt();
        // Skips the two words and the space after each: in "HTTP/1.1 404 Not Found" that is 8 + 3
        // + 2 = 13 characters.
        resp.reason = statusLine.mid(statusParts[0].size() + statusParts[1].size() + 2);
        for (qsizetype i = 1; i < lines.size(); ++i)
        {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            resp.headers.append({line.first(colon), line.sliced(colon + 1).trimmed()});
        }

        // A response to HEAD may state a length but carries no body. Without the header the length
        // is 0.
        const qsizetype bodySize = head ? 0 : resp.header("content-length").toLongLong();
        const qsizetype frame = headEnd + 4 + bodySize;
        if (m_buffer.size() < frame)
            return m_peerClosed;

        resp.body = m_buffer.sliced(headEnd + 4, bodySize);
        // Removes just this response, so a following one already received stays for the next call.
        m_buffer.remove(0, frame);
        response = resp;
        return true;
    }, deadline);
    return response;
}

bool TestUtils::RawHttpClient::waitForClose(const std::chrono::milliseconds deadline)
{
    return waitFor([this]
    {
        // A close is noticed only once the data before it has been read, and not at all while
        // reading is paused.
        pump();
        return m_peerClosed;
    }, deadline);
}

bool TestUtils::RawHttpClient::isClosedByPeer() const
{
    return m_peerClosed;
}
