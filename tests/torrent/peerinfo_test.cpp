/*
 * Checks how the engine's peer data is turned into what the application shows: addresses, piece
 * maps, flag letters, relevance, client names and connection type. The PeerInfo tests start from
 * makePeer(), change the engine fields under test, and wrap the result together with our own
 * pieces where these matter. Piece maps are written as strings of 0 and 1 and built twice, by
 * bits() for Qt and by bitfield() for the engine, so that expected values do not depend on the
 * conversion being tested.
 */
#include <QBitArray>

#include <gtest/gtest.h>

#include <libtorrent/bitfield.hpp>
#include <libtorrent/peer_info.hpp>

#include "support/printers.h"
#include "torrent/bitfieldtobitarray.h"
#include "torrent/peeraddress.h"
#include "torrent/peerinfo.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    // Gives a neutral peer for which the flag text is empty. Tests that assign flags replace these
    // whole, so they must name local_connection again to avoid the letter for an incoming peer.
    lt::peer_info makePeer()
    {
        lt::peer_info peer {};
        peer.ip = lt::tcp::endpoint(boost::asio::ip::make_address("192.0.2.7"), 6881);
        peer.connection_type = lt::peer_info::standard_bittorrent;
        // -1 stands for no piece being downloaded; 0 would be a real piece.
        peer.downloading_piece_index = lt::piece_index_t(-1);
        // Plain defaults: choked both ways, not interested, opened by us.
        peer.flags = lt::peer_info::choked | lt::peer_info::remote_choked | lt::peer_info::local_connection;
        return peer;
    }

    // Character i of the pattern is piece i. The value is set bit by bit, so it does not depend on
    // how either library packs bits into bytes.
    QBitArray bits(const QString &pattern)
    {
        QBitArray array(pattern.size());
        for (qsizetype i = 0; i < pattern.size(); ++i)
            array.setBit(i, pattern[i] == u'1');
        return array;
    }

    lt::typed_bitfield<lt::piece_index_t> bitfield(const QString &pattern)
    {
        lt::typed_bitfield<lt::piece_index_t> field(static_cast<int>(pattern.size()));
        for (int i = 0; i < pattern.size(); ++i)
        {
            if (pattern[i] == u'1')
                field.set_bit(lt::piece_index_t(i));
        }
        return field;
    }
}

TEST(PeerAddressTest, TextForm)
{
    EXPECT_EQ((PeerAddress {QHostAddress(u"192.0.2.7"_s), 6881}).toString(), u"192.0.2.7:6881"_s);
    // IPv6 text has colons of its own, so the brackets are needed to tell where the port begins.
    EXPECT_EQ((PeerAddress {QHostAddress(u"2001:db8::1"_s), 6881}).toString(), u"[2001:db8::1]:6881"_s);
    EXPECT_EQ(PeerAddress().toString(), QString());
}

TEST(PeerAddressTest, Parse)
{
    const struct
    {
        QString text;
        QString ip; // empty: null value
        ushort port;
    } cases[] = {
        {u"192.0.2.7:6881"_s, u"192.0.2.7"_s, 6881},
        {u"[2001:db8::1]:6881"_s, u"2001:db8::1"_s, 6881},
        {u"[::1]:80"_s, u"::1"_s, 80},
        {u"192.0.2.7:80:9"_s, u"192.0.2.7"_s, 80},
        {u"192.0.2.7:65535"_s, u"192.0.2.7"_s, 65535},
        {u"192.0.2.7"_s, u""_s, 0},
        {u"192.0.2.7:0"_s, u""_s, 0},
        {u"192.0.2.7:65536"_s, u""_s, 0},
        {u"192.0.2.7:-1"_s, u""_s, 0},
        {u"192.0.2.7:"_s, u""_s, 0},
        {u"tracker.example:80"_s, u""_s, 0},
        {u"[::1]"_s, u""_s, 0},
        {u"2001:db8::1:80"_s, u""_s, 0},
        {u""_s, u""_s, 0},
    };
    for (const auto &c : cases)
    {
        const PeerAddress address = PeerAddress::parse(c.text);
        // Rejected text must give a wholly empty value, so a good address with a bad port may not
        // leave the address behind.
        if (c.ip.isEmpty())
        {
            EXPECT_TRUE(address.ip.isNull()) << qPrintable(c.text);
            EXPECT_EQ(address.port, 0) << qPrintable(c.text);
            continue;
        }
        EXPECT_EQ(address.ip, QHostAddress(c.ip)) << qPrintable(c.text);
        EXPECT_EQ(address.port, c.port) << qPrintable(c.text);
    }

    // The text form reads back.
    for (const QString &text : {u"192.0.2.7:6881"_s, u"[2001:db8::1]:6881"_s})
        EXPECT_EQ(PeerAddress::parse(text).toString(), text);
}

