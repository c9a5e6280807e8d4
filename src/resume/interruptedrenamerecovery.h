#pragma once

#include <QCoreApplication>

#include "torrent/loadtorrentparams.h"

namespace BitTorrent
{
    // Settles the file renames a torrent's record names as under way (the
    // program was killed before the engine's answer was stored), before the
    // torrent is loaded. A rename is recorded before the engine is asked, and
    // it was acknowledged then: one the engine had not carried out yet is
    // carried out here, so the torrent and the disk agree on the new name.
    // Where that cannot be done the torrent keeps the name the file has.
    class InterruptedRenameRecovery
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::InterruptedRenameRecovery)

    public:
        // Clears the record's renames and sets the engine's name of each
        // renamed file to where the file is.
        static void recover(LoadTorrentParams &record);
    };
}
