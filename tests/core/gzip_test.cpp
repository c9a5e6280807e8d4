/*
 * Checks compression and decompression against each other and on streams that are cut short,
 * foreign or too large. A call reports through its returned bytes and through flags, so most
 * checks first give a flag the opposite of the expected value; a call that forgets to set it then
 * fails the test.
 */
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "core/gzip.h"
#include "support/printers.h"

namespace
{
    QByteArray noise(const qsizetype size)
    {
        QByteArray bytes {size, Qt::Uninitialized};
        // The fixed seed gives the same bytes on each run. Random bytes hardly shrink, so the
        // compressed stream is large too.
        QRandomGenerator generator {42};
        for (char &byte : bytes)
            byte = static_cast<char>(generator.bounded(256));
        return bytes;
    }
}

TEST(Gzip, RoundTripsDataOfAnySize)
{
    // The larger inputs inflate to more than one internal output step.
    const QByteArray inputs[] = {
        QByteArray("x"),
        QByteArray("{\"torrents\":{}}").repeated(100),
        noise(3 * 1024 * 1024 + 17),
        QByteArray(5 * 1024 * 1024, '\0'),
    };
    for (const QByteArray &input : inputs)
    {
        bool ok = false;
        const QByteArray compressed = Utils::Gzip::compress(input, 6, &ok);
        ASSERT_TRUE(ok) << input.size();
        // 0x1f 0x8b are the two bytes that begin a gzip member.
        ASSERT_TRUE(compressed.startsWith("\x1f\x8b")) << "not a gzip stream";

        ok = false;
        EXPECT_EQ(Utils::Gzip::decompress(compressed, &ok), input);
        EXPECT_TRUE(ok) << input.size();
    }
}

TEST(Gzip, DecompressesZlibStreams)
{
    const QByteArray input = QByteArray("abc").repeated(1000);
    // qCompress puts a 4-byte length before a plain zlib stream.
    const QByteArray zlibStream = qCompress(input).mid(4);
    bool ok = false;
    EXPECT_EQ(Utils::Gzip::decompress(zlibStream, &ok), input);
    EXPECT_TRUE(ok);
}

TEST(Gzip, FailuresGiveEmptyResultAndNotOk)
{
    const QByteArray compressed = Utils::Gzip::compress(noise(100000));

    // chopped(10) takes off the 8-byte gzip trailer and two more bytes, so the stream stops early.
    const QByteArray badInputs[] = {
        QByteArray(),
        compressed.chopped(10),
        QByteArray("certainly not gzip"),
    };
    for (const QByteArray &input : badInputs)
    {
        bool ok = true;
        EXPECT_TRUE(Utils::Gzip::decompress(input, &ok).isEmpty());
        EXPECT_FALSE(ok) << input.size();
    }

    bool ok = true;
    EXPECT_TRUE(Utils::Gzip::compress({}, 6, &ok).isEmpty());
    EXPECT_FALSE(ok);
    ok = true;
    // 42 is outside zlib's compression levels, which end at 9.
    EXPECT_TRUE(Utils::Gzip::compress("data", 42, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(Gzip, ReturnsOnlyTheFirstMemberOfAMultiMemberStream)
{
    // The gzip format allows members to be joined like this; the second is dropped without an
    // error.
    const QByteArray twoMembers = Utils::Gzip::compress("first") + Utils::Gzip::compress("second");
    bool ok = false;
    EXPECT_EQ(Utils::Gzip::decompress(twoMembers, &ok), QByteArray("first"));
    EXPECT_TRUE(ok);
}

TEST(Gzip, LimitedDecompressionStopsPastTheLimit)
{
    // Sizes around the internal 1 MiB output step, where an off-by-one would hide.
    const qint64 limit = 2 * 1024 * 1024;
    const QByteArray atLimit(limit, 'a');
    // 2,097,153 bytes, one more than the limit.
    const QByteArray pastLimit(limit + 1, 'a');

    bool ok = false;
    bool tooLarge = true;
    EXPECT_EQ(Utils::Gzip::decompress(Utils::Gzip::compress(atLimit), limit, &ok, &tooLarge), atLimit);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(tooLarge);

    EXPECT_TRUE(Utils::Gzip::decompress(Utils::Gzip::compress(pastLimit), limit, &ok, &tooLarge).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(tooLarge);

    // A broken stream within the limit is not "too large".
    EXPECT_TRUE(Utils::Gzip::decompress(Utils::Gzip::compress(atLimit).chopped(8), limit, &ok, &tooLarge).isEmpty());
    // The missing 8 bytes are the checksum and length, so the stream is incomplete although its
    // data just fits the limit.
    EXPECT_FALSE(ok);
    EXPECT_FALSE(tooLarge);
}
