#include "feed.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>

#include "core/asyncfilestorage.h"
#include "core/fs.h"
#include "core/logger.h"
#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/serviceid.h"
#include "rss/article.h"
#include "rss/feedserializer.h"
#include "rss/session.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Larger documents and icons are refused as failed downloads: no feed or
    // icon needs that much, and a hostile server could otherwise fill memory.
    const qint64 FEED_SIZE_LIMIT = 20 * 1024 * 1024;
    const qint64 ICON_SIZE_LIMIT = 1024 * 1024;

    const int STORE_DELAY_MS = 5000;
    // How long one pass of the event loop may add articles of a parse result
    const qint64 MERGE_SLICE_MS = 10;

    // Feeds and icons come from the web only: a feed address must not make the
    // program read local files, local sockets or inline data.
    bool isFetchable(const QUrl &url)
    {
        const QString scheme = url.scheme();
        return (scheme.compare(u"http", Qt::CaseInsensitive) == 0)
                || (scheme.compare(u"https", Qt::CaseInsensitive) == 0);
    }
}

RSS::Feed::Feed(const QUuid &uid, const QString &url, const QString &path, Session *session)
    : Item(path)
    , m_session {session}
    , m_uid {uid}
    , m_url {url}
{
    const QString uidHex = m_uid.toString(QUuid::Id128);
    m_dataFileName = Path(uidHex + u".json");

    const Path storageDir = m_session->articleStorage()->storageDir();
    const Path dataFilePath = storageDir / m_dataFileName;
    // Older versions named the article file after the feed's URL.
    if (!dataFilePath.exists())
    {
        const Path oldDataFilePath = storageDir / Path(Utils::Fs::toValidFileName(m_url, u"_"_s) + u".json");
        Utils::Fs::renameFile(oldDataFilePath, dataFilePath);
    }

    m_iconPath = storageDir / Path(uidHex + u".ico");

    m_serializer = new Private::FeedSerializer;
    m_serializer->moveToThread(m_session->workerThread());
    connect(this, &QObject::destroyed, m_serializer, &QObject::deleteLater);
    connect(m_serializer, &Private::FeedSerializer::loadingFinished, this, &Feed::handleArticleLoadFinished);

    m_parser = new Private::Parser(m_lastBuildDate);
    m_parser->moveToThread(m_session->workerThread());
    connect(this, &QObject::destroyed, m_parser, &QObject::deleteLater);
    connect(m_parser, &Private::Parser::finished, this, &Feed::handleParsingFinished);

    connect(m_session, &Session::maxArticlesPerFeedChanged, this, &Feed::handleMaxArticlesPerFeedChanged);
    if (m_session->isProcessingEnabled())
        downloadIcon();
    else
        connect(m_session, &Session::processingStateChanged, this, &Feed::handleSessionProcessingEnabledChanged);

    updateFetchDelay();

    load();
}

RSS::Feed::~Feed()
{
    // The last write is queued before the serializer's deletion, which
    // follows this object's destroyed() in the working thread.
    store();
    emit aboutToBeDestroyed(this);
    m_savingTimer.stop();
}

QList<RSS::Article *> RSS::Feed::articles() const
{
    return m_articlesByDate;
}

int RSS::Feed::unreadCount() const
{
    return m_unreadCount;
}

void RSS::Feed::markAsRead()
{
    const int oldUnreadCount = m_unreadCount;
    const QList<Article *> articles = m_articles.values();
    for (Article *article : articles)
    {
        if (article->isRead())
            continue;

        // One count change for the whole feed, not one per article.
        article->disconnect(this);
        article->markAsRead();
        --m_unreadCount;
        emit articleRead(article);
    }

    if (m_unreadCount != oldUnreadCount)
    {
        m_dirty = true;
        store();
        emit unreadCountChanged(this);
    }
}