TEST(BitfieldConversionTest, PieceOrder)
{
    // The engine stores piece 0 in the highest bit of a byte and QBitArray in the lowest. For
    // "01000000" an unreversed copy would put piece 1 at index 6. Lengths of 8, 9 and 10 cover a
    // full byte and the bits just after it.
    const QString patterns[] = {
        u""_s, u"1"_s, u"1000000001"_s, u"01000000"_s, u"111111111"_s,
        u"10110011100011110000111110000011"_s, u"1000000000000000000000000000000001"_s,
    };
    for (const QString &pattern : patterns)
        EXPECT_EQ(bitfieldToBitArray(bitfield(pattern)), bits(pattern)) << qPrintable(pattern);

    // Past the stack buffer (10240 bytes).
    const int big = (10240 * 8) + 13;
    lt::bitfield field(big);
    field.set_bit(0);
    field.set_bit(big - 1);
    field.set_bit(81920);
    const QBitArray converted = bitfieldToBitArray(field);
    ASSERT_EQ(converted.size(), big);
    EXPECT_EQ(converted.count(true), 3);
    EXPECT_TRUE(converted.testBit(0));
    EXPECT_TRUE(converted.testBit(81920));
    EXPECT_TRUE(converted.testBit(big - 1));
}

TEST(PeerInfoTest, Flags)
{
    // Here choked means that we choke the peer, and remote_choked that the peer chokes us. D or d
    // needs our interest and U or u the peer's; the capital means the transfer is unchoked. K and
    // ? mark an unchoked side without interest. An incoming peer gets I, as in "d u I", where
    // local_connection is absent.
    const struct
    {
        const char *name;
        lt::peer_flags_t flags;
        lt::peer_source_flags_t source;
        QString expected;
        QString description;
    } cases[] = {
        {"outgoing utp from dht, interested, unchoked by peer",
         lt::peer_info::local_connection | lt::peer_info::utp_socket | lt::peer_info::interesting
             | lt::peer_info::choked,
         lt::peer_info::dht, u"D H P"_s,
         u"D = Interested (local) and unchoked (peer)\nH = Peer from DHT\nP = \u03BCTP"_s},
        {"nothing", lt::peer_info::local_connection | lt::peer_info::choked | lt::peer_info::remote_choked,
         {}, u""_s, u""_s},
        {"interested both ways, choked both ways, incoming",
         lt::peer_info::interesting | lt::peer_info::remote_interested | lt::peer_info::choked
             | lt::peer_info::remote_choked,
         {}, u"d u I"_s, {}},
        {"unchoked both ways, nobody interested",
         lt::peer_info::local_connection, {}, u"K ?"_s, {}},
        {"remote interested and unchoked, everything else",
         lt::peer_info::local_connection | lt::peer_info::remote_interested | lt::peer_info::remote_choked
             | lt::peer_info::optimistic_unchoke | lt::peer_info::snubbed | lt::peer_info::rc4_encrypted
             | lt::peer_info::plaintext_encrypted | lt::peer_info::holepunched,
         lt::peer_info::pex | lt::peer_info::lsd, u"U O S X L E e h"_s, {}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        lt::peer_info native = makePeer();
        native.flags = c.flags;
        native.source = c.source;
        const PeerInfo peer {native, {}};
        EXPECT_EQ(peer.flags(), c.expected);
        // A null description means that just the line count is checked, while u""_s is empty but
        // not null and is compared exactly. For "d u I" the two spaces give three letters, so
        // three lines.
        if (!c.description.isNull())
        {
            EXPECT_EQ(peer.flagsDescription(), c.description);
        }
        else
        {
            // One line per letter, no newline after the last.
            const qsizetype letters = peer.flags().count(u' ') + 1;
            EXPECT_EQ(peer.flagsDescription().split(u'\n').size(), letters);
            EXPECT_FALSE(peer.flagsDescription().endsWith(u'\n'));
        }
    }
}

TEST(PeerInfoTest, Relevance)
{
    // The result is the share of the pieces we lack that the peer has. With "1100" and "0010" we
    // lack two and the peer has one, so 0.5. Lacking nothing gives 0 instead of a division by
    // zero. Peer pieces beyond our length are ignored, and a shorter peer map counts as lacking
    // the rest.
    const struct
    {
        QString ours;
        QString peers;
        double expected;
    } cases[] = {
        {u"1111"_s, u"0000"_s, 0.0},
        {u"1111"_s, u"1111"_s, 0.0},
        {u"1100"_s, u"0011"_s, 1.0},
        {u"1100"_s, u"1111"_s, 1.0},
        {u"0000"_s, u"0101"_s, 0.5},
        {u"1100"_s, u"0010"_s, 0.5},
        {u"0000"_s, u""_s, 0.0},
        {u"00"_s, u"1111"_s, 1.0},
        {u"0000"_s, u"11"_s, 0.5},
        {u""_s, u"1111"_s, 0.0},
    };
    for (const auto &c : cases)
    {
        lt::peer_info native = makePeer();
        native.pieces = bitfield(c.peers);
        const PeerInfo peer {native, bits(c.ours)};
        EXPECT_DOUBLE_EQ(peer.relevance(), c.expected) << qPrintable(c.ours + u" / " + c.peers);
    }
}

TEST(PeerInfoTest, ClientNames)
{
    // The first 8 bytes decide. If they are printable they are shown as they are, whatever
    // follows; a control byte, 0x7f or zero among them gives "Unknown". An id of zeros throughout
    // gives empty text instead.
    const struct
    {
        QByteArray peerId;
        QString expected;
    } idCases[] = {
        {QByteArray(20, '\0'), u""_s},
        {QByteArray("\x01") + QByteArray(19, 'A'), u"Unknown"_s},
        {QByteArray("-ZD5100-") + QByteArray(12, '\xff'), u"-ZD5100-"_s},
        {QByteArray("-ZD51\x7f" "0-") + QByteArray(12, 'x'), u"Unknown"_s},
        {QByteArray(7, 'A') + QByteArray(13, '\0'), u"Unknown"_s},
    };
    for (const auto &c : idCases)
    {
        lt::peer_info native = makePeer();
        // Exactly 20 bytes are read from the pointer, so each id above has to be that long.
        native.pid = lt::peer_id(c.peerId.constData());
        EXPECT_EQ(PeerInfo(native, {}).peerIdClient(), c.expected) << c.peerId.toHex().constData();
    }

    lt::peer_info native = makePeer();
    // The bell character, the emoji and the zero-width space must be dropped while the plain space
    // stays. The literal is split because a hex escape would otherwise take in the following "d"
    // or "5" as more digits.
    native.client = "Zen\x07" "drix \xF0\x9F\x98\x80" "5.1\xE2\x80\x8B";
    EXPECT_EQ(PeerInfo(native, {}).client(), u"Zendrix 5.1"_s);
}

TEST(PeerInfoTest, ConnectionAndAddress)
{
    lt::peer_info native = makePeer();
    native.pieces = bitfield(u"1000000001"_s);
    native.downloading_piece_index = lt::piece_index_t(4);
    // 0.25 is exact in both float and double, so widening it adds no rounding error to the check
    // below.
    native.progress = 0.25f;

    PeerInfo peer {native, {}};
    EXPECT_EQ(peer.connectionType(), u"BT"_s);
    EXPECT_EQ(peer.address().toString(), u"192.0.2.7:6881"_s);
    EXPECT_EQ(peer.pieces(), bits(u"1000000001"_s));
    EXPECT_EQ(peer.downloadingPieceIndex(), 4);
    EXPECT_DOUBLE_EQ(peer.progress(), 0.25);
    EXPECT_EQ(peer.country(), QString());

    native.flags |= lt::peer_info::utp_socket;
    EXPECT_EQ(PeerInfo(native, {}).connectionType(), u"\u03BCTP"_s);

    // Assigning the flags afresh drops utp_socket, leaving the connection type to decide the text.
    native.flags = lt::peer_info::local_connection;
    native.connection_type = lt::peer_info::web_seed;
    EXPECT_EQ(PeerInfo(native, {}).connectionType(), u"Web"_s);
    native.connection_type = lt::peer_info::http_seed;
    EXPECT_EQ(PeerInfo(native, {}).connectionType(), u"Web"_s);

    native.ip = lt::tcp::endpoint(boost::asio::ip::make_address("2001:db8::1"), 51413);
    EXPECT_EQ(PeerInfo(native, {}).address().toString(), u"[2001:db8::1]:51413"_s);

    // The IPv6 endpoint is still set in the native record, but for an I2P peer it must not be
    // passed on as an address.
    native.flags |= lt::peer_info::i2p_socket;
    EXPECT_TRUE(PeerInfo(native, {}).address().ip.isNull());
}
