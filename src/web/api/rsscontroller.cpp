/*
 * Turns web requests about feeds and download rules into calls on the shared RSS session and the
 * automatic downloader, keeping no state of its own. Nearly every action first names its required
 * parameters, then fetches the session or downloader through a helper that throws when there is
 * none. Edits of the item tree report failure as a Conflict carrying the session's own text.
 * Marking and refreshing pass over a path that leads nowhere without an error. The reading actions
 * build a JSON object and hand it over with setResult.
 */
#include "rsscontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "core/string.h"
#include "rss/article.h"
#include "rss/autodownloader.h"
#include "rss/autodownloadrule.h"
#include "rss/feed.h"
#include "rss/folder.h"
#include "rss/item.h"
#include "rss/session.h"
#include "web/apierror.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Both exist whenever the web interface runs, unless they failed to start.
    RSS::Session *rssSession()
    {
        RSS::Session *session = RSS::Session::instance();
        if (!session)
            throw APIError(APIErrorType::Conflict, RSSController::tr("RSS is not available."));
        return session;
    }

    // Never returns null, so callers chain calls on the result without a check; the exception ends
    // the action instead.
    RSS::AutoDownloader *autoDownloader()
    {
        RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance();
        if (!downloader)
            throw APIError(APIErrorType::Conflict, RSSController::tr("RSS is not available."));
        return downloader;
    }

    void throwOnFailure(const nonstd::expected<void, QString> &result)
    {
        if (!result)
            throw APIError(APIErrorType::Conflict, result.error());
    }
}

void RSSController::addFolderAction()
{
    requireParams({u"path"_s});

    throwOnFailure(rssSession()->addFolder(params().value(u"path"_s)));
}

void RSSController::addFeedAction()
{
    requireParams({u"url"_s, u"path"_s});

    const QString url = params().value(u"url"_s);
    const QString path = params().value(u"path"_s);
    // An empty path makes the URL itself the item's path.
    throwOnFailure(rssSession()->addFeed(url, (path.isEmpty() ? url : path)));
}

void RSSController::setFeedURLAction()
{
    requireParams({u"path"_s, u"url"_s});

    throwOnFailure(rssSession()->setFeedURL(params().value(u"path"_s), params().value(u"url"_s)));
}

void RSSController::removeItemAction()
{
    requireParams({u"path"_s});

    throwOnFailure(rssSession()->removeItem(params().value(u"path"_s)));
}

void RSSController::moveItemAction()
{
    requireParams({u"itemPath"_s, u"destPath"_s});

    throwOnFailure(rssSession()->moveItem(params().value(u"itemPath"_s), params().value(u"destPath"_s)));
}

void RSSController::itemsAction()
{
    // A missing or unreadable flag counts as false.
    const bool withData = Utils::String::parseBool(params().value(u"withData"_s)).value_or(false);

    setResult(rssSession()->rootFolder()->toJsonValue(withData).toObject());
}

void RSSController::markAsReadAction()
{
    requireParams({u"itemPath"_s});

    RSS::Item *item = rssSession()->itemByPath(params().value(u"itemPath"_s));
    if (!item)
        return;

    // Presence is tested, not content: an articleId that is sent but empty must not mark the whole
    // item as read.
    if (!params().contains(u"articleId"_s))
    {
        item->markAsRead();
        return;
    }

    // With an article named, the item has to be a feed; for a folder the cast gives null and
    // nothing is marked. An unknown article is passed over likewise.
    if (const auto *feed = qobject_cast<RSS::Feed *>(item))
    {
        if (RSS::Article *article = feed->articleByGUID(params().value(u"articleId"_s)))
            article->markAsRead();
    }
}

void RSSController::refreshItemAction()
{
    requireParams({u"itemPath"_s});

    if (RSS::Item *item = rssSession()->itemByPath(params().value(u"itemPath"_s)))
        item->refresh();
}

void RSSController::setRuleAction()
{
    requireParams({u"ruleName"_s, u"ruleDef"_s});

    const QString ruleName = params().value(u"ruleName"_s);
    // Not JSON, or not an object: a rule with the defaults.
    const QJsonObject jsonObj = QJsonDocument::fromJson(params().value(u"ruleDef"_s).toUtf8()).object();
    const RSS::AutoDownloadRule rule = RSS::AutoDownloadRule::fromJsonObject(jsonObj, ruleName);
    // Bounds are checked before the insertion, so a refused rule leaves the stored ones as they
    // were.
    if (const nonstd::expected<void, QString> bounds = rule.checkBounds(); !bounds)
        throw APIError(APIErrorType::BadParams, bounds.error());
    autoDownloader()->insertRule(rule);
}

void RSSController::renameRuleAction()
{
    requireParams({u"ruleName"_s, u"newRuleName"_s});

    autoDownloader()->renameRule(params().value(u"ruleName"_s), params().value(u"newRuleName"_s));
}

void RSSController::removeRuleAction()
{
    requireParams({u"ruleName"_s});

    autoDownloader()->removeRule(params().value(u"ruleName"_s));
}

void RSSController::rulesAction()
{
    // Keyed by rule name, each value in the JSON form that setRuleAction accepts as ruleDef.
    QJsonObject result;
    for (const RSS::AutoDownloadRule &rule : autoDownloader()->rules())
        result.insert(rule.name(), rule.toJsonObject());
    setResult(result);
}

// A preview only: the rule is tried on the articles the feeds hold now, and nothing is downloaded
// or marked.
void RSSController::matchingArticlesAction()
{
    requireParams({u"ruleName"_s});

    const RSS::AutoDownloadRule rule = autoDownloader()->ruleByName(params().value(u"ruleName"_s));
    const RSS::Session *session = rssSession();

    QJsonObject result;
    for (const QString &feedURL : rule.feedURLs())
    {
        // A rule may list a URL for which the session has no feed; it is skipped.
        const RSS::Feed *feed = session->feedByURL(feedURL);
        if (!feed)
            continue;

        QJsonArray titles;
        for (const RSS::Article *article : feed->articles())
        {
            if (rule.matches(article->record()))
                titles.append(article->title());
        }
        // Feeds without a match are left out, so a rule that matches nothing yields an empty
        // object.
        if (!titles.isEmpty())
            result.insert(feed->name(), titles);
    }
    setResult(result);
}
