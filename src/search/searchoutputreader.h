#pragma once

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts a search script's standard output, read in pieces of any size, into
// complete lines. A line is complete once its line feed has arrived; carriage
// returns are dropped. The unfinished rest is kept as it is, blanks
// included, until a later read completes it. A line longer than
// MAX_LINE_LENGTH is no result: it is dropped, and only counted.
class SearchOutputReader
{
public:
    static const qsizetype MAX_LINE_LENGTH;

    QList<QByteArray> read(QByteArrayView output);
    // The same, handing each complete line over as it is found; a line that
    // lies whole in the output is not copied. The view is valid during the
    // call only.
    void read(QByteArrayView output, const std::function<void (QByteArrayView line)> &onLine);

    const QByteArray &pendingLine() const;
    qsizetype droppedLineCount() const;

private:
    QByteArray m_pendingLine;
    // The line under way is too long: its rest is skipped up to its line feed.
    bool m_skippingLine = false;
    qsizetype m_droppedLineCount = 0;
};
