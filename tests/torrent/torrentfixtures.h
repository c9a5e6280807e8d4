#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Real .torrent data made with the engine's own creator from content written
// into a folder, plus the broken variants that loaders must refuse.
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
        QString path; // relative to the torrent's root folder
        qint64 size = 0;
        // An alignment filler: no content on disk, zeros in the pieces.
        bool isPad = false;
    };

    struct Spec
    {
        // The root folder of a multi-file torrent, or the one file's name
        // when `files` holds a single entry with an empty path.
        QString name = QStringLiteral("content");
        QList<File> files;
        Format format = Format::V1;
        int pieceLength = 16384;
        bool isPrivate = false;
        QList<QStringList> trackerTiers;
        QStringList urlSeeds;
        QString comment;
        QString creator;
        qint64 creationDate = 0; // seconds since the epoch; 0 leaves it out
    };

    // Writes the content below `folder` and returns the bencoded torrent.
    QByteArray create(const Spec &spec, const QString &folder);

    // The same torrent with the "pieces" string cut short by `bytes`.
    QByteArray withTruncatedPieceHashes(const QByteArray &torrent, int bytes = 7);

    // The torrent with one more root key holding lists nested `depth` deep.
    QByteArray withNesting(const QByteArray &torrent, int depth);

    // The byte at `offset` of file `index` of a spec's content.
    char contentByte(int fileIndex, qint64 offset);
}
