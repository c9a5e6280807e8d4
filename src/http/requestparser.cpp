/*
 * Turns the bytes at the front of a buffer into one request, or reports that more bytes are needed
 * or that the request is refused. parse() makes a fresh parser for the call and doParse() drives
 * it: the header block first, then the checks on method and body length, and last the body, which
 * is read only for POST. The steps fill the shared m_request in that order, since the later ones
 * rely on its method and headers. One call reads one request; the size returned with it tells
 * where a pipelined next one starts.
 */
#include "requestparser.h"

#include <optional>

#include <QDebug>
#include <QRegularExpression>
#include <QUrlQuery>

#include "core/bytearray.h"
#include "core/string.h"
#include "queryreader.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Lower case, because parseHeaderLine() stores names that way.
    const QString HEADER_TRANSFER_ENCODING = u"transfer-encoding"_s;

    // Client text in a warning: a short, escaped prefix, never the whole line.
    QString quotedExcerpt(const QStringView text)
    {
        return u'"' + Utils::String::logExcerpt(text) + u'"';
    }

    bool parseHeaderLine(const QStringView line, Http::HeaderMap &out)
    {
        const qsizetype colonPos = line.indexOf(u':');
        if (colonPos <= 0)
        {
            qWarning().noquote() << Q_FUNC_INFO << "invalid http header:" << quotedExcerpt(line);
            return false;
        }

        // Only the first colon splits, so "X-Time: 10:30" is stored as "x-time" with "10:30". A
        // repeated name overwrites the earlier value, which is why parseHeaders() compares content
        // lengths after each line.
        const QString name = line.first(colonPos).trimmed().toString().toLower();
        const QString value = line.sliced(colonPos + 1).trimmed().toString();
        out[name] = value;
        return true;
    }

    QString unquoted(const QString &text)
    {
        // The size test keeps a lone quote, which both starts and ends with one, from asking for a
        // negative length.
        if ((text.size() >= 2) && text.startsWith(u'"') && text.endsWith(u'"'))
            return text.sliced(1, (text.size() - 2));
        return text;
    }
}

Http::RequestParser::ParseResult Http::RequestParser::parse(const QByteArrayView data, const QueryForm queryForm)
{
    RequestParser parser {queryForm};
    return parser.doParse(data);
}

Http::RequestParser::ParseResult Http::RequestParser::doParse(const QByteArrayView data)
{
    const qsizetype eohPos = data.indexOf(Http::EOH);
    if (eohPos < 0)
        return {ParseStatus::Incomplete, Request(), 0};

    // Latin-1 maps each byte to one character, so parseRequestLine() can get the target's original
    // bytes back and read them as UTF-8.
    if (!parseHeaders(QString::fromLatin1(data.first(eohPos))))
    {
        qWarning() << Q_FUNC_INFO << "header parsing error";
        return {ParseStatus::BadRequest, Request(), 0};
    }

    const qsizetype headerLength = eohPos + Http::EOH.size();
    const bool isPost = (m_request.method == METHOD_POST);
    // The request goes back along with the status here, so the caller can still see its method and
    // headers.
    if (!isPost && (m_request.method != METHOD_GET) && (m_request.method != METHOD_HEAD))
        return {ParseStatus::BadMethod, m_request, 0};

    // No chunked bodies are read here. Accepting a request that announces one would
    // leave its body to be taken for the next request, which a proxy in front of us
    // would frame differently.
    if (m_request.headers.contains(HEADER_TRANSFER_ENCODING))
    {
        qWarning() << Q_FUNC_INFO << "bad request: transfer-encoding not supported";
        return {ParseStatus::BadRequest, Request(), 0};
    }

    const auto contentLengthIter = m_request.headers.constFind(HEADER_CONTENT_LENGTH);
    // Without a length the request ends at its blank line, even a POST; posts and files then stay
    // empty.
    if (contentLengthIter == m_request.headers.cend())
        return {ParseStatus::OK, m_request, headerLength};

    const std::optional<int> contentLength = Utils::String::parseInt(contentLengthIter.value());
    if (!contentLength || (*contentLength < 0))
    {
        qWarning() << Q_FUNC_INFO << "bad request: content-length invalid";
        return {ParseStatus::BadRequest, Request(), 0};
    }
    if (*contentLength > MAX_CONTENT_SIZE)
    {
        qWarning() << Q_FUNC_INFO << "bad request: message too long";
        return {ParseStatus::BadRequest, Request(), 0};
    }
    if (*contentLength == 0)
        return {ParseStatus::OK, m_request, headerLength};

    // The last value is the size of the whole request: a header block of 200 bytes and a length of
    // 1000 give 1200. The request is passed along so that its headers can be judged before the
    // body is in.
    if ((data.size() - headerLength) < *contentLength)
        return {ParseStatus::Incomplete, m_request, 0, (headerLength + *contentLength)};

    // A body sent with GET or HEAD is skipped as a whole: it belongs to this
    // request and must not be read as the next one.
    if (isPost && !parsePostMessage(data.sliced(headerLength, *contentLength)))
    {
        qWarning() << Q_FUNC_INFO << "message body parsing error";
        // An empty request is returned, so fields already stored from the earlier parts of a
        // failed body are dropped.
        return {ParseStatus::BadRequest, Request(), 0};
    }

    return {ParseStatus::OK, m_request, (headerLength + *contentLength)};
}

