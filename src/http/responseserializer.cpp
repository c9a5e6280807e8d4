#include "responseserializer.h"

#include <QDateTime>
#include <QLocale>

#include "core/gzip.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const qsizetype COMPRESSION_THRESHOLD = 1024;
    const int GZIP_LEVEL = 6;
    const qsizetype COMPRESSION_MARGIN = 24;
    // From this size on a body is sent after the head as it is.
    const qsizetype SEPARATE_BODY_SIZE = 64 * 1024;

    // Writes a status text, header name or header value as Latin-1 ('?' for what
    // Latin-1 lacks). Control characters are left out: a CR or LF taken from a
    // setting or from request data must never start a header or a body of its own.
    void appendFieldText(QByteArray &out, const QString &text)
    {
        for (const QChar ch : text)
        {
            const char16_t code = ch.unicode();
            if ((code < 0x20) || ((code >= 0x7F) && (code <= 0x9F)))
                continue;
            out.append((code > 0xFF) ? '?' : static_cast<char>(code));
        }
    }
}

void Http::compressContent(Response &response)
{
    if (response.headers.value(HEADER_CONTENT_ENCODING) != u"gzip")
        return;

    response.headers.remove(HEADER_CONTENT_ENCODING);

    if (response.contentSize() <= COMPRESSION_THRESHOLD)
        return;

    const QString contentType = response.headers.value(HEADER_CONTENT_TYPE);
    if ((contentType == CONTENT_TYPE_GIF) || (contentType == CONTENT_TYPE_PNG))
        return;

    response.joinContent();
    bool ok = false;
    const QByteArray compressed = Utils::Gzip::compress(response.content, GZIP_LEVEL, &ok);
    if (!ok)
        return;

    if ((compressed.size() + COMPRESSION_MARGIN) < response.content.size())
    {
        response.content = compressed;
        response.headers[HEADER_CONTENT_ENCODING] = u"gzip"_s;
    }
}

QString Http::httpDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy HH:mm:ss"_s) + u" GMT"_s;
}

QByteArray Http::toByteArray(Response response)
{
    return toByteArrays(std::move(response)).join();
}

QByteArrayList Http::toByteArrays(Response response)
{
    compressContent(response);

    const qsizetype contentSize = response.contentSize();
    response.headers[HEADER_DATE] = httpDate();
    if (QString &contentLength = response.headers[HEADER_CONTENT_LENGTH]; contentLength.isEmpty())
        contentLength = QString::number(contentSize);

    // A small body goes in one piece with the head.
    const bool bodyApart = (contentSize >= SEPARATE_BODY_SIZE);
    QByteArray buf;
    buf.reserve((bodyApart ? 0 : contentSize) + 1024);

    buf.append("HTTP/1.1 ");
    buf.append(QByteArray::number(response.status.code));
    buf.append(' ');
    appendFieldText(buf, response.status.text);
    buf.append(CRLF);

    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
    {
        appendFieldText(buf, it.key());
        buf.append(": ");
        appendFieldText(buf, it.value());
        buf.append(CRLF);
    }
    buf.append(CRLF);

    if (!bodyApart)
    {
        buf.append(response.content);
        for (const QByteArray &part : std::as_const(response.moreContent))
            buf.append(part);
        return {buf};
    }

    QByteArrayList parts {buf};
    if (!response.content.isEmpty())
        parts.append(response.content);
    for (const QByteArray &part : std::as_const(response.moreContent))
    {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts;
}
