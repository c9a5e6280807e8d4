/*
 * Checks how HTTP responses are put together and turned into bytes. The builder tests follow
 * content type, status and body through print(), setHeader() and clear(), and the error tests tie
 * each exception class to its status code and text. The serializer tests compare the exact output,
 * including header order, removal of control characters and the choice whether to compress the
 * body.
 */
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "http/httperror.h"
#include "http/responsebuilder.h"
#include "http/responseserializer.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The using-declarations republish the members of the base class as public, so that the tests
    // can call them directly.
    class Builder : public Http::ResponseBuilder
    {
    public:
        using Http::ResponseBuilder::clear;
        using Http::ResponseBuilder::print;
        using Http::ResponseBuilder::response;
        using Http::ResponseBuilder::setHeader;
        using Http::ResponseBuilder::status;
    };

    // Needs an Error that can be default-constructed. Catching by the base class also proves the
    // inheritance: an exception of another type would leave the function and fail the test.
    template <typename Error>
    void expectError(const int code, const QString &text)
    {
        try
        {
            throw Error();
        }
        catch (const HTTPError &error)
        {
            EXPECT_EQ(error.statusCode(), code);
            EXPECT_EQ(error.statusText(), text);
            EXPECT_TRUE(error.message().isEmpty());
        }
    }
}

TEST(ResponseBuilder, FirstPrintDecidesTheContentType)
{
    Builder builder;
    builder.print(u"a"_s, Http::CONTENT_TYPE_TXT);
    builder.print(u"b"_s, Http::CONTENT_TYPE_JSON);
    builder.status(404, u"Not Found"_s);
    Http::Response resp = builder.response();
    EXPECT_EQ(resp.content, "ab");
    EXPECT_EQ(resp.headers.value(Http::HEADER_CONTENT_TYPE), Http::CONTENT_TYPE_TXT);
    EXPECT_EQ(resp.status.code, 404u);

    builder.clear();
    // A content type set explicitly beforehand wins over the one passed to print().
    builder.setHeader({Http::HEADER_CONTENT_TYPE, Http::CONTENT_TYPE_PNG});
    builder.print(QByteArray("\x89PNG"), Http::CONTENT_TYPE_TXT);
    EXPECT_EQ(builder.response().headers.value(Http::HEADER_CONTENT_TYPE), Http::CONTENT_TYPE_PNG);

    builder.clear();
    resp = builder.response();
    EXPECT_EQ(resp.status.code, 200u);
    EXPECT_EQ(resp.status.text, u"OK"_s);
    EXPECT_TRUE(resp.headers.isEmpty());
    EXPECT_TRUE(resp.content.isEmpty());
}

TEST(HTTPError, SubclassesCarryTheirStatus)
{
    expectError<BadRequestHTTPError>(400, u"Bad Request"_s);
    expectError<UnauthorizedHTTPError>(401, u"Unauthorized"_s);
    expectError<ForbiddenHTTPError>(403, u"Forbidden"_s);
    expectError<NotFoundHTTPError>(404, u"Not Found"_s);
    expectError<MethodNotAllowedHTTPError>(405, u"Method Not Allowed"_s);
    expectError<ConflictHTTPError>(409, u"Conflict"_s);
    expectError<UnsupportedMediaTypeHTTPError>(415, u"Unsupported Media Type"_s);
    expectError<InternalServerErrorHTTPError>(500, u"Internal Server Error"_s);

    try
    {
        throw ConflictHTTPError(u"busy"_s);
    }
    catch (const RuntimeError &error)
    {
        EXPECT_EQ(error.message(), u"busy"_s);
    }
}

