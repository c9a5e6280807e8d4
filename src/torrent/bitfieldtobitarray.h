#pragma once

#include <QBitArray>

#include <libtorrent/fwd.hpp>

namespace BitTorrent
{
    // The engine keeps piece i in bit (7 - i % 8) of byte i / 8, QBitArray in
    // bit (i % 8); the result has exactly the bitfield's number of bits.
    QBitArray bitfieldToBitArray(const lt::bitfield &bitfield);
}
