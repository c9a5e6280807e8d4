// Stores 10,000 resume records through each resume-data store and loads them
// back as start-up does; prints the time and the peak memory of each phase.
// Each store runs in a child process of its own, so that one store's memory
// does not count against the other.
//
// Usage: bench_resumedata [records] (both stores), or bench_resumedata folder|db [records]

#include <chrono>
#include <cstdio>
#include <memory>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "benchresult.h"
#include "resume/bencoderesumedatastorage.h"
#include "resume/dbresumedatastorage.h"
#include "support/tempprofile.h"
#include "support/torrentfixtures.h"
#include "torrent/infohash.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int DEFAULT_RECORDS = 10000;

    // "VmRSS" or "VmHWM" of this process, in MiB.
    double memoryMiB(const QByteArray &field)
    {
        QFile status {u"/proc/self/status"_s};
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
        {
            if (line.startsWith(QByteArray(field + ':')))
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
        }
        return -1;
    }

    // Lets the next VmHWM reading show the peak of the next phase alone.
    void resetPeakMemory()
    {
        QFile clearRefs {u"/proc/self/clear_refs"_s};
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
    }

    // A torrent of a few files and 64 pieces, with resume data of a torrent
    // that is half downloaded: about what a typical record carries.
    BitTorrent::LoadTorrentParams makeRecord(const int index)
    {
        const TorrentFixtures::Spec spec {.name = u"album %1"_s.arg(index)
                , .files = {{u"track 1.flac"_s, 500000}, {u"track 2.flac"_s, 500000}, {u"cover.jpg"_s, 48576}}
                , .trackerTiers = {{u"http://127.0.0.1:1/announce"_s}}};

        BitTorrent::LoadTorrentParams record;
        lt::add_torrent_params &p = record.nativeParams;
        p.ti = TorrentFixtures::nativeInfo(TorrentFixtures::createWithoutContent(spec, index));
        p.info_hashes = p.ti->info_hashes();
        p.save_path = "/srv/downloads";
        p.have_pieces.resize(p.ti->num_pieces(), false);
        for (lt::piece_index_t i {0}; i < p.ti->end_piece(); i += 2)
            p.have_pieces.set_bit(i);
        p.trackers = {"http://127.0.0.1:1/announce"};
        p.total_downloaded = 500000;
        p.flags = lt::torrent_flags::auto_managed | lt::torrent_flags::paused;

        record.name = u"Album %1"_s.arg(index);
        record.category = u"music"_s;
        record.tags = TagSet {Tag(u"flac"_s), Tag(u"archive"_s)};
        record.savePath = Path(u"/srv/downloads/music"_s);
        record.ratioLimit = 2.0;
        return record;
    }

    int runStore(const QString &kind, const int recordCount)
    {
        const QTemporaryDir folder;
        const TempProfile profile {{.services = TempProfile::Services::Preferences, .root = folder.filePath(u"profile"_s)}};

        QList<BitTorrent::LoadTorrentParams> records;
        records.reserve(recordCount);
        for (int i = 0; i < recordCount; ++i)
            records.append(makeRecord(i));

        const Path storePath {folder.filePath((kind == u"db") ? u"torrents.db"_s : u"BT_backup"_s)};
        const auto openStore = [&kind, &storePath]() -> std::unique_ptr<BitTorrent::ResumeDataStorage>
        {
            if (kind == u"db")
                return std::make_unique<BitTorrent::DBResumeDataStorage>(storePath);
            return std::make_unique<BitTorrent::BencodeResumeDataStorage>(storePath);
        };

        const double baseline = memoryMiB("VmRSS");

        // Storing ends when the store has written everything: its
        // destruction waits for that.
        resetPeakMemory();
        QElapsedTimer timer;
        timer.start();
        qint64 handedOverMs = 0;
        {
            const auto storage = openStore();
            for (const BitTorrent::LoadTorrentParams &record : records)
                storage->store(BitTorrent::InfoHash(record.nativeParams.info_hashes).toTorrentID(), record);
            handedOverMs = timer.elapsed();
        }
        const qint64 storeMs = timer.elapsed();
        const double storePeak = memoryMiB("VmHWM");

        records.clear();
        records.squeeze();
        const double loadBaseline = memoryMiB("VmRSS");

        // Loading as start-up does it: everything read on the loading thread
        // and fetched in batches until the store says it has finished.
        resetPeakMemory();
        timer.restart();
        int loaded = 0;
        int failed = 0;
        {
            const auto storage = openStore();
            bool finished = false;
            QObject::connect(storage.get(), &BitTorrent::ResumeDataStorage::loadFinished, storage.get()
                    , [&finished] { finished = true; }, Qt::QueuedConnection);
            storage->loadAll();
            QList<BitTorrent::LoadedResumeData> batches;
            while (true)
            {
                QCoreApplication::processEvents();
                const bool lastFetch = finished;
                for (const BitTorrent::LoadedResumeData &item : storage->fetchLoadedResumeData())
                {
                    batches.append(item);
                    ++(item.result ? loaded : failed);
                }
                if (lastFetch)
                    break;
                QThread::msleep(1);
            }
        }
        const qint64 loadMs = timer.elapsed();
        const double loadPeak = memoryMiB("VmHWM");

        std::printf("%-6s  records %d  store: handed over %lld ms, written %lld ms, peak %.1f MiB (+%.1f)"
                "  load: %lld ms (%d loaded, %d failed), peak %.1f MiB (+%.1f)\n"
                , qUtf8Printable(kind), recordCount, static_cast<long long>(handedOverMs), static_cast<long long>(storeMs)
                , storePeak, (storePeak - baseline), static_cast<long long>(loadMs), loaded, failed
                , loadPeak, (loadPeak - loadBaseline));
        const QByteArray prefix = kind.toLatin1() + " store, " + QByteArray::number(recordCount) + " records: ";
        BenchResult::report("resumedata", QByteArray(prefix + "written").constData(), storeMs, "ms", 0, BenchResult::Better::Lower);
        BenchResult::report("resumedata", QByteArray(prefix + "loaded").constData(), loadMs, "ms", 0, BenchResult::Better::Lower);
        std::fflush(stdout);
        return (failed == 0) && (loaded == recordCount) ? 0 : 1;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    // "<records>" runs both stores, "<store> <records>" one of them (the children).
    bool countOnly = false;
    const int firstNumber = (args.size() > 1) ? args[1].toInt(&countOnly) : 0;
    const int recordCount = countOnly ? firstNumber : ((args.size() > 2) ? args[2].toInt() : DEFAULT_RECORDS);

    if ((args.size() > 1) && !countOnly)
        return runStore(args[1], recordCount);

    int result = 0;
    for (const QString &kind : {u"folder"_s, u"db"_s})
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {kind, QString::number(recordCount)});
        child.waitForFinished(-1);
        result |= child.exitCode();
    }
    return result;
}
