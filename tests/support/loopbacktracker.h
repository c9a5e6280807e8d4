#pragma once

#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace TestUtils
{
    // An HTTP tracker on 127.0.0.1 that hands every announcing peer the others
    // of its torrent (all on 127.0.0.1) and notes when each port first
    // announced and when it announced completion. Runs on the event loop.
    class LoopbackTracker
    {
    public:
        LoopbackTracker();

        LoopbackTracker(const LoopbackTracker &) = delete;
        LoopbackTracker &operator=(const LoopbackTracker &) = delete;

        // "http://127.0.0.1:<port>/announce"
        QString url() const;

        // Milliseconds on the tracker's clock.
        qint64 now() const;
        std::optional<qint64> firstAnnounce(quint16 port) const;
        std::optional<qint64> completed(quint16 port) const;
        QList<quint16> announcedPorts() const;

    private:
        void handle(QTcpSocket *socket);

        QTcpServer m_server;
        QElapsedTimer m_clock;
        QHash<QTcpSocket *, QByteArray> m_buffers;
        QHash<QByteArray, QList<quint16>> m_swarms;
        QHash<quint16, qint64> m_firstAnnounce;
        QHash<quint16, qint64> m_completed;
    };
}
