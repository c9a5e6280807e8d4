/*
 * Decides whether an RSS article fits an automatic download rule, records what was accepted, and
 * converts rules to and from JSON and an older dictionary form. matches() and accepts() both lead
 * to matchesArticle(), which checks the ignore window, the two expression lists, the episode
 * filter and the smart filter, and stops at the first refusal. Copies of a rule share one
 * AutoDownloadRuleFields record until a non-const method detaches it, while const matching writes
 * only its mutable working fields. The smart filter leaves episode ids in pendingEpisodes, and
 * acceptsArticle() moves them to the lasting list once the whole rule has accepted.
 */
#include "autodownloadrule.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSharedData>

#include "core/enum.h"
#include "core/string.h"
#include "rss/article.h"
#include "rss/autodownloader.h"
#include "rss/boundedregex.h"
#include "torrent/addtorrentparams.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // These keys are the stored format of a rule. Changing one makes rules saved earlier fall back
    // to the default for that value.
    const QString S_NAME = u"name"_s;
    const QString S_ENABLED = u"enabled"_s;
    const QString S_PRIORITY = u"priority"_s;
    const QString S_USE_REGEX = u"useRegex"_s;
    const QString S_MUST_CONTAIN = u"mustContain"_s;
    const QString S_MUST_NOT_CONTAIN = u"mustNotContain"_s;
    const QString S_EPISODE_FILTER = u"episodeFilter"_s;
    const QString S_AFFECTED_FEEDS = u"affectedFeeds"_s;
    const QString S_LAST_MATCH = u"lastMatch"_s;
    const QString S_IGNORE_DAYS = u"ignoreDays"_s;
    const QString S_SMART_FILTER = u"smartFilter"_s;
    const QString S_PREVIOUSLY_MATCHED = u"previouslyMatchedEpisodes"_s;
    const QString S_ADD_PAUSED = u"addPaused"_s;
    const QString S_CONTENT_LAYOUT = u"torrentContentLayout"_s;
    const QString S_SAVE_PATH = u"savePath"_s;
    const QString S_ASSIGNED_CATEGORY = u"assignedCategory"_s;
    const QString S_TORRENT_PARAMS = u"torrentParams"_s;
    // Older rule files only
    const QString S_CREATE_SUBFOLDER = u"createSubfolder"_s;

    // Keeps "not set" apart from false: null, a missing key or a value of another type gives
    // nullopt.
    std::optional<bool> toOptionalBool(const QJsonValue &jsonVal)
    {
        if (jsonVal.isBool())
            return jsonVal.toBool();
        return std::nullopt;
    }

    // An unset option becomes JSON null, which toOptionalBool() reads back as unset.
    QJsonValue toJsonValue(const std::optional<bool> &value)
    {
        return value ? QJsonValue(*value) : QJsonValue();
    }

    // Accepts a lone string as a list of one. A missing value, or one that is neither string nor
    // array, gives an empty list, and an array element that is no string becomes an empty string.
    QStringList textListFromJson(const QJsonValue &jsonVal)
    {
        if (jsonVal.isString())
            return {jsonVal.toString()};

        QStringList result;
        for (const QJsonValue &element : jsonVal.toArray())
            result.append(element.toString());
        return result;
    }

    // A number, or 0 for what is none or lies outside the 32-bit range.
    int toIntOrZero(const QString &text)
    {
        return Utils::String::parseInt(text).value_or(0);
    }

    QString joinWithBar(const QStringList &list)
    {
        return list.join(u'|');
    }
}

// The record behind a rule. Setters reach it through the non-const m_dataPtr, which detaches
// first, so other copies keep their values. The mutable fields are written by const methods
// without detaching or locking, so copies that share a record must not be matched in two threads
// at once.
struct RSS::AutoDownloadRuleFields : public QSharedData
{
    QString name;
    bool enabled = true;
    int priority = 0;
    // Alternatives: one matching expression is enough. An empty list sets no condition.
    QStringList mustContain;
    QStringList mustNotContain;
    // A season, "x", then parts that each end in ";", such as "2x5;8-10;12-;" for episode 5,
    // episodes 8 to 10, and everything from episode 12 on.
    QString episodeFilter;
    QStringList feedURLs;
    bool useRegex = false;
    int ignoreDays = 0;
    // The date of the article accepted last, invalid until there is one. The ignoreDays window
    // starts here.
    QDateTime lastMatch;
    BitTorrent::AddTorrentParams addTorrentParams;
    bool smartFilter = false;
    // Ids from episodeIdFromTitle(), such as "1x5", and the same with "-REPACK" or "-PROPER"
    // appended for a repeated release that was taken.
    QStringList previouslyMatchedEpisodes;

