/*
 * Checks a single download rule without a running downloader: its defaults, its JSON and older
 * dictionary forms, and its verdict on articles. Articles are plain hashes with a title and
 * sometimes a date. Two entry points are exercised: matches() answers without changing the rule,
 * while accepts() also records the date of the article. Tables of cases cover the expression
 * syntax, episode filters, size bounds and the waiting period after a match. Several tests depend
 * on the regex mode being set before the expressions, because the mode decides how a text is
 * split.
 */
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "rss/article.h"
#include "rss/autodownloadrule.h"
#include "support/printers.h"
#include "torrent/addtorrentparams.h"

using namespace Qt::Literals::StringLiterals;
using RSS::AutoDownloadRule;

namespace
{
    // An invalid date leaves the key out altogether, so the default argument gives an article
    // without a date.
    QVariantHash article(const QString &title, const QDateTime &date = {})
    {
        QVariantHash data {{RSS::Article::KeyTitle, title}};
        if (date.isValid())
            data.insert(RSS::Article::KeyDate, date);
        return data;
    }

    // All dates fall in March 2024, so a case needs to name just the day and time.
    QDateTime utc(const int day, const int hour, const int minute = 0, const int second = 0)
    {
        return {QDate(2024, 3, day), QTime(hour, minute, second), Qt::UTC};
    }
}

TEST(AutoDownloadRuleTest, DefaultsAndTheirJsonForm)
{
    const AutoDownloadRule rule {u"Show"_s};
    EXPECT_EQ(rule.name(), u"Show"_s);
    EXPECT_TRUE(rule.isEnabled());
    EXPECT_EQ(rule.priority(), 0);
    EXPECT_FALSE(rule.useRegex());
    EXPECT_FALSE(rule.useSmartFilter());
    EXPECT_EQ(rule.ignoreDays(), 0);
    EXPECT_FALSE(rule.lastMatch().isValid());
    EXPECT_EQ(rule.addTorrentParams(), BitTorrent::AddTorrentParams());

    const QJsonObject json = rule.toJsonObject();
    EXPECT_EQ(json.size(), 16);
    // The name is not part of the object because the rules file uses it as the key under which the
    // object is stored.
    EXPECT_FALSE(json.contains(u"name"_s));
    EXPECT_EQ(json.value(u"lastMatch"_s), QJsonValue(u""_s));
    // Options that are not set are written as null. A key that is absent would give an undefined
    // value, for which isNull() is false, so this also proves that the key exists.
    EXPECT_TRUE(json.value(u"addPaused"_s).isNull());
    EXPECT_TRUE(json.value(u"torrentContentLayout"_s).isNull());
    EXPECT_EQ(json.value(u"affectedFeeds"_s), QJsonArray());
    EXPECT_TRUE(json.value(u"torrentParams"_s).isObject());
}

TEST(AutoDownloadRuleTest, ExpressionListsAreSplitByMode)
{
    struct Case { bool regex; QString text; QString joined; };
    const Case cases[] = {
        {false, u"one|two"_s, u"one|two"_s},
        {false, u"one||two"_s, u"one||two"_s},
        {false, u""_s, u""_s},
        {true, u"one|two"_s, u"one|two"_s},
    };
    for (const Case &c : cases)
    {
        AutoDownloadRule rule;
        // The mode has to be set before the text: it is the mode in force at that moment that
        // decides whether "|" splits the text into separate expressions.
        rule.setUseRegex(c.regex);
        rule.setMustContain(c.text);
        EXPECT_EQ(rule.mustContain(), c.joined) << c.text.toStdString();
    }

    // A rule split in wildcard mode reads back in regex mode as one expression.
    AutoDownloadRule rule;
    rule.setMustContain(u"alpha|beta"_s);
    rule.setUseRegex(true);
    EXPECT_TRUE(rule.matches(article(u"alpha"_s)));
    const AutoDownloadRule reread = AutoDownloadRule::fromJsonObject(rule.toJsonObject(), u"r"_s);
    EXPECT_TRUE(reread.matches(article(u"alpha"_s)));
    EXPECT_EQ(reread.mustContain(), u"alpha|beta"_s);
    EXPECT_FALSE(reread.matches(article(u"gamma"_s)));
}

