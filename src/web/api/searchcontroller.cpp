/*
 * Runs plug-in searches for one web session and manages the plug-ins through the shared plug-in
 * manager. A start draws an id, stores the search's handler in the job table under it and counts
 * it as running; later requests use that id to poll, page, stop or delete. The running set only
 * enforces the limit on concurrent searches, while the job table owns the handlers and keeps ended
 * searches readable until they are deleted. Two kinds of answer can be deferred: those that need
 * the plug-in list before it is known, and result pages, which are serialized on a worker thread.
 */
#include "searchcontroller.h"

#include <algorithm>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

#include "core/backgroundtask.h"
#include "core/datetime.h"
#include "core/iapplication.h"
#include "core/logger.h"
#include "core/random.h"
#include "core/string.h"
#include "http/types.h"
#include "intake/addtorrentmanager.h"
#include "search/searchdownloadhandler.h"
#include "search/searchhandler.h"
#include "search/searchpluginmanager.h"
#include "settings/foreignapps.h"
#include "web/apierror.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Bounds the size of a single answer; resultsAction also uses it when the client gives no
    // limit.
    const int MAX_RESULTS_PER_ANSWER = 10'000;

    // Not an integer, or outside 32 bits: 0
    int intParam(const QString &text)
    {
        return Utils::String::parseInt(text).value_or(0);
    }

    // The one source of the status words, so that statusAction and resultsAction report the same
    // text.
    QString statusText(const bool isActive)
    {
        return isActive ? u"Running"_s : u"Stopped"_s;
    }

    QJsonArray categoriesToJson(QStringList categories)
    {
        // The order ignores case, so "books" comes before "Movies"; a plain comparison would put
        // capitals first.
        std::sort(categories.begin(), categories.end(), [](const QString &left, const QString &right)
        {
            return QString::compare(left, right, Qt::CaseInsensitive) < 0;
        });

        // "all" is put in before the loop and so stays on top whatever the sort gave; a plug-in
        // without categories still offers it.
        QJsonArray result {QJsonObject {
            {u"id"_s, u"all"_s},
            {u"name"_s, SearchPluginManager::categoryFullName(u"all"_s)}
        }};
        for (const QString &category : std::as_const(categories))
        {
            result.append(QJsonObject {
                {u"id"_s, category},
                {u"name"_s, SearchPluginManager::categoryFullName(category)}
            });
        }
        return result;
    }

    QJsonObject pluginToJson(const PluginInfo &plugin)
    {
        return {
            {u"name"_s, plugin.name},
            {u"version"_s, plugin.version.toString()},
            {u"fullName"_s, plugin.fullName},
            {u"url"_s, plugin.url},
            {u"supportedCategories"_s, categoriesToJson(plugin.supportedCategories)},
            {u"enabled"_s, plugin.enabled}
        };
    }

    QJsonObject resultToJson(const SearchResult &result)
    {
        return {
            {u"fileName"_s, result.fileName},
            {u"fileUrl"_s, result.fileUrl},
            {u"fileSize"_s, result.fileSize},
            {u"nbSeeders"_s, result.nbSeeders},
            {u"nbLeechers"_s, result.nbLeechers},
            {u"engineName"_s, result.engineName},
            {u"siteUrl"_s, result.siteUrl},
            {u"descrLink"_s, result.descrLink},
            {u"pubDate"_s, Utils::DateTime::toSecsSinceEpoch(result.pubDate)}
        };
    }

    // Text from the web must not make a plug-in read local files: a hit's
    // link is fetched over http(s) only.
    bool isHttpURL(const QString &url)
    {
        return url.startsWith(u"http://", Qt::CaseInsensitive) || url.startsWith(u"https://", Qt::CaseInsensitive);
    }
}

SearchController::SearchController(IApplication *app, QObject *parent)
    : APIController(app, parent)
{
}

// The jobs go with the controller: their processes end with the web session.
SearchController::~SearchController() = default;

void SearchController::startAction()
{
    requireParams({u"pattern"_s, u"category"_s, u"plugins"_s});

    // Checked before the plug-in list is waited for, so that a start which cannot work is refused
    // at once.
    if (!Utils::ForeignApps::pythonInfo().isValid())
        throw APIError(APIErrorType::Conflict, tr("Python must be installed to use the Search Engine."));

    const QString pattern = params()[u"pattern"_s].trimmed();
    const QString category = params()[u"category"_s].trimmed();
    // The names are separated by "|": "a|b" selects two plug-ins, while a single entry may also be
    // one of the group words handled in startSearch.
    const QStringList plugins = params()[u"plugins"_s].split(u'|');

    // "all" and "enabled" mean the plug-ins known once they have been asked.
    whenPluginListKnown([this, pattern, category, plugins] { startSearch(pattern, category, plugins); });
}

