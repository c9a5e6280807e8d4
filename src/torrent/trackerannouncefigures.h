#pragma once

#include <QString>

#include <libtorrent/time.hpp>

#include "trackerannouncestate.h"

namespace BitTorrent
{
    // What announces to a tracker produced, for one endpoint or summed up
    // for the tracker. Counts of -1 mean "not reported"; zero time points
    // mean "not set" (they are points of the engine's monotonic clock).
    struct TrackerAnnounceFigures
    {
        TrackerAnnounceState state = TrackerAnnounceState::NotContacted;
        QString message;

        int numPeers = -1;
        int numSeeds = -1;
        int numLeeches = -1;
        int numDownloaded = -1;

        lt::time_point nextAnnounceTime {};
        lt::time_point minAnnounceTime {};
    };
}