void RSS::Feed::refresh()
{
    // Once the stored articles are there, and the last result is merged
    if (!m_isInitialized || m_isMerging)
    {
        m_pendingRefresh = true;
        return;
    }

    // A download still waiting for its turn at the host keeps its place: its
    // document will be as fresh as a new one. Sent to the back of the queue
    // on every refresh instead, the feeds at the end of a queue longer than
    // the refresh interval would never be fetched.
    if (m_downloadHandler && m_downloadHandler->isWaiting() && (m_downloadURL == m_url))
        return;

    // Reports the cancelled download as failed before it returns.
    if (m_downloadHandler)
        m_downloadHandler->cancel();

    if (isFetchable(QUrl(m_url)))
    {
        const Net::DownloadRequest request = Net::DownloadRequest(m_url).setLimit(FEED_SIZE_LIMIT);
        m_downloadHandler = Net::DownloadManager::instance()->download(request, Preferences::instance()->useProxyForRSS());
        m_downloadURL = m_url;
        connect(m_downloadHandler, &Net::DownloadHandler::finished, this, &Feed::handleDownloadFinished);

        if (!m_iconPath.exists())
            downloadIcon();
    }
    else
    {
        // Fails as a download would: later, from the event loop.
        Net::DownloadResult result;
        result.url = m_url;
        result.status = Net::DownloadStatus::Failed;
        result.errorString = tr("Only http and https addresses are fetched");
        QMetaObject::invokeMethod(this, [this, result] { handleDownloadFinished(result); }, Qt::QueuedConnection);
    }

    m_isLoading = true;
    emit stateChanged(this);
}

void RSS::Feed::updateFetchDelay()
{
    // A negative pause would keep the host's later requests waiting for ever.
    const qint64 fetchDelay = std::max<qint64>(0, m_session->fetchDelay());
    Net::DownloadManager::instance()->registerSequentialService(Net::ServiceID::fromURL(QUrl(m_url)), fetchDelay);
}

QJsonValue RSS::Feed::toJsonValue(const bool withData) const
{
    QJsonObject jsonObj;
    jsonObj.insert(u"uid"_s, m_uid.toString());
    jsonObj.insert(u"url"_s, m_url);

    if (withData)
    {
        jsonObj.insert(u"title"_s, m_title);
        jsonObj.insert(u"lastBuildDate"_s, m_lastBuildDate);
        jsonObj.insert(u"isLoading"_s, isLoading());
        jsonObj.insert(u"hasError"_s, m_hasError);

        QJsonArray jsonArr;
        for (const Article *article : m_articlesByDate)
        {
            QJsonObject articleObj = article->record().toJsonObject();
            articleObj[Article::KeyDate] = article->date().toString(Qt::RFC2822Date);
            jsonArr.append(articleObj);
        }
        jsonObj.insert(u"articles"_s, jsonArr);
    }

    return jsonObj;
}

void RSS::Feed::cleanup()
{
    // Nothing more is added, and nothing written.
    m_isMerging = false;
    m_mergeQueue = {};
    releaseMergeSource();
    m_dirty = false;
    m_savingTimer.stop();

    // Behind the writes already queued to the working thread, which would
    // otherwise bring the article file back.
    QMetaObject::invokeMethod(m_serializer, [dataFilePath = (m_session->articleStorage()->storageDir() / m_dataFileName)
            , iconPath = m_iconPath]
    {
        static_cast<void>(Utils::Fs::removeFile(dataFilePath));
        static_cast<void>(Utils::Fs::removeFile(iconPath));
    });
}

QUuid RSS::Feed::uid() const
{
    return m_uid;
}

QString RSS::Feed::url() const
{
    return m_url;
}

QString RSS::Feed::title() const
{
    return m_title;
}

QString RSS::Feed::lastBuildDate() const
{
    return m_lastBuildDate;
}

bool RSS::Feed::hasError() const
{
    return m_hasError;
}

bool RSS::Feed::isLoading() const
{
    return m_isLoading || !m_isInitialized;
}

RSS::Article *RSS::Feed::articleByGUID(const QString &guid) const
{
    return m_articles.value(guid);
}

void RSS::Feed::setURL(const QString &url)
{
    const QString oldURL = m_url;
    m_url = url;
    emit urlChanged(oldURL);
}

void RSS::Feed::handleSessionProcessingEnabledChanged(const bool enabled)
{
    if (!enabled)
        return;

    downloadIcon();
    disconnect(m_session, &Session::processingStateChanged, this, &Feed::handleSessionProcessingEnabledChanged);
}

void RSS::Feed::handleMaxArticlesPerFeedChanged(const int n)
{
    // Nothing is written: the next store drops them from the file too.
    const int maximum = std::max(0, n);
    while (m_articlesByDate.size() > maximum)
        removeOldestArticle();
}

