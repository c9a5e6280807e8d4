#pragma once

namespace Utils::Math
{
    // The sum clamped to the range of int instead of overflowing.
    int saturatingAdd(int a, int b);
}
