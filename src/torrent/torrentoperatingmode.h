#pragma once

#include <QObject>

namespace BitTorrent
{
    // Stored by key name in resume data; the namespace exists so that the
    // meta-object system knows those names.
    namespace TorrentOperatingModeNS
    {
        Q_NAMESPACE

        enum class TorrentOperatingMode
        {
            AutoManaged = 0,
            Forced = 1
        };

        Q_ENUM_NS(TorrentOperatingMode)
    }

    using namespace TorrentOperatingModeNS;
}
