/*
 * Builds real torrent data for the tests from a description of files and options. Content is
 * generated from a formula, written to disk, hashed by libtorrent and returned in bencoded form.
 * Because the formula is deterministic, a test can compute the same bytes again and compare
 * hashes. Two further functions take such data and damage or extend it.
 */
#include "torrentfixtures.h"

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/file_storage.hpp>

namespace
{
    bool isSingleFile(const TorrentFixtures::Spec &spec)
    {
        return (spec.files.size() == 1) && spec.files.first().path.isEmpty();
    }

    // Serves both the file on disk and the entry in the torrent. The two must agree, because
    // hashing looks for each file under its torrent path.
    QString relativePath(const TorrentFixtures::Spec &spec, const TorrentFixtures::File &file)
    {
        return isSingleFile(spec) ? spec.name : (spec.name + u'/' + file.path);
    }

    void writeContent(const QString &filePath, const int fileIndex, const qint64 size)
    {
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile file {filePath};
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture content %s", qPrintable(filePath));

        QByteArray chunk;
        // The last chunk is shorter: 100000 bytes are written as 65536 and 34464. A size of 0
        // skips the loop and leaves an empty file.
        for (qint64 offset = 0; offset < size; offset += chunk.size())
        {
            chunk.resize(std::min<qint64>(65536, size - offset));
            for (qsizetype i = 0; i < chunk.size(); ++i)
                chunk[i] = TorrentFixtures::contentByte(fileIndex, offset + i);
            file.write(chunk);
        }
    }

    QByteArray bencoded(const lt::entry &entry)
    {
        std::vector<char> buffer;
        lt::bencode(std::back_inserter(buffer), entry);
        return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
    }
}

char TorrentFixtures::contentByte(const int fileIndex, const qint64 offset)
{
    // File 1 at offset 300 gives (37 + 2100 + 1) % 256 = 90. Without the offset / 251 term the
    // pattern would repeat every 256 bytes, and whole pieces of a file would hash alike.
    return static_cast<char>(((fileIndex * 37) + (offset * 7) + (offset / 251)) % 256);
}

QByteArray TorrentFixtures::create(const Spec &spec, const QString &folder)
{
    lt::file_storage fileStorage;
    for (int i = 0; i < spec.files.size(); ++i)
    {
        const File &file = spec.files[i];
        const QString path = relativePath(spec, file);
        if (file.isPad)
        {
            fileStorage.add_file(path.toStdString(), file.size, lt::file_storage::flag_pad_file);
            continue;
        }
        // The index passed on counts pads too, so contentByte() must be asked with the position in
        // spec.files.
        writeContent((folder + u'/' + path), i, file.size);
        fileStorage.add_file(path.toStdString(), file.size);
    }

    // Hybrid sets no flag, as libtorrent then creates both versions.
    lt::create_flags_t flags {};
    if (spec.format == Format::V1)
        flags |= lt::create_torrent::v1_only;
    else if (spec.format == Format::V2)
        flags |= lt::create_torrent::v2_only;

    lt::create_torrent creator {fileStorage, spec.pieceLength, flags};
    // Reads the files back from the folder, so they must be written by now. This overload throws
    // if reading fails.
    lt::set_piece_hashes(creator, folder.toStdString());

    for (int tier = 0; tier < spec.trackerTiers.size(); ++tier)
    {
        for (const QString &url : spec.trackerTiers[tier])
            creator.add_tracker(url.toStdString(), tier);
    }
    for (const QString &url : spec.urlSeeds)
        creator.add_url_seed(url.toStdString());

    creator.set_priv(spec.isPrivate);
    // Called for 0 as well, since the creator otherwise starts with the current time.
    creator.set_creation_date(static_cast<std::time_t>(spec.creationDate));
    if (!spec.comment.isEmpty())
        creator.set_comment(spec.comment.toStdString().c_str());
    if (!spec.creator.isEmpty())
        creator.set_creator(spec.creator.toStdString().c_str());

    return bencoded(creator.generate());
}

// A SHA-1 hash takes 20 bytes, so cutting 7 from four hashes leaves 73, which is no whole number
// of them. The torrent must have a "pieces" string of at least the given length.
QByteArray TorrentFixtures::withTruncatedPieceHashes(const QByteArray &torrent, const int bytes)
{
    lt::entry entry {lt::bdecode({torrent.constData(), torrent.size()})};
    std::string &pieces = entry["info"]["pieces"].string();
    pieces.resize(pieces.size() - bytes);
    return bencoded(entry);
}

// The input must be a bencoded dictionary: its opening "d" is replaced and its closing "e" still
// ends the root. Depth 2 gives "d4:deepllee" followed by the original keys.
QByteArray TorrentFixtures::withNesting(const QByteArray &torrent, const int depth)
{
    // Keys need not be sorted for the decoder; put the nesting first.
    return "d4:deep" + QByteArray(depth, 'l') + QByteArray(depth, 'e') + torrent.mid(1);
}
