#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QSet>

#include "search/plugininfo.h"
#include "web/apicontroller.h"

class QJsonObject;
class SearchHandler;
struct SearchResult;

// The scope "search": searches over the installed plug-ins (started, watched,
// paged through, stopped and deleted; at most five running at once), adding
// a hit's torrent, and the plug-ins themselves (listed, installed, removed,
// enabled, updated). One per web session: its searches end with the session.
class SearchController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchController)

public:
    SearchController(IApplication *app, QObject *parent = nullptr);
    ~SearchController() override;

public:
    // The actions; the action table routes requests to them.
    void startAction();
    void stopAction();
    void statusAction();
    void resultsAction();
    void deleteAction();
    void downloadTorrentAction();

    void pluginsAction();
    void installPluginAction();
    void uninstallPluginAction();
    void enablePluginAction();
    void updatePluginsAction();

private:
    void startSearch(const QString &pattern, const QString &category, const QStringList &plugins);
    // Runs the step now, or, while the installed plug-ins are not known yet,
    // as the request's deferred answer once they are.
    void whenPluginListKnown(const std::function<void ()> &step);
    int drawSearchId() const;
    std::shared_ptr<SearchHandler> searchJob(int id) const;
    static QJsonObject buildResultsObject(const QList<SearchResult> &results, bool isActive, int total);
    void onCheckForUpdatesFinished(const QHash<QString, PluginVersion> &updateInfo);
    void onCheckForUpdatesFailed(const QString &reason);

    const int m_concurrentSearchLimit = 5;
    QSet<int> m_runningSearchIds;
    QHash<int, std::shared_ptr<SearchHandler>> m_searchJobs;
};
