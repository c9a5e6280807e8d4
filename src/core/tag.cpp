/*
 * Wraps a tag's text, trimming it once in the constructor. Reading from a stream goes through that
 * constructor too, so equality and hashing can use the stored text directly.
 */
#include "tag.h"

#include <QDataStream>
#include <QHashFunctions>

Tag::Tag(const QString &tagStr)
    : m_tagStr {tagStr.trimmed()}
{
}

bool Tag::isValid() const
{
    // Construction accepts a comma, so callers must ask here before using a tag.
    return !isEmpty() && !m_tagStr.contains(u',');
}

bool Tag::isEmpty() const
{
    return m_tagStr.isEmpty();
}

QString Tag::toString() const noexcept
{
    return m_tagStr;
}

Tag::operator QString() const noexcept
{
    return m_tagStr;
}

QDataStream &operator<<(QDataStream &out, const Tag &tag)
{
    out << tag.toString();
    return out;
}

QDataStream &operator>>(QDataStream &in, Tag &tag)
{
    QString tagStr;
    in >> tagStr;
    tag = Tag(tagStr);
    return in;
}

size_t qHash(const Tag &tag, const size_t seed)
{
    return qHash(tag.toString(), seed);
}
