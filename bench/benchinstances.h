#pragma once

// What the benchmarks that run whole Zendrix instances share: loopback-only
// profiles, the instances themselves and the process's own memory. Waiting,
// torrent builders and the loopback swarm come from the tests' support.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QFileInfo>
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
        if (!fromEnv.isEmpty())
            return QString::fromLocal8Bit(fromEnv);
        const QString ownFolder = QFileInfo(QFile::symLinkTarget(u"/proc/self/exe"_s)).absolutePath();
        return QDir(ownFolder).absoluteFilePath(QString::fromUtf8(ZENDRIX_BINARY_PATH));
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

    // User and system CPU seconds a process has used so far, or -1.
    inline double cpuSeconds(const qint64 pid)
    {
        QFile stat {u"/proc/%1/stat"_s.arg(pid)};
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // The command name may hold spaces: the fields count from after it.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        return (fields[11].toDouble() + fields[12].toDouble()) / ::sysconf(_SC_CLK_TCK);
    }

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

    // The engine settings a bare session of a benchmark uses, kept in a file
    // for the bare sessions that run in processes of their own.
    inline void writeEngineSettings(const QString &path, const lt::settings_pack &pack)
    {
        const std::vector<char> buffer = lt::write_session_params_buf(lt::session_params(pack), lt::save_state_flags_t::all());
        QFile file {path};
        file.open(QIODevice::WriteOnly);
        file.write(buffer.data(), static_cast<qint64>(buffer.size()));
    }

    // A bare engine session in a process of its own (the benchmark's own
    // program started again with this argument), so that its CPU time and
    // memory are its own:
    //   <program> --bare-session seed|seed-stopped|download <settings file> <save folder> <torrent file or folder of them>
    inline const char BARE_SESSION_ARG[] = "--bare-session";

    // The child's side: adds the torrents (seeding without a check, or
    // downloading), prints "PORT <port>" and lives until its input closes.
    inline int runBareSession(char *argv[])
    {
        const QString role = QString::fromLocal8Bit(argv[2]);
        const QByteArray settingsData = TestUtils::readAll(QString::fromLocal8Bit(argv[3]));
        const QString saveFolder = QString::fromLocal8Bit(argv[4]);
        const QString torrents = QString::fromLocal8Bit(argv[5]);

        lt::settings_pack pack = lt::read_session_params({settingsData.constData(), static_cast<int>(settingsData.size())}).settings;
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        TestUtils::LoopbackPeer peer {pack};
        QStringList torrentFiles;
        if (QFileInfo(torrents).isDir())
        {
            for (const QString &name : QDir(torrents).entryList({u"*.torrent"_s}, QDir::Files))
                torrentFiles.append(torrents + u'/' + name);
        }
        else
        {
            torrentFiles.append(torrents);
        }
        // "restore": every torrent handed to the engine at once, as a restart
        // does, and ready once the engine has answered for all of them.
        if (role == u"restore")
        {
            lt::settings_pack queueRoom;
            queueRoom.set_int(lt::settings_pack::alert_queue_size, static_cast<int>((torrentFiles.size() * 4) + 1000));
            peer.session().apply_settings(queueRoom);
            for (const QString &torrentFile : torrentFiles)
            {
                lt::add_torrent_params params;
                params.ti = TorrentFixtures::nativeInfo(TestUtils::readAll(torrentFile));
                params.save_path = saveFolder.toStdString();
                params.flags |= lt::torrent_flags::seed_mode | lt::torrent_flags::paused;
                params.flags &= ~lt::torrent_flags::auto_managed;
                peer.session().async_add_torrent(std::move(params));
            }
            qsizetype added = 0;
            while (added < torrentFiles.size())
            {
                peer.session().wait_for_alert(std::chrono::seconds(1));
                std::vector<lt::alert *> alerts;
                peer.session().pop_alerts(&alerts);
                for (const lt::alert *alert : alerts)
                {
                    if (lt::alert_cast<lt::add_torrent_alert>(alert))
                        ++added;
                }
            }
        }
        for (const QString &torrentFile : torrentFiles)
        {
            if (role == u"restore")
                break;
            const QByteArray torrentData = TestUtils::readAll(torrentFile);
            if (role == u"seed")
                peer.seed(torrentData, saveFolder);
            else if (role == u"seed-stopped")
                peer.seedStopped(torrentData, saveFolder);
            else
                peer.download(torrentData, saveFolder);
        }
        std::printf("PORT %u\n", static_cast<unsigned>(peer.port()));
        std::fflush(stdout);
        std::string ignored;
        while (std::getline(std::cin, ignored))
            ;
        return 0;
    }

    // This program started again with other arguments, in a process of its
    // own that prints "PORT n" once it is ready; it ends with this object.
    class PortReportingProcess
    {
    public:
        explicit PortReportingProcess(const QStringList &arguments)
        {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start(QCoreApplication::applicationFilePath(), arguments);
            m_process.waitForStarted();
        }

        ~PortReportingProcess()
        {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(60000))
                m_process.kill();
        }

        PortReportingProcess(const PortReportingProcess &) = delete;
        PortReportingProcess &operator=(const PortReportingProcess &) = delete;

        // Once it is ready (0 if it never said so).
        quint16 port()
        {
            while ((m_port == 0) && (m_process.canReadLine() || m_process.waitForReadyRead(600000)))
            {
                if (!m_process.canReadLine())
                    continue;
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("PORT "))
                    m_port = line.mid(5).toUShort();
            }
            return m_port;
        }

        qint64 pid() const
        {
            return m_process.processId();
        }

    private:
        QProcess m_process;
        quint16 m_port = 0;
    };

    // The parent's side of a bare session; its port is known once every torrent is added.
    class BareSession : public PortReportingProcess
    {
    public:
        BareSession(const QString &role, const QString &settingsPath, const QString &saveFolder, const QString &torrents)
            : PortReportingProcess({QString::fromLatin1(BARE_SESSION_ARG), role, settingsPath, saveFolder, torrents})
        {
        }
    };
}
