/*
 * Matches feed articles against the download rules and hands accepted ones to the torrent manager.
 * An unread article with a usable link becomes a job in a queue that a timer works through one by
 * one. The first enabled rule that accepts a job decides it, and a job whose torrent must be
 * downloaded waits for the manager's signal. The rules lie in a list sorted by priority, with an
 * index from name to position that must be kept in step with it. Changed rules are flagged, turned
 * into JSON by saveRules() and written in a separate I/O thread.
 */
#include "autodownloader.h"

#include <algorithm>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSettings>
#include <QThread>
#include <QTimerEvent>

#include "core/asyncfilestorage.h"
#include "core/iapplication.h"
#include "core/io.h"
#include "core/logger.h"
#include "core/path.h"
#include "core/string.h"
#include "intake/addtorrentmanager.h"
#include "rss/article.h"
#include "rss/boundedregex.h"
#include "rss/feed.h"
#include "rss/folder.h"
#include "rss/parsingerror.h"
#include "rss/session.h"
#include "session/session.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"
#include "torrent/addtorrentparams.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString CONF_FOLDER_NAME = u"rss"_s;
    const QString RULES_FILE_NAME = u"download_rules.json"_s;
    const QString BROKEN_RULES_FILE_NAME = u"download_rules.json.bad"_s;
    const qint64 RULES_FILE_SIZE_LIMIT = 10 * 1024 * 1024;
    const int SAVE_DELAY_MS = 5000;

    const QString SETTINGS_KEY_PROCESSING_ENABLED = u"RSS/AutoDownloader/EnableProcessing"_s;
    const QString SETTINGS_KEY_SMART_EPISODE_FILTER = u"RSS/AutoDownloader/SmartEpisodeFilter"_s;
    const QString SETTINGS_KEY_DOWNLOAD_REPACKS = u"RSS/AutoDownloader/DownloadRepacks"_s;

    const QStringList DEFAULT_SMART_EPISODE_FILTERS = {
        u"s(\\d+)e(\\d+)"_s,                           // Format 1: s01e01
        u"(\\d+)x(\\d+)"_s,                             // Format 2: 01x01
        u"(\\d{4}[.\\-]\\d{1,2}[.\\-]\\d{1,2})"_s,    // Format 3: 2017.01.01
        u"(\\d{1,2}[.\\-]\\d{1,2}[.\\-]\\d{4})"_s     // Format 4: 01.01.2017
    };

    // Only sources that need no local file: the article's link comes from
    // whoever runs the feed.
    bool isRemoteTorrentSource(const QString &link)
    {
        // A web address is accepted by its prefix alone. Anything else must be a source the
        // descriptor parser can read as it stands.
        if (link.startsWith(u"http://", Qt::CaseInsensitive) || link.startsWith(u"https://", Qt::CaseInsensitive))
            return true;
        return BitTorrent::TorrentDescriptor::parse(link).has_value();
    }

    bool needsDownload(const QString &link)
    {
        // True when the link does not itself describe a torrent. applyRulesToJob() then waits for
        // the manager's signal before it marks the article as read.
        return !BitTorrent::TorrentDescriptor::parse(link).has_value();
    }

    QString oneLine(QString text)
    {
        // Keeps a title from the feed on a single log line. Each character is replaced on its own,
        // so "a\r\nb" becomes "a", two spaces and "b".
        return text.replace(u'\r', u' ').replace(u'\n', u' ');
    }
}

// A QPointer, so instance() gives null again once the object is destroyed.
QPointer<RSS::AutoDownloader> RSS::AutoDownloader::s_instance;

