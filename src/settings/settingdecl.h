#pragma once

#include <QString>

#include "settingcorrection.h"

// A persistent setting written down once: its key, its default and, where a
// stored value needs correcting (a range, a canonical form), the correction.
// The accessors are built from it, so nothing else repeats the key or the default:
//
//   Read through the store on every call (SettingValue, e.g. the preferences):
//       const SettingValue<int> TrackerPort {u"Preferences/Advanced/trackerPort"_s, 9000, SettingRange::portOr(9000)};
//       int trackerPort() const { return TrackerPort.get(); }
//       void setTrackerPort(int port) { if (TrackerPort.accepts(port)) TrackerPort.update(port); }
//
//   Read once and answered from memory, with what a real change sets off
//   (CachedSettingValue, e.g. the session's settings):
//       CachedSettingValue<int> m_maxConnections {{u"BitTorrent/Session/MaxConnections"_s, 500, zeroOrLessTo(-1)}
//           , [this] { configureDeferred(); }};
//       int maxConnections() const { return m_maxConnections.get(); }
//       void setMaxConnections(int max) { m_maxConnections.update(m_maxConnections.adjusted(max)); }
//
// The correction applies to what is read from the store. Writes store the value
// as given; a setter that accepts the same range passes its value through
// adjusted() first, as above, or ignores a value that accepts() refuses.
// Ranges of numbers are written with SettingRange (settingrange.h), as values
// that range() gives back.
template <typename T>
struct SettingDecl
{
    using Adjust = SettingCorrection<T>;

    QString key;
    T defaultValue {};
    Adjust adjust {};

    T adjusted(const T &value) const
    {
        return adjust(value);
    }

    // Whether the value is one the correction leaves as it is: a setter that
    // ignores other values keeps the old one (a port out of range).
    bool accepts(const T &value) const
    {
        return adjusted(value) == value;
    }

    std::optional<SettingRange::Range<T>> range() const requires SettingRange::Rangeable<T>
    {
        return adjust.range();
    }
};
