/*
 * Checks the figures that ServerState derives, the ratio, the disk overload and the connection
 * status, and then the whole record built from a Source. The first three tests pass plain
 * arguments to static functions, so they need no running session. The last one fills a few fields
 * of a Source, leaves the others at their defaults, and looks at both the value and the QVariant
 * kind of what make() returns.
 */
#include <gtest/gtest.h>

#include "web/api/serverstate.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    struct RatioCase
    {
        qint64 allTimeDownload;
        qint64 allTimeUpload;
        QString expected;
    };

    TEST(ServerStateTest, GlobalRatioIsCutToTwoDecimalsAndDashWithoutBothTotals)
    {
        // The ratio is upload over download, so {3, 2} is 0.666..., which rounding would turn into
        // 0.67.
        const RatioCase cases[] {
            {0, 0, u"-"_s},
            {0, 500, u"-"_s},       // uploaded only: no infinite ratio
            {500, 0, u"-"_s},
            {3, 1, u"0.33"_s},
            {3, 2, u"0.66"_s},      // cut, not rounded
            {2, 5, u"2.50"_s},
            {1, 1, u"1.00"_s},
        };
        for (const RatioCase &c : cases)
        {
            EXPECT_EQ(ServerState::globalRatio(c.allTimeDownload, c.allTimeUpload), c.expected)
                    << c.allTimeDownload << ' ' << c.allTimeUpload;
        }
    }

    TEST(ServerStateTest, DiskOverloadIsTheShareOfPeersWaiting)
    {
        // An empty queue gives a bare 0 with no decimals, while a share above zero carries two.
        EXPECT_EQ(ServerState::diskOverload(0, 10), u"0"_s);
        EXPECT_EQ(ServerState::diskOverload(3, 0), u"0"_s);     // a queue but no connected peers
        EXPECT_EQ(ServerState::diskOverload(1, 3), u"33.33"_s);
        EXPECT_EQ(ServerState::diskOverload(2, 3), u"66.66"_s);
        EXPECT_EQ(ServerState::diskOverload(4, 4), u"100.00"_s);
    }

    TEST(ServerStateTest, ConnectionStatus)
    {
        // When the first flag is false it decides alone; the second only tells firewalled from
        // connected.
        EXPECT_EQ(ServerState::connectionStatus(false, true), u"disconnected"_s);
        EXPECT_EQ(ServerState::connectionStatus(false, false), u"disconnected"_s);
        EXPECT_EQ(ServerState::connectionStatus(true, false), u"firewalled"_s);
        EXPECT_EQ(ServerState::connectionStatus(true, true), u"connected"_s);
    }

    TEST(ServerStateTest, RecordHoldsTheTwentyTwoFiguresWithTheirKinds)
    {
        ServerState::Source source;
        source.status.payloadDownloadRate = 11;
        // More than 2^32, so a total squeezed through 32 bits on the way would come out different.
        source.status.totalPayloadDownload = 5'000'000'000;
        source.status.allTimeDownload = 3;
        source.status.allTimeUpload = 2;
        source.status.peersCount = 4;
        // One waiting job over four peers gives the 25.00 expected below for the write cache; the
        // read queue keeps its default.
        source.status.diskWriteQueue = 1;
        source.cacheStatus.totalUsedBuffers = 3;
        source.downloadSpeedLimit = 10240;
        source.lastExternalIPv4Address = u"192.0.2.7"_s;
        source.isListening = true;

        const QVariantMap state = ServerState::make(source);
        EXPECT_EQ(state.size(), 22);
        // toLongLong() would convert an int or a text as well, so the kind has to be checked apart
        // from the value.
        EXPECT_EQ(state.value(u"dl_info_speed"_s).userType(), QMetaType::LongLong);
        EXPECT_EQ(state.value(u"dl_info_data"_s).toLongLong(), 5'000'000'000);
        EXPECT_EQ(state.value(u"dl_rate_limit"_s).userType(), QMetaType::Int);
        EXPECT_EQ(state.value(u"dl_rate_limit"_s).toInt(), 10240);
        EXPECT_EQ(state.value(u"up_rate_limit"_s).toInt(), 0);
        EXPECT_EQ(state.value(u"global_ratio"_s).toString(), u"0.66"_s);
        EXPECT_EQ(state.value(u"total_buffers_size"_s).toLongLong(), 3 * 16384);
        EXPECT_EQ(state.value(u"write_cache_overload"_s).toString(), u"25.00"_s);
        EXPECT_EQ(state.value(u"read_cache_overload"_s).toString(), u"0"_s);
        // Not reported by the engine, present all the same.
        EXPECT_EQ(state.value(u"read_cache_hits"_s).toString(), u"0"_s);
        EXPECT_EQ(state.value(u"total_queued_size"_s).toLongLong(), 0);
        EXPECT_EQ(state.value(u"last_external_address_v4"_s).toString(), u"192.0.2.7"_s);
        EXPECT_EQ(state.value(u"last_external_address_v6"_s).toString(), QString());
        EXPECT_EQ(state.value(u"connection_status"_s).toString(), u"firewalled"_s);
    }
}
