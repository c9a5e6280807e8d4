#pragma once

#include "core/path.h"

namespace BitTorrent
{
    // A file rename sent to the engine and not yet seen to end. The names are
    // the file's names on disk, relative to the torrent's save path.
    struct RenameInProgress
    {
        // The engine's index of the file.
        int nativeIndex = -1;
        Path from;
        Path to;
    };
}