RSS::AutoDownloader::AutoDownloader(IApplication *app)
    : ApplicationComponent(app)
    , m_processingEnabled {SETTINGS_KEY_PROCESSING_ENABLED, false}
    , m_smartEpisodeFilters {SETTINGS_KEY_SMART_EPISODE_FILTER}
    , m_downloadRepacks {SETTINGS_KEY_DOWNLOAD_REPACKS, true}
    , m_jobTimer {new QTimer(this)}
    , m_ioThread {new QThread}
{
    s_instance = this;

    // The storage gets no parent, because Qt does not move an object that has one to another
    // thread. Ownership is released since the thread's finished signal deletes the object from
    // then on.
    auto rulesStorage = std::make_unique<AsyncFileStorage>(specialFolderLocation(SpecialFolder::Config) / Path(CONF_FOLDER_NAME));
    m_rulesStorage = rulesStorage.release();
    m_rulesStorage->moveToThread(m_ioThread.get());
    connect(m_ioThread.get(), &QThread::finished, m_rulesStorage, &QObject::deleteLater);
    // With the storage as the context object, this handler runs in the I/O thread and not in the
    // thread of the downloader.
    connect(m_rulesStorage, &AsyncFileStorage::failed, m_rulesStorage, [](const Path &fileName, const QString &error)
    {
        LogMsg(tr("Couldn't save RSS AutoDownloader data in %1. Error: %2")
                .arg(fileName.toString(), error), Log::Critical);
    });
    m_ioThread->setObjectName(u"RSS::AutoDownloader m_ioThread"_s);
    m_ioThread->start();

    if (AddTorrentManager *manager = this->app() ? this->app()->addTorrentManager() : nullptr)
    {
        connect(manager, &AddTorrentManager::torrentAdded, this, &AutoDownloader::handleTorrentAdded);
        connect(manager, &AddTorrentManager::addTorrentFailed, this, &AutoDownloader::handleAddTorrentFailed);
    }

    // The extended syntax ignores white space in a filter outside character classes. The options
    // given here stay in force later, as setSmartEpisodeFilters() replaces only the pattern.
    m_episodeRegex = Private::BoundedRegex::compile(buildSmartEpisodePattern(smartEpisodeFilters())
            , (QRegularExpression::CaseInsensitiveOption | QRegularExpression::ExtendedPatternSyntaxOption
               | QRegularExpression::UseUnicodePropertiesOption));

    // The storage and its thread must be in place by now, since importing old rules also saves
    // them.
    readRulesFile();

    if (Session *rssSession = Session::instance())
        connect(rssSession, &Session::feedURLChanged, this, &AutoDownloader::handleFeedURLChanged);

    m_jobTimer->setSingleShot(true);
    connect(m_jobTimer, &QTimer::timeout, this, &AutoDownloader::process);

    // With no torrent session, or one already restored, processing starts at once. Otherwise it
    // waits for the signal, and the setting is read again then because it may have been switched
    // in the meantime.
    BitTorrent::Session *btSession = BitTorrent::Session::instance();
    if (!btSession || btSession->isRestored())
    {
        if (isProcessingEnabled())
            beginProcessing();
    }
    else
    {
        connect(btSession, &BitTorrent::Session::restored, this, [this]
        {
            if (isProcessingEnabled())
                beginProcessing();
        });
    }
}

RSS::AutoDownloader::~AutoDownloader()
{
    // Pending changes are handed over first, while the storage and its thread still exist. This
    // does not wait for the delayed save, whose timer would never fire again.
    saveRules();
    m_saveTimer.stop();
    m_jobsAwaitingAdd.clear();
    m_jobQueue.clear();
    m_ruleIndex.clear();
    m_ruleList.clear();
    // Telling the thread to quit drops what is still queued to it: wait until
    // it has worked through the writes handed to it so far.
    QMetaObject::invokeMethod(m_rulesStorage, [] {}, Qt::BlockingQueuedConnection);
    m_ioThread.reset();
}

RSS::AutoDownloader *RSS::AutoDownloader::instance()
{
    return s_instance;
}

bool RSS::AutoDownloader::isProcessingEnabled() const
{
    return m_processingEnabled.get();
}

void RSS::AutoDownloader::setProcessingEnabled(const bool enabled)
{
    if (enabled == m_processingEnabled.get())
        return;

    m_processingEnabled.setValue(enabled);
    if (enabled)
    {
        // Until the session is restored only the setting is stored. The handler connected in the
        // constructor then finds it on and starts the work.
        const BitTorrent::Session *btSession = BitTorrent::Session::instance();
        if (!btSession || btSession->isRestored())
            beginProcessing();
    }
    else
    {
        // Only jobs not yet tried are dropped. Those in m_jobsAwaitingAdd stay, so that their
        // articles are still marked as read when the torrents arrive.
        m_jobQueue.clear();
        if (Session *rssSession = Session::instance())
            disconnect(rssSession->rootFolder(), &Item::newArticle, this, &AutoDownloader::handleNewArticle);
    }

    emit processingStateChanged(enabled);
}

