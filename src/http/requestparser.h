#pragma once

#include <QByteArrayView>

#include "types.h"

namespace Http
{
    // Frames one request at the start of a connection's buffered bytes. Stateless:
    // each call parses from the first byte, so a caller can simply call again when
    // more bytes have arrived.
    class RequestParser
    {
    public:
        enum class ParseStatus
        {
            OK,
            Incomplete,
            BadMethod,
            BadRequest
        };

        struct ParseResult
        {
            ParseStatus status = ParseStatus::Incomplete;
            Request request;
            // Bytes at the start of the input that the request occupies (OK only).
            qsizetype frameSize = 0;
            // Incomplete only: once the header block is in and only body bytes
            // are missing, the size the whole request will have, so that a
            // caller need not parse again before that many bytes are there;
            // `request` then holds what the header block says.
            qsizetype expectedFrameSize = 0;
        };

        // How the query of the request target is handed over: decoded into
        // `query`, or as it came in `rawQuery`, for a handler that reads only
        // a few parameters (see QueryReader).
        enum class QueryForm
        {
            Decoded,
            Raw
        };

        static const qsizetype MAX_CONTENT_SIZE = 64 * 1024 * 1024;

        static ParseResult parse(QByteArrayView data, QueryForm queryForm = QueryForm::Decoded);

    private:
        explicit RequestParser(const QueryForm queryForm)
            : m_queryForm {queryForm}
        {
        }

        ParseResult doParse(QByteArrayView data);
        bool parseHeaders(const QString &data);
        bool parseRequestLine(const QString &line);

        bool parsePostMessage(QByteArrayView data);
        bool parseFormData(QByteArrayView data);

        QueryForm m_queryForm = QueryForm::Decoded;
        Request m_request;
    };
}
