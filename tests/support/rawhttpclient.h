#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>

#include "testutils.h"

namespace TestUtils
{
    struct RawHttpResponse
    {
        int code = 0;
        QByteArray reason;
        // In the order they came, names as sent.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        bool hasHeader(const QByteArray &name) const;
        QByteArray header(const QByteArray &name) const;
    };

    // A plain non-blocking TCP client to 127.0.0.1 for talking to a server that
    // runs on the test's own event loop: every wait keeps that loop turning.
    class RawHttpClient
    {
    public:
        explicit RawHttpClient(quint16 port, std::chrono::milliseconds deadline = HANG_DEADLINE);
        ~RawHttpClient();
        RawHttpClient(const RawHttpClient &) = delete;
        RawHttpClient &operator=(const RawHttpClient &) = delete;

        bool isConnected() const;
        bool send(const QByteArray &data, std::chrono::milliseconds deadline = HANG_DEADLINE);
        // One response framed by its content-length (no body is read for HEAD).
        std::optional<RawHttpResponse> readResponse(bool head = false, std::chrono::milliseconds deadline = HANG_DEADLINE);
        // True once the server has closed the connection (what it sent before stays readable).
        bool waitForClose(std::chrono::milliseconds deadline = HANG_DEADLINE);
        bool isClosedByPeer() const;
        // Stops reading so that the server's writes back up.
        void pauseReading(bool paused);
        void close();
        QByteArray pending() const;

    private:
        void pump();

        int m_fd = -1;
        bool m_peerClosed = false;
        bool m_paused = false;
        QByteArray m_buffer;
    };
}
