/*
 * Removes a torrent's files one by one, by deletion or to the trash, then clears empty folders
 * under their common root. A skipped name or a failed removal does not stop the rest, and the job
 * ends with one signal carrying the first error.
 */
#include "torrentcontentremover.h"

#include <QCoreApplication>

#include "core/fs.h"
#include "torrent/abstractfilestorage.h"

using namespace BitTorrent;

void TorrentContentRemover::performJob(const QString &torrentName, const Path &basePath, const PathList &fileNames
        , const TorrentContentRemoveOption option)
{
    QString errorMessage;
    const auto noteError = [&errorMessage](const QString &error)
    {
        if (errorMessage.isEmpty())
            errorMessage = error;
    };

    if (!fileNames.isEmpty())
    {
        const auto removeOperation = (option == TorrentContentRemoveOption::MoveToTrash)
                ? &Utils::Fs::moveFileToTrash : &Utils::Fs::removeFile;

        PathList removedNames;
        removedNames.reserve(fileNames.size());
        for (const Path &fileName : fileNames)
        {
            // The names come from the torrent's metadata and from renames:
            // nothing may lead the removal out of the torrent's folder.
            if (basePath.isEmpty() || fileName.isEmpty() || !isSafeRelativePath(fileName))
            {
                noteError(QCoreApplication::translate("BitTorrent::TorrentContentRemover"
                        , "Skipped a file outside the torrent's folder: \"%1\"").arg(fileName.toString()));
                continue;
            }

            // Recorded before the removal and whatever its outcome, while skipped names never get
            // here. The folder cleanup below thus works only from names that passed the check.
            removedNames.append(fileName);
            if (const auto result = removeOperation(basePath / fileName); !result)
                noteError(result.error());
        }

        if (const Path rootFolder = Path::findRootFolder(removedNames); !rootFolder.isEmpty())
            Utils::Fs::smartRemoveEmptyFolderTree(basePath / rootFolder);
    }

    // Sent for an empty file list too, so the receiver gets its answer even when nothing had to be
    // removed.
    emit jobFinished(torrentName, errorMessage);
}
