// Reads the input as an RSS item's date. Whatever the text, the answer is the
// fallback, a null date-time or a valid date-time in UTC, and a date that was
// read back from its own RFC 2822 form is the same instant.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDateTime>
#include <QString>

#include "rss/rfc822date.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QDateTime fallback {QDate(1999, 9, 9), QTime(9, 9, 9), Qt::UTC};

    const QDateTime result = RSS::Private::parseRfc822Date(text, fallback);
    if (result.isNull() || (result == fallback))
        return 0;

    check(result.isValid());
    check(result.timeSpec() == Qt::UTC);
    // Years outside four digits have no RFC 2822 form to read back
    if ((result.date().year() >= 1000) && (result.date().year() <= 9999))
        check(RSS::Private::parseRfc822Date(result.toString(Qt::RFC2822Date), {}) == result);

    return 0;
}
