#include "torrentrecordstore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>

#include "core/memory.h"

#include "session/session.h"
#include "torrent/torrent.h"
#include "torrent/trackerentrystatus.h"
#include "listanswercache.h"
#include "mapdiff.h"
#include "serializetorrent.h"
#include "syncviewbody.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString KEY_TORRENT_HASH = u"hash"_s;
}

TorrentRecord::TorrentRecord(QVariantMap values)
    : m_values(std::move(values))
    , m_idText(m_values.value(KEY_TORRENT_HASH).toString())
{
}

const QVariantMap &TorrentRecord::values() const
{
    return m_values;
}

const QString &TorrentRecord::idText() const
{
    return m_idText;
}

QVariantMap TorrentRecord::differenceFrom(const std::shared_ptr<const TorrentRecord> &previous) const
{
    // Sessions mostly were sent one of the last few records of a torrent.
    const qsizetype kept = 4;
    const std::lock_guard lock {m_differencesLock};
    for (const auto &[taken, difference] : std::as_const(m_differences))
    {
        if (isSameRecord(taken, previous))
            return difference;
    }

    QVariantMap difference = MapDiff::diffMaps((previous ? previous->values() : QVariantMap()), m_values);
    difference.remove(KEY_TORRENT_HASH);
    if (m_differences.size() >= kept)
        m_differences.removeFirst();
    m_differences.append({previous, difference});
    return difference;
}

const QByteArray &TorrentRecord::json() const
{
    std::call_once(m_jsonOnce, [this]
    {
        m_json = QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson(QJsonDocument::Compact);

        // "hash" is never the record's first member, and inside a JSON text
        // every quote is escaped, so the member's comma and quote appear
        // nowhere else; its value is hexadecimal.
        const QByteArrayView member = ",\"hash\":\"";
        const qsizetype start = m_json.indexOf(member);
        const qsizetype end = (start < 0) ? -1 : m_json.indexOf('"', (start + member.size()));
        if (end >= 0)
        {
            m_hashMemberStart = start;
            m_hashMemberSize = end + 1 - start;
        }
    });
    return m_json;
}

void TorrentRecord::appendJsonWithoutHash(QByteArray &out) const
{
    const QByteArrayView whole = json();
    out.append(whole.first(m_hashMemberStart)).append(whole.sliced(m_hashMemberStart + m_hashMemberSize));
}

qsizetype TorrentRecord::jsonWithoutHashSize() const
{
    return json().size() - m_hashMemberSize;
}

TorrentRecordStore::TorrentRecordStore(QObject *parent)
    : QObject(parent)
    , m_writers(new QThreadPool(this))
    , m_listAnswers(std::make_unique<ListAnswerCache>())
{
    m_writers->setMaxThreadCount(MAX_WRITERS);
    m_writers->setObjectName(u"TorrentRecordStore writers"_s);

    // Polling clients come every second or so: this long without a list
    // written means they have gone.
    const int idleBeforeRelease = 3000;
    m_releaseTimer = new QTimer(this);
    m_releaseTimer->setSingleShot(true);
    m_releaseTimer->setInterval(idleBeforeRelease);
    connect(m_releaseTimer, &QTimer::timeout, this, [this]
    {
        m_listAnswers->clear();
        Utils::Memory::releaseFreedHeap();
    });
}

void TorrentRecordStore::noteListWritten()
{
    m_releaseTimer->start();
}

TorrentRecordStore::~TorrentRecordStore()
{
    // The writers only read records they hold themselves; they finish first.
    m_writers->waitForDone();
}

QThreadPool *TorrentRecordStore::writers() const
{
    return m_writers;
}

ListAnswerCache *TorrentRecordStore::listAnswers() const
{
    return m_listAnswers.get();
}

TorrentRecordPtr TorrentRecordStore::record(const BitTorrent::Torrent &torrent)
{
    connectSession();

    TorrentRecordPtr &stored = m_records[&torrent];
    if (!stored)
        stored = std::make_shared<const TorrentRecord>(serializeTorrent(torrent));
    return stored;
}

const TorrentRecordStore::SessionView &TorrentRecordStore::sessionView()
{
    // Without torrents no record is asked for, which would connect it.
    connectSession();
    if (m_sessionViewStale || !updateSessionView())
        buildSessionView();
    m_changedInView.clear();
    m_allChangedInView = false;
    return m_sessionView;
}

