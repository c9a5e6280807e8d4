// Feeds a search script's output to the output reader in chunks of every size
// from one byte to the whole input and parses each line it gives, and checks
// that the lines, the results and the unfinished rest never depend on how the
// bytes arrived, and that no line holds a line feed or a carriage return.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QList>
#include <QString>

#include "search/searchhandler.h"
#include "search/searchoutputreader.h"

namespace
{
    struct Outcome
    {
        QList<QByteArray> lines;
        QByteArray pending;
        QStringList results;

        bool operator==(const Outcome &) const = default;
    };

    Outcome read(const QByteArrayView input, const qsizetype chunkSize)
    {
        Outcome outcome;
        SearchOutputReader reader;
        for (qsizetype pos = 0; pos < input.size(); pos += chunkSize)
            outcome.lines += reader.read(input.sliced(pos, std::min(chunkSize, (input.size() - pos))));
        outcome.pending = reader.pendingLine();

        for (const QByteArray &line : std::as_const(outcome.lines))
        {
            if (line.contains('\n') || line.contains('\r'))
                std::abort();

            SearchResult result;
            if (!SearchHandler::parseResultLine(QString::fromUtf8(line), result))
                continue;
            if ((result.nbSeeders < -1) || (result.nbLeechers < -1))
                std::abort();
            outcome.results.append(result.fileUrl + u'|' + result.fileName + u'|' + QString::number(result.fileSize)
                    + u'|' + result.siteUrl + u'|' + result.descrLink + u'|' + result.pubDate.toString(Qt::ISODate));
        }
        return outcome;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QByteArrayView input {reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)};
    const Outcome whole = read(input, std::max<qsizetype>(input.size(), 1));
    for (qsizetype chunkSize = 1; chunkSize < input.size(); ++chunkSize)
    {
        if (read(input, chunkSize) != whole)
            std::abort();
    }
    return 0;
}
