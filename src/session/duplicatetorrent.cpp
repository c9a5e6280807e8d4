#include "duplicatetorrent.h"

#include <QCoreApplication>

#include "torrent/torrent.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentinfo.h"

QString BitTorrent::mergeDuplicateTorrent(Torrent *existingTorrent, const TorrentDescriptor &source
        , const bool isMergeTrackersEnabled)
{
    // Metadata is taken whether or not trackers may be merged. The torrent
    // takes it asynchronously, so its privacy is still the one it had.
    bool isPrivate = existingTorrent->isPrivate();
    if (const auto &info = source.info())
    {
        existingTorrent->setMetadata(*info);
        isPrivate = isPrivate || info->isPrivate();
    }

    if (!isMergeTrackersEnabled)
        return QCoreApplication::translate("BitTorrent::Session", "Merging of trackers is disabled");

    if (isPrivate)
        return QCoreApplication::translate("BitTorrent::Session", "Trackers cannot be merged because it is a private torrent");

    existingTorrent->addTrackers(source.trackers());
    existingTorrent->addUrlSeeds(source.urlSeeds());
    return QCoreApplication::translate("BitTorrent::Session", "Trackers are merged from new source");
}
