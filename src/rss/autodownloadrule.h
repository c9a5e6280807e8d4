#pragma once

#include <QDateTime>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <QVariantMap>

#include "core/expected.h"
#include "rss/articlerecord.h"

class QJsonObject;
class QRegularExpression;

namespace BitTorrent
{
    struct AddTorrentParams;
}

namespace RSS
{
    struct AutoDownloadRuleFields;

    // One automatic download rule: which articles of which feeds have their
    // torrent added by themselves, and with which options. A value with
    // implicit sharing: copies share one record until one of them changes.
    class AutoDownloadRule
    {
    public:
        // Every word and episode part of a rule is work on every article it
        // is offered, and a compiled expression kept for it.
        static constexpr int MaxEpisodeFilterParts = 1000;
        static constexpr int MaxExpressionWords = 1000;
        // Room for every word of a rule within the bounds and the episode
        // patterns; a rule read from an edited file may hold more, which are
        // then compiled afresh for each use.
        static constexpr int MaxCachedExpressions = MaxExpressionWords + 8;

        explicit AutoDownloadRule(const QString &name = {});
        AutoDownloadRule(const AutoDownloadRule &other);
        AutoDownloadRule &operator=(const AutoDownloadRule &other);
        ~AutoDownloadRule();

        QString name() const;
        void setName(const QString &name);
        bool isEnabled() const;
        void setEnabled(bool enable);
        int priority() const;
        void setPriority(int value);

        // The expressions joined with "|".
        QString mustContain() const;
        void setMustContain(const QString &tokens);
        QString mustNotContain() const;
        void setMustNotContain(const QString &tokens);
        QString episodeFilter() const;
        void setEpisodeFilter(const QString &e);
        QStringList feedURLs() const;
        void setFeedURLs(const QStringList &urls);
        bool useRegex() const;
        void setUseRegex(bool enabled);
        int ignoreDays() const;
        void setIgnoreDays(int d);
        QDateTime lastMatch() const;
        void setLastMatch(const QDateTime &lastMatch);
        bool useSmartFilter() const;
        void setUseSmartFilter(bool enabled);
        QStringList previouslyMatchedEpisodes() const;
        void setPreviouslyMatchedEpisodes(const QStringList &previouslyMatchedEpisodes);
        BitTorrent::AddTorrentParams addTorrentParams() const;
        void setAddTorrentParams(BitTorrent::AddTorrentParams addTorrentParams);

        // Whether the article fits; changes only the rule's working state.
        bool matches(const QVariantHash &articleData) const;
        bool matches(const ArticleRecord &articleData) const;
        // matches(), and on success records the match (date and episodes).
        bool accepts(const QVariantHash &articleData);
        bool accepts(const ArticleRecord &articleData);

        // Fails, with a message for the user, when the rule holds more than
        // the bounds above allow, or a regular expression starting with
        // engine settings.
        nonstd::expected<void, QString> checkBounds() const;

        QJsonObject toJsonObject() const;
        static AutoDownloadRule fromJsonObject(const QJsonObject &jsonObj, const QString &name = {});
        static AutoDownloadRule fromLegacyDict(const QVariantHash &dict);

        friend bool operator==(const AutoDownloadRule &left, const AutoDownloadRule &right);

    private:
        QRegularExpression cachedExpression(const QString &expression, bool isRegex = true) const;
        bool matchesTitleExpression(const QString &title, const QString &expression) const;
        bool matchesArticle(const QString &title, const QDateTime &articleDate) const;
        bool acceptsArticle(const QString &title, const QDateTime &articleDate);
        bool matchesMustContain(const QString &title) const;
        bool matchesMustNotContain(const QString &title) const;
        bool matchesEpisodeFilter(const QString &title) const;
        bool matchesSmartFilter(const QString &title) const;
        QString episodeIdFromTitle(const QString &title) const;
        QList<int> singleEpisodesInTitle(const QString &title, const QString &seasonText) const;
        void setExpressionList(QStringList &list, const QString &tokens);

        QSharedDataPointer<AutoDownloadRuleFields> m_dataPtr;
    };

    bool operator==(const AutoDownloadRule &left, const AutoDownloadRule &right);
}
