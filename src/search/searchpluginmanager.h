#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "core/path.h"
#include "plugininfo.h"

namespace Net
{
    struct DownloadResult;
}

class QIODevice;
class CapabilitiesQuery;
class SearchDownloadHandler;
class SearchHandler;

// Owns the search machinery: the framework scripts in the profile, the
// registry of installed plug-ins (what the framework's capabilities query
// reports), installing, updating and removing plug-ins, and the runners of
// searches and plug-in downloads. Made by the first request that needs it.
// No call waits for a plug-in's code: capabilities queries run in the
// background, one at a time, and installations wait their turn behind them;
// their outcomes come as signals and log lines.
class SearchPluginManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchPluginManager)

public:
    static SearchPluginManager *instance();
    static void freeInstance();

    // The framework folder, made on the first call
    static Path engineLocation();
    static Path pluginsLocation();
    static Path pluginPath(const QString &name);

    QStringList allPlugins() const;
    QStringList enabledPlugins() const;
    // Valid until the entry is replaced or removed, or the manager goes.
    const PluginInfo *pluginInfo(const QString &name) const;
    QString pluginNameBySiteURL(const QString &siteURL) const;

    void enablePlugin(const QString &name, bool enabled = true);
    // The outcome comes as signals, at once or after a download.
    void installPlugin(const QString &source);
    void updatePlugin(const QString &name);
    bool uninstallPlugin(const QString &name);
    void checkForUpdates();

    // Display names of the category ids; empty for an unknown id
    static QString categoryFullName(const QString &categoryName);

    // New runners with this manager as their parent; their callers own them.
    SearchHandler *startSearch(const QString &pattern, const QString &category, const QStringList &usedPlugins);
    SearchDownloadHandler *downloadTorrent(const QString &pluginName, const QString &url);

    static PluginVersion getPluginVersion(const Path &filePath);
    static PluginVersion readPluginVersion(QIODevice &pluginFile, const QString &fileName);
    // Removes the interpreter's compiled caches below the folder.
    static void clearPythonCache(const Path &path);

    // What every framework script runs with: the program's environment, the
    // proxy variables and the program's temporary folder as TMPDIR. The
    // program's own environment is left alone.
    QProcessEnvironment scriptEnvironment() const;

    // Queries all installed plug-ins; the registry changes when the answer arrives.
    void refreshCapabilities();
    // Whether a capabilities query runs or an installation waits for its turn
    bool isBusy() const;
    // Whether the first query over all installed plug-ins, made as the
    // manager starts, has ended: until then the registry may lack plug-ins
    // that are installed. That query ends within its time limit.
    bool isPluginListKnown() const;

    // How long a capabilities query may run; tests shorten it.
    static std::chrono::milliseconds capabilitiesTimeout();
    static void setCapabilitiesTimeout(std::chrono::milliseconds timeout);

signals:
    void pluginEnabled(const QString &name, bool enabled);
    void pluginInstalled(const QString &name);
    void pluginInstallationFailed(const QString &name, const QString &reason);
    void pluginUninstalled(const QString &name);
    void pluginUpdated(const QString &name);
    void pluginUpdateFailed(const QString &name, const QString &reason);

    void checkForUpdatesFinished(const QHash<QString, PluginVersion> &updateInfo);
    void checkForUpdatesFailed(const QString &reason);
    // Once, when the first query over all installed plug-ins has ended
    void pluginListKnown();

private:
    SearchPluginManager();
    ~SearchPluginManager() override;

    void applyProxySettings();
    void installFrameworkScripts();
    static void updateFrameworkScript(const Path &frameworkFolder, const QString &fileName, bool compareVersions);

    // Work that needs the registry as the queries before it left it runs in
    // order; a task that starts a query holds the next ones until it ends.
    void schedule(std::function<void ()> task);
    void runScheduledTasks();
    // Over all installed plug-ins when names is empty; then runs after the
    // answer is merged.
    void queryCapabilities(const QStringList &names, std::function<void ()> then = {});
    void mergeCapabilities(const QString &answer, const QString &errorOutput, bool timedOut);

    // removeSource: the file is a download of ours, removed once copied.
    void installPluginFile(const QString &name, const Path &path, const QString &source, bool removeSource);
    void finishInstallation(const QString &name, const PluginVersion &newVersion, bool updated, const QString &source);
    void downloadPlugin(const QString &url);
    void pluginDownloadFinished(const Net::DownloadResult &result);
    void versionInfoDownloadFinished(const Net::DownloadResult &result);
    void parseVersionInfo(const QByteArray &info);
    void reportDownloadFailure(const QString &url, const QString &error);
    bool isUpdateNeeded(const QString &pluginName, const PluginVersion &newVersion) const;

    static QPointer<SearchPluginManager> m_instance;
    static std::chrono::milliseconds s_capabilitiesTimeout;

    const QString m_updateUrl;
    std::unordered_map<QString, std::unique_ptr<PluginInfo>> m_plugins;
    // The proxy variables handed to every script: name -> value
    QList<std::pair<QString, QString>> m_proxyVariables;
    CapabilitiesQuery *m_capabilitiesQuery = nullptr;
    std::deque<std::function<void ()>> m_scheduledTasks;
    bool m_isPluginListKnown = false;
};
