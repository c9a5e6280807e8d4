/*
 * Exercises the text form of CommandLineParameters in both directions. The first test serializes a
 * filled set of parameters, compares the exact text, then parses that text to see what survives
 * the round trip. The second feeds hand-written messages to parseParamsMessage. Pieces are
 * separated by '|', a known option starts with '@', and other non-blank pieces are torrent
 * sources.
 */
#include <optional>

#include <gtest/gtest.h>

#include "application/commandlineparameters.h"
#include "application/instancemessage.h"

using namespace Qt::Literals::StringLiterals;

TEST(InstanceMessageTest, SerializesOptionsInFixedOrderThenSources)
{
    CommandLineParameters params;
    EXPECT_EQ(serializeParams(params), QString());

    params.torrentSources = QStringList {u"/t/a.torrent"_s, u"magnet:?xt=urn:btih:abc&dn=x"_s};
    // Set to false rather than left unset, so the message has to carry an explicit 0.
    params.skipDialog = false;
    // These fields are filled in the reverse of the order expected in the message, so the order
    // can only come from the serializer.
    params.addTorrentParams.firstLastPiecePriority = true;
    params.addTorrentParams.sequential = true;
    params.addTorrentParams.category = u"cat"_s;
    params.addTorrentParams.skipChecking = true;
    params.addTorrentParams.addStopped = true;
    params.addTorrentParams.savePath = Path(u"/save/here"_s);
    // Not carried: they only concern the process given them.
    params.webUIPort = 1234;
    params.shouldDaemonize = true;
    params.configurationName = u"conf"_s;

    const QString message = serializeParams(params);
    EXPECT_EQ(message, u"@savePath=/save/here|@addStopped=1|@skipChecking|@category=cat|@sequential"
        "|@firstLastPiecePriority|@skipDialog=0|/t/a.torrent|magnet:?xt=urn:btih:abc&dn=x"_s);

    const CommandLineParameters back = parseParamsMessage(message);
    EXPECT_EQ(back.torrentSources, params.torrentSources);
    EXPECT_EQ(back.skipDialog, false);
    EXPECT_EQ(back.addTorrentParams.savePath, params.addTorrentParams.savePath);
    EXPECT_EQ(back.addTorrentParams.addStopped, true);
    EXPECT_TRUE(back.addTorrentParams.skipChecking);
    EXPECT_EQ(back.addTorrentParams.category, u"cat"_s);
    EXPECT_TRUE(back.addTorrentParams.sequential);
    EXPECT_TRUE(back.addTorrentParams.firstLastPiecePriority);
    // The port was 1234 before the trip; -1 is what the parser leaves when nothing sets it.
    EXPECT_EQ(back.webUIPort, -1);
    EXPECT_FALSE(back.shouldDaemonize);
    EXPECT_TRUE(back.configurationName.isEmpty());
}

TEST(InstanceMessageTest, DecodingEdgeCases)
{
    struct Case
    {
        QString message;
        QStringList sources;
        // Empty means that the message did not mention the option, which differs from false.
        std::optional<bool> addStopped;
        QString category;
        bool skipChecking;
    };
    // Splitting at '|' comes first, so "@category=a|b" gives category a and source b. Each piece
    // is trimmed as a whole: "  @category= x y  " loses its outer spaces but keeps the one after
    // '='. For addStopped, 2 is true, while a word, a missing value or a number too big for an int
    // is false, not unset. Names are case-sensitive, and the last of two equal options wins.
    const Case cases[] = {
        {{}, {}, std::nullopt, {}, false},
        {u"||"_s, {}, std::nullopt, {}, false},
        {u"a| \r\t |b| "_s, {u"a"_s, u"b"_s}, std::nullopt, {}, false},
        {u"@addStopped=true"_s, {}, false, {}, false},
        {u"@addStopped=2"_s, {}, true, {}, false},
        {u"@addStopped=99999999999"_s, {}, false, {}, false},
        {u"@addStopped"_s, {}, false, {}, false},
        {u"@skipChecking=0"_s, {}, std::nullopt, {}, true},
        {u"@category=a|b"_s, {u"b"_s}, std::nullopt, u"a"_s, false},
        {u"@category=a|@addStopped=1"_s, {}, true, u"a"_s, false},
        {u"  @category= x y  | src one "_s, {u"src one"_s}, std::nullopt, u" x y"_s, false},
        {u"@category=a=b|@Category=c"_s, {u"@Category=c"_s}, std::nullopt, u"a=b"_s, false},
        {u"@category=first|@category=last"_s, {}, std::nullopt, u"last"_s, false},
        {u"http://h/x?a=1&b=2"_s, {u"http://h/x?a=1&b=2"_s}, std::nullopt, {}, false},
    };
    for (const Case &c : cases)
    {
        const CommandLineParameters params = parseParamsMessage(c.message);
        const std::string label = c.message.toStdString();
        EXPECT_EQ(params.torrentSources, c.sources) << label;
        EXPECT_EQ(params.addTorrentParams.addStopped, c.addStopped) << label;
        EXPECT_EQ(params.addTorrentParams.category, c.category) << label;
        EXPECT_EQ(params.addTorrentParams.skipChecking, c.skipChecking) << label;
    }

    EXPECT_TRUE(parseParamsMessage(u"@savePath"_s).addTorrentParams.savePath.isEmpty());
    EXPECT_EQ(parseParamsMessage(u"@skipDialog=1"_s).skipDialog, true);
}
