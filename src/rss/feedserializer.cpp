/*
 * Reads and writes one feed's article file, a JSON array with an object per article, in the RSS
 * working thread. The feed queues both calls to that thread, so a load and later stores run in the
 * order they were asked for. A load answers through loadingFinished, which the feed needs before
 * it refreshes; a store reports nothing back and only logs a failure.
 */
#include "feedserializer.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "core/io.h"
#include "core/logger.h"
#include "rss/article.h"

void RSS::Private::FeedSerializer::load(const Path &dataFileName, const QString &url)
{
    const auto readResult = Utils::IO::readFile(dataFileName, -1);
    if (!readResult)
    {
        // Only a file that is not there counts as no articles: one that
        // cannot be opened still holds read marks that a write would lose.
        const QFileInfo fileInfo {dataFileName.data()};
        // A dangling symbolic link does not exist for QFileInfo either, hence the separate test:
        // it counts as a failure, not as a new feed.
        if ((readResult.error().kind == Utils::IO::ReadError::OpenFailed) && !fileInfo.exists() && !fileInfo.isSymLink())
        {
            emit loadingFinished({});
            return;
        }

        // Without loadingFinished the feed stays uninitialized: its refreshes are only noted as
        // pending, so no merge writes over the unread file.
        LogMsg(tr("Failed to read RSS session data. %1").arg(readResult.error().message), Log::Warning);
        return;
    }

    emit loadingFinished(loadArticles(readResult.value(), url));
}

void RSS::Private::FeedSerializer::store(const Path &dataFileName, const QList<ArticleRecord> &articlesData)
{
    QJsonArray arr;
    for (const ArticleRecord &data : articlesData)
    {
        // The text written below has whole seconds: articles dated 12:00:00.200 and 12:00:00.100
        // read back as equal, and only their place in the array tells which is newer.
        QJsonObject jsonObj = data.toJsonObject();
        // An invalid date is written as empty text.
        jsonObj[Article::KeyDate] = Article::dateFromVariant(data.value(Article::KeyDate)).toString(Qt::RFC2822Date);
        arr.append(jsonObj);
    }

    const nonstd::expected<void, QString> result = Utils::IO::saveToFile(dataFileName
            , QJsonDocument(arr).toJson(QJsonDocument::Compact));
    if (!result)
    {
        LogMsg(tr("Failed to save RSS feed in '%1', Reason: %2").arg(dataFileName.toString(), result.error())
                , Log::Warning);
    }
}

QList<RSS::ArticleRecord> RSS::Private::FeedSerializer::loadArticles(const QByteArray &data, const QString &url)
{
    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
    {
        LogMsg(tr("Couldn't parse RSS Session data. Error: %1").arg(jsonError.errorString()), Log::Warning);
        return {};
    }

    if (!jsonDoc.isArray())
    {
        LogMsg(tr("Couldn't load RSS Session data. Invalid data format."), Log::Warning);
        return {};
    }

    QList<ArticleRecord> result;
    // One record serves all the rounds, so it is cleared in each: a field missing from one article
    // would otherwise keep the previous one's value.
    ArticleRecord record;
    const QJsonArray jsonArr = jsonDoc.array();
    result.reserve(jsonArr.size());
    for (qsizetype i = 0; i < jsonArr.size(); ++i)
    {
        const QJsonValue jsonVal = jsonArr[i];
        if (!jsonVal.isObject())
        {
            LogMsg(tr("Couldn't load RSS article '%1#%2'. Invalid data format.").arg(url).arg(i), Log::Warning);
            continue;
        }

        // Each member as QJsonValue::toVariant() gives it
        const QJsonObject jsonObj = jsonVal.toObject();
        record.clear();
        for (auto it = jsonObj.constBegin(); it != jsonObj.constEnd(); ++it)
        {
            if (it.key() == Article::KeyDate)
                continue;
            const QJsonValue value = it.value();
            if (value.isString())
                record.insert(it.key(), value.toString());
            else
                record.insert(it.key(), value.toVariant());
        }
        // A missing date, or one that is not RFC 2822 text, reads as invalid.
        record.insert(Article::KeyDate, QDateTime::fromString(jsonObj.value(Article::KeyDate).toString(), Qt::RFC2822Date));
        result.append(record.compacted());
    }

    // Articles of the same date keep the file's order.
    std::stable_sort(result.begin(), result.end(), [](const ArticleRecord &left, const ArticleRecord &right)
    {
        return Article::isNewer(left.value(Article::KeyDate).toDateTime(), right.value(Article::KeyDate).toDateTime());
    });

    // The feed depends on newest first: it cuts a list over its maximum at the end, keeps the rest
    // in this order and later finds the place of new articles by binary search.
    return result;
}
