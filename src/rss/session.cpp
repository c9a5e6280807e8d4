/*
 * Keeps the tree of RSS folders and feeds, finds its items through indexes by path, UID and URL,
 * and refreshes the feeds on a timer. New items enter through registerItem(), which fills the
 * indexes and connects the signals that later keep them in step when an item is renamed, moved or
 * destroyed. Changes made by the user are checked first, then applied to tree and indexes
 * together, and then the whole list is stored as JSON. The storage objects live in a working
 * thread, so the tree must be destroyed before that thread ends.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <QThread>

#include "core/asyncfilestorage.h"
#include "core/io.h"
#include "core/logger.h"
#include "core/memory.h"
#include "core/path.h"
#include "rss/feed.h"
#include "rss/folder.h"
#include "rss/item.h"
#include "rss/parser.h"
#include "settings/profile.h"
#include "settings/settingrange.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString FEEDS_FOLDER_NAME = u"rss"_s;
    const QString DATA_FOLDER_NAME = u"rss/articles"_s;
    const QString FEEDS_FILE_NAME = u"feeds.json"_s;
    // In bytes: 10485760, given to readFile() when the feed list is loaded.
    const qint64 FEEDS_FILE_SIZE_LIMIT = 10 * 1024 * 1024;

    // Keys of older versions; their values are of no further use.
    const QString OBSOLETE_SETTING_KEYS[] = {
        u"Rss/streamList"_s, u"Rss/streamAlias"_s, u"Rss/open_folders"_s, u"Rss/qt5/splitter_h"_s,
        u"Rss/qt5/splitterMain"_s, u"Rss/hosts_cookies"_s, u"RSS/streamList"_s, u"RSS/streamAlias"_s,
        u"RSS/open_folders"_s, u"RSS/qt5/splitter_h"_s, u"RSS/qt5/splitterMain"_s, u"RSS/hosts_cookies"_s,
        u"Rss/Session/EnableProcessing"_s, u"Rss/Session/RefreshInterval"_s, u"Rss/Session/MaxArticlesPerFeed"_s,
        u"Rss/AutoDownloader/EnableProcessing"_s
    };

    // Made in the calling thread and handed to the working thread, where it
    // writes, reports and is finally deleted when the thread finishes.
    AsyncFileStorage *moveToWorkingThread(std::unique_ptr<AsyncFileStorage> storage, QThread *thread
            , const QString &failureMessage)
    {
        // From here on no smart pointer owns the storage; the connection to the thread's finished
        // signal is what deletes it.
        AsyncFileStorage *result = storage.release();
        result->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, result, &QObject::deleteLater);
        // With the storage itself as context, the message is logged from the working thread. Both
        // arguments go into one arg() call, so a "%2" inside a file name is not taken for the
        // place of the error text.
        QObject::connect(result, &AsyncFileStorage::failed, result
                , [failureMessage](const Path &fileName, const QString &errorString)
        {
            LogMsg(failureMessage.arg(fileName.toString(), errorString), Log::Warning);
        });
        return result;
    }
}

// A QPointer, so instance() gives null again once the session is destroyed.
QPointer<RSS::Session> RSS::Session::s_instance;

// The order of the steps matters: the storages and the root folder must exist before the feed list
// is loaded, and the list before the first refresh, which reaches only feeds already in the tree.
RSS::Session::Session(QObject *parent)
    : QObject(parent)
    , m_processingEnabledSetting {u"RSS/Session/EnableProcessing"_s, false}
    // Minutes, counted by a timer in milliseconds.
    , m_refreshIntervalSetting {u"RSS/Session/RefreshInterval"_s, 30, SettingRange::clamped(1, SettingRange::MAX_TIMER_MINUTES)}
    // Seconds, counted in milliseconds.
    , m_fetchDelaySetting {u"RSS/Session/FetchDelay"_s, 2
        , SettingRange::clamped<qint64>(0, std::numeric_limits<qint64>::max() / 1000)}
    , m_maxArticlesPerFeedSetting {u"RSS/Session/MaxArticlesPerFeed"_s, 50, SettingRange::atLeast(0)}
    , m_workingThread {new QThread}
{
    // Parse results travel to the feeds as queued signals.
    qRegisterMetaType<Private::ParsingResult>("RSS::Private::ParsingResult");

    // Set before the list is loaded, so that instance() already answers while items are being
    // created.
    s_instance = this;

    // Both folders first: when the second cannot be made, the first is not
    // left behind in a thread that never runs.
    auto configStorage = std::make_unique<AsyncFileStorage>(
            (specialFolderLocation(SpecialFolder::Config) / Path(FEEDS_FOLDER_NAME)));
    auto articleStorage = std::make_unique<AsyncFileStorage>(
            (specialFolderLocation(SpecialFolder::Data) / Path(DATA_FOLDER_NAME)));
    m_configStorage = moveToWorkingThread(std::move(configStorage), m_workingThread.get()
            , tr("Couldn't save RSS session configuration. File: \"%1\". Error: \"%2\""));
    m_articleStorage = moveToWorkingThread(std::move(articleStorage), m_workingThread.get()
            , tr("Couldn't save RSS session data. File: \"%1\". Error: \"%2\""));

    // The root has the empty path and does not pass through registerItem(), so no itemAdded() is
    // emitted for it. rootFolder() looks it up here, and its callers use the result without a null
    // check.
    m_pathIndex.insert(QString(), new Folder);

    m_workingThread->setObjectName(u"RSS::Session m_workingThread"_s);
    m_workingThread->start();

    loadFeedList();

    connect(&m_autoRefreshTimer, &QTimer::timeout, this, &Session::refresh);
    // The timer fires for the first time only after a full interval, hence the refresh at once.
    if (isProcessingEnabled())
    {
        startRefreshTimer();
        refresh();
    }

    // Must follow loadFeedList(): the import of an old feed list reads "Rss/streamList" and
    // "Rss/streamAlias", which are among the keys deleted here.
    removeObsoleteSettings();
}

// The tree is deleted in the body because handleItemAboutToBeDestroyed() still needs the indexes
// while items go. Both storages live in one thread and share its event queue, so an empty call
// queued behind the article writes returns only after them. The destructor must not run in the
// working thread, where this blocking call would wait for itself.
RSS::Session::~Session()
{
    // Feeds queue their last article writes to the working thread as they go.
    delete rootFolder();

    // Telling the thread to quit drops what is still queued to it: wait until
    // it has worked through everything queued so far, those writes included.
    QMetaObject::invokeMethod(m_configStorage, [] {}, Qt::BlockingQueuedConnection);
}

RSS::Session *RSS::Session::instance()
{
    return s_instance;
}

bool RSS::Session::isProcessingEnabled() const
{
    return m_processingEnabledSetting.get();
}

void RSS::Session::setProcessingEnabled(const bool enabled)
{
    // When update() returns false nothing else happens: a running timer is not restarted and no
    // signal is emitted.
    if (!m_processingEnabledSetting.update(enabled))
        return;

    if (enabled)
    {
        startRefreshTimer();
        refresh();
    }
    else
    {
        // Stops only further timed refreshes; nothing here cancels one that has already begun.
        m_autoRefreshTimer.stop();
    }

    emit processingStateChanged(enabled);
}

int RSS::Session::refreshInterval() const
{
    return m_refreshIntervalSetting.get();
}

void RSS::Session::setRefreshInterval(const int refreshInterval)
{
    if (!m_refreshIntervalSetting.update(m_refreshIntervalSetting.adjusted(refreshInterval)))
        return;

    // Starting the timer again begins a new full interval from now. While processing is off it
    // must stay stopped; setProcessingEnabled() reads the new interval when it starts it.
    if (isProcessingEnabled())
        startRefreshTimer();
}

qint64 RSS::Session::fetchDelay() const
{
    return m_fetchDelaySetting.get();
}

void RSS::Session::setFetchDelay(const qint64 delay)
{
    if (!m_fetchDelaySetting.update(m_fetchDelaySetting.adjusted(delay)))
        return;

    rootFolder()->updateFetchDelay();
}

int RSS::Session::maxArticlesPerFeed() const
{
    return m_maxArticlesPerFeedSetting.get();
}

void RSS::Session::setMaxArticlesPerFeed(const int n)
{
    if (!m_maxArticlesPerFeedSetting.update(m_maxArticlesPerFeedSetting.adjusted(n)))
        return;

    // Reports the stored value, which adjusted() may have made different from n.
    emit maxArticlesPerFeedChanged(maxArticlesPerFeed());
}

AsyncFileStorage *RSS::Session::articleStorage() const
{
    return m_articleStorage;
}

QThread *RSS::Session::workerThread() const
{
    return m_workingThread.get();
}

// Creates only the last level of the path; the parent folder must already exist. The new folder
// belongs to the tree once registered.
nonstd::expected<void, QString> RSS::Session::addFolder(const QString &path)
{
    const nonstd::expected<Folder *, QString> destFolder = resolveDestinationFolder(path);
    if (!destFolder)
        return nonstd::make_unexpected(destFolder.error());

    registerItem(new Folder(path), destFolder.value());
    saveFeedList();
    return {};
}

// A URL may occur once in the whole tree, not just once per folder, because the URL index holds a
// single feed for each address.
nonstd::expected<void, QString> RSS::Session::addFeed(const QString &url, const QString &path)
{
    if (m_urlIndex.contains(url))
        return nonstd::make_unexpected(tr("RSS feed with given URL already exists: %1.").arg(url));

    const nonstd::expected<Folder *, QString> destFolder = resolveDestinationFolder(path);
    if (!destFolder)
        return nonstd::make_unexpected(destFolder.error());

    auto *feed = new Feed(newFeedUID(), url, path, this);
    registerItem(feed, destFolder.value());
    // Stores the whole tree, so it has to come after the feed was registered.
    saveFeedList();
    if (isProcessingEnabled())
        feed->refresh();

    return {};
}

nonstd::expected<void, QString> RSS::Session::setFeedURL(const QString &path, const QString &url)
{
    // The cast gives null both for an unknown path and for a folder, so both end in the same
    // error.
    auto *feed = qobject_cast<Feed *>(m_pathIndex.value(path));
    if (!feed)
        return nonstd::make_unexpected(tr("Feed doesn't exist: %1.").arg(path));

    return setFeedURL(feed, url);
}

nonstd::expected<void, QString> RSS::Session::setFeedURL(Feed *feed, const QString &url)
{
    Q_ASSERT(feed);

    // An unchanged URL counts as success, with nothing saved or fetched. Without this test the
    // feed would be reported as a duplicate of itself.
    if (url == feed->url())
        return {};

    if (m_urlIndex.contains(url))
        return nonstd::make_unexpected(tr("RSS feed with given URL already exists: %1.").arg(url));

    // The index changes first: removing needs the old URL, which the feed still has, and whatever
    // setURL() sets off already finds the feed under the new one.
    m_urlIndex.remove(feed->url());
    m_urlIndex.insert(url, feed);
    feed->setURL(url);

    saveFeedList();
    if (isProcessingEnabled())
        feed->refresh();

    return {};
}

nonstd::expected<void, QString> RSS::Session::moveItem(const QString &itemPath, const QString &destPath)
{
    if (itemPath.isEmpty())
        return nonstd::make_unexpected(tr("Cannot move root folder."));

    Item *item = m_pathIndex.value(itemPath);
    if (!item)
        return nonstd::make_unexpected(tr("Item doesn't exist: %1.").arg(itemPath));

    return moveItem(item, destPath);
}

// The destination is the full new path including the item's own name, so a rename is a move within
// the same folder. A move to the path the item already has is refused, since that path is taken.
nonstd::expected<void, QString> RSS::Session::moveItem(Item *item, const QString &destPath)
{
    Q_ASSERT(item);

    if (item == rootFolder())
        return nonstd::make_unexpected(tr("Cannot move root folder."));

    const nonstd::expected<Folder *, QString> result = resolveDestinationFolder(destPath);
    if (!result)
        return nonstd::make_unexpected(result.error());

    // Below itself a folder would be cut off from the tree.
    Folder *destFolder = result.value();
    // The separator at the end keeps names apart that merely begin alike: "Newsletters" does not
    // lie below "News".
    if ((destFolder == item) || destFolder->path().startsWith(item->path() + Item::PathSeparator))
        return nonstd::make_unexpected(tr("Couldn't move folder into itself."));

    // What a folder holds moves down with it.
    if (const auto *folder = qobject_cast<Folder *>(item))
    {
        // The destination check covered only the folder's own new path. A folder holding one feed
        // has a subtree depth of 2, so one level is added to the destination's depth before it is
        // compared with the maximum.
        const int depthBelow = subtreeDepth(folder) - 1;
        if ((Item::depth(destPath) + depthBelow) > Item::MaxDepth)
            return nonstd::make_unexpected(tr("Incorrect RSS Item path: %1.").arg(destPath));
    }

    // The cast needs no check of the type, as items are only ever added below folders.
    auto *srcFolder = static_cast<Folder *>(m_pathIndex.value(Item::parentPath(item->path())));
    Q_ASSERT(srcFolder);
    // In a rename both folders are the same and the list of children stays untouched.
    if (srcFolder != destFolder)
    {
        srcFolder->removeChild(item);
        destFolder->addChild(item);
    }

    // The old path is still needed to remove the entry, so the index changes before setPath().
    // Listeners to the path change then find the item under its new path.
    m_pathIndex.remove(item->path());
    m_pathIndex.insert(destPath, item);
    item->setPath(destPath);
    // Must follow setPath(), because the children's new paths are built from the folder's current
    // one.
    if (const auto *folder = qobject_cast<Folder *>(item))
        repathChildren(folder);

    saveFeedList();
    return {};
}

nonstd::expected<void, QString> RSS::Session::removeItem(const QString &path)
{
    if (path.isEmpty())
        return nonstd::make_unexpected(tr("Cannot delete root folder."));

    Item *item = m_pathIndex.value(path);
    if (!item)
        return nonstd::make_unexpected(tr("Item doesn't exist: %1.").arg(path));

    // Emitted before anything is changed, so that listeners still find the item in the tree and
    // the indexes.
    emit itemAboutToBeRemoved(item);
    item->cleanup();

    // Looked up and told to let go of the item before the deletion, so that no parent keeps a
    // pointer to a deleted child.
    auto *folder = static_cast<Folder *>(m_pathIndex.value(Item::parentPath(item->path())));
    Q_ASSERT(folder);
    folder->removeChild(item);
    // Every item it takes along drops out of the indexes as it goes.
    delete item;

    // Only now is the item gone from the tree, and so from the JSON written.
    saveFeedList();
    // Work already queued to the working thread for the removed feeds (a
    // write of their articles) frees its copies there: once it is done, the
    // heap the feeds leave is handed back.
    QMetaObject::invokeMethod(m_articleStorage, [] { Utils::Memory::releaseFreedHeap(); });
    return {};
}

RSS::Item *RSS::Session::itemByPath(const QString &path) const
{
    return m_pathIndex.value(path);
}

// The cast holds because no other item can take the empty path: resolveDestinationFolder() finds
// it in use.
RSS::Folder *RSS::Session::rootFolder() const
{
    return static_cast<Folder *>(m_pathIndex.value(QString()));
}

RSS::Feed *RSS::Session::feedByURL(const QString &url) const
{
    return m_urlIndex.value(url);
}

void RSS::Session::refresh()
{
    rootFolder()->refresh();
}

// Undoes the index entries of registerItem(). One left behind would hand out a pointer to a
// deleted item and keep its path or URL from being used again.
void RSS::Session::handleItemAboutToBeDestroyed(Item *item)
{
    m_pathIndex.remove(item->path());
    if (const auto *feed = qobject_cast<Feed *>(item))
    {
        m_uidIndex.remove(feed->uid());
        m_urlIndex.remove(feed->url());
    }
}

void RSS::Session::handleFeedTitleChanged(Feed *feed)
{
    // Named after its URL means named by nobody: the title says more.
    // A separator in the title would make it a path into another folder.
    if (feed->name() == feed->url())
    {
        // After a rename the name normally differs from the URL, so later title changes leave it
        // alone.
        QString name = feed->title();
        name.replace(Item::PathSeparator, u'_');
        // The result is dropped on purpose: when another item in the folder already has this name,
        // the feed just keeps its URL as name.
        static_cast<void>(moveItem(feed, Item::joinPath(Item::parentPath(feed->path()), name)));
    }
}

// The checks shared by adding and moving. It changes nothing and returns the existing parent
// folder, so callers can still give up without undoing anything.
nonstd::expected<RSS::Folder *, QString> RSS::Session::resolveDestinationFolder(const QString &path) const
{
    if (!Item::isValidPath(path) || (Item::depth(path) > Item::MaxDepth))
        return nonstd::make_unexpected(tr("Incorrect RSS Item path: %1.").arg(path));

    // Below the root, an object holding "url" is read back as a feed: an item
    // of that name there would not survive a restart.
    const QString parentPath = Item::parentPath(path);
    // In the root the name is allowed, because readFolderObject() looks for the key "url" only in
    // nested objects.
    if (!parentPath.isEmpty() && (Item::relativeName(path) == u"url"))
        return nonstd::make_unexpected(tr("Incorrect RSS Item path: %1.").arg(path));

    if (m_pathIndex.contains(path))
        return nonstd::make_unexpected(tr("RSS item with given path already exists: %1.").arg(path));

    // Null when nothing has the parent path, and also when a feed has it, since a feed cannot hold
    // items.
    auto *destFolder = qobject_cast<Folder *>(m_pathIndex.value(parentPath));
    if (!destFolder)
        return nonstd::make_unexpected(tr("Parent folder doesn't exist: %1.").arg(parentPath));

    return destFolder;
}

QUuid RSS::Session::newFeedUID() const
{
    QUuid uid;
    do
    {
        uid = QUuid::createUuid();
    } while (m_uidIndex.contains(uid));
    return uid;
}

// Path, UID and URL must be new to the indexes, as insert() would silently replace an older entry.
// itemAdded() comes last, when the item can be found by every index and has its parent.
void RSS::Session::registerItem(Item *item, Folder *destinationFolder)
{
    if (auto *feed = qobject_cast<Feed *>(item))
    {
        connect(feed, &Feed::titleChanged, this, &Session::handleFeedTitleChanged);
        connect(feed, &Feed::iconLoaded, this, &Session::feedIconLoaded);
        connect(feed, &Feed::stateChanged, this, &Session::feedStateChanged);
        // The signal brings only the old URL, so the lambda supplies the feed. The feed is also
        // the sender, so the connection ends with it.
        connect(feed, &Feed::urlChanged, this, [this, feed](const QString &oldURL)
        {
            handleFeedURLChanged(feed, oldURL);
        });
        m_uidIndex.insert(feed->uid(), feed);
        m_urlIndex.insert(feed->url(), feed);
    }

    connect(item, &Item::pathChanged, this, &Session::itemPathChanged);
    connect(item, &Item::aboutToBeDestroyed, this, &Session::handleItemAboutToBeDestroyed);
    m_pathIndex.insert(item->path(), item);
    destinationFolder->addChild(item);

    emit itemAdded(item);
}

// Used while loading: unlike addFolder() it neither checks the path nor saves the list, which
// would otherwise be written once per entry.
RSS::Folder *RSS::Session::createSubfolder(const QString &name, Folder *parentFolder)
{
    auto *folder = new Folder(Item::joinPath(parentFolder->path(), name));
    registerItem(folder, parentFolder);
    return folder;
}

RSS::Feed *RSS::Session::createFeedInFolder(const QUuid &uid, const QString &url, const QString &name
        , Folder *parentFolder)
{
    auto *feed = new Feed(uid, url, Item::joinPath(parentFolder->path(), name), this);
    registerItem(feed, parentFolder);
    return feed;
}

// A feed still named after its old URL takes the new URL as name. If that move is refused the old
// name stays, and the signal is emitted either way.
void RSS::Session::handleFeedURLChanged(Feed *feed, const QString &oldURL)
{
    if (feed->name() == oldURL)
        static_cast<void>(moveItem(feed, Item::joinPath(Item::parentPath(feed->path()), feed->url())));

    emit feedURLChanged(feed, oldURL);
}

// Paths of the items below a moved or renamed folder follow its own.
void RSS::Session::repathChildren(const Folder *folder)
{
    // Renaming folder "A" to "B" gives its child "x" the path of "x" below "B". No other item can
    // be in the way, since moveItem() made sure that the new path was free.
    const QList<Item *> children = folder->childItems();
    for (Item *child : children)
    {
        const QString newPath = Item::joinPath(folder->path(), child->name());
        m_pathIndex.remove(child->path());
        m_pathIndex.insert(newPath, child);
        // Set before going deeper, because the next level builds its paths from this folder's
        // path.
        child->setPath(newPath);
        if (const auto *childFolder = qobject_cast<Folder *>(child))
            repathChildren(childFolder);
    }
}

// Levels from the folder itself (one) down to its deepest item
int RSS::Session::subtreeDepth(const Folder *folder)
{
    // An empty folder gives 1, one with only feeds 2, and one with a subfolder that holds a feed 1
    // + 2 = 3.
    int result = 1;
    for (const Item *child : folder->childItems())
    {
        if (const auto *childFolder = qobject_cast<const Folder *>(child))
            result = std::max(result, 1 + subtreeDepth(childFolder));
        else
            result = std::max(result, 2);
    }
    return result;
}

void RSS::Session::startRefreshTimer()
{
    // An interval of no time would refresh without pause: once a minute
    // instead. The timer counts milliseconds in an int.
    const qint64 minutes = std::max(1, refreshInterval());
    // Multiplied in 64 bits and then capped: 30 minutes are 1800000 ms, while anything above 35791
    // minutes would exceed an int and is cut to its maximum.
    const qint64 msecs = std::min<qint64>((minutes * 60000), std::numeric_limits<int>::max());
    m_autoRefreshTimer.start(std::chrono::milliseconds(msecs));
}

// The tree is turned into text in the calling thread, so that the storage in the working thread
// receives bytes and never touches the items.
void RSS::Session::saveFeedList() const
{
    const QByteArray data = QJsonDocument(rootFolder()->toJsonValue().toObject()).toJson(QJsonDocument::Indented);
    m_configStorage->store(Path(FEEDS_FILE_NAME), data);
}

void RSS::Session::loadFeedList()
{
    const Path filePath = m_configStorage->storageDir() / Path(FEEDS_FILE_NAME);
    if (!filePath.exists())
    {
        // Without a file, old settings are the only possible source. The list is saved even when
        // nothing was imported, so that the file exists at the next start and the import is not
        // repeated.
        importLegacyFeedList();
        saveFeedList();
        return;
    }

    // A file that cannot be used stays as it is until the tree changes.
    const auto readResult = Utils::IO::readFile(filePath, FEEDS_FILE_SIZE_LIMIT);
    if (!readResult)
    {
        LogMsg(tr("Failed to read RSS session data. %1").arg(readResult.error().message), Log::Warning);
        return;
    }

    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(readResult.value(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
    {
        LogMsg(tr("Failed to parse RSS session data. File: \"%1\". Error: \"%2\"")
                .arg(filePath.toString(), jsonError.errorString()), Log::Warning);
        return;
    }

    if (!jsonDoc.isObject())
    {
        LogMsg(tr("Failed to load RSS session data. File: \"%1\". Error: \"Invalid data format.\"")
                .arg(filePath.toString()), Log::Warning);
        return;
    }

    // Saved only if entries were completed. Otherwise a feed without a UID would be given a
    // different one at each start.
    if (readFolderObject(jsonDoc.object(), rootFolder()))
        saveFeedList();
}

// Adds the entries of one JSON object to the folder and calls itself for nested folders. The
// result says whether the file should be rewritten. A bad entry is logged and skipped without
// stopping the others or counting as a change, but the next save writes the tree without it.
bool RSS::Session::readFolderObject(const QJsonObject &jsonObj, Folder *folder)
{
    bool updated = false;
    for (auto it = jsonObj.constBegin(); it != jsonObj.constEnd(); ++it)
    {
        const QString &name = it.key();
        const QString location = folder->path() + Item::PathSeparator + name;

        // Such a name would give the item a path the tree cannot hold.
        if (name.isEmpty() || name.contains(Item::PathSeparator))
        {
            LogMsg(tr("Couldn't load RSS item. Item: \"%1\". Invalid data format.").arg(location), Log::Warning);
            continue;
        }

        const QJsonValue value = it.value();
        // Here the key is the feed's name and the string its URL; an empty string means that the
        // name is the URL as well.
        if (value.isString())
        {
            // The older form: name to URL
            const QString url = value.toString().isEmpty() ? name : value.toString();
            if (isDuplicateURL(url))
                continue;
            // This form has no UID, so a new one is made and must be saved.
            createFeedInFolder(newFeedUID(), url, name, folder);
            updated = true;
        }
        else if (value.isObject())
        {
            const QJsonObject valueObj = value.toObject();
            // An object without "url" is a folder, even when it is empty. It is registered before
            // its contents are read, since they need it as parent.
            if (!valueObj.contains(u"url"))
            {
                if (readFolderObject(valueObj, createSubfolder(name, folder)))
                    updated = true;
                continue;
            }

            const QJsonValue urlValue = valueObj.value(u"url");
            if (!urlValue.isString())
            {
                LogMsg(tr("Couldn't load RSS feed. Feed: \"%1\". Reason: URL is required.").arg(location), Log::Warning);
                continue;
            }

            QUuid uid;
            // A missing UID is filled in, but one that is present and unusable makes the feed be
            // skipped.
            if (!valueObj.contains(u"uid"))
            {
                uid = newFeedUID();
                updated = true;
            }
            else
            {
                const QJsonValue uidValue = valueObj.value(u"uid");
                // A value that is no string and a string that is no UUID both become a null UID,
                // so one test catches them.
                uid = uidValue.isString() ? QUuid::fromString(uidValue.toString()) : QUuid();
                if (uid.isNull())
                {
                    LogMsg(tr("Couldn't load RSS feed. Feed: \"%1\". Reason: UID is invalid.").arg(location), Log::Warning);
                    continue;
                }

                // Feeds registered earlier in the same load are already in the index, so two
                // entries of one file are caught too; the first one read wins.
                if (m_uidIndex.contains(uid))
                {
                    LogMsg(tr("Duplicate RSS feed found. UID: \"%1\". Error: Configuration seems to be corrupted.")
                            .arg(uid.toString()), Log::Warning);
                    continue;
                }
            }

            if (isDuplicateURL(urlValue.toString()))
                continue;
            createFeedInFolder(uid, urlValue.toString(), name, folder);
        }
        else
        {
            LogMsg(tr("Couldn't load RSS item. Item: \"%1\". Invalid data format.").arg(location), Log::Warning);
        }
    }

    return updated;
}

// The URL index holds one feed per address: a second feed of the same URL
// would leave the index when either of them goes.
bool RSS::Session::isDuplicateURL(const QString &url) const
{
    if (!m_urlIndex.contains(url))
        return false;

    LogMsg(tr("Duplicate RSS feed found. URL: \"%1\". Error: Configuration seems to be corrupted.").arg(url), Log::Warning);
    return true;
}

// The old settings hold two lists that belong together by position, one of paths and one of names,
// so lists of different length cannot be matched and nothing is imported.
void RSS::Session::importLegacyFeedList()
{
    const SettingsStorage *settings = SettingsStorage::instance();
    const QStringList legacyFeedPaths = settings->loadValue<QStringList>(u"Rss/streamList"_s);
    const QStringList feedAliases = settings->loadValue<QStringList>(u"Rss/streamAlias"_s);
    if (legacyFeedPaths.size() != feedAliases.size())
    {
        LogMsg(tr("Corrupted RSS list, not loading it."), Log::Warning);
        return;
    }

    for (qsizetype i = 0; i < legacyFeedPaths.size(); ++i)
    {
        QString legacyPath = legacyFeedPaths[i];
        if (legacyPath.startsWith(Item::PathSeparator))
            legacyPath.remove(0, 1);

        // The last name of an old path is the feed's URL.
        const QString parentFolderPath = Item::parentPath(legacyPath);
        const QString feedURL = Item::relativeName(legacyPath);
        // addFolder() needs an existing parent, so the folders are made level by level. Feeds
        // often share folders, and the error for one that already exists is ignored.
        for (const QString &folderPath : Item::pathPrefixes(parentFolderPath))
            static_cast<void>(addFolder(folderPath));

        // A feed without an alias keeps its whole old path, and so its URL as name.
        const QString feedPath = feedAliases[i].isEmpty()
                ? legacyPath : Item::joinPath(parentFolderPath, feedAliases[i]);
        // A feed that is refused, for example for a repeated URL, is left out and the import goes
        // on.
        static_cast<void>(addFeed(feedURL, feedPath));
    }
}

// Runs at each start, whether or not an import took place.
void RSS::Session::removeObsoleteSettings() const
{
    SettingsStorage *settings = SettingsStorage::instance();
    for (const QString &key : OBSOLETE_SETTING_KEYS)
        settings->removeValue(key);
}
