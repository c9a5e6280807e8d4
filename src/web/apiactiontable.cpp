/*
 * Holds the web API's actions in one constant array and finds a row by scope and name. The array
 * keeps the order in which the rows are written, and actions() hands it out like that. find()
 * searches a second list, made of pointers into the array and sorted on first use. Sorting and
 * searching share isBefore(), so the two cannot disagree about the order. The rows do not change
 * once built, so the pointers and the span given out stay good for as long as the program runs.
 * The rows are built during static initialisation, so the lookups are for use after main() has
 * started.
 */
#include "apiactiontable.h"

#include <algorithm>
#include <vector>

#include "api/appcontroller.h"
#include "api/logcontroller.h"
#include "api/rsscontroller.h"
#include "api/searchcontroller.h"
#include "api/synccontroller.h"
#include "api/torrentcreatorcontroller.h"
#include "api/torrentscontroller.h"
#include "api/transfercontroller.h"
#include "authcontroller.h"

namespace
{
    using enum APIAction::Methods;
    using enum APIAction::Access;
    using enum APIAction::Effect;

    // One row a line, "{scope, name, methods, access, effect, handler}":
    // scripts/api-actions.py reads them to check docs/api.md.
    const APIAction ACTIONS[]
    {
        {u"app", u"webapiVersion", GetOrPost, NeedsSession, LeavesTorrents, &AppController::webapiVersionAction},
        {u"app", u"version", GetOrPost, NeedsSession, LeavesTorrents, &AppController::versionAction},
        {u"app", u"buildInfo", GetOrPost, NeedsSession, LeavesTorrents, &AppController::buildInfoAction},
        {u"app", u"shutdown", PostOnly, NeedsSession, ChangesTorrents, &AppController::shutdownAction},
        {u"app", u"preferences", GetOrPost, NeedsSession, LeavesTorrents, &AppController::preferencesAction},
        {u"app", u"setPreferences", PostOnly, NeedsSession, ChangesTorrents, &AppController::setPreferencesAction},
        {u"app", u"defaultSavePath", GetOrPost, NeedsSession, LeavesTorrents, &AppController::defaultSavePathAction},
        {u"app", u"sendTestEmail", PostOnly, NeedsSession, ChangesTorrents, &AppController::sendTestEmailAction},
        {u"app", u"getDirectoryContent", GetOrPost, NeedsSession, LeavesTorrents, &AppController::getDirectoryContentAction},
        {u"app", u"cookies", GetOrPost, NeedsSession, LeavesTorrents, &AppController::cookiesAction},
        {u"app", u"setCookies", PostOnly, NeedsSession, ChangesTorrents, &AppController::setCookiesAction},
        {u"app", u"networkInterfaceList", GetOrPost, NeedsSession, LeavesTorrents, &AppController::networkInterfaceListAction},
        {u"app", u"networkInterfaceAddressList", GetOrPost, NeedsSession, LeavesTorrents, &AppController::networkInterfaceAddressListAction},
        {u"auth", u"login", PostOnly, Public, LeavesTorrents, &AuthController::loginAction},
        {u"auth", u"logout", PostOnly, NeedsSession, LeavesTorrents, &AuthController::logoutAction},
        {u"log", u"main", GetOrPost, NeedsSession, LeavesTorrents, &LogController::mainAction},
        {u"log", u"peers", GetOrPost, NeedsSession, LeavesTorrents, &LogController::peersAction},
        {u"rss", u"addFolder", PostOnly, NeedsSession, LeavesTorrents, &RSSController::addFolderAction},
        {u"rss", u"addFeed", PostOnly, NeedsSession, LeavesTorrents, &RSSController::addFeedAction},
        {u"rss", u"setFeedURL", PostOnly, NeedsSession, LeavesTorrents, &RSSController::setFeedURLAction},
        {u"rss", u"removeItem", PostOnly, NeedsSession, LeavesTorrents, &RSSController::removeItemAction},
        {u"rss", u"moveItem", PostOnly, NeedsSession, LeavesTorrents, &RSSController::moveItemAction},
        {u"rss", u"items", GetOrPost, NeedsSession, LeavesTorrents, &RSSController::itemsAction},
        {u"rss", u"markAsRead", PostOnly, NeedsSession, LeavesTorrents, &RSSController::markAsReadAction},
        {u"rss", u"refreshItem", PostOnly, NeedsSession, LeavesTorrents, &RSSController::refreshItemAction},
        {u"rss", u"setRule", PostOnly, NeedsSession, LeavesTorrents, &RSSController::setRuleAction},
        {u"rss", u"renameRule", PostOnly, NeedsSession, LeavesTorrents, &RSSController::renameRuleAction},
        {u"rss", u"removeRule", PostOnly, NeedsSession, LeavesTorrents, &RSSController::removeRuleAction},
        {u"rss", u"rules", GetOrPost, NeedsSession, LeavesTorrents, &RSSController::rulesAction},
        {u"rss", u"matchingArticles", GetOrPost, NeedsSession, LeavesTorrents, &RSSController::matchingArticlesAction},
        {u"search", u"start", PostOnly, NeedsSession, LeavesTorrents, &SearchController::startAction},
        {u"search", u"stop", PostOnly, NeedsSession, LeavesTorrents, &SearchController::stopAction},
        {u"search", u"status", GetOrPost, NeedsSession, LeavesTorrents, &SearchController::statusAction},
        {u"search", u"results", GetOrPost, NeedsSession, LeavesTorrents, &SearchController::resultsAction},
        {u"search", u"delete", PostOnly, NeedsSession, LeavesTorrents, &SearchController::deleteAction},
        {u"search", u"downloadTorrent", GetOrPost, NeedsSession, LeavesTorrents, &SearchController::downloadTorrentAction},
        {u"search", u"plugins", GetOrPost, NeedsSession, LeavesTorrents, &SearchController::pluginsAction},
        {u"search", u"installPlugin", PostOnly, NeedsSession, LeavesTorrents, &SearchController::installPluginAction},
        {u"search", u"uninstallPlugin", PostOnly, NeedsSession, LeavesTorrents, &SearchController::uninstallPluginAction},
        {u"search", u"enablePlugin", PostOnly, NeedsSession, LeavesTorrents, &SearchController::enablePluginAction},
        {u"search", u"updatePlugins", PostOnly, NeedsSession, LeavesTorrents, &SearchController::updatePluginsAction},
        {u"sync", u"maindata", GetOrPost, NeedsSession, LeavesTorrents, &SyncController::maindataAction},
        {u"sync", u"torrentPeers", GetOrPost, NeedsSession, LeavesTorrents, &SyncController::torrentPeersAction},
        {u"torrentcreator", u"addTask", PostOnly, NeedsSession, LeavesTorrents, &TorrentCreatorController::addTaskAction},
        {u"torrentcreator", u"status", GetOrPost, NeedsSession, LeavesTorrents, &TorrentCreatorController::statusAction},
        {u"torrentcreator", u"torrentFile", GetOrPost, NeedsSession, LeavesTorrents, &TorrentCreatorController::torrentFileAction},
        {u"torrentcreator", u"deleteTask", PostOnly, NeedsSession, LeavesTorrents, &TorrentCreatorController::deleteTaskAction},
        {u"torrents", u"count", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::countAction},
        {u"torrents", u"info", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::infoAction},
        {u"torrents", u"start", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::startAction},
        {u"torrents", u"stop", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::stopAction},
        {u"torrents", u"recheck", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::recheckAction},
        {u"torrents", u"reannounce", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::reannounceAction},
        {u"torrents", u"setCategory", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setCategoryAction},
        {u"torrents", u"createCategory", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::createCategoryAction},
        {u"torrents", u"editCategory", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::editCategoryAction},
        {u"torrents", u"removeCategories", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::removeCategoriesAction},
        {u"torrents", u"categories", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::categoriesAction},
        {u"torrents", u"addTags", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::addTagsAction},
        {u"torrents", u"setTags", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setTagsAction},
        {u"torrents", u"removeTags", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::removeTagsAction},
        {u"torrents", u"createTags", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::createTagsAction},
        {u"torrents", u"deleteTags", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::deleteTagsAction},
        {u"torrents", u"tags", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::tagsAction},
        {u"torrents", u"add", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::addAction},
        {u"torrents", u"delete", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::deleteAction},
        {u"torrents", u"setAutoManagement", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setAutoManagementAction},
        {u"torrents", u"setSuperSeeding", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setSuperSeedingAction},
        {u"torrents", u"setForceStart", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setForceStartAction},
        {u"torrents", u"toggleSequentialDownload", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::toggleSequentialDownloadAction},
        {u"torrents", u"toggleFirstLastPiecePrio", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::toggleFirstLastPiecePrioAction},
        {u"torrents", u"increasePrio", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::increasePrioAction},
        {u"torrents", u"decreasePrio", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::decreasePrioAction},
        {u"torrents", u"topPrio", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::topPrioAction},
        {u"torrents", u"bottomPrio", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::bottomPrioAction},
        {u"torrents", u"uploadLimit", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::uploadLimitAction},
        {u"torrents", u"downloadLimit", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::downloadLimitAction},
        {u"torrents", u"setUploadLimit", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setUploadLimitAction},
        {u"torrents", u"setDownloadLimit", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setDownloadLimitAction},
        {u"torrents", u"setShareLimits", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setShareLimitsAction},
        {u"torrents", u"trackers", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::trackersAction},
        {u"torrents", u"addTrackers", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::addTrackersAction},
        {u"torrents", u"editTracker", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::editTrackerAction},
        {u"torrents", u"removeTrackers", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::removeTrackersAction},
        {u"torrents", u"webseeds", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::webseedsAction},
        {u"torrents", u"addWebSeeds", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::addWebSeedsAction},
        {u"torrents", u"editWebSeed", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::editWebSeedAction},
        {u"torrents", u"removeWebSeeds", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::removeWebSeedsAction},
        {u"torrents", u"addPeers", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::addPeersAction},
        {u"torrents", u"properties", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::propertiesAction},
        {u"torrents", u"files", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::filesAction},
        {u"torrents", u"filePrio", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::filePrioAction},
        {u"torrents", u"pieceStates", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::pieceStatesAction},
        {u"torrents", u"pieceHashes", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::pieceHashesAction},
        {u"torrents", u"rename", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::renameAction},
        {u"torrents", u"renameFile", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::renameFileAction},
        {u"torrents", u"renameFolder", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::renameFolderAction},
        {u"torrents", u"export", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::exportAction},
        {u"torrents", u"SSLParameters", GetOrPost, NeedsSession, LeavesTorrents, &TorrentsController::SSLParametersAction},
        {u"torrents", u"setSSLParameters", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setSSLParametersAction},
        {u"torrents", u"setLocation", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setLocationAction},
        {u"torrents", u"setSavePath", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setSavePathAction},
        {u"torrents", u"setDownloadPath", PostOnly, NeedsSession, ChangesTorrents, &TorrentsController::setDownloadPathAction},
        {u"transfer", u"info", GetOrPost, NeedsSession, LeavesTorrents, &TransferController::infoAction},
        {u"transfer", u"speedLimitsMode", GetOrPost, NeedsSession, LeavesTorrents, &TransferController::speedLimitsModeAction},
        {u"transfer", u"setSpeedLimitsMode", PostOnly, NeedsSession, ChangesTorrents, &TransferController::setSpeedLimitsModeAction},
        {u"transfer", u"toggleSpeedLimitsMode", PostOnly, NeedsSession, ChangesTorrents, &TransferController::toggleSpeedLimitsModeAction},
        {u"transfer", u"uploadLimit", GetOrPost, NeedsSession, LeavesTorrents, &TransferController::uploadLimitAction},
        {u"transfer", u"downloadLimit", GetOrPost, NeedsSession, LeavesTorrents, &TransferController::downloadLimitAction},
        {u"transfer", u"setUploadLimit", PostOnly, NeedsSession, ChangesTorrents, &TransferController::setUploadLimitAction},
        {u"transfer", u"setDownloadLimit", PostOnly, NeedsSession, ChangesTorrents, &TransferController::setDownloadLimitAction},
        {u"transfer", u"banPeers", PostOnly, NeedsSession, ChangesTorrents, &TransferController::banPeersAction}
    };