void RSS::Feed::handleIconDownloadFinished(const Net::DownloadResult &result)
{
    m_isIconLoading = false;
    if (result.status == Net::DownloadStatus::Success)
        emit iconLoaded(this);
}

void RSS::Feed::handleDownloadFinished(const Net::DownloadResult &result)
{
    m_downloadHandler = nullptr;

    if (result.status != Net::DownloadStatus::Success)
    {
        m_hasError = true;
        m_isLoading = false;
        LogMsg(tr("Failed to download RSS feed at '%1'. Reason: %2").arg(result.url, result.errorString), Log::Warning);
        emit stateChanged(this);
        return;
    }

    LogMsg(tr("RSS feed at '%1' is successfully downloaded. Starting to parse it.").arg(result.url));
    // Relative links of the document are its own address's.
    QMetaObject::invokeMethod(m_parser, [parser = m_parser, data = result.data, url = result.url]
    {
        parser->parse(data, url);
    });
}

void RSS::Feed::handleParsingFinished(const RSS::Private::ParsingResult &result)
{
    // Only when a refresh came between a download and its parse result
    if (m_isMerging)
        finishMerge();

    m_hasError = !result.error.isEmpty();

    if (!result.title.isEmpty() && (result.title != m_title))
    {
        m_title = result.title;
        m_dirty = true;
        emit titleChanged(this);
    }

    if (!result.lastBuildDate.isEmpty())
    {
        m_lastBuildDate = result.lastBuildDate;
        m_dirty = true;
    }

    // What was read before a parse error counts like any other article.
    m_isMerging = true;
    m_mergeQueue = articlesToAdd(result.articles);
    m_mergeNext = 0;
    m_mergeSource = result.articles;
    m_mergeAddedCount = 0;
    m_mergeError = result.error;
    m_mergeSkippedArticles = result.skippedArticles;
    m_mergeSkippedElements = result.skippedElements;
    continueMerge();
}

void RSS::Feed::continueMerge()
{
    if (!m_isMerging)
        return;

    QElapsedTimer sliceTimer;
    sliceTimer.start();
    while (m_mergeNext < m_mergeQueue.size())
    {
        addNextMergedArticle();
        if ((m_mergeNext < m_mergeQueue.size()) && sliceTimer.hasExpired(MERGE_SLICE_MS))
        {
            QMetaObject::invokeMethod(this, &Feed::continueMerge, Qt::QueuedConnection);
            return;
        }
    }

    finishMerge();
}

void RSS::Feed::addNextMergedArticle()
{
    // Taken out of the queue, so that nothing of a record outlives its use.
    auto [articleData, fallbackDate] = std::exchange(m_mergeQueue[m_mergeNext++], {});
    if (fallbackDate.isValid())
    {
        articleData.insert(Article::KeyDate, fallbackDate);
        articleData = articleData.compacted();
    }
    if (addArticle(articleData))
        ++m_mergeAddedCount;
}

void RSS::Feed::releaseMergeSource()
{
    // The records no article took are freed in the working thread: a large
    // result would take a while.
    QMetaObject::invokeMethod(m_parser, [source = std::exchange(m_mergeSource, {})] {});
}

void RSS::Feed::finishMerge()
{
    while (m_mergeNext < m_mergeQueue.size())
        addNextMergedArticle();

    m_isMerging = false;
    m_mergeQueue = {};
    releaseMergeSource();
    store();

    if (m_hasError)
        LogMsg(tr("Failed to parse RSS feed at '%1'. Reason: %2").arg(m_url, m_mergeError), Log::Warning);
    if (m_mergeSkippedArticles > 0)
    {
        LogMsg(tr("RSS feed at '%1' lists more than %2 articles: only the first %2 were read, %3 more were left out.")
                .arg(m_url, QString::number(Private::Parser::MaxArticlesPerDocument)
                    , QString::number(m_mergeSkippedArticles)), Log::Warning);
    }
    if (m_mergeSkippedElements > 0)
    {
        LogMsg(tr("RSS feed at '%1' gives articles more than %2 fields: %3 further elements were left out.")
                .arg(m_url, QString::number(Private::Parser::MaxFieldsPerArticle)
                    , QString::number(m_mergeSkippedElements)), Log::Warning);
    }
    LogMsg(tr("RSS feed at '%1' updated. Added %2 new articles.").arg(m_url, QString::number(m_mergeAddedCount)));

    m_isLoading = false;
    emit stateChanged(this);

    if (m_pendingRefresh)
    {
        m_pendingRefresh = false;
        refresh();
    }
}

