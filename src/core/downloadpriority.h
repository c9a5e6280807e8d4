#pragma once

namespace BitTorrent
{
    enum class DownloadPriority : int
    {
        Mixed = -1,
        Ignored = 0,
        Normal = 1,
        High = 6,
        Maximum = 7
    };

    // Clients send priorities as numbers; only the named values are accepted.
    bool isValidDownloadPriority(DownloadPriority priority);
}
