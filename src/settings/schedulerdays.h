#pragma once

#include <QObject>

namespace Scheduler
{
    Q_NAMESPACE

    // Stored in the settings by key name, so the names are part of the file format.
    enum class Days : int
    {
        EveryDay = 0,
        Weekday = 1,
        Weekend = 2,
        Monday = 3,
        Tuesday = 4,
        Wednesday = 5,
        Thursday = 6,
        Friday = 7,
        Saturday = 8,
        Sunday = 9
    };
    Q_ENUM_NS(Days)
}
