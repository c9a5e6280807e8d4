// Stores 10,000 resume records through each resume-data store and loads them
// back as start-up does; prints the time and the peak memory of each phase.
// Each store runs in a child process of its own, so that one store's memory
// does not count against the other.
//
// Usage: bench_resumedata [folder|db] [records]

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "engine/bencoderesumedatastorage.h"
#include "engine/dbresumedatastorage.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"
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
        lt::file_storage files;
        const std::string folder = "album " + std::to_string(index);
        files.add_file(folder + "/track 1.flac", 500000);
        files.add_file(folder + "/track 2.flac", 500000);
        files.add_file(folder + "/cover.jpg", 48576);
        lt::create_torrent creator {files, 16384, lt::create_torrent::v1_only};
        for (lt::piece_index_t i {0}; i < creator.end_piece(); ++i)
        {
            char hash[24] {};
            std::snprintf(hash, sizeof(hash), "%08d%08d", index, static_cast<int>(i));
            creator.set_hash(i, lt::sha1_hash(hash));
        }
        creator.add_tracker("http://127.0.0.1:1/announce");
        std::vector<char> data;
        lt::bencode(std::back_inserter(data), creator.generate());

        BitTorrent::LoadTorrentParams record;
        lt::add_torrent_params &p = record.nativeParams;
        p.ti = std::make_shared<lt::torrent_info>(data, lt::from_span);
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
        Logger::initInstance();
        Profile::initInstance(Path(folder.filePath(u"profile"_s)), {}, false);
        SettingsStorage::initInstance();
        Preferences::initInstance();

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
        std::fflush(stdout);

        Preferences::freeInstance();
        SettingsStorage::freeInstance();
        Profile::freeInstance();
        Logger::freeInstance();
        return (failed == 0) && (loaded == recordCount) ? 0 : 1;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    const int recordCount = (args.size() > 2) ? args[2].toInt() : DEFAULT_RECORDS;

    if (args.size() > 1)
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
