#pragma once

#include <QCoreApplication>

#include "torrent/loadtorrentparams.h"

namespace BitTorrent
{
    // Puts the content of a torrent whose storage move was cut off (the
    // program was killed during it) in one place again, before the torrent
    // is loaded. The engine moves file by file, copying where it cannot
    // rename; a file found at both ends was being copied, so the copy at the
    // destination is a partial one and goes (unless the file was at the
    // destination before the move began). When every file had arrived the
    // move counts as done; otherwise the files that had arrived go back.
    class InterruptedMoveRecovery
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::InterruptedMoveRecovery)

    public:
        // Clears the record's move and sets its paths to where the content is.
        static void recover(LoadTorrentParams &record);
    };
}
