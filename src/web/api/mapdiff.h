#pragma once

#include <utility>

#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

// The incremental "sync" answers send only what changed since the state a
// client confirmed. These reduce a full nested state to that difference:
// new or changed values, and removals under the container's key followed by
// "_removed". Pure functions; they never fail.
namespace MapDiff
{
    // Entries of `current` that are new or differ from `previous`, recursively.
    // Keys missing from `current` are not reported at this level.
    QVariantMap diffMaps(const QVariantMap &previous, const QVariantMap &current);

    // (added, removed); each current item consumes at most one equal previous
    // item, so duplicates count.
    std::pair<QVariantList, QVariantList> diffLists(QVariantList previous, const QVariantList &current);

    // (changed entries, removed keys): a changed record carries only its
    // changed members, a new one the whole record; a changed list entry is
    // sent whole.
    std::pair<QVariantMap, QVariantList> diffHashes(QVariantHash previous, const QVariantHash &current);
}
