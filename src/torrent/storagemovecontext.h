#pragma once

namespace BitTorrent
{
    // Which of a torrent's paths a storage move serves; handed back to the
    // torrent when the move ends.
    enum class StorageMoveContext
    {
        AdjustLocation = 0,
        ChangeSavePath = 1,
        ChangeDownloadPath = 2
    };
}
