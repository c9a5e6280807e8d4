/*
 * Hands the raw digest bytes across between libtorrent's SHA-1 type and SHA1Hash, in both
 * directions.
 */
#include "sha1hash.h"

#include <libtorrent/sha1_hash.hpp>

namespace BitTorrent
{
    SHA1Hash::SHA1Hash(const lt::sha1_hash &nativeHash)
        : DigestValue(nativeHash.data())
    {
    }

    SHA1Hash::operator lt::sha1_hash() const
    {
        return lt::sha1_hash(reinterpret_cast<const char *>(bytes().data()));
    }
}
