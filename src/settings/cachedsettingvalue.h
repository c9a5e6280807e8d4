#pragma once

#include <functional>

#include <QString>

#include "settingdecl.h"
#include "settingvalue.h"

// One settings key read once and then answered from memory: for values that
// are read often or must not change under their reader.
template <typename T>
class CachedSettingValue
{
public:
    // The transform lets the owner correct a stored value, e.g. keep it in a range.
    using Transform = typename SettingDecl<T>::Adjust;
    // What a real change sets off in the owner, e.g. reconfiguring the engine.
    using ChangeAction = std::function<void ()>;

    explicit CachedSettingValue(const QString &keyName, const T &defaultValue = {}, const Transform &transform = {})
        : CachedSettingValue(SettingDecl<T> {keyName, defaultValue, transform})
    {
    }

    explicit CachedSettingValue(const SettingDecl<T> &decl, ChangeAction onChange = {})
        : m_setting {decl}
        , m_cache {m_setting.get()}
        , m_onChange {std::move(onChange)}
    {
    }

    T get() const
    {
        return m_cache;
    }

    // Stores and caches the value as it is, changed or not, without the change action.
    void setValue(const T &value)
    {
        m_setting.setValue(value);
        m_cache = value;
    }

    // Stores and caches a real change and then runs the change action.
    // False when the value equals the cached one.
    bool update(const T &value)
    {
        if (value == m_cache)
            return false;

        setValue(value);
        if (m_onChange)
            m_onChange();
        return true;
    }

    T adjusted(const T &value) const
    {
        return m_setting.adjusted(value);
    }

    bool accepts(const T &value) const
    {
        return m_setting.accepts(value);
    }

    std::optional<SettingRange::Range<T>> range() const requires SettingRange::Rangeable<T>
    {
        return m_setting.range();
    }

    QString keyName() const
    {
        return m_setting.keyName();
    }

private:
    SettingValue<T> m_setting;
    T m_cache;
    ChangeAction m_onChange;
};
