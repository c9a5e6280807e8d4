/*
 * Feeds SessionStatistics with made-up engine reports and checks the status it derives from them.
 * A report is a timestamp in microseconds plus a vector of counters, whose positions come from
 * metricIndex(). Totals and rates depend on the previous report, so the order and spacing of the
 * update() calls are part of each test. All-time totals also pass through the settings store,
 * which the fixture starts first.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <libtorrent/time.hpp>

#include <gtest/gtest.h>

#include "session/sessionstatistics.h"
#include "support/tempprofile.h"

using namespace BitTorrent;

namespace
{
    // Engine reports made from counters the test sets by name.
    class SessionStatisticsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The store must run before a SessionStatistics is created, because all-time totals
            // are carried over through it.
            m_profile.startStore();
            m_start = lt::total_microseconds(lt::clock_type::now().time_since_epoch());
        }

        // Builds a vector long enough for the highest metric index, so each metric has a slot.
        // Metrics not listed are 0, which the statistics see as a counter that reads zero. The
        // indexes must not be negative.
        static std::vector<std::int64_t> counters(const SessionStatistics &stats
                , const std::vector<std::pair<SessionStatistics::Metric, std::int64_t>> &values)
        {
            int maxIndex = 0;
            for (int metric = 0; metric < SessionStatistics::MetricCount; ++metric)
                maxIndex = std::max(maxIndex, stats.metricIndex(static_cast<SessionStatistics::Metric>(metric)));

            std::vector<std::int64_t> result(static_cast<std::size_t>(maxIndex) + 1, 0);
            for (const auto &[metric, value] : values)
                result[static_cast<std::size_t>(stats.metricIndex(metric))] = value;
            return result;
        }

        std::int64_t secondsAfterStart(const double seconds) const
        {
            // Turns seconds into microseconds, so 3 lies 3000000 after the start.
            return m_start + static_cast<std::int64_t>(seconds * 1000000);
        }

        TempProfile m_profile;
        std::int64_t m_start = 0;
    };
}

TEST_F(SessionStatisticsTest, RatesAreGrowthPerSecondAndTotalsOnlyGrow)
{
    SessionStatistics stats;
    // Checked first, since counters() uses these indexes as vector positions.
    for (int metric = 0; metric < SessionStatistics::MetricCount; ++metric)
        ASSERT_GE(stats.metricIndex(static_cast<SessionStatistics::Metric>(metric)), 0);

    ASSERT_TRUE(stats.update(secondsAfterStart(1), counters(stats, {{SessionStatistics::NetRecvPayloadBytes, 1000}
            , {SessionStatistics::NetRecvBytes, 2000}, {SessionStatistics::NetRecvIPOverheadBytes, 100}
            , {SessionStatistics::PeerNumPeersConnected, 3}}), 0));
    EXPECT_EQ(stats.status().totalPayloadDownload, 1000);
    // IP overhead counts towards the total: 2000 + 100 = 2100. The payload figure leaves it out.
    EXPECT_EQ(stats.status().totalDownload, 2100);
    EXPECT_EQ(stats.status().allTimeDownload, 2100);
    EXPECT_EQ(stats.status().peersCount, 3);

    // Two seconds later: the rates are the growth divided by the time.
    ASSERT_TRUE(stats.update(secondsAfterStart(3), counters(stats, {{SessionStatistics::NetRecvPayloadBytes, 3000}
            , {SessionStatistics::NetRecvBytes, 4000}, {SessionStatistics::NetRecvIPOverheadBytes, 100}}), 0));
    // Payload grew from 1000 to 3000 in two seconds, and the total from 2100 to 4100, so both
    // rates are 2000 / 2 = 1000.
    EXPECT_EQ(stats.status().payloadDownloadRate, 1000);
    EXPECT_EQ(stats.status().downloadRate, 1000);
    EXPECT_EQ(stats.status().totalDownload, 4100);

    // A clock set back: the report is ignored until the clock passes the last one.
    EXPECT_FALSE(stats.update(secondsAfterStart(2), counters(stats, {{SessionStatistics::NetRecvBytes, 9000}}), 0));
    // The 9000 of the refused report must leave no trace.
    EXPECT_EQ(stats.status().totalDownload, 4100);

    // Counters that went down (an engine restarted) leave the totals where they were.
    ASSERT_TRUE(stats.update(secondsAfterStart(4), counters(stats, {{SessionStatistics::NetRecvBytes, 10}}), 0));
    EXPECT_EQ(stats.status().totalDownload, 4100);
    EXPECT_EQ(stats.status().allTimeDownload, 4100);
}

// Saves from one object and continues in another, as two runs of the program would.
TEST_F(SessionStatisticsTest, AllTimeTotalsContinueAfterARestart)
{
    {
        // The inner scope destroys the first object before the second is created.
        SessionStatistics stats;
        ASSERT_TRUE(stats.update(secondsAfterStart(1), counters(stats, {{SessionStatistics::NetRecvBytes, 5000}
                , {SessionStatistics::NetSentBytes, 700}}), 0));
        stats.save();
    }

    SessionStatistics stats;
    ASSERT_TRUE(stats.update(secondsAfterStart(2), counters(stats, {{SessionStatistics::NetRecvBytes, 40}}), 0));
    // The new engine counts from zero again, so its 40 is added to the saved 5000. Upload has no
    // new bytes and stays at 700.
    EXPECT_EQ(stats.status().allTimeDownload, 5040);
    EXPECT_EQ(stats.status().allTimeUpload, 700);
}
