#pragma once

#include <QString>

namespace BitTorrent
{
    class Torrent;
    class TorrentDescriptor;

    // What adding a torrent that is already there does to the one there: the
    // new source's metadata completes a torrent added from a magnet link, and
    // its trackers and URL seeds are merged when merging is enabled and neither
    // copy is private. Returns the outcome, as the duplicate's log line names it.
    QString mergeDuplicateTorrent(Torrent *existingTorrent, const TorrentDescriptor &source, bool isMergeTrackersEnabled);
}
