#include "torrentfileswatcherworker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "core/fs.h"
#include "core/io.h"
#include "core/logger.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const qint64 MAX_MAGNET_FILE_SIZE = 100 * 1024 * 1024;
    const QString REJECTED_SUFFIX = u".zdx_rejected"_s;
    // Counters 0 to 4 are raised on a failed retry; from 5 the file is set aside.
    const int MAX_FAILED_RETRIES = 5;

    // Hidden entries are left out (no QDir::Hidden), in both listings.
    QFileInfoList listFiles(const Path &folder)
    {
        // Symbolic links are listed whatever they point to; only those that
        // lead to a regular file count, so that nothing here opens a pipe or
        // a device.
        QFileInfoList files = QDir(folder.data()).entryInfoList({u"*.torrent"_s, u"*.magnet"_s}
                , (QDir::Files | QDir::NoDotAndDotDot), QDir::Unsorted);
        files.removeIf([](const QFileInfo &info) { return !info.isFile(); });
        return files;
    }

    QFileInfoList listSubfolders(const Path &folder)
    {
        QFileInfoList folders = QDir(folder.data()).entryInfoList((QDir::Dirs | QDir::NoDotAndDotDot), QDir::Unsorted);
        folders.removeIf([](const QFileInfo &info) { return !info.isDir(); });
        return folders;
    }
}

TorrentFilesWatcher::Worker::Worker(QFileSystemWatcher *watcher)
    : Worker(watcher, Intervals())
{
}

TorrentFilesWatcher::Worker::Worker(QFileSystemWatcher *watcher, const Intervals &intervals)
    : m_watcher {watcher}
    , m_pollTimer {new QTimer(this)}
    , m_retryTimer {new QTimer(this)}
    , m_intervals {intervals}
{
    m_watcher->setParent(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path)
    {
        // The watcher lets go of a folder that was deleted or moved away: it
        // is awaited until its path can be watched again.
        const Path folder {path};
        if (m_folderOptions.contains(folder) && !m_polledFolders.contains(folder)
                && !m_watcher->directories().contains(path))
        {
            static_cast<void>(checkPresent(folder));
            m_awaitedFolders.insert(folder);
            updatePollTimer();
            return;
        }
        scheduleScan(folder);
    });
    connect(m_pollTimer, &QTimer::timeout, this, &Worker::scanPolledFolders);
    connect(m_retryTimer, &QTimer::timeout, this, &Worker::retryFailedTorrents);
}

void TorrentFilesWatcher::Worker::setWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options)
{
    if (m_folderOptions.contains(path))
        changeWatching(path, options);
    else
        startWatching(path, options);
}

void TorrentFilesWatcher::Worker::removeWatchedFolder(const Path &path)
{
    m_folderOptions.remove(path);
    m_watcher->removePath(path.data());
    stopPolling(path);
    stopAwaiting(path);
    m_missingFolders.remove(path);

    m_failedFiles.remove(path);
    if (m_failedFiles.isEmpty())
        m_retryTimer->stop();
}

void TorrentFilesWatcher::Worker::setAutoTMMDisabledByDefault(const bool disabled)
{
    m_isAutoTMMDisabledByDefault = disabled;
}

void TorrentFilesWatcher::Worker::startWatching(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options)
{
    m_folderOptions.insert(path, options);
    LogMsg(tr("Watching folder: \"%1\"").arg(path.toString()));
    static_cast<void>(checkPresent(path));

    // Notifications cover one folder only and do not cross the network, so
    // whole trees and network folders are polled instead.
    if (options.recursive || Utils::Fs::isNetworkFileSystem(path))
        startPolling(path);
    else
        watchByNotification(path);
}

void TorrentFilesWatcher::Worker::changeWatching(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options)
{
    TorrentFilesWatcher::WatchedFolderOptions &stored = m_folderOptions[path];
    if ((options.recursive != stored.recursive) && !Utils::Fs::isNetworkFileSystem(path))
    {
        if (options.recursive)
        {
            m_watcher->removePath(path.data());
            stopAwaiting(path);
            startPolling(path);
        }
        else
        {
            stopPolling(path);
            watchByNotification(path);
        }
    }

    stored = options;
}

void TorrentFilesWatcher::Worker::startPolling(const Path &path)
{
    m_polledFolders.insert(path);
    updatePollTimer();
}

void TorrentFilesWatcher::Worker::stopPolling(const Path &path)
{
    m_polledFolders.remove(path);
    updatePollTimer();
}

