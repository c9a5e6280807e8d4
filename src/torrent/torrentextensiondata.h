#pragma once

#include <set>
#include <string>
#include <vector>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_status.hpp>

// What the engine knows of a torrent at the moment it is added, collected on
// the engine's thread so the torrent object can be built without blocking
// calls. It travels as the client data of the add-torrent parameters.
struct TorrentExtensionData
{
    lt::torrent_status status;
    std::vector<lt::announce_entry> trackers;
    std::set<std::string> urlSeeds;
};
