#pragma once

#include <functional>

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "core/enum.h"
#include "core/path.h"
#include "settings/settingrange.h"

// One member of the preferences object: how "preferences" reads it and how
// "setPreferences" applies it. A key without a reader is write-only, one
// without an applier read-only. Request values are taken with QVariant's own
// conversions, so a value of the wrong JSON type is converted, never refused;
// numbers are saturated into the setter's type, never cut to their low bits,
// and the owner then keeps them in the setting's range.
struct PreferenceKey
{
    using Read = std::function<QJsonValue ()>;
    // The whole request comes along for keys that depend on another one.
    using Apply = std::function<void (const QVariant &value, const QVariantMap &request)>;

    QString name;
    Read read;
    Apply apply;
    // Applied also when the request does not hold the key (with a null value).
    bool appliedWhenAbsent = false;
};

using PreferenceKeys = QList<PreferenceKey>;

// Builders for the common shapes: a getter and a setter of one owner, with
// the value converted as the setter's parameter type asks.
namespace PreferenceKeyBuilder
{
    template <typename Owner, typename Getter, typename Setter>
    PreferenceKey boolKey(const QString &name, Owner *owner, Getter getter, Setter setter)
    {
        return {name
            , [owner, getter] { return QJsonValue((owner->*getter)()); }
            , [owner, setter](const QVariant &value, const QVariantMap &) { (owner->*setter)(value.toBool()); }};
    }

    // The stored value negated both ways: the key names the opposite of the setting.
    template <typename Owner, typename Getter, typename Setter>
    PreferenceKey negatedBoolKey(const QString &name, Owner *owner, Getter getter, Setter setter)
    {
        return {name
            , [owner, getter] { return QJsonValue(!(owner->*getter)()); }
            , [owner, setter](const QVariant &value, const QVariantMap &) { (owner->*setter)(!value.toBool()); }};
    }

    template <typename Owner, typename Getter, typename Setter>
    PreferenceKey intKey(const QString &name, Owner *owner, Getter getter, Setter setter)
    {
        return {name
            , [owner, getter] { return QJsonValue(static_cast<qint64>((owner->*getter)())); }
            , [owner, setter](const QVariant &value, const QVariantMap &)
            {
                (owner->*setter)(SettingRange::saturatedInt(value));
            }};
    }

    // A number that is no port (0 to 65535) is ignored before it reaches a
    // setter whose parameter could not hold it; the owner refuses the ports
    // outside its own range (0 where it means nothing).
    template <typename Owner, typename Getter, typename Setter>
    PreferenceKey portKey(const QString &name, Owner *owner, Getter getter, Setter setter)
    {
        return {name
            , [owner, getter] { return QJsonValue(static_cast<qint64>((owner->*getter)())); }
            , [owner, setter](const QVariant &value, const QVariantMap &)
            {
                if (const int port = SettingRange::saturatedInt(value); (port >= 0) && (port <= SettingRange::MAX_PORT))
                    (owner->*setter)(port);
            }};
    }

    template <typename Owner, typename Getter, typename Setter>
    PreferenceKey textKey(const QString &name, Owner *owner, Getter getter, Setter setter)
    {
        return {name
            , [owner, getter] { return QJsonValue((owner->*getter)()); }
            , [owner, setter](const QVariant &value, const QVariantMap &) { (owner->*setter)(value.toString()); }};
    }

    // Sent as native path text; taken as text made a Path (separators unified, cleaned).
    template <typename Owner, typename Getter, typename Setter>
    PreferenceKey pathKey(const QString &name, Owner *owner, Getter getter, Setter setter)
    {
        return {name
            , [owner, getter] { return QJsonValue((owner->*getter)().toString()); }
            , [owner, setter](const QVariant &value, const QVariantMap &) { (owner->*setter)(Path(value.toString())); }};
    }

    // A secret is never sent back: it reads as empty, and an empty value in a
    // request keeps the stored one, so a client that sends back what it read
    // loses nothing.
    template <typename Owner, typename Setter>
    PreferenceKey secretKey(const QString &name, Owner *owner, Setter setter)
    {
        return {name
            , [] { return QJsonValue(QString()); }
            , [owner, setter](const QVariant &value, const QVariantMap &)
            {
                if (const QString secret = value.toString(); !secret.isEmpty())
                    (owner->*setter)(secret);
            }};
    }

    // An enumeration carried by its integer value; the owner keeps it in range.
    template <typename Enum, typename Owner, typename Getter, typename Setter>
    PreferenceKey enumValueKey(const QString &name, Owner *owner, Getter getter, Setter setter)
    {
        return {name
            , [owner, getter] { return QJsonValue(static_cast<int>((owner->*getter)())); }
            , [owner, setter](const QVariant &value, const QVariantMap &)
            {
                (owner->*setter)(static_cast<Enum>(SettingRange::saturatedInt(value)));
            }};
    }

    // An enumeration carried by its key name; text that is no key name
    // (compared case-sensitively) gives the fallback.
    template <typename Enum, typename Owner, typename Getter, typename Setter>
    PreferenceKey enumNameKey(const QString &name, Owner *owner, Getter getter, Setter setter, const Enum fallback)
    {
        return {name
            , [owner, getter] { return QJsonValue(Utils::Enum::toKeyName((owner->*getter)())); }
            , [owner, setter, fallback](const QVariant &value, const QVariantMap &)
            {
                (owner->*setter)(Utils::Enum::fromKeyName(value.toString(), fallback));
            }};
    }
}
