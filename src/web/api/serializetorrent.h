#pragma once

#include <QVariantList>
#include <QVariantMap>

namespace BitTorrent
{
    class Torrent;
}

// The record of one torrent that the web API sends in torrents/info and in
// the sync scope: 57 keys, each always present with a fixed type.
QVariantMap serializeTorrent(const BitTorrent::Torrent &torrent);

// The records of a torrent's trackers, in the order of its list.
QVariantList getTrackers(const BitTorrent::Torrent *torrent);
