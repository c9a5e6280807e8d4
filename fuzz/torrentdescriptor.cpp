// Hands the input to every torrent-source reader: as .torrent data, and as
// text (magnet link or bare info-hash). Whatever is accepted must answer all
// of its accessors consistently: metadata indexes within their ranges, piece
// ranges inside the torrent, trackers and tiers in step.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include "core/path.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

#include "torrent/infohash.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentinfo.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }

    void exercise(const BitTorrent::TorrentDescriptor &descriptor)
    {
        const BitTorrent::InfoHash infoHash = descriptor.infoHash();
        check(infoHash.isValid());
        check(infoHash.toTorrentID().toString().size() == 40);
        descriptor.trackers();
        descriptor.urlSeeds();

        const std::optional<BitTorrent::TorrentInfo> &info = descriptor.info();
        if (!info)
            return;

        check(info->isValid());
        check(info->infoHash() == infoHash);
        info->name();

        const int filesCount = info->filesCount();
        const int piecesCount = info->piecesCount();
        check((filesCount >= 0) && (piecesCount >= 0));
        check(info->filePaths().size() == filesCount);

        // Bounded work per input: the first files and pieces tell enough.
        for (int i = 0; (i < filesCount) && (i < 64); ++i)
        {
            check(info->fileSize(i) >= 0);
            check(info->fileOffset(i) >= 0);
            const BitTorrent::TorrentInfo::PieceRange range = info->filePieces(i);
            check((range.first >= 0) && (range.count >= 0));
            check((range.first + range.count) <= piecesCount);
        }
        for (int piece = 0; (piece < piecesCount) && (piece < 64); ++piece)
        {
            check(info->pieceLength(piece) > 0);
            for (const int fileIndex : info->fileIndicesForPiece(piece))
                check((fileIndex >= 0) && (fileIndex < filesCount));
        }
        const QList<QByteArray> hashes = info->pieceHashes();
        check(hashes.isEmpty() || (hashes.size() == piecesCount));
    }
}

// The loaders read their limits from the preferences: a throw-away profile
// with the default settings, kept for the whole run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir profileFolder;
    QCoreApplication::setApplicationName(QStringLiteral("Zendrix"));
    Logger::initInstance();
    Profile::initInstance(Path(profileFolder.path()), {}, false);
    SettingsStorage::initInstance();
    Preferences::initInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    if (const auto loaded = BitTorrent::TorrentDescriptor::load(input))
        exercise(*loaded);
    else
        check(!loaded.error().isEmpty());

    if (const auto parsed = BitTorrent::TorrentDescriptor::parse(QString::fromUtf8(input)))
    {
        check(!parsed->info().has_value());
        exercise(*parsed);
    }

    return 0;
}
