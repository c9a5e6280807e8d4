#pragma once

#include <QVariantList>

namespace BitTorrent
{
    class Torrent;
}

// The records of a torrent's trackers, in the order of its list.
QVariantList getTrackers(const BitTorrent::Torrent *torrent);