void SearchController::startSearch(const QString &pattern, const QString &category, const QStringList &plugins)
{
    // The group words count only when they stand alone: "all" expands to every plug-in, but in
    // "all|x" both parts are taken as plug-in names.
    QStringList pluginsToUse;
    if (plugins.size() == 1)
    {
        const QString pluginsLower = plugins[0].toLower();
        if (pluginsLower == u"all")
            pluginsToUse = SearchPluginManager::instance()->allPlugins();
        else if ((pluginsLower == u"enabled") || (pluginsLower == u"multi"))
            pluginsToUse = SearchPluginManager::instance()->enabledPlugins();
        else
            pluginsToUse << plugins;
    }
    else
    {
        pluginsToUse << plugins;
    }

    // Tested here rather than in startAction, because a start may have waited for the plug-in list
    // while others went ahead. Only running searches count: with five running a sixth is refused,
    // however many ended ones are still stored.
    if (m_runningSearchIds.size() >= m_concurrentSearchLimit)
    {
        throw APIError(APIErrorType::Conflict
                , tr("Unable to create more than %1 concurrent searches.").arg(m_concurrentSearchLimit));
    }

    // The id is drawn before the handler exists because the callbacks below capture it.
    const int id = drawSearchId();
    SearchHandler *handler = SearchPluginManager::instance()->startSearch(pattern, category, pluginsToUse);
    // The runner's parent is the manager, which deletes what is left at exit;
    // the guard keeps the job's owner from deleting it a second time.
    const auto deleter = [guard = QPointer<SearchHandler>(handler)](SearchHandler *) { delete guard.data(); };
    // The table and any request at work on the job share this ownership; the deleter runs when the
    // last of them lets go.
    const std::shared_ptr<SearchHandler> searchHandler {handler, deleter};

    // An ended search frees its slot but stays in the job table, so its results can still be
    // fetched. With this controller as the connection's context, no call arrives after it is
    // destroyed.
    const auto onSearchEnded = [this, id] { m_runningSearchIds.remove(id); };
    connect(handler, &SearchHandler::searchFinished, this, onSearchEnded);
    connect(handler, &SearchHandler::searchFailed, this, onSearchEnded);

    m_searchJobs.insert(id, searchHandler);
    m_runningSearchIds.insert(id);

    setResult(QJsonObject {{u"id"_s, id}});
}

void SearchController::stopAction()
{
    requireParams({u"id"_s});

    const int id = intParam(params()[u"id"_s]);
    const std::shared_ptr<SearchHandler> searchHandler = searchJob(id);
    // Stopping an ended search changes nothing. For an active one the slot is freed right here,
    // without waiting for a signal; should the signal come as well, removing an absent id is
    // harmless. The job and the results found so far remain.
    if (searchHandler->isActive())
    {
        searchHandler->cancelSearch();
        m_runningSearchIds.remove(id);
    }
}

void SearchController::statusAction()
{
    // An id of 0 asks for all jobs, and a missing or unreadable id becomes 0 too. Any other id
    // must be in the table, which also guarantees that the lookups in the loop below never give a
    // null handler.
    const int id = intParam(params()[u"id"_s]);
    if ((id != 0) && !m_searchJobs.contains(id))
        throw APIError(APIErrorType::NotFound);

    QJsonArray statusArray;
    const QList<int> searchIds = (id == 0) ? m_searchJobs.keys() : QList<int> {id};
    for (const int searchId : searchIds)
    {
        const std::shared_ptr<SearchHandler> searchHandler = m_searchJobs.value(searchId);
        statusArray.append(QJsonObject {
            {u"id"_s, searchId},
            {u"status"_s, statusText(searchHandler->isActive())},
            {u"total"_s, searchHandler->resultCount()}
        });
    }

    setResult(statusArray);
}

