#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <QVariant>

// The valid values of a number setting, written as the Adjust of its
// declaration (SettingDecl) so that the value read from the settings file and
// the value a setter is given obey the same range:
//   - a count, size, interval or timeout outside its range is saturated to
//     the nearest end (clamped);
//   - a port outside its range is not a port at all: read from the file it
//     gives the declared fallback, and a setter ignores it so the old value
//     stays (portOr, with SettingDecl::accepts).
namespace SettingRange
{
    // Ports go up to this; the smallest is 1, or 0 where 0 has a meaning of its own.
    inline constexpr int MAX_PORT = 65535;

    template <typename T>
    std::function<T (const T &)> clamped(const T min, const T max)
    {
        return [min, max](const T &value) { return std::clamp(value, min, max); };
    }

    // The largest end is the type's own: what comes from outside is saturated into the type first.
    template <typename T>
    std::function<T (const T &)> atLeast(const T min)
    {
        return [min](const T &value) { return std::max(value, min); };
    }

    // Most minutes a timer that counts milliseconds in an int can wait.
    inline constexpr int MAX_TIMER_MINUTES = std::numeric_limits<int>::max() / 60000;
    // Most KiB (of a rate or a buffer) that the engine can take in bytes as an int.
    inline constexpr int MAX_KIB_AS_INT_BYTES = std::numeric_limits<int>::max() / 1024;

    inline std::function<int (const int &)> portOr(const int fallback, const int min = 1)
    {
        return [fallback, min](const int &value) { return ((value >= min) && (value <= MAX_PORT)) ? value : fallback; };
    }

    // A number given from outside (JSON, a form field) as a 64-bit integer:
    // what does not fit is saturated, text that is no number gives 0, so a
    // range check afterwards sees the number that was meant instead of its
    // low bits.
    inline qint64 saturatedInt64(const QVariant &value)
    {
        bool ok = false;
        const bool isReal = (value.typeId() == QMetaType::Double) || (value.typeId() == QMetaType::Float);
        if (!isReal)
        {
            if (const qint64 number = value.toLongLong(&ok); ok)
                return number;
        }

        // A real number, or text too long for 64 bits.
        const double real = value.toDouble(&ok);
        if (!ok || std::isnan(real))
            return 0;
        // 2^63 is the first double above the range.
        if (real >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        if (real <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(real);
    }

    inline int saturatedInt(const QVariant &value)
    {
        return static_cast<int>(std::clamp<qint64>(saturatedInt64(value)
            , std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
}
