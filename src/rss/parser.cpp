#include "parser.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include "rss/article.h"
#include "rss/rfc822date.h"
#include "rss/xmlstreamentityresolver.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Characters one entity may expand to: ample for real feeds, and it
    // keeps a document of nested entity definitions from blowing up in memory.
    const int ENTITY_EXPANSION_LIMIT = 4096;

    // xml:base is put only before links that name no scheme of their own.
    bool hasScheme(const QString &link)
    {
        static const QRegularExpression scheme {u"^[A-Za-z][A-Za-z0-9+.\\-]*:"_s};
        return scheme.match(link).hasMatch();
    }

    bool isMagnetLink(const QString &link)
    {
        return link.startsWith(u"magnet:", Qt::CaseInsensitive);
    }
}

RSS::Private::Parser::Parser(const QString &lastBuildDate)
{
    m_currentResult.lastBuildDate = lastBuildDate;
}

void RSS::Private::Parser::parse(const QByteArray &feedData)
{
    QXmlStreamReader xml {feedData};
    xml.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
    m_fallbackDateTime = QDateTime::currentDateTime();
    XmlStreamEntityResolver resolver;
    xml.setEntityResolver(&resolver);

    bool foundFeed = false;
    // Not readNextStartElement(): at the top level it would take the end of the
    // document for an error.
    while (!xml.atEnd())
    {
        xml.readNext();
        if (!xml.isStartElement())
            continue;

        if (xml.name() == u"rss")
        {
            while (xml.readNextStartElement())
            {
                if (xml.name() == u"channel")
                {
                    readRssChannel(xml);
                    foundFeed = true;
                    break;
                }
                xml.skipCurrentElement();
            }
            break;
        }

        if (xml.name() == u"feed")
        {
            readAtomFeed(xml);
            foundFeed = true;
            break;
        }

        xml.skipCurrentElement();
    }

    if (xml.hasError())
    {
        m_currentResult.error = tr("%1 (line: %2, column: %3, offset: %4).").arg(xml.errorString())
                .arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.characterOffset());
    }
    else if (!foundFeed)
    {
        m_currentResult.error = tr("Invalid RSS feed.");
    }

    emit finished(m_currentResult);

    // The title and the build date stay for the next document.
    m_currentResult.articles.clear();
    m_currentResult.error.clear();
    m_currentResult.skippedArticles = 0;
    m_currentResult.skippedElements = 0;
    m_elementNames.clear();
    m_seenArticleIds.clear();
}

void RSS::Private::Parser::readRssChannel(QXmlStreamReader &xml)
{
    // Depth is not tracked: a title outside the items (an image's, say) counts
    // as the feed's, and further channels are read the same way.
    while (!xml.atEnd())
    {
        xml.readNext();
        if (!xml.isStartElement())
            continue;

        if (xml.name() == u"title")
        {
            m_currentResult.title = xml.readElementText();
        }
        else if (xml.name() == u"lastBuildDate")
        {
            const QString lastBuildDate = xml.readElementText();
            if (!lastBuildDate.isEmpty())
            {
                // Unchanged since the last document: nothing new to read.
                if (lastBuildDate == m_currentResult.lastBuildDate)
                    return;
                m_currentResult.lastBuildDate = lastBuildDate;
            }
        }
        else if (xml.name() == u"item")
        {
            if (!skipPastMaximum(xml))
                readRssItem(xml);
        }
    }
}

void RSS::Private::Parser::readRssItem(QXmlStreamReader &xml)
{
    QVariantHash article;
    QString altTorrentURL;

    while (!xml.atEnd())
    {
        xml.readNext();
        const QString name = xml.name().toString();

        if (xml.isEndElement() && (name == u"item"))
            break;
        if (!xml.isStartElement())
            continue;

        if (name == u"title")
        {
            article[Article::KeyTitle] = xml.readElementText().trimmed();
        }
        else if (name == u"enclosure")
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView type = attributes.value(QLatin1StringView("type"));
            if (type == u"application/x-bittorrent")
                article[Article::KeyTorrentURL] = attributes.value(QLatin1StringView("url")).toString();
            else if (type.isEmpty())
                altTorrentURL = attributes.value(QLatin1StringView("url")).toString();
        }
        else if (name == u"link")
        {
            const QString link = xml.readElementText().trimmed();
            article[isMagnetLink(link) ? Article::KeyTorrentURL : Article::KeyLink] = link;
        }
        else if (name == u"description")
        {
            article[Article::KeyDescription] = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
        else if (name == u"pubDate")
        {
            article[Article::KeyDate] = parseRfc822Date(xml.readElementText().trimmed(), m_fallbackDateTime);
        }
        else if (name == u"author")
        {
            article[Article::KeyAuthor] = xml.readElementText().trimmed();
        }
        else if (name == u"guid")
        {
            article[Article::KeyId] = xml.readElementText().trimmed();
        }
        else if (name == Article::KeyIsRead)
        {
            // Only the user and the rules mark articles read, never the feed.
            xml.skipCurrentElement();
        }
        else
        {
            readOtherElement(xml, article, name);
        }
    }

    if (article.value(Article::KeyTorrentURL).toString().isEmpty())
        article[Article::KeyTorrentURL] = altTorrentURL;

    acceptArticle(article);
}

