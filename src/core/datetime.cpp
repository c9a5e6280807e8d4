/*
 * Converts to epoch seconds; the second just before 1970 also gives -1.
 */
#include "datetime.h"

#include <QDateTime>

qint64 Utils::DateTime::toSecsSinceEpoch(const QDateTime &dateTime)
{
    return dateTime.isValid() ? dateTime.toSecsSinceEpoch() : -1;
}
