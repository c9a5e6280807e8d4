#pragma once

#include <QtGlobal>

#include "core/path.h"

namespace BitTorrent
{
    // A path that stays inside the folder it is relative to and names
    // something below it: not absolute, without a "." or ".." step.
    bool isSafeRelativePath(const Path &path);

    // The files of a torrent as far as renaming needs them. The checked
    // renames by path are built on the four primitives, so every storage
    // gets the same checks and messages.
    class AbstractFileStorage
    {
    public:
        virtual ~AbstractFileStorage() = default;

        virtual int filesCount() const = 0;
        virtual Path filePath(int index) const = 0;
        virtual qlonglong fileSize(int index) const = 0;
        virtual void renameFile(int index, const Path &newPath) = 0;

        // Both throw RuntimeError with a message for the user on a bad request.
        void renameFile(const Path &oldPath, const Path &newPath);
        void renameFolder(const Path &oldFolderPath, const Path &newFolderPath);
    };
}