    // Working state of the matching, shared by the copies of one record
    mutable QStringList pendingEpisodes;
    // Compiled expressions by their source text. A detached record starts with a copy of them, so
    // a changed copy need not compile everything again.
    mutable QHash<QString, QRegularExpression> expressionCache;
};

// The record is created here, and as no move operations are declared, moving a rule copies it.
// m_dataPtr is therefore never null, and the methods use it unchecked.
RSS::AutoDownloadRule::AutoDownloadRule(const QString &name)
    : m_dataPtr {new AutoDownloadRuleFields}
{
    setName(name);
}

// Defaulted here and not in the header, because QSharedDataPointer needs the complete
// AutoDownloadRuleFields to copy or delete it.
RSS::AutoDownloadRule::AutoDownloadRule(const AutoDownloadRule &other) = default;
RSS::AutoDownloadRule &RSS::AutoDownloadRule::operator=(const AutoDownloadRule &other) = default;
RSS::AutoDownloadRule::~AutoDownloadRule() = default;

QRegularExpression RSS::AutoDownloadRule::cachedExpression(const QString &expression, const bool isRegex) const
{
    // The text alone is the key: the setters that could change its meaning
    // empty the cache.
    QHash<QString, QRegularExpression> &cache = m_dataPtr->expressionCache;
    if (const auto it = cache.constFind(expression); it != cache.cend())
        return it.value();

    const QString pattern = isRegex ? expression : Utils::String::wildcardToRegexPattern(expression);
    const QRegularExpression compiled = Private::BoundedRegex::compile(pattern);
    // A full cache evicts nothing: the expressions already in it stay, and further ones are
    // compiled on each call.
    if (cache.size() < MaxCachedExpressions)
        cache.insert(expression, compiled);
    return compiled;
}

bool RSS::AutoDownloadRule::matchesTitleExpression(const QString &title, const QString &expression) const
{
    // An empty expression fits every title, as an empty branch of a regular expression does.
    // "foo|" as must-contain text thus accepts any title, and as must-not-contain text refuses
    // any.
    if (expression.isEmpty())
        return true;

    if (m_dataPtr->useRegex)
        return cachedExpression(expression, true).match(title).hasMatch();

    // In wildcard mode every word has to match, each on its own, so their order in the title does
    // not matter. "foo bar|baz" reads as (foo and bar) or baz.
    static const QRegularExpression whitespace {u"\\s+"_s};
    const QStringList words = expression.split(whitespace, Qt::SkipEmptyParts);
    return std::all_of(words.cbegin(), words.cend(), [this, &title](const QString &word)
    {
        return cachedExpression(word, false).match(title).hasMatch();
    });
}

bool RSS::AutoDownloadRule::matchesMustContain(const QString &title) const
{
    const QStringList &list = m_dataPtr->mustContain;
    if (list.isEmpty())
        return true;

    return std::any_of(list.cbegin(), list.cend(), [this, &title](const QString &expression)
    {
        return matchesTitleExpression(title, expression);
    });
}

bool RSS::AutoDownloadRule::matchesMustNotContain(const QString &title) const
{
    const QStringList &list = m_dataPtr->mustNotContain;
    // Without expressions nothing is forbidden. Otherwise one matching expression is enough to
    // refuse the title.
    if (list.isEmpty())
        return true;

    return std::none_of(list.cbegin(), list.cend(), [this, &title](const QString &expression)
    {
        return matchesTitleExpression(title, expression);
    });
}

