/*
 * Checks the value types for torrent digests and ids: reading and writing hex text, conversion to
 * and from the engine's hash types, ordering, hashing and validity. Two fixed digests, one per
 * protocol version, feed nearly all the cases, as hex text and as engine values built from that
 * text. A rule that runs through the tests is that validity is kept apart from the bytes: a
 * default value and an all-zero one compare equal and hash alike, yet differ in isValid() and
 * toString().
 */
#include <QHash>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <libtorrent/info_hash.hpp>
#include <libtorrent/sha1_hash.hpp>

#include "support/printers.h"
#include "torrent/infohash.h"
#include "torrent/sha1hash.h"
#include "torrent/sha256hash.h"
#include "torrent/torrentid.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    // 40 digits for a 20-byte SHA-1 digest and 64 for a 32-byte SHA-256 one. Both are in lower
    // case because they are also compared with toString(), which writes lower case.
    const QString V1_HEX = u"0123456789abcdef0123456789abcdef01234567"_s;
    const QString V2_HEX = u"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"_s;

    // The engine type copies 20 bytes from the pointer, so the temporary byte array only has to
    // live to the end of this expression.
    lt::sha1_hash nativeV1()
    {
        return lt::sha1_hash(QByteArray::fromHex(V1_HEX.toLatin1()).constData());
    }

    lt::sha256_hash nativeV2()
    {
        return lt::sha256_hash(QByteArray::fromHex(V2_HEX.toLatin1()).constData());
    }
}

TEST(TorrentIDTest, FromString)
{
    // Either letter case is accepted and comes back in lower case. The texts with a "g", a
    // trailing space or two Arabic-Indic digits are all 40 characters long, so a length check
    // alone would let them through.
    const struct
    {
        QString text;
        QString expected; // empty: invalid id
    } cases[] = {
        {V1_HEX, V1_HEX},
        {V1_HEX.toUpper(), V1_HEX},
        {u"0123456789ABCdef0123456789abcdef01234567"_s, V1_HEX},
        {u""_s, u""_s},
        {V1_HEX.left(39), u""_s},
        {V1_HEX + u'0', u""_s},
        {u"g123456789abcdef0123456789abcdef01234567"_s, u""_s},
        {u"0123456789abcdef0123456789abcdef0123456 "_s, u""_s},
        {u"0123456789abcdef0123456789abcdef012345\u0660\u0661"_s, u""_s},
    };
    for (const auto &c : cases)
    {
        const TorrentID id = TorrentID::fromString(c.text);
        EXPECT_EQ(id.isValid(), !c.expected.isEmpty()) << qPrintable(c.text);
        EXPECT_EQ(id.toString(), c.expected) << qPrintable(c.text);
    }
}

TEST(TorrentIDTest, InvalidAndAllZeroIdsDifferOnlyInValidity)
{
    const TorrentID invalid;
    const TorrentID zero = TorrentID::fromString(QString(40, u'0'));

    EXPECT_FALSE(invalid.isValid());
    EXPECT_TRUE(zero.isValid());
    EXPECT_EQ(invalid, zero);
    // Values that compare equal must hash equally, or a hash table could hold both.
    EXPECT_EQ(qHash(invalid, 7), qHash(zero, 7));
    EXPECT_FALSE(invalid < zero);
    EXPECT_FALSE(zero < invalid);
    EXPECT_EQ(invalid.toString(), QString());
    EXPECT_EQ(zero.toString(), QString(40, u'0'));

    // Built from an invalid hash, the id is still valid (all zero).
    EXPECT_TRUE(TorrentID::fromSHA1Hash(SHA1Hash()).isValid());
    EXPECT_EQ(TorrentID::fromSHA1Hash(SHA1Hash()), zero);
}

TEST(TorrentIDTest, OrderingIsUnsignedLexicographic)
{
    // The first bytes are 0x7f and 0x80. Compared as signed chars, 0x80 would be -128 and sort
    // first.
    const TorrentID low = TorrentID::fromString(u"7f" + QString(38, u'f'));
    const TorrentID high = TorrentID::fromString(u"80" + QString(38, u'0'));
    // Differs from zero in its final byte only, yet sorts before low because the first byte
    // decides.
    const TorrentID lastByte = TorrentID::fromString(QString(38, u'0') + u"01");

    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(lastByte < low);
    EXPECT_FALSE(low < low);
}

TEST(TorrentIDTest, CopiesShareTheTextAndWorkAsHashKeys)
{
    const TorrentID id = TorrentID::fromString(V1_HEX);
    const TorrentID copy = id;
    EXPECT_EQ(copy.toString(), V1_HEX);
    // Comparing the data pointers, not the characters, shows that the copy reuses one text buffer
    // instead of formatting its own.
    EXPECT_EQ(id.toString().constData(), copy.toString().constData());

    // The upper-case text parses to the same bytes, so all three entries fall together.
    QSet<TorrentID> ids {id, copy, TorrentID::fromString(V1_HEX.toUpper())};
    EXPECT_EQ(ids.size(), 1);
    // The seed is mixed in by XOR, so the hash for seed 5 can be worked out from the one for seed
    // 0.
    EXPECT_EQ(qHash(id, 0) ^ 5, qHash(id, 5));

    EXPECT_EQ(static_cast<lt::sha1_hash>(id), nativeV1());
    EXPECT_EQ(TorrentID(nativeV1()), id);
}

