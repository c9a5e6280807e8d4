/*
 * Turns a Spec into bencoded torrent bytes through build(), which the three creators call with
 * different Content modes. It lays out the files first, then takes the piece hashes from disk or
 * makes them up, then adds trackers, seeds and metadata and encodes the result. File content
 * depends on nothing but file index and offset, so a test can recompute the expected bytes with
 * content() instead of keeping a copy.
 */
#include "torrentfixtures.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

namespace
{
    enum class Content
    {
        Write,
        Existing,
        None
    };

    // The empty path decides, not the count alone: a single entry "a.bin" under the name "content"
    // still becomes content/a.bin.
    bool isSingleFile(const TorrentFixtures::Spec &spec)
    {
        return (spec.files.size() == 1) && spec.files.first().path.isEmpty();
    }

    QString relativePath(const TorrentFixtures::Spec &spec, const TorrentFixtures::File &file)
    {
        return isSingleFile(spec) ? spec.name : (spec.name + u'/' + file.path);
    }

    void fillContent(QByteArray &chunk, const int fileIndex, const qint64 offset)
    {
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = TorrentFixtures::contentByte(fileIndex, offset + i);
    }

    void writeContent(const QString &filePath, const int fileIndex, const qint64 size)
    {
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile file {filePath};
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture content %s", qPrintable(filePath));

        QByteArray chunk;
        // The step uses the size the chunk was just given, so 2.5 MiB is written as 1, 1 and 0.5
        // MiB and ends exactly at size. A size of 0 leaves an empty file.
        for (qint64 offset = 0; offset < size; offset += chunk.size())
        {
            chunk.resize(std::min<qint64>(1024 * 1024, size - offset));
            fillContent(chunk, fileIndex, offset);
            if (file.write(chunk) != chunk.size())
                qFatal("cannot write fixture content %s", qPrintable(filePath));
        }
    }

    QByteArray bencoded(const lt::entry &entry)
    {
        std::vector<char> buffer;
        lt::bencode(std::back_inserter(buffer), entry);
        return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
    }

    template <typename Hash>
    Hash madeUpHash(const int seed, const int file, const int piece)
    {
        // The slashes keep the numbers apart: without them, seed 1 with file 12 and seed 11 with
        // file 2 would give the same text. Hash then takes as many digest bytes as it is wide, 20
        // of the 32 for SHA-1.
        const std::string text = std::to_string(seed) + '/' + std::to_string(file) + '/' + std::to_string(piece);
        const lt::sha256_hash digest = lt::hasher256(text.data(), static_cast<int>(text.size())).final();
        return Hash(reinterpret_cast<const char *>(digest.data()));
    }

    void setMadeUpHashes(lt::create_torrent &creator, const int seed)
    {
        const lt::file_storage &layout = creator.files();
        if (!creator.is_v2_only())
        {
            // V1 pieces run across the whole torrent and belong to no file; -1 keeps their text
            // distinct from that of the v2 pieces, which a hybrid sets as well.
            for (const lt::piece_index_t piece : layout.piece_range())
                creator.set_hash(piece, madeUpHash<lt::sha1_hash>(seed, -1, static_cast<int>(piece)));
        }
        if (!creator.is_v1_only())
        {
            for (const lt::file_index_t file : layout.file_range())
            {
                // Pad files and empty files have no v2 piece hashes to set.
                if (layout.pad_file_at(file) || (layout.file_size(file) == 0))
                    continue;
                for (int piece = 0; piece < layout.file_num_pieces(file); ++piece)
                    creator.set_hash2(file, piece, madeUpHash<lt::sha256_hash>(seed, static_cast<int>(file), piece));
            }
        }
    }

