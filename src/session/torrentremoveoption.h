#pragma once

namespace BitTorrent
{
    // Whether removing a torrent takes its downloaded files along.
    enum class TorrentRemoveOption
    {
        KeepContent = 0,
        RemoveContent = 1
    };
}
