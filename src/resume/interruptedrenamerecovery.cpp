/*
 * Finds out which of its two names each recorded file has on disk, finishes the rename where only
 * the old name exists, and puts the outcome into the engine's map of renamed files. All names are
 * resolved below the save path, so an interrupted move must be settled first. A finished rename is
 * followed by a clean-up of the folders it emptied.
 */
#include "interruptedrenamerecovery.h"

#include <utility>

#include <libtorrent/torrent_info.hpp>

#include "core/fs.h"
#include "core/logger.h"
#include "torrent/abstractfilestorage.h"

namespace
{
    // Folders the file left behind go when they are empty, as after a rename
    // done by the engine.
    void removeEmptyParents(const Path &root, const Path &from, const Path &to)
    {
        // For a/b/f renamed to a/c/f the common folder is a, so a/b is tried and the walk stops at
        // a. It goes from the deepest folder upwards, because a parent can only be empty once its
        // child is gone.
        Path parent = from.parentPath();
        const Path common = Path::commonPath(parent, to.parentPath());
        while (!parent.isEmpty() && (parent != common))
        {
            Utils::Fs::rmdir(root / parent);
            parent = parent.parentPath();
        }
    }
}

void BitTorrent::InterruptedRenameRecovery::recover(LoadTorrentParams &record)
{
    const QList<RenameInProgress> renames = std::exchange(record.renamesInProgress, {});
    lt::add_torrent_params &params = record.nativeParams;
    if (renames.isEmpty() || !params.ti || !params.ti->is_valid())
        return;

    const lt::file_storage &files = params.ti->files();
    const Path root {params.save_path};
    const QString name = record.name.isEmpty() ? QString::fromStdString(params.ti->name()) : record.name;
    // Settled in recorded order: a later rename sees the disk as the earlier ones left it, and for
    // a repeated index the last one decides the name.
    for (const RenameInProgress &rename : renames)
    {
        // The names come from a file on disk: they stay below the save path.
        if ((rename.nativeIndex >= files.num_files()) || !isSafeRelativePath(rename.from)
                || !isSafeRelativePath(rename.to))
        {
            continue;
        }

        const lt::file_index_t index {rename.nativeIndex};
        if (files.pad_file_at(index))
            continue;

        const Path from = root / rename.from;
        const Path to = root / rename.to;
        const bool atFrom = Utils::Fs::entryExists(from);
        const bool atTo = Utils::Fs::entryExists(to);
        // Stands for the two cases without a branch below: only the new name exists, so the engine
        // had done its part, or neither exists, and a file not on disk yet simply takes the new
        // name.
        Path nameOnDisk = rename.to;
        if (atFrom && !atTo)
        {
            if (Utils::Fs::moveFileDurably(from, to))
            {
                removeEmptyParents(root, rename.from, rename.to);
                LogMsg(tr("Finished an interrupted file rename. Torrent: \"%1\". File: \"%2\"")
                        .arg(name, rename.to.toString()));
            }
            else
            {
                nameOnDisk = rename.from;
                LogMsg(tr("Couldn't finish an interrupted file rename: the file keeps its name. Torrent: \"%1\". File: \"%2\"")
                        .arg(name, rename.from.toString()), Log::Warning);
            }
        }
        else if (atFrom && atTo)
        {
            // Something else holds the new name: the torrent's file is the old one.
            nameOnDisk = rename.from;
            LogMsg(tr("Couldn't finish an interrupted file rename: the new name is taken. Torrent: \"%1\". File: \"%2\"")
                    .arg(name, rename.to.toString()), Log::Warning);
        }

        // Set also when the disk needed no change, as the map in the record may still hold the
        // earlier name.
        params.renamed_files[index] = nameOnDisk.toString().toStdString();
    }
}
