/*
 * Defines a 32-byte digest value, registered for QVariant, that converts implicitly to and from
 * libtorrent's SHA-256 type.
 */
#pragma once

#include <QMetaType>

#include "digestfwd.h"
#include "digestvalue.h"

namespace BitTorrent
{
    class SHA256Hash final : public DigestValue<SHA256Hash, 32>
    {
    public:
        SHA256Hash() = default;
        SHA256Hash(const lt::sha256_hash &nativeHash);

        operator lt::sha256_hash() const;
    };
}

Q_DECLARE_METATYPE(BitTorrent::SHA256Hash)