// Collects every episode number the title gives for this season, so a title naming several
// episodes can satisfy a filter for any of them. For season 2, "show 2x05 2x06" gives 5 and 6.
QList<int> RSS::AutoDownloadRule::singleEpisodesInTitle(const QString &title, const QString &seasonText) const
{
    // One pattern for the filter's season, whatever its episodes: the numbers
    // it finds are compared with the filter's, so the cache holds no pattern
    // per episode.
    const QString pattern = u"\\b(?:s0?%1[ -_\\.]?e0?(\\d+)|%1x0?(\\d+))(?:\\D|\\b)"_s.arg(seasonText);
    QList<int> episodes;
    QRegularExpressionMatchIterator it = cachedExpression(pattern).globalMatch(title);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        // Group 1 is filled by the "s02e05" form and group 2 by the "2x05" form, never both.
        // Digits too large for an int are dropped below.
        const QString digits = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        if (const std::optional<int> episode = Utils::String::parseInt(digits))
            episodes.append(*episode);
    }
    return episodes;
}

bool RSS::AutoDownloadRule::matchesEpisodeFilter(const QString &title) const
{
    // Drops ids left by an earlier matches() call, on this rule or on a copy sharing its record.
    // It stands before the early returns so that an empty filter clears them too.
    m_dataPtr->pendingEpisodes.clear();

    const QString &filter = m_dataPtr->episodeFilter;
    if (filter.isEmpty())
        return true;

    // The filter needs one to four season digits, an "x" and a closing ";". A filter of any other
    // form refuses every title, unlike an empty one, which accepts them all.
    const QRegularExpressionMatch filterMatch = cachedExpression(u"(^\\d{1,4})x(.*;$)"_s).match(filter);
    if (!filterMatch.hasMatch())
        return false;

    const QString seasonText = filterMatch.captured(1);
    const int season = toIntOrZero(seasonText);
    // The closing ";" leaves an empty last part, which the loop skips. "2x5;8;" splits into "5",
    // "8" and "".
    const QStringList episodes = filterMatch.captured(2).split(u';');

    // The title is searched at most once for each kind of part.
    std::optional<QList<int>> singleEpisodes;
    std::optional<QRegularExpressionMatch> rangeMatch;

    // The parts are alternatives, and the first that fits accepts the title. With "2x5;8;" the
    // title "show s02e08" fails on 5 and is accepted on 8. The part is taken by value because its
    // zeros are stripped in place.
    for (QString episode : episodes)
    {
        if (episode.isEmpty())
            continue;

        // The size test keeps the last character, so "00" becomes "0" and no part ends up empty.
        // The range "0-5" turns into "-5", whose empty lower bound is read as 0 again below.
        while ((episode.size() > 1) && episode.startsWith(u'0'))
            episode.remove(0, 1);

        if (!episode.contains(u'-'))
        {
            // A single episode is a number; any other text names none.
            const bool isNumber = std::all_of(episode.cbegin(), episode.cend()
                    , [](const QChar c) { return (c >= u'0') && (c <= u'9'); });
            const std::optional<int> number = isNumber ? Utils::String::parseInt(episode) : std::nullopt;
            if (!number)
                continue;

            if (!singleEpisodes)
                singleEpisodes = singleEpisodesInTitle(title, seasonText);
            if (singleEpisodes->contains(*number))
                return true;
            continue;
        }

        if (!rangeMatch)
        {
            // Ranges look at the first season and episode in the title only, and capture the
            // season instead of fixing it, because an open range also takes later seasons. The
            // "2x05" form is tried when the "s02e05" form is absent.
            rangeMatch = cachedExpression(u"\\bs0?(\\d{1,4})[ -_\\.]?e(0?\\d{1,4})(?:\\D|\\b)"_s).match(title);
            if (!rangeMatch->hasMatch())
                rangeMatch = cachedExpression(u"\\b(\\d{1,4})x(0?\\d{1,4})(?:\\D|\\b)"_s).match(title);
        }
        if (!rangeMatch->hasMatch())
            continue;

        const int titleSeason = toIntOrZero(rangeMatch->captured(1));
        const int titleEpisode = toIntOrZero(rangeMatch->captured(2));

        // An open range runs on through later seasons: "2x5-;" accepts "s02e07" and "s03e01", but
        // not "s02e04".
        if (episode.endsWith(u'-'))
        {
            const int first = toIntOrZero(episode.left(episode.size() - 1));
            if (((titleSeason == season) && (titleEpisode >= first)) || (titleSeason > season))
                return true;
            continue;
        }

        // A closed range stays within its season and includes both ends: "2x3-7;" accepts episodes
        // 3 and 7 of season 2. A range written backwards, such as "7-3", fits nothing.
        const QStringList range = episode.split(u'-');
        const int lower = toIntOrZero(range.first());
        const int upper = toIntOrZero(range.last());
        if (lower > upper)
            continue;
        if ((titleSeason == season) && (lower <= titleEpisode) && (titleEpisode <= upper))
            return true;
    }

    return false;
}

