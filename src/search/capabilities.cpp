/*
 * Turns the XML answer into a list of engines in one pass over the root's direct children; a bad
 * document ends in an error before any engine is read, while missing details merely stay empty.
 */
#include "capabilities.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The text of the first descendant of that name; empty when there is none.
    QString descendantText(const QDomElement &element, const QString &tagName)
    {
        return element.elementsByTagName(tagName).item(0).toElement().text();
    }
}

nonstd::expected<Capabilities, Capabilities::Error> Capabilities::parse(const QString &document)
{
    QDomDocument xmlDoc;
    if (!xmlDoc.setContent(document))
        return nonstd::make_unexpected(Error::NotWellFormed);

    const QDomElement root = xmlDoc.documentElement();
    if (root.tagName() != u"capabilities")
        return nonstd::make_unexpected(Error::WrongDocumentElement);

    Capabilities result;
    result.timedOut = root.attribute(u"timedout"_s).split(u' ', Qt::SkipEmptyParts);
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling())
    {
        // Text and comments between the elements convert to a null element and are passed over.
        const QDomElement element = node.toElement();
        if (element.isNull())
            continue;

        QStringList categories;
        for (const QString &category : descendantText(element, u"categories"_s).split(u' ', Qt::SkipEmptyParts))
        {
            // Only blanks split the text, so line breaks stay attached: "\n movies tv\n" gives
            // "\n", "movies" and "tv\n", and the first trims to nothing.
            const QString trimmed = category.trimmed();
            if (!trimmed.isEmpty())
                categories.append(trimmed);
        }
        result.engines.append({element.tagName(), descendantText(element, u"name"_s)
                , descendantText(element, u"url"_s), categories});
    }
    return result;
}