TEST(ResponseSerializer, WritesStatusHeadersInOrderAndBody)
{
    Http::Response resp;
    resp.headers[Http::HEADER_CONTENT_TYPE] = Http::CONTENT_TYPE_TXT;
    resp.headers[Http::HEADER_CONNECTION] = u"keep-alive"_s;
    // A value set by the caller is replaced by the current date. The headers are added out of
    // order here, yet they are expected sorted by name, with a content-length computed from the
    // two bytes of the body.
    resp.headers[Http::HEADER_DATE] = u"stale"_s;
    resp.content = "ok";

    const QByteArray out = Http::toByteArray(resp);
    const QByteArray expected = "HTTP/1.1 200 OK\r\n"
        "connection: keep-alive\r\n"
        "content-length: 2\r\n"
        "content-type: text/plain; charset=UTF-8\r\n"
        "date: " + Http::httpDate().toLatin1() + "\r\n"
        "\r\n"
        "ok";
    // The date may tick over between the two calls; compare it by shape then.
    if (out != expected)
    {
        const QRegularExpression shape {u"^HTTP/1\\.1 200 OK\r\nconnection: keep-alive\r\ncontent-length: 2\r\n"
            "content-type: text/plain; charset=UTF-8\r\ndate: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n\r\nok$"_s};
        EXPECT_TRUE(shape.match(QString::fromLatin1(out)).hasMatch()) << out.constData();
    }
}

TEST(ResponseSerializer, KeepsControlCharactersOutOfTheHeaderBlock)
{
    Http::Response resp {200, u"OK\r\nx-injected: 1"_s};
    // Only the control characters disappear; the text around them stays. The name becomes
    // x-nameset-cookie and the value a<html>b, so neither can start a header or a body of its own.
    resp.headers[u"x-name\r\nset-cookie"_s] = u"a\r\n\r\n<html>\x01\x7F\u0085b"_s;
    resp.headers[u"x-latin"_s] = u"€é"_s;

    const QByteArray out = Http::toByteArray(resp);
    const QByteArray head = out.first(out.indexOf("\r\n\r\n"));
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OKx-injected: 1\r\n")) << out.constData();
    EXPECT_TRUE(out.contains("\r\nx-nameset-cookie: a<html>b\r\n")) << out.constData();
    // Headers are written as Latin-1: é becomes the byte E9, while the euro sign has no place
    // there and turns into a question mark.
    EXPECT_TRUE(out.contains("\r\nx-latin: ?\xE9\r\n")) << out.constData();
    // Five lines have four breaks between them: the status line, the two headers set above, the
    // content-length and the date.
    EXPECT_EQ(head.count("\r\n"), 4);
    EXPECT_TRUE(out.endsWith("\r\n\r\n"));
}

TEST(ResponseSerializer, CompressesOnlyWhenItPays)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        QString type;
        bool compressed;
    };
    QByteArray random(2000, Qt::Uninitialized);
    quint32 seed = 12345;
    for (char &ch : random)
    {
        seed = (seed * 1103515245u) + 12345u;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        // The fixed seed gives the same bytes on every run.
        ch = static_cast<char>(seed >> 24);
    }
    // The first two cases mark the limit: 1024 bytes stay as they are and 1025 are compressed. The
    // random bytes are long enough too, but compression cannot shrink them.
    const QList<Case> cases {
        {"1024 bytes", QByteArray(1024, 'a'), Http::CONTENT_TYPE_TXT, false},
        {"1025 bytes", QByteArray(1025, 'a'), Http::CONTENT_TYPE_TXT, true},
        {"png", QByteArray(2000, 'a'), Http::CONTENT_TYPE_PNG, false},
        {"gif", QByteArray(2000, 'a'), Http::CONTENT_TYPE_GIF, false},
        {"incompressible", random, Http::CONTENT_TYPE_TXT, false},
    };
    for (const Case &c : cases)
    {
        Http::Response resp;
        resp.headers[Http::HEADER_CONTENT_TYPE] = c.type;
        // Set in advance to show that a body left uncompressed also loses this header; otherwise a
        // client would try to unpack plain data.
        resp.headers[Http::HEADER_CONTENT_ENCODING] = u"gzip"_s;
        resp.content = c.content;
        Http::compressContent(resp);
        EXPECT_EQ(resp.headers.contains(Http::HEADER_CONTENT_ENCODING), c.compressed) << c.name;
        EXPECT_EQ((resp.content != c.content), c.compressed) << c.name;
    }
}
