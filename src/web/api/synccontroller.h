#pragma once

#include <memory>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "torrent/torrentid.h"
#include "web/apicontroller.h"
#include "torrentrecordstore.h"

class SyncViewBody;
class Tag;

namespace BitTorrent
{
    class Torrent;
}

// The scope "sync" for one web session: incremental exchanges in which each
// answer carries a response id ("rid") that the client sends back, so that
// the next answer holds only what changed since the answer it confirmed.
class SyncController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncController)

public:
    // The torrent records come from the store, which every web session shares.
    SyncController(TorrentRecordStore *recordStore, IApplication *app, QObject *parent = nullptr);

    // The maindata view of one web session; the view's torrents are held
    // apart, as the shared records themselves.
    struct MaindataSnapshot
    {
        QHash<QString, QVariantMap> categories;
        QVariantList tags;
        QHash<QString, QVariantMap> torrents;
        QHash<QString, QStringList> trackers;
        QVariantMap serverState;
        QStringList removedCategories;
        QStringList removedTags;
        QStringList removedTorrents;
        QStringList removedTrackers;
    };

public slots:
    void updateFreeDiskSpace(qint64 freeSpaceSize);

public:
    // The actions; the action table routes requests to them.
    void maindataAction();
    void torrentPeersAction();

private:
    // An answer as the main thread prepares it; a full one has its torrents
    // written from the shared records, off the main thread.
    struct MaindataAnswer
    {
        QJsonObject rest;
        // Added to `rest` by the writer, off the main thread.
        MaindataSnapshot containers;
        bool containersWithTrackers = true;
        // Shared with the view it was taken from.
        QHash<QString, TorrentRecordPtr> torrents;
        // Set when the view is still the shared one it started from: its
        // torrents, and its trackers if so marked, are written there once
        // for every web session.
        std::shared_ptr<const SyncViewBody> body;
        bool trackersFromBody = false;
    };

    void makeMaindataSnapshot();
    MaindataAnswer makeMaindataSyncData(int newResponseId, bool fullUpdate);
    // The torrents of the unconfirmed changes as whole records, once a full
    // answer that was not confirmed is followed by an incremental one.
    void spellOutSentTorrents();
    QVariantMap makeServerState() const;

    // Change handlers of what is no torrent: they only record what changed,
    // which the next maindata answer takes up.
    void handleCategoryAdded(const QString &categoryName);
    void handleCategoryRemoved(const QString &categoryName);
    void handleCategoryOptionsChanged(const QString &categoryName);
    void handleSubcategoriesSupportChanged();
    void handleTagAdded(const Tag &tag);
    void handleTagRemoved(const Tag &tag);
    // The torrents and trackers that changed since the view was last brought
    // up to date, as the record store has them, laid into the view and into
    // what was sent.
    void takeTorrentChanges();

    // Free bytes last reported by the free-disk-space checker.
    qint64 m_freeSpaceOnDisk = 0;
    // The complete data of the last peers answer sent, with its "rid".
    QVariantMap m_lastPeersResponse;
    // The complete data of the last peers answer the client confirmed, with
    // its "rid"; empty after a full update.
    QVariantMap m_acceptedPeersResponse;

    // What changed since the last maindata answer.
    QSet<QString> m_pendingCategories;
    QSet<QString> m_pendingRemovedCategories;
    QSet<QString> m_pendingTags;
    QSet<QString> m_pendingRemovedTags;

    TorrentRecordStore *const m_recordStore;
    // The store's revision the view shows.
    quint64 m_viewRevision = 0;

    // The full view as of the last answer; its removed lists stay empty, and
    // its torrents are these records, shared with the store and the other
    // web sessions instead of copied.
    MaindataSnapshot m_lastSnapshot;
    QHash<QString, TorrentRecordPtr> m_viewTorrents;
    // The shared view this one started from, while the store keeps it.
    std::weak_ptr<const SyncViewBody> m_viewBody;
    // All that was sent since the answer the client last confirmed, merged,
    // so that an answer after a lost one carries the lost one's data again.
    MaindataSnapshot m_unacceptedChanges;
    // The torrents of m_unacceptedChanges are all of m_viewTorrents, not yet
    // spelled out: a full answer was sent and not confirmed.
    bool m_sentTorrentsAreView = false;
    int m_lastResponseId = 0;
    // Negative until the first maindata request.
    int m_acceptedResponseId = -1;
};
