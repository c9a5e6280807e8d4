// SessionImpl's categories and tags: the stores keep them; the session
// applies their changes to the torrents.

#include "sessionimpl.h"

#include "session/categorystore.h"
#include "session/tagstore.h"
#include "session/torrentregistry.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

// Categories

QStringList SessionImpl::categories() const
{
    return m_categories->names();
}

bool SessionImpl::hasCategory(const QString &name) const
{
    return m_categories->contains(name);
}

CategoryOptions SessionImpl::categoryOptions(const QString &categoryName) const
{
    return m_categories->optionsOf(categoryName);
}

Path SessionImpl::categorySavePath(const QString &categoryName) const
{
    return m_categories->savePath(categoryName);
}

Path SessionImpl::categorySavePath(const QString &categoryName, const CategoryOptions &options) const
{
    return m_categories->savePath(categoryName, options);
}

Path SessionImpl::categoryDownloadPath(const QString &categoryName) const
{
    return m_categories->downloadPath(categoryName);
}

Path SessionImpl::categoryDownloadPath(const QString &categoryName, const CategoryOptions &options) const
{
    return m_categories->downloadPath(categoryName, options);
}

// An unset useAutoTMM falls back to the session's default, so isAutoTMMDisabledByDefault() being
// false counts as automatic mode. With useAutoTMM false, the category's path is still suggested
// while useCategoryPathsInManualMode() is on; otherwise the default save path is.
Path SessionImpl::suggestedSavePath(const QString &categoryName, const std::optional<bool> useAutoTMM) const
{
    const bool useCategoryPaths = useAutoTMM.value_or(!isAutoTMMDisabledByDefault()) || useCategoryPathsInManualMode();
    return useCategoryPaths ? categorySavePath(categoryName) : defaultSavePath();
}

Path SessionImpl::suggestedDownloadPath(const QString &categoryName, const std::optional<bool> useAutoTMM) const
{
    const bool useCategoryPaths = useAutoTMM.value_or(!isAutoTMMDisabledByDefault()) || useCategoryPathsInManualMode();
    const Path categoryPath = useCategoryPaths ? categoryDownloadPath(categoryName) : Path();
    // Two cases end at tempPath(): category paths do not apply, or they do but the category's
    // download path comes back empty.
    return categoryPath.isEmpty() ? tempPath() : categoryPath;
}

bool SessionImpl::addCategory(const QString &name, const CategoryOptions &options)
{
    return m_categories->add(name, options);
}

bool SessionImpl::editCategory(const QString &name, const CategoryOptions &options)
{
    // False means that nothing was touched: the category is unknown, or the options equal the
    // stored ones. An edit without a change therefore never switches torrents to manual mode and
    // emits no signal.
    if (!m_categories->contains(name) || (m_categories->optionsOf(name) == options))
        return false;

    if (isDisableAutoTMMWhenCategorySavePathChanged())
    {
        // Switched before the change, so they keep their current paths.
        for (TorrentImpl *torrent : m_registry->torrents())
        {
            if (torrent->category() == name)
                torrent->setAutoTMMEnabled(false);
        }
    }

    m_categories->set(name, options);

    // The store must hold the new options before the torrents are told, or one that looks up its
    // paths would still get the old ones.
    for (TorrentImpl *torrent : m_registry->torrents())
    {
        if (torrent->category() == name)
            torrent->handleSavePathsChanged();
    }

    emit categoryOptionsChanged(name);
    return true;
}

// The torrents let go of the category while the store still has it, so that none is left naming a
// removed one. The match is belongsToCategory(), not the comparison of names that editCategory()
// uses.
bool SessionImpl::removeCategory(const QString &name)
{
    for (TorrentImpl *torrent : m_registry->torrents())
    {
        if (torrent->belongsToCategory(name))
            torrent->setCategory({});
    }

    return m_categories->remove(name);
}

// Tags

TagSet SessionImpl::tags() const
{
    return m_tags->tags();
}

bool SessionImpl::hasTag(const Tag &tag) const
{
    return m_tags->contains(tag);
}

bool SessionImpl::addTag(const Tag &tag)
{
    if (!m_tags->add(tag))
        return false;

    emit tagAdded(tag);
    return true;
}

bool SessionImpl::removeTag(const Tag &tag)
{
    // Here the store goes first, unlike in removeCategory(): an unknown tag ends the call without
    // a walk over the torrents. The signal follows once every torrent was told to drop the tag.
    if (!m_tags->remove(tag))
        return false;

    for (TorrentImpl *torrent : m_registry->torrents())
        torrent->removeTag(tag);

    emit tagRemoved(tag);
    return true;
}
