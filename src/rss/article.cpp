/*
 * Wraps the record of one feed article in an object that signals when it has been read. The
 * constructor takes the guid, date and read mark out of the record once, while the texts are
 * looked up in it on each call. Marking the article as read changes both the kept mark and the
 * record, so that isRead(), data() and record() agree.
 */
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

RSS::Article::Article(Feed *feed, const ArticleRecord &record)
    : QObject(feed)
    , m_feed {feed}
    , m_guid {record.text(KeyId)}
    , m_date {dateFromVariant(record.value(KeyDate))}
    , m_isRead {record.value(KeyIsRead).toBool()}
    , m_record {record}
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
    return m_record.text(KeyTitle);
}

QString RSS::Article::author() const
{
    return m_record.text(KeyAuthor);
}

QString RSS::Article::description() const
{
    return m_record.text(KeyDescription);
}

QString RSS::Article::torrentUrl() const
{
    const QString torrentURL = m_record.text(KeyTorrentURL);
    return torrentURL.isEmpty() ? link() : torrentURL;
}

QString RSS::Article::link() const
{
    return m_record.text(KeyLink);
}

bool RSS::Article::isRead() const
{
    return m_isRead;
}

QVariantHash RSS::Article::data() const
{
    return m_record.toHash();
}

const RSS::ArticleRecord &RSS::Article::record() const
{
    return m_record;
}

void RSS::Article::markAsRead()
{
    if (m_isRead)
        return;

    m_isRead = true;
    // Without this line record() and data() would still hand out the old mark. Both copies are set
    // before the signal, so a slot that asks the article already finds it read.
    m_record.insert(KeyIsRead, QVariant(true));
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
    // Two invalid dates, or two equal ones, give false both ways round, which a sort requires of
    // its comparison.
    if (!a.isValid())
        return false;
    if (!b.isValid())
        return true;
    return a > b;
}
