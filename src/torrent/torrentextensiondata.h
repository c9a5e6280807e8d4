#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_status.hpp>

// What the engine knows of a torrent at the moment it is added, collected on
// the engine's thread so the torrent object can be built without blocking
// calls. It travels as the client data of the add-torrent parameters. The
// engine's plug-in owns it for the torrent's life, so the torrent object
// moves its contents out once it took them.
struct TorrentExtensionData
{
    std::unique_ptr<lt::torrent_status> status;
    std::vector<lt::announce_entry> trackers;
    std::set<std::string> urlSeeds;
};
