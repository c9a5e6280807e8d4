/*
 * Generates preference keys from the macro list of session settings. ZDX_SESSION_SETTINGS expands
 * each row to nothing or to an `if` that appends a key when the row's section is the one asked
 * for. rowKey() then picks the key builder, by the setting's type at compile time and by two flags
 * at run time.
 */
#include "sessionrowkeys.h"

#include <type_traits>

#include "session/session.h"

using namespace Qt::Literals::StringLiterals;
using namespace PreferenceKeyBuilder;

namespace
{
    using BitTorrent::Session;
    using BitTorrent::SettingParam;

    // T comes from the getter's return type, and the setter has to take the matching SettingParam.
    // `negated` counts only for bool and `port` only for int; the other types ignore both.
    template <typename T>
    PreferenceKey rowKey(const QString &name, Session *session, const bool negated, const bool port
        , T (Session::*getter)() const, void (Session::*setter)(SettingParam<T>))
    {
        if constexpr (std::is_same_v<T, bool>)
            return negated ? negatedBoolKey(name, session, getter, setter) : boolKey(name, session, getter, setter);
        else if constexpr (std::is_same_v<T, int>)
            return port ? portKey(name, session, getter, setter) : intKey(name, session, getter, setter);
        else if constexpr (std::is_same_v<T, QString>)
            return textKey(name, session, getter, setter);
        else if constexpr (std::is_same_v<T, Path>)
            return pathKey(name, session, getter, setter);
        else
        {
            static_assert(std::is_enum_v<T>, "a key of this type converts in its own way: write it in a key table");
            return enumValueKey<T>(name, session, getter, setter);
        }
    }
}

PreferenceKeys PreferenceKeyGroups::sessionRowKeys(Session *session, const PreferenceSection section)
{
    PreferenceKeys keys;
    // prefKey(Section, name) rows: "if (section == PreferenceSection::Section)
    // keys.append(rowKey(name, session, negated, isPort, &Session::getter, &Session::setter));".
#define ZDX_PREF_ROW(Type, Member, Getter, Setter, Key, Default, Adjust, Access, OnChange, Engine, PrefKey) \
    ZDX_PREF_ROW_##PrefKey(ZDX_PREF_ROW_IS_PORT_##Access, Getter, Setter)
// The row's last column is pasted onto ZDX_PREF_ROW_ and so selects one of these three macros.
// This one swallows its arguments, so a row without a key leaves no code.
#define ZDX_PREF_ROW_noPrefKey(IsPort, Getter, Setter)
#define ZDX_PREF_ROW_prefKey(Section, Name) ZDX_PREF_ROW_APPEND(Section, Name, false)
#define ZDX_PREF_ROW_negatedPrefKey(Section, Name) ZDX_PREF_ROW_APPEND(Section, Name, true)
// Ends on a bare macro name on purpose: the argument list that ZDX_PREF_ROW leaves behind it
// becomes the call of ZDX_PREF_ROW_ACCESSORS, which closes the two parentheses opened here.
#define ZDX_PREF_ROW_APPEND(Section, Name, Negated) \
    if (section == PreferenceSection::Section) \
        keys.append(rowKey(Name, session, Negated, ZDX_PREF_ROW_ACCESSORS
#define ZDX_PREF_ROW_ACCESSORS(IsPort, Getter, Setter) IsPort, &Session::Getter, &Session::Setter));
// One line for each access word: a row that has a key but an access word without a line here
// doesn't compile.
#define ZDX_PREF_ROW_IS_PORT_Plain false
#define ZDX_PREF_ROW_IS_PORT_Adjusted false
#define ZDX_PREF_ROW_IS_PORT_Port true
#define ZDX_PREF_ROW_IS_PORT_GetOnly false
#define ZDX_PREF_ROW_IS_PORT_SetOnly false
#define ZDX_PREF_ROW_IS_PORT_Custom false
#define ZDX_PREF_ROW_IS_PORT_Internal false
    ZDX_SESSION_SETTINGS(ZDX_PREF_ROW)
#undef ZDX_PREF_ROW_IS_PORT_Internal
#undef ZDX_PREF_ROW_IS_PORT_Custom
#undef ZDX_PREF_ROW_IS_PORT_SetOnly
#undef ZDX_PREF_ROW_IS_PORT_GetOnly
#undef ZDX_PREF_ROW_IS_PORT_Port
#undef ZDX_PREF_ROW_IS_PORT_Adjusted
#undef ZDX_PREF_ROW_IS_PORT_Plain
#undef ZDX_PREF_ROW_ACCESSORS
#undef ZDX_PREF_ROW_APPEND
#undef ZDX_PREF_ROW_negatedPrefKey
#undef ZDX_PREF_ROW_prefKey
#undef ZDX_PREF_ROW_noPrefKey
#undef ZDX_PREF_ROW
    return keys;
}
