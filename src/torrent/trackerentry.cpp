/*
 * Hashes tracker entries by URL and turns tracker list text into entries numbered by tier.
 */
#include "trackerentry.h"

#include <limits>

namespace BitTorrent
{
    std::size_t qHash(const TrackerEntry &key, const std::size_t seed)
    {
        // Leaves the tier out because equality ignores it: equal entries must hash alike.
        return ::qHash(key.url, seed);
    }

    QList<TrackerEntry> parseTrackerEntries(const QStringView str)
    {
        const QList<QStringView> lines = str.split(u'\n');

        QList<TrackerEntry> entries;
        entries.reserve(lines.size());

        int tier = 0;
        for (const QStringView line : lines)
        {
            const QStringView url = line.trimmed();
            if (url.isEmpty())
            {
                // Leading blank lines count too: "\na\n\nb" puts a in tier 1, b in 2.
                if (tier < std::numeric_limits<int>::max())
                    ++tier;
                continue;
            }
            entries.append({.url = url.toString(), .tier = tier});
        }
        return entries;
    }
}