QStringList RSS::AutoDownloader::smartEpisodeFilters() const
{
    // The raw stored value is asked for, because null means that no filters were set and the
    // defaults apply.
    const QVariant stored = SettingsStorage::instance()->loadValueImpl(m_smartEpisodeFilters.keyName());
    return stored.isNull() ? DEFAULT_SMART_EPISODE_FILTERS : stored.toStringList();
}

void RSS::AutoDownloader::setSmartEpisodeFilters(const QStringList &filters)
{
    m_smartEpisodeFilters.setValue(filters);
    m_episodeRegex.setPattern(Private::BoundedRegex::boundedPattern(buildSmartEpisodePattern(filters)));
}

QRegularExpression RSS::AutoDownloader::smartEpisodeExpression() const
{
    return m_episodeRegex;
}

bool RSS::AutoDownloader::downloadRepacks() const
{
    return m_downloadRepacks.get();
}

void RSS::AutoDownloader::setDownloadRepacks(const bool enabled)
{
    m_downloadRepacks.setValue(enabled);
}

QString RSS::AutoDownloader::buildSmartEpisodePattern(const QStringList &filters)
{
    return u"(?:_|\\b)(?:%1)(?:_|\\b)"_s.arg(filters.join(u")|(?:"));
}

QList<RSS::AutoDownloadRule> RSS::AutoDownloader::rules() const
{
    return m_ruleList;
}

RSS::AutoDownloadRule RSS::AutoDownloader::ruleByName(const QString &ruleName) const
{
    const auto it = m_ruleIndex.constFind(ruleName);
    // An unknown name yields a placeholder rule, not an error, so a caller that must know the
    // difference asks containsRule() first.
    if (it == m_ruleIndex.cend())
        return AutoDownloadRule(u"Unknown Rule"_s);
    return m_ruleList.at(*it);
}

bool RSS::AutoDownloader::containsRule(const QString &ruleName) const
{
    return m_ruleIndex.contains(ruleName);
}

void RSS::AutoDownloader::putRule(const AutoDownloadRule &rule)
{
    // Replaces the rule of the same name in place or appends a new one, which keeps names unique.
    // The list may be out of order afterwards, so callers follow up with sortRulesByPriority().
    const auto it = m_ruleIndex.constFind(rule.name());
    if (it != m_ruleIndex.cend())
    {
        m_ruleList[*it] = rule;
        return;
    }

    m_ruleList.append(rule);
    m_ruleIndex.insert(rule.name(), (m_ruleList.size() - 1));
}

void RSS::AutoDownloader::sortRulesByPriority()
{
    // Lower numbers come first and so get the first try at an article: a rule with priority 1 is
    // asked before one with priority 5. Rules of equal priority have no guaranteed order.
    std::sort(m_ruleList.begin(), m_ruleList.end(), [](const AutoDownloadRule &left, const AutoDownloadRule &right)
    {
        return left.priority() < right.priority();
    });
    // Sorting moves rules about, so each stored position is written anew. Otherwise a lookup by
    // name could return another rule.
    for (qsizetype i = 0; i < m_ruleList.size(); ++i)
        m_ruleIndex[m_ruleList.at(i).name()] = i;
}

void RSS::AutoDownloader::insertRule(const AutoDownloadRule &rule)
{
    const QString name = rule.name();
    if (containsRule(name))
    {
        // An identical rule causes no save, no signal and no new pass over the articles.
        if (m_ruleList.at(m_ruleIndex.value(name)) == rule)
            return;

        putRule(rule);
        sortRulesByPriority();
        m_unsavedChanges = true;
        // An edit may be followed by more, so its save is delayed and can cover several. A new
        // rule, in the other branch, is saved at once.
        saveRulesLater();
        emit ruleChanged(name);
    }
    else
    {
        putRule(rule);
        sortRulesByPriority();
        m_unsavedChanges = true;
        saveRules();
        emit ruleAdded(name);
    }

    // Articles that no rule accepted have already left the queue, so the unread ones must be
    // queued again for the new or changed rule to see them.
    requeueUnreadArticles();
}

