#pragma once

#include <QtGlobal>
#include <QString>

namespace BitTorrent
{
    // The largest tracker list taken from the tracker-list URL, in bytes.
    inline constexpr qint64 MAX_TRACKER_LIST_SIZE = 1024 * 1024;

    // A downloaded tracker list may hold anything the server sent. Only lines
    // with an http, https or udp URL naming a host are kept, besides the blank
    // lines that separate tiers, so the tiers of the kept URLs stay as listed.
    QString filterTrackerList(const QString &trackerList);
}
