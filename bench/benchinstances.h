#pragma once

// What the benchmarks that run whole Zendrix instances share: loopback-only
// profiles, the instances themselves, a tracker that introduces peers and
// notes when each announced, and the process's own memory.

#include <chrono>
#include <cstdio>
#include <optional>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>
#include <QVariantMap>

#include "network/proxyconfigurationmanager.h"
#include "session/session.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

namespace BenchInstances
{
    using namespace Qt::Literals::StringLiterals;

    inline quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // The settings every instance of a benchmark starts with: nothing leaves
    // loopback, peers talk TCP only.
    inline QVariantMap loopbackSettings()
    {
        return {
            {u"BitTorrent/Session/DHTEnabled"_s, false},
            {u"BitTorrent/Session/LSDEnabled"_s, false},
            {u"BitTorrent/Session/InterfaceAddress"_s, u"127.0.0.1"_s},
            {u"BitTorrent/Session/BTProtocol"_s, u"TCP"_s},
            {u"BitTorrent/Session/QueueingSystemEnabled"_s, false},
            {u"Network/PortForwardingEnabled"_s, false},
            {u"Preferences/Connection/ResolvePeerCountries"_s, false},
            {u"Preferences/WebUI/Address"_s, u"127.0.0.1"_s},
            {u"Preferences/WebUI/UseUPnP"_s, false},
            {u"Preferences/Advanced/trackerPortForwarding"_s, false},
            {u"LegalNotice/Accepted"_s, true},
            {u"Meta/MigrationVersion"_s, 8}
        };
    }

    // Writes <root>/Zendrix/config/Zendrix.conf as the program reads it.
    inline void writeProfileSettings(const QString &root, const QVariantMap &values)
    {
        const QString configDir = root + u"/Zendrix/config"_s;
        QDir().mkpath(configDir);
        QSettings settings {configDir + u"/Zendrix.conf"_s, QSettings::IniFormat};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    inline QString zendrixBinary()
    {
        const QByteArray fromEnv = qgetenv("ZENDRIX_BIN");
        return fromEnv.isEmpty() ? QString::fromUtf8(ZENDRIX_BINARY_PATH) : QString::fromLocal8Bit(fromEnv);
    }

    // A session in this process on a profile, with the services it needs;
    // its destruction saves every torrent to the profile's store.
    class InProcessSession
    {
    public:
        explicit InProcessSession(const QString &profileRoot)
        {
            Logger::initInstance();
            Profile::initInstance(Path(profileRoot), {}, false);
            SettingsStorage::initInstance();
            Preferences::initInstance();
            Net::ProxyConfigurationManager::initInstance();
            BitTorrent::Session::initInstance();
        }

        ~InProcessSession()
        {
            BitTorrent::Session::freeInstance();
            Net::ProxyConfigurationManager::freeInstance();
            Preferences::freeInstance();
            SettingsStorage::freeInstance();
            Profile::freeInstance();
            Logger::freeInstance();
        }

        InProcessSession(const InProcessSession &) = delete;
        InProcessSession &operator=(const InProcessSession &) = delete;

        BitTorrent::Session *session() const
        {
            return BitTorrent::Session::instance();
        }
    };

    // One zendrix process on its own profile, stopped by SIGTERM at the end.
    class Instance
    {
    public:
        Instance(const QString &profileRoot, const QStringList &args)
        {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.setStandardOutputFile(QProcess::nullDevice());
            m_process.start(zendrixBinary(), QStringList {u"--profile="_s + profileRoot} + args);
            m_process.waitForStarted();
        }

        ~Instance()
        {
            stop();
        }

        qint64 pid() const
        {
            return m_process.processId();
        }

        void stop()
        {
            if (m_process.state() == QProcess::NotRunning)
                return;
            m_process.terminate();
            if (!m_process.waitForFinished(120000))
                m_process.kill();
        }

    private:
        QProcess m_process;
    };

    // "RssAnon" (or another field) of a process's status, in MiB.
    inline double statusMiB(const qint64 pid, const QByteArray &field)
    {
        QFile status {u"/proc/%1/status"_s.arg(pid)};
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
        {
            if (line.startsWith(QByteArray(field + ':')))
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return -1;
    }

    // Runs the event loop until the predicate holds or the time is up.
    template <typename Predicate>
    bool waitFor(Predicate predicate, const std::chrono::milliseconds timeout)
    {
        QElapsedTimer timer;
        timer.start();
        while (!predicate())
        {
            if (timer.hasExpired(timeout.count()))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    // A tracker on 127.0.0.1 that hands every announcing peer the others of
    // its torrent and notes when each port first announced and when it
    // announced completion.
    class Tracker
    {
    public:
        Tracker()
        {
            m_server.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]
            {
                while (QTcpSocket *socket = m_server.nextPendingConnection())
                {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { handle(socket); });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
            m_clock.start();
        }

        QString url() const
        {
            return u"http://127.0.0.1:%1/announce"_s.arg(m_server.serverPort());
        }

        // Milliseconds on the tracker's clock.
        std::optional<qint64> firstAnnounce(const quint16 port) const
        {
            return m_firstAnnounce.contains(port) ? std::optional(m_firstAnnounce.value(port)) : std::nullopt;
        }

        std::optional<qint64> completed(const quint16 port) const
        {
            return m_completed.contains(port) ? std::optional(m_completed.value(port)) : std::nullopt;
        }

        QList<quint16> announcedPorts() const
        {
            return m_firstAnnounce.keys();
        }

    private:
        void handle(QTcpSocket *socket)
        {
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            if (!buffer.contains("\r\n\r\n"))
                return;

            const QByteArray target = buffer.split(' ').value(1);
            m_buffers.remove(socket);
            const QByteArray query = target.mid(target.indexOf('?') + 1);
            QByteArray infoHash;
            quint16 port = 0;
            QByteArray event;
            for (const QByteArray &field : query.split('&'))
            {
                const QByteArray key = field.left(field.indexOf('='));
                const QByteArray value = QByteArray::fromPercentEncoding(field.mid(field.indexOf('=') + 1));
                if (key == "info_hash")
                    infoHash = value;
                else if (key == "port")
                    port = static_cast<quint16>(value.toUInt());
                else if (key == "event")
                    event = value;
            }

            const qint64 now = m_clock.elapsed();
            if (!m_firstAnnounce.contains(port))
                m_firstAnnounce.insert(port, now);
            if (event == "completed")
                m_completed.insert(port, now);

            QList<quint16> &swarm = m_swarms[infoHash];
            if (!swarm.contains(port))
                swarm.append(port);
            QByteArray peers;
            for (const quint16 other : std::as_const(swarm))
            {
                if (other == port)
                    continue;
                peers.append("\x7f\x00\x00\x01", 4);
                peers.append(static_cast<char>(other >> 8));
                peers.append(static_cast<char>(other & 0xFF));
            }

            const QByteArray body = "d8:intervali5e5:peers" + QByteArray::number(peers.size()) + ':' + peers + 'e';
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }

        QTcpServer m_server;
        QElapsedTimer m_clock;
        QHash<QTcpSocket *, QByteArray> m_buffers;
        QHash<QByteArray, QList<quint16>> m_swarms;
        QHash<quint16, qint64> m_firstAnnounce;
        QHash<quint16, qint64> m_completed;
    };
}
