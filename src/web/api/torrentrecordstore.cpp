/*
 * Keeps one unchanging record per torrent and a numbered history of changes, so that clients
 * polling at different times share the work. Session signals file, touch or drop torrents; these
 * steps raise m_revision and note the change in ordered maps keyed by that number. changesSince()
 * walks the maps from a reader's revision, while sessionView() patches one shared view from them,
 * or makes it anew after torrents were filed, re-filed or removed. Records are built lazily by
 * record(). Nothing is filed until connectSession() has run, so record(), changesSince() and
 * sessionView() call it first.
 */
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

// The values are const once moved in, which is what lets several threads read them without a lock.
TorrentRecord::TorrentRecord(TorrentValues values)
    : m_values(std::move(values))
{
}

const TorrentValues &TorrentRecord::values() const
{
    return m_values;
}

const QString &TorrentRecord::idText() const
{
    return m_values.hash;
}

// A member without a value keeps its key here, with an invalid QVariant.
QVariantMap TorrentRecord::toVariantMap() const
{
    QVariantMap map;
    for (const TorrentRecordField &row : TorrentRecordField::table())
        map.insert(row.key, row.toVariant(m_values));
    return map;
}

// QJsonObject sorts its keys whatever the table's order; json() depends on some other key sorting
// before "hash".
QJsonObject TorrentRecord::toJsonObject() const
{
    QJsonObject object;
    for (const TorrentRecordField &row : TorrentRecordField::table())
        object.insert(row.key, row.toJson(m_values));
    return object;
}

QVariantMap TorrentRecord::differenceFrom(const std::shared_ptr<const TorrentRecord> &previous) const
{
    // Sessions mostly were sent one of the last few records of a torrent.
    const qsizetype kept = 4;
    // Held while the difference is worked out, so a second thread asking about the same record
    // waits and then finds the result instead of repeating the work.
    const std::lock_guard lock {m_differencesLock};
    for (const auto &[taken, difference] : std::as_const(m_differences))
    {
        // Compared by ownership, not by address. A null `previous` matches the entry stored for
        // null, since empty pointers share no control block, while a record that has gone still
        // differs from null.
        if (isSameRecord(taken, previous))
            return difference;
    }

    // The id is where the sync answer files the record, not a member of it.
    // Against nothing, a null member is not news.
    static const TorrentRecordField *const idField = TorrentRecordField::find(u"hash");
    QVariantMap difference;
    for (const TorrentRecordField &row : TorrentRecordField::table())
    {
        // The id row is recognised by its address, so find() has to return a pointer into the
        // table itself.
        if ((&row == idField) || (previous && row.equals(previous->m_values, m_values)))
            continue;
        QVariant value = row.toVariant(m_values);
        // With a previous record, a member that lost its value is kept as an invalid variant, so
        // the client learns it is null now. If isPrivate went from true to unknown, its key is
        // listed; with no previous record, an unknown isPrivate is left out.
        if (previous || value.isValid())
            difference.insert(row.key, std::move(value));
    }
    // The oldest goes before the new one is added, so the list stays at four or fewer.
    if (m_differences.size() >= kept)
        m_differences.removeFirst();
    m_differences.append({previous, difference});
    return difference;
}

