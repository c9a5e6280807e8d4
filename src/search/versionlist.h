#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include "plugininfo.h"

// The plug-in collection's "versions.txt": lines of a plug-in name, ":" and
// its version. Every line that is not such an entry (a comment and a blank
// line included) counts against the list.
struct VersionList
{
    struct Entry
    {
        QString name;
        PluginVersion version;
    };

    // The correct entries, in the order of the file.
    QList<Entry> entries;
    // All non-empty lines, correct or not.
    int lineCount = 0;

    static VersionList parse(QByteArrayView data);
};
