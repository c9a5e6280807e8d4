// Start-up and memory of a Zendrix instance beside a bare engine session with
// the settings the Zendrix session makes, each in a process of its own:
// - from process start to the first announce of a torrent named on the
//   command line, with an empty profile and with 1,000 saved torrents (the
//   bare session adds the one torrent); three rounds, medians;
// - RssAnon idle and holding 1,000 and 10,000 torrents of 16 KiB (added
//   without a check), seeding and stopped, as KiB per torrent above idle and
//   as a whole: right after adding them (named on the command line of an
//   instance on an empty profile) and after a restart (an instance restoring
//   them); a stopped torrent beside a seeding one as well.
// RssAnon, not VmRSS: the engine maps files, VmRSS would count file pages;
// read once each process has settled (see settledRssAnon).
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_torrentstartup [largest count]'
// A largest count of 1000 skips the 10,000 torrents (bench/run-all --quick).

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "benchinstances.h"
#include "benchresult.h"
#include "session/sessionimpl.h"
#include "torrent/addtorrentparams.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;
using namespace BenchInstances;
using namespace std::chrono_literals;
using BenchResult::Better;
using BenchResult::median;
using TestUtils::LoopbackTracker;

namespace
{
    const int ROUNDS = 3;

    lt::settings_pack zendrixEngineSettings(const QString &profileRoot)
    {
        writeProfileSettings(profileRoot, loopbackSettings());
        const InProcessSession services {profileRoot};
        return static_cast<BitTorrent::SessionImpl *>(services.session())->loadLTSettings();
    }

    // RssAnon of a process once it has settled, in MiB, or -1: at least 5 s
    // after it finished its work, and no longer moving. An instance writes the
    // engine's answers to its store and hands the freed heap back for some
    // seconds after the last record file appeared; read in the middle of that,
    // one run's figure differs from the next by 15 MiB. Every process (bare
    // session included) is read the same way.
    double settledRssAnon(const qint64 pid)
    {
        waitFor([] { return false; }, 5s);
        double last = statusMiB(pid, "RssAnon");
        int steady = 0;
        for (int i = 0; (i < 60) && (steady < 3) && (last >= 0); ++i)
        {
            waitFor([] { return false; }, 1s);
            const double now = statusMiB(pid, "RssAnon");
            steady = (std::abs(now - last) <= 0.25) ? (steady + 1) : 0;
            last = now;
        }
        return last;
    }

