/*
 * Draws numbers from the generator in its two forms. With bounds, each draw must lie inside the
 * closed range and every value of the range must turn up; without bounds, repeated draws must
 * differ.
 */
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "core/random.h"

TEST(Random, StaysWithinTheRangeAndReachesEveryValue)
{
    EXPECT_EQ(Utils::Random::rand(5, 5), 5U);

    // The range {max - 2, max} ends at the type's top value, so arithmetic that steps past the
    // upper bound would wrap there.
    constexpr quint32 max = std::numeric_limits<quint32>::max();
    const struct
    {
        quint32 min;
        quint32 max;
    } ranges[] = {{10, 13}, {max - 2, max}, {0, 1}};
    for (const auto &range : ranges)
    {
        std::set<quint32> seen;
        for (int i = 0; i < 400; ++i)
        {
            const quint32 value = Utils::Random::rand(range.min, range.max);
            ASSERT_GE(value, range.min);
            ASSERT_LE(value, range.max);
            seen.insert(value);
        }
        // The chance of missing one of at most four values in 400 fair draws is below 1e-49.
        EXPECT_EQ(seen.size(), (range.max - range.min + 1)) << range.min << ".." << range.max;
    }
}

TEST(Random, FullRangeDrawsDiffer)
{
    std::set<quint32> seen;
    for (int i = 0; i < 16; ++i)
        seen.insert(Utils::Random::rand());
    // At least 15 of the 16 draws must be distinct, which tolerates a single repeat.
    EXPECT_GT(seen.size(), 14U);
}
