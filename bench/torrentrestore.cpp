// Adds 1,000 small torrents to a Zendrix profile, then starts the program on
// it and measures how long restoring them takes (until the web interface,
// which comes up once the session is restored, accepts connections) and the
// process's own memory (RssAnon: the engine maps files, so VmRSS would count
// file pages too). Done for each resume-data store.
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_torrentrestore [torrents]'

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "benchinstances.h"
#include "benchresult.h"
#include "torrent/addtorrentparams.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;
using namespace BenchInstances;
using namespace std::chrono_literals;

namespace
{
    // A single file of a little over 16 KiB (two pieces), its size told by the index.
    QByteArray makeTorrent(const QString &folder, const QString &name, const int index)
    {
        const qint64 size = (16 * 1024) + QByteArray::number(index).size();
        return TorrentFixtures::create({.name = name, .files = {{{}, size}}}, folder);
    }

    // Adds the torrents through a session in this process; its shutdown
    // saves them to the profile's store.
    bool populate(const QString &profileRoot, const QString &contentFolder, const int count)
    {
        const InProcessSession services {profileRoot};
        BitTorrent::Session *session = services.session();

        bool ok = waitFor([session] { return session->isRestored(); }, 60s);
        for (int i = 0; ok && (i < count); ++i)
        {
            const auto descriptor = BitTorrent::TorrentDescriptor::load(makeTorrent(contentFolder, u"file%1.bin"_s.arg(i), i));
            BitTorrent::AddTorrentParams params;
            params.savePath = Path(contentFolder);
            params.useAutoTMM = false;
            params.skipChecking = true;
            ok = descriptor && session->addTorrent(*descriptor, params);
        }
        return ok && waitFor([session, count] { return session->torrentsCount() == count; }, 300s);
    }

    bool accepts(const quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(50);
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    const int count = (argc > 1) ? QByteArray(argv[1]).toInt() : 1000;

    std::printf("%d torrents of 16 KiB, restored by a fresh process:\n", count);
    for (const QString &store : {u"Legacy"_s, u"SQLite"_s})
    {
        QTemporaryDir dir;
        const QString profileRoot = dir.filePath(u"profile"_s);
        const QString contentFolder = dir.filePath(u"content"_s);
        QDir().mkpath(contentFolder);

        const quint16 webPort = freePort();
        QVariantMap settings = loopbackSettings();
        settings.insert(u"BitTorrent/Session/Port"_s, freePort());
        settings.insert(u"BitTorrent/Session/ResumeDataStorageType"_s, store);
        settings.insert(u"Preferences/WebUI/Port"_s, webPort);
        writeProfileSettings(profileRoot, settings);

        if (!populate(profileRoot, contentFolder, count))
        {
            std::printf("FAILED to add the torrents (%s store)\n", qUtf8Printable(store));
            return 1;
        }

        QElapsedTimer timer;
        timer.start();
        Instance instance {profileRoot, {}};
        if (!waitFor([webPort] { return accepts(webPort); }, 600s))
        {
            std::printf("FAILED: the %s store's instance never finished restoring\n", qUtf8Printable(store));
            return 1;
        }
        const qint64 restoreMs = timer.elapsed();
        const double rssAnonRestored = statusMiB(instance.pid(), "RssAnon");

        // Then the torrents settle (status refreshes, resume-data saves).
        waitFor([] { return false; }, 5s);
        const double rssAnonSettled = statusMiB(instance.pid(), "RssAnon");
        const double vmRssSettled = statusMiB(instance.pid(), "VmRSS");
        instance.stop();

        std::printf("  %-6s store: restored in %6lld ms; RssAnon %6.1f MiB when restored, %6.1f MiB 5 s later (VmRSS %6.1f MiB)\n"
                , qUtf8Printable(store), restoreMs, rssAnonRestored, rssAnonSettled, vmRssSettled);
        const QByteArray measure = "restore " + QByteArray::number(count) + " torrents, " + store.toLatin1() + " store";
        BenchResult::report("torrentrestore", measure.constData(), restoreMs, "ms", 0, BenchResult::Better::Lower);
    }
    return 0;
}
