/*
 * Hands the raw digest bytes across between libtorrent's SHA-256 type and SHA256Hash, in both
 * directions.
 */
#include "sha256hash.h"

#include <libtorrent/sha1_hash.hpp>

namespace BitTorrent
{
    SHA256Hash::SHA256Hash(const lt::sha256_hash &nativeHash)
        : DigestValue(nativeHash.data())
    {
    }

    SHA256Hash::operator lt::sha256_hash() const
    {
        return lt::sha256_hash(reinterpret_cast<const char *>(bytes().data()));
    }
}
