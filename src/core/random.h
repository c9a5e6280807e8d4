#pragma once

#include <limits>

#include <QtGlobal>

namespace Utils::Random
{
    // Uniform over [min, max] (min <= max), drawn from the kernel's random
    // source. Ends the process if that source fails: there is no weaker fallback.
    quint32 rand(quint32 min = 0, quint32 max = std::numeric_limits<quint32>::max());
}