    // Whether no file of the folder has changed for that long.
    bool quietFor(const QDir &folder, const std::chrono::seconds quiet)
    {
        QDateTime newest;
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files))
            newest = std::max(newest, file.lastModified());
        return !newest.isValid() || (newest.secsTo(QDateTime::currentDateTime()) >= quiet.count());
    }

    bool accepts(const quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(50);
    }

    void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        file.open(QIODevice::WriteOnly);
        file.write(data);
    }

    struct Profile
    {
        QString root;
        quint16 sessionPort = 0;
        quint16 webPort = 0;
    };

    Profile makeProfile(const QString &root)
    {
        Profile profile {.root = root, .sessionPort = freePort(), .webPort = freePort()};
        QVariantMap settings = loopbackSettings();
        settings.insert(u"BitTorrent/Session/Port"_s, profile.sessionPort);
        settings.insert(u"Preferences/WebUI/Port"_s, profile.webPort);
        writeProfileSettings(root, settings);
        return profile;
    }

    // Adds count torrents of 16 KiB, seeding without a check, through a
    // session in this process (its shutdown saves them to the profile), and
    // keeps their files in torrentFolder for the bare session.
    bool populate(const QString &profileRoot, const QString &contentFolder, const QString &torrentFolder, const int count)
    {
        QDir().mkpath(contentFolder);
        QDir().mkpath(torrentFolder);
        const InProcessSession services {profileRoot};
        BitTorrent::Session *session = services.session();

        bool ok = waitFor([session] { return session->isRestored(); }, 60s);
        for (int i = 0; ok && (i < count); ++i)
        {
            const QString name = u"file%1.bin"_s.arg(i);
            const qint64 size = (16 * 1024) + QByteArray::number(i).size();
            const QByteArray data = TorrentFixtures::create({.name = name, .files = {{{}, size}}}, contentFolder);
            writeFile(torrentFolder + u'/' + name + u".torrent"_s, data);
            const auto descriptor = BitTorrent::TorrentDescriptor::load(data);
            BitTorrent::AddTorrentParams params;
            params.savePath = Path(contentFolder);
            params.useAutoTMM = false;
            params.skipChecking = true;
            ok = descriptor && session->addTorrent(*descriptor, params);
        }
        return ok && waitFor([session, count] { return session->torrentsCount() == count; }, 600s);
    }

    bool copyFolder(const QString &from, const QString &to)
    {
        return QProcess::execute(u"cp"_s, {u"-a"_s, from, to}) == 0;
    }

    // The torrents of a profile's store as a user leaves them after stopping
    // them: paused and outside automatic management, their pieces kept.
    bool markStopped(const QString &profileRoot)
    {
        const QDir saved {profileRoot + u"/Zendrix/data/BT_backup"_s};
        const QStringList names = saved.entryList({u"*.fastresume"_s}, QDir::Files);
        for (const QString &name : names)
        {
            QFile file {saved.filePath(name)};
            if (!file.open(QIODevice::ReadWrite))
                return false;
            QByteArray data = file.readAll();
            data.replace("12:auto_managedi1e", "12:auto_managedi0e").replace("6:pausedi0e", "6:pausedi1e");
            file.seek(0);
            if (file.write(data) != data.size())
                return false;
        }
        return !names.isEmpty();
    }

    // Milliseconds from the start of an instance on a copy of the profile
    // to the first announce of the torrent named on its command line, or -1.
    qint64 instanceStartToAnnounce(LoopbackTracker &tracker, const Profile &profile, const QString &copyRoot
            , const QString &torrentPath, const QString &downloadFolder)
    {
        QDir(copyRoot).removeRecursively();
        if (!copyFolder(profile.root, copyRoot))
            return -1;
        const qint64 start = tracker.now();
        Instance instance {copyRoot, {u"--save-path="_s + downloadFolder, torrentPath}};
        if (!waitFor([&] { return tracker.firstAnnounce(profile.sessionPort).has_value(); }, 120s))
            return -1;
        const qint64 ms = *tracker.firstAnnounce(profile.sessionPort) - start;
        instance.stop();
        return ms;
    }

    // RssAnon of an instance on an empty profile given every torrent of
    // torrentFolder on its command line, to seed from contentFolder without
    // a check (or to add stopped), once it has saved them all and settled, in MiB, or -1.
    double instanceRssAnonAfterAdding(const Profile &profile, const QString &contentFolder, const QString &torrentFolder
            , const bool stopped)
    {
        QStringList args {u"--save-path="_s + contentFolder, u"--skip-hash-check"_s};
        if (stopped)
            args.append(u"--add-stopped"_s);
        const QDir torrents {torrentFolder};
        const QStringList names = torrents.entryList({u"*.torrent"_s}, QDir::Files);
        for (const QString &name : names)
            args.append(torrents.filePath(name));

        Instance instance {profile.root, args};
        const QDir saved {profile.root + u"/Zendrix/data/BT_backup"_s};
        if (!waitFor([&] { return saved.entryList({u"*.fastresume"_s}, QDir::Files).size() >= names.size(); }, 900s))
            return -1;
        // The store goes on writing the engine's first answers (a second
        // record each) and holds them until written: on a busy disk for tens
        // of seconds more.
        waitFor([&] { return quietFor(saved, 3s); }, 300s);
        return settledRssAnon(instance.pid());
    }

    // RssAnon of an instance once restored (its web interface accepts) and
    // settled, in MiB, or -1.
    double instanceRssAnon(const Profile &profile)
    {
        Instance instance {profile.root, {}};
        if (!waitFor([&] { return accepts(profile.webPort); }, 900s))
            return -1;
        return settledRssAnon(instance.pid());
    }

    double bareRssAnon(const QString &settingsPath, const QString &contentFolder, const QString &torrents
            , const bool stopped = false)
    {
        BareSession bare {(stopped ? u"seed-stopped"_s : u"seed"_s), settingsPath, contentFolder, torrents};
        if (bare.port() == 0)
            return -1;
        return settledRssAnon(bare.pid());
    }
}

