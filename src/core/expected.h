#pragma once

// The value-or-error result used across the program. The standard library's
// std::expected does everything we need; this header keeps the familiar
// nonstd:: spelling in one place.

#include <expected>
#include <type_traits>
#include <utility>

namespace nonstd
{
    template <typename T, typename E>
    using expected = std::expected<T, E>;

    template <typename E>
    using unexpected = std::unexpected<E>;

    template <typename E>
    constexpr std::unexpected<std::decay_t<E>> make_unexpected(E &&error)
    {
        return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
    }
}
