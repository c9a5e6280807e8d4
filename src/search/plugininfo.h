#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/version.h"

using PluginVersion = Utils::Version<2>;

// One registered search plug-in, as the capabilities query reported it.
struct PluginInfo
{
    QString name;
    PluginVersion version;
    QString fullName;
    QString url;
    QStringList supportedCategories;
    bool enabled = false;
};

// The version texts of plug-in files and of the version list: exactly two
// parts separated by ".", each a decimal 32-bit integer (blanks around the
// digits allowed); anything else reads as 0.0, the missing version.
PluginVersion parsePluginVersion(QStringView text);
