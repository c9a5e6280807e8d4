#pragma once

#include <type_traits>

#include <QMetaEnum>
#include <QString>

// Enumerations stored by key name (settings, resume data) convert through the
// meta-object system. Matching is exact: QMetaEnum::keyToValue() would also
// take scoped forms such as "Action::Stop", which are no stored key names.
namespace Utils::Enum
{
    // The key name of the value as declared; empty for a value without one.
    template <typename T>
    QString toKeyName(const T value)
    {
        static_assert(std::is_enum_v<T>);
        const QMetaEnum metaEnum = QMetaEnum::fromType<T>();
        return QString::fromLatin1(metaEnum.valueToKey(static_cast<int>(value)));
    }

    // The value whose key name is exactly the text; the default otherwise.
    template <typename T>
    T fromKeyName(const QString &keyName, const T defaultValue)
    {
        static_assert(std::is_enum_v<T>);
        const QMetaEnum metaEnum = QMetaEnum::fromType<T>();
        for (int i = 0; i < metaEnum.keyCount(); ++i)
        {
            if (keyName == QLatin1StringView(metaEnum.key(i)))
                return static_cast<T>(metaEnum.value(i));
        }
        return defaultValue;
    }
}
