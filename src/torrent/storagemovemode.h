#pragma once

namespace BitTorrent
{
    // What a storage move does with files already at the destination.
    enum class StorageMoveMode
    {
        FailIfExists = 0,
        KeepExisting = 1,
        ReplaceExisting = 2
    };
}
