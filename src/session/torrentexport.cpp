/*
 * Finds a free file name in the folder, has the torrent write itself there and logs a failed
 * write.
 */
#include "torrentexport.h"

#include <QCoreApplication>

#include "core/fs.h"
#include "core/logger.h"
#include "torrent/torrent.h"

using namespace Qt::Literals::StringLiterals;

void BitTorrent::exportTorrentFile(const Torrent *torrent, const Path &folderPath)
{
    if (!folderPath.exists() && !Utils::Fs::mkpath(folderPath))
        return;

    const QString validName = Utils::Fs::toValidFileName(torrent->name(), u" "_s);
    Path newTorrentPath = folderPath / Path(u"%1.torrent"_s.arg(validName));
    int counter = 0;
    // With "a.torrent" and "a 1.torrent" present, the counter stops at 2 and "a 2.torrent" is
    // written.
    while (newTorrentPath.exists())
    {
        ++counter;
        // Both texts go into one call, so a "%2" inside the name is not replaced by the counter.
        newTorrentPath = folderPath / Path(u"%1 %2.torrent"_s.arg(validName, QString::number(counter)));
    }

    const nonstd::expected<void, QString> result = torrent->exportToFile(newTorrentPath);
    if (!result)
    {
        LogMsg(QCoreApplication::translate("BitTorrent::SessionImpl"
                , "Failed to export torrent. Torrent: \"%1\". Destination: \"%2\". Reason: \"%3\"")
                .arg(torrent->name(), newTorrentPath.toString(), result.error()), Log::Warning);
    }
}
