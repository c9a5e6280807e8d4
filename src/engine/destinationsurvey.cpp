/*
 * Walks the torrent's files and compares each one's place below the destination with what is on
 * disk, without changing anything. The folders leading to a file are tested before the file
 * itself, and the first conflict ends the walk, so the list of existing files is complete only
 * when hasConflict() is false.
 */
#include "destinationsurvey.h"

#include <cerrno>
#include <filesystem>
#include <unordered_set>

#include <libtorrent/file_storage.hpp>

DestinationSurvey DestinationSurvey::take(const lt::file_storage &files, const Path &destination)
{
    namespace fs = std::filesystem;

    DestinationSurvey survey;
    const fs::path root {destination.toString().toStdString()};
    std::unordered_set<std::string> seenFolders;
    for (const lt::file_index_t index : files.file_range())
    {
        // Neither kind goes to the destination.
        if (files.pad_file_at(index) || files.file_absolute_path(index))
            continue;

        const fs::path relativePath {files.file_path(index)};
        fs::path folder = root;
        // Stops before the last part, the file name: for "a/b/c.bin" it tests "a" and "a/b" below
        // the destination.
        for (auto partIter = relativePath.begin(); std::next(partIter) != relativePath.end(); ++partIter)
        {
            folder /= *partIter;
            // Files sharing a folder cause only one lookup of it.
            if (!seenFolders.insert(folder.native()).second)
                continue;

            std::error_code ec;
            // Links are followed, so a link to a folder passes as one. A missing folder is no
            // conflict.
            const fs::file_status folderStatus = fs::status(folder, ec);
            if (fs::exists(folderStatus) && !fs::is_directory(folderStatus))
            {
                survey.conflictingFile = static_cast<int>(index);
                survey.conflictError = ENOTDIR;
                survey.conflictOnFolder = true;
                return survey;
            }
        }

        std::error_code ec;
        const fs::file_status fileStatus = fs::status(root / relativePath, ec);
        if (!fs::exists(fileStatus))
            continue;

        // Only a regular file can be taken for the torrent's file (a pipe
        // would block the check that follows).
        if (!fs::is_regular_file(fileStatus))
        {
            survey.conflictingFile = static_cast<int>(index);
            survey.conflictError = fs::is_directory(fileStatus) ? EISDIR : EINVAL;
            return survey;
        }
        survey.existingFiles.append(static_cast<int>(index));
    }
    return survey;
}

bool DestinationSurvey::hasConflict() const
{
    // Index 0 is a real file, so only negative values mean no conflict.
    return conflictingFile >= 0;
}
