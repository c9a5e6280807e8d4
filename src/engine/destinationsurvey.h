#pragma once

#include <libtorrent/fwd.hpp>

#include <QList>

#include "core/path.h"

// What a storage move would meet at its destination: an entry of the wrong
// kind (a folder where a file belongs, or the reverse) stops the move; the
// files already there are kept or replaced, as the move says.
struct DestinationSurvey
{
    // Looks at every place of the torrent's files (by their names on disk)
    // below the destination; stops at the first conflict.
    static DestinationSurvey take(const lt::file_storage &files, const Path &destination);

    bool hasConflict() const;

    // The engine's index of the file that cannot be placed, -1 when all can.
    int conflictingFile = -1;
    // Why, as an errno value.
    int conflictError = 0;
    // Whether a folder on the way to the file is what cannot be made.
    bool conflictOnFolder = false;
    // The engine's indexes of the files already there.
    QList<int> existingFiles;
};
