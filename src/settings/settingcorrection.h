#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "settingrange.h"

// What a setting does to a value read from the store: nothing, keep it in a
// range (a value: SettingRange::Range), or a correction of its own (a
// function, e.g. a canonical form of a text). A range stays readable as data.
template <typename T>
class SettingCorrection
{
public:
    using Function = std::function<T (const T &)>;

    SettingCorrection() = default;

    SettingCorrection(const SettingRange::Range<T> &range) requires SettingRange::Rangeable<T>
        : m_correction {range}
    {
    }

    template <typename F>
    requires (!std::is_same_v<std::remove_cvref_t<F>, SettingCorrection>) && std::is_invocable_r_v<T, F, const T &>
    SettingCorrection(F &&function)
        : m_correction {Function(std::forward<F>(function))}
    {
        // An empty function is no correction.
        if (!std::get<Function>(m_correction))
            m_correction = std::monostate {};
    }

    T operator()(const T &value) const
    {
        if constexpr (SettingRange::Rangeable<T>)
        {
            if (const auto *range = std::get_if<SettingRange::Range<T>>(&m_correction))
                return range->apply(value);
        }
        if (const auto *function = std::get_if<Function>(&m_correction))
            return (*function)(value);
        return value;
    }

    explicit operator bool() const
    {
        return !std::holds_alternative<std::monostate>(m_correction);
    }

    // The range the value is kept in; none for a setting without one or with a correction of its own.
    std::optional<SettingRange::Range<T>> range() const requires SettingRange::Rangeable<T>
    {
        if (const auto *range = std::get_if<SettingRange::Range<T>>(&m_correction))
            return *range;
        return std::nullopt;
    }

private:
    // Texts, lists and paths have no range: no room is kept for one.
    using Storage = std::conditional_t<SettingRange::Rangeable<T>
        , std::variant<std::monostate, SettingRange::Range<T>, Function>
        , std::variant<std::monostate, Function>>;

    Storage m_correction;
};
