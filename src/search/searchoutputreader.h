#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts a search script's standard output, read in pieces of any size, into
// complete lines. A line is complete once its line feed has arrived; carriage
// returns are dropped. The unfinished rest is kept as it is, blanks
// included, until a later read completes it.
class SearchOutputReader
{
public:
    QList<QByteArray> read(QByteArrayView output);

    const QByteArray &pendingLine() const;

private:
    QByteArray m_pendingLine;
};
