/*
 * Reads a two-part version text all or nothing: one bad part discards the other too.
 */
#include "plugininfo.h"

#include <limits>

#include <QList>

PluginVersion parsePluginVersion(const QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 2)
        return {};

    int numbers[2] {};
    for (int i = 0; i < 2; ++i)
    {
        const QStringView part = parts[i].trimmed();
        bool ok = false;
        const qlonglong value = part.toLongLong(&ok, 10);
        // Parsed as 64 bits, 2147483648 is still a number here and is refused before the cast
        // narrows it.
        if (!ok || (value < std::numeric_limits<int>::min()) || (value > std::numeric_limits<int>::max()))
            return {};
        numbers[i] = static_cast<int>(value);
    }
    return {numbers[0], numbers[1]};
}
