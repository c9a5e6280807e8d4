#pragma once

#include <memory>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include "core/expected.h"
#include "core/threaddeleter.h"
#include "settings/cachedsettingvalue.h"

class AsyncFileStorage;
class QThread;

namespace RSS
{
    class Feed;
    class Folder;
    class Item;

    // The one owner of the RSS tree: folders and feeds addressed by paths
    // (names joined by Item::PathSeparator, the root folder being ""). It keeps
    // the tree in "feeds.json", refreshes every feed on a timer while
    // processing is on, and hosts the working thread in which the feeds parse
    // and write their articles.
    class Session final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Session)

    public:
        // Throws AsyncFileStorageError when a storage folder cannot be made.
        explicit Session(QObject *parent = nullptr);
        ~Session() override;

        // Null while no session exists.
        static Session *instance();

        bool isProcessingEnabled() const;
        void setProcessingEnabled(bool enabled);
        // Minutes
        int refreshInterval() const;
        void setRefreshInterval(int refreshInterval);
        // Seconds between two requests to one host
        qint64 fetchDelay() const;
        void setFetchDelay(qint64 delay);
        int maxArticlesPerFeed() const;
        void setMaxArticlesPerFeed(int n);

        AsyncFileStorage *articleStorage() const;
        QThread *workerThread() const;

        // Each returns the reason when it refuses; nothing changes then.
        nonstd::expected<void, QString> addFolder(const QString &path);
        nonstd::expected<void, QString> addFeed(const QString &url, const QString &path);
        nonstd::expected<void, QString> setFeedURL(const QString &path, const QString &url);
        nonstd::expected<void, QString> setFeedURL(Feed *feed, const QString &url);
        // Within the same folder this renames the item.
        nonstd::expected<void, QString> moveItem(const QString &itemPath, const QString &destPath);
        nonstd::expected<void, QString> moveItem(Item *item, const QString &destPath);
        nonstd::expected<void, QString> removeItem(const QString &path);

        Item *itemByPath(const QString &path) const;
        Folder *rootFolder() const;
        Feed *feedByURL(const QString &url) const;

    public slots:
        void refresh();

    signals:
        void processingStateChanged(bool enabled);
        void maxArticlesPerFeedChanged(int n);
        void itemAdded(Item *item);
        void itemPathChanged(Item *item);
        void itemAboutToBeRemoved(Item *item);
        void feedIconLoaded(Feed *feed);
        void feedStateChanged(Feed *feed);
        void feedURLChanged(Feed *feed, const QString &oldURL);

    private slots:
        void handleItemAboutToBeDestroyed(Item *item);
        void handleFeedTitleChanged(Feed *feed);

    private:
        nonstd::expected<Folder *, QString> resolveDestinationFolder(const QString &path) const;
        QUuid newFeedUID() const;
        void registerItem(Item *item, Folder *destinationFolder);
        Folder *createSubfolder(const QString &name, Folder *parentFolder);
        Feed *createFeedInFolder(const QUuid &uid, const QString &url, const QString &name, Folder *parentFolder);
        void handleFeedURLChanged(Feed *feed, const QString &oldURL);
        void repathChildren(const Folder *folder);
        static int subtreeDepth(const Folder *folder);
        void startRefreshTimer();
        void saveFeedList() const;
        void loadFeedList();
        bool readFolderObject(const QJsonObject &jsonObj, Folder *folder);
        bool isDuplicateURL(const QString &url) const;
        void importLegacyFeedList();
        void removeObsoleteSettings() const;

        CachedSettingValue<bool> m_processingEnabledSetting;
        CachedSettingValue<int> m_refreshIntervalSetting;
        CachedSettingValue<qint64> m_fetchDelaySetting;
        CachedSettingValue<int> m_maxArticlesPerFeedSetting;

        std::unique_ptr<QThread, Utils::ThreadDeleter> m_workingThread;
        AsyncFileStorage *m_configStorage = nullptr;
        AsyncFileStorage *m_articleStorage = nullptr;
        QTimer m_autoRefreshTimer;
        QHash<QString, Item *> m_pathIndex;
        QHash<QUuid, Feed *> m_uidIndex;
        QHash<QString, Feed *> m_urlIndex;

        static QPointer<Session> s_instance;
    };
}
