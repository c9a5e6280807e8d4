#include <chrono>

#include <gtest/gtest.h>

#include <libtorrent/torrent_status.hpp>

#include "torrent/enginestatus.h"

using namespace BitTorrent;
using std::chrono::seconds;

namespace
{
    EngineStatus statusWith(seconds active, seconds finished)
    {
        lt::torrent_status status;
        status.active_duration = active;
        status.finished_duration = finished;
        return EngineStatus(status);
    }
}

// The engine may report a torrent as seeding for longer than it has been
// active (two counters, each rounded on its own); the seeding time shown and
// used for the seeding limit never exceeds the active time.
TEST(EngineStatusTest, SeedingTimeNeverExceedsActiveTime)
{
    const struct
    {
        seconds active;
        seconds finished;
        seconds expected;
    } cases[] = {
        {seconds(34), seconds(36), seconds(34)},
        {seconds(34), seconds(30), seconds(30)},
        {seconds(0), seconds(5), seconds(0)},
        {seconds(100), seconds(100), seconds(100)},
        {seconds(0), seconds(0), seconds(0)},
    };
    for (const auto &c : cases)
    {
        const EngineStatus status = statusWith(c.active, c.finished);
        EXPECT_EQ(status.finished_duration, c.expected) << c.active.count() << "/" << c.finished.count();
        EXPECT_EQ(status.active_duration, c.active);
    }
}
