/*
 * Keeps the categories in a map, writes the whole map to the JSON file when one is added, changed
 * or removed, and works out the folders that follow from it. Path lookups climb from a category to
 * its parents and end at the empty name, which stands for the session's own settings. Whether
 * names nest is asked of the session on each call, so the same map gives other paths once
 * subcategories are switched.
 */
#include "categorystore.h"

#include <QVariant>
#include <QVariantMap>

#include "core/fs.h"
#include "core/logger.h"
#include "session/categoriesfile.h"
#include "session/categorynames.h"
#include "session/session.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    const QString CATEGORIES_FILE_NAME = u"categories.json"_s;
}

CategoryStore::CategoryStore(Session &session)
    : m_session {session}
{
    load();
    // Parents missing from the file exist in memory only until the next store.
    if (m_session.isSubcategoriesEnabled())
        m_categories = expandCategories(m_categories);
}

QStringList CategoryStore::names() const
{
    return m_categories.keys();
}

bool CategoryStore::contains(const QString &name) const
{
    return m_categories.contains(name);
}

CategoryOptions CategoryStore::optionsOf(const QString &name) const
{
    return m_categories.value(name);
}

QSet<QString> CategoryStore::categoriesBelowDefaultSavePath() const
{
    QSet<QString> categories {QString()};
    for (auto it = m_categories.cbegin(); it != m_categories.cend(); ++it)
    {
        if (it.value().savePath.isRelative())
            categories.insert(it.key());
    }
    return categories;
}

QSet<QString> CategoryStore::categoriesBelowTempPath() const
{
    QSet<QString> categories {QString()};
    for (auto it = m_categories.cbegin(); it != m_categories.cend(); ++it)
    {
        const CategoryOptions::DownloadPathOption option = it.value().downloadPath
                .value_or(CategoryOptions::DownloadPathOption {m_session.isTempPathEnabled(), m_session.tempPath()});
        if (option.enabled && option.path.isRelative())
            categories.insert(it.key());
    }
    return categories;
}

bool CategoryStore::needsDownloadPathUpgrade() const
{
    return m_needUpgradeDownloadPath;
}

void CategoryStore::set(const QString &name, const CategoryOptions &options)
{
    m_categories.insert(name, options);
    store();
}

bool CategoryStore::remove(const QString &name)
{
    bool removed = false;
    if (m_session.isSubcategoriesEnabled())
    {
        // The slash keeps names with a common start apart: removing "a" takes "a/b" along but not
        // "ab".
        const QString prefix = name + u'/';
        // Collected first, because removing entries during the iteration would invalidate the
        // iterator.
        QStringList subcategories;
        for (auto it = m_categories.cbegin(); it != m_categories.cend(); ++it)
        {
            if (it.key().startsWith(prefix))
                subcategories.append(it.key());
        }

        for (const QString &subcategory : std::as_const(subcategories))
        {
            // The signal goes out while the subcategory is still in the map; the one for the
            // category itself follows its removal and the write.
            emit m_session.categoryRemoved(subcategory);
            m_categories.remove(subcategory);
            removed = true;
        }
    }

    if (m_categories.remove(name) > 0)
        removed = true;

    // Removed subcategories count as well, so this is reached with false only when nothing
    // matched, and then the file stays untouched.
    if (!removed)
        return false;

    store();
    emit m_session.categoryRemoved(name);
    return true;
}

void CategoryStore::expandAll()
{
    // Unlike in the constructor the result is stored, so the added parents survive a reload.
    m_categories = expandCategories(m_categories);
    store();
}

void CategoryStore::reload()
{
    // Drops the parents that exist in memory only; those written by a store come back.
    load();
}

Path CategoryStore::savePath(const QString &categoryName) const
{
    return savePath(categoryName, optionsOf(categoryName));
}

// With subcategories, a default path of "/d" and no paths set, "a/b" becomes "b" below
// savePath("a"), which is "a" below "/d": "/d/a/b". If "a" has the path "/x", the result is
// "/x/b".
Path CategoryStore::savePath(const QString &categoryName, const CategoryOptions &options) const
{
    Path basePath = m_session.defaultSavePath();
    if (categoryName.isEmpty())
        return basePath;

    Path path = options.savePath;
    if (path.isEmpty())
    {
        // A derived folder goes below the parent's folder; an explicitly set
        // relative path below the default save path.
        if (m_session.isSubcategoriesEnabled())
        {
            path = Utils::Fs::toValidPath(subcategoryName(categoryName), u" "_s);
            basePath = savePath(parentCategoryName(categoryName));
        }
        else
        {
            path = Utils::Fs::toValidPath(categoryName, u" "_s);
        }
    }

    return path.isAbsolute() ? path : (basePath / path);
}

Path CategoryStore::downloadPath(const QString &categoryName) const
{
    return downloadPath(categoryName, optionsOf(categoryName));
}

