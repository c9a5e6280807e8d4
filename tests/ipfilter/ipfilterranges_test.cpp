#include <cstdint>
#include <random>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>

#include <gtest/gtest.h>

#include "ipfilter/ipfilterranges.h"

namespace
{
    using IPv4Range = IPFilterRanges::IPv4Range;
    using IPv6Range = IPFilterRanges::IPv6Range;

    IPFilterRanges::IPv6Bytes ipv6(const std::uint64_t high, const std::uint64_t low)
    {
        IPFilterRanges::IPv6Bytes bytes {};
        for (int i = 0; i < 8; ++i)
        {
            bytes[7 - i] = static_cast<std::uint8_t>(high >> (8 * i));
            bytes[15 - i] = static_cast<std::uint8_t>(low >> (8 * i));
        }
        return bytes;
    }

    lt::ip_filter::filter_tuple_t blocked(const IPFilterRanges &ranges)
    {
        lt::ip_filter filter;
        ranges.blockIn(filter);
        return filter.export_filter();
    }
}

// Whatever the order, overlaps and repeats, the engine's filter built from the
// joined ranges is the one that adding every range to it gives.
TEST(IPFilterRangesTest, BlocksWhatAddingEveryRangeBlocks)
{
    std::mt19937_64 random {44};
    IPFilterRanges ranges;
    lt::ip_filter expected;

    const auto addIPv4 = [&](const std::uint32_t first, const std::uint32_t last)
    {
        ranges.addIPv4(first, last);
        expected.add_rule(lt::address_v4(first), lt::address_v4(last), lt::ip_filter::blocked);
    };
    const auto addIPv6 = [&](const IPFilterRanges::IPv6Bytes &first, const IPFilterRanges::IPv6Bytes &last)
    {
        ranges.addIPv6(first, last);
        expected.add_rule(lt::address_v6(first), lt::address_v6(last), lt::ip_filter::blocked);
    };

    // The ends of the address spaces, and neighbours across a carry.
    addIPv4(0xFFFFFF00, 0xFFFFFFFF);
    addIPv4(0, 0);
    addIPv6(ipv6(~0ULL, ~0ULL), ipv6(~0ULL, ~0ULL));
    addIPv6(ipv6(1, ~0ULL - 1), ipv6(1, ~0ULL));
    addIPv6(ipv6(2, 0), ipv6(2, 5));

    // More than one joining pass while adding: small ranges in a narrow
    // space, so that they overlap, touch and repeat.
    for (int i = 0; i < 150000; ++i)
    {
        const auto first = static_cast<std::uint32_t>(random() % 2000000);
        addIPv4(first, first + static_cast<std::uint32_t>(random() % 40));
        if ((i % 8) == 0)
        {
            const std::uint64_t low = random() % 100000;
            addIPv6(ipv6(3, low), ipv6(3, low + (random() % 30)));
        }
    }

    // Joined before compact(): the ranges are no longer all there.
    EXPECT_LT(ranges.ipv4Ranges().size(), 150000u);
    ranges.compact();

    const auto [ipv4, ipv6Result] = blocked(ranges);
    const auto [expectedIPv4, expectedIPv6] = expected.export_filter();
    EXPECT_TRUE(ipv4 == expectedIPv4);
    EXPECT_TRUE(ipv6Result == expectedIPv6);

    // Sorted, and apart from one another.
    const std::vector<IPv4Range> &joined = ranges.ipv4Ranges();
    for (std::size_t i = 1; i < joined.size(); ++i)
        ASSERT_LT(std::uint64_t {joined[i - 1].last} + 1, joined[i].first) << i;
}

TEST(IPFilterRangesTest, JoinsOverlappingAndTouchingRanges)
{
    struct Case
    {
        std::vector<IPv4Range> added;
        std::vector<IPv4Range> joined;
    };
    const std::vector<Case> cases {
        {{{10, 20}, {21, 30}}, {{10, 30}}},
        {{{21, 30}, {10, 20}}, {{10, 30}}},
        {{{10, 20}, {22, 30}}, {{10, 20}, {22, 30}}},
        {{{10, 40}, {15, 20}}, {{10, 40}}},
        {{{10, 20}, {10, 20}, {5, 12}}, {{5, 20}}},
        {{{0xFFFFFFF0, 0xFFFFFFFF}, {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}}, {{0, 0}, {0xFFFFFFF0, 0xFFFFFFFF}}},
        {{}, {}}};
    for (const Case &c : cases)
    {
        IPFilterRanges ranges;
        for (const IPv4Range &range : c.added)
            ranges.addIPv4(range.first, range.last);
        ranges.compact();
        EXPECT_EQ(ranges.ipv4Ranges(), c.joined) << c.added.size() << " ranges, the first from " << (c.added.empty() ? 0 : c.added[0].first);
        EXPECT_EQ(ranges.isEmpty(), c.joined.empty());
    }

    // IPv6 neighbours across a carry, and the highest address with nothing behind it.
    IPFilterRanges ranges;
    ranges.addIPv6(ipv6(0, 0x100), ipv6(0, 0x1FF));
    ranges.addIPv6(ipv6(0, 0), ipv6(0, 0xFF));
    ranges.addIPv6(ipv6(5, 0), ipv6(5, 0));
    ranges.addIPv6(ipv6(4, ~0ULL), ipv6(4, ~0ULL));
    ranges.addIPv6(ipv6(~0ULL, ~0ULL), ipv6(~0ULL, ~0ULL));
    ranges.compact();
    const std::vector<IPv6Range> expected {{ipv6(0, 0), ipv6(0, 0x1FF)}, {ipv6(4, ~0ULL), ipv6(5, 0)}
        , {ipv6(~0ULL, ~0ULL), ipv6(~0ULL, ~0ULL)}};
    EXPECT_EQ(ranges.ipv6Ranges(), expected);
}

// A list that gives the same few ranges over and over is held at the size of
// those ranges, however long it is.
TEST(IPFilterRangesTest, RepeatedRangesAreHeldOnce)
{
    IPFilterRanges ranges;
    for (int i = 0; i < 1000000; ++i)
    {
        ranges.addIPv4(static_cast<std::uint32_t>(i % 4) * 100, (static_cast<std::uint32_t>(i % 4) * 100) + 9);
        ranges.addIPv6(ipv6(0, 0), ipv6(0, 9));
    }
    EXPECT_LT(ranges.ipv4Ranges().capacity(), 4u * 65536);
    EXPECT_LT(ranges.ipv6Ranges().capacity(), 4u * 65536);

    ranges.compact();
    EXPECT_EQ(ranges.ipv4Ranges().size(), 4u);
    EXPECT_EQ(ranges.ipv6Ranges().size(), 1u);
}
