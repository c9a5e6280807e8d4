#pragma once

#include <QString>

#include "trackerannouncefigures.h"

namespace BitTorrent
{
    // One tracker as seen from one local listen endpoint for one protocol version.
    struct TrackerEndpointStatus : TrackerAnnounceFigures
    {
        QString name;
        int btVersion = 1;
    };
}
