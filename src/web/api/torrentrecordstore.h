#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include "torrent/torrentid.h"
#include "torrentrecordfield.h"

class ListAnswerCache;
class QThreadPool;
class QTimer;
class SyncViewBody;

namespace BitTorrent
{
    class Torrent;
}

// One torrent's record as the web API sends it, read once from the torrent
// through the record's table of fields and then only read, from any thread;
// its JSON is written the first time a thread asks for it.
class TorrentRecord
{
public:
    explicit TorrentRecord(TorrentValues values);

    const TorrentValues &values() const;
    // Its "hash".
    const QString &idText() const;
    // Every member, as a client's merged state holds it.
    QVariantMap toVariantMap() const;
    QJsonObject toJsonObject() const;
    // What differs from `previous` (everything, when there is none), without
    // "hash", as an incremental sync answer lists it: worked out once for
    // all the web sessions that were sent the same previous record.
    QVariantMap differenceFrom(const std::shared_ptr<const TorrentRecord> &previous) const;
    // The record as a compact JSON object, as torrents/info lists it.
    const QByteArray &json() const;
    // The same without "hash", as the sync scope files it under that id:
    // appended to `out`, and its size.
    void appendJsonWithoutHash(QByteArray &out) const;
    qsizetype jsonWithoutHashSize() const;

private:
    const TorrentValues m_values;
    // The last differences worked out, by the record they were taken from
    // (held weakly: a record a session still shows stays alive).
    mutable std::mutex m_differencesLock;
    mutable QList<std::pair<std::weak_ptr<const TorrentRecord>, QVariantMap>> m_differences;
    mutable std::once_flag m_jsonOnce;
    mutable QByteArray m_json;
    // Where the "hash" member, with the comma before it, lies in m_json.
    mutable qsizetype m_hashMemberStart = 0;
    mutable qsizetype m_hashMemberSize = 0;
};

using TorrentRecordPtr = std::shared_ptr<const TorrentRecord>;

// Whether `kept` was taken from `record`. A weak reference keeps the control
// block of a record that has gone, so no record made later is taken for it.
inline bool isSameRecord(const std::weak_ptr<const TorrentRecord> &kept, const TorrentRecordPtr &record)
{
    return !kept.owner_before(record) && !record.owner_before(kept);
}

// The records of the session's torrents, shared by every web client, and
// the one account of what changed in them. The store alone listens to the
// session: each torrent's record has a revision, the store a running one,
// and readers (each web session's sync view, the shared session view) keep
// the revision they last took and ask what changed since. A record is
// built when first asked for and kept until its torrent changes, so that
// many clients polling within one refresh cost one build. Main thread only;
// the records it hands out may be read anywhere.
class TorrentRecordStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentRecordStore)

public:
    // List answers written at the same time; more wait in turn, so that many
    // clients asking at once hold only their place in the queue.
    static const int MAX_WRITERS = 2;
    // Removals (of torrents, of trackers) kept for readers that have not
    // asked since; a reader further behind compares its whole view.
    static const int MAX_KEPT_REMOVALS = 4096;

    explicit TorrentRecordStore(QObject *parent = nullptr);
    ~TorrentRecordStore() override;

    // Every torrent of the session as a sync view starts from it; web
    // sessions copy it (which shares it until one of them changes its copy).
    struct SessionView
    {
        // By the torrent's id text.
        QHash<QString, TorrentRecordPtr> records;
        // Tracker URL to the id texts of the torrents that list it.
        QHash<QString, QStringList> trackerLists;
        // The two above as a full sync answer writes them; held here only
        // while this view is current.
        std::shared_ptr<const SyncViewBody> body;
        // The store's revision the view shows.
        quint64 revision = 0;
    };

    // What changed after a revision a reader holds.
    struct Changes
    {
        // Torrents whose records may differ from the ones the reader holds.
        QList<const BitTorrent::Torrent *> torrents;
        // The id texts of torrents gone (or filed under a new id) since.
        QStringList removedTorrents;
        // Tracker URLs whose lists of torrents changed, and those with no
        // torrent left.
        QStringList trackers;
        QStringList removedTrackers;
        // False when the removals since are no longer all kept: the changed
        // lists then hold everything there is, and the reader finds what
        // went by comparing its view.
        bool complete = true;
        // The revision to ask from next time.
        quint64 revision = 0;
    };

    TorrentRecordPtr record(const BitTorrent::Torrent &torrent);
    // Kept up to date: the records changed since it was last asked for are
    // replaced in it; it is made anew only after torrents came or went, or
    // a torrent's trackers changed.
    const SessionView &sessionView();
    Changes changesSince(quint64 revision);
    // The id texts of the torrents that list a tracker.
    QStringList trackerTorrents(const QString &url) const;
    // Every record is built anew when next asked for.
    void invalidateAll();
    // Where list answers are written, off the main thread.
    QThreadPool *writers() const;
    // Full answers of torrents/info, shared by the clients that ask for the
    // same records; read and filled on the writer threads.
    ListAnswerCache *listAnswers() const;
    // Called as each list answer is handed over. Once they stop coming, the
    // kept answers and what writing them took go back to the system.
    void noteListWritten();

private:
    struct Entry
    {
        TorrentRecordPtr record;
        quint64 revision = 0;
        // The store's revision when the record was built.
        quint64 builtAt = 0;
        // Its id, and the trackers it is filed under, as last seen.
        BitTorrent::TorrentID id;
        QString idText;
        QStringList trackers;
    };
    struct Tracker
    {
        QSet<BitTorrent::TorrentID> torrents;
        quint64 revision = 0;
    };

    void connectSession();
    // The torrent's entry, filed when first met.
    Entry &entry(const BitTorrent::Torrent *torrent);
    // Whether it has an entry, filing it when the session has it.
    bool isFiled(const BitTorrent::Torrent *torrent);
    // The torrent's record is built anew; readers see it changed.
    void touch(const BitTorrent::Torrent *torrent);
    void touchTracker(const QString &url);
    // Files the torrent under the trackers it lists now, and under its id now.
    void refile(const BitTorrent::Torrent *torrent);
    void remove(const BitTorrent::Torrent *torrent);
    // Keeps no more removals than allowed.
    void forgetOldRemovals();
    void buildSessionView();

    QHash<const BitTorrent::Torrent *, Entry> m_entries;
    // Each torrent once, under its revision.
    std::map<quint64, const BitTorrent::Torrent *> m_changedAt;
    // Id texts of removed torrents, under the revision of their removal.
    std::map<quint64, QString> m_removedAt;
    // Tracker URL to the torrents that list it; a URL with no torrent left
    // has no entry.
    QHash<QString, Tracker> m_trackers;
    // Each URL once, under the revision of its last change: listed in
    // m_trackers, or gone (as are m_trackerRevisions' others).
    std::map<quint64, QString> m_trackerChangedAt;
    QHash<QString, quint64> m_trackerRevisions;
    quint64 m_revision = 0;
    // Every record changed at this revision.
    quint64 m_allTouchedAt = 0;
    // Removals up to this revision are no longer kept.
    quint64 m_forgottenUpTo = 0;
    // The last revision at which torrents came or went or were re-filed.
    quint64 m_membershipRevision = 0;
    SessionView m_sessionView;
    bool m_sessionViewBuilt = false;
    QThreadPool *m_writers = nullptr;
    const std::unique_ptr<ListAnswerCache> m_listAnswers;
    QTimer *m_releaseTimer = nullptr;
    bool m_sessionConnected = false;
};
