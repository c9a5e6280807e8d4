#pragma once

#include <memory>

#include <QHash>
#include <QMetaType>
#include <QObject>

#include "core/path.h"
#include "core/threaddeleter.h"
#include "torrent/addtorrentparams.h"

class QThread;

namespace BitTorrent
{
    class Session;
    class TorrentDescriptor;
}

// The folders in which new .torrent and .magnet files are picked up, each with
// the options for what is found there. The table lives in the main thread and
// in "watched_folders.json"; all scanning and file handling happens in the
// worker on its own thread, and what it finds goes straight to the session.
class TorrentFilesWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentFilesWatcher)

public:
    struct WatchedFolderOptions
    {
        BitTorrent::AddTorrentParams addTorrentParams;
        bool recursive = false;

        friend bool operator==(const WatchedFolderOptions &left, const WatchedFolderOptions &right) = default;
    };

    class Worker;

    static void initInstance();
    static void freeInstance();
    static TorrentFilesWatcher *instance();

    // Finds go to the given session; the process-wide instance uses the
    // process-wide session.
    explicit TorrentFilesWatcher(BitTorrent::Session *session);
    ~TorrentFilesWatcher() override;

    QHash<Path, WatchedFolderOptions> folders() const;
    // Throws InvalidArgument for an empty or relative path, changing nothing.
    void setWatchedFolder(const Path &path, const WatchedFolderOptions &options);
    void removeWatchedFolder(const Path &path);

signals:
    void watchedFolderSet(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void watchedFolderRemoved(const Path &path);

private slots:
    void onTorrentFound(const BitTorrent::TorrentDescriptor &torrentDescr
            , const BitTorrent::AddTorrentParams &addTorrentParams);

private:
    void load();
    void importLegacyScanDirs();
    void applyWatchedFolder(const Path &path, const WatchedFolderOptions &options);
    void store();
    bool setAsideUnreadableFile();
    void updateWorkerAutoTMMDefault();

    static TorrentFilesWatcher *m_instance;

    BitTorrent::Session *m_session = nullptr;
    QHash<Path, WatchedFolderOptions> m_watchedFolders;
    std::unique_ptr<QThread, Utils::ThreadDeleter> m_ioThread;
    Worker *m_worker = nullptr;
    // The file could not be read at start: it is moved out of the way before
    // the table is written over it, so that the folders it holds survive.
    bool m_hasUnreadableFile = false;
};

Q_DECLARE_METATYPE(TorrentFilesWatcher::WatchedFolderOptions)
