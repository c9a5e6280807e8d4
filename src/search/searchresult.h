#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One hit of a search, as the search script printed it.
struct SearchResult
{
    QString fileName;
    // A torrent file's URL or a magnet link
    QString fileUrl;
    qint64 fileSize = 0;
    // -1 when not known
    qint64 nbSeeders = 0;
    qint64 nbLeechers = 0;
    // The installed plug-in whose site URL equals siteUrl; empty when none does
    QString engineName;
    QString siteUrl;
    QString descrLink;
    QDateTime pubDate;
};

Q_DECLARE_METATYPE(SearchResult)
Q_DECLARE_METATYPE(QList<SearchResult>)
