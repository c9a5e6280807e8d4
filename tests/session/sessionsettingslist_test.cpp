/*
 * Tests the settings table itself by expanding ZDX_SESSION_SETTINGS with different row macros, so
 * a new row is covered without writing a test for it. Each macro picks the columns it needs and
 * hands the row's getter and setter, wrapped in lambdas, to a local check() that changes the
 * value, compares and puts the old value back. The store, the engine's settings pack and the row's
 * range serve in turn as the reference. Rows that do not fit a check are dropped at compile time
 * or return early, so counters guard against a test that passes without checking much.
 */
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <QCoreApplication>
#include <QSet>
#include <QString>

#include "session/sessionsettingadjust.h"
#include "session/sessionsettingslist.h"
#include "settings/settingcorrection.h"
#include "sessionfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    using SessionSettingsListTest = SessionFixture;

    // Compares the Access column as text, because the row macros turn it into a string. Rows with
    // other words there get no accessor check.
    constexpr bool hasGeneratedSetter(const std::string_view access)
    {
        return (access == "Plain") || (access == "Adjusted") || (access == "Port");
    }

    // The range a row of integers names in its Adjust column, read as a value.
    template <typename T>
    std::optional<SettingRange::Range<int>> intRangeOf(const SettingCorrection<T> &correction)
    {
        // Has to be if constexpr: for other types the call to range() is discarded and need not
        // fit the return type.
        if constexpr (std::is_same_v<T, int>)
            return correction.range();
        else
            return std::nullopt;
    }

    // The settings pack keeps booleans, integers and strings apart, so the value type selects the
    // accessor. It must match the kind of field that name stands for.
    template <typename Value>
    Value engineValue(const lt::settings_pack &pack, const int name)
    {
        if constexpr (std::is_same_v<Value, bool>)
            return pack.get_bool(name);
        else if constexpr (std::is_same_v<Value, int>)
            return pack.get_int(name);
        else
            return QString::fromStdString(pack.get_str(name));
    }
}

TEST_F(SessionSettingsListTest, EveryRowHasAKeyOfItsOwn)
{
    QStringList keys;
// The trailing dots take up the columns that are not needed, so columns added at the end of a row
// do not break this macro.
#define ZDX_COLLECT_KEY(Type, Member, Getter, Setter, Key, ...) keys.append(Key);
    ZDX_SESSION_SETTINGS(ZDX_COLLECT_KEY)
#undef ZDX_COLLECT_KEY

    EXPECT_GT(keys.size(), 120);
    // A set drops duplicates, so two rows that share a key make it smaller than the list.
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
}

