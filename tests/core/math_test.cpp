/*
 * Checks that adding two ints gives the plain sum where it fits and the nearest int limit where it
 * would overflow.
 */
#include <limits>

#include <gtest/gtest.h>

#include "core/math.h"

TEST(SaturatingAdd, ClampsAtBothEnds)
{
    constexpr int max = std::numeric_limits<int>::max();
    constexpr int min = std::numeric_limits<int>::min();
    // Opposite extremes do not overflow: max + min is -1. The last row reaches max exactly,
    // without clamping.
    const struct
    {
        int a;
        int b;
        int expected;
    } cases[] = {
        {2, 3, 5},
        {max, 1, max},
        {max, max, max},
        {min, -1, min},
        {min, min, min},
        {max, min, -1},
        {max - 1, 1, max},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utils::Math::saturatingAdd(c.a, c.b), c.expected) << c.a << " + " << c.b;
}
