#pragma once

#include <functional>

#include <QList>
#include <QObject>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "torrent/abstractfilestorage.h"

namespace BitTorrent
{
    // What a view of a torrent's content needs: its files, where they lie,
    // their priorities and progress.
    class TorrentContentHandler : public QObject, public AbstractFileStorage
    {
    public:
        using QObject::QObject;

        virtual bool hasMetadata() const = 0;
        virtual Path actualStorageLocation() const = 0;
        virtual Path actualFilePath(int fileIndex) const = 0;
        virtual QList<DownloadPriority> filePriorities() const = 0;
        virtual QList<qreal> filesProgress() const = 0;
        // Per file, the fraction of its pieces that connected peers offer;
        // -1 for each file when no figures are known.
        virtual QList<qreal> availableFileFractions() const = 0;
        virtual void fetchAvailableFileFractions(std::function<void (QList<qreal>)> resultHandler) const = 0;
        virtual void prioritizeFiles(const QList<DownloadPriority> &priorities) = 0;
        virtual void flushCache() const = 0;
    };
}