void RSS::Feed::handleArticleRead(Article *article)
{
    article->disconnect(this);
    decrementUnreadCount();
    emit articleRead(article);
    // Articles read one by one are written together.
    m_dirty = true;
    scheduleStore();
}

void RSS::Feed::handleArticleLoadFinished(QList<ArticleRecord> articles)
{
    const int maximum = maxArticles();
    if (articles.size() > maximum)
        articles.resize(maximum);

    for (const ArticleRecord &data : std::as_const(articles))
    {
        const QString guid = data.text(Article::KeyId);
        // Of several records with one id, the first (the newest) wins.
        if (m_articles.contains(guid))
            continue;

        auto *article = new Article(this, data);
        // Keyed by the article's own copy of its id, which the table shares
        m_articles.insert(article->guid(), article);
        m_articlesByDate.append(article);
        if (!article->isRead())
        {
            ++m_unreadCount;
            connect(article, &Article::read, this, &Feed::handleArticleRead);
        }

        emit newArticle(article);
    }

    if (m_unreadCount > 0)
        emit unreadCountChanged(this);

    m_isInitialized = true;
    emit stateChanged(this);

    if (m_pendingRefresh)
    {
        m_pendingRefresh = false;
        refresh();
    }
}

void RSS::Feed::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_savingTimer.timerId())
        store();
    else
        Item::timerEvent(event);
}

// The session accepts any number; fewer than none means none.
int RSS::Feed::maxArticles() const
{
    return std::max(0, m_session->maxArticlesPerFeed());
}

void RSS::Feed::load()
{
    QMetaObject::invokeMethod(m_serializer
            , [serializer = m_serializer, path = (m_session->articleStorage()->storageDir() / m_dataFileName), url = m_url]
    {
        serializer->load(path, url);
    });
}

void RSS::Feed::store()
{
    if (!m_dirty)
        return;

    m_dirty = false;
    m_savingTimer.stop();

    // Newest first: the file keeps the order of articles whose dates are
    // equal to the second it stores.
    QList<ArticleRecord> articlesData;
    articlesData.reserve(m_articlesByDate.size());
    for (const Article *article : std::as_const(m_articlesByDate))
        articlesData.append(article->record());

    QMetaObject::invokeMethod(m_serializer
            , [serializer = m_serializer, path = (m_session->articleStorage()->storageDir() / m_dataFileName)
                , articlesData]
    {
        serializer->store(path, articlesData);
    });
}

void RSS::Feed::scheduleStore()
{
    if (!m_savingTimer.isActive())
        m_savingTimer.start(STORE_DELAY_MS, Qt::CoarseTimer, this);
}

void RSS::Feed::downloadIcon()
{
    // One at a time: each refresh of a site without an icon would otherwise
    // queue one more request to the host, ahead of the next feeds.
    const QUrl url {m_url};
    if (!isFetchable(url) || m_isIconLoading)
        return;
    m_isIconLoading = true;

    // The site's icon, whatever port, path and query the feed has.
    const QString iconURL = u"%1://%2/favicon.ico"_s.arg(url.scheme(), url.host(QUrl::FullyDecoded));
    const Net::DownloadRequest request = Net::DownloadRequest(iconURL)
            .setSaveToFile(true).setDestFileName(m_iconPath).setLimit(ICON_SIZE_LIMIT);
    const Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(request
            , Preferences::instance()->useProxyForRSS());
    connect(handler, &Net::DownloadHandler::finished, this, &Feed::handleIconDownloadFinished);
}