// The options come separately from the name and need not be the stored ones, which the recursion
// for the base folder relies on. With the session's folder "/t" and nothing set but the session's
// switch on, "a/b" gives "/t/a/b".
Path CategoryStore::downloadPath(const QString &categoryName, const CategoryOptions &options) const
{
    const CategoryOptions::DownloadPathOption option = downloadPathOption(categoryName, options.downloadPath);
    if (!option.enabled)
        return {};

    if (categoryName.isEmpty())
        return m_session.tempPath();

    // A folder inherited with the option is the parent's own download path:
    // resolving it once more below the parent would repeat its name.
    const QString parentName = m_session.isSubcategoriesEnabled() ? parentCategoryName(categoryName) : QString();
    if (!options.downloadPath && !option.path.isEmpty())
        return downloadPath(parentName);

    Path path = option.path;
    if (path.isEmpty())
        path = Utils::Fs::toValidPath((m_session.isSubcategoriesEnabled() ? subcategoryName(categoryName) : categoryName), u" "_s);
    if (path.isAbsolute())
        return path;

    // The base is where the parent's incomplete data would go if it used a download path.
    CategoryOptions parentOptions = optionsOf(parentName);
    // A disabled parent still lends its folder name: if "a" is disabled and "a/b" enabled without
    // a path, the result is still "/t/a/b" for the session folder "/t".
    if (!parentOptions.downloadPath || !parentOptions.downloadPath->enabled)
        parentOptions.downloadPath = CategoryOptions::DownloadPathOption {true, {}};
    Path basePath = downloadPath(parentName, parentOptions);
    // With the session's own option off, the empty name yields no path, yet a category that
    // enables its own needs a base.
    if (basePath.isEmpty())
        basePath = m_session.tempPath();

    return basePath / path;
}

CategoryOptions::DownloadPathOption CategoryStore::downloadPathOption(const QString &categoryName
        , const std::optional<CategoryOptions::DownloadPathOption> &option) const
{
    // The path stays empty, so a category that inherits from the session gets a folder of its own
    // name.
    if (categoryName.isEmpty())
        return {m_session.isTempPathEnabled(), {}};

    if (option)
        return *option;

    const QString parentName = m_session.isSubcategoriesEnabled() ? parentCategoryName(categoryName) : QString();
    return downloadPathOption(parentName, optionsOf(parentName).downloadPath);
}

bool CategoryStore::add(const QString &name, const CategoryOptions &options)
{
    if (name.isEmpty() || !Session::isValidCategoryName(name) || m_categories.contains(name))
        return false;

    if (m_session.isSubcategoriesEnabled())
    {
        // The list runs from the outermost parent to the name itself, so listeners hear of a
        // parent before its child. The name is skipped here and inserted below with its options.
        const QStringList parents = expandCategory(name);
        for (const QString &parent : parents)
        {
            if ((parent != name) && !m_categories.contains(parent))
            {
                m_categories.insert(parent, {});
                emit m_session.categoryAdded(parent);
            }
        }
    }

    m_categories.insert(name, options);
    store();
    emit m_session.categoryAdded(name);
    return true;
}

void CategoryStore::load()
{
    m_categories.clear();

    const Path filePath = specialFolderLocation(SpecialFolder::Config) / Path(CATEGORIES_FILE_NAME);
    if (!filePath.exists())
    {
        // This writes the file, which is then read back below. If it cannot be read, the migrated
        // entries stay in the map.
        upgrade();
        m_needUpgradeDownloadPath = true;
    }

    const auto loadResult = loadCategoriesFile(filePath);
    if (!loadResult)
    {
        LogMsg(loadResult.error(), Log::Warning);
        return;
    }

    m_categories.insert(loadResult.value());
}

void CategoryStore::store() const
{
    const Path filePath = specialFolderLocation(SpecialFolder::Config) / Path(CATEGORIES_FILE_NAME);
    // A failed write is only logged; the change stays in effect in memory.
    if (const auto saveResult = saveCategoriesFile(filePath, m_categories); !saveResult)
        LogMsg(saveResult.error(), Log::Warning);
}

void CategoryStore::upgrade()
{
    const QVariant legacyCategories = SettingsStorage::instance()->loadValue<QVariant>(u"BitTorrent/Session/Categories"_s);
    if (legacyCategories.canConvert<QVariantMap>())
    {
        const QVariantMap categoryPaths = legacyCategories.toMap();
        for (auto it = categoryPaths.cbegin(); it != categoryPaths.cend(); ++it)
        {
            if (!Session::isValidCategoryName(it.key()))
            {
                LogMsg(tr("Skipped a category with an invalid name. Category: \"%1\"").arg(it.key()), Log::Warning);
                continue;
            }

            // The old setting holds a save path for each name and nothing else, so the download
            // option starts unset.
            m_categories.insert(it.key(), {Path(it.value().toString()), {}});
        }
    }

    // Written also when there was nothing to migrate, so the next start finds the file.
    store();
}
