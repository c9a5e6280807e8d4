/*
 * Builds bencoded torrent data by joining strings: make() writes the info dictionary first, then
 * places it between the optional tracker and URL seed entries. Its keys must be added in sorted
 * order.
 */
#include "testtorrents.h"

namespace
{
    // The prefix counts bytes, so text is converted to UTF-8 before it comes here: "name" becomes
    // "4:name".
    QByteArray bstr(const QByteArray &text)
    {
        return QByteArray::number(text.size()) + ':' + text;
    }

    QByteArray bint(const qint64 value)
    {
        return 'i' + QByteArray::number(value) + 'e';
    }
}

QByteArray TestTorrents::make(const Options &options)
{
    // Keys of every dictionary in sorted order, as bencoding requires.
    QByteArray info = "d" + bstr("length") + bint(1) + bstr("name") + bstr(options.name.toUtf8())
            + bstr("piece length") + bint(16384) + bstr("pieces") + bstr(QByteArray(20, 'x'));
    if (options.isPrivate)
        info += bstr("private") + bint(1);
    info += 'e';

    QByteArray torrent = "d";
    if (!options.trackers.isEmpty())
    {
        torrent += bstr("announce") + bstr(options.trackers.first().toUtf8());
        torrent += bstr("announce-list") + 'l';
        // Each tracker gets a list of its own, which makes it a separate tier.
        for (const QString &url : options.trackers)
            torrent += 'l' + bstr(url.toUtf8()) + 'e';
        torrent += 'e';
    }
    torrent += bstr("info") + info;
    if (!options.urlSeeds.isEmpty())
    {
        torrent += bstr("url-list") + 'l';
        for (const QString &url : options.urlSeeds)
            torrent += bstr(url.toUtf8());
        torrent += 'e';
    }
    return torrent + 'e';
}
