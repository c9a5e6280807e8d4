#pragma once

#include "preferencekey.h"

class IApplication;

namespace PreferenceKeyGroups
{
    // The advanced settings: resume data, memory, the network interface,
    // intervals and limits, the embedded tracker, the Python interpreter and
    // the tuning of the BitTorrent engine, in the order they are applied.
    PreferenceKeys advancedKeys(IApplication *app);
}
