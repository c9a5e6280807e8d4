/*
 * Treats category names as slash-separated paths and works on their text alone: checking them,
 * splitting them and filling in missing ancestors.
 */
#include "categorynames.h"

#include <algorithm>

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

bool BitTorrent::isValidCategoryName(const QString &name)
{
    // Accepted up front, since the pattern below needs at least one character.
    if (name.isEmpty())
        return true;

    // Refuses backslashes and a slash that is first, last or doubled: "a/b" passes, "/a", "a/" and
    // "a//b" do not. The first alternative is for one-character names, as the second needs two.
    static const QRegularExpression re {uR"(^([^\\/]|[^\\/]([^\\/]|/(?=[^/]))*[^\\/])$)"_s};
    if (!re.match(name).hasMatch())
        return false;

    // Only whole parts count: "a/../b" is refused, "a..b" is not.
    const QStringList parts = name.split(u'/');
    return std::ranges::none_of(parts, [](const QString &part)
    {
        return (part == u"."_s) || (part == u".."_s);
    });
}

QString BitTorrent::subcategoryName(const QString &categoryName)
{
    const qsizetype sepIndex = categoryName.lastIndexOf(u'/');
    return (sepIndex >= 0) ? categoryName.mid(sepIndex + 1) : categoryName;
}

QString BitTorrent::parentCategoryName(const QString &categoryName)
{
    const qsizetype sepIndex = categoryName.lastIndexOf(u'/');
    return (sepIndex >= 0) ? categoryName.left(sepIndex) : QString();
}

QStringList BitTorrent::expandCategory(const QString &categoryName)
{
    QStringList result;
    qsizetype index = 0;
    // For "a/b/c" this adds "a" and "a/b", and the full name follows after the loop, so parents
    // come before children. Stepping past each slash keeps the search from finding it again.
    while ((index = categoryName.indexOf(u'/', index)) >= 0)
    {
        result.append(categoryName.left(index));
        ++index;
    }
    result.append(categoryName);
    return result;
}

QMap<QString, BitTorrent::CategoryOptions> BitTorrent::expandCategories(const QMap<QString, CategoryOptions> &categories)
{
    QMap<QString, CategoryOptions> expanded = categories;
    for (auto it = categories.cbegin(); it != categories.cend(); ++it)
    {
        const QStringList names = expandCategory(it.key());
        for (const QString &name : names)
        {
            // Keeps the options of categories that exist; only missing ancestors get default ones.
            if (!expanded.contains(name))
                expanded.insert(name, {});
        }
    }
    return expanded;
}
