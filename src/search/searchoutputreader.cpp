#include "searchoutputreader.h"

#include <utility>

#include "core/bytearray.h"

namespace
{
    void appendWithoutCarriageReturns(QByteArray &to, const QByteArrayView from)
    {
        for (const QByteArrayView piece : Utils::ByteArray::splitToViews(from, "\r", Qt::SkipEmptyParts))
            to.append(piece);
    }
}

QList<QByteArray> SearchOutputReader::read(const QByteArrayView output)
{
    const qsizetype lastLineFeed = output.lastIndexOf('\n');
    // Until a line feed arrives only the unfinished line grows, so a long
    // line read in many small pieces costs no more than reading it at once.
    if (lastLineFeed < 0)
    {
        appendWithoutCarriageReturns(m_pendingLine, output);
        return {};
    }

    QByteArray complete = std::exchange(m_pendingLine, {});
    complete.reserve(complete.size() + lastLineFeed + 1);
    appendWithoutCarriageReturns(complete, output.first(lastLineFeed + 1));
    appendWithoutCarriageReturns(m_pendingLine, output.sliced(lastLineFeed + 1));

    QList<QByteArray> lines;
    lines.reserve(complete.count('\n'));
    for (const QByteArrayView line : Utils::ByteArray::splitToViews(complete, "\n"))
        lines.append(line.toByteArray());
    return lines;
}

const QByteArray &SearchOutputReader::pendingLine() const
{
    return m_pendingLine;
}
