#include "searchoutputreader.h"

#include <utility>

namespace
{
    void appendWithoutCarriageReturns(QByteArray &to, QByteArrayView from)
    {
        for (qsizetype carriageReturn = from.indexOf('\r'); carriageReturn >= 0; carriageReturn = from.indexOf('\r'))
        {
            to.append(from.first(carriageReturn));
            from = from.sliced(carriageReturn + 1);
        }
        to.append(from);
    }
}

// A result line holds a few links and a title; nothing honest comes near this.
const qsizetype SearchOutputReader::MAX_LINE_LENGTH = 64 * 1024;

QList<QByteArray> SearchOutputReader::read(const QByteArrayView output)
{
    QList<QByteArray> lines;
    read(output, [&lines](const QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}

void SearchOutputReader::read(QByteArrayView output, const std::function<void (QByteArrayView line)> &onLine)
{
    while (!output.isEmpty())
    {
        const qsizetype lineFeed = output.indexOf('\n');
        const QByteArrayView piece = (lineFeed < 0) ? output : output.first(lineFeed);

        // Until a line feed arrives only the unfinished line grows, so a long
        // line read in many small pieces costs no more than reading it at once.
        if (!m_skippingLine)
        {
            if ((m_pendingLine.size() + piece.size()) > MAX_LINE_LENGTH)
            {
                m_pendingLine.clear();
                m_pendingLine.squeeze();
                m_skippingLine = true;
                ++m_droppedLineCount;
            }
            else if ((lineFeed >= 0) && m_pendingLine.isEmpty() && !piece.contains('\r'))
            {
                // The common case: a whole line in this read, used in place.
                onLine(piece);
                output = output.sliced(lineFeed + 1);
                continue;
            }
            else
            {
                appendWithoutCarriageReturns(m_pendingLine, piece);
            }
        }

        if (lineFeed < 0)
            break;

        if (!m_skippingLine)
            onLine(std::exchange(m_pendingLine, {}));
        m_skippingLine = false;
        output = output.sliced(lineFeed + 1);
    }
}

const QByteArray &SearchOutputReader::pendingLine() const
{
    return m_pendingLine;
}

qsizetype SearchOutputReader::droppedLineCount() const
{
    return m_droppedLineCount;
}
