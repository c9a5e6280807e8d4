#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantHash>

#include "rss/articlerecord.h"

namespace RSS
{
    class Feed;

    // One article of a feed, kept as the record the parser or the article
    // file gave it. Only its read mark changes, and only from unread to read.
    class Article final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Article)

    public:
        // The keys of an article record, used by every part of the RSS code.
        static const QString KeyId;
        static const QString KeyDate;
        static const QString KeyTitle;
        static const QString KeyAuthor;
        static const QString KeyDescription;
        static const QString KeyTorrentURL;
        static const QString KeyLink;
        static const QString KeyIsRead;

        // The feed is the article's parent.
        Article(Feed *feed, const ArticleRecord &record);

        Feed *feed() const;
        QString guid() const;
        QDateTime date() const;
        QString title() const;
        QString author() const;
        QString description() const;
        // The torrent URL, or the link when there is none.
        QString torrentUrl() const;
        QString link() const;
        bool isRead() const;
        QVariantHash data() const;
        // The same, as it is held
        const ArticleRecord &record() const;

        void markAsRead();

        // A record's "date" as a date-time: a date-time as it is, a text only
        // when it reads as ISO 8601, anything else invalid.
        static QDateTime dateFromVariant(const QVariant &value);
        // The order of every article list: a before b when a is newer. An
        // invalid date is older than any valid one.
        static bool isNewer(const QDateTime &a, const QDateTime &b);

    signals:
        void read(Article *article = nullptr);

    private:
        // What is asked for often is kept apart; the texts are made from the
        // record when asked for.
        Feed *m_feed = nullptr;
        QString m_guid;
        QDateTime m_date;
        bool m_isRead = false;
        ArticleRecord m_record;
    };
}
