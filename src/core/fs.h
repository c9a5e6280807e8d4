#pragma once

#include <QDateTime>
#include <QString>

#include "core/expected.h"
#include "core/path.h"

namespace Utils::Fs
{
    bool isRegularFile(const Path &path);
    bool isDir(const Path &path);
    // A folder: whether a file can be made in it (tried, not guessed from
    // permission bits, which the superuser passes even where nothing can be
    // made, as in /proc). Otherwise whether the file may be written.
    bool isWritable(const Path &path);
    QDateTime lastModified(const Path &path);
    Path toAbsolutePath(const Path &path);
    Path homePath();
    // -1 when the volume cannot be read.
    qint64 freeDiskSpaceOnPath(const Path &path);
    bool isNetworkFileSystem(const Path &path);

    // The program's own temporary folder: a private (0700) folder named
    // ".Zendrix-" plus random characters in the system temporary folder, made
    // on first use and made again if it has gone. Empty when no folder can be
    // made there.
    Path tempPath();

    bool mkdir(const Path &dirPath);
    bool mkpath(const Path &dirPath);
    bool rmdir(const Path &dirPath);
    void removeDirRecursively(const Path &path);
    bool renameFile(const Path &from, const Path &to);
    // Whether anything holds the name: a symbolic link counts as itself (it
    // is not followed, so a dangling one counts too).
    bool entryExists(const Path &path);
    // Gives the file the new name, making the new name's folders, and makes
    // the new name durable before answering; across file systems the file is
    // copied durably and the original goes once the copy's name is on disk.
    // Whatever held the new name is replaced.
    bool moveFileDurably(const Path &from, const Path &to);
    // Copies a regular file (never through a symbolic link) to a fresh name
    // beside the target, makes it durable and only then gives it the target's
    // name, replacing what held it: a target that exists is complete.
    bool copyFileDurably(const Path &from, const Path &to);
    // Makes the folder's entries (files made, renamed or removed in it)
    // durable; the files' own data is synced by whoever wrote them.
    bool syncFolder(const Path &dirPath);
    // Never overwrites an existing target.
    bool copyFile(const Path &from, const Path &to);
    // A file that is already gone counts as removed.
    nonstd::expected<void, QString> removeFile(const Path &path);
    nonstd::expected<void, QString> moveFileToTrash(const Path &path);
    // Removes the folder and its sub-folders from the deepest up wherever they
    // hold nothing but junk files (thumbnail caches, desktop settings, backup
    // files ending in "~"). True when the folder is gone afterwards.
    bool smartRemoveEmptyFolderTree(const Path &path);

    // Every run of characters that file systems refuse becomes one pad.
    QString toValidFileName(const QString &name, const QString &pad);
    // As above, but "/" and backslash are kept so that sub-folders survive.
    Path toValidPath(const QString &name, const QString &pad);
}
