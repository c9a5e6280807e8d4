/*
 * Works out what changed between two states held as variant maps, so that a client can be sent the
 * difference alone. diffMaps picks a comparison by the kind of the current value and calls itself
 * for nested maps, while diffLists and diffHashes also report what has gone, which diffMaps puts
 * under the key with "_removed" appended. The functions keep no state and leave the caller's data
 * untouched.
 */
#include "mapdiff.h"

#include <algorithm>

#include <QMetaType>

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString KEY_SUFFIX_REMOVED = u"_removed"_s;

    enum class ValueKind
    {
        Scalar,
        Map,
        List,
        Hash,
        Other
    };

    // An invalid or null variant counts as a scalar, so a value that turns into one is still
    // compared and reported.
    ValueKind kindOf(const QVariant &value)
    {
        switch (value.userType())
        {
        case QMetaType::UnknownType:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QString:
        case QMetaType::QDateTime:
        case QMetaType::Nullptr:
            return ValueKind::Scalar;
        case QMetaType::QVariantMap:
            return ValueKind::Map;
        case QMetaType::QVariantList:
            return ValueKind::List;
        case QMetaType::QVariantHash:
            return ValueKind::Hash;
        default:
            // A QStringList, byte array, URL ... held directly is not part of
            // what the sync answers compare.
            return ValueKind::Other;
        }
    }

    bool isNumber(const int type)
    {
        switch (type)
        {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    }

    // Numbers of different types compare by value; any other pair of
    // different types differs. (QVariant's own comparison would convert the
    // text "5" to match the number 5, hiding a change of kind.)
    bool isEqual(const QVariant &left, const QVariant &right)
    {
        // This also makes new keys visible: a missing key reads as an invalid variant, whose type
        // differs from that of 0 or an empty text, so the new value is reported.
        if ((left.userType() != right.userType()) && !(isNumber(left.userType()) && isNumber(right.userType())))
            return false;
        return (left == right);
    }
}

// Walks the current keys alone: a key that exists only in the previous map is not reported. Maps
// passed here are therefore expected to keep their keys, and collections whose entries come and go
// belong in a hash or a list.
QVariantMap MapDiff::diffMaps(const QVariantMap &previous, const QVariantMap &current)
{
    QVariantMap result;
    for (auto it = current.cbegin(); it != current.cend(); ++it)
    {
        const QString &key = it.key();
        const QVariant &value = it.value();
        switch (kindOf(value))
        {
        case ValueKind::Scalar:
            if (!isEqual(previous.value(key), value))
                result.insert(key, value);
            break;
        case ValueKind::Map:
            // A missing previous map reads as empty, so a new map is reported with its contents.
            // An empty result is left out, which keeps unchanged branches from reaching the
            // client.
            if (QVariantMap sub = diffMaps(previous.value(key).toMap(), value.toMap()); !sub.isEmpty())
                result.insert(key, sub);
            break;
        case ValueKind::List:
            {
                const auto [added, removed] = diffLists(previous.value(key).toList(), value.toList());
                if (!added.isEmpty())
                    result.insert(key, added);
                if (!removed.isEmpty())
                    result.insert(key + KEY_SUFFIX_REMOVED, removed);
            }
            break;
        case ValueKind::Hash:
            {
                const auto [changed, removedKeys] = diffHashes(previous.value(key).toHash(), value.toHash());
                if (!changed.isEmpty())
                    result.insert(key, changed);
                if (!removedKeys.isEmpty())
                    result.insert(key + KEY_SUFFIX_REMOVED, removedKeys);
            }
            break;
        case ValueKind::Other:
            break;
        }
    }
    return result;
}

// Compares lists as collections with duplicates and ignores order. From [1, 2, 2] to [2, 3], the 2
// uses up one earlier 2, 3 is added, and the leftover [1, 2] is removed. The previous list is
// taken by value because matches are struck from it.
std::pair<QVariantList, QVariantList> MapDiff::diffLists(QVariantList previous, const QVariantList &current)
{
    if (previous.isEmpty())
        return {current, {}};

    QVariantList added;
    for (const QVariant &item : current)
    {
        // A linear search for each item, so the cost grows with the product of the two lengths.
        const auto match = std::find_if(previous.cbegin(), previous.cend()
                , [&item](const QVariant &candidate) { return isEqual(candidate, item); });
        if (match != previous.cend())
            previous.erase(match);
        else
            added.append(item);
    }
    return {added, previous};
}

// Compares entries by key and strikes those found from its own copy of the previous hash, so what
// remains at the end has been removed. From {a: {x: 1, y: 2}, b: {x: 1}} to {a: {x: 1, y: 3}, c:
// {x: 5}}, it returns {a: {y: 3}, c: {x: 5}} and the removed key b.
std::pair<QVariantMap, QVariantList> MapDiff::diffHashes(QVariantHash previous, const QVariantHash &current)
{
    QVariantMap changed;
    if (previous.isEmpty())
    {
        for (auto it = current.cbegin(); it != current.cend(); ++it)
            changed.insert(it.key(), it.value());
        return {changed, {}};
    }

    for (auto it = current.cbegin(); it != current.cend(); ++it)
    {
        const auto previousIt = previous.constFind(it.key());
        // A new entry goes in whole, even an empty one, since the client has to learn that the key
        // exists.
        if (previousIt == previous.cend())
        {
            changed.insert(it.key(), it.value());
            continue;
        }

        if (it.value().userType() == QMetaType::QVariantMap)
        {
            // The difference is taken before the erase, which invalidates the iterator. Unlike a
            // list, a changed map is sent with its changed fields only.
            const QVariantMap sub = diffMaps(previousIt.value().toMap(), it.value().toMap());
            previous.erase(previousIt);
            if (!sub.isEmpty())
                changed.insert(it.key(), sub);
        }
        else
        {
            const auto [added, removed] = diffLists(previousIt.value().toList(), it.value().toList());
            previous.erase(previousIt);
            // The client replaces such an entry as a whole.
            if (!added.isEmpty() || !removed.isEmpty())
                changed.insert(it.key(), it.value());
        }
    }

    QVariantList removedKeys;
    removedKeys.reserve(previous.size());
    for (auto it = previous.cbegin(); it != previous.cend(); ++it)
        removedKeys.append(it.key());
    return {changed, removedKeys};
}
