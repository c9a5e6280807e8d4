/*
 * Exercises the request parser on complete byte strings, from the request line and headers to
 * queries, url-encoded forms and multipart bodies. A parse ends in one of four states: OK,
 * Incomplete, BadRequest or BadMethod. With OK, frameSize tells how many bytes the request took,
 * which lets a caller step through several requests in one buffer; with Incomplete,
 * expectedFrameSize may tell how many are needed. Other tests compare decoding with Qt's own and
 * limit the size of logged warnings.
 */
#include <random>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "http/requestparser.h"

using namespace Qt::Literals::StringLiterals;
using Http::RequestParser;
using Status = RequestParser::ParseStatus;

namespace
{
    // Computes the content-length from the body, so that these cases fail or pass on their
    // multipart content and not on a wrong length.
    QByteArray multipartPost(const QByteArray &contentType, const QByteArray &body)
    {
        return "POST /upload HTTP/1.1\r\ncontent-type: " + contentType
            + "\r\ncontent-length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
}

TEST(RequestParser, ClassifiesInputByItsExactOutcome)
{
    struct Case
    {
        const char *name;
        QByteArray input;
        Status status;
    };
    const QByteArray huge = QByteArray::number(RequestParser::MAX_CONTENT_SIZE);
    // Incomplete means that more bytes could still make the request valid, BadRequest that none
    // could. So a length exactly at the limit is waited for, while 67108865, one more, is refused
    // at once; that literal has to follow a change of MAX_CONTENT_SIZE. The length 4294967297 is 2
    // to the power of 32 plus 1 and would pass as 1 if it were cut to 32 bits.
    const QList<Case> cases {
        {"no end of header block", "GET / HTTP/1.1\r\nhost: a\r\n", Status::Incomplete},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", Status::BadRequest},
        {"unsupported method", "PUT / HTTP/1.1\r\n\r\n", Status::BadMethod},
        {"two-digit minor version", "GET / HTTP/1.10\r\n\r\n", Status::BadRequest},
        {"any single-digit version", "GET / HTTP/2.0\r\n\r\n", Status::OK},
        {"missing version", "GET /\r\n\r\n", Status::BadRequest},
        {"space in target", "GET /a b HTTP/1.1\r\n\r\n", Status::BadRequest},
        {"only an empty header block", "\r\n\r\n", Status::BadRequest},
        {"blank lines before request line", "\r\nGET / HTTP/1.1\r\n\r\n", Status::OK},
        {"header without colon", "GET / HTTP/1.1\r\nhost\r\n\r\n", Status::BadRequest},
        {"header starting with colon", "GET / HTTP/1.1\r\n: x\r\n\r\n", Status::BadRequest},
        {"content-length -1", "POST / HTTP/1.1\r\ncontent-length: -1\r\n\r\n", Status::BadRequest},
        {"content-length abc", "POST / HTTP/1.1\r\ncontent-length: abc\r\n\r\n", Status::BadRequest},
        {"content-length empty", "POST / HTTP/1.1\r\ncontent-length:\r\n\r\n", Status::BadRequest},
        {"content-length beyond 32 bits", "POST / HTTP/1.1\r\ncontent-length: 4294967297\r\n\r\n", Status::BadRequest},
        {"body one byte over the limit", "POST / HTTP/1.1\r\ncontent-length: 67108865\r\n\r\n", Status::BadRequest},
        {"body at the limit, not yet here", "POST / HTTP/1.1\r\ncontent-length: " + huge + "\r\n\r\n", Status::Incomplete},
        {"body not complete", "POST / HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: 5\r\n\r\nab", Status::Incomplete},
        {"body without content type", "POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\na=1", Status::BadRequest},
        {"body of unknown type", "POST / HTTP/1.1\r\ncontent-type: text/xml\r\ncontent-length: 3\r\n\r\na=1", Status::BadRequest},
        {"chunked body", "POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n", Status::BadRequest},
        {"chunked body beside a length", "POST / HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ntransfer-encoding: chunked\r\ncontent-length: 5\r\n\r\n0\r\n\r\n", Status::BadRequest},
        {"two different lengths", "POST / HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: 3\r\ncontent-length: 1\r\n\r\na=1", Status::BadRequest},
        {"GET with a body not yet complete", "GET / HTTP/1.1\r\ncontent-length: 5\r\n\r\nab", Status::Incomplete},
        {"GET with an invalid length", "GET / HTTP/1.1\r\ncontent-length: x\r\n\r\n", Status::BadRequest},
        {"multipart without boundary", multipartPost("multipart/form-data", "x"), Status::BadRequest},
        {"multipart with empty boundary", multipartPost("multipart/form-data; boundary=\"\"", "x"), Status::BadRequest},
        {"multipart part without header block", multipartPost("multipart/form-data; boundary=b", "--b\r\nname=x\r\n--b--\r\n"), Status::BadRequest},
        {"multipart part without name", multipartPost("multipart/form-data; boundary=b", "--b\r\ncontent-type: text/plain\r\n\r\nx\r\n--b--\r\n"), Status::BadRequest},
        {"boundary followed by a parameter", multipartPost("multipart/form-data; boundary=xyz; charset=utf-8",
            "--xyz\r\ncontent-disposition: form-data; name=\"a\"\r\n\r\n1\r\n--xyz--\r\n"), Status::BadRequest},
    };

    for (const Case &c : cases)
    {
        const RequestParser::ParseResult result = RequestParser::parse(c.input);
        EXPECT_EQ(result.status, c.status) << c.name;
        if (result.status != Status::OK)
        {
            // A size of 0 tells the caller that nothing may be removed from its buffer as a
            // finished request.
            EXPECT_EQ(result.frameSize, 0) << c.name;
        }
    }
}

TEST(RequestParser, ReadsRequestLinePathAndQuery)
{
    // Of the two x the last one wins. y has no equals sign, =z has no name and && encloses
    // nothing, so all three are dropped. In q the escape %2B gives a real plus while the bare plus
    // gives a space, hence \"a+b c\". Names are decoded to text, but values stay bytes, which is
    // why %FF survives as a single byte.
    const QByteArray input = "GET /a%20b?x=1&x=2&y&=z&q=a%2Bb+c&&%C3%A9=%FF HTTP/1.1\r\n\r\n";
    const auto result = RequestParser::parse(input);
    ASSERT_EQ(result.status, Status::OK);
    EXPECT_EQ(result.frameSize, input.size());
    EXPECT_EQ(result.request.method, u"GET"_s);
    EXPECT_EQ(result.request.version, u"1.1"_s);
    EXPECT_EQ(result.request.path, u"/a b"_s);
    const QHash<QString, QByteArray> expected {{u"x"_s, "2"}, {u"q"_s, "a+b c"}, {u"é"_s, "\xFF"}};
    EXPECT_EQ(result.request.query, expected);

    // In a path the plus is an ordinary character; it stands for a space only in the query.
    EXPECT_EQ(RequestParser::parse("GET /a+b HTTP/1.1\r\n\r\n").request.path, u"/a+b"_s);
}

// Names and values are decoded as QByteArray::fromPercentEncoding decodes them
// (after '+' became a space), odd escapes and all.
TEST(RequestParser, DecodesQueryComponentsAsPercentDecoding)
{
    const QByteArray alphabet = "%%%+09afgAFGz=\x80\xff";
    std::mt19937 random {44};
    for (int i = 0; i < 20000; ++i)
    {
        // The fixed first letter keeps the name from being empty, as a parameter without a name
        // would be dropped.
        QByteArray name = "n";
        QByteArray value;
        for (std::size_t length = random() % 9; length > 0; --length)
            value += alphabet[static_cast<qsizetype>(random() % static_cast<std::size_t>(alphabet.size()))];
        // The name draws only from the first 13 of the 16 characters. This leaves out the two
        // bytes above ASCII and the equals sign, which would end the name early.
        for (std::size_t length = random() % 4; length > 0; --length)
            name += alphabet[static_cast<qsizetype>(random() % static_cast<std::size_t>(alphabet.size() - 3))];
        name.replace('=', 'e');

        const auto result = RequestParser::parse(QByteArray("GET /?" + name + '=' + value + " HTTP/1.1\r\n\r\n"));
        ASSERT_EQ(result.status, Status::OK) << value.toHex().constData();
        // The plus is replaced before the escapes are decoded. In the reverse order a plus that
        // came from %2B would turn into a space as well.
        const QByteArray expectedName = QByteArray::fromPercentEncoding(QByteArray(name).replace('+', ' '));
        const QByteArray expectedValue = QByteArray::fromPercentEncoding(QByteArray(value).replace('+', ' '));
        const QHash<QString, QByteArray> expected {{QString::fromUtf8(expectedName), expectedValue}};
        ASSERT_EQ(result.request.query, expected) << name.toHex().constData() << ' ' << value.toHex().constData();
    }
}

TEST(RequestParser, ReadsHeadersWithFoldingAndLowerCaseNames)
{
    // The line that starts with a space continues the header before it, so x-long becomes \"a b\".
    // Spaces around a value are cut off, but its letter case is kept.
    const auto result = RequestParser::parse("GET / HTTP/1.1\r\nHost:   example  \r\nX-Long: a\r\n b\r\nX-Long2: c\r\n\r\n");
    ASSERT_EQ(result.status, Status::OK);
    const Http::HeaderMap expected {{u"host"_s, u"example"_s}, {u"x-long"_s, u"a b"_s}, {u"x-long2"_s, u"c"_s}};
    EXPECT_EQ(result.request.headers, expected);

    // The method is reported even though it cannot be served.
    const auto badMethod = RequestParser::parse("PUT /x HTTP/1.1\r\nhost: a\r\n\r\n");
    ASSERT_EQ(badMethod.status, Status::BadMethod);
    EXPECT_EQ(badMethod.request.method, u"PUT"_s);
}

TEST(RequestParser, FramesPipelinedRequests)
{
    const QByteArray get = "GET /one HTTP/1.1\r\n\r\n";
    const QByteArray post = "POST /two HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: 3\r\n\r\na=1";
    // The body of this GET looks like the start of another request. It has to be counted in the
    // frame, or the next parse would begin in the middle of it.
    const QByteArray getWithBody = "GET /three HTTP/1.1\r\ncontent-length: 4\r\n\r\nGET ";
    // Without a content-length the request has no body and ends with its header block.
    const QByteArray postWithoutLength = "POST /four HTTP/1.1\r\n\r\n";
    const QByteArray all = get + post + getWithBody + postWithoutLength + get;

    QList<qsizetype> frames;
    QStringList paths;
    QByteArrayView rest = all;
    while (!rest.isEmpty())
    {
        const auto result = RequestParser::parse(rest);
        // Has to stop the test at once: a request that is not OK has a frameSize of 0, so the loop
        // would never advance.
        ASSERT_EQ(result.status, Status::OK) << rest.toByteArray().constData();
        frames.append(result.frameSize);
        paths.append(result.request.path);
        rest = rest.sliced(result.frameSize);
    }
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(frames, (QList<qsizetype> {get.size(), post.size(), getWithBody.size(), postWithoutLength.size(), get.size()}));
    EXPECT_EQ(paths, (QStringList {u"/one"_s, u"/two"_s, u"/three"_s, u"/four"_s, u"/one"_s}));
}

TEST(RequestParser, TellsTheSizeOfARequestWhoseBodyIsStillComing)
{
    const QByteArray head = "POST /two HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: 10\r\n\r\n";
    struct Case
    {
        QByteArray input;
        qsizetype expectedFrameSize;
    };
    // Once the header block is complete the full size is known, however much of the body has
    // arrived. In the last case the header block takes 16 + 19 + 2 = 37 bytes, and with the 4
    // bytes of the body this gives 41. One byte short of the end of the header block the size is
    // unknown and stays 0.
    const QList<Case> cases {
        {head.first(head.size() - 1), 0},                 // header block not complete
        {head, head.size() + 10},
        {head + "a=12", head.size() + 10},
        {"GET / HTTP/1.1\r\ncontent-length: 4\r\n\r\nGE", 41},
    };
    for (const Case &c : cases)
    {
        const auto result = RequestParser::parse(c.input);
        EXPECT_EQ(result.status, Status::Incomplete) << c.input.constData();
        EXPECT_EQ(result.expectedFrameSize, c.expectedFrameSize) << c.input.constData();
        EXPECT_EQ(result.frameSize, 0);
    }
    // With all 10 bytes of the body present nothing more is expected, so the value is back at 0.
    EXPECT_EQ(RequestParser::parse(QByteArray(head + "a=12345678")).expectedFrameSize, 0);
}

TEST(RequestParser, WarnsWithAShortExcerptOfAHugeLine)
{
    // The message handler is a plain function pointer, so its lambda cannot capture anything; a
    // static list is reachable without a capture. It outlives the test, so it is cleared before
    // use.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message)
    {
        warnings.append(message);
    });
    const QByteArray line = "GET /" + QByteArray(10 * 1024 * 1024, 'a') + " HTTP/1.1 x";
    const auto result = RequestParser::parse(QByteArray(line + "\r\nX-Bad\x01" + QByteArray(1024 * 1024, 'b') + "\r\n\r\n"));
    // The previous handler is put back before the checks, because a failed ASSERT would leave the
    // test with the list still collecting messages.
    qInstallMessageHandler(previous);

