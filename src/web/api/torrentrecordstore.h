#pragma once

#include <memory>
#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include "torrent/torrentid.h"

class ListAnswerCache;
class QThreadPool;
class QTimer;
class SyncViewBody;

namespace BitTorrent
{
    class Torrent;
}

// One torrent's record as the web API sends it, made once by serializeTorrent
// and then only read, from any thread; its JSON is written the first time a
// thread asks for it.
class TorrentRecord
{
public:
    explicit TorrentRecord(QVariantMap values);

    const QVariantMap &values() const;
    // Its "hash".
    const QString &idText() const;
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
    const QVariantMap m_values;
    const QString m_idText;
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

// The records of the session's torrents, shared by every web client: a
// record is built when first asked for and kept until its torrent changes
// (a status refresh that reports it, a session signal about it, or any API
// action that may change torrents), so that many clients polling within one
// refresh cost one build. Main thread only; the records it hands out may be
// read anywhere.
class TorrentRecordStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentRecordStore)

public:
    // List answers written at the same time; more wait in turn, so that many
    // clients asking at once hold only their place in the queue.
    static const int MAX_WRITERS = 2;

    explicit TorrentRecordStore(QObject *parent = nullptr);
    ~TorrentRecordStore() override;

    // Every torrent of the session as a sync view starts from it; web
    // sessions copy it (which shares it until one of them changes its copy).
    struct SessionView
    {
        // By the torrent's id text.
        QHash<QString, TorrentRecordPtr> records;
        // Tracker URL to the torrents that list it.
        QHash<QString, QSet<BitTorrent::TorrentID>> torrentsByTracker;
        // The same with the id texts, in the order the set holds them.
        QHash<QString, QStringList> trackerLists;
        // The two above as a full sync answer writes them; held here only
        // while this view is current.
        std::shared_ptr<const SyncViewBody> body;
    };

    TorrentRecordPtr record(const BitTorrent::Torrent &torrent);
    // Kept up to date: the records forgotten since it was last asked for are
    // replaced in it; it is made anew only after torrents came or went, or
    // a torrent's trackers changed.
    const SessionView &sessionView();
    // Forgets every record: each is built anew when next asked for.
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
    void invalidate(const BitTorrent::Torrent *torrent);
    // The torrents or their trackers changed: the view is made anew.
    void invalidateSessionView();
    void buildSessionView();
    // False when a changed torrent is not in the view.
    bool updateSessionView();
    void connectSession();

    QHash<const BitTorrent::Torrent *, TorrentRecordPtr> m_records;
    SessionView m_sessionView;
    bool m_sessionViewStale = true;
    // Whose records the view holds are forgotten since it was last handed
    // out; or all of them.
    QSet<const BitTorrent::Torrent *> m_changedInView;
    bool m_allChangedInView = false;
    QThreadPool *m_writers = nullptr;
    const std::unique_ptr<ListAnswerCache> m_listAnswers;
    QTimer *m_releaseTimer = nullptr;
    bool m_sessionConnected = false;
};
