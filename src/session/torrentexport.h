#pragma once

#include "core/path.h"

namespace BitTorrent
{
    class Torrent;

    // Writes the torrent's .torrent file into the folder (made if missing) as
    // "<name>.torrent", or "<name> <n>.torrent" with the first free number: an
    // existing file is never replaced. A failure is logged.
    void exportTorrentFile(const Torrent *torrent, const Path &folderPath);
}
