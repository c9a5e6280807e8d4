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

        static const qsizetype MAX_CONTENT_SIZE = 64 * 1024 * 1024;

        static ParseResult parse(QByteArrayView data);

    private:
        RequestParser() = default;

        ParseResult doParse(QByteArrayView data);
        bool parseHeaders(const QString &data);
        bool parseRequestLine(const QString &line);

        bool parsePostMessage(QByteArrayView data);
        bool parseFormData(QByteArrayView data);

        Request m_request;
    };
}
