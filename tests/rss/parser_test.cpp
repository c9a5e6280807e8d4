/*
 * Feeds whole RSS and Atom documents to Parser and checks the ParsingResult it sends: articles,
 * title, build date, error and the counts of what was left out. The parse() helpers turn the
 * finished signal into a return value, and rss() and atom() wrap a fragment into a document.
 * Articles are expected in reverse document order, so at(0) is the last one read. The helper that
 * takes a parser serves tests of what stays between documents, such as title and build date, and
 * of what must not, such as ids and counts.
 */
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringEncoder>
#include <QVariant>

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "rss/article.h"
#include "rss/parser.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using RSS::Article;
using RSS::Private::Parser;
using RSS::Private::ParsingResult;

namespace
{
    // Runs one document and returns what finished delivered. The result is read right after the
    // call, so the signal has to come from within parse(), and exactly once, errors included. The
    // local context object ends the connection on return; without it a second call with the same
    // parser would also run the first lambda, which refers to variables that no longer exist.
    ParsingResult parse(Parser &parser, const QByteArray &document, const QString &documentURL = {})
    {
        ParsingResult result;
        int emitted = 0;
        QObject context;
        QObject::connect(&parser, &Parser::finished, &context, [&](const ParsingResult &r)
        {
            result = r;
            ++emitted;
        });
        parser.parse(document, documentURL);
        EXPECT_EQ(emitted, 1);
        return result;
    }

    // A new parser for each call, so nothing kept from an earlier document can affect the result.
    ParsingResult parse(const QByteArray &document, const QString &documentURL = {})
    {
        Parser parser {QString()};
        return parse(parser, document, documentURL);
    }

    // The media and dc prefixes are declared here because an undeclared prefix is an XML error, as
    // ParseErrorTest shows, and would hide what a test with such elements is about.
    QByteArray rss(const QByteArray &channelContent)
    {
        return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\""
               " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>" + channelContent + "</channel></rss>";
    }

    // feedAttributes is put directly after the closing quote of xmlns, so it has to begin with a
    // space unless it is empty.
    QByteArray atom(const QByteArray &feedContent, const QByteArray &feedAttributes = {})
    {
        return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"" + feedAttributes + ">"
                + feedContent + "</feed>";
    }

    QStringList ids(const ParsingResult &result)
    {
        QStringList list;
        for (const RSS::ArticleRecord &article : result.articles)
            list.append(article.value(Article::KeyId).toString());
        return list;
    }

    // Where an item's torrent and id come from: the feed's own id, then the
    // torrent (BitTorrent enclosure or magnet link, untyped enclosure, link), then the title.
    struct ItemCase
    {
        const char *name;
        QByteArray item;
        QString id;
        std::optional<QString> torrentURL;  // empty: no valid value
        std::optional<QString> link;        // empty: no such key
    };

    class RssItemTest : public ::testing::TestWithParam<ItemCase> {};

    TEST_P(RssItemTest, TorrentURLAndIdPrecedence)
    {
        const ItemCase &c = GetParam();
        const ParsingResult result = parse(rss("<item>" + c.item + "</item>"));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_EQ(result.articles.size(), 1);

        const RSS::ArticleRecord &article = result.articles.first();
        EXPECT_EQ(article.value(Article::KeyId).toString(), c.id);
        // The torrent key has to be present even when no torrent was found; its value is then
        // invalid. A missing link is told the other way, by the absence of its key.
        ASSERT_TRUE(article.contains(Article::KeyTorrentURL));
        if (c.torrentURL)
            EXPECT_EQ(article.value(Article::KeyTorrentURL).toString(), *c.torrentURL);
        else
            EXPECT_FALSE(article.value(Article::KeyTorrentURL).isValid());
        if (c.link)
            EXPECT_EQ(article.value(Article::KeyLink).toString(), *c.link);
        else
            EXPECT_FALSE(article.contains(Article::KeyLink));
    }

