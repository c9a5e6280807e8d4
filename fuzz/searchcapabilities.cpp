// Parses arbitrary bytes as the framework's capabilities answer and checks
// what the registry would take from it: every engine has a name, and no
// category is empty or carries blanks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "search/capabilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto parsed = Capabilities::parse(answer);
    if (!parsed)
        return 0;

    for (const Capabilities::Engine &engine : parsed->engines)
    {
        if (engine.name.isEmpty())
            std::abort();
        for (const QString &category : engine.categories)
        {
            if (category.isEmpty() || category.contains(u' '))
                std::abort();
        }
    }
    return 0;
}
