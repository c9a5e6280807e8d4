// Hands the input to one feed parser twice in a row, as a feed does with the
// documents of two refreshes, so that what the parser keeps between documents
// (title, build date) is exercised too; the second comes from a web address,
// against which relative links are resolved. Whatever it reads must be
// reported exactly once per document, and every article it delivers must be
// identified, unique within its document, unread, and within the maximum of
// fields with room for the read mark.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include "rss/article.h"
#include "rss/parser.h"

namespace
{
    void check(const bool condition)
    {
        if (!condition)
            std::abort();
    }

    void checkResult(const RSS::Private::ParsingResult &result)
    {
        check(result.error.isEmpty() || (result.error == u"Invalid RSS feed.") || result.error.endsWith(u")."));

        QSet<QString> ids;
        for (const RSS::ArticleRecord &article : result.articles)
        {
            const QString id = article.value(RSS::Article::KeyId).toString();
            check(!id.isEmpty());
            check(!ids.contains(id));
            ids.insert(id);
            check(article.contains(RSS::Article::KeyTorrentURL));
            check(!article.contains(RSS::Article::KeyIsRead));
            check(article.size() < RSS::Private::Parser::MaxFieldsPerArticle);
        }
        if (!result.error.isEmpty() && !result.error.endsWith(u")."))
            check(result.articles.isEmpty());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, const std::size_t size)
{
    const QByteArray input {reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)};

    RSS::Private::Parser parser {QString()};
    int results = 0;
    QObject::connect(&parser, &RSS::Private::Parser::finished, [&results](const RSS::Private::ParsingResult &result)
    {
        ++results;
        checkResult(result);
    });

    parser.parse(input);
    check(results == 1);
    parser.parse(input, QStringLiteral("http://feeds.example:8080/site/feed.xml?id=1"));
    check(results == 2);

    return 0;
}
