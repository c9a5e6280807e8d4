#pragma once

#include <QtGlobal>

namespace BitTorrent
{
    // The engine's disk figures, refreshed at every statistics report.
    struct CacheStatus
    {
        qint64 totalUsedBuffers = 0;
        qint64 jobQueueLength = 0;
        qint64 averageJobTime = 0;
        // Not reported by this engine version.
        qint64 queuedBytes = 0;
        qreal readRatio = 0;
    };
}
