#pragma once

#include <algorithm>
#include <limits>
#include <type_traits>

#include <QMetaEnum>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantHash>

#include "core/expected.h"
#include "core/path.h"
#include "settingrange.h"

// Every persistent setting of the program, kept in memory and written to the
// settings file a few seconds after the last change. Any thread may use it.
class SettingsStorage final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsStorage)

public:
    static void initInstance();
    static void freeInstance();
    static SettingsStorage *instance();

    template <typename T>
    T loadValue(const QString &key, const T &defaultValue = {}) const
    {
        if constexpr (std::is_same_v<T, QVariant>)
        {
            return loadValueImpl(key, defaultValue);
        }
        else if constexpr (std::is_same_v<T, Path>)
        {
            return Path(loadValue<QString>(key, defaultValue.toString()));
        }
        else if constexpr (std::is_enum_v<T>)
        {
            // Enumerations are kept by key name so that the file stays readable
            // and survives renumbering.
            const QString text = loadValue<QString>(key);
            if (text.isEmpty())
                return defaultValue;
            bool ok = false;
            const int value = QMetaEnum::fromType<T>().keyToValue(text.toLatin1().constData(), &ok);
            return ok ? static_cast<T>(value) : defaultValue;
        }
        else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        {
            // A number too large for the type reads as the nearest end, not as its low bits.
            const QVariant value = loadValueImpl(key);
            if (!value.isValid() || !value.canConvert<T>())
                return defaultValue;
            return static_cast<T>(std::clamp<qint64>(SettingRange::saturatedInt64(value)
                , std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        }
        else
        {
            const QVariant value = loadValueImpl(key);
            if (value.canConvert<T>())
                return value.template value<T>();
            return defaultValue;
        }
    }

    template <typename T>
    void storeValue(const QString &key, const T &value)
    {
        if constexpr (std::is_same_v<T, QVariant>)
            storeValueImpl(key, value);
        else if constexpr (std::is_same_v<T, Path>)
            storeValueImpl(key, value.toString());
        else if constexpr (std::is_enum_v<T>)
            storeValueImpl(key, QString::fromLatin1(QMetaEnum::fromType<T>().valueToKey(static_cast<int>(value))));
        else
            storeValueImpl(key, QVariant::fromValue(value));
    }

    QVariant loadValueImpl(const QString &key, const QVariant &defaultValue = {}) const;
    void storeValueImpl(const QString &key, const QVariant &value);
    bool hasKey(const QString &key) const;
    void removeValue(const QString &key);
    bool isEmpty() const;

public slots:
    // Writes pending changes now. True only when there were changes and they reached the file.
    bool save();

private:
    SettingsStorage();
    ~SettingsStorage() override;

    void readNativeSettings();
    // The error is the message to log; it is empty when there is nothing to say.
    nonstd::expected<void, QString> writeNativeSettings() const;
    void armSaveTimer();

    static SettingsStorage *m_instance;

    const QString m_name;
    bool m_dirty = false;
    QVariantHash m_data;
    QTimer m_timer;
    mutable QReadWriteLock m_lock;
};