void TorrentFilesWatcher::Worker::watchByNotification(const Path &path)
{
    // A path that is no folder would be watched as a file, and one that is
    // missing not at all.
    if (QFileInfo(path.data()).isDir() && m_watcher->addPath(path.data()))
    {
        stopAwaiting(path);
        scheduleScan(path);
        return;
    }

    m_awaitedFolders.insert(path);
    updatePollTimer();
}

void TorrentFilesWatcher::Worker::retryWatching(const Path &path)
{
    if (!checkPresent(path))
        return;

    // It may have come back as a mount of a network file system.
    if (Utils::Fs::isNetworkFileSystem(path))
    {
        stopAwaiting(path);
        startPolling(path);
    }
    else if (m_watcher->addPath(path.data()))
    {
        stopAwaiting(path);
    }

    // What was put there while the folder was not watched.
    scanWatchedFolder(path);
}

void TorrentFilesWatcher::Worker::stopAwaiting(const Path &path)
{
    m_awaitedFolders.remove(path);
    updatePollTimer();
}

void TorrentFilesWatcher::Worker::updatePollTimer()
{
    if (m_polledFolders.isEmpty() && m_awaitedFolders.isEmpty())
        m_pollTimer->stop();
    else if (!m_pollTimer->isActive())
        m_pollTimer->start(m_intervals.pollInterval);
}

bool TorrentFilesWatcher::Worker::checkPresent(const Path &path)
{
    if (QFileInfo(path.data()).isDir())
    {
        m_missingFolders.remove(path);
        return true;
    }

    if (!m_missingFolders.contains(path))
    {
        m_missingFolders.insert(path);
        LogMsg(tr("Watched folder is missing: \"%1\". It is watched again once it exists.").arg(path.toString())
                , Log::Warning);
    }
    return false;
}

void TorrentFilesWatcher::Worker::scheduleScan(const Path &path)
{
    // Bound to the worker: scans still pending die with it.
    QTimer::singleShot(m_intervals.scanDelay, this, [this, path] { scanWatchedFolder(path); });
}

void TorrentFilesWatcher::Worker::scanPolledFolders()
{
    // A copy: whoever hears of a find directly may change the set meanwhile.
    const QSet<Path> polledFolders = m_polledFolders;
    for (const Path &path : polledFolders)
        scanWatchedFolder(path);

    const QSet<Path> awaitedFolders = m_awaitedFolders;
    for (const Path &path : awaitedFolders)
        retryWatching(path);
}

void TorrentFilesWatcher::Worker::scanWatchedFolder(const Path &path)
{
    // A scan that was scheduled before the folder was removed, or that a late
    // notification asked for, leaves the folder alone: it is no longer watched.
    const auto optionsIter = m_folderOptions.constFind(path);
    if (optionsIter == m_folderOptions.cend())
        return;
    if (!checkPresent(path))
        return;

    QSet<QString> foldersOnPath {QFileInfo(path.data()).canonicalFilePath()};
    scanFolder(path, path, optionsIter.value(), foldersOnPath);

    if (!m_failedFiles.isEmpty() && !m_retryTimer->isActive())
        m_retryTimer->start(m_intervals.retryInterval);
}

void TorrentFilesWatcher::Worker::scanFolder(const Path &folder, const Path &watchedFolder
        , const TorrentFilesWatcher::WatchedFolderOptions &options, QSet<QString> &foldersOnPath)
{
    const QFileInfoList files = listFiles(folder);
    if (!files.isEmpty())
    {
        // Every file of one folder gets the same options.
        const BitTorrent::AddTorrentParams params = paramsForSubfolder(options.addTorrentParams, folder, watchedFolder);
        for (const QFileInfo &file : files)
        {
            const Path filePath = folder / Path(file.fileName());
            if (file.fileName().endsWith(u".magnet"_s, Qt::CaseInsensitive))
                processMagnetFile(filePath, params);
            else
                processTorrentFile(filePath, watchedFolder, params);
        }
    }

    if (!options.recursive)
        return;

    for (const QFileInfo &subfolder : listSubfolders(folder))
    {
        const Path subfolderPath = folder / Path(subfolder.fileName());
        // A watched subfolder is scanned with its own options.
        if (m_folderOptions.contains(subfolderPath))
            continue;

        // A link back to a folder on the way down would never end.
        const QString canonicalPath = subfolder.canonicalFilePath();
        if (canonicalPath.isEmpty() || foldersOnPath.contains(canonicalPath))
            continue;

        foldersOnPath.insert(canonicalPath);
        scanFolder(subfolderPath, watchedFolder, options, foldersOnPath);
        foldersOnPath.remove(canonicalPath);
    }
}