// Builds an id from the groups that the downloader's smart episode expression captures. Numbers
// are written anew without leading zeros, so "01" and "05" give "1x5", the same id as "1" and "5";
// other text is kept as it is. The id is empty when the title does not match or no downloader
// exists.
QString RSS::AutoDownloadRule::episodeIdFromTitle(const QString &title) const
{
    const AutoDownloader *downloader = AutoDownloader::instance();
    if (!downloader)
        return {};

    const QRegularExpressionMatch match = downloader->smartEpisodeExpression().match(title);
    if (!match.hasMatch())
        return {};

    QStringList pieces;
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
    {
        const QString capture = match.captured(i);
        // Groups of an alternative that took no part in the match are empty and must not add a
        // stray "x" to the id.
        if (capture.isEmpty())
            continue;

        const std::optional<int> number = Utils::String::parseInt(capture);
        pieces.append(number ? QString::number(*number) : capture);
    }
    return pieces.join(u'x');
}

bool RSS::AutoDownloadRule::matchesSmartFilter(const QString &title) const
{
    if (!m_dataPtr->smartFilter)
        return true;

    const QString episodeId = episodeIdFromTitle(title);
    // A title without a recognisable episode cannot be a repeat, so the filter lets it pass and
    // records nothing.
    if (episodeId.isEmpty())
        return true;

    const QStringList &taken = m_dataPtr->previouslyMatchedEpisodes;
    if (!taken.contains(episodeId))
    {
        // Only noted for now: matches() may be called without the article being taken, so
        // acceptsArticle() alone makes the id lasting.
        m_dataPtr->pendingEpisodes.append(episodeId);
        return true;
    }

    // The episode is already taken. It passes again only when repacks are wanted and the title
    // carries a mark that was not taken before.
    const AutoDownloader *downloader = AutoDownloader::instance();
    if (!downloader || !downloader->downloadRepacks())
        return false;

    const bool isRepack = title.contains(u"REPACK", Qt::CaseInsensitive);
    const bool isProper = title.contains(u"PROPER", Qt::CaseInsensitive);
    if (!isRepack && !isProper)
        return false;

    // For episode "1x5" the marked id is "1x5-REPACK", "1x5-PROPER" or, with both words in the
    // title, "1x5-REPACK-PROPER".
    const QString markedId = u"%1%2%3"_s.arg(episodeId
            , (isRepack ? u"-REPACK"_s : QString()), (isProper ? u"-PROPER"_s : QString()));
    if (taken.contains(markedId))
        return false;

    m_dataPtr->pendingEpisodes.append(markedId);
    // A release with both marks also counts as each one alone, so a later one with just REPACK or
    // just PROPER is refused.
    if (isRepack && isProper)
    {
        m_dataPtr->pendingEpisodes.append(episodeId + u"-REPACK");
        m_dataPtr->pendingEpisodes.append(episodeId + u"-PROPER");
    }
    return true;
}

bool RSS::AutoDownloadRule::matches(const QVariantHash &articleData) const
{
    return matchesArticle(articleData.value(Article::KeyTitle).toString()
            , Article::dateFromVariant(articleData.value(Article::KeyDate)));
}

bool RSS::AutoDownloadRule::matches(const ArticleRecord &articleData) const
{
    return matchesArticle(articleData.text(Article::KeyTitle), Article::dateFromVariant(articleData.value(Article::KeyDate)));
}

