/*
 * Renames a file or a folder in a torrent's file list. Both renames first check the paths, then
 * scan the whole list for the source and for a clash, and only then call the rename by index, so a
 * request refused by these checks has changed nothing. Refusals are thrown as RuntimeError.
 */
#include "abstractfilestorage.h"

#include <QCoreApplication>

#include <QStringList>

#include "core/exceptions.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    QString tr(const char *text)
    {
        return QCoreApplication::translate("AbstractFileStorage", text);
    }

    // Only the new path is held to the strict rules; the old one just has to be valid, as it must
    // match an entry anyway.
    void checkPaths(const Path &oldPath, const Path &newPath)
    {
        if (!oldPath.isValid())
            throw RuntimeError(tr("The old path is invalid: '%1'.").arg(oldPath.toString()));
        if (!newPath.isValid())
            throw RuntimeError(tr("The new path is invalid: '%1'.").arg(newPath.toString()));
        if (newPath.isAbsolute())
            throw RuntimeError(tr("Absolute path isn't allowed: '%1'.").arg(newPath.toString()));
        // A "." or ".." step would name the torrent's folder itself or one outside it.
        if (!BitTorrent::isSafeRelativePath(newPath))
            throw RuntimeError(tr("The new path is invalid: '%1'.").arg(newPath.toString()));
    }
}

bool BitTorrent::isSafeRelativePath(const Path &path)
{
    if (path.isAbsolute())
        return false;

    // Whole parts are compared: "a/../b" is refused, while "a/..b" passes.
    const QStringList parts = path.data().split(u'/');
    return !parts.contains(u".."_s) && !parts.contains(u"."_s);
}

void BitTorrent::AbstractFileStorage::renameFile(const Path &oldPath, const Path &newPath)
{
    checkPaths(oldPath, newPath);

    int renamingFileIndex = -1;
    for (int i = 0; i < filesCount(); ++i)
    {
        const Path path = filePath(i);
        // The source is tested first, so renaming a file to its own name is no clash. The scan
        // goes on after a match because a clash may come later.
        if ((renamingFileIndex < 0) && (path == oldPath))
            renamingFileIndex = i;
        else if (path == newPath)
            throw RuntimeError(tr("The file already exists: '%1'.").arg(newPath.toString()));
    }

    if (renamingFileIndex < 0)
        throw RuntimeError(tr("No such file: '%1'.").arg(oldPath.toString()));

    renameFile(renamingFileIndex, newPath);
}

void BitTorrent::AbstractFileStorage::renameFolder(const Path &oldFolderPath, const Path &newFolderPath)
{
    checkPaths(oldFolderPath, newFolderPath);

    QList<int> renamingFileIndexes;
    renamingFileIndexes.reserve(filesCount());
    for (int i = 0; i < filesCount(); ++i)
    {
        const Path path = filePath(i);
        if (path.hasAncestor(oldFolderPath))
            renamingFileIndexes.append(i);
        else if (path.hasAncestor(newFolderPath))
            throw RuntimeError(tr("The folder already exists: '%1'.").arg(newFolderPath.toString()));
    }

    if (renamingFileIndexes.isEmpty())
        throw RuntimeError(tr("No such folder: '%1'.").arg(oldFolderPath.toString()));

    for (const int index : renamingFileIndexes)
    {
        // Keeps the subfolders: renaming "a" to "b" turns "a/sub/x" into "b/sub/x".
        const Path newFilePath = newFolderPath / oldFolderPath.relativePathOf(filePath(index));
        renameFile(index, newFilePath);
    }
}