bool RSS::AutoDownloader::renameRule(const QString &ruleName, const QString &newRuleName)
{
    // Renaming a rule to the name it already has also returns false, since that name is taken.
    if (!containsRule(ruleName) || containsRule(newRuleName))
        return false;

    // The rule keeps its place in the list, as its priority is unchanged. Only the key in the
    // index is exchanged, and no sort is needed.
    const qsizetype index = m_ruleIndex.take(ruleName);
    m_ruleList[index].setName(newRuleName);
    m_ruleIndex.insert(newRuleName, index);
    m_unsavedChanges = true;
    saveRules();
    emit ruleRenamed(newRuleName, ruleName);
    return true;
}

void RSS::AutoDownloader::removeRule(const QString &ruleName)
{
    if (!containsRule(ruleName))
        return;

    // Sent while the rule is still there, so that a slot can look it up by name.
    emit ruleAboutToBeRemoved(ruleName);

    const qsizetype index = m_ruleIndex.take(ruleName);
    m_ruleList.removeAt(index);
    // Rules behind the removed one move up by one place. With A, B and C at 0, 1 and 2, removing B
    // leaves C at 1, and the loop starts there.
    for (qsizetype i = index; i < m_ruleList.size(); ++i)
        m_ruleIndex[m_ruleList.at(i).name()] = i;
    m_unsavedChanges = true;
    saveRules();
}

void RSS::AutoDownloader::handleNewArticle(const Article *article)
{
    if (article->isRead() || article->torrentUrl().isEmpty())
        return;

    queueArticle(article);
}

void RSS::AutoDownloader::queueArticle(const Article *article)
{
    const QString link = article->torrentUrl();
    // The torrent of this link is already on its way. A second job would add it again.
    if (m_jobsAwaitingAdd.contains(link))
        return;

    if (!isRemoteTorrentSource(link))
    {
        // The same unread article comes by again at each requeue, so it is remembered and the
        // warning is logged once for it.
        if (m_unfetchableArticles.contains(article))
            return;

        m_unfetchableArticles.insert(article);
        // The pointer serves only as a key and is not followed here. It must go when the article
        // is destroyed, or a later article at the same address would be ignored without a warning.
        connect(article, &QObject::destroyed, this, [this, article] { m_unfetchableArticles.remove(article); });
        LogMsg(tr("RSS article '%1' links to a torrent that cannot be fetched from the network: '%2'. Ignored.")
                .arg(Utils::String::logExcerpt(article->title()), Utils::String::logExcerpt(link)), Log::Warning);
        return;
    }

    auto job = QSharedPointer<ArticleJob>::create(ArticleJob {article->feed()->url(), article->record()});
    m_jobQueue.append(job);
    // The timer is single-shot with no interval set here, so it fires once the event loop is free.
    // An active timer already covers the new job.
    if (!m_jobTimer->isActive())
        m_jobTimer->start();
}

void RSS::AutoDownloader::requeueUnreadArticles()
{
    // Emptied first, or articles still waiting would be queued twice. This also happens when
    // processing is off.
    m_jobQueue.clear();
    if (!isProcessingEnabled())
        return;

    const Session *rssSession = Session::instance();
    if (!rssSession)
        return;

    for (const Article *article : rssSession->rootFolder()->articles())
    {
        if (!article->isRead() && !article->torrentUrl().isEmpty())
            queueArticle(article);
    }
}

void RSS::AutoDownloader::beginProcessing()
{
    requeueUnreadArticles();
    if (Session *rssSession = Session::instance())
    {
        // This can run again while the connection exists, and UniqueConnection keeps an article
        // from being handled twice. It works only with a member function as the slot, not with a
        // lambda.
        connect(rssSession->rootFolder(), &Item::newArticle, this, &AutoDownloader::handleNewArticle
                , Qt::UniqueConnection);
    }
}

void RSS::AutoDownloader::process()
{
    if (m_jobQueue.isEmpty())
        return;

    // One job is handled per timer shot, which lets other events run in between when thousands of
    // articles are queued. The job leaves the queue whether or not a rule accepts it.
    applyRulesToJob(m_jobQueue.takeFirst());

    if (!m_jobQueue.isEmpty())
        m_jobTimer->start();
}

