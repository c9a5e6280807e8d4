/*
 * Defines a 20-byte digest value, registered for QVariant, that converts implicitly to and from
 * libtorrent's SHA-1 type.
 */
#pragma once

#include <QMetaType>

#include "digestfwd.h"
#include "digestvalue.h"

namespace BitTorrent
{
    class SHA1Hash final : public DigestValue<SHA1Hash, 20>
    {
    public:
        SHA1Hash() = default;
        SHA1Hash(const lt::sha1_hash &nativeHash);

        operator lt::sha1_hash() const;
    };
}

Q_DECLARE_METATYPE(BitTorrent::SHA1Hash)
