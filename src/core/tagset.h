#pragma once

#include <set>

#include <QString>

#include "tag.h"

// Natural order ignoring letter case; tags that differ only in case are still
// distinct, ordered case-sensitively.
struct TagLessThan
{
    bool operator()(const Tag &left, const Tag &right) const;
};

// The tags of a torrent or of the session, iterated in natural order.
class TagSet : public std::set<Tag, TagLessThan>
{
public:
    using std::set<Tag, TagLessThan>::set;

    bool isEmpty() const
    {
        return empty();
    }

    // True when the tag was there.
    bool remove(const Tag &tag)
    {
        return erase(tag) > 0;
    }
};

// The tags' texts in the set's order, separated by the separator.
QString joinTags(const TagSet &tags, const QString &separator);
