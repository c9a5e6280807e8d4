#pragma once

#include <optional>

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/path.h"
#include "session/categoryoptions.h"

namespace BitTorrent
{
    class Session;

    // The categories, kept in "categories.json" in the configuration folder,
    // and the paths they give their torrents. Reads the path settings through
    // the session and reports changes through its signals. Used on the main
    // thread only.
    class CategoryStore
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(CategoryStore)

    public:
        // Loads the file; a profile without one gets it from the old settings key.
        explicit CategoryStore(Session &session);

        QStringList names() const;
        bool contains(const QString &name) const;
        CategoryOptions optionsOf(const QString &name) const;
        // With the uncategorised torrents (""): those whose save path, or
        // whose download path, lies below the session's.
        QSet<QString> categoriesBelowDefaultSavePath() const;
        QSet<QString> categoriesBelowTempPath() const;
        // The categories were migrated from the old settings key at this start:
        // the torrents' records still lack their download paths.
        bool needsDownloadPathUpgrade() const;

        Path savePath(const QString &categoryName) const;
        Path savePath(const QString &categoryName, const CategoryOptions &options) const;
        // Empty: the category's torrents use no download path.
        Path downloadPath(const QString &categoryName) const;
        Path downloadPath(const QString &categoryName, const CategoryOptions &options) const;

        // With subcategories its missing parents are added first.
        bool add(const QString &name, const CategoryOptions &options);
        // Replaces the options of a category there is.
        void set(const QString &name, const CategoryOptions &options);
        // With subcategories its subcategories go too.
        bool remove(const QString &name);
        // Subcategories were switched on: every parent becomes a category.
        void expandAll();
        // Subcategories were switched off: parents added meanwhile stay plain categories.
        void reload();

    private:
        // The category's own option, else the nearest ancestor's, else the session's.
        CategoryOptions::DownloadPathOption downloadPathOption(const QString &categoryName
                , const std::optional<CategoryOptions::DownloadPathOption> &option) const;
        void load();
        void store() const;
        void upgrade();

        Session &m_session;
        QMap<QString, CategoryOptions> m_categories;
        bool m_needUpgradeDownloadPath = false;
    };
}
