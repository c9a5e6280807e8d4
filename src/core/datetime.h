#pragma once

#include <QtGlobal>

class QDateTime;

namespace Utils::DateTime
{
    // Seconds since 1970-01-01T00:00:00Z, or -1 for an invalid date-time.
    qint64 toSecsSinceEpoch(const QDateTime &dateTime);
}
