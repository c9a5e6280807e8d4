// Feeds the input to the request parser in chunks of every size from one byte
// to the whole input, both by parsing the whole buffer after every chunk and
// the way a connection does (the header block alone once its end is there,
// then nothing more until the announced size is in), and checks that the
// requests framed (and where framing stops) never depend on how the bytes
// arrived or on which way they were framed.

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
                    if ((result.frameSize != 0)
                        || ((result.expectedFrameSize != 0) && (result.expectedFrameSize <= buffer.size())))
                    {
                        std::abort();
                    }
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

    QList<Outcome> frameLikeAConnection(const QByteArrayView input, const qsizetype chunkSize)
    {
        const QByteArray eoh = "\r\n\r\n";
        QList<Outcome> outcomes;
        QByteArray buffer;
        qsizetype expectedFrameSize = 0;
        for (qsizetype pos = 0; pos < input.size(); pos += chunkSize)
        {
            buffer.append(input.sliced(pos, std::min(chunkSize, (input.size() - pos))));
            while (!buffer.isEmpty())
            {
                qsizetype frameSize = expectedFrameSize;
                if (frameSize == 0)
                {
                    const qsizetype eohPos = buffer.indexOf(eoh);
                    if (eohPos < 0)
                        break;
                    frameSize = eohPos + eoh.size();
                }
                if (buffer.size() < frameSize)
                    break;

                const RequestParser::ParseResult result = RequestParser::parse(QByteArrayView(buffer).first(frameSize));
                if (result.status == RequestParser::ParseStatus::Incomplete)
                {
                    // Only a header block alone may leave its body to come.
                    if ((expectedFrameSize != 0) || (result.expectedFrameSize <= frameSize))
                        std::abort();
                    expectedFrameSize = result.expectedFrameSize;
                    continue;
                }

                expectedFrameSize = 0;
                const Http::Request &req = result.request;
                outcomes.append({result.status, result.frameSize, req.method, req.path
                    , req.headers.size(), req.posts.size(), req.files.size()});
                if (result.status != RequestParser::ParseStatus::OK)
                    return outcomes;
                if (result.frameSize != frameSize)
                    std::abort();
                buffer.remove(0, frameSize);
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
    for (qsizetype chunkSize = 1; chunkSize <= input.size(); ++chunkSize)
    {
        if ((chunkSize < input.size()) && (frame(input, chunkSize) != whole))
            std::abort();
        if (frameLikeAConnection(input, chunkSize) != whole)
            std::abort();
    }
    return 0;
}
