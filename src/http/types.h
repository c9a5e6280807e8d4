/*
 * Holds the vocabulary shared by parsing, handling and answering HTTP: the names of methods,
 * headers and content types, and plain structs for what comes in and what goes out. A Request is
 * filled from the received bytes, while a Response is built up by a handler and then turned into
 * bytes. A response body lives in two places, content and then moreContent, and the order of the
 * two is the order on the wire. Code that reads the body must therefore cover both, or call
 * joinContent() first.
 */
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>

namespace Http
{
    inline const QString METHOD_GET = QStringLiteral("GET");
    inline const QString METHOD_HEAD = QStringLiteral("HEAD");
    inline const QString METHOD_POST = QStringLiteral("POST");

    // Header names are lower case because HeaderMap compares keys exactly: a value stored under
    // "Content-Type" would not be found through HEADER_CONTENT_TYPE and would go out as a second
    // header.
    inline const QString HEADER_CACHE_CONTROL = QStringLiteral("cache-control");
    inline const QString HEADER_CONNECTION = QStringLiteral("connection");
    inline const QString HEADER_CONTENT_DISPOSITION = QStringLiteral("content-disposition");
    inline const QString HEADER_CONTENT_ENCODING = QStringLiteral("content-encoding");
    inline const QString HEADER_CONTENT_LENGTH = QStringLiteral("content-length");
    inline const QString HEADER_CONTENT_SECURITY_POLICY = QStringLiteral("content-security-policy");
    inline const QString HEADER_CONTENT_TYPE = QStringLiteral("content-type");
    inline const QString HEADER_CROSS_ORIGIN_OPENER_POLICY = QStringLiteral("cross-origin-opener-policy");
    inline const QString HEADER_DATE = QStringLiteral("date");
    inline const QString HEADER_HOST = QStringLiteral("host");
    inline const QString HEADER_ORIGIN = QStringLiteral("origin");
    inline const QString HEADER_REFERER = QStringLiteral("referer");
    inline const QString HEADER_REFERRER_POLICY = QStringLiteral("referrer-policy");
    inline const QString HEADER_SET_COOKIE = QStringLiteral("set-cookie");
    inline const QString HEADER_X_CONTENT_TYPE_OPTIONS = QStringLiteral("x-content-type-options");
    inline const QString HEADER_X_FORWARDED_FOR = QStringLiteral("x-forwarded-for");
    inline const QString HEADER_X_FORWARDED_HOST = QStringLiteral("x-forwarded-host");
    inline const QString HEADER_X_FORWARDED_PROTO = QStringLiteral("x-forwarded-proto");
    inline const QString HEADER_X_FRAME_OPTIONS = QStringLiteral("x-frame-options");
    inline const QString HEADER_X_XSS_PROTECTION = QStringLiteral("x-xss-protection");

    inline const QString CONTENT_TYPE_CSS = QStringLiteral("text/css");
    // Names the charset because text printed through ResponseBuilder is encoded as UTF-8.
    inline const QString CONTENT_TYPE_TXT = QStringLiteral("text/plain; charset=UTF-8");
    inline const QString CONTENT_TYPE_JS = QStringLiteral("application/javascript");
    inline const QString CONTENT_TYPE_JSON = QStringLiteral("application/json");
    // GIF and PNG data is already compressed, so compressContent() skips it. It compares the whole
    // header value, so a parameter added after the type would defeat the match.
    inline const QString CONTENT_TYPE_GIF = QStringLiteral("image/gif");
    inline const QString CONTENT_TYPE_PNG = QStringLiteral("image/png");
    inline const QString CONTENT_TYPE_FORM_ENCODED = QStringLiteral("application/x-www-form-urlencoded");
    inline const QString CONTENT_TYPE_FORM_DATA = QStringLiteral("multipart/form-data");

    // Must stay above EOH, which is computed from it during static initialisation.
    inline const QByteArray CRLF = QByteArrayLiteral("\r\n");
    // The blank line that ends a request's or an answer's headers.
    inline const QByteArray EOH = CRLF + CRLF;

    // Ordered by name, so response headers go out in a stable, ascending order.
    using HeaderMap = QMap<QString, QString>;

    struct Environment
    {
        QHostAddress localAddress;
        quint16 localPort = 0;

        QHostAddress clientAddress;
        quint16 clientPort = 0;
    };

    struct UploadedFile
    {
        QString filename;
        QString type;
        // Raw bytes, since an upload need not be text.
        QByteArray data;
    };

    struct Request
    {
        QString version;
        QString method;
        QString path;
        HeaderMap headers;
        // Values stay bytes here, while those in posts are text. Both hashes hold one value per
        // name.
        QHash<QString, QByteArray> query;
        // Left empty (and `query` filled) unless the server was asked for the
        // query undecoded: then it holds what followed the '?'.
        QByteArray rawQuery;
        QHash<QString, QString> posts;
        QList<UploadedFile> files;
    };

    struct ResponseStatus
    {
        uint code = 200;
        QString text = QStringLiteral("OK");
    };

    struct Response
    {
        ResponseStatus status;
        HeaderMap headers;
        QByteArray content;
        // The rest of the body, after `content`, in parts that are sent as
        // they are: a large part shared by many answers is not copied into
        // each.
        QByteArrayList moreContent;

        // Counts both places of the body: content of 10 bytes with parts of 20 and 30 gives 60.
        // The content-length header is filled from this sum unless a handler has set its own.
        qsizetype contentSize() const
        {
            qsizetype size = content.size();
            for (const QByteArray &part : moreContent)
                size += part.size();
            return size;
        }

        // The whole body in `content`.
        void joinContent()
        {
            if (moreContent.isEmpty())
                return;
            // Room for the whole body is taken once, before the loop, so that appending large
            // parts does not move the bytes already there again and again.
            content.reserve(contentSize());
            for (const QByteArray &part : std::as_const(moreContent))
                content.append(part);
            // Left in place, the parts would be counted by contentSize() and sent a second time.
            moreContent.clear();
        }

        // The text does not follow the code: a code given alone keeps "OK", so other statuses need
        // both arguments.
        Response(uint code = 200, const QString &text = QStringLiteral("OK"))
            : status {code, text}
        {
        }
    };

    struct Header
    {
        QString name;
        QString value;
    };
}
