#include "parser.h"

#include <QBuffer>
#include <QCoreApplication>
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

    bool isMagnetLink(const QStringView link)
    {
        return link.startsWith(u"magnet:", Qt::CaseInsensitive);
    }

    // Appends the current element's text as QXmlStreamReader::readElementText()
    // reads it, error included, without a string of its own.
    void appendElementText(QXmlStreamReader &xml, QString &text, const QXmlStreamReader::ReadElementTextBehaviour behaviour)
    {
        while (true)
        {
            switch (xml.readNext())
            {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                text.append(xml.text());
                break;
            case QXmlStreamReader::EndElement:
                return;
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::Comment:
                break;
            case QXmlStreamReader::StartElement:
                if (behaviour == QXmlStreamReader::IncludeChildElements)
                {
                    appendElementText(xml, text, behaviour);
                    break;
                }
                if (behaviour == QXmlStreamReader::SkipChildElements)
                {
                    xml.skipCurrentElement();
                    break;
                }
                [[fallthrough]];
            default:
                if (xml.hasError() || (behaviour == QXmlStreamReader::ErrorOnUnexpectedElement))
                {
                    if (!xml.hasError())
                        xml.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
                    return;
                }
            }
        }
    }

    void readElementText(QXmlStreamReader &xml, RSS::ArticleRecord &article, const QString &key, const bool trimmed
            , const QXmlStreamReader::ReadElementTextBehaviour behaviour = QXmlStreamReader::ErrorOnUnexpectedElement)
    {
        appendElementText(xml, article.startText(), behaviour);
        article.finishText(key, trimmed);
    }
}

RSS::Private::Parser::Parser(const QString &lastBuildDate)
{
    m_currentResult.lastBuildDate = lastBuildDate;
}

void RSS::Private::Parser::parse(const QByteArray &feedData)
{
    // Read through a device, the reader decodes the document a block at a
    // time; given the bytes themselves, it would decode them all at once
    // into a buffer twice their size.
    QBuffer device;
    device.setData(feedData);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader xml {&device};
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
    ArticleRecord &article = m_article;
    article.clear();
    QString altTorrentURL;

    while (!xml.atEnd())
    {
        xml.readNext();
        // Valid until the next token is read
        const QStringView name = xml.name();

        if (xml.isEndElement() && (name == u"item"))
            break;
        if (!xml.isStartElement())
            continue;

        // Texts are read straight into the record.
        if (name == u"title")
        {
            readElementText(xml, article, Article::KeyTitle, true);
        }
        else if (name == u"enclosure")
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView type = attributes.value(QLatin1StringView("type"));
            if (type == u"application/x-bittorrent")
                article.insert(Article::KeyTorrentURL, attributes.value(QLatin1StringView("url")).toString());
            else if (type.isEmpty())
                altTorrentURL = attributes.value(QLatin1StringView("url")).toString();
        }
        else if (name == u"link")
        {
            QString &texts = article.startText();
            const qsizetype start = texts.size();
            appendElementText(xml, texts, QXmlStreamReader::ErrorOnUnexpectedElement);
            const bool isMagnet = isMagnetLink(QStringView(texts).sliced(start).trimmed());
            article.finishText((isMagnet ? Article::KeyTorrentURL : Article::KeyLink), true);
        }
        else if (name == u"description")
        {
            readElementText(xml, article, Article::KeyDescription, false, QXmlStreamReader::IncludeChildElements);
        }
        else if (name == u"pubDate")
        {
            article.insert(Article::KeyDate, parseRfc822Date(xml.readElementText().trimmed(), m_fallbackDateTime));
        }
        else if (name == u"author")
        {
            readElementText(xml, article, Article::KeyAuthor, true);
        }
        else if (name == u"guid")
        {
            readElementText(xml, article, Article::KeyId, true);
        }
        else if (name == Article::KeyIsRead)
        {
            // Only the user and the rules mark articles read, never the feed.
            xml.skipCurrentElement();
        }
        else
        {
            readOtherElement(xml, name);
        }
    }

    if (article.isTextEmpty(Article::KeyTorrentURL))
        article.insert(Article::KeyTorrentURL, altTorrentURL);

    acceptArticle();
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
    ArticleRecord &article = m_article;
    article.clear();
    bool hasDescription = false;

    while (!xml.atEnd())
    {
        xml.readNext();
        // Valid until the next token is read
        const QStringView name = xml.name();

        if (xml.isEndElement() && (name == u"entry"))
            break;
        if (!xml.isStartElement())
            continue;

        if (name == u"title")
        {
            article.insert(Article::KeyTitle, xml.readElementText().trimmed());
        }
        else if (name == u"link")
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString link = attributes.isEmpty()
                    ? xml.readElementText().trimmed()
                    : attributes.value(QLatin1StringView("href")).toString();

            if (isMagnetLink(link))
                article.insert(Article::KeyTorrentURL, link);
            else if (m_xmlBase.isEmpty() || hasScheme(link))
                article.insert(Article::KeyLink, link);
            else
                article.insert(Article::KeyLink, QString(m_xmlBase + link));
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
                article.insert(Article::KeyDescription, description);
                hasDescription = true;
            }
        }
        else if (name == u"updated")
        {
            const QDateTime updated = QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODateWithMs);
            article.insert(Article::KeyDate, (updated.isValid() ? updated : m_fallbackDateTime));
        }
        else if (name == u"author")
        {
            while (xml.readNextStartElement())
            {
                if (xml.name() == u"name")
                    article.insert(Article::KeyAuthor, xml.readElementText().trimmed());
                else
                    xml.skipCurrentElement();
            }
        }
        else if (name == u"id")
        {
            article.insert(Article::KeyId, xml.readElementText().trimmed());
        }
        else if (name == Article::KeyIsRead)
        {
            // Only the user and the rules mark articles read, never the feed.
            xml.skipCurrentElement();
        }
        else
        {
            readOtherElement(xml, name);
        }
    }

    acceptArticle();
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

void RSS::Private::Parser::readOtherElement(QXmlStreamReader &xml, const QStringView name)
{
    ArticleRecord &article = m_article;
    if ((article.size() >= MaxFieldsPerArticle) && !article.contains(name))
    {
        xml.skipCurrentElement();
        ++m_currentResult.skippedElements;
        return;
    }

    // Looked up before the element is read: the name is the reader's.
    auto iter = m_elementNames.constFind(name);
    if (iter == m_elementNames.cend())
    {
        const QString key = name.toString();
        iter = m_elementNames.insert(QStringView(key), key);
    }
    const QString key = *iter;
    readElementText(xml, article, key, false, QXmlStreamReader::IncludeChildElements);
}

void RSS::Private::Parser::acceptArticle()
{
    ArticleRecord &article = m_article;
    if (article.isTextEmpty(Article::KeyTorrentURL))
        article.insert(Article::KeyTorrentURL, article.value(Article::KeyLink));

    // The feed's own id, else the torrent URL, else the title
    if (article.isTextEmpty(Article::KeyId))
    {
        article.insert(Article::KeyId, article.value(Article::KeyTorrentURL));
        if (article.isTextEmpty(Article::KeyId))
        {
            article.insert(Article::KeyId, article.value(Article::KeyTitle));
            if (article.isTextEmpty(Article::KeyId))
                return;
        }
    }

    const qsizetype seenBefore = m_seenArticleIds.size();
    m_seenArticleIds.insert(article.text(Article::KeyId));
    if (m_seenArticleIds.size() == seenBefore)
        return;

    m_currentResult.articles.prepend(article.compacted());
}
