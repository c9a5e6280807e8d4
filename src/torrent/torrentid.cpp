/*
 * Builds the 20-byte torrent key from its several sources and converts it back to the engine's
 * hash type. Text is parsed strictly, digit pair by digit pair, and the digests are read from
 * their raw bytes. The ordering compares the same bytes.
 */
#include "torrentid.h"

#include <libtorrent/sha1_hash.hpp>

#include "infohash.h"
#include "sha1hash.h"
#include "sha256hash.h"

namespace
{
    // Returns 0 to 15 for an ASCII hex digit of either case, and -1 for other characters: 'c'
    // gives 12, 'g' gives -1.
    int hexDigitValue(const QChar c)
    {
        const char16_t u = c.unicode();
        if ((u >= u'0') && (u <= u'9'))
            return u - u'0';
        if ((u >= u'a') && (u <= u'f'))
            return u - u'a' + 10;
        if ((u >= u'A') && (u <= u'F'))
            return u - u'A' + 10;
        return -1;
    }
}

namespace BitTorrent
{
    TorrentID::TorrentID(const lt::sha1_hash &nativeHash)
        : DigestValue(nativeHash.data())
    {
    }

    TorrentID::operator lt::sha1_hash() const
    {
        return lt::sha1_hash(reinterpret_cast<const char *>(bytes().data()));
    }

    TorrentID TorrentID::fromString(const QString &hashString)
    {
        // Exactly two digits per byte, 40 in all; this also keeps the indexing below within the
        // string. Bad text yields a default-constructed id.
        if (hashString.size() != static_cast<qsizetype>(length * 2))
            return {};

        char raw[length];
        for (std::size_t i = 0; i < length; ++i)
        {
            const int high = hexDigitValue(hashString[2 * i]);
            const int low = hexDigitValue(hashString[(2 * i) + 1]);
            if ((high < 0) || (low < 0))
                return {};
            // The first digit of a pair is the upper half of the byte: "a7" gives (10 << 4) | 7 =
            // 167.
            raw[i] = static_cast<char>((high << 4) | low);
        }
        return TorrentID(raw);
    }

    TorrentID TorrentID::fromInfoHash(const InfoHash &infoHash)
    {
        return infoHash.toTorrentID();
    }

    TorrentID TorrentID::fromSHA1Hash(const SHA1Hash &hash)
    {
        return TorrentID(reinterpret_cast<const char *>(hash.bytes().data()));
    }

    TorrentID TorrentID::fromSHA256Hash(const SHA256Hash &hash)
    {
        // Only the first 20 of the 32 bytes make the key.
        return TorrentID(reinterpret_cast<const char *>(hash.bytes().data()));
    }

    bool operator<(const TorrentID &left, const TorrentID &right)
    {
        // std::array of unsigned bytes compares lexicographically, first byte
        // most significant.
        return left.bytes() < right.bytes();
    }
}
