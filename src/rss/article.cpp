#include "article.h"

#include "rss/feed.h"

using namespace Qt::Literals::StringLiterals;

const QString RSS::Article::KeyId = u"id"_s;
const QString RSS::Article::KeyDate = u"date"_s;
const QString RSS::Article::KeyTitle = u"title"_s;
const QString RSS::Article::KeyAuthor = u"author"_s;
const QString RSS::Article::KeyDescription = u"description"_s;
const QString RSS::Article::KeyTorrentURL = u"torrentURL"_s;
const QString RSS::Article::KeyLink = u"link"_s;
const QString RSS::Article::KeyIsRead = u"isRead"_s;

RSS::Article::Article(Feed *feed, const QVariantHash &varHash)
    : QObject(feed)
    , m_feed {feed}
    , m_guid {varHash.value(KeyId).toString()}
    , m_date {dateFromVariant(varHash.value(KeyDate))}
    , m_title {varHash.value(KeyTitle).toString()}
    , m_author {varHash.value(KeyAuthor).toString()}
    , m_description {varHash.value(KeyDescription).toString()}
    , m_torrentURL {varHash.value(KeyTorrentURL).toString()}
    , m_link {varHash.value(KeyLink).toString()}
    , m_isRead {varHash.value(KeyIsRead, false).toBool()}
    , m_data {varHash}
{
}

RSS::Feed *RSS::Article::feed() const
{
    return m_feed;
}

QString RSS::Article::guid() const
{
    return m_guid;
}

QDateTime RSS::Article::date() const
{
    return m_date;
}

QString RSS::Article::title() const
{
    return m_title;
}

QString RSS::Article::author() const
{
    return m_author;
}

QString RSS::Article::description() const
{
    return m_description;
}

QString RSS::Article::torrentUrl() const
{
    return m_torrentURL.isEmpty() ? m_link : m_torrentURL;
}

QString RSS::Article::link() const
{
    return m_link;
}

bool RSS::Article::isRead() const
{
    return m_isRead;
}

QVariantHash RSS::Article::data() const
{
    return m_data;
}

void RSS::Article::markAsRead()
{
    if (m_isRead)
        return;

    m_isRead = true;
    m_data[KeyIsRead] = true;
    emit read(this);
}

QDateTime RSS::Article::dateFromVariant(const QVariant &value)
{
    switch (value.typeId())
    {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QString:
        return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    default:
        return {};
    }
}

bool RSS::Article::isNewer(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid())
        return false;
    if (!b.isValid())
        return true;
    return a > b;
}