void TorrentRecordStore::buildSessionView()
{
    m_sessionView = {};
    const QList<BitTorrent::Torrent *> torrents = BitTorrent::Session::instance()->torrents();
    m_sessionView.records.reserve(torrents.size());
    // The records hold the ids' texts already.
    QHash<BitTorrent::TorrentID, QString> trackedIdTexts;
    for (const BitTorrent::Torrent *torrent : torrents)
    {
        TorrentRecordPtr torrentRecord = record(*torrent);
        const QString idText = torrentRecord->idText();
        m_sessionView.records.insert(idText, std::move(torrentRecord));

        const QList<BitTorrent::TrackerEntryStatus> trackers = torrent->trackers();
        if (trackers.isEmpty())
            continue;
        const BitTorrent::TorrentID id = torrent->id();
        trackedIdTexts.insert(id, idText);
        for (const BitTorrent::TrackerEntryStatus &tracker : trackers)
            m_sessionView.torrentsByTracker[tracker.url].insert(id);
    }

    for (auto it = m_sessionView.torrentsByTracker.cbegin(); it != m_sessionView.torrentsByTracker.cend(); ++it)
    {
        QStringList &ids = m_sessionView.trackerLists[it.key()];
        ids.reserve(it->size());
        for (const BitTorrent::TorrentID &id : it.value())
            ids.append(trackedIdTexts.value(id));
    }

    m_sessionView.body = std::make_shared<const SyncViewBody>(m_sessionView.records, m_sessionView.trackerLists);
    m_sessionViewStale = false;
}

bool TorrentRecordStore::updateSessionView()
{
    if (!m_allChangedInView && m_changedInView.isEmpty())
        return true;

    const auto replace = [this](const BitTorrent::Torrent &torrent)
    {
        TorrentRecordPtr torrentRecord = record(torrent);
        const auto it = m_sessionView.records.find(torrentRecord->idText());
        if (it == m_sessionView.records.end())
            return false;
        *it = std::move(torrentRecord);
        return true;
    };
    if (m_allChangedInView)
    {
        const QList<BitTorrent::Torrent *> torrents = BitTorrent::Session::instance()->torrents();
        if (torrents.size() != m_sessionView.records.size())
            return false;
        for (const BitTorrent::Torrent *torrent : torrents)
        {
            if (!replace(*torrent))
                return false;
        }
    }
    else
    {
        for (const BitTorrent::Torrent *torrent : std::as_const(m_changedInView))
        {
            if (!replace(*torrent))
                return false;
        }
    }

    // The trackers did not change: their lists stay shared.
    m_sessionView.body = std::make_shared<const SyncViewBody>(m_sessionView.records, m_sessionView.trackerLists);
    return true;
}

void TorrentRecordStore::invalidateAll()
{
    m_records.clear();
    m_allChangedInView = true;
    m_sessionView.body.reset();
}

void TorrentRecordStore::invalidate(const BitTorrent::Torrent *torrent)
{
    m_records.remove(torrent);
    if (!m_allChangedInView)
        m_changedInView.insert(torrent);
    m_sessionView.body.reset();
}

void TorrentRecordStore::invalidateSessionView()
{
    invalidateAll();
    m_sessionViewStale = true;
}

// Connected on first use: the session may come up after the web interface.
void TorrentRecordStore::connectSession()
{
    using BitTorrent::Session;
    using BitTorrent::Torrent;
    const auto *session = Session::instance();
    if (m_sessionConnected || !session)
        return;
    m_sessionConnected = true;
    const auto one = [this](Torrent *torrent) { invalidate(torrent); };
    const auto all = [this] { invalidateAll(); };
    const auto membership = [this] { invalidateSessionView(); };

    connect(session, &Session::torrentsUpdated, this, [this](const QList<Torrent *> &torrents)
    {
        for (const Torrent *torrent : torrents)
            invalidate(torrent);
    });
    connect(session, &Session::torrentCategoryChanged, this, one);
    connect(session, &Session::torrentTagAdded, this, one);
    connect(session, &Session::torrentTagRemoved, this, one);
    connect(session, &Session::torrentSavePathChanged, this, one);
    connect(session, &Session::torrentSavingModeChanged, this, one);
    connect(session, &Session::torrentStopped, this, one);
    connect(session, &Session::torrentStarted, this, one);
    connect(session, &Session::torrentFinished, this, one);
    connect(session, &Session::torrentFinishedChecking, this, one);
    connect(session, &Session::trackerEntryStatusesUpdated, this, one);
    connect(session, &Session::trackersAdded, this, membership);
    connect(session, &Session::trackersRemoved, this, membership);
    connect(session, &Session::trackersChanged, this, membership);
    // These may move other torrents (queue positions, a hybrid's new id) or
    // free the torrent whose address keys its record.
    connect(session, &Session::torrentAdded, this, membership);
    connect(session, &Session::torrentAboutToBeRemoved, this, membership);
    connect(session, &Session::torrentMetadataReceived, this, membership);
    connect(session, &Session::torrentsLoaded, this, membership);
    connect(session, &Session::categoryOptionsChanged, this, all);
    connect(session, &Session::categoryRemoved, this, all);
    connect(session, &Session::subcategoriesSupportChanged, this, all);
    connect(session, &Session::tagRemoved, this, all);
}