void RSS::Private::Parser::readAtomFeed(QXmlStreamReader &xml)
{
    m_xmlBase = xml.attributes().value(QLatin1StringView("xml:base")).toString();

    while (!xml.atEnd())
    {
        xml.readNext();
        if (!xml.isStartElement())
            continue;

        if (xml.name() == u"title")
        {
            m_currentResult.title = xml.readElementText();
        }
        else if (xml.name() == u"updated")
        {
            const QString lastBuildDate = xml.readElementText();
            if (!lastBuildDate.isEmpty())
            {
                if (lastBuildDate == m_currentResult.lastBuildDate)
                    return;
                m_currentResult.lastBuildDate = lastBuildDate;
            }
        }
        else if (xml.name() == u"entry")
        {
            if (!skipPastMaximum(xml))
                readAtomEntry(xml);
        }
    }
}

void RSS::Private::Parser::readAtomEntry(QXmlStreamReader &xml)
{
    QVariantHash article;
    bool hasDescription = false;

    while (!xml.atEnd())
    {
        xml.readNext();
        const QString name = xml.name().toString();

        if (xml.isEndElement() && (name == u"entry"))
            break;
        if (!xml.isStartElement())
            continue;

        if (name == u"title")
        {
            article[Article::KeyTitle] = xml.readElementText().trimmed();
        }
        else if (name == u"link")
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString link = attributes.isEmpty()
                    ? xml.readElementText().trimmed()
                    : attributes.value(QLatin1StringView("href")).toString();

            if (isMagnetLink(link))
                article[Article::KeyTorrentURL] = link;
            else if (m_xmlBase.isEmpty() || hasScheme(link))
                article[Article::KeyLink] = link;
            else
                article[Article::KeyLink] = QString(m_xmlBase + link);
        }
        else if ((name == u"summary") || (name == u"content"))
        {
            if (hasDescription)
            {
                xml.skipCurrentElement();
                continue;
            }

            const QString description = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            if (!description.isEmpty())
            {
                article[Article::KeyDescription] = description;
                hasDescription = true;
            }
        }
        else if (name == u"updated")
        {
            const QDateTime updated = QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODateWithMs);
            article[Article::KeyDate] = updated.isValid() ? updated : m_fallbackDateTime;
        }
        else if (name == u"author")
        {
            while (xml.readNextStartElement())
            {
                if (xml.name() == u"name")
                    article[Article::KeyAuthor] = xml.readElementText().trimmed();
                else
                    xml.skipCurrentElement();
            }
        }
        else if (name == u"id")
        {
            article[Article::KeyId] = xml.readElementText().trimmed();
        }
        else if (name == Article::KeyIsRead)
        {
            // Only the user and the rules mark articles read, never the feed.
            xml.skipCurrentElement();
        }
        else
        {
            readOtherElement(xml, article, name);
        }
    }

    acceptArticle(article);
}

bool RSS::Private::Parser::skipPastMaximum(QXmlStreamReader &xml)
{
    if (m_currentResult.articles.size() < MaxArticlesPerDocument)
        return false;

    // Read on, for a title or build date further down and to find the
    // document's errors as before.
    xml.skipCurrentElement();
    ++m_currentResult.skippedArticles;
    return true;
}

void RSS::Private::Parser::readOtherElement(QXmlStreamReader &xml, QVariantHash &article, const QString &name)
{
    if ((article.size() >= MaxFieldsPerArticle) && !article.contains(name))
    {
        xml.skipCurrentElement();
        ++m_currentResult.skippedElements;
        return;
    }

    const QString &key = *m_elementNames.insert(name);
    article[key] = xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

void RSS::Private::Parser::acceptArticle(QVariantHash article)
{
    if (article.value(Article::KeyTorrentURL).toString().isEmpty())
        article[Article::KeyTorrentURL] = article.value(Article::KeyLink);

    // The feed's own id, else the torrent URL, else the title
    if (article.value(Article::KeyId).toString().isEmpty())
    {
        article[Article::KeyId] = article.value(Article::KeyTorrentURL);
        if (article.value(Article::KeyId).toString().isEmpty())
        {
            article[Article::KeyId] = article.value(Article::KeyTitle);
            if (article.value(Article::KeyId).toString().isEmpty())
                return;
        }
    }

    const QString id = article.value(Article::KeyId).toString();
    if (m_seenArticleIds.contains(id))
        return;

    m_seenArticleIds.insert(id);
    m_currentResult.articles.prepend(article);
}