    // Compares a row with a scope and a name given as bare text, so that a lookup can use it
    // without making up an APIAction for the request. It is a strict order: for an equal scope and
    // name it returns false, as std::sort and std::lower_bound both require. Changing it to
    // "before or equal" would break the sort and make the search step past the row it looks for.
    bool isBefore(const APIAction *left, const QStringView scope, const QStringView name)
    {
        // The result is negative, zero or positive, and is kept because it is tested twice below.
        // The comparison is case-sensitive and goes by character code, so capitals come before
        // small letters: in the scope "torrents", "SSLParameters" sorts ahead of "add". A request
        // for "Torrents" therefore does not match "torrents".
        const int byScope = left->scope.compare(scope);
        // The name counts only when the scopes are equal. "app/version" comes before "auth/login"
        // because "p" is less than "u" in the scope, and the names are not looked at.
        // "app/version" comes before "app/webapiVersion" because the scopes tie and "v" is less
        // than "w". Without the test for zero, a row of a later scope with a smaller name would
        // count as earlier, and the scopes would no longer lie together.
        return (byScope < 0) || ((byScope == 0) && (left->name.compare(name) < 0));
    }

    // Sorted by scope, then name, for a lookup without building strings.
    const std::vector<const APIAction *> &sortedActions()
    {
        // The lambda is called on the spot, and its result initialises the static once, on the
        // first lookup. The language makes other threads wait if they arrive during that first
        // call. Afterwards the list is constant, so lookups can share it without a lock.
        static const std::vector<const APIAction *> sorted = []
        {
            // Pointers are collected instead of copies, so sorting leaves the array in its written
            // order, and a row that find() returns is the very element that the span of actions()
            // covers.
            std::vector<const APIAction *> result;
            // The loop variable has to be a reference. With a copy, the address taken below would
            // be that of a temporary loop object instead of the row in the array.
            for (const APIAction &action : ACTIONS)
                result.push_back(&action);
            // The sort is needed because the rows are grouped by scope but not ordered by name:
            // "webapiVersion" is written ahead of "version" and "buildInfo", and after sorting
            // "buildInfo" leads the scope "app". A new row may thus stand anywhere in the array.
            // std::sort does not keep the order of equal elements, so a scope and name must occur
            // in one row only; with two, it would be left open which of them a lookup finds.
            std::sort(result.begin(), result.end(), [](const APIAction *left, const APIAction *right)
            {
                // The right-hand row is taken apart into its two texts so that the sort goes
                // through the same function as the search. A separate comparison here could drift
                // from the one in find(), and a binary search over a list sorted by another rule
                // misses rows that exist.
                return isBefore(left, right->scope, right->name);
            });
            // Handing the vector over does not disturb its contents, as the pointers refer to the
            // array and not to the vector's own storage.
            return result;
        }();
        // Returned by reference to the static, so a lookup copies nothing.
        return sorted;
    }
}