int main(int argc, char *argv[])
{
    if ((argc == 6) && (std::string_view(argv[1]) == BARE_SESSION_ARG))
        return runBareSession(argv);

    QCoreApplication app {argc, argv};
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    const int largest = (argc > 1) ? QByteArray(argv[1]).toInt() : 10000;

    QTemporaryDir dir;
    LoopbackTracker tracker;
    const QString settingsPath = dir.filePath(u"engine-settings"_s);
    writeEngineSettings(settingsPath, zendrixEngineSettings(dir.filePath(u"settings-profile"_s)));

    const QString torrentPath = dir.filePath(u"announced.torrent"_s);
    const QString sourceFolder = dir.filePath(u"source"_s);
    QDir().mkpath(sourceFolder);
    writeFile(torrentPath, TorrentFixtures::create({.name = u"announced.bin"_s, .files = {{{}, 256 * 1024}}
            , .trackerTiers = {{tracker.url()}}}, sourceFolder));

    const QString contentFolder = dir.filePath(u"content"_s);
    const Profile emptyProfile = makeProfile(dir.filePath(u"empty"_s));
    std::printf("Adding 1000 torrents to a profile...\n");
    std::fflush(stdout);
    const Profile savedProfile = makeProfile(dir.filePath(u"saved1000"_s));
    if (!populate(savedProfile.root, contentFolder + u"/1000"_s, dir.filePath(u"torrents1000"_s), 1000))
    {
        std::printf("FAILED to add the torrents\n");
        return 1;
    }

    // Start-up. Each round downloads into a fresh folder so that it announces at once.
    std::vector<double> bareMs, emptyMs, savedMs;
    for (int i = 0; i < ROUNDS; ++i)
    {
        const QString downloadFolder = dir.filePath(u"download%1"_s.arg(i));
        {
            const qint64 start = tracker.now();
            BareSession bare {u"download"_s, settingsPath, downloadFolder + u"/bare"_s, torrentPath};
            const quint16 port = bare.port();
            if ((port == 0) || !waitFor([&] { return tracker.firstAnnounce(port).has_value(); }, 60s))
            {
                std::printf("FAILED: the bare session never announced\n");
                return 1;
            }
            bareMs.push_back(*tracker.firstAnnounce(port) - start);
        }
        // The tracker keys by port: each instance's profile gets fresh ports.
        const Profile empty = makeProfile(dir.filePath(u"empty-round"_s));
        const qint64 fromEmpty = instanceStartToAnnounce(tracker, empty, dir.filePath(u"run"_s), torrentPath, downloadFolder + u"/empty"_s);
        Profile saved = savedProfile;
        saved.sessionPort = freePort();
        writeProfileSettings(saved.root, {{u"BitTorrent/Session/Port"_s, saved.sessionPort}});
        const qint64 fromSaved = instanceStartToAnnounce(tracker, saved, dir.filePath(u"run"_s), torrentPath, downloadFolder + u"/saved"_s);
        if ((fromEmpty < 0) || (fromSaved < 0))
        {
            std::printf("FAILED: an instance never announced (empty profile %lld ms, 1000 saved %lld ms)\n", fromEmpty, fromSaved);
            return 1;
        }
        emptyMs.push_back(fromEmpty);
        savedMs.push_back(fromSaved);
        std::printf("  round %d: bare session %.0f ms, Zendrix empty profile %.0f ms, with 1000 saved torrents %.0f ms\n"
                , (i + 1), bareMs.back(), emptyMs.back(), savedMs.back());
        QDir(downloadFolder).removeRecursively();
    }
    std::printf("Process start to the first announce of a torrent on the command line (median of %d):\n", ROUNDS);
    std::printf("  bare engine session:               %6.0f ms\n", median(bareMs));
    std::printf("  Zendrix, empty profile:            %6.0f ms\n", median(emptyMs));
    std::printf("  Zendrix, 1000 saved torrents:      %6.0f ms\n", median(savedMs));
    BenchResult::report("torrentstartup", "start to first announce, empty profile", median(emptyMs), "ms", median(bareMs), Better::Lower
            , "figure<=250");
    BenchResult::report("torrentstartup", "start to first announce, 1000 saved", median(savedMs), "ms", median(bareMs), Better::Lower
            , "figure<=500");

    // Memory.
    const QString noTorrents = dir.filePath(u"no-torrents"_s);
    QDir().mkpath(noTorrents);
    const double zendrixIdle = instanceRssAnon(emptyProfile);
    const double bareIdle = bareRssAnon(settingsPath, contentFolder, noTorrents);
    std::printf("RssAnon once restored and settled 5 s:\n");
    std::printf("  idle:   Zendrix %7.1f MiB, bare engine session %7.1f MiB\n", zendrixIdle, bareIdle);
    BenchResult::report("torrentstartup", "RssAnon idle", zendrixIdle, "MiB", bareIdle, Better::Lower);
    for (const int count : {1000, 10000})
    {
        if (count > largest)
            break;
        Profile running = savedProfile;
        const QString torrents = dir.filePath(u"torrents%1"_s.arg(count));
        if (count != 1000)
        {
            std::printf("Adding %d torrents to a profile...\n", count);
            std::fflush(stdout);
            running = makeProfile(dir.filePath(u"saved%1"_s.arg(count)));
            if (!populate(running.root, contentFolder + u'/' + QString::number(count), torrents, count))
            {
                std::printf("FAILED to add the torrents\n");
                return 1;
            }
        }
        // The same torrents stopped by the user: one copy of the profile.
        Profile stopped = running;
        stopped.root = dir.filePath(u"stopped%1"_s.arg(count));
        if (!copyFolder(running.root, stopped.root) || !markStopped(stopped.root))
        {
            std::printf("FAILED to make the profile of stopped torrents\n");
            return 1;
        }

        const QString content = contentFolder + u'/' + QString::number(count);
        // Per torrent by state and moment, to set the stopped beside the seeding.
        double perTorrent[2][2] = {};
        for (const bool isStopped : {false, true})
        {
            const char *state = isStopped ? "stopped" : "seeding";
            const double bare = bareRssAnon(settingsPath, content, torrents, isStopped);
            const double barePer = (bare - bareIdle) * 1024 / count;
            const double added = instanceRssAnonAfterAdding(makeProfile(dir.filePath(u"added%1%2"_s.arg(count).arg(state)))
                    , content, torrents, isStopped);
            const double restarted = instanceRssAnon(isStopped ? stopped : running);
            const std::pair<const char *, double> figures[] = {{"right after adding", added}, {"after a restart", restarted}};
            for (int moment = 0; moment < 2; ++moment)
            {
                const auto &[when, zendrix] = figures[moment];
                const double zendrixPer = (zendrix - zendrixIdle) * 1024 / count;
                perTorrent[isStopped][moment] = zendrixPer;
                std::printf("  %5d %s, %s:  Zendrix %7.1f MiB (%5.1f KiB per torrent), bare engine session %7.1f MiB (%5.1f KiB per torrent)\n"
                        , count, state, when, zendrix, zendrixPer, bare, barePer);
                // The seeding figures keep their earlier names.
                const QByteArray measure = "RssAnon, " + QByteArray::number(count) + " torrents "
                        + (isStopped ? "stopped " : "") + when;
                BenchResult::report("torrentstartup", measure.constData(), zendrix, "MiB", bare, Better::Lower);
                BenchResult::report("torrentstartup", QByteArray(measure + ", per torrent").constData(), zendrixPer, "KiB", barePer
                        , Better::Lower, "ratio<=1.5");
            }
            std::fflush(stdout);
        }
        const char *moments[] = {"right after adding", "after a restart"};
        for (int moment = 0; moment < 2; ++moment)
        {
            const QByteArray measure = "RssAnon per torrent, " + QByteArray::number(count) + " stopped beside seeding, "
                    + moments[moment];
            BenchResult::report("torrentstartup", measure.constData(), perTorrent[true][moment], "KiB", perTorrent[false][moment]
                    , Better::Lower, "ratio<=1.0");
        }
    }
    return 0;
}
