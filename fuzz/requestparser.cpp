// Feeds the input to the request parser the way a connection does, in chunks
// of every size from one byte to the whole input, and checks that the requests
// framed (and where framing stops) never depend on how the bytes arrived.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "http/requestparser.h"

namespace
{
    using Http::RequestParser;

    struct Outcome
    {
        RequestParser::ParseStatus status;
        qsizetype frameSize;
        QString method;
        QString path;
        qsizetype headerCount;
        qsizetype postCount;
        qsizetype fileCount;

        bool operator==(const Outcome &) const = default;
    };

    QList<Outcome> frame(const QByteArrayView input, const qsizetype chunkSize)
    {
        QList<Outcome> outcomes;
        QByteArray buffer;
        for (qsizetype pos = 0; pos < input.size(); pos += chunkSize)
        {
            buffer.append(input.sliced(pos, std::min(chunkSize, (input.size() - pos))));
            while (!buffer.isEmpty())
            {
                const RequestParser::ParseResult result = RequestParser::parse(buffer);
                if (result.status == RequestParser::ParseStatus::Incomplete)
                {
                    if (result.frameSize != 0)
                        std::abort();
                    break;
                }

                const Http::Request &req = result.request;
                outcomes.append({result.status, result.frameSize, req.method, req.path
                    , req.headers.size(), req.posts.size(), req.files.size()});
                if (result.status != RequestParser::ParseStatus::OK)
                {
                    if (result.frameSize != 0)
                        std::abort();
                    return outcomes;  // the connection closes here
                }

                if ((result.frameSize <= 0) || (result.frameSize > buffer.size()))
                    std::abort();
                buffer.remove(0, result.frameSize);
            }
        }
        return outcomes;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    // The parser reports every rejected input; that would only slow the run down.
    static const bool silenced = []
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(silenced);

    const QByteArrayView input {data, static_cast<qsizetype>(size)};
    if (input.isEmpty())
        return 0;

    const QList<Outcome> whole = frame(input, input.size());
    for (qsizetype chunkSize = 1; chunkSize < input.size(); ++chunkSize)
    {
        if (frame(input, chunkSize) != whole)
            std::abort();
    }
    return 0;
}
