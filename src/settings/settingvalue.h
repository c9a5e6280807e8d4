#pragma once

#include <QString>

#include "settingsstorage.h"

// One settings key read and written through the store on every call.
template <typename T>
class SettingValue
{
public:
    explicit SettingValue(const QString &keyName)
        : m_keyName {keyName}
    {
    }

    T get(const T &defaultValue = {}) const
    {
        return SettingsStorage::instance()->loadValue<T>(m_keyName, defaultValue);
    }

    void setValue(const T &value)
    {
        SettingsStorage::instance()->storeValue(m_keyName, value);
    }

    QString keyName() const
    {
        return m_keyName;
    }

private:
    QString m_keyName;
};
