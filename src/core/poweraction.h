#pragma once

// What to do with the machine once every torrent has finished.
enum class PowerAction : int
{
    None = 0,
    Shutdown = 1,
    Suspend = 2,
    Hibernate = 3
};
