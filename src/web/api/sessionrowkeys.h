#pragma once

#include "preferencekey.h"

namespace BitTorrent
{
    class Session;
}

namespace PreferenceKeyGroups
{
    // The parts of the preferences, in the order of the key tables; the rows
    // of the session's settings list name theirs with prefKey(Section, name).
    enum class PreferenceSection
    {
        General,
        Adding,
        Saving,
        Port,
        Proxy,
        Speed,
        Protocol,
        Trackers,
        Program,
        Disk,
        Network
    };

    // The keys that the session's settings list gives to this section, in the
    // order of its rows: each reads its getter and hands the request's value
    // to its setter, converted as the setting's type asks.
    PreferenceKeys sessionRowKeys(BitTorrent::Session *session, PreferenceSection section);
}