TEST(AutoDownloadRuleTest, CopiesShareUntilChangedAndEqualityIgnoresEpisodes)
{
    AutoDownloadRule original {u"Show"_s};
    original.setMustContain(u"one"_s);
    AutoDownloadRule copy = original;
    EXPECT_EQ(copy, original);
    // Setting a value on the copy must detach it from the data it shares, or the original would
    // change too.
    copy.setMustContain(u"two"_s);
    EXPECT_EQ(original.mustContain(), u"one"_s);
    EXPECT_NE(copy, original);

    AutoDownloadRule taken = original;
    // Episodes are left out of the comparison. The downloader relies on this when it treats a rule
    // that differs in nothing else as unchanged.
    taken.setPreviouslyMatchedEpisodes({u"1x5"_s});
    EXPECT_EQ(taken, original);
}

TEST(AutoDownloadRuleTest, JsonRoundTripKeepsLastMatchToTheSecond)
{
    AutoDownloadRule rule {u"Show"_s};
    rule.setPriority(3);
    rule.setFeedURLs({u"http://a/feed"_s, u"http://b/feed"_s});
    rule.setIgnoreDays(2);
    rule.setUseSmartFilter(true);
    rule.setPreviouslyMatchedEpisodes({u"1x5"_s});
    BitTorrent::AddTorrentParams params;
    params.category = u"tv"_s;
    params.savePath = Path(u"/downloads/tv"_s);
    params.addStopped = true;
    rule.setAddTorrentParams(params);

    rule.setLastMatch(utc(1, 12, 0, 30));
    const AutoDownloadRule whole = AutoDownloadRule::fromJsonObject(rule.toJsonObject(), u"Show"_s);
    EXPECT_EQ(whole, rule);
    // Checked apart from the comparison above, which would not notice if the episodes were lost.
    EXPECT_EQ(whole.previouslyMatchedEpisodes(), QStringList {u"1x5"_s});
    EXPECT_EQ(rule.toJsonObject().value(u"lastMatch"_s).toString(), u"01 Mar 2024 12:00:30 +0000"_s);

    // The stored text ends at the seconds, so 12:00:30.250 comes back as 12:00:30. The reread rule
    // is therefore unequal, although nothing but a quarter of a second differs.
    rule.setLastMatch(utc(1, 12, 0, 30).addMSecs(250));
    const AutoDownloadRule cut = AutoDownloadRule::fromJsonObject(rule.toJsonObject(), u"Show"_s);
    EXPECT_NE(cut, rule);
    EXPECT_EQ(cut.lastMatch(), utc(1, 12, 0, 30));
}

