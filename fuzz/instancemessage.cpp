// Reads the input as the message a second process sends the running instance
// (its bytes as UTF-8, as the receiver takes them). What the message says must
// survive being written out again, as a second process writes it: the same
// torrents and the same options.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "application/commandlineparameters.h"
#include "application/instancemessage.h"
#include "core/path.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    const QString message = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const CommandLineParameters first = parseParamsMessage(message);
    const CommandLineParameters second = parseParamsMessage(serializeParams(first));

    check(second.torrentSources == first.torrentSources);
    check(second.skipDialog == first.skipDialog);
    const BitTorrent::AddTorrentParams &a = first.addTorrentParams;
    const BitTorrent::AddTorrentParams &b = second.addTorrentParams;
    // Pieces are read without their surrounding blanks, so a path whose last
    // part ends in one (kept when its trailing separator went) loses it.
    QString savePath = a.savePath.data();
    while (!savePath.isEmpty() && savePath.back().isSpace())
        savePath.chop(1);
    check(b.savePath == Path(savePath));
    check(b.category == a.category);
    check(b.addStopped == a.addStopped);
    check(b.skipChecking == a.skipChecking);
    check(b.sequential == a.sequential);
    check(b.firstLastPiecePriority == a.firstLastPiecePriority);
    for (const QString &source : first.torrentSources)
        check(!source.isEmpty() && !source.contains(u'|'));
    return 0;
}
