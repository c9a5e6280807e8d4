#pragma once

#include <functional>

#include <QString>

#include "settingvalue.h"

// One settings key read once and then answered from memory: for values that
// are read often or must not change under their reader.
template <typename T>
class CachedSettingValue
{
public:
    // The transform lets the owner correct a stored value, e.g. clamp it into range.
    using Transform = std::function<T (const T &)>;

    explicit CachedSettingValue(const QString &keyName, const T &defaultValue = {}, const Transform &transform = {})
        : m_setting {keyName}
        , m_cache {m_setting.get(defaultValue)}
    {
        if (transform)
            m_cache = transform(m_cache);
    }

    T get() const
    {
        return m_cache;
    }

    void setValue(const T &value)
    {
        m_setting.setValue(value);
        m_cache = value;
    }

private:
    SettingValue<T> m_setting;
    T m_cache;
};