bool Http::RequestParser::parseHeaders(const QString &data)
{
    const QString crlf = QString::fromLatin1(CRLF);
    QStringList lines;
    for (const QStringView piece : QStringView(data).split(crlf, Qt::SkipEmptyParts))
    {
        // A line that starts with white space continues the line before it.
        if (piece.at(0).isSpace() && !lines.isEmpty())
            lines.last().append(piece);
        else
            lines.append(piece.toString());
    }

    if (lines.isEmpty())
        return false;

    if (!parseRequestLine(lines.first()))
        return false;

    std::optional<QString> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i)
    {
        if (!parseHeaderLine(lines[i], m_request.headers))
            return false;

        // Two different lengths leave the body's extent open to interpretation.
        const auto lengthIter = m_request.headers.constFind(HEADER_CONTENT_LENGTH);
        if (lengthIter != m_request.headers.cend())
        {
            // The values are compared as text: 5 sent twice passes, 5 and 7 fail, and so do 5 and
            // 05.
            if (contentLength && (*contentLength != lengthIter.value()))
            {
                qWarning() << Q_FUNC_INFO << "conflicting content-length headers";
                return false;
            }
            contentLength = lengthIter.value();
        }
    }

    return true;
}

bool Http::RequestParser::parseRequestLine(const QString &line)
{
    // method, request target, version
    static const QRegularExpression re {u"^([A-Z]+)\\s+(\\S+)\\s+HTTP\\/(\\d\\.\\d)$"_s};

    const QRegularExpressionMatch match = re.match(line);
    if (!match.hasMatch())
    {
        qWarning().noquote() << Q_FUNC_INFO << "invalid http header:" << quotedExcerpt(line);
        return false;
    }

    m_request.method = match.captured(1);

    QByteArray target = match.capturedView(2).toLatin1();
    // The split comes before decoding, so an encoded question mark stays in the path: "/a%3Fb?c=1"
    // gives the path "/a?b" and the query "c=1".
    const qsizetype queryPos = target.indexOf('?');
    const QByteArrayView pathBytes = QByteArrayView(target).first((queryPos >= 0) ? queryPos : target.size());
    m_request.path = pathBytes.contains('%')
        ? QString::fromUtf8(QByteArray::fromPercentEncoding(pathBytes.toByteArray()))
        : QString::fromUtf8(pathBytes);

    if (queryPos >= 0)
    {
        if (m_queryForm == QueryForm::Raw)
        {
            // The path is read already: the buffer itself becomes the query.
            target.remove(0, (queryPos + 1));
            m_request.rawQuery = std::move(target);
        }
        else
        {
            QueryReader::forEachParameter(QByteArrayView(target).sliced(queryPos + 1)
                , [this](const QByteArrayView encodedName, const QByteArrayView encodedValue)
            {
                const bool isPlainName = !encodedName.contains('%') && !encodedName.contains('+');
                const QString name = isPlainName ? QString::fromUtf8(encodedName) : QString::fromUtf8(QueryReader::decoded(encodedName));
                // decoded() returns bytes of its own, which is needed because the views point into
                // target, and that ends with this method. Assigning by name makes "a=1&a=2" end as
                // 2.
                m_request.query[name] = QueryReader::decoded(encodedValue);
            });
        }
    }

    m_request.version = match.captured(3);
    return true;
}