    // A magnet link is recognized in upper or lower case, loses the spaces around it and counts as
    // the torrent, so no link key remains. It shares one place with the typed enclosure, and the
    // later of the two in the document stays. An untyped enclosure yields to a typed one even when
    // it comes first, and one of type audio/mpeg is passed over, leaving the page as the torrent.
    // In GuidWins the guid decides the id alone: the torrent is still the link.
    INSTANTIATE_TEST_SUITE_P(Cases, RssItemTest, ::testing::Values(
        ItemCase {"BitTorrentEnclosure"
            , "<link>http://w/page</link><enclosure type=\"application/x-bittorrent\" url=\"http://w/a.torrent\"/>"
            , u"http://w/a.torrent"_s, u"http://w/a.torrent"_s, u"http://w/page"_s},
        ItemCase {"UpperCaseMagnetLink", "<link> MAGNET:?xt=urn:btih:abc </link>"
            , u"MAGNET:?xt=urn:btih:abc"_s, u"MAGNET:?xt=urn:btih:abc"_s, std::nullopt},
        ItemCase {"UntypedEnclosure", "<link>http://w/page</link><enclosure url=\"http://w/b.torrent\"/>"
            , u"http://w/b.torrent"_s, u"http://w/b.torrent"_s, u"http://w/page"_s},
        ItemCase {"OtherTypeFallsBackToLink", "<link>http://w/page</link><enclosure type=\"audio/mpeg\" url=\"http://w/c.mp3\"/>"
            , u"http://w/page"_s, u"http://w/page"_s, u"http://w/page"_s},
        ItemCase {"LastOfEnclosureAndMagnetWins"
            , "<enclosure type=\"application/x-bittorrent\" url=\"http://w/a.torrent\"/><link>magnet:?xt=1</link>"
            , u"magnet:?xt=1"_s, u"magnet:?xt=1"_s, std::nullopt},
        ItemCase {"TypedBeforeUntyped"
            , "<enclosure url=\"http://w/untyped\"/><enclosure type=\"application/x-bittorrent\" url=\"http://w/typed\"/>"
            , u"http://w/typed"_s, u"http://w/typed"_s, std::nullopt},
        ItemCase {"GuidWins", "<guid isPermaLink=\"false\"> id-1 </guid><link>http://w/page</link>"
            , u"id-1"_s, u"http://w/page"_s, u"http://w/page"_s},
        ItemCase {"EmptyGuidFallsBackToTorrent", "<guid></guid><enclosure url=\"http://w/d.torrent\"/>"
            , u"http://w/d.torrent"_s, u"http://w/d.torrent"_s, std::nullopt},
        ItemCase {"LinkOnly", "<link>http://w/only</link>", u"http://w/only"_s, u"http://w/only"_s, u"http://w/only"_s},
        ItemCase {"TitleOnly", "<title>Just a title</title>", u"Just a title"_s, std::nullopt, std::nullopt}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST(RssParserTest, ItemFields)
    {
        const ParsingResult result = parse(rss(
            "<title>Feed</title><item>"
            "<title>\n  Spaced title \n</title>"
            "<description>\n <b>bold</b> text \n</description>"
            "<author> someone@example.com </author>"
            "<pubDate> Mon, 02 Jan 2006 15:04:05 -0700 </pubDate>"
            "<category>Linux</category>"
            "<isRead>true</isRead>"
            "<guid>1</guid>"
            "</item>"
            "<item><title>Item</title><media:title> Media title </media:title><dc:date>2006-01-02T15:04:05Z</dc:date>"
            "<guid>2</guid></item>"));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_EQ(result.articles.size(), 2);

        // The first item of the document is the last in the list.
        const RSS::ArticleRecord &first = result.articles.at(1);
        EXPECT_EQ(first.value(Article::KeyTitle).toString(), u"Spaced title"_s);
        // The tags go and the text in them stays, but the line breaks and spaces at the ends are
        // kept, unlike in title and author.
        EXPECT_EQ(first.value(Article::KeyDescription).toString(), u"\n bold text \n"_s);
        EXPECT_EQ(first.value(Article::KeyAuthor).toString(), u"someone@example.com"_s);
        // 15:04:05 at -07:00 is 22:04:05 UTC.
        EXPECT_EQ(first.value(Article::KeyDate).toDateTime(), QDateTime(QDate(2006, 1, 2), QTime(22, 4, 5), Qt::UTC));
        EXPECT_EQ(first.value(u"category"_s).toString(), u"Linux"_s);
        // Only the user and the rules mark articles read.
        EXPECT_FALSE(first.contains(Article::KeyIsRead));

        // Elements are matched by their local name; a prefixed date stays text.
        const RSS::ArticleRecord &second = result.articles.at(0);
        // media:title comes after title in the item, so it overwrites it.
        EXPECT_EQ(second.value(Article::KeyTitle).toString(), u"Media title"_s);
        // dc:date is kept under its local name, which is also the text of the date key, without
        // being converted; pubDate above gave a real QDateTime.
        EXPECT_EQ(second.value(Article::KeyDate).typeId(), QMetaType::QString);
        EXPECT_EQ(second.value(Article::KeyDate).toString(), u"2006-01-02T15:04:05Z"_s);
    }

    TEST(RssParserTest, ChannelTitleIsTheLastOneOutsideItems)
    {
        const ParsingResult result = parse(rss("<title> Channel </title><image><title>Image</title></image>"
                                               "<item><title>Item</title></item>"));
        // The image's title replaces the channel's because it is read later; the item's title,
        // later still, does not.
        EXPECT_EQ(result.title, u"Image"_s);

        const ParsingResult untrimmed = parse(rss("<title> Channel </title>"));
        // Spaces at the ends stay in a channel title, where an item title is trimmed.
        EXPECT_EQ(untrimmed.title, u" Channel "_s);
    }

    TEST(RssParserTest, ArticlesInReverseDocumentOrderFirstOfAnIdWins)
    {
        const QByteArray document = rss("<item><guid>A</guid></item><item><guid>B</guid><title>first B</title></item>"
                                        "<item><guid>C</guid></item><item><guid>B</guid><title>second B</title></item>");
        Parser parser {QString()};
        const ParsingResult result = parse(parser, document);
        // Read order is A, B, C, B. The second B is dropped and the rest reversed, which gives C,
        // B, A.
        EXPECT_EQ(ids(result), (QStringList {u"C"_s, u"B"_s, u"A"_s}));
        EXPECT_EQ(result.articles.at(1).value(Article::KeyTitle).toString(), u"first B"_s);

        // The ids seen are forgotten between documents.
        EXPECT_EQ(ids(parse(parser, document)), (QStringList {u"C"_s, u"B"_s, u"A"_s}));
    }

    // Only the first articles of a document are read, in both formats; the
    // rest of the document is still read for its title and its errors.
    TEST(ParserTest, ReadsAtMostTheMaximumOfArticles)
    {
        const int maximum = Parser::MaxArticlesPerDocument;
        // The numbered items start at 0 and follow one that has no id. If that one were counted, a
        // document of exactly maximum articles would already report a skipped one.
        const auto document = [](const bool isAtom, const int count, const QByteArray &tail)
        {
            QByteArray items;
            // An item without id or title is not an article and counts for nothing.
            items += isAtom ? "<entry><summary>no id</summary></entry>" : "<item><description>no id</description></item>";
            for (int i = 0; i < count; ++i)
                items += (isAtom ? "<entry><id>" : "<item><guid>") + QByteArray::number(i) + (isAtom ? "</id></entry>" : "</guid></item>");
            return isAtom ? atom(items + tail) : rss(items + tail);
        };
        for (const bool isAtom : {false, true})
        {
            SCOPED_TRACE(isAtom ? "Atom" : "RSS");
            const ParsingResult full = parse(document(isAtom, maximum, "<title>After</title>"));
            EXPECT_EQ(full.articles.size(), maximum);
            EXPECT_EQ(full.skippedArticles, 0);

            Parser parser {QString()};
            // Ids 0 to maximum - 1 are kept and the last seven are counted as skipped. Reversed,
            // the list starts with maximum - 1 and ends with 0, so the articles cut are those at
            // the end of the document. The title stands behind the items and shows that reading
            // goes on past the limit.
            const ParsingResult cut = parse(parser, document(isAtom, maximum + 7, "<title>After</title>"));
            EXPECT_TRUE(cut.error.isEmpty());
            ASSERT_EQ(cut.articles.size(), maximum);
            EXPECT_EQ(cut.skippedArticles, 7);
            EXPECT_EQ(cut.articles.first().value(Article::KeyId).toString(), QString::number(maximum - 1));
            EXPECT_EQ(cut.articles.last().value(Article::KeyId).toString(), u"0"_s);
            EXPECT_EQ(cut.title, u"After"_s);

            // An element inside this title is an error. It lies past the limit, so it is found
            // only if the rest of the document is still read, and the articles kept before it are
            // delivered with it.
            const ParsingResult broken = parse(parser, document(isAtom, maximum + 1, "<title>x<y/></title>"));
            EXPECT_FALSE(broken.error.isEmpty());
            EXPECT_EQ(broken.articles.size(), maximum);
            EXPECT_EQ(broken.skippedArticles, 1);

            // Nothing of the count stays for the next document.
            EXPECT_EQ(parse(parser, document(isAtom, 3, {})).skippedArticles, 0);
        }
    }

    // Elements the program does not read itself are kept while the record has
    // room; the first of the item are kept, and the count of the others told.
    TEST(ParserTest, KeepsAtMostTheMaximumOfFieldsPerArticle)
    {
        // A hundred distinct elements, e0 to e99, each holding its own number; the test needs more
        // of them than an article has room for.
        QByteArray elements;
        for (int i = 0; i < 100; ++i)
            elements += "<e" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</e" + QByteArray::number(i) + ">";
        for (const bool isAtom : {false, true})
        {
            SCOPED_TRACE(isAtom ? "Atom" : "RSS");
            // The element kept first is given again past the maximum: it takes the later text.
            const QByteArray content = (isAtom ? "<id>a</id><rights>r</rights>" : "<guid>a</guid><comments>c</comments>")
                    + elements + "<e0>again</e0><title>T</title>";
            const ParsingResult result = parse(isAtom ? atom("<entry>" + content + "</entry>")
                                                      : rss("<item>" + content + "</item>"));
            ASSERT_EQ(result.articles.size(), 1);
            const RSS::ArticleRecord &article = result.articles.first();
            QStringList kept;
            for (int i = 0; i < 100; ++i)
            {
                if (article.contains(u"e%1"_s.arg(i)))
                    kept.append(QString::number(i));
            }
            // Of the places, the id and one other element take two, and seven
            // stay for the other fields the program fills itself.
            EXPECT_EQ(kept.size(), Parser::MaxFieldsPerArticle - 2 - 7);
            // Numbering starts at 0, so the last element kept is one less than their count: a
            // maximum of 64, for example, would keep 55 elements, e0 to e54, and skip 45.
            EXPECT_EQ(kept.last(), QString::number(Parser::MaxFieldsPerArticle - 10));
            // The repeated e0 already has its place, so it is neither refused nor counted as
            // skipped.
            EXPECT_EQ(result.skippedElements, 100 - kept.size());
            EXPECT_EQ(article.value(u"e0"_s).toString(), u"again"_s);
            EXPECT_EQ(article.value(Article::KeyTitle).toString(), u"T"_s);
        }
    }

    // However late an item gives the fields the program fills itself, and
    // once it is read, the article holds no more fields than the maximum.
    TEST(ParserTest, ArticleNeverHoldsMoreThanTheMaximumOfFields)
    {
        QByteArray elements;
        for (int i = 0; i < 100; ++i)
            elements += "<e" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</e" + QByteArray::number(i) + ">";
        // The fields the parser fills itself come after the hundred others, when an article that
        // took elements as they came would already be full. They must still fit, which works only
        // if their places are held back from the start.
        const QByteArray rssItem = "<item>" + elements + "<guid>g</guid><title>t</title><link>http://w/p</link>"
                "<author>a</author><description>d</description><pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate>"
                "<enclosure type=\"application/x-bittorrent\" url=\"http://w/t.torrent\"/></item>";
        const QByteArray atomEntry = "<entry>" + elements + "<id>g</id><title>t</title><link href=\"http://w/p\"/>"
                "<author><name>a</name></author><summary>d</summary><updated>2006-01-02T15:04:05Z</updated>"
                "<link rel=\"enclosure\" type=\"application/x-bittorrent\" href=\"http://w/t.torrent\"/></entry>";
        for (const QByteArray &document : {rss(rssItem), atom(atomEntry)})
        {
            const ParsingResult result = parse(document);
            ASSERT_EQ(result.articles.size(), 1);
            RSS::ArticleRecord article = result.articles.first();
            for (const QString &key : {Article::KeyId, Article::KeyTitle, Article::KeyLink, Article::KeyAuthor
                    , Article::KeyDescription, Article::KeyDate, Article::KeyTorrentURL})
            {
                EXPECT_TRUE(article.contains(key)) << key.toStdString();
            }
            // As the user marks it read
            article.insert(Article::KeyIsRead, QVariant(true));
            // Seven fields were checked above; the read mark is the eighth, set later by the user,
            // and its place too was kept free. The other elements thus get the maximum less eight,
            // and the size meets the maximum exactly.
            EXPECT_EQ(article.size(), Parser::MaxFieldsPerArticle);
            EXPECT_EQ(result.skippedElements, 100 - (Parser::MaxFieldsPerArticle - 8));
        }
    }

    TEST(RssParserTest, ItemWithoutAnythingToIdentifyItIsDropped)
    {
        // A description identifies nothing, so the first item has no id and is left out; the title
        // of the second becomes its id.
        const ParsingResult result = parse(rss("<item><description>nothing else</description></item>"
                                               "<item><title>kept</title></item>"));
        EXPECT_EQ(ids(result), QStringList {u"kept"_s});
    }

    // An unchanged build date means an unchanged feed: reading stops there.
    struct BuildDateCase
    {
        const char *name;
        QByteArray document;
        QStringList expectedIds;
        QString expectedTitle;
        QString expectedBuildDate;
    };

    class BuildDateTest : public ::testing::TestWithParam<BuildDateCase> {};

    TEST_P(BuildDateTest, StopsEarlyOnTheKeptDate)
    {
        // The parser starts with the kept date, but the two documents below replace that: the
        // first sets another date and the title, the second brings Kept date back through parsing.
        // The second has no title, so Old title stays for the cases to find.
        Parser parser {u"Kept date"_s};
        // A title from an earlier document
        parse(parser, rss("<title>Old title</title><lastBuildDate>Older date</lastBuildDate>"));
        parse(parser, rss("<lastBuildDate>Kept date</lastBuildDate>"));

        const ParsingResult result = parse(parser, GetParam().document);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(ids(result), GetParam().expectedIds);
        EXPECT_EQ(result.title, GetParam().expectedTitle);
        EXPECT_EQ(result.lastBuildDate, GetParam().expectedBuildDate);
    }

    // Reading stops at the matching date, so what stands before it counts and what follows does
    // not: a title before it is taken, one after it leaves Old title, and in RssDateAfterItems
    // item 1 is delivered but item 2 is not. An empty date neither stops the reading nor replaces
    // the kept one. The Atom cases use the feed's own updated element in the same way.
    INSTANTIATE_TEST_SUITE_P(Cases, BuildDateTest, ::testing::Values(
        BuildDateCase {"RssDateBeforeItems"
            , rss("<title>New title</title><lastBuildDate>Kept date</lastBuildDate><item><guid>1</guid></item>")
            , {}, u"New title"_s, u"Kept date"_s},
        BuildDateCase {"RssTitleAfterTheDateIsNotRead"
            , rss("<lastBuildDate>Kept date</lastBuildDate><title>New title</title><item><guid>1</guid></item>")
            , {}, u"Old title"_s, u"Kept date"_s},
        BuildDateCase {"RssDateAfterItems"
            , rss("<item><guid>1</guid></item><lastBuildDate>Kept date</lastBuildDate><item><guid>2</guid></item>")
            , {u"1"_s}, u"Old title"_s, u"Kept date"_s},
        BuildDateCase {"RssEmptyDate"
            , rss("<lastBuildDate></lastBuildDate><item><guid>1</guid></item>")
            , {u"1"_s}, u"Old title"_s, u"Kept date"_s},
        BuildDateCase {"RssNewDate"
            , rss("<lastBuildDate>New date</lastBuildDate><item><guid>1</guid></item>")
            , {u"1"_s}, u"Old title"_s, u"New date"_s},
        BuildDateCase {"AtomUpdatedBeforeEntries"
            , atom("<title>Atom</title><updated>Kept date</updated><entry><id>1</id></entry>")
            , {}, u"Atom"_s, u"Kept date"_s},
        BuildDateCase {"AtomUpdatedAfterEntries"
            , atom("<entry><id>1</id></entry><updated>Kept date</updated><entry><id>2</id></entry>")
            , {u"1"_s}, u"Old title"_s, u"Kept date"_s}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST(ParserTest, DocumentsWithoutDateYieldEverythingEachTime)
    {
        Parser parser {QString()};
        const QByteArray document = rss("<item><guid>1</guid></item><item><guid>2</guid></item>");
        EXPECT_EQ(parse(parser, document).articles.size(), 2);
        // The same ids come again: without a build date nothing marks the second document as
        // already read.
        EXPECT_EQ(parse(parser, document).articles.size(), 2);
    }

    struct AtomEntryCase
    {
        const char *name;
        QByteArray feedAttributes;
        QByteArray entry;
        QString key;
        std::optional<QString> expected;   // empty: no such key
    };

    class AtomEntryTest : public ::testing::TestWithParam<AtomEntryCase> {};

    TEST_P(AtomEntryTest, ReadsTheEntry)
    {
        const AtomEntryCase &c = GetParam();
        const ParsingResult result = parse(atom("<entry><id>e</id>" + c.entry + "</entry>", c.feedAttributes));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_EQ(result.articles.size(), 1);

        const RSS::ArticleRecord &article = result.articles.first();
        if (c.expected)
            EXPECT_EQ(article.value(c.key).toString(), *c.expected);
        else
            EXPECT_FALSE(article.contains(c.key));
    }

    // A link without href is ignored even when there is a base, which an empty reference would
    // otherwise resolve to. MagnetLink has a second link that resolves to a page, and the torrent
    // stays the magnet. A summary of spaces is empty once trimmed, so content fills the
    // description, but a summary with text is kept although content follows it. published is
    // stored under its own name and does not serve as the date.
    INSTANTIATE_TEST_SUITE_P(Cases, AtomEntryTest, ::testing::Values(
        AtomEntryCase {"BaseBeforeRelativeLink", " xml:base=\"http://w/base/\"", "<link href=\"files/1.torrent\"/>"
            , Article::KeyLink, u"http://w/base/files/1.torrent"_s},
        AtomEntryCase {"AbsoluteLinkKeepsItsScheme", " xml:base=\"http://w/base/\"", "<link href=\"https://x/1.torrent\"/>"
            , Article::KeyLink, u"https://x/1.torrent"_s},
        AtomEntryCase {"LinkWithoutHrefIsIgnored", " xml:base=\"http://w/base/\"", "<link rel=\"alternate\"/>"
            , Article::KeyLink, std::nullopt},
        AtomEntryCase {"LinkWithoutHrefOrBase", "", "<link rel=\"alternate\"/>", Article::KeyLink, std::nullopt},
        AtomEntryCase {"NoBase", "", "<link href=\"files/1.torrent\"/>", Article::KeyLink, u"files/1.torrent"_s},
        AtomEntryCase {"LinkTextWithoutAttributes", "", "<link> http://w/text </link>", Article::KeyLink, u"http://w/text"_s},
        AtomEntryCase {"EnclosureAfterAlternate", ""
            , "<link rel=\"alternate\" href=\"http://w/page\"/><link rel=\"enclosure\" href=\"http://w/e.torrent\"/>"
            , Article::KeyTorrentURL, u"http://w/e.torrent"_s},
        AtomEntryCase {"AlternateAfterEnclosure", ""
            , "<link rel=\"enclosure\" href=\"http://w/e.torrent\"/><link rel=\"alternate\" href=\"http://w/page\"/>"
            , Article::KeyTorrentURL, u"http://w/e.torrent"_s},
        AtomEntryCase {"MagnetLink", " xml:base=\"http://w/\"", "<link href=\"Magnet:?xt=1\"/><link href=\"x\"/>"
            , Article::KeyTorrentURL, u"Magnet:?xt=1"_s},
        AtomEntryCase {"EmptySummaryThenContent", "", "<summary>  </summary><content> the content </content>"
            , Article::KeyDescription, u"the content"_s},
        AtomEntryCase {"SummaryBeforeContent", "", "<summary>the summary</summary><content>the content</content>"
            , Article::KeyDescription, u"the summary"_s},
        AtomEntryCase {"AuthorName", "", "<author><email>a@b</email><name> Ann </name></author>"
            , Article::KeyAuthor, u"Ann"_s},
        AtomEntryCase {"PublishedIsAnotherKey", "", "<published>2006-01-02T15:04:05Z</published>"
            , u"published"_s, u"2006-01-02T15:04:05Z"_s},
        AtomEntryCase {"NoUpdatedNoDate", "", "<published>2006-01-02T15:04:05Z</published>"
            , Article::KeyDate, std::nullopt}
    ), [](const auto &info) { return std::string(info.param.name); });

    // The torrent is the torrent-typed link, else an enclosure of no type,
    // else the page; the page is the alternate link; in any order. Relative
    // addresses are the document's, or those of the xml:base given.
    struct LinkCase
    {
        const char *name;
        QByteArray document;
        QString torrentURL;
        std::optional<QString> link;   // empty: no such key
    };

    class FeedLinkTest : public ::testing::TestWithParam<LinkCase> {};

    TEST_P(FeedLinkTest, TorrentAndPage)
    {
        const LinkCase &c = GetParam();
        // The address has a port, a folder, a file name and a query, so the cases can tell which
        // parts a relative link keeps: /page keeps the host and port, page?id=1 also the folder
        // site, while feed.xml and its query go.
        const ParsingResult result = parse(c.document, u"http://feeds.example:8080/site/feed.xml?f=1"_s);
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_EQ(result.articles.size(), 1);

        const RSS::ArticleRecord &article = result.articles.first();
        EXPECT_EQ(article.text(Article::KeyTorrentURL), c.torrentURL);
        if (c.link)
            EXPECT_EQ(article.text(Article::KeyLink), *c.link);
        else
            EXPECT_FALSE(article.contains(Article::KeyLink));
    }

    // The pair is used in either order; TORRENT carries both marks, the enclosure rel and the
    // torrent type.
    const QByteArray PAGE = "<link rel=\"alternate\" type=\"text/html\" href=\"http://w/page\"/>";
    const QByteArray TORRENT = "<link rel=\"enclosure\" type=\"application/x-bittorrent\" href=\"http://w/e.torrent\"/>";

    // In AtomRelativeXmlBases the bases stack: /base/ on the document's host, then entries/, so
    // 1.torrent lands in /base/entries/; the page link brings an absolute base of its own, and
    // ../page steps out of its folder x. An absolute link is not rewritten, so its space and %41
    // stay as they are, whereas a relative one is built anew and its space becomes %20. Links of
    // rel self or replies are neither page nor torrent. Where no torrent is found, the page fills
    // the torrent field as well.
    INSTANTIATE_TEST_SUITE_P(Cases, FeedLinkTest, ::testing::Values(
        LinkCase {"AtomEnclosureThenAlternate", atom("<entry><id>1</id>" + TORRENT + PAGE + "</entry>")
            , u"http://w/e.torrent"_s, u"http://w/page"_s},
        LinkCase {"AtomAlternateThenEnclosure", atom("<entry><id>1</id>" + PAGE + TORRENT + "</entry>")
            , u"http://w/e.torrent"_s, u"http://w/page"_s},
        LinkCase {"AtomTorrentTypedLinkOfAnotherRel", atom("<entry><id>1</id>" + PAGE
                + "<link rel=\"related\" type=\"application/x-bittorrent\" href=\"http://w/r.torrent\"/></entry>")
            , u"http://w/r.torrent"_s, u"http://w/page"_s},
        LinkCase {"AtomUntypedEnclosure", atom("<entry><id>1</id>" + PAGE
                + "<link rel=\"enclosure\" href=\"http://w/u.torrent\"/></entry>")
            , u"http://w/u.torrent"_s, u"http://w/page"_s},
        LinkCase {"AtomTypedBeforeUntyped", atom("<entry><id>1</id>" + TORRENT
                + "<link rel=\"enclosure\" href=\"http://w/u.torrent\"/></entry>")
            , u"http://w/e.torrent"_s, std::nullopt},
        LinkCase {"AtomEnclosureOfAnotherTypeLeavesThePage", atom("<entry><id>1</id>"
                "<link rel=\"enclosure\" type=\"audio/mpeg\" href=\"http://w/a.mp3\"/>" + PAGE + "</entry>")
            , u"http://w/page"_s, u"http://w/page"_s},
        LinkCase {"AtomLinkWithoutRelIsThePage", atom("<entry><id>1</id><link href=\"http://w/page\"/>"
                "<link rel=\"self\" href=\"http://w/self\"/><link rel=\"replies\" href=\"http://w/replies\"/></entry>")
            , u"http://w/page"_s, u"http://w/page"_s},
        LinkCase {"AtomLinkWithoutHrefIsIgnored", atom("<entry><title>kept</title>" + TORRENT
                + "<link rel=\"alternate\"/><link rel=\"enclosure\" type=\"application/x-bittorrent\"/></entry>")
            , u"http://w/e.torrent"_s, std::nullopt},
        LinkCase {"AtomRelativeToTheDocument", atom("<entry><id>1</id>"
                "<link rel=\"enclosure\" type=\"application/x-bittorrent\" href=\"/download/123.torrent\"/>"
                "<link href=\"page?id=1\"/></entry>")
            , u"http://feeds.example:8080/download/123.torrent"_s, u"http://feeds.example:8080/site/page?id=1"_s},
        LinkCase {"AtomRelativeXmlBases", atom("<entry xml:base=\"entries/\"><id>1</id>"
                "<link rel=\"enclosure\" type=\"application/x-bittorrent\" href=\"1.torrent\"/>"
                "<link xml:base=\"http://other/x/\" href=\"../page\"/></entry>", " xml:base=\"/base/\"")
            , u"http://feeds.example:8080/base/entries/1.torrent"_s, u"http://other/page"_s},
        LinkCase {"AtomLinkTextRelative", atom("<entry><id>1</id><link> /page </link></entry>")
            , u"http://feeds.example:8080/page"_s, u"http://feeds.example:8080/page"_s},
        LinkCase {"AtomAbsoluteLinksStayAsWritten", atom("<entry><id>1</id><link href=\"http://w/a b%41\"/>"
                "<link rel=\"enclosure\" href=\"magnet:?xt=urn:btih:1\"/></entry>", " xml:base=\"http://base/\"")
            , u"magnet:?xt=urn:btih:1"_s, u"http://w/a b%41"_s},
        LinkCase {"RssRelativeToTheDocument", rss("<item><guid>1</guid><link>../page/1</link>"
                "<enclosure type=\"application/x-bittorrent\" url=\"/download/a b.torrent\"/></item>")
            , u"http://feeds.example:8080/download/a%20b.torrent"_s, u"http://feeds.example:8080/page/1"_s},
        LinkCase {"RssUntypedEnclosureRelative", rss("<item><guid>1</guid>"
                "<enclosure url=\"t/1.torrent\"/></item>")
            , u"http://feeds.example:8080/site/t/1.torrent"_s, std::nullopt},
        LinkCase {"RssChannelAndItemXmlBase", "<rss version=\"2.0\"><channel xml:base=\"http://cdn.example/a/\">"
                "<item xml:base=\"b/\"><guid>1</guid><link>page</link></item></channel></rss>"
            , u"http://cdn.example/a/b/page"_s, u"http://cdn.example/a/b/page"_s},
        LinkCase {"RssMagnetLinkStays", rss("<item><guid>1</guid><link> magnet:?xt=urn:btih:2 </link></item>")
            , u"magnet:?xt=urn:btih:2"_s, std::nullopt}
    ), [](const auto &info) { return std::string(info.param.name); });

    TEST(ParserTest, LinksOfADocumentWithoutAWebAddressStayRelative)
    {
        // Neither a missing address nor a file address serves as a base: /page must not turn into
        // a local path.
        for (const QString &url : {QString(), u"file:///tmp/feed.xml"_s})
        {
            const ParsingResult result = parse(rss("<item><guid>1</guid><link>/page</link></item>"), url);
            ASSERT_EQ(result.articles.size(), 1);
            EXPECT_EQ(result.articles.first().text(Article::KeyLink), u"/page"_s);
        }
    }

    // Markup in a title is read as its text: the feed is not dropped for it.
    TEST(AtomParserTest, TitlesOfMarkupAreReadAsText)
    {
        // In a title of type html the XML reader first undoes one level of escaping, which leaves
        // markup as text; then tags are removed and entities read, so an ampersand escaped twice
        // comes out as a single &. Tags vanish without a space, which keeps S01E03 whole. Three
        // spellings of one letter give it three times, and an unknown name stays as written. Under
        // type text the second step is left out, so the b tag remains as text. In xhtml, runs of
        // blanks and line breaks shrink to one space.
        const ParsingResult result = parse(atom(
            "<title type=\"xhtml\">\n  <div xmlns=\"http://www.w3.org/1999/xhtml\">The <b>best</b>\n feed</div>\n</title>"
            "<entry><id>1</id><title type=\"html\"> Show &lt;b&gt;S01E02&lt;/b&gt; &amp;amp; more "
                "S&lt;i&gt;01&lt;/i&gt;E03 &amp;eacute;&amp;#233;&amp;#xE9;&amp;bogus; </title></entry>"
            "<entry><id>2</id><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                "<i>Other</i> <span>show</span></div></title></entry>"
            "<entry><id>3</id><title type=\"text\"> a &lt;b&gt; </title></entry>"));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.title, u"The best feed"_s);
        ASSERT_EQ(result.articles.size(), 3);
        EXPECT_EQ(result.articles.at(2).text(Article::KeyTitle), u"Show S01E02 & more S01E03 \u00e9\u00e9\u00e9&bogus;"_s);
        EXPECT_EQ(result.articles.at(1).text(Article::KeyTitle), u"Other show"_s);
        EXPECT_EQ(result.articles.at(0).text(Article::KeyTitle), u"a <b>"_s);

        // A title of type html with a tag left open ends at it.
        const ParsingResult open = parse(atom("<title type=\"html\">A &lt;b class=\"x</title>"));
        // The text ends inside the b tag, within an attribute; what was read before the tag is
        // kept, and trimmed.
        EXPECT_EQ(open.title, u"A"_s);
    }

    TEST(AtomParserTest, UpdatedDates)
    {
        const QDateTime before = QDateTime::currentDateTime();
        const ParsingResult result = parse(atom(
            "<entry><id>iso</id><updated>2006-01-02T15:04:05.250+01:00</updated></entry>"
            "<entry><id>rfc</id><updated>Mon, 02 Jan 2006 15:04:05 GMT</updated></entry>"));
        ASSERT_EQ(result.articles.size(), 2);

        // 15:04:05.250 at +01:00 is 14:04:05.250 UTC; the milliseconds are kept.
        EXPECT_EQ(result.articles.at(1).value(Article::KeyDate).toDateTime().toUTC()
                , QDateTime(QDate(2006, 1, 2), QTime(14, 4, 5, 250), Qt::UTC));
        // Not ISO 8601: the moment the parse began
        const QDateTime fallback = result.articles.at(0).value(Article::KeyDate).toDateTime();
        // RSS accepts this form of date in pubDate, but an Atom date must be ISO 8601. The
        // substitute is a current time, so it can only be checked against moments taken before and
        // after the parse.
        EXPECT_GE(fallback, before);
        EXPECT_LE(fallback, QDateTime::currentDateTime());
    }

    // The prefix makes no difference: elements bound to the Atom namespace by atom: are read like
    // those of a default namespace.
    TEST(AtomParserTest, PrefixedRootAndFeedTitle)
    {
        const ParsingResult result = parse("<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\">"
                                           "<atom:title>Prefixed</atom:title><atom:entry><atom:id>1</atom:id></atom:entry>"
                                           "</atom:feed>");
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.title, u"Prefixed"_s);
        EXPECT_EQ(ids(result), QStringList {u"1"_s});
    }

    struct InvalidCase
    {
        const char *name;
        QByteArray document;
        // A regular expression for the error
        QString error;
    };

    class ParseErrorTest : public ::testing::TestWithParam<InvalidCase> {};

    TEST_P(ParseErrorTest, ErrorIsReported)
    {
        const ParsingResult result = parse(GetParam().document);
        // The match is not anchored by itself, so a pattern that needs the whole message carries ^
        // and $, while EACUTE only has to occur somewhere. The patterns need some text to match,
        // so a missing error fails.
        EXPECT_TRUE(QRegularExpression(GetParam().error).match(result.error).hasMatch()) << result.error.toStdString();
    }

    // The message has to end with the place of the error. A case fills in a number where the place
    // is known and \d+ where any digits will do.
    const QString LOCATED = uR"(^.+ \(line: %1, column: %2, offset: %3\)\.$)"_s;

    INSTANTIATE_TEST_SUITE_P(Cases, ParseErrorTest, ::testing::Values(
        InvalidCase {"RssWithoutChannel", "<rss version=\"2.0\"><item><title>x</title></item></rss>"
            , u"^Invalid RSS feed\\.$"_s},
        InvalidCase {"UpperCaseRoot", "<RSS><channel><item><title>x</title></item></channel></RSS>", u"^Invalid RSS feed\\.$"_s},
        InvalidCase {"Rdf", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><channel/></rdf:RDF>"
            , u"^Invalid RSS feed\\.$"_s},
        InvalidCase {"Empty", "", LOCATED.arg(u"\\d+"_s, u"\\d+"_s, u"0"_s)},
        InvalidCase {"Truncated", "<rss><channel>\n<item><title>x</title>\n<li", LOCATED.arg(u"3"_s, u"\\d+"_s, u"\\d+"_s)},
        InvalidCase {"ElementInTextOnly", "<rss><channel>\n\n<title>a <b>b</b></title></channel></rss>"
            , LOCATED.arg(u"3"_s, u"\\d+"_s, u"\\d+"_s)},
        InvalidCase {"UndeclaredPrefix", "<rss><channel><x:title>a</x:title></channel></rss>"
            , LOCATED.arg(u"1"_s, u"\\d+"_s, u"\\d+"_s)},
        InvalidCase {"UnknownEntity", "<rss><channel><title>&EACUTE;</title></channel></rss>", u"EACUTE"_s}
    ), [](const auto &info) { return std::string(info.param.name); });

    struct TextCase
    {
        const char *name;
        QByteArray item;
        QString element;
        QString key;
        // ErrorOnUnexpectedElement makes a child element an error; IncludeChildElements takes in
        // its text. The choice has to match how the parser reads that element.
        QXmlStreamReader::ReadElementTextBehaviour behaviour;
        bool trimmed;
    };

    class ItemTextTest : public ::testing::TestWithParam<TextCase> {};

    // An item's texts are what the XML reader's own readElementText() gives,
    // errors and where they are found included.
    TEST_P(ItemTextTest, ReadAsTheXmlReaderReadsThem)
    {
        const TextCase &c = GetParam();
        // The line breaks put the tested element below the first line, so that an error reported
        // with a wrong line or column shows.
        const QByteArray document = rss("\n<item><guid>g</guid>\n" + c.item + "</item><item><guid>h</guid></item>");

        QString expectedText;
        QString expectedError;
        QXmlStreamReader xml {document};
        // Stops at the end of the first item, so that the guid of the second is not taken for the
        // expected text. atEnd() also turns true on an error, which ends the loop.
        while (!xml.atEnd() && !(xml.isEndElement() && (xml.name() == u"item")))
        {
            xml.readNext();
            if (xml.isStartElement() && (xml.name() == c.element))
            {
                expectedText = xml.readElementText(c.behaviour);
                if (c.trimmed)
                    expectedText = expectedText.trimmed();
                if (xml.hasError())
                {
                    // The position is taken at once, before another read could move it, and in the
                    // same form as the parser's message.
                    expectedError = u"%1 (line: %2, column: %3, offset: %4)."_s.arg(xml.errorString())
                            .arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.characterOffset());
                }
                // The last of its name in the item counts, as in the parser.
            }
        }

        const ParsingResult result = parse(document);
        // Both are empty when nothing goes wrong, so this also requires the well-formed cases to
        // pass without an error.
        EXPECT_EQ(result.error, expectedError);
        ASSERT_FALSE(result.articles.isEmpty());
        // last() is the first item, as the order is reversed. It is delivered even when its text
        // broke off in an error, with whatever readElementText() returned then. Comparing
        // QVariants also makes an absent key fail where empty text is expected.
        EXPECT_EQ(result.articles.last().value(c.key), QVariant(expectedText));
    }

    // Comments and processing instructions are passed over, so the guid's pieces join to abc.
    // trimmed() also removes the no-break space at its end and the one written as a reference in
    // author. Description and creator are left untrimmed, and their child elements add their text.
    INSTANTIATE_TEST_SUITE_P(Cases, ItemTextTest, ::testing::Values(
        TextCase {"TitleHoldingAnElement", "<title> a <b>b</b></title>", u"title"_s, Article::KeyTitle
            , QXmlStreamReader::ErrorOnUnexpectedElement, true},
        TextCase {"MagnetLinkHoldingAnElement", "<link> magnet:?x<b/>y</link>", u"link"_s, Article::KeyTorrentURL
            , QXmlStreamReader::ErrorOnUnexpectedElement, true},
        TextCase {"GuidWithCommentAndInstruction", "<guid>\n a<!-- c -->b<?pi x?>c\u00a0</guid>", u"guid"_s
            , Article::KeyId, QXmlStreamReader::ErrorOnUnexpectedElement, true},
        TextCase {"AuthorWithEntities", "<author> &amp; x &lt;&#160;</author>", u"author"_s, Article::KeyAuthor
            , QXmlStreamReader::ErrorOnUnexpectedElement, true},
        TextCase {"DescriptionWithMarkup", "<description> x <p>in <i>deep</i></p><!--c--> <![CDATA[<b>]]> y </description>"
            , u"description"_s, Article::KeyDescription, QXmlStreamReader::IncludeChildElements, false},
        TextCase {"OtherElementWithMarkup", "<dc:creator>\ta<b>c<?pi?></b>&gt; </dc:creator>", u"creator"_s, u"creator"_s
            , QXmlStreamReader::IncludeChildElements, false},
        TextCase {"EmptyTitle", "<title/>", u"title"_s, Article::KeyTitle
            , QXmlStreamReader::ErrorOnUnexpectedElement, true},
        TextCase {"BlankTitle", "<title> \n </title>", u"title"_s, Article::KeyTitle
            , QXmlStreamReader::ErrorOnUnexpectedElement, true}
    ), [](const auto &info) { return std::string(info.param.name); });

    // The document is read a block at a time: its encoding is still found,
    // and characters cut by a block's end still come whole.
    TEST(ParserTest, ReadsEncodingsAndCharactersAcrossBlocks)
    {
        // Besides plain letters it has characters of two, three and four bytes in UTF-8; the last
        // is a surrogate pair in UTF-16. A block can thus end inside a character in more than one
        // way.
        const QString title = u"caf\u00e9 \u4e2d \U0001F600"_s;
        const QString text = u"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><item><title>"_s + title
                + u"</title></item></channel></rss>"_s;
        QStringEncoder utf16 {QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom};
        QStringEncoder utf16LE {QStringEncoder::Utf16LE};
        QStringEncoder utf16BE {QStringEncoder::Utf16BE};
        QStringEncoder utf16BEWithBom {QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom};
        // The encoding has to be found from a byte order mark, from the first bytes, or from the
        // declaration. The document that starts with a line break has neither mark nor
        // declaration, so only the pattern of zero bytes tells that it is UTF-16.
        const QByteArray documents[] {
            text.toUtf8(),
            "\xef\xbb\xbf" + text.toUtf8(),
            QByteArray(utf16.encode(text)),
            // Without a byte order mark, either way round
            QByteArray(utf16LE.encode(text)),
            QByteArray(utf16BE.encode(text)),
            QByteArray(utf16BEWithBom.encode(text)),
            QByteArray(utf16BE.encode(u"\n <rss><channel><item><title>"_s + title + u"</title></item></channel></rss>"_s)),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss version=\"2.0\"><channel><item><title>caf\xe9"
                "</title></item></channel></rss>"
        };
        for (const QByteArray &document : documents)
        {
            const ParsingResult result = parse(document);
            ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            ASSERT_EQ(result.articles.size(), 1);
            // ISO-8859-1 cannot hold the Chinese character or the emoji, so that document has a
            // shorter title. It is picked out by the encoding name in its declaration.
            const QString expected = document.contains("ISO-8859-1") ? u"caf\u00e9"_s : title;
            EXPECT_EQ(result.articles.first().text(Article::KeyTitle), expected);
        }

        // Titles of every length around the blocks' ends
        QByteArray items;
        QStringList expected;
        // The x prefix runs from 0 to 96 characters and starts again, so the multi-byte characters
        // fall at shifting distances from a block's end. There is no guid, so a title is also the
        // id; the number i keeps the ids distinct, or items would be dropped as duplicates. The
        // 600 items have to stay within MaxArticlesPerDocument.
        for (int i = 0; i < 600; ++i)
        {
            const QString itemTitle = QString(i % 97, u'x') + title + QString::number(i);
            items += "<item><title>" + itemTitle.toUtf8() + "</title></item>";
            expected.prepend(itemTitle);
        }
        const ParsingResult result = parse(rss(items));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(ids(result), expected);
    }

    TEST(ParseErrorTest, ArticlesBeforeTheErrorAreDelivered)
    {
        Parser parser {QString()};
        // The error lies in the title of item 2, after its guid: item 2 has an id by then and is
        // delivered, while item 3 is not reached.
        const ParsingResult failed = parse(parser, rss("<title>T</title><item><guid>1</guid></item>"
                                                       "<item><guid>2</guid><title>x<b/></title></item>"
                                                       "<item><guid>3</guid></item>"));
        EXPECT_FALSE(failed.error.isEmpty());
        EXPECT_EQ(failed.title, u"T"_s);
        EXPECT_EQ(ids(failed), (QStringList {u"2"_s, u"1"_s}));

        // The failure leaves nothing behind.
        const ParsingResult next = parse(parser, rss("<item><guid>4</guid></item>"));
        EXPECT_TRUE(next.error.isEmpty());
        EXPECT_EQ(ids(next), QStringList {u"4"_s});
        // This document has no title, so the one read before the failure is kept, as it is after a
        // document without an error.
        EXPECT_EQ(next.title, u"T"_s);
    }

    TEST(ParseErrorTest, EntitiesAreNeitherFetchedNorExpandedWithoutBound)
    {
        // Each level multiplies by ten: a million characters at the top.
        const ParsingResult expanded = parse(
            "<?xml version=\"1.0\"?><!DOCTYPE rss ["
            "<!ENTITY a \"aaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
            "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
            "]><rss><channel><title>&f;</title><item><title>&f;</title></item></channel></rss>");
        // The levels hold 10, 100, 1000, 10000, 100000 and 1000000 characters. The document has to
        // fail, and the title must stay below a tenth of the full expansion.
        EXPECT_FALSE(expanded.error.isEmpty());
        EXPECT_LT(expanded.title.size(), 100000);

        const ParsingResult external = parse(
            "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///proc/self/status\">]>"
            "<rss><channel><title>[&x;]</title></channel></rss>");
        // The text of the named file contains Pid on Linux. Only the absence of that text is
        // checked; whether the reference gives an error or nothing is left open.
        EXPECT_FALSE(external.title.contains(u"Pid"_s)) << external.title.toStdString();
    }

    struct EntityCase
    {
        const char *name;
        QByteArray reference;
        QString expected;
    };

    class HtmlEntityTest : public ::testing::TestWithParam<EntityCase> {};

    TEST_P(HtmlEntityTest, UndeclaredHtmlEntitiesResolve)
    {
        // The brackets show that the text around the reference survives and that nothing is added
        // or lost beside it.
        const ParsingResult result = parse(rss("<title>[" + GetParam().reference + "]</title>"));
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.title, u'[' + GetParam().expected + u']');
    }