void RSS::AutoDownloader::applyRulesToJob(const QSharedPointer<ArticleJob> &job)
{
    // The list is sorted by priority, so the first match is the one that counts, and the return
    // below keeps later rules from adding the same torrent. Disabled rules and those not meant for
    // this feed are passed over before the costlier match.
    for (AutoDownloadRule &rule : m_ruleList)
    {
        if (!rule.isEnabled())
            continue;
        if (!rule.feedURLs().contains(job->sourceFeedURL))
            continue;
        if (!rule.accepts(job->articleRecord))
            continue;

        // An acceptance counts as a change to the rules, and the delayed save lets a run of
        // accepted articles share one write.
        m_unsavedChanges = true;
        saveRulesLater();

        const QString title = job->articleRecord.text(Article::KeyTitle);
        LogMsg(tr("RSS article '%1' is accepted by rule '%2'. Trying to add torrent...")
                .arg(oneLine(title), rule.name()));

        const QString torrentURL = job->articleRecord.text(Article::KeyTorrentURL);
        if (AddTorrentManager *manager = app() ? app()->addTorrentManager() : nullptr)
            manager->addTorrent(torrentURL, rule.addTorrentParams(), AddTorrentManager::SourceOrigin::Remote);

        // A downloaded torrent can still fail, so its job waits under the URL and the article
        // stays unread until the manager reports success. A link that describes the torrent itself
        // needs no such wait.
        if (needsDownload(torrentURL))
            m_jobsAwaitingAdd.insert(torrentURL, job);
        else
            markArticleRead(*job);
        return;
    }
}

void RSS::AutoDownloader::markArticleRead(const ArticleJob &job) const
{
    const Session *rssSession = Session::instance();
    // The feed and the article are looked up again by URL and guid because either may have been
    // removed while the job waited. In that case there is nothing to mark.
    Feed *feed = rssSession ? rssSession->feedByURL(job.sourceFeedURL) : nullptr;
    if (!feed)
        return;

    if (Article *article = feed->articleByGUID(job.articleRecord.text(Article::KeyId)))
        article->markAsRead();
}

void RSS::AutoDownloader::handleTorrentAdded(const QString &source)
{
    // The signal also comes for torrents added elsewhere. For those take() gives a null pointer
    // and nothing is marked.
    const QSharedPointer<ArticleJob> job = m_jobsAwaitingAdd.take(source);
    if (job)
        markArticleRead(*job);
}

void RSS::AutoDownloader::handleAddTorrentFailed(const QString &url)
{
    // The article is left unread, so the next requeue can try it again.
    m_jobsAwaitingAdd.remove(url);
}

void RSS::AutoDownloader::handleFeedURLChanged(Feed *feed, const QString &oldURL)
{
    const QString newURL = feed->url();
    for (AutoDownloadRule &rule : m_ruleList)
    {
        QStringList feedURLs = rule.feedURLs();
        const qsizetype index = feedURLs.indexOf(oldURL);
        if (index < 0)
            continue;

        // Rules match feeds by URL, so without this the rule would stop applying to the feed. Only
        // the entry for the old URL changes; the rule's other feeds stay.
        feedURLs[index] = newURL;
        rule.setFeedURLs(feedURLs);
        m_unsavedChanges = true;
    }

    // Jobs carry the feed's URL too, and markArticleRead() would no longer find the feed under the
    // old one. The pointers in the list are const, but the jobs they share can be changed.
    for (const QSharedPointer<ArticleJob> &job : std::as_const(m_jobQueue))
    {
        if (job->sourceFeedURL == oldURL)
            job->sourceFeedURL = newURL;
    }
    for (const QSharedPointer<ArticleJob> &job : std::as_const(m_jobsAwaitingAdd))
    {
        if (job->sourceFeedURL == oldURL)
            job->sourceFeedURL = newURL;
    }

    // Writes nothing when no rule named the old URL, since the flag is then still unset. Jobs are
    // not part of the file.
    saveRules();
}

void RSS::AutoDownloader::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
    // The basic timer would keep firing, but saveRules() stops it once the pending changes are
    // taken up.
    saveRules();
}

