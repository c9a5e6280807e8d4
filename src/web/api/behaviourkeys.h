#pragma once

#include "preferencekey.h"

class IApplication;

namespace PreferenceKeyGroups
{
    // Behaviour, the log file, adding torrents, save paths, watched folders,
    // e-mail notification and external programs, in the order they are applied.
    PreferenceKeys behaviourKeys(IApplication *app);
}
