/*
 * Turns the text into entries and counts its lines separately, so a caller can compare both
 * numbers to judge how much was usable.
 */
#include "versionlist.h"

#include "core/bytearray.h"

VersionList VersionList::parse(const QByteArrayView data)
{
    VersionList result;
    const QList<QByteArrayView> lines = Utils::ByteArray::splitToViews(data, "\n", Qt::SkipEmptyParts);
    // Counted before trimming: a line of blanks adds to the count but yields no entry.
    result.lineCount = static_cast<int>(lines.size());

    for (QByteArrayView line : lines)
    {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;

        const QList<QByteArrayView> parts = Utils::ByteArray::splitToViews(line, ":", Qt::SkipEmptyParts);
        // "name: 1.0" gives two parts; "name:" gives one and "a:b:c" three, so both are skipped.
        if (parts.size() != 2)
            continue;

        const QString name = QString::fromUtf8(parts[0].trimmed());
        const PluginVersion version = parsePluginVersion(QString::fromLatin1(parts[1].trimmed()));
        if (!version.isValid())
            continue;

        result.entries.append({name, version});
    }
    return result;
}