TEST(AutoDownloadRuleTest, ReadsTheOlderTopLevelOptions)
{
    struct Case { QByteArray json; Path savePath; std::optional<bool> stopped; std::optional<bool> autoTMM;
            std::optional<BitTorrent::TorrentContentLayout> layout; QString category; QStringList feeds; };
    using Layout = BitTorrent::TorrentContentLayout;
    // In the first row, a save path also switches automatic management off. In the second,
    // addPaused holds the number 1, which is no boolean and is ignored, and a single feed given as
    // text becomes a list of one. An unknown layout name falls back to Original without consulting
    // createSubfolder, while an empty one leaves the layout unset. Once torrentParams is present,
    // the older options beside it are ignored, so "/b" wins over "/ignored".
    const Case cases[] = {
        {R"({"savePath": "/a", "addPaused": true, "createSubfolder": false})", Path(u"/a"_s), true, false, Layout::NoSubfolder, {}, {}},
        {R"({"addPaused": 1, "createSubfolder": true, "affectedFeeds": "http://f"})", {}, std::nullopt, std::nullopt, Layout::Original, {}, {u"http://f"_s}},
        {R"({"torrentContentLayout": "Subfolder", "assignedCategory": "tv"})", {}, std::nullopt, std::nullopt, Layout::Subfolder, u"tv"_s, {}},
        {R"({"torrentContentLayout": "Bogus", "createSubfolder": false})", {}, std::nullopt, std::nullopt, Layout::Original, {}, {}},
        {R"({"torrentContentLayout": ""})", {}, std::nullopt, std::nullopt, std::nullopt, {}, {}},
        {R"({"savePath": "/ignored", "torrentParams": {"save_path": "/b", "category": "c"}})", Path(u"/b"_s), std::nullopt, std::nullopt, std::nullopt, u"c"_s, {}},
    };
    for (const Case &c : cases)
    {
        const AutoDownloadRule rule = AutoDownloadRule::fromJsonObject(QJsonDocument::fromJson(c.json).object(), u"r"_s);
        const BitTorrent::AddTorrentParams params = rule.addTorrentParams();
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(params.savePath, c.savePath);
        EXPECT_EQ(params.addStopped, c.stopped);
        EXPECT_EQ(params.useAutoTMM, c.autoTMM);
        EXPECT_EQ(params.contentLayout, c.layout);
        EXPECT_EQ(params.category, c.category);
        EXPECT_EQ(rule.feedURLs(), c.feeds);
    }

    // Without a second argument the name is taken from the object itself.
    const AutoDownloadRule named = AutoDownloadRule::fromJsonObject(QJsonObject {{u"name"_s, u"inside"_s}});
    EXPECT_EQ(named.name(), u"inside"_s);
}

TEST(AutoDownloadRuleTest, LegacyDictionaries)
{
    const AutoDownloadRule bare = AutoDownloadRule::fromLegacyDict({{u"name"_s, u"Old"_s}});
    EXPECT_EQ(bare.name(), u"Old"_s);
    // An old rule without an "enabled" entry is read as switched off, unlike a newly made rule,
    // which starts enabled.
    EXPECT_FALSE(bare.isEnabled());
    EXPECT_FALSE(bare.useRegex());
    EXPECT_TRUE(bare.feedURLs().isEmpty());
    EXPECT_EQ(bare.addTorrentParams(), BitTorrent::AddTorrentParams());

    struct Case { QVariant addPaused; std::optional<bool> stopped; };
    // The old option is a number with three meanings: 0 leaves the choice to the defaults, 1 adds
    // the torrent stopped and 2 adds it started. Null and numbers outside that range, such as 3,
    // count as 0.
    const Case cases[] = {{0, std::nullopt}, {QVariant(), std::nullopt}, {1, true}, {2, false}, {3, std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(AutoDownloadRule::fromLegacyDict({{u"add_paused"_s, c.addPaused}}).addTorrentParams().addStopped, c.stopped);

    const AutoDownloadRule full = AutoDownloadRule::fromLegacyDict({
        {u"name"_s, u"Full"_s}, {u"save_path"_s, u"/tv"_s}, {u"category_assigned"_s, u"cat"_s},
        {u"use_regex"_s, true}, {u"must_contain"_s, u"a|b"_s}, {u"must_not_contain"_s, u"c"_s},
        {u"episode_filter"_s, u"1x2;"_s}, {u"affected_feeds"_s, QStringList {u"http://f"_s}},
        {u"enabled"_s, true}, {u"last_match"_s, utc(1, 12)}, {u"ignore_days"_s, 4}});
    EXPECT_EQ(full.addTorrentParams().savePath, Path(u"/tv"_s));
    // As in the older JSON form, a save path of its own turns automatic management off.
    EXPECT_EQ(full.addTorrentParams().useAutoTMM, false);
    EXPECT_EQ(full.addTorrentParams().category, u"cat"_s);
    EXPECT_TRUE(full.useRegex());
    // The date has to lie beyond the waiting period: the last match on 1 March at 12:00 plus 4
    // days gives 5 March at 12:00, and the article is from 9 March. The two refusals that follow
    // thus come from the episode and from the excluded "c", not from the date.
    EXPECT_TRUE(full.matches(article(u"b S01E02"_s, utc(9, 0))));
    EXPECT_FALSE(full.matches(article(u"b S01E03"_s, utc(9, 0))));
    EXPECT_FALSE(full.matches(article(u"c S01E02"_s, utc(9, 0))));
    EXPECT_EQ(full.episodeFilter(), u"1x2;"_s);
    EXPECT_EQ(full.feedURLs(), QStringList {u"http://f"_s});
    EXPECT_TRUE(full.isEnabled());
    EXPECT_EQ(full.lastMatch(), utc(1, 12));
    EXPECT_EQ(full.ignoreDays(), 4);
    EXPECT_EQ(full.priority(), 0);
    EXPECT_FALSE(full.useSmartFilter());

    // Without use_regex the text is split at "|", and either part is enough for a match.
    AutoDownloadRule split = AutoDownloadRule::fromLegacyDict({{u"must_contain"_s, u"a|b"_s}});
    EXPECT_TRUE(split.matches(article(u"just b"_s)));
}

namespace
{
    // The cases below fill the members by position, so changing their order would change the
    // meaning of each row.
    struct MatchCase
    {
        bool regex;
        QString mustContain;
        QString mustNotContain;
        QString episodeFilter;
        QString title;
        bool expected;
    };

    // GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
    // MatchCase. Without it, a failed case would be shown as raw bytes.
    void PrintTo(const MatchCase &c, std::ostream *os)
    {
        *os << c.mustContain.toStdString() << " / " << c.mustNotContain.toStdString() << " / "
            << c.episodeFilter.toStdString() << " on " << c.title.toStdString();
    }

    class RuleMatchingTest : public ::testing::TestWithParam<MatchCase> {};

    TEST_P(RuleMatchingTest, Matches)
    {
        // The mode goes in first, as the expressions are split according to it.
        const MatchCase &c = GetParam();
        AutoDownloadRule rule;
        rule.setUseRegex(c.regex);
        rule.setMustContain(c.mustContain);
        rule.setMustNotContain(c.mustNotContain);
        rule.setEpisodeFilter(c.episodeFilter);
        EXPECT_EQ(rule.matches(article(c.title)), c.expected);
        // No side effects on the definition: asking again gives the same.
        EXPECT_EQ(rule.matches(article(c.title)), c.expected);
    }

    // In wildcard mode the words of an expression may appear in any order, but all have to be
    // there. "*" runs across spaces but not across "/", and a dot is a plain dot. The empty part
    // in "cam|" matches everything, so as an exclusion it refuses each title. A regular expression
    // that does not compile matches nothing: as a requirement it refuses the title, as an
    // exclusion it lets it pass.
    INSTANTIATE_TEST_SUITE_P(Expressions, RuleMatchingTest, ::testing::Values(
        MatchCase {false, {}, {}, {}, u"anything"_s, true},
        MatchCase {false, u"show 1080p"_s, {}, {}, u"1080p of the Show"_s, true},
        MatchCase {false, u"show 1080p"_s, {}, {}, u"The Show 720p"_s, false},
        MatchCase {false, u"sh*w"_s, {}, {}, u"shiny new w"_s, true},
        MatchCase {false, u"sh*w"_s, {}, {}, u"sh/w"_s, false},
        MatchCase {false, u"sh?w"_s, {}, {}, u"SHOW"_s, true},
        MatchCase {false, u"alpha|beta"_s, {}, {}, u"beta"_s, true},
        MatchCase {false, {}, u"cam|ts"_s, {}, u"Show TS"_s, false},
        MatchCase {false, {}, u"cam|ts"_s, {}, u"Show HD"_s, true},
        MatchCase {false, {}, u"cam|"_s, {}, u"Show HD"_s, false},
        MatchCase {false, u"a.b"_s, {}, {}, u"axb"_s, false},
        MatchCase {true, u"^show\\s+s\\d+"_s, {}, {}, u"Show S01"_s, true},
        MatchCase {true, u"(unclosed"_s, {}, {}, u"(unclosed"_s, false},
        MatchCase {true, {}, u"(unclosed"_s, {}, u"(unclosed"_s, true},
        // Catastrophic backtracking ends at the bound as no match.
        MatchCase {true, u"^(a+)+$"_s, {}, {}, QString(40, u'a') + u'b', false}));

    // A filter is a season, "x" and a list of entries, each closed by ";", so "1x2" without one
    // matches nothing. In "1x2;3;" the season also holds for episode 3. The range "1x3-5;"
    // includes both ends, and a reversed one is empty. "1x10-;" is open: it takes episode 10
    // onwards and later seasons too, hence S02E01. A leading zero in the season counts for the "x"
    // form, so "01x2;" takes 01x02 but not 1x02. Entries that are no usable number match nothing,
    // even a title with the same text.
    INSTANTIATE_TEST_SUITE_P(EpisodeFilter, RuleMatchingTest, ::testing::Values(
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show S01E02"_s, true},
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show s1 e2"_s, true},
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show S1.E2"_s, true},
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show 1x02"_s, true},
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show S01E12"_s, false},
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show S01E021"_s, false},
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show S11E02"_s, true},
        MatchCase {false, {}, {}, u"1X2;"_s, u"Show S01E02"_s, true},
        MatchCase {false, {}, {}, u"01x2;"_s, u"Show S01E02"_s, true},
        MatchCase {false, {}, {}, u"01x2;"_s, u"Show 01x02"_s, true},
        MatchCase {false, {}, {}, u"01x2;"_s, u"Show 1x02"_s, false},
        MatchCase {false, {}, {}, u"1x3-5;"_s, u"Show S01E04"_s, true},
        MatchCase {false, {}, {}, u"1x3-5;"_s, u"Show 1x05"_s, true},
        MatchCase {false, {}, {}, u"1x3-5;"_s, u"Show S01E06"_s, false},
        MatchCase {false, {}, {}, u"1x3-5;"_s, u"Show S02E04"_s, false},
        MatchCase {false, {}, {}, u"1x5-3;"_s, u"Show S01E04"_s, false},
        MatchCase {false, {}, {}, u"1x10-;"_s, u"Show S01E10"_s, true},
        MatchCase {false, {}, {}, u"1x10-;"_s, u"Show S02E01"_s, true},
        MatchCase {false, {}, {}, u"1x10-;"_s, u"Show S01E09"_s, false},
        MatchCase {false, {}, {}, u"1x2;3;"_s, u"Show S01E03"_s, true},
        MatchCase {false, {}, {}, u"1x2"_s, u"Show S01E02"_s, false},
        // Episode text is escaped: a pattern in the list stands for itself.
        MatchCase {false, {}, {}, u"1x2|.*;"_s, u"Show S01E07"_s, false},
        // Single episodes are compared as numbers, with every episode the title names.
        MatchCase {false, {}, {}, u"1x2;"_s, u"Show S01E002"_s, true},
        MatchCase {false, {}, {}, u"1x20;"_s, u"Show S01E2"_s, false},
        MatchCase {false, {}, {}, u"1x3;"_s, u"Show S01E02 S01E03"_s, true},
        MatchCase {false, {}, {}, u"1xabc;"_s, u"Show S01Eabc"_s, false},
        MatchCase {false, {}, {}, u"1x99999999999;"_s, u"Show S01E99999999999"_s, false}));

    // Settings at the start of a rule's own expression could lift the bounds
    // of the program's: such an expression never runs.
    INSTANTIATE_TEST_SUITE_P(StartSettings, RuleMatchingTest, ::testing::Values(
        MatchCase {true, u"(*UTF)show"_s, {}, {}, u"show"_s, false},
        MatchCase {true, u"(*LIMIT_MATCH=10000000)^(a+)+$"_s, {}, {}, QString(40, u'a') + u'b', false},
        MatchCase {true, {}, u"(*NO_JIT)cam"_s, {}, u"cam"_s, true},
        MatchCase {true, u"show(*ACCEPT)"_s, {}, {}, u"show"_s, true}));

    TEST(AutoDownloadRuleTest, BoundsOfOneRule)
    {
        // Joins numbered copies of a piece, so repeated("%1;", 3) gives "0;1;2;".
        const auto repeated = [](const QString &piece, const int count)
        {
            QString text;
            for (int i = 0; i < count; ++i)
                text += piece.arg(i);
            return text;
        };
        struct Case { bool regex; QString mustContain; QString mustNotContain; QString episodeFilter; bool ok; };
        // The limit is 1000 entries. Episodes have their own count, while words to contain and not
        // to contain are added up: 600 + 400 passes and 600 + 401 does not. Empty parts between
        // "|" count as well, so 1000 words each followed by "|" make 1001. A regular expression is
        // one entry however many words it has, but settings at its start are refused. In wildcard
        // mode the same characters are plain text and pass.
        const Case cases[] = {
            {false, {}, {}, u"1x"_s + repeated(u"%1;"_s, 1000), true},
            {false, {}, {}, u"1x"_s + repeated(u"%1;"_s, 1001), false},
            {false, {}, {}, u"1x"_s + QString(5000, u';'), false},
            {false, repeated(u"w%1 "_s, 600), repeated(u"v%1 "_s, 400), {}, true},
            {false, repeated(u"w%1 "_s, 600), repeated(u"v%1 "_s, 401), {}, false},
            {false, repeated(u"w%1|"_s, 1000), {}, {}, false},
            {false, QString(1001, u'|'), {}, {}, false},
            {true, repeated(u"w%1 "_s, 5000), {}, {}, true},
            {true, u"(*LIMIT_MATCH=100000000)a"_s, {}, {}, false},
            {true, {}, u"(*UCP)a"_s, {}, false},
            {false, u"(*UCP)a"_s, {}, {}, true},
        };
        for (const Case &c : cases)
        {
            AutoDownloadRule rule;
            rule.setUseRegex(c.regex);
            rule.setMustContain(c.mustContain);
            rule.setMustNotContain(c.mustNotContain);
            rule.setEpisodeFilter(c.episodeFilter);
            const nonstd::expected<void, QString> bounds = rule.checkBounds();
            EXPECT_EQ(bounds.has_value(), c.ok) << c.mustContain.left(40).toStdString()
                    << " / " << c.mustNotContain.left(40).toStdString() << " / " << c.episodeFilter.left(40).toStdString();
            if (!bounds)
            {
                // A refusal has to come with a reason, so the caller has something to show.
                EXPECT_FALSE(bounds.error().isEmpty());
            }
        }
    }

    TEST(AutoDownloadRuleTest, IgnoreDaysWindow)
    {
        struct Case { int days; QDateTime articleDate; bool expected; };
        // The last match is on 1 March at 12:00, so two days end on 3 March at 12:00: an article
        // of exactly that moment passes and one a second older does not. While the period applies,
        // an article without a date is refused. Zero and negative numbers turn it off. The largest
        // int stands for almost 5.9 million years, so an article 5000 years ahead is still too
        // early, and the sum must not overflow into the past.
        const Case cases[] = {
            {2, utc(3, 12), true},
            {2, utc(3, 11, 59, 59), false},
            {2, {}, false},
            {0, utc(1, 13), true},
            {-3, utc(1, 13), true},
            {std::numeric_limits<int>::max(), utc(3, 12).addYears(5000), false},
        };
        for (const Case &c : cases)
        {
            AutoDownloadRule rule;
            rule.setLastMatch(utc(1, 12));
            rule.setIgnoreDays(c.days);
            EXPECT_EQ(rule.matches(article(u"t"_s, c.articleDate)), c.expected) << c.days;
        }
    }

    TEST(AutoDownloadRuleTest, AcceptsRecordsTheArticleDate)
    {
        AutoDownloadRule rule {u"r"_s};
        // The copy is taken before the match to show that recording a date does not reach rules
        // that shared the same data.
        const AutoDownloadRule before = rule;
        EXPECT_TRUE(rule.accepts(article(u"Show S01E05"_s, utc(4, 8))));
        // The date stored is that of the article and not the current time, so the waiting period
        // counts from publication.
        EXPECT_EQ(rule.lastMatch(), utc(4, 8));
        // Episodes are recorded for the smart filter, which is off here, so a title that names one
        // leaves the list empty.
        EXPECT_TRUE(rule.previouslyMatchedEpisodes().isEmpty());
        EXPECT_FALSE(before.lastMatch().isValid());

        rule.setMustContain(u"other"_s);
        EXPECT_FALSE(rule.accepts(article(u"Show"_s, utc(5, 8))));
        // A refused article must not move the date, although it is a day newer than the one
        // recorded.
        EXPECT_EQ(rule.lastMatch(), utc(4, 8));
    }
}
