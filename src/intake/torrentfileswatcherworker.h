#pragma once

#include <chrono>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include "core/path.h"
#include "torrent/addtorrentparams.h"
#include "torrentfileswatcher.h"

class QFileSystemWatcher;
class QTimer;

namespace BitTorrent
{
    class TorrentDescriptor;
}

// Does the watched folders' blocking work in its own thread: learns about
// changes from file-system notifications, or by polling where those do not
// work (network file systems, whole folder trees, folders that are missing),
// reads what it finds, retries .torrent files that are still being written and
// sets aside those that never load.
class TorrentFilesWatcher::Worker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Worker)

public:
    struct Intervals
    {
        std::chrono::milliseconds scanDelay {2000};
        std::chrono::milliseconds pollInterval {10000};
        std::chrono::milliseconds retryInterval {10000};
    };

    // Takes the watcher over as a child, so that it lives and dies in the
    // worker's thread.
    explicit Worker(QFileSystemWatcher *watcher);
    Worker(QFileSystemWatcher *watcher, const Intervals &intervals);

public slots:
    void setWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void removeWatchedFolder(const Path &path);
    // The session's default for torrents whose options leave automatic
    // management open. The service hands it over whenever it may have changed,
    // so that it is never read across threads.
    void setAutoTMMDisabledByDefault(bool disabled);

signals:
    void torrentFound(const BitTorrent::TorrentDescriptor &torrentDescr
            , const BitTorrent::AddTorrentParams &addTorrentParams);

private:
    void startWatching(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void changeWatching(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void scheduleScan(const Path &path);
    void scanPolledFolders();
    void scanWatchedFolder(const Path &path);
    void scanFolder(const Path &folder, const Path &watchedFolder
            , const TorrentFilesWatcher::WatchedFolderOptions &options, QSet<QString> &foldersOnPath);
    void processTorrentFile(const Path &filePath, const Path &watchedFolder, const BitTorrent::AddTorrentParams &params);
    void processMagnetFile(const Path &filePath, const BitTorrent::AddTorrentParams &params);
    void retryFailedTorrents();
    BitTorrent::AddTorrentParams paramsForSubfolder(const BitTorrent::AddTorrentParams &params
            , const Path &folder, const Path &watchedFolder) const;
    void startPolling(const Path &path);
    void stopPolling(const Path &path);
    void watchByNotification(const Path &path);
    void retryWatching(const Path &path);
    void stopAwaiting(const Path &path);
    void updatePollTimer();
    // Answers whether the folder is there; warns once while it is not.
    bool checkPresent(const Path &path);

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_pollTimer = nullptr;
    QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> m_folderOptions;
    QSet<Path> m_polledFolders;
    // Folders to be watched by notification that cannot be yet (missing, or
    // deleted since): polled until they can.
    QSet<Path> m_awaitedFolders;
    // Folders found missing and warned about; forgotten once they are back.
    QSet<Path> m_missingFolders;
    QTimer *m_retryTimer = nullptr;
    QHash<Path, QHash<Path, int>> m_failedFiles;
    Intervals m_intervals;
    bool m_isAutoTMMDisabledByDefault = true;
};
