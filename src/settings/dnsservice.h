#pragma once

#include <QObject>

namespace DNS
{
    Q_NAMESPACE

    // Stored in the settings by key name, so the names are part of the file format.
    enum class Service : int
    {
        DynDNS = 0,
        NoIP = 1,
        None = -1
    };
    Q_ENUM_NS(Service)
}
