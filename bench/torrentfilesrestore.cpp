// Restores one torrent of 20,000 small files whose saved record has every
// piece: the time from starting the session until the status that carries
// the full bitfield has been taken in (per-file progress included), beside a
// bare engine session that adds the same torrent from the same record.
//
// Run inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up; ./build/bench/bench_torrentfilesrestore [files]'

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "benchinstances.h"
#include "benchresult.h"
#include "torrent/addtorrentparams.h"
#include "torrent/torrent.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;
using namespace BenchInstances;
using namespace std::chrono_literals;

namespace
{
    const int FILE_SIZE = 256;
    const int PIECE_SIZE = 16 * 1024;
    const int ROUNDS = 3;

    // Writes the files under folder/many and returns the .torrent bytes.
    QByteArray makeTorrent(const QString &folder, const int fileCount)
    {
        TorrentFixtures::Spec spec {.name = u"many"_s, .pieceLength = PIECE_SIZE};
        for (int i = 0; i < fileCount; ++i)
            spec.files.append({u"d%1/f%2.bin"_s.arg(i / 1000).arg(i), FILE_SIZE});
        return TorrentFixtures::create(spec, folder);
    }

    // Adds the torrent, in place and complete, through a session in this
    // process; its shutdown saves the record with every piece.
    bool populate(const QString &profileRoot, const QString &contentFolder, const QByteArray &torrentData)
    {
        const InProcessSession services {profileRoot};
        BitTorrent::Session *session = services.session();
        if (!waitFor([session] { return session->isRestored(); }, 60s))
            return false;

        const auto descriptor = BitTorrent::TorrentDescriptor::load(torrentData);
        BitTorrent::AddTorrentParams params;
        params.savePath = Path(contentFolder);
        params.useAutoTMM = false;
        params.skipChecking = true;
        params.addStopped = true;
        if (!descriptor || !session->addTorrent(*descriptor, params))
            return false;
        return waitFor([session]
        {
            const QList<BitTorrent::Torrent *> torrents = session->torrents();
            return !torrents.isEmpty() && (torrents[0]->piecesHave() == torrents[0]->piecesCount());
        }, 120s);
    }

    // Milliseconds until the restored torrent shows every piece.
    qint64 restoreOnce(const QString &profileRoot)
    {
        QElapsedTimer timer;
        timer.start();
        const InProcessSession services {profileRoot};
        BitTorrent::Session *session = services.session();
        const bool done = waitFor([session]
        {
            if (!session->isRestored())
                return false;
            const QList<BitTorrent::Torrent *> torrents = session->torrents();
            return !torrents.isEmpty() && (torrents[0]->piecesHave() == torrents[0]->piecesCount());
        }, 300s);
        return done ? timer.elapsed() : -1;
    }

    // The same record added to a bare engine session, until its status
    // shows every piece.
    qint64 bareOnce(const QString &profileRoot, const QByteArray &torrentData)
    {
        const QString backup = profileRoot + u"/Zendrix/data/BT_backup"_s;
        const QStringList records = QDir(backup).entryList({u"*.fastresume"_s}, QDir::Files);
        if (records.size() != 1)
            return -1;
        QFile recordFile {backup + u'/' + records[0]};
        recordFile.open(QIODevice::ReadOnly);
        const QByteArray record = recordFile.readAll();

        // Loopback only, with the engine's default alerts: nobody reads them here.
        lt::settings_pack pack = TestUtils::loopbackSettings();
        pack.set_int(lt::settings_pack::alert_mask, lt::default_settings().get_int(lt::settings_pack::alert_mask));

        QElapsedTimer timer;
        timer.start();
        lt::session session {lt::session_params(pack)};
        lt::error_code ec;
        lt::add_torrent_params params = lt::read_resume_data({record.constData(), record.size()}, ec);
        if (ec)
            return -1;
        params.ti = TorrentFixtures::nativeInfo(torrentData);
        const lt::torrent_handle handle = session.add_torrent(params);
        const int pieces = params.ti->num_pieces();
        const bool done = waitFor([&handle, pieces] { return handle.status(lt::torrent_handle::query_pieces).num_pieces == pieces; }, 300s);
        return done ? timer.elapsed() : -1;
    }

    qint64 median(std::vector<qint64> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    const int fileCount = (argc > 1) ? QByteArray(argv[1]).toInt() : 20000;

    QTemporaryDir dir;
    const QString profileRoot = dir.filePath(u"profile"_s);
    const QString contentFolder = dir.filePath(u"content"_s);
    QDir().mkpath(contentFolder);
    QVariantMap settings = loopbackSettings();
    settings.insert(u"BitTorrent/Session/Port"_s, freePort());
    // Status refreshes every 50 ms, so the wait for the one after restoring is short.
    settings.insert(u"BitTorrent/Session/RefreshInterval"_s, 50);
    writeProfileSettings(profileRoot, settings);

    const QByteArray torrentData = makeTorrent(contentFolder, fileCount);
    if (!populate(profileRoot, contentFolder, torrentData))
    {
        std::printf("FAILED to add the torrent\n");
        return 1;
    }

    std::vector<qint64> restored;
    std::vector<qint64> bare;
    for (int round = 0; round < ROUNDS; ++round)
    {
        restored.push_back(restoreOnce(profileRoot));
        bare.push_back(bareOnce(profileRoot, torrentData));
        if ((restored.back() < 0) || (bare.back() < 0))
        {
            std::printf("FAILED: the torrent never showed every piece\n");
            return 1;
        }
    }

    const qint64 restoredMs = median(restored);
    const qint64 bareMs = median(bare);
    std::printf("1 torrent of %d files of %d bytes, %d KiB pieces, every piece saved (median of %d):\n"
            , fileCount, FILE_SIZE, (PIECE_SIZE / 1024), ROUNDS);
    std::printf("  Zendrix session:     %6lld ms until restored with every piece taken in\n", restoredMs);
    std::printf("  bare engine session: %6lld ms until the same record shows every piece\n", bareMs);
    std::printf("  ratio: %.2f\n", (bareMs > 0) ? (static_cast<double>(restoredMs) / bareMs) : 0.0);
    BenchResult::report("torrentfilesrestore", "restore 1 torrent of many files", restoredMs, "ms", bareMs, BenchResult::Better::Lower);
    return 0;
}
