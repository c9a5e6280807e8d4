/*
 * Resets a whole tracker record, its URL and tier included.
 */
#include "trackerentrystatus.h"

namespace BitTorrent
{
    void TrackerEntryStatus::clear()
    {
        *this = TrackerEntryStatus();
    }
}
