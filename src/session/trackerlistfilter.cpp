/*
 * Filters a tracker list line by line, passing blank lines and tracker URLs through and dropping
 * the rest.
 */
#include "trackerlistfilter.h"

#include <QStringList>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace
{
    bool isTrackerURL(const QString &text)
    {
        const QUrl url {text, QUrl::StrictMode};
        if (!url.isValid() || url.host().isEmpty())
            return false;

        const QString scheme = url.scheme();
        return (scheme == u"http"_s) || (scheme == u"https"_s) || (scheme == u"udp"_s);
    }
}

QString BitTorrent::filterTrackerList(const QString &trackerList)
{
    QStringList kept;
    const QStringList lines = trackerList.split(u'\n');
    for (const QString &line : lines)
    {
        // Only the test uses the trimmed text; the line is kept as it came.
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || isTrackerURL(trimmed))
            kept.append(line);
    }
    return kept.join(u'\n');
}
