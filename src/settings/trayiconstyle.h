#pragma once

#include <QObject>

// Only old settings files carry a tray icon style; the upgrade turns their
// numbers into these key names.
namespace TrayIcon
{
    Q_NAMESPACE

    enum class Style : int
    {
        Normal = 0,
        MonoDark = 1,
        MonoLight = 2
    };
    Q_ENUM_NS(Style)
}
