#pragma once

namespace BitTorrent
{
    // Shared by the tracker records and their endpoint records; Disabled is
    // never taken by either, it is kept for switched-off peer sources.
    enum class TrackerAnnounceState
    {
        Disabled = 0,
        NotContacted = 1,
        Working = 2,
        Updating = 3,
        NotWorking = 4,
        TrackerError = 5,
        Unreachable = 6
    };
}
