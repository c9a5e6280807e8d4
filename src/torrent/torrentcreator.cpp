/*
 * Builds a .torrent from a file or folder on a pool thread and reports through signals. The
 * constructor copies the parameters and records the profile folders; run() then calls create(),
 * which lists the files, hashes them, encodes the result, works out where the data can be seeded
 * from and saves. Errors and stop requests both travel as exceptions, which run() turns into
 * creationFailure. requestInterruption() only sets a flag that create() polls between steps, so
 * nothing is cut off halfway through a step.
 */
#include "torrentcreator.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>

#include "core/compare.h"
#include "core/exceptions.h"
#include "core/io.h"
#include "settings/profile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Ignores case, so two names can compare as equal. The callers use a stable sort, which leaves
    // such names in the order they were found.
    bool naturalLessThan(const QString &left, const QString &right)
    {
        return Utils::Compare::naturalCompare(left, right, Qt::CaseInsensitive) < 0;
    }

    // Empty flags make libtorrent write both the version 1 and the version 2 data, which is the
    // hybrid form. A format value outside the enum ends up there too.
    lt::create_flags_t formatFlags(const BitTorrent::TorrentFormat format)
    {
        switch (format)
        {
        case BitTorrent::TorrentFormat::V1:
            return lt::create_torrent::v1_only;
        case BitTorrent::TorrentFormat::V2:
            return lt::create_torrent::v2_only;
        case BitTorrent::TorrentFormat::Hybrid:
        default:
            return {};
        }
    }

    // Symbolic links resolved, so that a link cannot smuggle a file past the check.
    Path canonicalPath(const QString &path)
    {
        // Qt returns an empty string for a path that does not exist, so an empty result here means
        // there is nothing to compare.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? Path() : Path(canonical);
    }

    // An empty path on either side gives false, so a missing file or folder never counts as a
    // match.
    bool isSameOrInside(const Path &path, const Path &folder)
    {
        return !path.isEmpty() && !folder.isEmpty() && ((path == folder) || path.hasAncestor(folder));
    }

    // The program's own folders (settings, resume data, logs) as they exist.
    QList<Path> profileFolders()
    {
        // Folders that do not exist yet are left out, and without a profile instance the list
        // stays empty.
        QList<Path> folders;
        if (const Profile *profile = Profile::instance())
        {
            for (const SpecialFolder folder : {SpecialFolder::Config, SpecialFolder::Data, SpecialFolder::Cache})
            {
                if (const Path canonical = canonicalPath(profile->location(folder).data()); !canonical.isEmpty())
                    folders.append(canonical);
            }
        }
        return folders;
    }

    // Where a client that reads the new torrent finds the data in place. A
    // torrent of several files always reads back with its name as the root
    // folder; one file alone may read back as a single-file torrent although
    // it was gathered inside its folder (the engine writes a version-2 torrent
    // of a folder holding one file that way), and then lives in that folder.
    // Empty when the torrent reads back as neither.
    Path contentSavePath(const lt::create_torrent &newTorrent, const lt::entry &entry, const Path &parentPath)
    {
        // Counts the real files, leaving out the pad files that only serve alignment. builtIndex
        // is used only if the count is exactly one, when it points at that file.
        const lt::file_storage &builtFiles = newTorrent.files();
        int realFileCount = 0;
        lt::file_index_t builtIndex {0};
        for (const lt::file_index_t index : builtFiles.file_range())
        {
            if (!builtFiles.pad_file_at(index))
            {
                ++realFileCount;
                builtIndex = index;
            }
        }
        if (realFileCount != 1)
            return parentPath;

        // The info dictionary is encoded and parsed again to see the layout as a reader would, not
        // as it was built. The decoded node points into infoBuffer, so the buffer must live until
        // parsing is done.
        std::vector<char> infoBuffer;
        lt::bencode(std::back_inserter(infoBuffer), entry.dict().at("info"));
        lt::error_code ec;
        const lt::bdecode_node infoNode = lt::bdecode(infoBuffer, ec);
        lt::torrent_info readBack {lt::info_hash_t {}};
        if (ec || !readBack.parse_info_section(infoNode, ec, newTorrent.num_pieces()))
            return {};

        const lt::file_storage &readFiles = readBack.files();
        for (const lt::file_index_t index : readFiles.file_range())
        {
            if (readFiles.pad_file_at(index))
                continue;

            const QString builtPath = QString::fromStdString(builtFiles.file_path(builtIndex));
            const QString readPath = QString::fromStdString(readFiles.file_path(index));
            if (readPath == builtPath)
                return parentPath;
            // Handles a folder that was dropped on reading. For "pack/a.bin" read back as "a.bin",
            // 5 + 1 characters are cut, leaving "pack", so the data is found in parentPath/pack.
            // Matching with the slash keeps "a.bin" from fitting "pack/xa.bin".
            if (builtPath.endsWith(u'/' + readPath))
                return parentPath / Path(builtPath.chopped(readPath.size() + 1));
            return {};
        }
        return {};
    }
}

