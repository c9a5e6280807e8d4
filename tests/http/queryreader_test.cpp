/*
 * Compares two ways of reading a query on 20000 random requests. Each request is parsed once with
 * decoding, which yields a map, and once in raw form, which keeps the undecoded bytes for
 * QueryReader to search. For each of four names both ways must agree on whether the parameter
 * exists and on its value.
 */
#include <random>

#include <QList>

#include <gtest/gtest.h>

#include "http/queryreader.h"
#include "http/requestparser.h"

using namespace Qt::Literals::StringLiterals;
using Http::QueryReader;
using Http::RequestParser;

namespace
{
    // The undecoded query is read as the parser decodes it: for every name,
    // the last parameter that decodes to it, decoded the same way.
    TEST(QueryReader, FindsWhatTheDecodedQueryHolds)
    {
        const QList<QByteArray> names {"port", "info_hash", "ip", "event"};
        // Spellings of those names and of near misses: encoded, upper case,
        // with a space, a zero byte or a byte order mark.
        const QList<QByteArray> nameTokens {"port", "%70ort", "%70%6F%72%74", "PORT", "po+rt", "port%00", "%EF%BB%BFport", "\xEF\xBB\xBFport"
            , "%EF%BB%BF%EF%BB%BFport"
            , "info_hash", "info%5Fhash", "info%5fhash", "info_has", "ip", "%69p", "ip+", "i%", "event", "ev%65nt", "=x", ""};
        // The percent sign appears three times so that escapes come up often, many of them broken
        // or cut short. The equals sign may occur inside a value, since only the first one
        // separates it from the name.
        const QByteArray valueAlphabet = "%%%+09afgAFGz=\x80\xff";
        // The fixed seed makes the sequence repeatable, so a failing query turns up again.
        std::mt19937 random {4406};
        const auto pick = [&random](const auto &list) { return list[static_cast<qsizetype>(random() % static_cast<std::size_t>(list.size()))]; };

        for (int i = 0; i < 20000; ++i)
        {
            QByteArray query;
            for (std::size_t count = random() % 6; count > 0; --count)
            {
                QByteArray value;
                for (std::size_t length = random() % 9; length > 0; --length)
                    value += pick(valueAlphabet);
                // In about one of eight parameters the equals sign is left out, which glues the
                // value to the name.
                query += (query.isEmpty() ? "" : "&") + pick(nameTokens) + (((random() % 8) == 0) ? "" : "=") + value;
            }

            const auto result = RequestParser::parse(QByteArray("GET /?" + query + " HTTP/1.1\r\n\r\n"));
            ASSERT_EQ(result.status, RequestParser::ParseStatus::OK) << query.constData();
            const auto raw = RequestParser::parse(QByteArray("GET /?" + query + " HTTP/1.1\r\n\r\n"), RequestParser::QueryForm::Raw);
            ASSERT_EQ(raw.request.rawQuery, query);
            EXPECT_TRUE(raw.request.query.isEmpty());

            for (const QByteArray &name : names)
            {
                // Each match overwrites the one before, so the last parameter wins, as in the
                // decoded map; no match leaves it empty.
                std::optional<QByteArray> found;
                QueryReader::forEachParameter(raw.request.rawQuery, [&](const QByteArrayView encodedName, const QByteArrayView value)
                {
                    if (QueryReader::nameEquals(encodedName, name))
                        found = QueryReader::decoded(value);
                });

                const auto expected = result.request.query.constFind(QString::fromLatin1(name));
                ASSERT_EQ(found.has_value(), (expected != result.request.query.cend())) << query.constData() << ' ' << name.constData();
                if (found)
                {
                    ASSERT_EQ(*found, *expected) << query.constData() << ' ' << name.constData();
                }
            }
        }
    }
}
