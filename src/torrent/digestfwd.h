#pragma once

#include <cstddef>

#include <libtorrent/fwd.hpp>

// The engine's digest types without its header, which costs more than a
// second per file that includes it.
namespace libtorrent
{
    template <std::ptrdiff_t N>
    class digest32;

    using sha1_hash = digest32<160>;
    using sha256_hash = digest32<256>;
}
