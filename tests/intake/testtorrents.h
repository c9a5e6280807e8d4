#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small single-file .torrent data, written out by hand so that every field the
// intake looks at (trackers, URL seeds, the private flag) is plainly visible.
namespace TestTorrents
{
    struct Options
    {
        QString name = QStringLiteral("content");
        bool isPrivate = false;
        QStringList trackers;
        QStringList urlSeeds;
    };

    QByteArray make(const Options &options);
}
