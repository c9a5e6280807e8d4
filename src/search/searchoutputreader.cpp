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

// A result line holds a few links and a title; nothing honest comes near this.
const qsizetype SearchOutputReader::MAX_LINE_LENGTH = 64 * 1024;

QList<QByteArray> SearchOutputReader::read(QByteArrayView output)
{
    QList<QByteArray> lines;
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
            else
            {
                appendWithoutCarriageReturns(m_pendingLine, piece);
            }
        }

        if (lineFeed < 0)
            break;

        if (!m_skippingLine)
            lines.append(std::exchange(m_pendingLine, {}));
        m_skippingLine = false;
        output = output.sliced(lineFeed + 1);
    }
    return lines;
}

const QByteArray &SearchOutputReader::pendingLine() const
{
    return m_pendingLine;
}

qsizetype SearchOutputReader::droppedLineCount() const
{
    return m_droppedLineCount;
}
