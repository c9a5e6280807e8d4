#pragma once

#include <QObject>

namespace BitTorrent
{
    // Stored by key name in settings and resume data; the namespace exists so
    // that the meta-object system knows those names.
    namespace ShareLimitActionNS
    {
        Q_NAMESPACE

        // RemoveWithContent is declared before EnableSuperSeeding on purpose:
        // the declared order of the keys is visible to whoever lists them.
        enum class ShareLimitAction
        {
            Default = -1,

            Stop = 0,
            Remove = 1,
            RemoveWithContent = 3,
            EnableSuperSeeding = 2
        };

        Q_ENUM_NS(ShareLimitAction)
    }

    using namespace ShareLimitActionNS;
}