void SearchController::resultsAction()
{
    requireParams({u"id"_s});

    const int id = intParam(params()[u"id"_s]);
    int limit = intParam(params()[u"limit"_s]);
    int offset = intParam(params()[u"offset"_s]);

    const std::shared_ptr<SearchHandler> searchHandler = searchJob(id);
    // Taken once and used for both the range checks and the reported total, so the two agree
    // within one answer.
    const int size = static_cast<int>(searchHandler->resultCount());

    // An offset equal to the size is let through, so a client that has read everything so far can
    // keep asking from its end without getting an error.
    if (offset > size)
        throw APIError(APIErrorType::Conflict, tr("Offset is out of range"));

    // A negative offset counts from the end.
    if (offset < 0)
        offset = size + offset;
    // Catches a negative offset that reaches back past the first result: with 120 results, -20
    // becomes 100 and is accepted, while -130 becomes -10 and is refused.
    if (offset < 0)
        throw APIError(APIErrorType::Conflict, tr("Offset is out of range"));

    // One answer holds at most so many results, with or without a limit;
    // "total" tells the client to ask for the rest.
    if ((limit <= 0) || (limit > MAX_RESULTS_PER_ANSWER))
        limit = MAX_RESULTS_PER_ANSWER;

    // Written out on another thread: other requests go on meanwhile. The
    // page holds what it needs, and its results are made there too.
    const std::shared_ptr<APIPendingResult> pending = deferResult();
    // The captures are evaluated here, on the calling thread, so the page and the active flag are
    // read from the handler before the work moves away. The worker touches neither the handler nor
    // the controller, and a job deleted meanwhile does not disturb it.
    Utils::runInBackground(QThreadPool::globalInstance(), this
        , [page = searchHandler->resultPage(offset, limit), isActive = searchHandler->isActive(), size]
    {
        return QJsonDocument(buildResultsObject(page.results(), isActive, size)).toJson(QJsonDocument::Compact);
    }
        , [this, pending](const QByteArray &json)
    {
        // The JSON is already serialized, so it is set as raw bytes and needs its content type
        // stated.
        finishPending(pending, [this, &json] { setResult(json, Http::CONTENT_TYPE_JSON); });
    });
}

void SearchController::deleteAction()
{
    requireParams({u"id"_s});

    const int id = intParam(params()[u"id"_s]);
    // This local pointer keeps the handler alive past its removal from the table; it is released
    // when the function returns.
    const std::shared_ptr<SearchHandler> searchHandler = searchJob(id);
    searchHandler->cancelSearch();
    m_runningSearchIds.remove(id);
    // The last owner: the runner goes now, ending a process that still runs.
    m_searchJobs.remove(id);
}

void SearchController::downloadTorrentAction()
{
    requireParams({u"torrentUrl"_s, u"pluginName"_s});

    const QString torrentUrl = params()[u"torrentUrl"_s];
    const QString pluginName = params()[u"pluginName"_s];

    // Must come before the http test, which would refuse a magnet link. No plug-in is needed for
    // one, so pluginName goes unused here.
    if (torrentUrl.startsWith(u"magnet:", Qt::CaseInsensitive))
    {
        app()->addTorrentManager()->addTorrent(torrentUrl, BitTorrent::AddTorrentParams()
                , AddTorrentManager::SourceOrigin::Remote);
        return;
    }

    if (!isHttpURL(torrentUrl))
        throw APIError(APIErrorType::BadParams);

    // Other links go through the named plug-in, and the torrent is added once it reports back. The
    // request does not wait for that, so its answer says nothing about the outcome.
    SearchDownloadHandler *downloadHandler = SearchPluginManager::instance()->downloadTorrent(pluginName, torrentUrl);
    connect(downloadHandler, &SearchDownloadHandler::downloadFinished, this
            , [this, downloadHandler](const QString &source)
    {
        // The file the plug-in's script wrote for us; empty when it failed,
        // which the add-torrent manager ignores.
        app()->addTorrentManager()->addTorrent(source, BitTorrent::AddTorrentParams());
        // Deleted later, not at once, because the handler is still in the middle of emitting this
        // signal.
        downloadHandler->deleteLater();
    });
}

void SearchController::pluginsAction()
{
    // The step sets the result itself, so the same code serves an immediate and a deferred answer.
    whenPluginListKnown([this]
    {
        QJsonArray result;
        const SearchPluginManager *manager = SearchPluginManager::instance();
        for (const QString &name : manager->allPlugins())
            result.append(pluginToJson(*manager->pluginInfo(name)));
        setResult(result);
    });
}

