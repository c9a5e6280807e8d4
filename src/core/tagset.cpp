/*
 * Defines the order of tags in a set and joins them in that order.
 */
#include "tagset.h"

#include <QStringList>

#include "compare.h"

bool TagLessThan::operator()(const Tag &left, const Tag &right) const
{
    const QString leftStr = left.toString();
    const QString rightStr = right.toString();
    const int result = Utils::Compare::naturalCompare(leftStr, rightStr, Qt::CaseInsensitive);
    if (result != 0)
        return result < 0;
    // Breaks ties between tags such as "Foo" and "foo". Without it the set would take them for
    // duplicates and drop one.
    return Utils::Compare::naturalCompare(leftStr, rightStr, Qt::CaseSensitive) < 0;
}

QString joinTags(const TagSet &tags, const QString &separator)
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(tags.size()));
    for (const Tag &tag : tags)
        texts.append(tag.toString());
    return texts.join(separator);
}
