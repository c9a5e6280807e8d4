#pragma once

#include <QString>

#include "settingdecl.h"
#include "settingsstorage.h"

// One settings key read and written through the store on every call.
template <typename T>
class SettingValue
{
public:
    using Adjust = typename SettingDecl<T>::Adjust;

    explicit SettingValue(const QString &keyName, const T &defaultValue = {}, const Adjust &adjust = {})
        : m_decl {keyName, defaultValue, adjust}
    {
    }

    explicit SettingValue(const SettingDecl<T> &decl)
        : m_decl {decl}
    {
    }

    // The stored value, else the declared default; corrected as declared.
    T get() const
    {
        return get(m_decl.defaultValue);
    }

    T get(const T &defaultValue) const
    {
        return m_decl.adjusted(SettingsStorage::instance()->loadValue<T>(m_decl.key, defaultValue));
    }

    void setValue(const T &value) const
    {
        SettingsStorage::instance()->storeValue(m_decl.key, value);
    }

    // Stores the value unless it equals the current one (the default counts
    // when nothing is stored, so a default is never written by itself).
    // True when it stored.
    bool update(const T &value) const
    {
        if (value == get())
            return false;

        setValue(value);
        return true;
    }

    T adjusted(const T &value) const
    {
        return m_decl.adjusted(value);
    }

    bool accepts(const T &value) const
    {
        return m_decl.accepts(value);
    }

    std::optional<SettingRange::Range<T>> range() const requires SettingRange::Rangeable<T>
    {
        return m_decl.range();
    }

    QString keyName() const
    {
        return m_decl.key;
    }

private:
    SettingDecl<T> m_decl;
};
