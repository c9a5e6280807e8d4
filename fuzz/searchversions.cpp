// Parses arbitrary bytes as the plug-in collection's "versions.txt" and checks
// the counts the update check relies on: never more correct entries than
// lines, and only valid versions among them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArrayView>

#include "search/versionlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QByteArrayView input {reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)};
    const VersionList list = VersionList::parse(input);

    if ((list.entries.size() > list.lineCount) || (list.lineCount > (input.count('\n') + 1)))
        std::abort();
    for (const VersionList::Entry &entry : list.entries)
    {
        if (!entry.version.isValid() || (parsePluginVersion(entry.version.toString()) != entry.version))
            std::abort();
    }
    return 0;
}
