#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class ScriptProcess;
class SearchPluginManager;

// One fetch of a search hit's torrent through the plug-in that found it: the
// framework's download script in a child process, which writes the torrent
// to a temporary file and names it. Made by
// SearchPluginManager::downloadTorrent(); its owner deletes it after
// downloadFinished().
class SearchDownloadHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchDownloadHandler)

    friend class SearchPluginManager;

    SearchDownloadHandler(const QString &pluginName, const QString &url, SearchPluginManager *manager);

signals:
    // Emitted once: the torrent file's path, or empty when the script failed,
    // printed something else or could not be started at all.
    void downloadFinished(const QString &path);

private:
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

    SearchPluginManager *m_manager = nullptr;
    ScriptProcess *m_downloadProcess = nullptr;
};