bool RSS::AutoDownloadRule::matchesArticle(const QString &title, const QDateTime &articleDate) const
{

    const int ignoreDays = m_dataPtr->ignoreDays;
    const QDateTime &lastMatch = m_dataPtr->lastMatch;
    // Refuses articles dated before lastMatch plus ignoreDays. With a last match on Monday noon
    // and 3 days, an article from Thursday noon is the first to pass. Without a valid last match
    // there is no window yet.
    if ((ignoreDays > 0) && lastMatch.isValid())
    {
        // A window too long for the date arithmetic never ends.
        const QDateTime windowEnd = lastMatch.addDays(ignoreDays);
        if (!windowEnd.isValid() || (windowEnd < lastMatch))
            return false;
        // An article without a valid date cannot be shown to lie past the window, so it is refused
        // while one applies.
        if (!articleDate.isValid() || (articleDate < windowEnd))
            return false;
    }

    // The smart filter has to come after the episode filter, which empties pendingEpisodes: in the
    // other order the ids just noted would be lost.
    return matchesMustContain(title)
            && matchesMustNotContain(title)
            && matchesEpisodeFilter(title)
            && matchesSmartFilter(title);
}

bool RSS::AutoDownloadRule::accepts(const QVariantHash &articleData)
{
    return acceptsArticle(articleData.value(Article::KeyTitle).toString()
            , Article::dateFromVariant(articleData.value(Article::KeyDate)));
}

bool RSS::AutoDownloadRule::accepts(const ArticleRecord &articleData)
{
    return acceptsArticle(articleData.text(Article::KeyTitle), Article::dateFromVariant(articleData.value(Article::KeyDate)));
}

bool RSS::AutoDownloadRule::acceptsArticle(const QString &title, const QDateTime &articleDate)
{
    if (!matchesArticle(title, articleDate))
        return false;

    // The non-const data() detaches first, and the copy carries pendingEpisodes along, so the ids
    // noted during matching reach this rule even if the record was shared. Taking them out keeps
    // them from being added twice.
    const QStringList pending = std::exchange(m_dataPtr.data()->pendingEpisodes, {});
    // The window counts from the article's own date, not from the time of the match.
    m_dataPtr->lastMatch = articleDate;
    m_dataPtr->previouslyMatchedEpisodes.append(pending);
    return true;
}

QString RSS::AutoDownloadRule::name() const
{
    return m_dataPtr->name;
}

void RSS::AutoDownloadRule::setName(const QString &name)
{
    m_dataPtr->name = name;
}

bool RSS::AutoDownloadRule::isEnabled() const
{
    return m_dataPtr->enabled;
}

void RSS::AutoDownloadRule::setEnabled(const bool enable)
{
    m_dataPtr->enabled = enable;
}

int RSS::AutoDownloadRule::priority() const
{
    return m_dataPtr->priority;
}

void RSS::AutoDownloadRule::setPriority(const int value)
{
    m_dataPtr->priority = value;
}

// The list lies inside this rule's own record. The caller's non-const access has already detached
// it, so the access here finds the same record and the reference stays valid.
void RSS::AutoDownloadRule::setExpressionList(QStringList &list, const QString &tokens)
{
    m_dataPtr->expressionCache.clear();
    // A "|" separates expressions in wildcard mode only. In regex mode it belongs to the
    // expression, so the text stays whole: "a|b" gives two entries or one.
    list = m_dataPtr->useRegex ? QStringList {tokens} : tokens.split(u'|');
    // Splitting an empty text gives one empty string. It has to go, because an empty expression
    // fits every title and an empty must-not-contain field would refuse them all.
    if ((list.size() == 1) && list.first().isEmpty())
        list.clear();
}

QString RSS::AutoDownloadRule::mustContain() const
{
    return joinWithBar(m_dataPtr->mustContain);
}

void RSS::AutoDownloadRule::setMustContain(const QString &tokens)
{
    setExpressionList(m_dataPtr->mustContain, tokens);
}

QString RSS::AutoDownloadRule::mustNotContain() const
{
    return joinWithBar(m_dataPtr->mustNotContain);
}

void RSS::AutoDownloadRule::setMustNotContain(const QString &tokens)
{
    setExpressionList(m_dataPtr->mustNotContain, tokens);
}

