/*
 * Holds the session's figures as plain data, all zero or false until a report is taken.
 * SessionStatistics reads the previous totals back from it to work out the next rates.
 */
#pragma once

#include <QtGlobal>

namespace BitTorrent
{
    // Session-wide transfer figures, refreshed at every statistics report.
    // Rates in bytes per second, totals in bytes.
    struct SessionStatus
    {
        bool hasIncomingConnections = false;

        qint64 payloadDownloadRate = 0;
        qint64 payloadUploadRate = 0;
        qint64 uploadRate = 0;
        qint64 downloadRate = 0;
        qint64 ipOverheadUploadRate = 0;
        qint64 ipOverheadDownloadRate = 0;
        qint64 dhtUploadRate = 0;
        qint64 dhtDownloadRate = 0;
        qint64 trackerUploadRate = 0;
        qint64 trackerDownloadRate = 0;

        // The session total plus what earlier runs had saved.
        qint64 allTimeDownload = 0;
        qint64 allTimeUpload = 0;
        // Includes IP overhead, unlike the payload totals below.
        qint64 totalDownload = 0;
        qint64 totalUpload = 0;
        qint64 totalPayloadDownload = 0;
        qint64 totalPayloadUpload = 0;
        qint64 ipOverheadUpload = 0;
        qint64 ipOverheadDownload = 0;
        qint64 dhtUpload = 0;
        qint64 dhtDownload = 0;
        qint64 trackerUpload = 0;
        qint64 trackerDownload = 0;
        qint64 totalWasted = 0;
        // From here on the values are counts, not bytes; both queues count peers.
        qint64 diskReadQueue = 0;
        qint64 diskWriteQueue = 0;
        qint64 dhtNodes = 0;
        qint64 peersCount = 0;
    };
}