bool Http::RequestParser::parsePostMessage(const QByteArrayView data)
{
    const QString contentType = m_request.headers.value(HEADER_CONTENT_TYPE);
    const QString contentTypeLower = contentType.toLower();

    if (contentTypeLower.startsWith(CONTENT_TYPE_FORM_ENCODED))
    {
        QByteArray body = data.toByteArray();
        // Must come before percent decoding, or an encoded plus would become a space as well:
        // "1+2%2B3" is read as "1 2+3".
        body.replace('+', ' ');
        const QUrlQuery query {QString::fromUtf8(body)};
        for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
            m_request.posts[name] = value;
        return true;
    }

    if (contentTypeLower.startsWith(CONTENT_TYPE_FORM_DATA))
    {
        const QString boundaryMark = u"boundary="_s;
        const qsizetype boundaryPos = contentType.indexOf(boundaryMark);
        if (boundaryPos < 0)
        {
            qWarning() << Q_FUNC_INFO << "Could not find boundary in multipart/form-data header!";
            return false;
        }

        // Cut from the header as sent, not from the lower-case copy, since boundaries are
        // case-sensitive.
        const QByteArray boundary = unquoted(contentType.sliced(boundaryPos + boundaryMark.size())).toLatin1();
        if (boundary.isEmpty())
        {
            qWarning() << Q_FUNC_INFO << "boundary delimiter field empty!";
            return false;
        }

        // The end delimiter has "--" where this one has CRLF, so splitting does not remove it: it
        // stays on the last part until it is chopped below. Each part also keeps the line break
        // after its content, which parseFormData() removes.
        const QByteArray delimiter = "--" + boundary + CRLF;
        QList<QByteArrayView> parts = Utils::ByteArray::splitToViews(data, delimiter, Qt::SkipEmptyParts);
        if (parts.isEmpty())
        {
            qWarning() << Q_FUNC_INFO << "multipart empty";
            return false;
        }

        const QByteArray endDelimiter = "--" + boundary + "--" + CRLF;
        if (parts.last().endsWith(endDelimiter))
            parts.last().chop(endDelimiter.size());

        for (const QByteArrayView part : parts)
        {
            if (!parseFormData(part))
                return false;
        }
        return true;
    }

    qWarning().noquote() << Q_FUNC_INFO << "unknown content type:" << quotedExcerpt(contentType);
    return false;
}

// Splits a part at its first blank line into headers and payload, then stores the payload in
// either files or posts.
bool Http::RequestParser::parseFormData(const QByteArrayView data)
{
    const qsizetype eohPos = data.indexOf(Http::EOH);
    if (eohPos < 0)
    {
        qWarning() << Q_FUNC_INFO << "multipart/form-data format error";
        return false;
    }

    const QString headers = QString::fromLatin1(data.first(eohPos));
    QByteArrayView payload = data.sliced(eohPos + Http::EOH.size());
    // Only the line break that belongs to the following delimiter goes; one that ends the content
    // itself stays.
    if (payload.endsWith(CRLF))
        payload.chop(CRLF.size());

    HeaderMap headersMap;
    const QString crlf = QString::fromLatin1(CRLF);
    for (const QStringView line : QStringView(headers).split(crlf, Qt::SkipEmptyParts))
    {
        if (line.trimmed().startsWith(HEADER_CONTENT_DISPOSITION, Qt::CaseInsensitive))
        {
            for (const QStringView directive : line.split(u';', Qt::SkipEmptyParts))
            {
                const qsizetype eqPos = directive.indexOf(u'=');
                // A piece without '=', such as "Content-Disposition: form-data", is skipped, while
                // name="a" is stored under "name" as a. These directives share the map with the
                // part's other headers.
                if (eqPos < 0)
                    continue;

                const QString name = directive.first(eqPos).trimmed().toString().toLower();
                const QString value = unquoted(directive.sliced(eqPos + 1).trimmed().toString());
                headersMap[name] = value;
            }
        }
        else if (!parseHeaderLine(line, headersMap))
        {
            return false;
        }
    }

    const QString filenameKey = u"filename"_s;
    const QString nameKey = u"name"_s;
    // Tested before the name, because a file part usually carries both and would otherwise be
    // stored as text.
    if (headersMap.contains(filenameKey))
    {
        m_request.files.append({headersMap.value(filenameKey), headersMap.value(HEADER_CONTENT_TYPE), payload.toByteArray()});
        return true;
    }
    if (headersMap.contains(nameKey))
    {
        m_request.posts[headersMap.value(nameKey)] = QString::fromUtf8(payload);
        return true;
    }

    // A part with neither key fails the whole body, not just itself.
    qWarning() << Q_FUNC_INFO << "multipart/form-data header error";
    return false;
}
