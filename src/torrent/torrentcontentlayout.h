#pragma once

#include <QObject>

namespace BitTorrent
{
    // Stored by key name in settings and resume data; the namespace exists so
    // that the meta-object system knows those names.
    namespace TorrentContentLayoutNS
    {
        Q_NAMESPACE

        enum class TorrentContentLayout
        {
            Original = 0,    // as the metadata defines it
            Subfolder = 1,   // always inside a root folder
            NoSubfolder = 2  // never inside a root folder
        };

        Q_ENUM_NS(TorrentContentLayout)
    }

    using namespace TorrentContentLayoutNS;
}