// Gives the rows in written order, not in the sorted order that find() uses; a caller that wants
// them sorted has to sort a copy of its own.
std::span<const APIAction> APIActionTable::actions()
{
    // The array converts to a span that takes its length from the array type, so there is no count
    // to update when a row is added. The span only refers to the rows and does not own them.
    return ACTIONS;
}

// Finds a row by binary search, which for the hundred-odd rows takes about seven comparisons. Only
// the scope and the name are matched: a row marked PostOnly or NeedsSession is returned like any
// other, and it is up to the caller to test the method and the session against the row before
// running its handler.
const APIAction *APIActionTable::find(const QStringView scope, const QStringView name)
{
    // The first call to get here pays for building and sorting the list; later ones get the
    // finished list.
    const std::vector<const APIAction *> &sorted = sortedActions();
    // Yields the first row that does not come before the key, which is the wanted row only if it
    // exists. "app/version" lands on its own row; "app/versions", which has none, lands on the
    // next one, "app/webapiVersion"; a scope beyond "transfer" lands on the end. The key is a pair
    // of views, so no text is copied, and the texts behind them need to last only for this call.
    const auto found = std::lower_bound(sorted.cbegin(), sorted.cend(), std::pair {scope, name}
            , [](const APIAction *action, const std::pair<QStringView, QStringView> &key)
    {
        // std::lower_bound passes the element first and the searched value second, and the two
        // differ in type here. That is why this comparison takes a row and a pair, while the one
        // for sorting takes two rows.
        return isBefore(action, key.first, key.second);
    });
    // The test for the end has to come first, because the end iterator must not be dereferenced.
    // The other two turn a near miss into null: for "app/versions" the scope of the row found
    // matches, but its name does not. An empty scope lands on the first row and fails the scope
    // test.
    if ((found == sorted.cend()) || ((*found)->scope != scope) || ((*found)->name != name))
        return nullptr;
    // The elements are pointers already, so this gives the address of the row in the array. The
    // caller does not own it and must not delete it.
    return *found;
}
