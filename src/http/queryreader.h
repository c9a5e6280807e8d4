#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace Http
{
    // Reads the undecoded query of a request target ("a=1&b=%20") for a
    // handler that wants only a few of its parameters: nothing is copied or
    // decoded but what it asks for. Reads as the request parser does.
    class QueryReader
    {
    public:
        // Calls `visit(encodedName, encodedValue)` for each parameter with a
        // name, in order; a later one of the same name overrides an earlier one.
        template <typename Visitor>
        static void forEachParameter(QByteArrayView query, Visitor &&visit);

        // '+' becomes a space, then '%' and two characters become one byte,
        // as QByteArray::fromPercentEncoding reads them (characters that are no
        // hex digits included). Writes at most `component.size()` bytes to
        // `out` (which may be the component itself) and answers how many.
        static qsizetype decode(QByteArrayView component, char *out);
        static QByteArray decoded(QByteArrayView component);

        // Whether `encodedName` decodes to `name`, without a copy when it
        // needs no decoding.
        static bool nameEquals(QByteArrayView encodedName, QByteArrayView name);
    };
}

template <typename Visitor>
void Http::QueryReader::forEachParameter(const QByteArrayView query, Visitor &&visit)
{
    qsizetype paramEnd = -1;
    for (qsizetype paramStart = 0; paramStart < query.size(); paramStart = paramEnd + 1)
    {
        paramEnd = query.indexOf('&', paramStart);
        if (paramEnd < 0)
            paramEnd = query.size();
        const QByteArrayView param = query.sliced(paramStart, (paramEnd - paramStart));

        const qsizetype eqPos = param.indexOf('=');
        if (eqPos <= 0)
            continue;

        visit(param.first(eqPos), param.sliced(eqPos + 1));
    }
}
