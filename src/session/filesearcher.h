#pragma once

#include <QObject>

#include "core/path.h"
#include "torrent/torrentid.h"

// Finds where a torrent's files already lie: complete or with the
// incomplete-file suffix, in the save path or else in the download path.
// Lives on the session's I/O thread so that the disk lookups never block
// the main thread; the answer comes back as a signal.
class FileSearcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileSearcher)

public:
    using QObject::QObject;

signals:
    void searchFinished(const BitTorrent::TorrentID &id, const Path &savePath, const PathList &fileNames);

public slots:
    void search(const BitTorrent::TorrentID &id, const PathList &originalFileNames
            , const Path &savePath, const Path &downloadPath, bool forceAppendExt);
};
