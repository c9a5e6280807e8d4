/*
 * Copies a libtorrent bitfield into a QBitArray, reversing the bits of each byte through a table
 * built at compile time.
 */
#include "bitfieldtobitarray.h"

#include <array>
#include <cstdint>
#include <memory>

#include <libtorrent/bitfield.hpp>

namespace
{
    constexpr std::array<std::uint8_t, 256> makeReversalTable()
    {
        std::array<std::uint8_t, 256> table {};
        for (int i = 0; i < 256; ++i)
        {
            std::uint8_t reversed = 0;
            for (int bit = 0; bit < 8; ++bit)
            {
                // Bit n moves to bit 7 - n: 0x06 has bits 1 and 2 set, which gives 0x40 | 0x20 =
                // 0x60.
                if (i & (1 << bit))
                    reversed |= static_cast<std::uint8_t>(0x80 >> bit);
            }
            table[i] = reversed;
        }
        return table;
    }

    constexpr std::array<std::uint8_t, 256> reversalTable = makeReversalTable();

    // Piece maps of ordinary torrents fit here without touching the heap.
    constexpr int stackBufferSize = 10240;
}

QBitArray BitTorrent::bitfieldToBitArray(const lt::bitfield &bitfield)
{
    const int bitCount = bitfield.size();
    if (bitCount <= 0)
        return {};

    // Rounds up, so 10 bits take 2 bytes.
    const int byteCount = (bitCount + 7) / 8;

    char stackBuffer[stackBufferSize];
    // Declared outside the branch so that the heap block lives until fromBits() has read it.
    std::unique_ptr<char[]> heapBuffer;
    char *buffer = stackBuffer;
    if (byteCount > stackBufferSize)
    {
        heapBuffer = std::make_unique<char[]>(byteCount);
        buffer = heapBuffer.get();
    }

    const auto *source = reinterpret_cast<const std::uint8_t *>(bitfield.data());
    for (int i = 0; i < byteCount; ++i)
        buffer[i] = static_cast<char>(reversalTable[source[i]]);

    // fromBits() copies the data, and bitCount leaves out the padding bits of the last byte.
    return QBitArray::fromBits(buffer, bitCount);
}
