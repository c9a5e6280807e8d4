#pragma once

#include <cstddef>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

namespace BitTorrent
{
    // A tracker URL with its tier. The identity is the URL alone, so a set of
    // entries holds each URL once.
    struct TrackerEntry
    {
        QString url;
        int tier = 0;

        friend bool operator==(const TrackerEntry &left, const TrackerEntry &right)
        {
            return left.url == right.url;
        }
    };

    std::size_t qHash(const TrackerEntry &key, std::size_t seed = 0);

    // Reads the text form of a tracker list: one URL a line, every blank line
    // moving the following URLs one tier down.
    QList<TrackerEntry> parseTrackerEntries(QStringView str);
}

Q_DECLARE_METATYPE(BitTorrent::TrackerEntry)
