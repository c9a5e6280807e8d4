#pragma once

#include "preferencekey.h"

namespace PreferenceKeyGroups
{
    // The web interface itself, dynamic DNS and the RSS reader, in the order
    // they are applied.
    PreferenceKeys webUIKeys();
}