QString RSS::AutoDownloadRule::episodeFilter() const
{
    return m_dataPtr->episodeFilter;
}

void RSS::AutoDownloadRule::setEpisodeFilter(const QString &e)
{
    m_dataPtr->expressionCache.clear();
    m_dataPtr->episodeFilter = e;
}

QStringList RSS::AutoDownloadRule::feedURLs() const
{
    return m_dataPtr->feedURLs;
}

void RSS::AutoDownloadRule::setFeedURLs(const QStringList &urls)
{
    m_dataPtr->feedURLs = urls;
}

bool RSS::AutoDownloadRule::useRegex() const
{
    return m_dataPtr->useRegex;
}

// Lists already set stay split as they were, so after a change of mode the two expression texts
// have to be set again.
void RSS::AutoDownloadRule::setUseRegex(const bool enabled)
{
    m_dataPtr->expressionCache.clear();
    m_dataPtr->useRegex = enabled;
}

int RSS::AutoDownloadRule::ignoreDays() const
{
    return m_dataPtr->ignoreDays;
}

void RSS::AutoDownloadRule::setIgnoreDays(const int d)
{
    m_dataPtr->ignoreDays = d;
}

QDateTime RSS::AutoDownloadRule::lastMatch() const
{
    return m_dataPtr->lastMatch;
}

void RSS::AutoDownloadRule::setLastMatch(const QDateTime &lastMatch)
{
    m_dataPtr->lastMatch = lastMatch;
}

bool RSS::AutoDownloadRule::useSmartFilter() const
{
    return m_dataPtr->smartFilter;
}

void RSS::AutoDownloadRule::setUseSmartFilter(const bool enabled)
{
    m_dataPtr->smartFilter = enabled;
}

QStringList RSS::AutoDownloadRule::previouslyMatchedEpisodes() const
{
    return m_dataPtr->previouslyMatchedEpisodes;
}

void RSS::AutoDownloadRule::setPreviouslyMatchedEpisodes(const QStringList &previouslyMatchedEpisodes)
{
    m_dataPtr->previouslyMatchedEpisodes = previouslyMatchedEpisodes;
}

BitTorrent::AddTorrentParams RSS::AutoDownloadRule::addTorrentParams() const
{
    return m_dataPtr->addTorrentParams;
}

void RSS::AutoDownloadRule::setAddTorrentParams(BitTorrent::AddTorrentParams addTorrentParams)
{
    m_dataPtr->addTorrentParams = std::move(addTorrentParams);
}

// Reports the first bound that is exceeded. The setters and fromJsonObject() do not call it, so a
// rule can hold more until its user asks.
nonstd::expected<void, QString> RSS::AutoDownloadRule::checkBounds() const
{
    // Counts separators, so empty parts count as well: "2x5;8;" has two.
    if (m_dataPtr->episodeFilter.count(u';') > MaxEpisodeFilterParts)
    {
        return nonstd::make_unexpected(QCoreApplication::translate("RSS::AutoDownloadRule"
                , "The episode filter has more than %1 parts.").arg(MaxEpisodeFilterParts));
    }

    static const QRegularExpression whitespace {u"\\s+"_s};
    // Both lists share one total: 600 words to contain and 500 to exclude make 1100, which is too
    // many.
    qsizetype words = 0;
    for (const QStringList *list : {&m_dataPtr->mustContain, &m_dataPtr->mustNotContain})
    {
        for (const QString &expression : *list)
        {
            if (m_dataPtr->useRegex)
            {
                if (Private::BoundedRegex::hasStartSettings(expression))
                {
                    return nonstd::make_unexpected(QCoreApplication::translate("RSS::AutoDownloadRule"
                            , "A regular expression may not start with settings such as (*LIMIT_MATCH=n)."));
                }
                ++words;
            }
            else
            {
                // An expression without words still counts as one, so a long row of bare "|" is
                // bounded too. "foo bar|baz" counts three.
                words += std::max<qsizetype>(1, expression.split(whitespace, Qt::SkipEmptyParts).size());
            }
        }
    }
    if (words > MaxExpressionWords)
    {
        return nonstd::make_unexpected(QCoreApplication::translate("RSS::AutoDownloadRule"
                , "The rule has more than %1 words or expressions to match.").arg(MaxExpressionWords));
    }

    return {};
}

