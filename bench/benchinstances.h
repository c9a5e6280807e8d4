#pragma once

// What the benchmarks that run whole Zendrix instances share: loopback-only
// profiles, the instances themselves and the process's own memory. Waiting,
// torrent builders and the loopback swarm come from the tests' support.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QVariantMap>

#include "network/proxyconfigurationmanager.h"
#include "session/session.h"
#include "support/loopbackpeer.h"
#include "support/loopbacktracker.h"
#include "support/tempprofile.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"

namespace BenchInstances
{
    using namespace Qt::Literals::StringLiterals;
    using TestUtils::waitFor;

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
            : m_profile {{.services = TempProfile::Services::Preferences, .root = profileRoot}}
        {
            Net::ProxyConfigurationManager::initInstance();
            BitTorrent::Session::initInstance();
        }

        ~InProcessSession()
        {
            BitTorrent::Session::freeInstance();
            Net::ProxyConfigurationManager::freeInstance();
        }

        InProcessSession(const InProcessSession &) = delete;
        InProcessSession &operator=(const InProcessSession &) = delete;

        BitTorrent::Session *session() const
        {
            return BitTorrent::Session::instance();
        }

    private:
        TempProfile m_profile;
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
}
