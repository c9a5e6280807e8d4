/*
 * Adds in 64 bits, where the sum of two ints cannot overflow, then clamps before narrowing back.
 */
#include "math.h"

#include <algorithm>
#include <cstdint>
#include <limits>

int Utils::Math::saturatingAdd(const int a, const int b)
{
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
