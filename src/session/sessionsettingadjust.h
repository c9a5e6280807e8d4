#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "settings/settingrange.h"
#include "torrent/sharelimitaction.h"

// The corrections and defaults that the rows of ZDX_SESSION_SETTINGS name.
namespace BitTorrent::SessionSettingAdjust
{
    extern const QString DEFAULT_DHT_BOOTSTRAP_NODES;

    // The ranges of numbers, shared with the other settings.
    using SettingRange::atLeast;
    using SettingRange::clamped;
    using SettingRange::clampEnum;
    using SettingRange::negativeToMinusOne;
    using SettingRange::portOr;
    using SettingRange::zeroOrLessTo;
    using SettingRange::MAX_KIB_AS_INT_BYTES;
    using SettingRange::MAX_TIMER_MINUTES;

    // Log texts of refused listening values (untranslated; see isSingleListeningValue).
    extern const char INTERFACE_REFUSED[];
    extern const char ADDRESS_REFUSED[];

    // "Default" is what a torrent says to follow this setting, so the setting itself reads it as "Stop".
    ShareLimitAction defaultShareLimitActionToStop(const ShareLimitAction &action);
    QStringList sortedCaseSensitive(const QStringList &value);

    // The engine reads its listening and outgoing interfaces as lists
    // separated by commas: a value holding one would add endpoints that
    // nobody chose ("127.0.0.1,0.0.0.0" would listen everywhere). A refused
    // value is logged with the refusal text.
    bool isSingleListeningValue(const QString &value, const char *refusal);
    // A stored value that is refused leaves the setting at its default.
    std::function<QString (const QString &)> singleListeningValue(const char *refusal);
}
