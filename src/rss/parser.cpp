#include "parser.h"

#include <algorithm>
#include <iterator>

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

    const QString BITTORRENT_TYPE = u"application/x-bittorrent"_s;

    bool hasScheme(const QStringView link)
    {
        static const QRegularExpression scheme {u"^[A-Za-z][A-Za-z0-9+.\\-]*:"_s};
        return scheme.match(link).hasMatch();
    }

    bool isMagnetLink(const QStringView link)
    {
        return link.startsWith(u"magnet:", Qt::CaseInsensitive);
    }

    // The base of an element's content: its own xml:base resolved against
    // the base of what holds it.
    QUrl baseOf(const QUrl &outerBase, const QXmlStreamAttributes &attributes)
    {
        const QStringView xmlBase = attributes.value(QLatin1StringView("xml:base"));
        if (xmlBase.isEmpty())
            return outerBase;
        const QUrl base {xmlBase.toString()};
        return outerBase.isEmpty() ? base : outerBase.resolved(base);
    }

    // A torrent named by its info-hash alone, which the program adds as a
    // magnet link: hexadecimal v1 or v2, or base32 v1
    bool isBareInfoHash(const QStringView link)
    {
        const auto consistsOf = [link](const auto isDigit) { return std::all_of(link.cbegin(), link.cend(), isDigit); };
        const auto isHex = [](const QChar c) { return QStringView(u"0123456789abcdefABCDEF").contains(c); };
        const auto isBase32 = [](const QChar c) { return QStringView(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").contains(c); };
        return (((link.size() == 40) || (link.size() == 64)) && consistsOf(isHex))
                || ((link.size() == 32) && consistsOf(isBase32));
    }

    // Feeds often name their torrents and pages by a path of their own site
    // ("/download/123.torrent"): such a link is of no use to anyone who does
    // not know the base. An absolute link is kept exactly as written.
    QString resolvedLink(const QUrl &base, const QString &link)
    {
        if (link.isEmpty() || base.isEmpty() || hasScheme(link) || isBareInfoHash(link))
            return link;
        const QUrl url = base.resolved(QUrl(link));
        return url.isValid() ? url.toString(QUrl::FullyEncoded) : link;
    }

    // The text of markup given as text (an Atom text of type html): tags
    // dropped, character references read, white space run together.
    QString htmlToText(const QString &html)
    {
        QString text;
        text.reserve(html.size());
        for (qsizetype i = 0; i < html.size(); ++i)
        {
            const QChar c = html[i];
            if (c == u'<')
            {
                const qsizetype end = html.indexOf(u'>', i);
                if (end < 0)
                    break;
                // As in the xhtml form, tags join what they enclose: "<b>S01</b>E02".
                i = end;
                continue;
            }
            if (c == u'&')
            {
                const qsizetype end = html.indexOf(u';', i);
                // Names and numbers of references are short.
                if ((end > (i + 1)) && ((end - i) <= 10))
                {
                    const QString name = html.sliced((i + 1), (end - i - 1));
                    const char32_t codePoint = RSS::Private::XmlStreamEntityResolver::codePoint(name);
                    if (codePoint != 0)
                    {
                        text.append(QString::fromUcs4(&codePoint, 1));
                        i = end;
                        continue;
                    }
                }
            }
            text.append(c);
        }
        return text.simplified();
    }

    // An Atom text construct: plain text, or markup of which the text counts.
    // Markup inside a title is no reason to drop the feed.
    QString readAtomText(QXmlStreamReader &xml)
    {
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView type = attributes.value(QLatin1StringView("type"));
        if (type == u"xhtml")
            return xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        if (type == u"html")
            return htmlToText(xml.readElementText());
        return xml.readElementText();
    }

    // Whether a key is one that the program fills itself (the read mark
    // comes later, from the user or a rule).
    const QString *const OWN_KEYS[] = {
        &RSS::Article::KeyId, &RSS::Article::KeyDate, &RSS::Article::KeyTitle, &RSS::Article::KeyAuthor,
        &RSS::Article::KeyDescription, &RSS::Article::KeyTorrentURL, &RSS::Article::KeyLink, &RSS::Article::KeyIsRead
    };

    bool isOwnKey(const QStringView name)
    {
        return std::any_of(std::cbegin(OWN_KEYS), std::cend(OWN_KEYS), [name](const QString *key) { return *key == name; });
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

void RSS::Private::Parser::parse(const QByteArray &feedData, const QString &documentURL)
{
    // Read through a device, the reader decodes the document a block at a
    // time; given the bytes themselves, it would decode them all at once
    // into a buffer twice their size.
    QBuffer device;
    // UTF-16 without a byte order mark: the reader takes the little-endian
    // form from the document's first character, but not the big-endian one.
    if ((feedData.size() >= 2) && (feedData[0] == '\0') && (feedData[1] != '\0'))
        device.setData("\xFE\xFF" + feedData);
    else
        device.setData(feedData);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader xml {&device};
    xml.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
    m_fallbackDateTime = QDateTime::currentDateTime();
    XmlStreamEntityResolver resolver;
    xml.setEntityResolver(&resolver);
    // Only an address of the web: a relative link must not come to name a
    // local file.
    const QUrl documentBase {documentURL};
    const bool isWebAddress = (documentBase.scheme() == u"http") || (documentBase.scheme() == u"https");
    m_baseURL = isWebAddress ? documentBase : QUrl();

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
            m_baseURL = baseOf(m_baseURL, xml.attributes());
            while (xml.readNextStartElement())
            {
                if (xml.name() == u"channel")
                {
                    readChannel(xml, Format::Rss);
                    foundFeed = true;
                    break;
                }
                xml.skipCurrentElement();
            }
            break;
        }

        if (xml.name() == u"feed")
        {
            readChannel(xml, Format::Atom);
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

void RSS::Private::Parser::readChannel(QXmlStreamReader &xml, const Format format)
{
    const bool isAtom = (format == Format::Atom);
    const QStringView dateName = isAtom ? u"updated" : u"lastBuildDate";
    const QStringView itemName = isAtom ? u"entry" : u"item";
    m_baseURL = baseOf(m_baseURL, xml.attributes());

    // Depth is not tracked: a title outside the items (an image's, say) counts
    // as the feed's, and further channels are read the same way.
    while (!xml.atEnd())
    {
        xml.readNext();
        if (!xml.isStartElement())
            continue;

        if (xml.name() == u"title")
        {
            m_currentResult.title = isAtom ? readAtomText(xml) : xml.readElementText();
        }
        else if (xml.name() == dateName)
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
        else if (xml.name() == itemName)
        {
            if (skipPastMaximum(xml))
                continue;
            if (isAtom)
                readAtomEntry(xml);
            else
                readRssItem(xml);
        }
    }
}

void RSS::Private::Parser::readRssItem(QXmlStreamReader &xml)
{
    ArticleRecord &article = m_article;
    article.clear();
    m_roomCheckedSize = -1;
    QString altTorrentURL;
    const QUrl itemBase = baseOf(m_baseURL, xml.attributes());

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
            const QUrl base = baseOf(itemBase, attributes);
            if (type == BITTORRENT_TYPE)
                article.insert(Article::KeyTorrentURL, resolvedLink(base, attributes.value(QLatin1StringView("url")).toString()));
            else if (type.isEmpty())
                altTorrentURL = resolvedLink(base, attributes.value(QLatin1StringView("url")).toString());
        }
        else if (name == u"link")
        {
            const QUrl base = baseOf(itemBase, xml.attributes());
            QString &texts = article.startText();
            const qsizetype start = texts.size();
            appendElementText(xml, texts, QXmlStreamReader::ErrorOnUnexpectedElement);
            const QStringView link = QStringView(texts).sliced(start).trimmed();
            if (isMagnetLink(link))
            {
                article.finishText(Article::KeyTorrentURL, true);
            }
            else if (const QString resolved = resolvedLink(base, link.toString()); resolved != link)
            {
                texts.truncate(start);
                article.insert(Article::KeyLink, resolved);
            }
            else
            {
                article.finishText(Article::KeyLink, true);
            }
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

void RSS::Private::Parser::readAtomEntry(QXmlStreamReader &xml)
{
    ArticleRecord &article = m_article;
    article.clear();
    m_roomCheckedSize = -1;
    QString altTorrentURL;
    bool hasDescription = false;
    const QUrl entryBase = baseOf(m_baseURL, xml.attributes());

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
            article.insert(Article::KeyTitle, readAtomText(xml).trimmed());
        }
        else if (name == u"link")
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QUrl base = baseOf(entryBase, attributes);
            if (attributes.isEmpty())
            {
                // Not Atom, but seen: the address as the element's text
                const QString link = xml.readElementText().trimmed();
                article.insert((isMagnetLink(link) ? Article::KeyTorrentURL : Article::KeyLink), resolvedLink(base, link));
                continue;
            }

            // A link without an address names nothing.
            if (!attributes.hasAttribute(QLatin1StringView("href")))
                continue;

            // The torrent is the torrent-typed link or else an enclosure of
            // no type; the page is the alternate link, whatever their order.
            const QString href = resolvedLink(base, attributes.value(QLatin1StringView("href")).toString());
            const QStringView rel = attributes.value(QLatin1StringView("rel"));
            const QStringView type = attributes.value(QLatin1StringView("type"));
            if (isMagnetLink(href) || (type == BITTORRENT_TYPE))
            {
                article.insert(Article::KeyTorrentURL, href);
            }
            else if (rel == u"enclosure")
            {
                if (type.isEmpty())
                    altTorrentURL = href;
            }
            else if (rel.isEmpty() || (rel == u"alternate"))
            {
                article.insert(Article::KeyLink, href);
            }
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

    if (article.isTextEmpty(Article::KeyTorrentURL))
        article.insert(Article::KeyTorrentURL, altTorrentURL);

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

bool RSS::Private::Parser::hasRoomForOtherElement()
{
    const ArticleRecord &article = m_article;
    const qsizetype size = article.size();
    if ((size + static_cast<qsizetype>(std::size(OWN_KEYS))) < MaxFieldsPerArticle)
        return true;

    // The record only grows: the count changes only with its size.
    if (size != m_roomCheckedSize)
    {
        m_roomCheckedSize = size;
        m_missingOwnFields = static_cast<int>(std::count_if(std::cbegin(OWN_KEYS), std::cend(OWN_KEYS)
                , [&article](const QString *key) { return !article.contains(*key); }));
    }
    return (size + m_missingOwnFields) < MaxFieldsPerArticle;
}

void RSS::Private::Parser::readOtherElement(QXmlStreamReader &xml, const QStringView name)
{
    ArticleRecord &article = m_article;
    // The fields the program fills itself have their room held.
    if (!isOwnKey(name) && !hasRoomForOtherElement() && !article.contains(name))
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