BitTorrent::TorrentCreator::TorrentCreator(const TorrentCreatorParams &params, QObject *parent)
    : QObject(parent)
    , m_params {params}
{
    // Lets the result type travel in queued signals, needed because the signals are emitted on the
    // pool thread while receivers may live on another.
    qRegisterMetaType<TorrentCreatorResult>("BitTorrent::TorrentCreatorResult");
    // Deleted by its own thread once run() has ended; see the class comment.
    setAutoDelete(false);

    // Taken once at construction, so the checks made during run() read this list and do not
    // consult the profile from the pool thread.
    m_profileFolders = profileFolders();
}

// Tests both directions: a source inside a profile folder overlaps, and so does a source that
// contains one. The folders are looked up anew, independent of any creator's list. A source that
// does not exist gives false.
bool BitTorrent::TorrentCreator::overlapsProfile(const Path &sourcePath)
{
    const Path canonical = canonicalPath(sourcePath.data());
    const QList<Path> folders = profileFolders();
    return std::any_of(folders.cbegin(), folders.cend(), [&canonical](const Path &folder)
    {
        return isSameOrInside(canonical, folder) || isSameOrInside(folder, canonical);
    });
}

const BitTorrent::TorrentCreatorParams &BitTorrent::TorrentCreator::params() const
{
    return m_params;
}

bool BitTorrent::TorrentCreator::isInterruptionRequested() const
{
    return m_interruptionRequested;
}

void BitTorrent::TorrentCreator::requestInterruption()
{
    m_interruptionRequested = true;
}

// The exception unwinds create() and is caught in run(), so an aborted job reaches listeners as
// creationFailure with this text.
void BitTorrent::TorrentCreator::throwIfInterrupted() const
{
    if (m_interruptionRequested)
        throw RuntimeError(tr("Operation aborted"));
}

void BitTorrent::TorrentCreator::reportProgress(const int current, const int total)
{
    // The floating-point factor avoids integer overflow for large piece counts; the cast then
    // rounds down. Piece index 5 of 8 gives 62, and the last index, 7, gives 87, so 100 is left
    // for create() to send after saving.
    emit progressUpdated(static_cast<int>((current * 100.0) / total));
}

void BitTorrent::TorrentCreator::run()
{
    emit started();
    emit progressUpdated(0);

    try
    {
        create();
    }
    catch (const RuntimeError &err)
    {
        emit creationFailure(tr("Create new torrent file failed. Reason: %1.").arg(err.message()));
    }
    catch (const std::exception &err)
    {
        emit creationFailure(tr("Create new torrent file failed. Reason: %1.").arg(QString::fromLocal8Bit(err.what())));
    }

    // The last touch of this object on the pool thread.
    QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
}

