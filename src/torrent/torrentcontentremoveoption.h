#pragma once

#include <QObject>

namespace BitTorrent
{
    // What removing a torrent together with its content does with the files.
    // Stored by key name in the settings.
    namespace TorrentContentRemoveOptionNS
    {
        Q_NAMESPACE

        enum class TorrentContentRemoveOption
        {
            Delete = 0,
            MoveToTrash = 1
        };
        Q_ENUM_NS(TorrentContentRemoveOption)
    }

    using namespace TorrentContentRemoveOptionNS;
}