    EXPECT_EQ(result.status, Status::BadRequest);
    ASSERT_FALSE(warnings.isEmpty());
    const QString joined = warnings.join(u'\n');
    // The limit applies to all warnings together, although the input has more than 11 MiB.
    EXPECT_LT(joined.size(), 2000) << joined.left(2000).toStdString();
    EXPECT_TRUE(joined.contains(u"invalid http header: \"GET /aaaa"_s)) << joined.toStdString();
    // The excerpt ends with the full length of the line, so the log still shows how large it was.
    EXPECT_TRUE(joined.contains(u"... (%1 characters)"_s.arg(line.size()))) << joined.toStdString();

    warnings.clear();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) { warnings.append(message); });
    RequestParser::parse("GET / HTTP/1.1\r\nbad\x01line\r\n\r\n");
    qInstallMessageHandler(previous);
    // The control character has to appear in the log as the four visible characters of its escape,
    // not as the raw byte.
    EXPECT_TRUE(warnings.join(u'\n').contains(u"invalid http header: \"bad\\x01line\""_s)) << warnings.join(u'\n').toStdString();
}

TEST(RequestParser, ReadsUrlEncodedForm)
{
    // The plus becomes a space and %26 an ampersand that does not separate fields. Unlike in the
    // query of a URL, c without an equals sign is kept, with an empty value. The content type is
    // matched regardless of letter case and of the charset after it.
    const QByteArray body = "a=1+2&b=%26&c&d=%C3%A9";
    const QByteArray input = "POST / HTTP/1.1\r\ncontent-type: Application/X-WWW-Form-Urlencoded; charset=UTF-8\r\ncontent-length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const auto result = RequestParser::parse(input);
    ASSERT_EQ(result.status, Status::OK);
    const QHash<QString, QString> expected {{u"a"_s, u"1 2"_s}, {u"b"_s, u"&"_s}, {u"c"_s, u""_s}, {u"d"_s, u"é"_s}};
    EXPECT_EQ(result.request.posts, expected);
}