    // Names differ by case: Eacute and eacute are two letters, and Yuml lies outside Latin-1 at
    // U+0178. lang and rang have the code points of HTML 4.01, U+2329 and U+232A, not those that
    // later versions give them. XmlOwn covers the five names that XML itself defines.
    INSTANTIATE_TEST_SUITE_P(Cases, HtmlEntityTest, ::testing::Values(
        EntityCase {"NoBreakSpace", "&nbsp;", QString(QChar(0x00A0))},
        EntityCase {"UpperCaseEacute", "&Eacute;", QString(QChar(0x00C9))},
        EntityCase {"LowerCaseEacute", "&eacute;", QString(QChar(0x00E9))},
        EntityCase {"Yuml", "&yuml;&Yuml;", QString(QChar(0x00FF)) + QChar(0x0178)},
        EntityCase {"AngleBrackets", "&lang;&rang;", QString(QChar(0x2329)) + QChar(0x232A)},
        EntityCase {"GreekAndSymbols", "&Omega;&sigmaf;&thetasym;&fnof;", u"\u03A9\u03C2\u03D1\u0192"_s},
        EntityCase {"Arrows", "&larr;&crarr;&hArr;", u"\u2190\u21B5\u21D4"_s},
        EntityCase {"Special", "&euro;&hellip;&mdash;&zwj;&OElig;", u"\u20AC\u2026\u2014\u200D\u0152"_s},
        EntityCase {"LastOfTheTable", "&diams;&sdot;&loz;", u"\u2666\u22C5\u25CA"_s},
        EntityCase {"XmlOwn", "&quot;&amp;&lt;&gt;&apos;", u"\"&<>'"_s}
    ), [](const auto &info) { return std::string(info.param.name); });

    // An unknown name in the XML itself makes the document an error instead of passing through as
    // text. Inside an Atom title of type html, by contrast, an unknown name stays as written.
    TEST(HtmlEntityTest, NamesOutsideHtml401AreNotResolved)
    {
        // Later HTML versions have these; the feed is refused as it stands.
        for (const QByteArray &reference : {QByteArray("&EACUTE;"), QByteArray("&bigstar;"), QByteArray("&Tab;")})
            EXPECT_FALSE(parse(rss("<title>" + reference + "</title>")).error.isEmpty()) << reference.toStdString();
    }
}