const QByteArray &TorrentRecord::json() const
{
    // Threads arriving during the first call wait for it. The text and the position of the hash
    // member are set together here and do not change afterwards, so they can be read without a
    // lock.
    std::call_once(m_jsonOnce, [this]
    {
        m_json = QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact);

        // "hash" is never the record's first member, and inside a JSON text
        // every quote is escaped, so the member's comma and quote appear
        // nowhere else; its value is hexadecimal.
        const QByteArrayView member = ",\"hash\":\"";
        const qsizetype start = m_json.indexOf(member);
        // The search starts after the opening quote of the value, so it finds the closing one. In
        // {"a":1,"hash":"ab12","z":2} start is 6 and end is 19, so 14 characters are cut and
        // {"a":1,"z":2} remains.
        const qsizetype end = (start < 0) ? -1 : m_json.indexOf('"', (start + member.size()));
        // If the member is not found, start and size stay 0 and nothing is cut.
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
    // json() must come first: it sets the two offsets used below.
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
    // Starting a running timer restarts it, so the wait counts from the last list written.
    m_releaseTimer->start();
}

// The pool is a child object, deleted only after the members are gone. Waiting here lets the
// writers finish while the answer cache still exists.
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

// The reference points into m_entries, so it must not be held across another insertion.
TorrentRecordStore::Entry &TorrentRecordStore::entry(const BitTorrent::Torrent *torrent)
{
    const auto it = m_entries.find(torrent);
    if (it != m_entries.end())
        return *it;

    // Met for the first time: filed, and changed for every reader.
    m_entries.insert(torrent, {});
    // The new entry has revision 0, so touch() has no older mark to erase and gives it its first
    // one.
    touch(torrent);
    refile(torrent);
    return m_entries[torrent];
}

TorrentRecordPtr TorrentRecordStore::record(const BitTorrent::Torrent &torrent)
{
    connectSession();

    Entry &stored = entry(&torrent);
    // touch() clears the pointer; invalidateAll() leaves it and moves m_allTouchedAt instead. A
    // record built at 20 is stale once that becomes 21; rebuilt at 21 or later, it is kept.
    if (!stored.record || (stored.builtAt < m_allTouchedAt))
    {
        stored.record = std::make_shared<const TorrentRecord>(TorrentRecordField::readAll(torrent));
        stored.builtAt = m_revision;
    }
    return stored.record;
}

bool TorrentRecordStore::isFiled(const BitTorrent::Torrent *torrent)
{
    if (m_entries.contains(torrent))
        return true;
    // A torrent on its way out may still be reported; it is not filed again,
    // as it goes without another word. One the session has is met now.
    if (BitTorrent::Session::instance()->getTorrent(torrent->id()) != torrent)
        return false;
    // entry() also marks it changed, so a caller that touches it next merely moves it to a later
    // revision.
    entry(torrent);
    return true;
}

void TorrentRecordStore::touch(const BitTorrent::Torrent *torrent)
{
    const auto it = m_entries.find(torrent);
    if (it == m_entries.end())
        return;
    // The old mark goes first, so that the torrent stands once in m_changedAt. 0 means it has no
    // mark yet, as revisions given out start at 1.
    if (it->revision > 0)
        m_changedAt.erase(it->revision);
    it->revision = ++m_revision;
    it->record.reset();
    m_changedAt.emplace(it->revision, torrent);
    // What no reader holds goes as soon as it is out of date.
    m_sessionView.body.reset();
}

void TorrentRecordStore::touchTracker(const QString &url)
{
    // A URL not seen before starts at 0, which means it has no mark to erase.
    quint64 &revision = m_trackerRevisions[url];
    if (revision > 0)
        m_trackerChangedAt.erase(revision);
    revision = ++m_revision;
    m_trackerChangedAt.emplace(revision, url);
}

// Compares the trackers last filed with those listed now, and touches only the ones that differ.
// Going from A, B to B, C, A loses the torrent, C gains it and B is left alone. Under a new id all
// three are touched, because the lists hold ids.
void TorrentRecordStore::refile(const BitTorrent::Torrent *torrent)
{
    Entry &filed = m_entries[torrent];
    const BitTorrent::TorrentID id = torrent->id();
    QStringList urls;
    for (const BitTorrent::TrackerEntryStatus &tracker : torrent->trackers())
    {
        // A URL listed twice by the torrent counts once.
        if (!urls.contains(tracker.url))
            urls.append(tracker.url);
    }

    // Filed under another id before (a hybrid that learned its version 2
    // hash): readers see the old one go.
    const bool rekeyed = !filed.idText.isEmpty() && (filed.id != id);
    if (rekeyed)
    {
        // The removal takes its revision before touch() takes the next, and touch() drops the
        // record that still carries the old hash.
        m_removedAt.emplace(++m_revision, filed.idText);
        touch(torrent);
    }
    for (const QString &url : std::as_const(filed.trackers))
    {
        if (!rekeyed && urls.contains(url))
            continue;
        const auto it = m_trackers.find(url);
        if (it == m_trackers.end())
            continue;
        // filed.id is still the old id here, the one the tracker's set holds; it is replaced only
        // after both loops.
        it->torrents.remove(filed.id);
        if (it->torrents.isEmpty())
            m_trackers.erase(it);
        // Touched even when the tracker was just erased: changesSince() reports a URL that has a
        // mark but no entry as removed.
        touchTracker(url);
    }
    for (const QString &url : std::as_const(urls))
    {
        if (!rekeyed && filed.trackers.contains(url))
            continue;
        m_trackers[url].torrents.insert(id);
        touchTracker(url);
    }

    filed.id = id;
    filed.idText = id.toString();
    filed.trackers = urls;
    // Set even if the trackers turn out the same, so the next sessionView() makes the whole view
    // anew.
    m_membershipRevision = m_revision;
    forgetOldRemovals();
}

// Undoes what refile() filed, using the id and trackers stored in the entry rather than asking the
// torrent. An unknown torrent is ignored.
void TorrentRecordStore::remove(const BitTorrent::Torrent *torrent)
{
    const auto it = m_entries.find(torrent);
    if (it == m_entries.end())
        return;

    for (const QString &url : std::as_const(it->trackers))
    {
        const auto tracker = m_trackers.find(url);
        if (tracker == m_trackers.end())
            continue;
        tracker->torrents.remove(it->id);
        if (tracker->torrents.isEmpty())
            m_trackers.erase(tracker);
        touchTracker(url);
    }
    if (it->revision > 0)
        m_changedAt.erase(it->revision);
    // The id text is copied out before the entry that holds it is erased.
    m_removedAt.emplace(++m_revision, it->idText);
    m_entries.erase(it);
    m_membershipRevision = m_revision;
    m_sessionView.body.reset();
    forgetOldRemovals();
}

void TorrentRecordStore::forgetOldRemovals()
{
    while (m_removedAt.size() > MAX_KEPT_REMOVALS)
    {
        // Keys ascend, so the first is the oldest removal. A reader whose revision is below this
        // mark can no longer be told all that went.
        m_forgottenUpTo = std::max(m_forgottenUpTo, m_removedAt.begin()->first);
        m_removedAt.erase(m_removedAt.begin());
    }

    // Each listed URL also has a revision, so the surplus counts URLs with no torrent left. With
    // 5000 revisions and 900 listed trackers, 4100 are gone and the loop forgets the 4 oldest.
    qsizetype gone = m_trackerRevisions.size() - m_trackers.size();
    for (auto it = m_trackerChangedAt.begin(); (gone > MAX_KEPT_REMOVALS) && (it != m_trackerChangedAt.end());)
    {
        // Listed trackers keep their marks, however old.
        if (m_trackers.contains(it->second))
        {
            ++it;
            continue;
        }
        m_forgottenUpTo = std::max(m_forgottenUpTo, it->first);
        // Removed before the erase below, which destroys the URL it is looked up by.
        m_trackerRevisions.remove(it->second);
        it = m_trackerChangedAt.erase(it);
        --gone;
    }
}

TorrentRecordStore::Changes TorrentRecordStore::changesSince(const quint64 revision)
{
    connectSession();

    Changes changes;
    changes.revision = m_revision;
    // With removals forgotten up to 12, a reader at 12 still gets a complete answer; one at 10
    // does not, and is given everything from 0.
    changes.complete = (revision >= m_forgottenUpTo);
    const quint64 from = changes.complete ? revision : 0;

    // A torrent that went and came back under the same id, or the other way
    // round, is listed as its last change has it.
    QHash<QString, quint64> removedAt;
    // Revisions ascend, so if an id was removed twice the later removal is the one kept.
    for (auto it = m_removedAt.upper_bound(from); it != m_removedAt.end(); ++it)
        removedAt.insert(it->second, it->first);
    const auto noteChanged = [this, &changes, &removedAt](const BitTorrent::Torrent *torrent, const Entry &changed)
    {
        const auto removal = removedAt.find(changed.idText);
        // Removed at 7 and filed again at 9, the torrent is there now, so its removal is dropped
        // from the answer.
        if ((removal != removedAt.end()) && (*removal < std::max(changed.revision, m_allTouchedAt)))
            removedAt.erase(removal);
        changes.torrents.append(torrent);
    };
    // Marks in m_changedAt do not move when everything is invalidated, so they cannot tell which
    // torrents changed; all are listed.
    if (from < m_allTouchedAt)
    {
        changes.torrents.reserve(m_entries.size());
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            noteChanged(it.key(), it.value());
    }
    else
    {
        for (auto it = m_changedAt.upper_bound(from); it != m_changedAt.end(); ++it)
            noteChanged(it->second, m_entries.find(it->second).value());
    }
    for (auto it = removedAt.cbegin(); it != removedAt.cend(); ++it)
        changes.removedTorrents.append(it.key());

    // A marked URL that still has an entry changed; one without an entry lost its last torrent.
    for (auto it = m_trackerChangedAt.upper_bound(from); it != m_trackerChangedAt.end(); ++it)
        (m_trackers.contains(it->second) ? changes.trackers : changes.removedTrackers).append(it->second);
    return changes;
}

// An unknown URL gives an empty list. The ids come from a set, so their order means nothing.
QStringList TorrentRecordStore::trackerTorrents(const QString &url) const
{
    QStringList ids;
    const auto it = m_trackers.constFind(url);
    if (it == m_trackers.cend())
        return ids;
    ids.reserve(it->torrents.size());
    for (const BitTorrent::TorrentID &id : it->torrents)
        ids.append(id.toString());
    return ids;
}

const TorrentRecordStore::SessionView &TorrentRecordStore::sessionView()
{
    // Without torrents no record is asked for, which would connect it.
    connectSession();
    // Patching below replaces records but cannot drop one or alter a tracker list, so a change of
    // membership needs a full rebuild.
    if (!m_sessionViewBuilt || (m_membershipRevision > m_sessionView.revision))
    {
        buildSessionView();
        return m_sessionView;
    }
    if (m_sessionView.revision == m_revision)
        return m_sessionView;

    // These torrents are already filed, so record() adds no entry or mark to the maps being
    // walked.
    const auto replace = [this](const BitTorrent::Torrent &torrent)
    {
        TorrentRecordPtr torrentRecord = record(torrent);
        m_sessionView.records.insert(torrentRecord->idText(), std::move(torrentRecord));
    };
    if (m_sessionView.revision < m_allTouchedAt)
    {
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            replace(*it.key());
    }
    else
    {
        for (auto it = m_changedAt.upper_bound(m_sessionView.revision); it != m_changedAt.end(); ++it)
            replace(*it->second);
    }
    // The trackers did not change: their lists stay shared.
    m_sessionView.body = std::make_shared<const SyncViewBody>(m_sessionView.records, m_sessionView.trackerLists);
    // Set last, once the records and body match it; an equal revision is what lets the next call
    // return at once.
    m_sessionView.revision = m_revision;
    return m_sessionView;
}

void TorrentRecordStore::buildSessionView()
{
    m_sessionView = {};
    const QList<BitTorrent::Torrent *> torrents = BitTorrent::Session::instance()->torrents();
    m_sessionView.records.reserve(torrents.size());
    for (const BitTorrent::Torrent *torrent : torrents)
    {
        TorrentRecordPtr torrentRecord = record(*torrent);
        const QString idText = torrentRecord->idText();
        m_sessionView.records.insert(idText, std::move(torrentRecord));
    }
    // Read after the loop above, because record() may file a torrent met for the first time and so
    // add to the trackers.
    for (auto it = m_trackers.cbegin(); it != m_trackers.cend(); ++it)
        m_sessionView.trackerLists.insert(it.key(), trackerTorrents(it.key()));

    m_sessionView.body = std::make_shared<const SyncViewBody>(m_sessionView.records, m_sessionView.trackerLists);
    m_sessionView.revision = m_revision;
    m_sessionViewBuilt = true;
}

void TorrentRecordStore::invalidateAll()
{
    // Marked once rather than torrent by torrent: torrents come in bulk.
    m_allTouchedAt = ++m_revision;
    m_sessionView.body.reset();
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
    // Torrents that were there before the signals were connected are filed now.
    for (const Torrent *torrent : session->torrents())
        entry(torrent);

    // For changes that leave the trackers alone: the record is dropped and nothing is re-filed.
    const auto one = [this](Torrent *torrent)
    {
        if (isFiled(torrent))
            touch(torrent);
    };
    const auto all = [this] { invalidateAll(); };
    const auto trackers = [this](Torrent *torrent)
    {
        if (!isFiled(torrent))
            return;
        // refile() touches the torrent itself only when its id changed, so the record is dropped
        // here first.
        touch(torrent);
        refile(torrent);
    };

    connect(session, &Session::torrentsUpdated, this, [one](const QList<Torrent *> &torrents)
    {
        for (Torrent *torrent : torrents)
            one(torrent);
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
    connect(session, &Session::trackersAdded, this, trackers);
    connect(session, &Session::trackersRemoved, this, trackers);
    connect(session, &Session::trackersChanged, this, trackers);
    // Treated like a tracker change because refile() also compares the id.
    connect(session, &Session::torrentMetadataReceived, this, trackers);
    // A torrent's queue position moves others'.
    connect(session, &Session::torrentAdded, this, [this](Torrent *torrent)
    {
        invalidateAll();
        entry(torrent);
    });
    connect(session, &Session::torrentAboutToBeRemoved, this, [this](Torrent *torrent)
    {
        // Taken out of the maps while the torrent still exists, since they are keyed by its
        // pointer. The others are then marked changed.
        remove(torrent);
        invalidateAll();
    });
    connect(session, &Session::torrentsLoaded, this, [this](const QList<Torrent *> &torrents)
    {
        // Torrents already filed are left as they are.
        for (const Torrent *torrent : torrents)
            entry(torrent);
    });
    connect(session, &Session::categoryOptionsChanged, this, all);
    connect(session, &Session::categoryRemoved, this, all);
    connect(session, &Session::subcategoriesSupportChanged, this, all);
    connect(session, &Session::tagRemoved, this, all);
}