QList<std::pair<RSS::ArticleRecord, QDateTime>> RSS::Feed::articlesToAdd(const QList<ArticleRecord> &articles) const
{
    if (articles.isEmpty())
        return {};

    // Undated articles keep the document's order, its first being the newest:
    // a new one is dated just before the known article above it in the
    // document, or from now when there is none, each further one of a run a
    // millisecond earlier. So a document that has not changed adds nothing,
    // and of a long undated document the first articles are the ones held.
    // The date is written into the record only when the article is made: a
    // copy of every record here would cost the main thread time and memory.
    struct NewArticle
    {
        const ArticleRecord *data;
        QDateTime date;
        bool hasOwnDate;
    };
    QDateTime fallbackDate = QDateTime::currentDateTime();
    std::vector<NewArticle> newArticles;
    newArticles.reserve(articles.size());
    // The parse result lists the document's last article first.
    for (auto it = articles.crbegin(); it != articles.crend(); ++it)
    {
        const ArticleRecord &article = *it;
        const QString guid = article.text(Article::KeyId);
        if (const Article *existingArticle = articleByGUID(guid))
        {
            fallbackDate = existingArticle->date().addMSecs(-1);
            continue;
        }

        const QDateTime date = Article::dateFromVariant(article.value(Article::KeyDate));
        if (date.isValid())
        {
            newArticles.push_back({&article, date, true});
        }
        else
        {
            newArticles.push_back({&article, fallbackDate, false});
            fallbackDate = fallbackDate.addMSecs(-1);
        }
    }

    if (newArticles.empty())
        return {};

    // Of the known and the new articles only the newest maximum stay; new ones
    // beyond it are never made.
    std::vector<std::pair<QDateTime, const NewArticle *>> byDate;
    byDate.reserve(m_articlesByDate.size() + newArticles.size());
    for (const NewArticle &article : newArticles)
        byDate.emplace_back(article.date, &article);
    for (const Article *article : std::as_const(m_articlesByDate))
        byDate.emplace_back(article->date(), nullptr);

    // Of equal dates a new article goes first, as it is then placed, and new
    // ones keep the document's order.
    std::stable_sort(byDate.begin(), byDate.end(), [](const auto &left, const auto &right)
    {
        return Article::isNewer(left.first, right.first);
    });

    const std::size_t maximum = static_cast<std::size_t>(maxArticles());
    if (byDate.size() > maximum)
        byDate.resize(maximum);

    // Oldest first, so that listeners see them in the order they appeared.
    QList<std::pair<ArticleRecord, QDateTime>> toAdd;
    for (auto it = byDate.crbegin(); it != byDate.crend(); ++it)
    {
        if (const NewArticle *article = it->second)
            toAdd.emplace_back(*article->data, (article->hasOwnDate ? QDateTime() : article->date));
    }
    return toAdd;
}

bool RSS::Feed::addArticle(const ArticleRecord &articleData)
{
    const QString guid = articleData.text(Article::KeyId);
    if (m_articles.contains(guid))
        return false;

    const int maximum = maxArticles();
    const QDateTime date = Article::dateFromVariant(articleData.value(Article::KeyDate));
    // Before every article of the same date or older
    const auto position = std::partition_point(m_articlesByDate.cbegin(), m_articlesByDate.cend()
            , [&date](const Article *article) { return Article::isNewer(article->date(), date); });
    const qsizetype index = position - m_articlesByDate.cbegin();
    if (index >= maximum)
        return false;

    auto *article = new Article(this, articleData);
    m_articles.insert(article->guid(), article);
    m_articlesByDate.insert(index, article);
    if (!article->isRead())
    {
        incrementUnreadCount();
        connect(article, &Article::read, this, &Feed::handleArticleRead);
    }

    m_dirty = true;
    emit newArticle(article);

    if (m_articlesByDate.size() > maximum)
        removeOldestArticle();

    return true;
}

void RSS::Feed::removeOldestArticle()
{
    Article *oldestArticle = m_articlesByDate.last();
    emit articleAboutToBeRemoved(oldestArticle);

    m_articles.remove(oldestArticle->guid());
    m_articlesByDate.removeLast();
    const bool isRead = oldestArticle->isRead();
    delete oldestArticle;

    if (!isRead)
        decrementUnreadCount();
}

void RSS::Feed::incrementUnreadCount()
{
    ++m_unreadCount;
    emit unreadCountChanged(this);
}

void RSS::Feed::decrementUnreadCount()
{
    Q_ASSERT(m_unreadCount > 0);

    --m_unreadCount;
    emit unreadCountChanged(this);
}
