/*
 * Settles a torrent move that was cut off, judging by which files are at the source and which at
 * the destination. If everything arrived and no files were kept there, the record is pointed at
 * the destination; otherwise the files that arrived are brought back to the source. Moving back
 * tries a rename first and falls back to a durable copy between file systems.
 */
#include "interruptedmoverecovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include "core/fs.h"
#include "core/logger.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Uses lstat, so a dangling symbolic link still counts as an entry, while a failed lookup
    // counts as absent.
    bool entryExists(const Path &path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path.data()).constData(), &info) == 0;
    }

    // A symbolic link is not followed and so is not regular; copyInto refuses it, along with
    // folders and pipes.
    bool isRegularFile(const Path &path)
    {
        struct stat info {};
        return (::lstat(QFile::encodeName(path.data()).constData(), &info) == 0) && S_ISREG(info.st_mode);
    }

    // Copies the file to a fresh name beside the target, makes it durable and
    // only then gives it the target's name: a target that exists is complete.
    bool copyInto(const Path &from, const Path &to)
    {
        QFile source {from.data()};
        if (!isRegularFile(from) || !source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;

        // Created in the target's own folder because the final rename works only within one file
        // system.
        QTemporaryFile target {to.parentPath().data() + u"/.zdx-restore-XXXXXX"_s};
        if (!target.open())
            return false;

        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        while (true)
        {
            const qint64 count = source.read(buffer.data(), buffer.size());
            // On this and the other early returns the temporary file deletes itself, so no partial
            // copy remains.
            if (count < 0)
                return false;
            if (count == 0)
                break;
            if (target.write(buffer.constData(), count) != count)
                return false;
        }
        // flush() hands Qt's buffer to the system and fsync() forces it to disk. Both must precede
        // the rename, or a crash could leave the final name on incomplete data.
        if (!target.flush() || (::fsync(target.handle()) != 0))
            return false;

        if (::rename(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(to.data()).constData()) != 0)
            return false;
        // The file now belongs under the target's name; otherwise the destructor would still try
        // to delete the temporary one.
        target.setAutoRemove(false);
        return true;
    }

    // Puts a file that had arrived at the destination back at the source.
    bool moveBack(const Path &from, const Path &to)
    {
        if (!Utils::Fs::mkpath(to.parentPath()))
            return false;
        if (::rename(QFile::encodeName(from.data()).constData(), QFile::encodeName(to.data()).constData()) == 0)
            return true;
        // EXDEV means the two places are on different file systems, the one failure that copying
        // can get round.
        if (errno != EXDEV)
            return false;
        if (!copyInto(from, to))
            return false;
        // The copy's name must be on disk before the original goes.
        Utils::Fs::syncFolder(to.parentPath());
        return Utils::Fs::removeFile(from).has_value();
    }
}

void BitTorrent::InterruptedMoveRecovery::recover(LoadTorrentParams &record)
{
    // Clears the marker in the record while reading it, so the same move is not settled twice,
    // even when the function returns early.
    const MoveInProgress move = std::exchange(record.moveInProgress, {});
    lt::add_torrent_params &params = record.nativeParams;
    // The engine's save path in the record may be older than the move.
    const Path source = move.source.isEmpty() ? Path(params.save_path) : move.source;
    const Path destination = move.destination;
    // Without valid metadata the file list is unknown, and the save path is left as it was.
    if (destination.isEmpty() || (destination == source) || !params.ti || !params.ti->is_valid())
        return;

    // Set up front, so the source holds for every outcome except a finished move, which overwrites
    // it below.
    params.save_path = source.toString().toStdString();

    const lt::file_storage &files = params.ti->files();
    // Where each file of the torrent is on disk below its save path.
    QList<Path> relativePaths;
    for (const lt::file_index_t index : files.file_range())
    {
        // Kept files were at the destination before the move. Seen at both places, they would be
        // taken for partial copies and deleted, so they are left out.
        if (files.pad_file_at(index) || move.keptFiles.contains(static_cast<int>(index)))
            continue;

        const auto renamedIter = params.renamed_files.find(index);
        // A renamed file is on disk under its new name, not the one in the metadata. Absolute
        // names do not depend on the save path and did not move.
        const Path relativePath {(renamedIter != params.renamed_files.end()) ? renamedIter->second : files.file_path(index)};
        if (!relativePath.isAbsolute())
            relativePaths.append(relativePath);
    }
    // The engine's file of the pieces of unwanted files moves along as well.
    relativePaths.append(Path("." + lt::aux::to_hex(params.ti->info_hashes().get_best()) + ".parts"));

    const QString name = record.name.isEmpty() ? QString::fromStdString(params.ti->name()) : record.name;
    QList<Path> arrived;
    bool isAnyLeft = false;
    for (const Path &relativePath : relativePaths)
    {
        const Path sourcePath = source / relativePath;
        const Path destinationPath = destination / relativePath;
        const bool atSource = entryExists(sourcePath);
        const bool atDestination = entryExists(destinationPath);
        if (atSource && atDestination)
        {
            // Cut off while it was being copied.
            if (const auto result = Utils::Fs::removeFile(destinationPath); !result)
            {
                LogMsg(tr("Couldn't remove the partial copy of an interrupted torrent move. Torrent: \"%1\". File: \"%2\". Reason: \"%3\"")
                        .arg(name, destinationPath.toString(), result.error()), Log::Warning);
            }
            isAnyLeft = true;
        }
        else if (atDestination)
        {
            arrived.append(relativePath);
        }
        else if (atSource)
        {
            isAnyLeft = true;
        }
    }

    // Nothing is at the destination alone, so the source already has whatever there is.
    if (arrived.isEmpty())
        return;

    // Kept files rule out finishing, since their counterparts were left at the source. A file
    // still at the source does too: with "a" arrived and "b" at both places, b's copy is dropped
    // above and "a" goes back below.
    if (!isAnyLeft && move.keptFiles.isEmpty())
    {
        // Every file had arrived: the move is done.
        params.save_path = destination.toString().toStdString();
        // With automatic management on, only the engine's save path changes and the record's own
        // folders stay as they are.
        if (!record.useAutoTMM)
        {
            if (move.context == StorageMoveContext::ChangeSavePath)
                record.savePath = destination;
            else if (move.context == StorageMoveContext::ChangeDownloadPath)
                record.downloadPath = destination;
        }
        LogMsg(tr("Finished an interrupted torrent move. Torrent: \"%1\". Location: \"%2\"")
                .arg(name, destination.toString()));
        return;
    }

    QStringList stranded;
    // A failure does not stop the loop, so as many files as possible return; the rest are named in
    // the log.
    for (const Path &relativePath : arrived)
    {
        if (!moveBack((destination / relativePath), (source / relativePath)))
            stranded.append((destination / relativePath).toString());
    }

    if (stranded.isEmpty())
    {
        LogMsg(tr("Undid an interrupted torrent move. Torrent: \"%1\". Location: \"%2\"")
                .arg(name, source.toString()));
    }
    else
    {
        LogMsg(tr("Couldn't undo an interrupted torrent move: these files stay at the destination. Torrent: \"%1\". Location: \"%2\". Files: \"%3\"")
                .arg(name, source.toString(), stranded.join(u"\", \""_s)), Log::Critical);
    }
}
