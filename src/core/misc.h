#pragma once

#include <QtGlobal>

#include "poweraction.h"

class QString;

namespace Utils::Misc
{
    enum class SizeUnit : int
    {
        Byte,       // 1024^0
        KibiByte,   // 1024^1
        MebiByte,   // 1024^2
        GibiByte,   // 1024^3
        TebiByte,   // 1024^4
        PebiByte,   // 1024^5
        ExbiByte    // 1024^6
    };

    // How a duration under one minute is written.
    enum class TimeResolution : int
    {
        Seconds,
        Minutes
    };

    QString unitString(SizeUnit unit, bool isSpeed = false);
    int friendlyUnitPrecision(SizeUnit unit);
    // A byte count (or a speed) in the largest 1024-based unit it reaches;
    // negative counts are unknown. A negative precision takes the unit's own.
    QString friendlyUnit(qint64 bytes, bool isSpeed = false, int precision = -1);
    // Days/hours/minutes text; a negative cap means no cap.
    QString userFriendlyDuration(qint64 seconds, qint64 maxCap = -1, TimeResolution resolution = TimeResolution::Minutes);

    // The language's own name for itself, such as "Deutsch" for "de"
    // (its table is in misclanguages.cpp).
    QString languageToLocalizedString(const QString &localeStr);

    QString libtorrentVersionString();
    QString zlibVersionString();
    QString opensslVersionString();
    QString boostVersionString();

    // Power management is not available on this platform: does nothing.
    void shutdownComputer(PowerAction action);
}
