// Reads the input as the download rules file. Every rule read must be written
// back (as the file is saved) into a form that reads as the same rule.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QtGlobal>

#include "rss/autodownloader.h"
#include "rss/autodownloadrule.h"
#include "rss/parsingerror.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    static const bool silenced = []
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(silenced);

    const QByteArray input {reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)};
    QList<RSS::AutoDownloadRule> rules;
    try
    {
        rules = RSS::AutoDownloader::parseRulesDocument(input);
    }
    catch (const RSS::ParsingError &)
    {
        return 0;
    }

    for (const RSS::AutoDownloadRule &rule : std::as_const(rules))
    {
        const RSS::AutoDownloadRule reread = RSS::AutoDownloadRule::fromJsonObject(rule.toJsonObject(), rule.name());
        if (!(reread == rule))
            std::abort();
    }
    return 0;
}
