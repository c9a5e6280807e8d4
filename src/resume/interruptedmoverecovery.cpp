/*
 * Looks at both ends of a recorded move and settles the torrent on one of them. A first pass sorts
 * the files by where they exist and deletes partial copies; what it finds decides between
 * switching the paths to the destination and carrying the arrived files back. Nothing on disk is
 * touched unless the record names a destination other than the source and holds valid metadata.
 * The rename recovery has to run afterwards, since it resolves its names against the save path
 * chosen here.
 */
#include "interruptedmoverecovery.h"

#include <utility>

#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QStringList>

#include "core/fs.h"
#include "core/logger.h"

using namespace Qt::Literals::StringLiterals;

void BitTorrent::InterruptedMoveRecovery::recover(LoadTorrentParams &record)
{
    // Taken out of the record at once, so that every way out below leaves a record without a move.
    const MoveInProgress move = std::exchange(record.moveInProgress, {});
    lt::add_torrent_params &params = record.nativeParams;
    // The engine's save path in the record may be older than the move.
    const Path source = move.source.isEmpty() ? Path(params.save_path) : move.source;
    const Path destination = move.destination;
    if (destination.isEmpty() || (destination == source) || !params.ti || !params.ti->is_valid())
        return;

    // The source holds as the save path until all files prove to have arrived; the early return
    // and the undo below rely on it.
    params.save_path = source.toString().toStdString();

    const lt::file_storage &files = params.ti->files();
    // Where each file of the torrent is on disk below its save path.
    QList<Path> relativePaths;
    for (const lt::file_index_t index : files.file_range())
    {
        // Pad files have no content to look for. Kept files were at the destination beforehand, so
        // their copies there must be neither deleted as partial nor carried back.
        if (files.pad_file_at(index) || move.keptFiles.contains(static_cast<int>(index)))
            continue;

        const auto renamedIter = params.renamed_files.find(index);
        const Path relativePath {(renamedIter != params.renamed_files.end()) ? renamedIter->second : files.file_path(index)};
        // An absolute name does not depend on the save path, so it has no source or destination
        // end.
        if (!relativePath.isAbsolute())
            relativePaths.append(relativePath);
    }
    // The engine's file of the pieces of unwanted files moves along as well.
    relativePaths.append(Path("." + lt::aux::to_hex(params.ti->info_hashes().get_best()) + ".parts"));

    const QString name = record.name.isEmpty() ? QString::fromStdString(params.ti->name()) : record.name;
    QList<Path> arrived;
    bool isAnyLeft = false;
    // With a only at the destination, b at both ends and c at neither, b's copy is deleted, a goes
    // back and c, perhaps never downloaded, has no say.
    for (const Path &relativePath : relativePaths)
    {
        const Path sourcePath = source / relativePath;
        const Path destinationPath = destination / relativePath;
        const bool atSource = Utils::Fs::entryExists(sourcePath);
        const bool atDestination = Utils::Fs::entryExists(destinationPath);
        if (atSource && atDestination)
        {
            // Cut off while it was being copied.
            if (const auto result = Utils::Fs::removeFile(destinationPath); !result)
            {
                LogMsg(tr("Couldn't remove the partial copy of an interrupted torrent move. Torrent: \"%1\". File: \"%2\". Reason: \"%3\"")
                        .arg(name, destinationPath.toString(), result.error()), Log::Warning);
            }
            // Set even if the removal failed: the whole file is still at the source, so the
            // torrent has to stay there.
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

    if (arrived.isEmpty())
        return;

    if (!isAnyLeft && move.keptFiles.isEmpty())
    {
        // Every file had arrived: the move is done.
        params.save_path = destination.toString().toStdString();
        // Under automatic management only the engine's path changes. A context other than these
        // two leaves both of the record's own paths alone too.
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
    for (const Path &relativePath : arrived)
    {
        if (!Utils::Fs::moveFileDurably((destination / relativePath), (source / relativePath)))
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
