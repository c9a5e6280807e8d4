#pragma once

#include <utility>

#include <QHash>
#include <QMetaType>
#include <QString>

#include <libtorrent/time.hpp>

#include "trackerannouncestate.h"
#include "trackerendpointstatus.h"

namespace BitTorrent
{
    // One tracker of a loaded torrent with what its announces produced. The
    // URL is the record's identity: the list operations remove trackers by it.
    struct TrackerEntryStatus
    {
        QString url;
        int tier = 0;

        TrackerAnnounceState state = TrackerAnnounceState::NotContacted;
        QString message;

        int numPeers = -1;
        int numSeeds = -1;
        int numLeeches = -1;
        int numDownloaded = -1;

        lt::time_point nextAnnounceTime {};
        lt::time_point minAnnounceTime {};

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
