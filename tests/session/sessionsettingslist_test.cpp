#include <string_view>
#include <type_traits>

#include <QSet>
#include <QString>

#include "session/sessionsettingslist.h"
#include "sessionfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    using SessionSettingsListTest = SessionFixture;

    constexpr bool hasGeneratedSetter(const std::string_view access)
    {
        return (access == "Plain") || (access == "Adjusted") || (access == "Port");
    }
}

TEST_F(SessionSettingsListTest, EveryRowHasAKeyOfItsOwn)
{
    QStringList keys;
#define ZDX_COLLECT_KEY(Type, Member, Getter, Setter, Key, ...) keys.append(Key);
    ZDX_SESSION_SETTINGS(ZDX_COLLECT_KEY)
#undef ZDX_COLLECT_KEY

    EXPECT_GT(keys.size(), 120);
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
}

// The generated setter of each switch and number stores under the row's key what
// the generated getter then reads; the old value goes back, so no engine
// feature (DHT, peer discovery) is left switched on.
TEST_F(SessionSettingsListTest, GeneratedAccessorsReadAndWriteTheRowsKey)
{
    SessionImpl *session = startSession();
    int checkedCount = 0;

    const auto check = [this, &checkedCount](const QString &key, auto get, auto set, auto changed)
    {
        using Value = decltype(get());
        const Value original = get();
        const Value other = changed(original);
        set(other);
        EXPECT_EQ(get(), other) << key.toStdString();
        EXPECT_EQ(storedSetting(key).template value<Value>(), other) << key.toStdString();
        set(original);
        EXPECT_EQ(storedSetting(key).template value<Value>(), original) << key.toStdString();
        ++checkedCount;
    };

#define ZDX_CHECK_ROW(Type, Member, Getter, Setter, Key, Default, Adjust, Access, OnChange) \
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
