#pragma once

#include <QString>

#include <libtorrent/time.hpp>

#include "trackerannouncestate.h"

namespace BitTorrent
{
    // One tracker as seen from one local listen endpoint for one protocol
    // version. Counts of -1 mean "not reported"; zero time points mean "not
    // set" (they are points of the engine's monotonic clock).
    struct TrackerEndpointStatus
    {
        QString name;
        int btVersion = 1;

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
