#pragma once

#include <QString>

namespace BitTorrent
{
    class Torrent;
}

// The subject and body of a notification mail; the body's lines end in LF.
struct NotificationMail
{
    QString subject;
    QString body;
};

NotificationMail finishedTorrentMail(const BitTorrent::Torrent *torrent);
NotificationMail testMail();
