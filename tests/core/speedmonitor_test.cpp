/*
 * Feeds download and upload samples into the monitor and compares the averages with values worked
 * out by hand. The window holds the latest 30 samples, a partly filled one is divided by the
 * samples it has, and a reset empties it.
 */
#include <gtest/gtest.h>

#include "core/speedmonitor.h"

TEST(SpeedMonitor, AveragesTheLatestThirtySamples)
{
    SpeedMonitor monitor;
    EXPECT_EQ(monitor.average().download, 0.0);
    EXPECT_EQ(monitor.average().upload, 0.0);

    monitor.addSample({10, 20});
    monitor.addSample({20, 40});
    // Two samples give (10 + 20) / 2 = 15, not 30 / 30.
    EXPECT_DOUBLE_EQ(monitor.average().download, 15.0);
    EXPECT_DOUBLE_EQ(monitor.average().upload, 30.0);

    monitor.reset();
    // Samples 2..31 survive the 31st; then 33..62 survive two full turns.
    for (qint64 i = 1; i <= 31; ++i)
        monitor.addSample({i, 2 * i});
    // The mean of 2..31 is (2 + 31) / 2 = 16.5; with sample 1 still counted it would be 16.
    EXPECT_DOUBLE_EQ(monitor.average().download, 16.5);
    EXPECT_DOUBLE_EQ(monitor.average().upload, 33.0);

    for (qint64 i = 32; i <= 62; ++i)
        monitor.addSample({i, 2 * i});
    EXPECT_DOUBLE_EQ(monitor.average().download, 47.5);
    EXPECT_DOUBLE_EQ(monitor.average().upload, 95.0);

    monitor.reset();
    EXPECT_EQ(monitor.average().download, 0.0);
    EXPECT_EQ(monitor.average().upload, 0.0);
    monitor.addSample({7, 9});
    EXPECT_DOUBLE_EQ(monitor.average().download, 7.0);
    EXPECT_DOUBLE_EQ(monitor.average().upload, 9.0);
}

TEST(SpeedMonitor, ZerosCountInTheWindowAroundOtherSamples)
{
    SpeedMonitor monitor;
    for (int i = 0; i < 40; ++i)
        monitor.addSample({});
    monitor.addSample({30, 60});
    // The window now holds 29 zeros and the 30, so the average is 30 / 30 = 1.
    EXPECT_DOUBLE_EQ(monitor.average().download, 1.0);
    EXPECT_DOUBLE_EQ(monitor.average().upload, 2.0);

    // The sample leaves the window after 29 more.
    for (int i = 0; i < 29; ++i)
        monitor.addSample({});
    EXPECT_DOUBLE_EQ(monitor.average().download, 1.0);
    monitor.addSample({});
    EXPECT_EQ(monitor.average().download, 0.0);
    EXPECT_EQ(monitor.average().upload, 0.0);

    monitor.addSample({3, 0});
    monitor.addSample({0, 6});
    // 3 / 30 and 6 / 30: the zero half of each sample counts too.
    EXPECT_DOUBLE_EQ(monitor.average().download, 0.1);
    EXPECT_DOUBLE_EQ(monitor.average().upload, 0.2);
}
