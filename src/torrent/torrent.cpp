/*
 * Derives a torrent's identifier from its info hash at each call.
 */
#include "torrent.h"

BitTorrent::TorrentID BitTorrent::Torrent::id() const
{
    return infoHash().toTorrentID();
}