TEST(DigestTest, TextFormAndEngineConversion)
{
    const SHA256Hash v2 {nativeV2()};
    EXPECT_TRUE(v2.isValid());
    EXPECT_EQ(v2.toString(), V2_HEX);
    EXPECT_EQ(v2.toString().size(), 64);
    EXPECT_EQ(static_cast<lt::sha256_hash>(v2), nativeV2());

    EXPECT_EQ(SHA256Hash().toString(), QString());
    // The engine type has no invalid state, so an invalid value converts to all zeros.
    EXPECT_EQ(static_cast<lt::sha256_hash>(SHA256Hash()), lt::sha256_hash());

    // An all-zero engine digest still makes a valid value.
    const SHA1Hash zero {lt::sha1_hash()};
    EXPECT_TRUE(zero.isValid());
    EXPECT_EQ(zero, SHA1Hash());
    EXPECT_EQ(zero.toString(), QString(40, u'0'));

    // An id has 20 bytes, so a 32-byte digest is cut to its first 20, which are 40 hex digits.
    EXPECT_EQ(TorrentID::fromSHA256Hash(v2).toString(), V2_HEX.left(40));
}

TEST(InfoHashTest, VersionsAndTorrentID)
{
    // When a v2 digest is present the id comes from it, cut to 40 digits, even for a hybrid. With
    // neither digest the id is all zeros but still valid.
    const struct
    {
        const char *name;
        lt::info_hash_t native;
        bool hasV1;
        bool hasV2;
        bool hybrid;
        QString id;
    } cases[] = {
        {"v1", lt::info_hash_t(nativeV1()), true, false, false, V1_HEX},
        {"v2", lt::info_hash_t(nativeV2()), false, true, false, V2_HEX.left(40)},
        {"hybrid", lt::info_hash_t(nativeV1(), nativeV2()), true, true, true, V2_HEX.left(40)},
        {"none", lt::info_hash_t(), false, false, false, QString(40, u'0')},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        const InfoHash infoHash {c.native};
        // Holds for "none" too: being built from an engine value is enough, even if neither digest
        // is valid.
        EXPECT_TRUE(infoHash.isValid());
        EXPECT_EQ(infoHash.v1().isValid(), c.hasV1);
        EXPECT_EQ(infoHash.v2().isValid(), c.hasV2);
        EXPECT_EQ(infoHash.isHybrid(), c.hybrid);
        EXPECT_TRUE(infoHash.toTorrentID().isValid());
        EXPECT_EQ(infoHash.toTorrentID().toString(), c.id);
        EXPECT_EQ(TorrentID::fromInfoHash(infoHash), infoHash.toTorrentID());
        EXPECT_EQ(static_cast<lt::info_hash_t>(infoHash), c.native);
        EXPECT_EQ(infoHash.v1().toString(), (c.hasV1 ? V1_HEX : QString()));
        EXPECT_EQ(infoHash.v2().toString(), (c.hasV2 ? V2_HEX : QString()));
    }
}

TEST(InfoHashTest, DefaultValue)
{
    const InfoHash none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.v1().isValid());
    EXPECT_FALSE(none.v2().isValid());
    EXPECT_FALSE(none.isHybrid());
    EXPECT_TRUE(none.toTorrentID().isValid());
    EXPECT_EQ(none.toTorrentID().toString(), QString(40, u'0'));

    // Equality and hashing look at the bytes only.
    const InfoHash zero {lt::info_hash_t()};
    EXPECT_EQ(none, zero);
    EXPECT_EQ(qHash(none, 3), qHash(zero, 3));
}

TEST(InfoHashTest, HashCombinesBothVersions)
{
    const InfoHash v1 {lt::info_hash_t(nativeV1())};
    const InfoHash v2 {lt::info_hash_t(nativeV2())};
    const InfoHash hybrid {lt::info_hash_t(nativeV1(), nativeV2())};

    EXPECT_NE(v1, hybrid);
    EXPECT_NE(v2, hybrid);
    // A hybrid shares one digest with each of the others, so hashing just one of the two would
    // make it collide with v1 or v2.
    EXPECT_NE(qHash(v1, 0), qHash(hybrid, 0));
    EXPECT_NE(qHash(v2, 0), qHash(hybrid, 0));
    EXPECT_NE(qHash(hybrid, 0), qHash(hybrid, 1));

    QHash<InfoHash, int> table;
    table.insert(v1, 1);
    table.insert(v2, 2);
    table.insert(hybrid, 3);
    // Equal to the hybrid key already stored, so it replaces the value 3 with 4 and adds no entry.
    table.insert(InfoHash(lt::info_hash_t(nativeV1(), nativeV2())), 4);
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(hybrid), 4);
}
