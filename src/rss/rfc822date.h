#pragma once

#include <QDateTime>
#include <QString>

namespace RSS::Private
{
    // Reads an RSS item's date in the many forms real feeds give RFC 822 dates
    // (with or without weekday and seconds, two- to four-digit years, the
    // hyphenated and the asctime forms, numeric offsets and zone names) as a
    // UTC date-time. Text that cannot be read gives the fallback; an offset
    // with more than 59 minutes, or a zone that is neither numeric nor made of
    // letters, gives a null date-time.
    QDateTime parseRfc822Date(const QString &text, const QDateTime &fallback);
}
