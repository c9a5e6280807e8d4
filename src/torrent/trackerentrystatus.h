#pragma once

#include <utility>

#include <QHash>
#include <QMetaType>
#include <QString>

#include "trackerannouncefigures.h"
#include "trackerendpointstatus.h"

namespace BitTorrent
{
    // One tracker of a loaded torrent with what its announces produced. The
    // URL is the record's identity: the list operations remove trackers by it.
    struct TrackerEntryStatus : TrackerAnnounceFigures
    {
        QString url;
        int tier = 0;

        // Keyed by the endpoint's name and protocol version.
        QHash<std::pair<QString, int>, TrackerEndpointStatus> endpoints;

        void clear();

        friend bool operator==(const TrackerEntryStatus &left, const TrackerEntryStatus &right)
        {
            return left.url == right.url;
        }
    };
}

Q_DECLARE_METATYPE(BitTorrent::TrackerEntryStatus)
