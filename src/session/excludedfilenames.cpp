/*
 * Wildcard patterns become expressions first, and these are then tried against the names along
 * each file's path. A match can only turn a priority to Ignored; nothing here lifts a file out of
 * it.
 */
#include "excludedfilenames.h"

QList<QRegularExpression> BitTorrent::compileExcludedFileNamePatterns(const QStringList &patterns)
{
    QList<QRegularExpression> result;
    result.reserve(patterns.size());
    for (const QString &pattern : patterns)
    {
        // The expression is anchored at both ends, so "*.txt" matches "a.txt" but not "a.txt.bak".
        result.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)
                , QRegularExpression::CaseInsensitiveOption));
    }
    return result;
}

void BitTorrent::applyExcludedFileNamePatterns(const QList<QRegularExpression> &patterns
        , const PathList &filePaths, QList<DownloadPriority> &priorities)
{
    // Comes before the early return so that both lists agree in length even without patterns; a
    // longer priority list is cut.
    priorities.resize(filePaths.size(), DownloadPriority::Normal);
    if (patterns.isEmpty())
        return;

    const auto isExcluded = [&patterns](const Path &filePath)
    {
        for (const QRegularExpression &pattern : patterns)
        {
            // The file's own name first, then each folder above it.
            for (Path path = filePath; !path.isEmpty(); path = path.parentPath())
            {
                // With the pattern "sample", "Show/Sample/a.mkv" fails on "a.mkv" and matches on
                // "Sample".
                if (pattern.match(path.filename()).hasMatch())
                    return true;
            }
        }
        return false;
    };

    for (qsizetype i = 0; i < filePaths.size(); ++i)
    {
        if ((priorities[i] != DownloadPriority::Ignored) && isExcluded(filePaths[i]))
            priorities[i] = DownloadPriority::Ignored;
    }
}
