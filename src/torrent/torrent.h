#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "torrent/infohash.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
#include "torrent/trackerentry.h"

namespace BitTorrent
{
    // One torrent of the session, as every other component sees it. The
    // session hands out pointers to this interface only.
    class Torrent : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Torrent)

    public:
        // When a running torrent stops by itself. Stored by key name in add
        // options, settings and resume data.
        enum class StopCondition
        {
            None = 0,
            MetadataReceived = 1,
            FilesChecked = 2
        };
        Q_ENUM(StopCondition)

        virtual InfoHash infoHash() const = 0;
        virtual QString name() const = 0;
        virtual bool isPrivate() const = 0;
        // Each adds only what the torrent does not have yet.
        virtual void addTrackers(QList<TrackerEntry> trackers) = 0;
        virtual void addUrlSeeds(QList<QUrl> urlSeeds) = 0;
        // Hands metadata to a torrent that still lacks it; otherwise does nothing.
        virtual void setMetadata(const TorrentInfo &torrentInfo) = 0;
        // Position in the engine's queue, 0 first; -1 when not queued.
        virtual int queuePosition() const = 0;

        TorrentID id() const;

    protected:
        using QObject::QObject;
    };
}
