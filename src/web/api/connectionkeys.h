#pragma once

#include "preferencekey.h"

namespace PreferenceKeyGroups
{
    // Listening ports and connection limits, I2P, the proxy, IP filtering,
    // speed limits and their schedule, the BitTorrent protocol options,
    // queueing, share limits and added trackers, in the order they are applied.
    PreferenceKeys connectionKeys();
}
