#include "filesearcher.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString INCOMPLETE_SUFFIX = u".!zD"_s;

    // Marks each name as found complete, found incomplete (suffixed) or, when
    // asked to, suffixed for creation. True when anything was found.
    bool findInDir(const Path &dirPath, PathList &fileNames, const bool forceAppendExt)
    {
        bool found = false;
        for (Path &fileName : fileNames)
        {
            if ((dirPath / fileName).exists())
            {
                found = true;
            }
            else if ((dirPath / fileName + INCOMPLETE_SUFFIX).exists())
            {
                found = true;
                fileName += INCOMPLETE_SUFFIX;
            }
            else if (forceAppendExt)
            {
                fileName += INCOMPLETE_SUFFIX;
            }
        }
        return found;
    }
}

void FileSearcher::search(const BitTorrent::TorrentID &id, const PathList &originalFileNames
        , const Path &savePath, const Path &downloadPath, const bool forceAppendExt)
{
    Path usedPath = savePath;
    PathList adjustedFileNames = originalFileNames;
    // With a download path in use, new files belong there, so nothing is
    // suffixed while looking in the save path.
    const bool found = findInDir(usedPath, adjustedFileNames, (forceAppendExt && downloadPath.isEmpty()));
    if (!found && !downloadPath.isEmpty())
    {
        usedPath = downloadPath;
        findInDir(usedPath, adjustedFileNames, forceAppendExt);
    }

    emit searchFinished(id, usedPath, adjustedFileNames);
}
