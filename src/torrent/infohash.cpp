/*
 * Keeps both info-hashes as raw bytes and builds digests, the torrent ID or libtorrent's type from
 * them on request. An all-zero array stands for an absent hash, while validity is a separate flag
 * set by construction from a native hash.
 */
#include "infohash.h"

#include <algorithm>
#include <cstring>

#include <libtorrent/info_hash.hpp>

namespace
{
    template <std::size_t N>
    bool hasNonZeroByte(const std::array<std::uint8_t, N> &bytes)
    {
        return std::any_of(bytes.cbegin(), bytes.cend(), [](const std::uint8_t b) { return b != 0; });
    }

    template <std::size_t N>
    const char *rawData(const std::array<std::uint8_t, N> &bytes)
    {
        return reinterpret_cast<const char *>(bytes.data());
    }

    // The shifts of h make the order count, so the two hashes are not interchangeable.
    std::size_t combine(const std::size_t h, const std::size_t partHash)
    {
        return h ^ (partHash + 0x9e3779b9 + (h << 6) + (h >> 2));
    }
}

namespace BitTorrent
{
    // Sets the flag without looking at the bytes, so even two absent hashes give a valid object.
    InfoHash::InfoHash(const lt::info_hash_t &nativeHash)
        : m_valid {true}
    {
        std::memcpy(m_v1.data(), nativeHash.v1.data(), m_v1.size());
        std::memcpy(m_v2.data(), nativeHash.v2.data(), m_v2.size());
    }

    bool InfoHash::isValid() const
    {
        return m_valid;
    }

    SHA1Hash InfoHash::v1() const
    {
        // Returns an invalid digest for an absent hash instead of a valid one full of zeros.
        if (!hasNonZeroByte(m_v1))
            return {};
        return lt::sha1_hash(rawData(m_v1));
    }

    SHA256Hash InfoHash::v2() const
    {
        if (!hasNonZeroByte(m_v2))
            return {};
        return lt::sha256_hash(rawData(m_v2));
    }

    bool InfoHash::isHybrid() const
    {
        return hasNonZeroByte(m_v1) && hasNonZeroByte(m_v2);
    }

    // An ID is as long as a version 1 hash, so only the first 20 of the 32 version 2 bytes go into
    // it.
    TorrentID InfoHash::toTorrentID() const
    {
        // A torrent with a version 2 hash is keyed by it, hybrids included.
        if (hasNonZeroByte(m_v2))
            return lt::sha1_hash(rawData(m_v2));
        return lt::sha1_hash(rawData(m_v1));
    }

    InfoHash::operator lt::info_hash_t() const
    {
        return lt::info_hash_t(lt::sha1_hash(rawData(m_v1)), lt::sha256_hash(rawData(m_v2)));
    }

    // Ignores m_valid, as qHash() does, so equal objects have equal hashes.
    bool operator==(const InfoHash &left, const InfoHash &right)
    {
        return (left.m_v1 == right.m_v1) && (left.m_v2 == right.m_v2);
    }

    std::size_t qHash(const InfoHash &key, const std::size_t seed)
    {
        std::size_t h = seed;
        h = combine(h, qHashBits(key.m_v1.data(), key.m_v1.size(), 0));
        h = combine(h, qHashBits(key.m_v2.data(), key.m_v2.size(), 0));
        return h;
    }
}