    QByteArray build(const TorrentFixtures::Spec &spec, const QString &folder, const Content content, const int hashSeed = 0)
    {
        lt::file_storage fileStorage;
        for (int i = 0; i < spec.files.size(); ++i)
        {
            const TorrentFixtures::File &file = spec.files[i];
            const QString path = relativePath(spec, file);
            if (file.isPad)
            {
                fileStorage.add_file(path.toStdString(), file.size, lt::file_storage::flag_pad_file);
                continue;
            }
            // The content index is the place in spec.files, pads included: after a file at 0 and a
            // pad at 1, the next file holds content(2, size).
            if (content == Content::Write)
                writeContent((folder + u'/' + path), i, file.size);
            fileStorage.add_file(path.toStdString(), file.size);
        }

        // With neither flag set libtorrent makes a hybrid, so Format::Hybrid needs no branch.
        lt::create_flags_t flags {};
        if (spec.format == TorrentFixtures::Format::V1)
            flags |= lt::create_torrent::v1_only;
        else if (spec.format == TorrentFixtures::Format::V2)
            flags |= lt::create_torrent::v2_only;

        lt::create_torrent creator {fileStorage, spec.pieceLength, flags};
        if (content == Content::None)
            setMadeUpHashes(creator, hashSeed);
        else
            lt::set_piece_hashes(creator, folder.toStdString());

        for (int tier = 0; tier < spec.trackerTiers.size(); ++tier)
        {
            for (const QString &url : spec.trackerTiers[tier])
                creator.add_tracker(url.toStdString(), tier);
        }
        for (const QString &url : spec.urlSeeds)
            creator.add_url_seed(url.toStdString());

        creator.set_priv(spec.isPrivate);
        // Set even when 0, because the creator otherwise stamps the current time and equal specs
        // would give different bytes.
        creator.set_creation_date(static_cast<std::time_t>(spec.creationDate));
        if (!spec.comment.isEmpty())
            creator.set_comment(spec.comment.toStdString().c_str());
        if (!spec.creator.isEmpty())
            creator.set_creator(spec.creator.toStdString().c_str());

        return bencoded(creator.generate());
    }
}

char TorrentFixtures::contentByte(const int fileIndex, const qint64 offset)
{
    // The offset / 251 term breaks the 256-byte period of offset * 7, so that pieces differ: in
    // file 0, offset 0 gives 0, while offset 16384 gives (114688 + 65) % 256 = 65.
    return static_cast<char>(((fileIndex * 37) + (offset * 7) + (offset / 251)) % 256);
}

QByteArray TorrentFixtures::content(const int fileIndex, const qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    fillContent(data, fileIndex, 0);
    return data;
}

QByteArray TorrentFixtures::create(const Spec &spec, const QString &folder)
{
    return build(spec, folder, Content::Write);
}

QByteArray TorrentFixtures::createFromExisting(const Spec &spec, const QString &folder)
{
    return build(spec, folder, Content::Existing);
}

QByteArray TorrentFixtures::createWithoutContent(const Spec &spec, const int hashSeed)
{
    return build(spec, {}, Content::None, hashSeed);
}

TorrentFixtures::Spec TorrentFixtures::existingContent(const QString &folder, const QString &name)
{
    Spec spec;
    spec.name = name;
    const QString root = folder + u'/' + name;
    if (QFileInfo(root).isFile())
    {
        spec.files = {{{}, QFileInfo(root).size()}};
        return spec;
    }

    QStringList paths;
    QDirIterator it {root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories};
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order; sorting gives the same content the same file indexes, and so
    // the same torrent, on each run.
    paths.sort();
    for (const QString &path : paths)
        spec.files.append({path, QFileInfo(root + u'/' + path).size()});
    return spec;
}

std::shared_ptr<lt::torrent_info> TorrentFixtures::nativeInfo(const QByteArray &torrent)
{
    return std::make_shared<lt::torrent_info>(lt::span<const char>(torrent.constData(), torrent.size()), lt::from_span);
}

// The new "d" replaces the torrent's own, dropped by mid(1), and the torrent's final "e" closes
// the dictionary. Depth 2 puts "4:deepllee" before the old keys. Depth must be at least 1, or the
// next key would be read as the value of "deep".
QByteArray TorrentFixtures::withNesting(const QByteArray &torrent, const int depth)
{
    // Keys need not be sorted for the decoder; put the nesting first.
    return "d4:deep" + QByteArray(depth, 'l') + QByteArray(depth, 'e') + torrent.mid(1);
}
