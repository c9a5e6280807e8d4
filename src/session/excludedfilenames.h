#pragma once

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include "core/downloadpriority.h"
#include "core/path.h"

namespace BitTorrent
{
    // One case-insensitive expression per wildcard pattern, in order. A pattern
    // matches a whole file or folder name; "*" and "?" never match a "/".
    QList<QRegularExpression> compileExcludedFileNamePatterns(const QStringList &patterns);

    // Sets every file whose name, or the name of any folder above it, matches a
    // pattern to Ignored. The priorities are first made as long as the file
    // list, missing ones as Normal. Files already ignored are not tested.
    void applyExcludedFileNamePatterns(const QList<QRegularExpression> &patterns
            , const PathList &filePaths, QList<DownloadPriority> &priorities);
}