void RSS::AutoDownloader::saveRules()
{
    if (!m_unsavedChanges)
        return;

    m_unsavedChanges = false;
    m_saveTimer.stop();

    QJsonObject jsonObj;
    // Names are the keys of the JSON object, which does not keep the order of the list. The order
    // is restored from the priorities when the file is loaded.
    for (const AutoDownloadRule &rule : std::as_const(m_ruleList))
        jsonObj.insert(rule.name(), rule.toJsonObject());

    if (m_keepBrokenRulesFile)
    {
        // Queued ahead of the write that replaces it, in the same thread.
        m_keepBrokenRulesFile = false;
        // The folder is read here and captured by value, because the lambda runs later in the I/O
        // thread.
        const Path folder = m_rulesStorage->storageDir();
        QMetaObject::invokeMethod(m_rulesStorage, [folder]
        {
            const QString source = (folder / Path(RULES_FILE_NAME)).data();
            const QString target = (folder / Path(BROKEN_RULES_FILE_NAME)).data();
            // QFile::copy() does not overwrite, so a copy left from an earlier failure has to go
            // first.
            QFile::remove(target);
            if (!QFile::copy(source, target))
            {
                LogMsg(tr("Couldn't keep a copy of the unreadable RSS AutoDownloader rules in %1.")
                        .arg(Path(target).toString()), Log::Critical);
            }
        });
    }

    m_rulesStorage->store(Path(RULES_FILE_NAME), QJsonDocument(jsonObj).toJson(QJsonDocument::Indented));
}

void RSS::AutoDownloader::saveRulesLater()
{
    // A running timer is not restarted, so a steady stream of changes cannot put the save off for
    // good: changes at 0 and 3 seconds are both written at about 5.
    if (!m_saveTimer.isActive())
        m_saveTimer.start(SAVE_DELAY_MS, Qt::CoarseTimer, this);
}

void RSS::AutoDownloader::readRulesFile()
{
    const Path filePath = m_rulesStorage->storageDir() / Path(RULES_FILE_NAME);
    const auto readResult = Utils::IO::readFile(filePath, RULES_FILE_SIZE_LIMIT);
    if (!readResult)
    {
        // A file that cannot be opened is taken as one that does not exist yet, and rules from the
        // older settings are tried instead.
        if (readResult.error().kind == Utils::IO::ReadError::OpenFailed)
        {
            importLegacyRules();
            return;
        }

        // The file is there but could not be read. The flag makes the next save copy it aside
        // before replacing it.
        m_keepBrokenRulesFile = true;
        LogMsg(tr("Failed to read RSS AutoDownloader rules. %1").arg(readResult.error().message), Log::Warning);
        return;
    }

    applyRulesDocument(readResult.value());
}

QList<RSS::AutoDownloadRule> RSS::AutoDownloader::parseRulesDocument(const QByteArray &data)
{
    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
        throw ParsingError(jsonError.errorString());

    if (!jsonDoc.isObject())
        throw ParsingError(tr("Invalid data format."));

    QList<AutoDownloadRule> rules;
    const QJsonObject jsonObj = jsonDoc.object();
    for (auto it = jsonObj.begin(); it != jsonObj.end(); ++it)
    {
        // One member that is no object rejects the whole document, so no partial set of rules is
        // returned.
        if (!it.value().isObject())
            throw ParsingError(tr("Invalid data format."));

        rules.append(AutoDownloadRule::fromJsonObject(it.value().toObject(), it.key()));
    }
    return rules;
}

void RSS::AutoDownloader::applyRulesDocument(const QByteArray &data)
{
    // The rules are parsed into a list of their own, so a document that fails halfway leaves the
    // current rules as they were.
    QList<AutoDownloadRule> rules;
    try
    {
        rules = parseRulesDocument(data);
    }
    catch (const ParsingError &error)
    {
        m_keepBrokenRulesFile = true;
        LogMsg(tr("Couldn't load RSS AutoDownloader rules. Reason: %1").arg(error.message()), Log::Critical);
        return;
    }

    // putRule() is used instead of insertRule() because rules just read from the file need no
    // save, no signals and no requeue. One sort after the loop is enough.
    for (const AutoDownloadRule &rule : std::as_const(rules))
        putRule(rule);
    sortRulesByPriority();
}

void RSS::AutoDownloader::importLegacyRules()
{
    const std::unique_ptr<QSettings> settings = Profile::instance()->applicationSettings(u"Zendrix-rss"_s);
    const QVariantMap rules = settings->value(u"download_rules"_s).toMap();
    for (const QVariant &ruleValue : rules)
    {
        const QVariantMap ruleMap = ruleValue.toMap();
        const QVariantHash dict {ruleMap.cbegin(), ruleMap.cend()};
        const AutoDownloadRule rule = AutoDownloadRule::fromLegacyDict(dict);
        // A rule without a name is left out, as the name is its key in both the index and the
        // file. insertRule() also saves, which carries the old rules over into the JSON file.
        if (!rule.name().isEmpty())
            insertRule(rule);
    }
}
