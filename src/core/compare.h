#pragma once

#include <Qt>

class QString;

namespace Utils::Compare
{
    // Orders texts so that runs of digits compare by their numeric value
    // ("file2" before "file10"). Only the sign of the result matters.
    int naturalCompare(const QString &left, const QString &right, Qt::CaseSensitivity caseSensitivity);
}