void BitTorrent::TorrentCreator::create()
{
    // Names in the torrent are relative to the source's parent, so the source's own name becomes
    // the root: /data/pack/a.bin is stored as pack/a.bin.
    const Path parentPath = m_params.sourcePath.parentPath();
    lt::file_storage fs;

    // The engine takes any number and fails (or hashes for ever) on a bad one.
    if (!isValidPieceSize(m_params.pieceSize))
        throw RuntimeError(tr("Invalid piece size: %1").arg(m_params.pieceSize));

    // Catches a source that is itself in a profile folder; files found while walking a folder are
    // checked one by one below.
    checkNotInProfile(m_params.sourcePath.data());

    if (QFileInfo(m_params.sourcePath.data()).isFile())
    {
        lt::add_files(fs, m_params.sourcePath.toString().toStdString(), [](const std::string &path)
        {
            return !Path(path).filename().startsWith(u'.');
        }, {});
    }
    else
    {
        QStringList folders {m_params.sourcePath.data()};
        QDirIterator dirIter {m_params.sourcePath.data(), (QDir::AllDirs | QDir::NoDotAndDotDot), QDirIterator::Subdirectories};
        // A large tree takes long to walk: a stop request must not wait for it.
        while (dirIter.hasNext())
        {
            throwIfInterrupted();
            folders.append(dirIter.next());
        }
        // The source folder is a prefix of every other entry and stays first.
        std::stable_sort(std::next(folders.begin()), folders.end(), naturalLessThan);

        QList<std::pair<QString, qint64>> files;
        for (const QString &folder : std::as_const(folders))
        {
            throwIfInterrupted();
            // Files are sorted within their folder and then appended, so each folder's files stay
            // together. The order in which a file system lists entries is not fixed, and the order
            // of files shapes the pieces, so without sorting the same source could give different
            // torrents.
            QList<std::pair<QString, qint64>> folderFiles;
            QDirIterator fileIter {folder, QDir::Files};
            while (fileIter.hasNext())
            {
                const QString filePath = fileIter.next();
                checkNotInProfile(filePath);
                folderFiles.append({parentPath.relativePathOf(Path(filePath)).data(), fileIter.fileInfo().size()});
            }
            std::stable_sort(folderFiles.begin(), folderFiles.end(), [](const auto &left, const auto &right)
            {
                return naturalLessThan(left.first, right.first);
            });
            files.append(folderFiles);
        }

        for (const auto &[name, size] : std::as_const(files))
            fs.add_file(name.toStdString(), size);
    }

    throwIfInterrupted();

    lt::create_torrent newTorrent {fs, m_params.pieceSize, formatFlags(m_params.format)};

    for (const QString &seed : std::as_const(m_params.urlSeeds))
    {
        const QString trimmed = seed.trimmed();
        if (!trimmed.isEmpty())
            newTorrent.add_url_seed(trimmed.toStdString());
    }

    // An empty string separates tiers and adds no tracker: the list a, b, "", c puts a and b in
    // tier 0 and c in tier 1. Two empty strings in a row skip a tier number.
    int tier = 0;
    for (const QString &tracker : std::as_const(m_params.trackers))
    {
        if (tracker.isEmpty())
            ++tier;
        else
            newTorrent.add_tracker(tracker.trimmed().toStdString(), tier);
    }

    const int numPieces = newTorrent.num_pieces();
    lt::error_code ec;
    // The path is the parent folder because the stored names already begin with the source's name.
    // The callback runs per piece, so a stop request waits for about one piece at most, and its
    // exception ends the hashing.
    lt::set_piece_hashes(newTorrent, parentPath.toString().toStdString(), [this, numPieces](const lt::piece_index_t piece)
    {
        throwIfInterrupted();
        reportProgress(static_cast<int>(piece), numPieces);
    }, ec);
    if (ec)
        throw std::runtime_error(ec.message());

    newTorrent.set_creator("Zendrix " ZENDRIX_VERSION_TEXT);
    newTorrent.set_comment(m_params.comment.toStdString().c_str());
    // Like the creator and comment, this must be set before generate(), which builds the entry
    // from the values present at that moment.
    newTorrent.set_priv(m_params.isPrivate);

    throwIfInterrupted();

    lt::entry entry = newTorrent.generate();
    // Written into the info dictionary, so it changes the info hash: the same files with another
    // source text make a different torrent. It has to be in place before the layout check and the
    // save, which both use this entry.
    if (!m_params.source.isEmpty())
        entry["info"]["source"] = m_params.source.toStdString();

    const Path seedPath = contentSavePath(newTorrent, entry, parentPath);
    if (seedPath.isEmpty())
        throw RuntimeError(tr("The new torrent does not describe the source's layout"));

    // The last point at which a stop request counts; from here the file is written and success is
    // reported.
    throwIfInterrupted();

    Path savedPath;
    // Without a valid target path the torrent goes to a temporary file, whose path reaches the
    // receiver in the result.
    if (m_params.torrentFilePath.isValid())
    {
        checkTarget();
        if (const auto result = Utils::IO::saveToFile(m_params.torrentFilePath, entry); !result)
            throw RuntimeError(result.error());
        savedPath = m_params.torrentFilePath;
    }
    else
    {
        const auto result = Utils::IO::saveToTempFile(entry);
        if (!result)
            throw RuntimeError(result.error());
        savedPath = result.value();
    }

    // The piece length is read from the built torrent, so the result reports the one in use.
    const TorrentCreatorResult creatorResult {savedPath, seedPath, newTorrent.piece_length()};
    emit progressUpdated(100);
    emit creationSuccess(creatorResult);
}

void BitTorrent::TorrentCreator::checkNotInProfile(const QString &filePath) const
{
    // Links are resolved first, so a link in the source that leads into a profile folder is
    // refused as well. One such file fails the whole job instead of being left out.
    const Path canonical = canonicalPath(filePath);
    const bool isProfileFile = std::any_of(m_profileFolders.cbegin(), m_profileFolders.cend()
            , [&canonical](const Path &folder) { return isSameOrInside(canonical, folder); });
    if (isProfileFile)
        throw RuntimeError(tr("The source includes the program's own files. Path: \"%1\"").arg(filePath));
}

// The write replaces the target through a temporary file; only an earlier
// .torrent may be replaced, never another file, a folder or a link.
void BitTorrent::TorrentCreator::checkTarget() const
{
    const QFileInfo target {m_params.torrentFilePath.data()};
    // exists() follows links and is false for a dangling one, so the link test is needed to keep
    // such a target from passing as free.
    if (!target.exists() && !target.isSymLink())
        return;

    // isFile() also follows links, so a link to a regular file is refused only by the first test.
    if (target.isSymLink() || !target.isFile())
        throw RuntimeError(tr("The target exists and is not a regular file. Path: \"%1\"")
                .arg(m_params.torrentFilePath.toString()));
    if (!m_params.torrentFilePath.hasExtension(u".torrent"))
        throw RuntimeError(tr("The target exists and is not a .torrent file. Path: \"%1\"")
                .arg(m_params.torrentFilePath.toString()));
}
