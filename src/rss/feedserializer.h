#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "core/path.h"
#include "rss/articlerecord.h"

namespace RSS::Private
{
    // Reads and writes one feed's article file: a compact JSON array of the
    // article records, dates as RFC 2822 text. It lives in the RSS working
    // thread, so the main thread never waits for the disk, and keeps no state.
    class FeedSerializer final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(FeedSerializer)

    public:
        FeedSerializer() = default;

        // Emits loadingFinished() with the records, newest first: none for a
        // missing file. Emits nothing when the file exists but cannot be read,
        // so that the feed never overwrites it.
        void load(const Path &dataFileName, const QString &url);
        void store(const Path &dataFileName, const QList<ArticleRecord> &articlesData);

        // The records held by the bytes of an article file, newest first.
        static QList<ArticleRecord> loadArticles(const QByteArray &data, const QString &url);

    signals:
        void loadingFinished(const QList<RSS::ArticleRecord> &articles);
    };
}
