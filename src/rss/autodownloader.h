#pragma once

#include <memory>

#include <QBasicTimer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantHash>

#include "core/applicationcomponent.h"
#include "core/threaddeleter.h"
#include "rss/autodownloadrule.h"
#include "settings/cachedsettingvalue.h"
#include "settings/settingvalue.h"

class AsyncFileStorage;
class QThread;
class QTimerEvent;

namespace RSS
{
    class Article;
    class Feed;

    // Adds the torrents of new RSS articles that the user's rules accept. It
    // offers every unread article with a torrent link to the enabled rules of
    // its feed, in priority order; the first rule that accepts it hands the
    // link to the add-torrent manager with its options, and the article is
    // marked read once the torrent is known. The rules live in
    // "download_rules.json", written in a thread of the downloader's own.
    class AutoDownloader final : public ApplicationComponent<QObject>
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(AutoDownloader)

    public:
        // Created after the RSS session, deleted before it. Throws
        // AsyncFileStorageError when the rules folder cannot be made.
        explicit AutoDownloader(IApplication *app);
        ~AutoDownloader() override;

        // Null while none exists.
        static AutoDownloader *instance();

        // The rules of a "download_rules.json" document, in its order.
        // Throws ParsingError when the document is no object of rule objects.
        static QList<AutoDownloadRule> parseRulesDocument(const QByteArray &data);

        bool isProcessingEnabled() const;
        void setProcessingEnabled(bool enabled);

        QStringList smartEpisodeFilters() const;
        void setSmartEpisodeFilters(const QStringList &filters);
        QRegularExpression smartEpisodeExpression() const;
        bool downloadRepacks() const;
        void setDownloadRepacks(bool enabled);

        // In priority order
        QList<AutoDownloadRule> rules() const;
        // A rule named "Unknown Rule" when there is none of that name.
        AutoDownloadRule ruleByName(const QString &ruleName) const;
        void insertRule(const AutoDownloadRule &rule);
        bool renameRule(const QString &ruleName, const QString &newRuleName);
        void removeRule(const QString &ruleName);

    signals:
        void processingStateChanged(bool enabled);
        void ruleAdded(const QString &ruleName);
        void ruleChanged(const QString &ruleName);
        void ruleRenamed(const QString &ruleName, const QString &oldRuleName);
        void ruleAboutToBeRemoved(const QString &ruleName);

    private slots:
        void process();
        void handleTorrentAdded(const QString &source);
        void handleAddTorrentFailed(const QString &url);
        void handleNewArticle(const RSS::Article *article);
        void handleFeedURLChanged(RSS::Feed *feed, const QString &oldURL);

    private:
        struct ArticleJob
        {
            QString sourceFeedURL;
            ArticleRecord articleRecord;
        };

        void timerEvent(QTimerEvent *event) override;

        bool containsRule(const QString &ruleName) const;
        void putRule(const AutoDownloadRule &rule);
        void sortRulesByPriority();
        void queueArticle(const Article *article);
        void requeueUnreadArticles();
        void beginProcessing();
        void applyRulesToJob(const QSharedPointer<ArticleJob> &job);
        void markArticleRead(const ArticleJob &job) const;

        void saveRules();
        void saveRulesLater();
        void readRulesFile();
        void applyRulesDocument(const QByteArray &data);
        void importLegacyRules();

        static QString buildSmartEpisodePattern(const QStringList &filters);

        CachedSettingValue<bool> m_processingEnabled;
        SettingValue<QStringList> m_smartEpisodeFilters;
        SettingValue<bool> m_downloadRepacks;

        QTimer *m_jobTimer = nullptr;
        std::unique_ptr<QThread, Utils::ThreadDeleter> m_ioThread;
        AsyncFileStorage *m_rulesStorage = nullptr;
        QList<AutoDownloadRule> m_ruleList;
        QHash<QString, qsizetype> m_ruleIndex;
        QList<QSharedPointer<ArticleJob>> m_jobQueue;
        QHash<QString, QSharedPointer<ArticleJob>> m_jobsAwaitingAdd;
        // Articles whose link has been reported as unusable: each is reported
        // once, however often the articles are offered to the rules again.
        QSet<const Article *> m_unfetchableArticles;
        bool m_unsavedChanges = false;
        // The rules file could not be read: it is set aside before the first write.
        bool m_keepBrokenRulesFile = false;
        QBasicTimer m_saveTimer;
        QRegularExpression m_episodeRegex;

        static QPointer<AutoDownloader> s_instance;
    };
}