// The name is not part of the object: a reader passes it to fromJsonObject() separately. An
// invalid lastMatch is written as an empty string, which fromJsonObject() leaves unset.
QJsonObject RSS::AutoDownloadRule::toJsonObject() const
{
    const BitTorrent::AddTorrentParams &params = m_dataPtr->addTorrentParams;

    QJsonArray affectedFeeds;
    for (const QString &url : m_dataPtr->feedURLs)
        affectedFeeds.append(url);
    QJsonArray previouslyMatched;
    for (const QString &episode : m_dataPtr->previouslyMatchedEpisodes)
        previouslyMatched.append(episode);

    return {
        {S_ENABLED, isEnabled()},
        {S_PRIORITY, priority()},
        {S_USE_REGEX, useRegex()},
        {S_MUST_CONTAIN, mustContain()},
        {S_MUST_NOT_CONTAIN, mustNotContain()},
        {S_EPISODE_FILTER, episodeFilter()},
        {S_AFFECTED_FEEDS, affectedFeeds},
        {S_LAST_MATCH, lastMatch().toString(Qt::RFC2822Date)},
        {S_IGNORE_DAYS, ignoreDays()},
        {S_SMART_FILTER, useSmartFilter()},
        {S_PREVIOUSLY_MATCHED, previouslyMatched},
        // These repeat what the parameters hold, for readers of older versions.
        {S_ADD_PAUSED, toJsonValue(params.addStopped)},
        {S_CONTENT_LAYOUT, (params.contentLayout
                ? QJsonValue(Utils::Enum::toKeyName(*params.contentLayout)) : QJsonValue())},
        {S_SAVE_PATH, params.savePath.toString()},
        {S_ASSIGNED_CATEGORY, params.category},
        {S_TORRENT_PARAMS, BitTorrent::serializeAddTorrentParams(params)}
    };
}

// A non-empty name argument wins over the "name" key. Missing values and values of the wrong type
// fall back to the defaults given here, so a partial object still yields a rule, enabled unless it
// says otherwise.
RSS::AutoDownloadRule RSS::AutoDownloadRule::fromJsonObject(const QJsonObject &jsonObj, const QString &name)
{
    AutoDownloadRule rule {name.isEmpty() ? jsonObj.value(S_NAME).toString() : name};

    rule.setEnabled(jsonObj.value(S_ENABLED).toBool(true));
    rule.setPriority(jsonObj.value(S_PRIORITY).toInt(0));
    // Before the expression lists: it decides how they are split.
    rule.setUseRegex(jsonObj.value(S_USE_REGEX).toBool(false));
    rule.setMustContain(jsonObj.value(S_MUST_CONTAIN).toString());
    rule.setMustNotContain(jsonObj.value(S_MUST_NOT_CONTAIN).toString());
    rule.setEpisodeFilter(jsonObj.value(S_EPISODE_FILTER).toString());
    const QString lastMatch = jsonObj.value(S_LAST_MATCH).toString();
    if (!lastMatch.isEmpty())
        rule.setLastMatch(QDateTime::fromString(lastMatch, Qt::RFC2822Date));
    rule.setIgnoreDays(jsonObj.value(S_IGNORE_DAYS).toInt(0));
    rule.setUseSmartFilter(jsonObj.value(S_SMART_FILTER).toBool(false));
    rule.setFeedURLs(textListFromJson(jsonObj.value(S_AFFECTED_FEEDS)));
    rule.setPreviouslyMatchedEpisodes(textListFromJson(jsonObj.value(S_PREVIOUSLY_MATCHED)));

    // When the parameters object is there, it alone counts, and the top-level copies of its
    // options are ignored.
    if (jsonObj.contains(S_TORRENT_PARAMS))
    {
        rule.setAddTorrentParams(BitTorrent::parseAddTorrentParams(jsonObj.value(S_TORRENT_PARAMS).toObject()));
        return rule;
    }

    // Rules of older versions keep a few options at the top level.
    BitTorrent::AddTorrentParams params;
    params.savePath = Path(jsonObj.value(S_SAVE_PATH).toString());
    params.category = jsonObj.value(S_ASSIGNED_CATEGORY).toString();
    params.addStopped = toOptionalBool(jsonObj.value(S_ADD_PAUSED));
    // A save path of its own switches useAutoTMM off. Without one the option keeps the default of
    // the parameters.
    if (!params.savePath.isEmpty())
        params.useAutoTMM = false;

    // The presence of the layout key decides, not its value: a null or empty layout leaves the
    // option unset, and createSubfolder is looked at only when the key is absent.
    if (jsonObj.contains(S_CONTENT_LAYOUT))
    {
        const QString layout = jsonObj.value(S_CONTENT_LAYOUT).toString();
        if (!layout.isEmpty())
        {
            params.contentLayout = Utils::Enum::fromKeyName(layout
                    , BitTorrent::TorrentContentLayout::Original);
        }
    }
    else if (const std::optional<bool> createSubfolder = toOptionalBool(jsonObj.value(S_CREATE_SUBFOLDER)))
    {
        params.contentLayout = *createSubfolder
                ? BitTorrent::TorrentContentLayout::Original : BitTorrent::TorrentContentLayout::NoSubfolder;
    }

    rule.setAddTorrentParams(std::move(params));
    return rule;
}