void SearchController::whenPluginListKnown(const std::function<void ()> &step)
{
    SearchPluginManager *manager = SearchPluginManager::instance();
    if (manager->isPluginListKnown())
    {
        step();
        return;
    }

    // Right after a start the plug-ins are still being asked what they are;
    // that query ends within its time limit, and the answer waits for it.
    const std::shared_ptr<APIPendingResult> pending = deferResult();
    // The step is copied into the lambda, as the caller's reference is gone by the time the signal
    // arrives. The connection fires once; otherwise a later signal would try to finish the same
    // pending answer again.
    connect(manager, &SearchPluginManager::pluginListKnown, this, [this, pending, step]
    {
        finishPending(pending, step);
    }, Qt::SingleShotConnection);
}

void SearchController::installPluginAction()
{
    requireParams({u"sources"_s});

    // Each source as sent, blanks included
    for (const QString &source : params()[u"sources"_s].split(u'|'))
        SearchPluginManager::instance()->installPlugin(source);
}

void SearchController::uninstallPluginAction()
{
    requireParams({u"names"_s});

    for (const QString &name : params()[u"names"_s].split(u'|'))
        SearchPluginManager::instance()->uninstallPlugin(name.trimmed());
}

void SearchController::enablePluginAction()
{
    requireParams({u"names"_s, u"enable"_s});

    const QStringList names = params()[u"names"_s].split(u'|');
    // Text that cannot be read as a boolean disables the plug-ins named.
    const bool enable = Utils::String::parseBool(params()[u"enable"_s].trimmed()).value_or(false);

    for (const QString &name : names)
        SearchPluginManager::instance()->enablePlugin(name.trimmed(), enable);
}

// Sets no result: the check's outcome arrives through the two slots below, which write it to the
// log.
void SearchController::updatePluginsAction()
{
    SearchPluginManager *manager = SearchPluginManager::instance();
    connect(manager, &SearchPluginManager::checkForUpdatesFinished, this, &SearchController::onCheckForUpdatesFinished);
    connect(manager, &SearchPluginManager::checkForUpdatesFailed, this, &SearchController::onCheckForUpdatesFailed);
    manager->checkForUpdates();
}

void SearchController::onCheckForUpdatesFinished(const QHash<QString, PluginVersion> &updateInfo)
{
    if (updateInfo.isEmpty())
    {
        LogMsg(tr("All plugins are already up to date."), Log::Info);
        return;
    }

    LogMsg(tr("Updating %1 plugins").arg(updateInfo.size()), Log::Info);

    SearchPluginManager *manager = SearchPluginManager::instance();
    // Only the names are used; the versions found play no part in the update call.
    for (const QString &pluginName : updateInfo.keys())
    {
        LogMsg(tr("Updating plugin %1").arg(pluginName), Log::Info);
        manager->updatePlugin(pluginName);
    }
}

void SearchController::onCheckForUpdatesFailed(const QString &reason)
{
    LogMsg(tr("Failed to check for plugin updates: %1").arg(reason), Log::Info);
}

// Ids start at 1 because 0 means "all jobs" in statusAction and is also what intParam gives for
// unreadable text. With 0 never drawn, such text cannot hit a real job. A number already in the
// table is drawn again, since reusing it would replace another job's handler.
int SearchController::drawSearchId() const
{
    // Unique among this session's jobs, running or ended
    int id = 0;
    do
    {
        id = static_cast<int>(Utils::Random::rand(1, std::numeric_limits<int>::max()));
    }
    while (m_searchJobs.contains(id));
    return id;
}

// Never gives null: an unknown id ends the action as NotFound, so callers use the handler without
// a check. The returned copy shares ownership and keeps the handler alive for the caller.
std::shared_ptr<SearchHandler> SearchController::searchJob(const int id) const
{
    const auto iter = m_searchJobs.constFind(id);
    if (iter == m_searchJobs.cend())
        throw APIError(APIErrorType::NotFound);
    return iter.value();
}

// Static and working only on its arguments, because resultsAction runs it on a worker thread. The
// total is the number of results in the whole search, not in this page: a page of 100 out of 250
// reports 250.
QJsonObject SearchController::buildResultsObject(const QList<SearchResult> &results, const bool isActive, const int total)
{
    QJsonArray resultsArray;
    for (const SearchResult &result : results)
        resultsArray.append(resultToJson(result));

    return {
        {u"results"_s, resultsArray},
        {u"status"_s, statusText(isActive)},
        {u"total"_s, total}
    };
}
