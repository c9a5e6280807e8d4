#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QMetaType>

#include <libtorrent/fwd.hpp>

#include "sha1hash.h"
#include "sha256hash.h"
#include "torrentid.h"

namespace BitTorrent
{
    // A torrent's version 1 and version 2 info-hashes, either of which may be
    // absent (all zero). A plain value, copied byte for byte.
    class InfoHash
    {
    public:
        InfoHash() = default;
        InfoHash(const lt::info_hash_t &nativeHash);

        bool isValid() const;
        SHA1Hash v1() const;
        SHA256Hash v2() const;
        bool isHybrid() const;
        TorrentID toTorrentID() const;

        operator lt::info_hash_t() const;

        friend bool operator==(const InfoHash &left, const InfoHash &right);
        friend std::size_t qHash(const InfoHash &key, std::size_t seed);

    private:
        bool m_valid = false;
        std::array<std::uint8_t, SHA1Hash::length> m_v1 {};
        std::array<std::uint8_t, SHA256Hash::length> m_v2 {};
    };

    std::size_t qHash(const InfoHash &key, std::size_t seed = 0);
}

Q_DECLARE_METATYPE(BitTorrent::InfoHash)
