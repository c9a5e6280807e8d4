#pragma once

#include "core/path.h"

namespace Utils::Fs
{
    bool mkpath(const Path &dirPath);

    // The program's own temporary folder: a private (0700) folder named
    // ".Zendrix-" plus random characters in the system temporary folder, made
    // on first use and made again if it has gone. Empty when no folder can be
    // made there.
    Path tempPath();
}
