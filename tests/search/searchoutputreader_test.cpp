/*
 * Feeds SearchOutputReader with output cut into pieces and checks that the lines it returns don't
 * depend on where the cuts fall. What follows the last line feed stays in the reader as the
 * pending line, carriage returns are removed, and lines over the limit are dropped and counted.
 */
#include <gtest/gtest.h>

#include "search/searchoutputreader.h"
#include "support/printers.h"

TEST(SearchOutputReader, GivesCompleteLinesWhateverThePieces)
{
    const QByteArray output = "a|b|1|2|3|u\r\n\nsecond line  \nthird \r";
    const QList<QByteArray> expected {"a|b|1|2|3|u", "", "second line  "};

    // Every way of cutting the output in two, and byte by byte
    for (qsizetype cut = 0; cut <= output.size(); ++cut)
    {
        SearchOutputReader reader;
        QList<QByteArray> lines = reader.read(QByteArrayView(output).first(cut));
        lines += reader.read(QByteArrayView(output).sliced(cut));
        EXPECT_EQ(lines, expected) << cut;
        // The carriage return is gone from the pending text too, while the blank before it stays.
        EXPECT_EQ(reader.pendingLine(), "third ") << cut;
    }

    SearchOutputReader reader;
    QList<QByteArray> lines;
    for (const char byte : output)
        lines += reader.read(QByteArrayView(&byte, 1));
    EXPECT_EQ(lines, expected);
}

TEST(SearchOutputReader, BlanksAtAReadBoundaryStayInTheLine)
{
    SearchOutputReader reader;
    EXPECT_TRUE(reader.read("magnet:?x|The  ").isEmpty());
    // Two blanks end the first piece and one starts the second, so the joined line has three.
    EXPECT_EQ(reader.read(" Name|1|2|3|u\n"), QList<QByteArray> {"magnet:?x|The   Name|1|2|3|u"});
    EXPECT_TRUE(reader.pendingLine().isEmpty());
}

TEST(SearchOutputReader, LastLineWithoutLineFeedStaysPending)
{
    SearchOutputReader reader;
    EXPECT_EQ(reader.read("one\ntwo"), QList<QByteArray> {"one"});
    EXPECT_EQ(reader.pendingLine(), "two");
    EXPECT_TRUE(reader.read("").isEmpty());
}

TEST(SearchOutputReader, DropsLinesOverTheLimitWhateverThePieces)
{
    const QByteArray longLine(SearchOutputReader::MAX_LINE_LENGTH + 1, 'x');
    const QByteArray limitLine(SearchOutputReader::MAX_LINE_LENGTH, 'y');
    // Three lines are too long: one of the limit plus one byte, one of twice that, which counts
    // once, and the last, which counts although its line feed never comes. limitLine has exactly
    // the limit and is kept.
    const QByteArray output = "before\n" + longLine + "\n" + limitLine + "\n" + longLine + longLine + "\nafter\n" + longLine;
    const QList<QByteArray> expected {"before", limitLine, "after"};

    for (const qsizetype pieceSize : {qsizetype(1000), qsizetype(65536), qsizetype(70000), output.size()})
    {
        SearchOutputReader reader;
        QList<QByteArray> lines;
        for (qsizetype at = 0; at < output.size(); at += pieceSize)
            lines += reader.read(QByteArrayView(output).sliced(at, std::min(pieceSize, output.size() - at)));
        EXPECT_EQ(lines, expected) << pieceSize;
        EXPECT_EQ(reader.droppedLineCount(), 3) << pieceSize;
        // The unfinished long line is not kept either.
        EXPECT_TRUE(reader.pendingLine().isEmpty()) << pieceSize;
    }
}
