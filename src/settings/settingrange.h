#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <type_traits>

#include <QVariant>

// The valid values of a number setting, written as the Adjust of its
// declaration (SettingDecl) so that the value read from the settings file and
// the value a setter is given obey the same range. A range is a value, not
// code: it can be compared, printed and asked for its ends.
//   - a count, size, interval or timeout outside its range is saturated to
//     the nearest end (clamped, atLeast, clampEnum);
//   - a port outside its range is not a port at all: read from the file it
//     gives the declared fallback, and a setter ignores it so the old value
//     stays (portOr, with SettingDecl::accepts);
//   - a limit below its smallest value means "none" and reads as the
//     fallback (negativeToMinusOne, zeroOrLessTo).
namespace SettingRange
{
    // Ports go up to this; the smallest is 1, or 0 where 0 has a meaning of its own.
    inline constexpr int MAX_PORT = 65535;

    // Most minutes a timer that counts milliseconds in an int can wait.
    inline constexpr int MAX_TIMER_MINUTES = std::numeric_limits<int>::max() / 60000;
    // Most KiB (of a rate or a buffer) that the engine can take in bytes as an int.
    inline constexpr int MAX_KIB_AS_INT_BYTES = std::numeric_limits<int>::max() / 1024;

    // The types a range is written for: numbers and the enums stored as numbers.
    template <typename T>
    concept Rangeable = std::is_arithmetic_v<T> || std::is_enum_v<T>;

    enum class Kind
    {
        Clamp,      // saturated into min..max
        AtLeast,    // saturated to min from below; max is the type's own
        PortOr,     // min..max stays, anything else is the fallback
        NoneBelow   // below min is the fallback ("none"); max is the type's own
    };

    template <typename T>
    struct Range
    {
        static_assert(Rangeable<T>, "a range is written for numbers and enums");

        Kind kind = Kind::Clamp;
        T min {};
        T max {};
        T fallback {};

        constexpr T apply(const T value) const
        {
            switch (kind)
            {
            case Kind::Clamp:
                // An enum is clamped as the number it is stored as.
                if constexpr (std::is_enum_v<T>)
                {
                    return static_cast<T>(std::clamp(static_cast<int>(value), static_cast<int>(min), static_cast<int>(max)));
                }
                else
                {
                    return std::clamp(value, min, max);
                }
            case Kind::AtLeast:
                return std::max(value, min);
            case Kind::PortOr:
                return ((value >= min) && (value <= max)) ? value : fallback;
            case Kind::NoneBelow:
                return (value < min) ? fallback : value;
            }
            return value;
        }

        friend constexpr bool operator==(const Range &, const Range &) = default;

        // For messages and test output, e.g. "Clamp(0, 100)" or "PortOr(1, 65535, else 8080)".
        friend std::ostream &operator<<(std::ostream &out, const Range &range)
        {
            const auto number = [](const T v)
            {
                if constexpr (std::is_floating_point_v<T>)
                    return static_cast<double>(v);
                else
                    return static_cast<long long>(v);
            };
            switch (range.kind)
            {
            case Kind::Clamp:
                return out << "Clamp(" << number(range.min) << ", " << number(range.max) << ')';
            case Kind::AtLeast:
                return out << "AtLeast(" << number(range.min) << ')';
            case Kind::PortOr:
                return out << "PortOr(" << number(range.min) << ", " << number(range.max) << ", else " << number(range.fallback) << ')';
            case Kind::NoneBelow:
                return out << "NoneBelow(" << number(range.min) << ", else " << number(range.fallback) << ')';
            }
            return out;
        }
    };

    template <typename T>
    constexpr Range<T> clamped(const T min, const T max)
    {
        return {Kind::Clamp, min, max, {}};
    }

    // The largest end is the type's own: what comes from outside is saturated into the type first.
    template <typename T>
    constexpr Range<T> atLeast(const T min)
    {
        return {Kind::AtLeast, min, std::numeric_limits<T>::max(), {}};
    }

    // Past either end of the list of values: that end.
    template <typename T>
    requires std::is_enum_v<T>
    constexpr Range<T> clampEnum(const T first, const T last)
    {
        return {Kind::Clamp, first, last, {}};
    }

    constexpr Range<int> portOr(const int fallback, const int min = 1)
    {
        return {Kind::PortOr, min, MAX_PORT, fallback};
    }

    // A limit where any negative number means "none", stored as -1.
    template <typename T>
    constexpr Range<T> negativeToMinusOne()
    {
        return {Kind::NoneBelow, T(0), std::numeric_limits<T>::max(), T(-1)};
    }

    // A count where 0 or less means "none", stored as the replacement.
    constexpr Range<int> zeroOrLessTo(const int replacement)
    {
        return {Kind::NoneBelow, 1, std::numeric_limits<int>::max(), replacement};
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
