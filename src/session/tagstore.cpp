/*
 * Holds the tags as a set in memory, read from the setting once at construction; each add or
 * remove that changes the set writes the whole list back.
 */
#include "tagstore.h"

using namespace BitTorrent;

TagStore::TagStore(CachedSettingValue<QStringList> &storedTags)
    : m_storedTags {storedTags}
{
    for (const QString &tagText : m_storedTags.get())
    {
        // A text dropped here stays in the setting until the next successful add or remove
        // rewrites the list.
        if (const Tag tag {tagText}; tag.isValid())
            m_tags.insert(tag);
    }
}

const TagSet &TagStore::tags() const
{
    return m_tags;
}

bool TagStore::contains(const Tag &tag) const
{
    return m_tags.contains(tag);
}

bool TagStore::add(const Tag &tag)
{
    if (!tag.isValid() || contains(tag))
        return false;

    m_tags.insert(tag);
    store();
    return true;
}

bool TagStore::remove(const Tag &tag)
{
    if (!m_tags.remove(tag))
        return false;

    store();
    return true;
}

void TagStore::store()
{
    QStringList tagTexts;
    tagTexts.reserve(static_cast<qsizetype>(m_tags.size()));
    for (const Tag &tag : std::as_const(m_tags))
        tagTexts.append(tag.toString());

    m_storedTags.update(tagTexts);
}
