#pragma once

#include <utility>

#include <QBasicTimer>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include "core/path.h"
#include "network/downloadresult.h"
#include "rss/item.h"
#include "rss/parser.h"

namespace Net
{
    class DownloadHandler;
}

namespace RSS
{
    class Session;

    namespace Private
    {
        class FeedSerializer;
    }

    // One subscribed feed: a leaf of the RSS tree. Every refresh downloads the
    // document, its own parser reads it in the RSS working thread, and the new
    // articles join the newest ones the feed keeps (up to the session's
    // maximum). The articles live in a file named after the feed's uid, beside
    // the feed's icon.
    class Feed final : public Item
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Feed)

    public:
        Feed(const QUuid &uid, const QString &url, const QString &path, Session *session);
        ~Feed() override;

        QList<Article *> articles() const override;
        int unreadCount() const override;
        void markAsRead() override;
        void refresh() override;
        void updateFetchDelay() override;
        QJsonValue toJsonValue(bool withData = false) const override;
        void cleanup() override;

        QUuid uid() const;
        QString url() const;
        QString title() const;
        QString lastBuildDate() const;
        bool hasError() const;
        // Also true until the stored articles are loaded.
        bool isLoading() const;
        Article *articleByGUID(const QString &guid) const;

        // Only the URL changes: the files keep their names, nothing is fetched.
        void setURL(const QString &url);

    signals:
        void iconLoaded(Feed *feed = nullptr);
        void titleChanged(Feed *feed = nullptr);
        void stateChanged(Feed *feed = nullptr);
        void urlChanged(const QString &oldURL);

    private slots:
        void handleSessionProcessingEnabledChanged(bool enabled);
        void handleMaxArticlesPerFeedChanged(int n);
        void handleIconDownloadFinished(const Net::DownloadResult &result);
        void handleDownloadFinished(const Net::DownloadResult &result);
        void handleParsingFinished(const RSS::Private::ParsingResult &result);
        void handleArticleRead(Article *article);
        void handleArticleLoadFinished(QList<RSS::ArticleRecord> articles);

    private:
        void timerEvent(QTimerEvent *event) override;

        int maxArticles() const;
        void load();
        void store();
        void scheduleStore();
        void downloadIcon();
        QList<std::pair<ArticleRecord, QDateTime>> articlesToAdd(const QList<ArticleRecord> &articles) const;
        void continueMerge();
        void addNextMergedArticle();
        void releaseMergeSource();
        void finishMerge();
        bool addArticle(const ArticleRecord &articleData);
        void removeOldestArticle();
        void incrementUnreadCount();
        void decrementUnreadCount();

        Session *m_session = nullptr;
        Private::Parser *m_parser = nullptr;
        Private::FeedSerializer *m_serializer = nullptr;
        const QUuid m_uid;
        QString m_url;
        QString m_title;
        QString m_lastBuildDate;
        bool m_hasError = false;
        bool m_isLoading = false;
        bool m_isInitialized = false;
        bool m_pendingRefresh = false;
        QHash<QString, Article *> m_articles;
        QList<Article *> m_articlesByDate;
        int m_unreadCount = 0;
        Path m_iconPath;
        Path m_dataFileName;
        QBasicTimer m_savingTimer;
        bool m_dirty = false;
        Net::DownloadHandler *m_downloadHandler = nullptr;
        // What the download fetches: the URL may have changed since.
        QString m_downloadURL;
        bool m_isIconLoading = false;
        // A parse result is merged a slice at a time, so that a long one does
        // not hold up the rest of the program: the records still to be added,
        // oldest first, each with the date to give it when it has none, the
        // whole result (freed in the working thread), and what the result's
        // log lines need.
        bool m_isMerging = false;
        QList<std::pair<ArticleRecord, QDateTime>> m_mergeQueue;
        qsizetype m_mergeNext = 0;
        QList<ArticleRecord> m_mergeSource;
        int m_mergeAddedCount = 0;
        QString m_mergeError;
        int m_mergeSkippedArticles = 0;
        int m_mergeSkippedElements = 0;
    };
}
