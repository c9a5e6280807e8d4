#pragma once

#include <QMap>
#include <QString>

#include "core/expected.h"
#include "core/path.h"
#include "session/categoryoptions.h"

namespace BitTorrent
{
    // The category table as kept in "categories.json": one JSON object whose
    // members map category names to their options.

    // Entries under an invalid category name are left out (and logged). The
    // error is a complete message for the log.
    nonstd::expected<QMap<QString, CategoryOptions>, QString> loadCategoriesFile(const Path &filePath);
    // Replaces the file atomically. The error is a complete message for the log.
    nonstd::expected<void, QString> saveCategoriesFile(const Path &filePath, const QMap<QString, CategoryOptions> &categories);
}
