#pragma once

#include <QStringList>

#include "core/tag.h"
#include "core/tagset.h"
#include "settings/cachedsettingvalue.h"

namespace BitTorrent
{
    // The known tags, kept in a setting as a list of texts. Used on the main thread only.
    class TagStore
    {
        Q_DISABLE_COPY_MOVE(TagStore)

    public:
        // Takes the stored tags; texts that are no valid tag are left out.
        explicit TagStore(CachedSettingValue<QStringList> &storedTags);

        const TagSet &tags() const;
        bool contains(const Tag &tag) const;
        // False for an invalid tag or one that is known already.
        bool add(const Tag &tag);
        // False for a tag that is not known.
        bool remove(const Tag &tag);

    private:
        void store();

        CachedSettingValue<QStringList> &m_storedTags;
        TagSet m_tags;
    };
}