// The generated setter of each switch and number stores under the row's key what
// the generated getter then reads; the old value goes back, so no engine
// feature (DHT, peer discovery) is left switched on.
TEST_F(SessionSettingsListTest, GeneratedAccessorsReadAndWriteTheRowsKey)
{
    SessionImpl *session = startSession();
    // Counts the rows that reached check(). A changed word in the Access column would otherwise
    // skip rows unnoticed.
    int checkedCount = 0;

    const auto check = [this, &checkedCount](const QString &key, auto get, auto set, auto changed)
    {
        using Value = decltype(get());
        const Value original = get();
        // Moves one step only, to stay close to a value known to be valid: 500 becomes 499 and 0
        // becomes 1. A boolean is inverted.
        const Value other = changed(original);
        set(other);
        EXPECT_EQ(get(), other) << key.toStdString();
        EXPECT_EQ(storedSetting(key).template value<Value>(), other) << key.toStdString();
        set(original);
        EXPECT_EQ(storedSetting(key).template value<Value>(), original) << key.toStdString();
        ++checkedCount;
    };

// The generic lambda is there for its auto parameter: it makes s->Setter depend on a template
// argument, so the discarded branch of a row without a matching setter is never compiled. Without
// it, such rows would have to provide the setter anyway.
#define ZDX_CHECK_ROW(Type, Member, Getter, Setter, Key, Default, Adjust, Access, ...) \
    [&](auto *s) \
    { \
        if constexpr (hasGeneratedSetter(#Access) && std::is_same_v<Type, bool>) \
            check(Key, [s] { return s->Getter(); }, [s](const bool v) { s->Setter(v); }, [](const bool v) { return !v; }); \
        else if constexpr (hasGeneratedSetter(#Access) && std::is_same_v<Type, int>) \
            check(Key, [s] { return s->Getter(); }, [s](const int v) { s->Setter(v); } \
                    , [](const int v) { return (v > 1) ? (v - 1) : (v + 1); }); \
    }(session);
    ZDX_SESSION_SETTINGS(ZDX_CHECK_ROW)
#undef ZDX_CHECK_ROW

    EXPECT_GT(checkedCount, 80);
}

// A row that names an engine field: a change through its setter reaches that
// field once the event loop has run, with the getter's value. Peer discovery
// stays off: those rows are compared as they are.
TEST_F(SessionSettingsListTest, EngineFieldOfARowFollowsItsSetter)
{
    SessionImpl *session = startSession();
    // Engine settings are applied from the event loop, so the start-up values must be delivered
    // before the first comparison.
    QCoreApplication::processEvents();
    int changedCount = 0;

    const auto check = [session, &changedCount](const int name, const char *field, auto get, auto set)
    {
        using Value = decltype(get());
        // Asks the native session anew on each call, so the result is what the engine holds and
        // not what the getter believes.
        const auto applied = [session, name] { return engineValue<Value>(session->nativeSession()->get_settings(), name); };
        EXPECT_EQ(applied(), get()) << field;
        if ((name == lt::settings_pack::enable_dht) || (name == lt::settings_pack::enable_lsd))
            return;

        const Value original = get();
        if constexpr (std::is_same_v<Value, bool>)
            set(!original);
        else if constexpr (std::is_same_v<Value, int>)
            set((original > 1) ? (original - 1) : (original + 1));
        else
            set(original.isEmpty() ? u"127.0.0.2"_s : (original + u",127.0.0.1:6881"_s));
        // If the setter had refused the value, the comparison below would match without anything
        // having changed. The assertion leaves only this lambda, so the remaining rows still run.
        ASSERT_NE(get(), original) << field;
        QCoreApplication::processEvents();
        EXPECT_EQ(applied(), get()) << field;
        ++changedCount;

        set(original);
        // The restored value must reach the engine as well, before the next row is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(applied(), original) << field;
    };

// Pastes the Engine column onto a prefix, which selects one of the two macros below: noEngine
// expands to nothing, engine(Field) to a check.
#define ZDX_CHECK_ENGINE_ROW(Type, Member, Getter, Setter, Key, Default, Adjust, Access, OnChange, Engine, ...) \
    ZDX_CHECK_ENGINE_##Engine(Type, Getter, Setter)
#define ZDX_CHECK_ENGINE_noEngine(Type, Getter, Setter)
// Leaves the call open on purpose. It ends in the name of the accessor macro, which then meets the
// argument list (Type, Getter, Setter) left over from the row and supplies the two lambdas and the
// closing bracket.
#define ZDX_CHECK_ENGINE_engine(Field) check(lt::settings_pack::Field, #Field, ZDX_CHECK_ENGINE_ACCESSORS
#define ZDX_CHECK_ENGINE_ACCESSORS(Type, Getter, Setter) \
    [session] { return session->Getter(); }, [session](const Type &value) { session->Setter(value); });
    ZDX_SESSION_SETTINGS(ZDX_CHECK_ENGINE_ROW)
#undef ZDX_CHECK_ENGINE_ACCESSORS
#undef ZDX_CHECK_ENGINE_engine
#undef ZDX_CHECK_ENGINE_noEngine
#undef ZDX_CHECK_ENGINE_ROW

    EXPECT_GT(changedCount, 25);
}

// A number row's range is the one its generated setter keeps to: an adjusting
// setter stores the value brought into the range, a port's setter ignores a
// value that is no port and keeps the old one.
TEST_F(SessionSettingsListTest, GeneratedSettersKeepTheRangeOfTheirRow)
{
    using namespace BitTorrent::SessionSettingAdjust;
    SessionImpl *session = startSession();
    int checkedCount = 0;

    const auto check = [&checkedCount](const char *getter, const std::optional<SettingRange::Range<int>> &range
        , const bool isPort, auto get, auto set)
    {
        // Rows without a range have nothing to compare with and are not counted.
        if (!range)
            return;

        const int original = get();
        // Tries both ends of the range, the extremes of int and, where they exist, the direct
        // neighbours outside. The guards below avoid computing min - 1 or max + 1 at the limits of
        // int, which would overflow.
        std::vector<int> values {std::numeric_limits<int>::min(), range->min, range->max, std::numeric_limits<int>::max()};
        if (range->min > std::numeric_limits<int>::min())
            values.push_back(range->min - 1);
        if (range->max < std::numeric_limits<int>::max())
            values.push_back(range->max + 1);
        for (const int value : values)
        {
            const int before = get();
            set(value);
            // An adjusting row must end at what apply() returns. A port row accepts a value only
            // if it is not negative and apply() leaves it alone; otherwise the value from before
            // the call stays, as when 70000 is given while 7000 is set.
            const int expected = isPort
                ? (((value >= 0) && (range->apply(value) == value)) ? value : before)
                : range->apply(value);
            EXPECT_EQ(get(), expected) << getter << " given " << value << " in " << *range;
        }
        set(original);
        EXPECT_EQ(get(), original) << getter;
        ++checkedCount;
    };

// Naming Type explicitly in intRangeOf lets the Adjust column convert to the correction type,
// which could not be deduced from it otherwise.
#define ZDX_CHECK_RANGE_ROW(Type, Member, Getter, Setter, Key, Default, Adjust, Access, ...) \
    [&](auto *s) \
    { \
        constexpr std::string_view access = #Access; \
        if constexpr (std::is_same_v<Type, int> && ((access == "Adjusted") || (access == "Port"))) \
            check(#Getter, intRangeOf<Type>(Adjust), (access == "Port") \
                , [s] { return s->Getter(); }, [s](const int v) { s->Setter(v); }); \
    }(session);
    ZDX_SESSION_SETTINGS(ZDX_CHECK_RANGE_ROW)
#undef ZDX_CHECK_RANGE_ROW

    EXPECT_GT(checkedCount, 40);
}