BitTorrent::AddTorrentParams TorrentFilesWatcher::Worker::paramsForSubfolder(const BitTorrent::AddTorrentParams &params
        , const Path &folder, const Path &watchedFolder) const
{
    if (folder == watchedFolder)
        return params;

    // A subfolder continues the category under automatic management, and the
    // save path otherwise.
    BitTorrent::AddTorrentParams result = params;
    const Path subfolderPath = watchedFolder.relativePathOf(folder);
    const bool useAutoTMM = params.useAutoTMM.value_or(!m_isAutoTMMDisabledByDefault);
    if (useAutoTMM)
    {
        result.category = result.category.isEmpty()
                ? subfolderPath.data() : (result.category + u'/' + subfolderPath.data());
    }
    else
    {
        result.savePath = result.savePath / subfolderPath;
    }
    return result;
}

void TorrentFilesWatcher::Worker::processTorrentFile(const Path &filePath, const Path &watchedFolder
        , const BitTorrent::AddTorrentParams &params)
{
    const nonstd::expected<BitTorrent::TorrentDescriptor, QString> result = BitTorrent::TorrentDescriptor::loadFromFile(filePath);
    if (result)
    {
        emit torrentFound(result.value(), params);
        // A file that stays is found again and handed on once more.
        static_cast<void>(Utils::Fs::removeFile(filePath));
        return;
    }

    // Most likely still being written: tried again later, keeping its count.
    QHash<Path, int> &failedFiles = m_failedFiles[watchedFolder];
    if (!failedFiles.contains(filePath))
        failedFiles.insert(filePath, 0);
}

void TorrentFilesWatcher::Worker::processMagnetFile(const Path &filePath, const BitTorrent::AddTorrentParams &params)
{
    QFile file;
    if (const auto opened = Utils::IO::openRegularFile(file, filePath, (QIODevice::ReadOnly | QIODevice::Text)); !opened)
    {
        LogMsg(tr("Failed to open magnet file: %1").arg(opened.error()));
        return;
    }

    if (file.size() > MAX_MAGNET_FILE_SIZE)
    {
        LogMsg(tr("Magnet file too big. File: %1").arg(filePath.toString()), Log::Warning);
        return;
    }

    while (!file.atEnd())
    {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (const auto result = BitTorrent::TorrentDescriptor::parse(line))
            emit torrentFound(result.value(), params);
        else
            LogMsg(tr("Invalid Magnet URI. URI: %1. Reason: %2").arg(line, result.error()), Log::Warning);
    }

    file.close();
    static_cast<void>(Utils::Fs::removeFile(filePath));
}

void TorrentFilesWatcher::Worker::retryFailedTorrents()
{
    for (auto folderIter = m_failedFiles.begin(); folderIter != m_failedFiles.end();)
    {
        const Path &watchedFolder = folderIter.key();
        const TorrentFilesWatcher::WatchedFolderOptions options = m_folderOptions.value(watchedFolder);
        QHash<Path, int> &failedFiles = folderIter.value();
        for (auto fileIter = failedFiles.begin(); fileIter != failedFiles.end();)
        {
            const Path &filePath = fileIter.key();
            if (!filePath.exists())
            {
                fileIter = failedFiles.erase(fileIter);
                continue;
            }

            if (const auto result = BitTorrent::TorrentDescriptor::loadFromFile(filePath))
            {
                emit torrentFound(result.value()
                        , paramsForSubfolder(options.addTorrentParams, filePath.parentPath(), watchedFolder));
                static_cast<void>(Utils::Fs::removeFile(filePath));
                fileIter = failedFiles.erase(fileIter);
                continue;
            }

            int &retries = fileIter.value();
            if (retries < MAX_FAILED_RETRIES)
            {
                ++retries;
                ++fileIter;
                continue;
            }

            LogMsg(tr("Rejecting failed torrent file: %1").arg(filePath.toString()));
            // The new name no longer matches, so the file is not found again.
            static_cast<void>(Utils::Fs::renameFile(filePath, (filePath + REJECTED_SUFFIX)));
            fileIter = failedFiles.erase(fileIter);
        }

        if (failedFiles.isEmpty())
            folderIter = m_failedFiles.erase(folderIter);
        else
            ++folderIter;
    }

    if (m_failedFiles.isEmpty())
        m_retryTimer->stop();
    else
        m_retryTimer->start(m_intervals.retryInterval);
}
