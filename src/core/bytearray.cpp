/*
 * Cuts a byte view into parts at a separator, returning views instead of copies.
 */
#include "bytearray.h"

QList<QByteArrayView> Utils::ByteArray::splitToViews(const QByteArrayView in, const QByteArrayView sep, const Qt::SplitBehavior behavior)
{
    // An empty separator would match at every position without moving the loop forward.
    if (sep.isEmpty())
        return {in};
    if (in.isEmpty())
        return {};

    const bool skipEmpty = behavior.testFlag(Qt::SkipEmptyParts);
    QList<QByteArrayView> result;
    // Upper bound, to avoid regrowth: skipping empty parts, "a,b,c" gives 5 / 2 + 1 = 3.
    result.reserve(skipEmpty
        ? ((in.size() / (sep.size() + 1)) + 1)
        : ((in.size() / sep.size()) + 1));

    qsizetype start = 0;
    while (start < in.size())
    {
        qsizetype end = in.indexOf(sep, start);
        if (end < 0)
            end = in.size();

        const QByteArrayView part = in.sliced(start, (end - start));
        if (!part.isEmpty() || !skipEmpty)
            result.append(part);

        start = end + sep.size();
    }
    return result;
}