// Reads the older dictionary form, whose keys differ from the JSON ones. Unlike in
// fromJsonObject(), a rule without an "enabled" entry is disabled. Priority, smart filter and
// taken episodes are not read and keep their defaults.
RSS::AutoDownloadRule RSS::AutoDownloadRule::fromLegacyDict(const QVariantHash &dict)
{
    BitTorrent::AddTorrentParams params;
    params.savePath = Path(dict.value(u"save_path"_s).toString());
    params.category = dict.value(u"category_assigned"_s).toString();
    // A three-way setting: 1 adds the torrent stopped, 2 adds it started, and anything else, a
    // missing entry included, leaves the option unset.
    switch (dict.value(u"add_paused"_s).toInt())
    {
    case 1:
        params.addStopped = true;
        break;
    case 2:
        params.addStopped = false;
        break;
    default:
        break;
    }
    if (!params.savePath.isEmpty())
        params.useAutoTMM = false;

    AutoDownloadRule rule {dict.value(u"name"_s).toString()};
    // Set before the two texts below, which are split on "|" or kept whole according to it.
    rule.setUseRegex(dict.value(u"use_regex"_s, false).toBool());
    rule.setMustContain(dict.value(u"must_contain"_s).toString());
    rule.setMustNotContain(dict.value(u"must_not_contain"_s).toString());
    rule.setEpisodeFilter(dict.value(u"episode_filter"_s).toString());
    rule.setFeedURLs(dict.value(u"affected_feeds"_s).toStringList());
    rule.setEnabled(dict.value(u"enabled"_s, false).toBool());
    rule.setLastMatch(dict.value(u"last_match"_s).toDateTime());
    rule.setIgnoreDays(dict.value(u"ignore_days"_s).toInt());
    rule.setAddTorrentParams(std::move(params));
    return rule;
}

// Two rules that differ only in their taken episodes compare equal, so equality cannot tell
// whether that list has changed.
bool RSS::operator==(const AutoDownloadRule &left, const AutoDownloadRule &right)
{
    // Copies that still share a record are equal without comparing any field.
    if (left.m_dataPtr.constData() == right.m_dataPtr.constData())
        return true;

    const AutoDownloadRuleFields &l = *left.m_dataPtr;
    const AutoDownloadRuleFields &r = *right.m_dataPtr;
    // The episodes taken and the working state are left out on purpose.
    return (l.name == r.name)
            && (l.enabled == r.enabled)
            && (l.priority == r.priority)
            && (l.mustContain == r.mustContain)
            && (l.mustNotContain == r.mustNotContain)
            && (l.episodeFilter == r.episodeFilter)
            && (l.feedURLs == r.feedURLs)
            && (l.useRegex == r.useRegex)
            && (l.ignoreDays == r.ignoreDays)
            && (l.lastMatch == r.lastMatch)
            && (l.smartFilter == r.smartFilter)
            && (l.addTorrentParams == r.addTorrentParams);
}
