#pragma once

#include <QObject>
#include <QString>

#include "core/path.h"
#include "torrent/torrentcontentremoveoption.h"

namespace BitTorrent
{
    // Deletes (or moves to the trash) the files of a removed torrent, away from
    // the main thread: it lives on the session's I/O thread and answers with
    // jobFinished.
    class TorrentContentRemover final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(TorrentContentRemover)

    public:
        using QObject::QObject;

    public slots:
        // fileNames are relative to basePath. A name that would reach outside
        // basePath (absolute, or with a ".." step) is skipped and reported.
        void performJob(const QString &torrentName, const Path &basePath, const PathList &fileNames
                , TorrentContentRemoveOption option);

    signals:
        // errorMessage is the first failure's text, empty when all went well.
        void jobFinished(const QString &torrentName, const QString &errorMessage);
    };
}
