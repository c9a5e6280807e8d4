#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "session/categoryoptions.h"

namespace BitTorrent
{
    // The empty name (no category) is valid. Otherwise: no backslash, "/" only
    // between two other characters, and no "." or ".." part, which would let a
    // folder derived from the name leave the folder it is meant to be in.
    bool isValidCategoryName(const QString &name);

    // For "a/b/c": "c".
    QString subcategoryName(const QString &categoryName);
    // For "a/b/c": "a/b"; empty for a top-level name.
    QString parentCategoryName(const QString &categoryName);
    // For "a/b/c": "a", "a/b", "a/b/c".
    QStringList expandCategory(const QString &categoryName);
    // Adds every missing parent of every category, with empty options.
    QMap<QString, CategoryOptions> expandCategories(const QMap<QString, CategoryOptions> &categories);
}
