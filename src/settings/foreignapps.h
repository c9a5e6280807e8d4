#pragma once

#include <QString>

#include "core/version.h"

namespace Utils::ForeignApps
{
    struct PythonInfo
    {
        using Version = Utils::Version<3, 1>;

        bool isValid() const;

        QString executableName;
        Version version;
    };

    // The interpreter for search plug-ins: the configured one, else "python3"
    // or "python" on the search path. The answer is remembered for the run.
    PythonInfo pythonInfo();
}
