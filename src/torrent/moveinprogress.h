#pragma once

#include <QList>

#include "core/path.h"
#include "torrent/storagemovecontext.h"

namespace BitTorrent
{
    // A storage move of the content that began and was not seen to end.
    struct MoveInProgress
    {
        Path source;
        // Empty when no move is under way.
        Path destination;
        StorageMoveContext context = StorageMoveContext::AdjustLocation;
        // The engine's indexes of the files that were at the destination
        // before the move began: they are not the torrent's copies.
        QList<int> keptFiles;
    };
}
