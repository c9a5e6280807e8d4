#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Real .torrent data made with the engine's own creator, for tests, their
// helper programs and the benchmarks: from content written into a folder, from
// content already there, or without content (made-up piece hashes) for layouts
// too large or too odd to write. Broken torrents are files in tests/data/torrents.
namespace TorrentFixtures
{
    enum class Format
    {
        V1,
        V2,
        Hybrid
    };

    struct File
    {
        QString path {}; // relative to the torrent's root folder
        qint64 size = 0;
        // An alignment filler: no content on disk, zeros in the pieces.
        bool isPad = false;
    };

    struct Spec
    {
        // The root folder of a multi-file torrent, or the one file's name
        // when `files` holds a single entry with an empty path.
        QString name = QStringLiteral("content");
        QList<File> files {};
        Format format = Format::V1;
        int pieceLength = 16384; // 0 lets the engine choose for the size
        bool isPrivate = false;
        QList<QStringList> trackerTiers {};
        QStringList urlSeeds {};
        QString comment {};
        QString creator {};
        qint64 creationDate = 0; // seconds since the epoch; 0 leaves it out
    };

    // Writes the content below `folder` (file `i` holds content(i, size))
    // and returns the bencoded torrent.
    QByteArray create(const Spec &spec, const QString &folder);

    // The torrent of content that is already below `folder`, with the files
    // and layout `spec` describes; nothing is written.
    QByteArray createFromExisting(const Spec &spec, const QString &folder);

    // The description of what is at folder/name: that one file, or the files
    // below that folder in the order of their paths.
    Spec existingContent(const QString &folder, const QString &name);

    // Writes nothing: the piece hashes are made up from `hashSeed`. Loaders do
    // not check piece hashes, so this serves wherever only the layout counts
    // (and different seeds give different info-hashes).
    QByteArray createWithoutContent(const Spec &spec, int hashSeed = 0);

    // The engine's metadata of torrent data.
    std::shared_ptr<lt::torrent_info> nativeInfo(const QByteArray &torrent);

    // The torrent with one more root key holding lists nested `depth` deep.
    QByteArray withNesting(const QByteArray &torrent, int depth);

    // The byte at `offset` of file `fileIndex` of a spec's content.
    char contentByte(int fileIndex, qint64 offset);

    // The first `size` bytes of file `fileIndex` of a spec's content.
    QByteArray content(int fileIndex, qint64 size);
}