TEST(RequestParser, ReadsMultipartFieldsAndFiles)
{
    // The length is given explicitly because the data starts with a zero byte, at which a C string
    // would end. The line end inside checks that only a line end followed by the delimiter closes
    // a part.
    const QByteArray fileData = QByteArray("\x00\x01\r\n\x02", 5);
    // A part with a filename goes to files, even when that name is empty, and a part without one
    // goes to posts. So three parts give one post and two files.
    const QByteArray body =
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"field\"\r\n\r\n"
        "value\r\n"
        "--XyZ\r\n"
        "content-disposition: form-data; name=\"torrents\"; filename=\"a b.torrent\"\r\n"
        "Content-Type: application/x-bittorrent\r\n\r\n"
        + fileData + "\r\n"
        "--XyZ\r\n"
        "content-disposition: form-data; name=\"empty\"; filename=\"\"\r\n\r\n"
        "\r\n"
        "--XyZ--\r\n";
    // The boundary is quoted in the header, but the delimiters in the body use it without the
    // quotes.
    const auto result = RequestParser::parse(multipartPost("multipart/form-data; boundary=\"XyZ\"", body));
    ASSERT_EQ(result.status, Status::OK);
    EXPECT_EQ(result.request.posts, (QHash<QString, QString> {{u"field"_s, u"value"_s}}));
    ASSERT_EQ(result.request.files.size(), 2);
    EXPECT_EQ(result.request.files[0].filename, u"a b.torrent"_s);
    EXPECT_EQ(result.request.files[0].type, u"application/x-bittorrent"_s);
    EXPECT_EQ(result.request.files[0].data, fileData);
    EXPECT_EQ(result.request.files[1].filename, u""_s);
    EXPECT_TRUE(result.request.files[1].data.isEmpty());

    // Without the final line end the closing delimiter stays in the last payload.
    const auto unterminated = RequestParser::parse(multipartPost("multipart/form-data; boundary=b",
        "--b\r\ncontent-disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--"));
    ASSERT_EQ(unterminated.status, Status::OK);
    EXPECT_EQ(unterminated.request.posts.value(u"a"_s), u"1\r\n--b--"_s);
}
