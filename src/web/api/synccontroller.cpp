/*
 * Answers two polling requests, main data and the peers of one torrent, with the differences from
 * what the client has confirmed. Each answer carries an id, and the client confirms it by sending
 * that id back. For main data, session signals fill pending sets; makeMaindataSyncData() folds
 * these and the record store's changes into m_lastSnapshot with m_viewTorrents, the present view,
 * and m_unacceptedChanges, all that was sent since the last confirmation. A background task then
 * writes the JSON. The peers request is simpler: it keeps the last and the accepted response whole
 * and compares new data with the accepted one.
 */
#include "synccontroller.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantHash>

#include "core/backgroundtask.h"
#include "core/string.h"
#include "core/tag.h"
#include "core/tagset.h"
#include "network/geoipmanager.h"
#include "session/categoryoptions.h"
#include "session/session.h"
#include "settings/preferences.h"
#include "torrent/peerinfo.h"
#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
#include "http/types.h"
#include "web/apierror.h"
#include "mapdiff.h"
#include "serializetorrent.h"
#include "serverstate.h"
#include "syncviewbody.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Response ids run from 1 to this, then start again at 1.
    const int MAX_RESPONSE_ID = 1000000;

    const QString KEY_RESPONSE_ID = u"rid"_s;
    const QString KEY_FULL_UPDATE = u"full_update"_s;

    const QString KEY_SUFFIX_REMOVED = u"_removed"_s;
    const QString KEY_CATEGORIES = u"categories"_s;
    const QString KEY_CATEGORIES_REMOVED = KEY_CATEGORIES + KEY_SUFFIX_REMOVED;
    const QString KEY_TAGS = u"tags"_s;
    const QString KEY_TAGS_REMOVED = KEY_TAGS + KEY_SUFFIX_REMOVED;
    const QString KEY_TORRENTS = u"torrents"_s;
    const QString KEY_TORRENTS_REMOVED = KEY_TORRENTS + KEY_SUFFIX_REMOVED;
    const QString KEY_TRACKERS = u"trackers"_s;
    const QString KEY_TRACKERS_REMOVED = KEY_TRACKERS + KEY_SUFFIX_REMOVED;
    const QString KEY_SERVER_STATE = u"server_state"_s;

    const QString KEY_TORRENT_HASH = u"hash"_s;
    const QString KEY_CATEGORY_NAME = u"name"_s;
    const QString KEY_CATEGORY_SAVE_PATH = u"savePath"_s;
    const QString KEY_OPTIONS_SAVE_PATH = u"save_path"_s;

    const QString KEY_PEERS = u"peers"_s;
    const QString KEY_SHOW_FLAGS = u"show_flags"_s;

    const QString KEY_PEER_IP = u"ip"_s;
    const QString KEY_PEER_PORT = u"port"_s;
    const QString KEY_PEER_CLIENT = u"client"_s;
    const QString KEY_PEER_ID_CLIENT = u"peer_id_client"_s;
    const QString KEY_PEER_PROGRESS = u"progress"_s;
    const QString KEY_PEER_DOWN_SPEED = u"dl_speed"_s;
    const QString KEY_PEER_UP_SPEED = u"up_speed"_s;
    const QString KEY_PEER_TOTAL_DOWNLOADED = u"downloaded"_s;
    const QString KEY_PEER_TOTAL_UPLOADED = u"uploaded"_s;
    const QString KEY_PEER_CONNECTION_TYPE = u"connection"_s;
    const QString KEY_PEER_FLAGS = u"flags"_s;
    const QString KEY_PEER_FLAGS_DESCRIPTION = u"flags_desc"_s;
    const QString KEY_PEER_RELEVANCE = u"relevance"_s;
    const QString KEY_PEER_FILES = u"files"_s;
    const QString KEY_PEER_COUNTRY_CODE = u"country_code"_s;
    const QString KEY_PEER_COUNTRY = u"country"_s;

    const QString PARAM_HASH = u"hash"_s;
    const QString PARAM_RID = u"rid"_s;

    // Absent, malformed or out-of-range ids read as 0, which asks for a full answer.
    int responseIdParam(const QString &text)
    {
        return Utils::String::parseInt(text).value_or(0);
    }

    int nextResponseId(const int lastId)
    {
        // 0 gives 1, 41 gives 42 and 1000000 gives 1 again, so an id handed out is never 0, the
        // value that asks for a full answer.
        return (lastId % MAX_RESPONSE_ID) + 1;
    }

    // The answer as QJsonDocument would write it with the torrents under
    // their key, each written from its shared record, and the trackers
    // perhaps written already: members in the order of their keys, no blanks.
    // What a shared body wrote is handed on as a part of its own, not copied.
    QByteArrayList writeAnswer(const QJsonObject &rest, const QHash<QString, TorrentRecordPtr> &torrents
            , const SyncViewBody *body, const bool trackersFromBody)
    {
        // Incremental answers end here: writeContainers() has already put their torrents into
        // `rest`, and they bring neither records nor a shared body.
        if (torrents.isEmpty() && !body)
            return {QJsonDocument(rest).toJson(QJsonDocument::Compact)};

        QStringList keys = rest.keys();
        // The containers of a full answer hold no torrents, so `rest` doesn't have this key yet
        // and it can't be listed twice.
        keys.append(KEY_TORRENTS);
        if (trackersFromBody)
            keys.append(KEY_TRACKERS);
        std::sort(keys.begin(), keys.end());

        QList<QByteArray> values;
        values.reserve(keys.size());
        // An estimate for reserving: 2 for the braces, and for each member 4 for two quotes, colon
        // and comma. With only "rid" at 7 it is 2 + 3 + 4 + 1 = 10, one more than {"rid":7} needs,
        // as the last member has no comma.
        qsizetype size = 2;
        for (const QString &key : std::as_const(keys))
        {
            // Without a body an empty placeholder keeps `values` in step with `keys`; the torrents
            // are written straight into the buffer further down.
            if (key == KEY_TORRENTS)
                values.append(body ? body->torrentsJson() : QByteArray());
            else if ((key == KEY_TRACKERS) && trackersFromBody)
                values.append(body->trackersJson());
            else
                values.append(SyncViewBody::valueJson(rest.value(key)));
            size += key.size() + 4 + values.last().size();
        }

        // Keys are ASCII.
        QByteArrayList parts;
        QByteArray json;
        // With a shared body the large values become parts of their own, so this buffer holds only
        // the small members around them.
        json.reserve(body ? 4096 : size);
        json.append('{');
        for (qsizetype i = 0; i < keys.size(); ++i)
        {
            if (i > 0)
                json.append(',');
            json.append('"').append(keys[i].toLatin1()).append("\":");
            const bool shared = body && ((keys[i] == KEY_TORRENTS) || ((keys[i] == KEY_TRACKERS) && trackersFromBody));
            if (shared)
            {
                // What was written so far becomes a part and an empty buffer takes over, so the
                // parts in order make up the document. With torrents and trackers both shared
                // there are five: the text up to the colon after "torrents", the torrents, the
                // text up to the colon after "trackers", the trackers, and the closing brace.
                parts.append(std::exchange(json, QByteArray()));
                parts.append(values[i]);
            }
            else if (keys[i] == KEY_TORRENTS)
            {
                // The last argument is the estimated size of what is still to be written besides
                // the torrents.
                SyncViewBody::appendTorrentsJson(json, torrents, (size - json.size()));
            }
            else
            {
                json.append(values[i]);
            }
        }
        json.append('}');
        parts.append(json);
        return parts;
    }

    QVariantMap categoryRecord(const QString &name, const BitTorrent::CategoryOptions &options)
    {
        QJsonObject json = options.toJSON();
        // Clients get the path as "savePath", not under the name used by the options. take()
        // removes the old key while reading it, so the path isn't sent twice.
        json[KEY_CATEGORY_SAVE_PATH] = json.take(KEY_OPTIONS_SAVE_PATH);
        json[KEY_CATEGORY_NAME] = name;
        return json.toVariantMap();
    }

    // An answer that was lost must be carried again whole: a newer difference
    // is laid over what was sent before instead of replacing it, so a record
    // that was new in the lost answer still arrives complete.
    void mergeInto(QVariantMap &sent, const QVariantMap &difference)
    {
        if (sent.isEmpty())
        {
            sent = difference;
            return;
        }
        // Keys missing from the difference keep their earlier value: {a: 1, b: 2} with the
        // difference {b: 3} becomes {a: 1, b: 3}.
        for (auto it = difference.cbegin(); it != difference.cend(); ++it)
            sent.insert(it.key(), it.value());
    }

    bool removeFirst(QVariantList &list, const QString &text)
    {
        for (auto it = list.begin(); it != list.end(); ++it)
        {
            if (it->toString() == text)
            {
                // Erasing invalidates the iterator, so the loop must end here.
                list.erase(it);
                return true;
            }
        }
        return false;
    }

    bool containsText(const QVariantList &list, const QString &text)
    {
        return std::any_of(list.cbegin(), list.cend(), [&text](const QVariant &item) { return item.toString() == text; });
    }

    QJsonObject recordsToJson(const QHash<QString, QVariantMap> &records)
    {
        // A sorted map converts to a JSON object by appending, which stays
        // linear for thousands of torrents.
        QVariantMap sorted;
        for (auto it = records.cbegin(); it != records.cend(); ++it)
            sorted.insert(it.key(), it.value());
        return QJsonObject::fromVariantMap(sorted);
    }

    // Each non-empty container of `data` under its key; the trackers only if
    // asked for.
    void writeContainers(QJsonObject &answer, const SyncController::MaindataSnapshot &data, const bool withTrackers = true)
    {
    // An empty container leaves no key at all, so clients have to read a missing key as nothing to
    // report.
    if (!data.categories.isEmpty())
        answer[KEY_CATEGORIES] = recordsToJson(data.categories);
    if (!data.removedCategories.isEmpty())
        answer[KEY_CATEGORIES_REMOVED] = QJsonArray::fromStringList(data.removedCategories);
    if (!data.tags.isEmpty())
        answer[KEY_TAGS] = QJsonArray::fromVariantList(data.tags);
    if (!data.removedTags.isEmpty())
        answer[KEY_TAGS_REMOVED] = QJsonArray::fromStringList(data.removedTags);
    if (!data.torrents.isEmpty())
        answer[KEY_TORRENTS] = recordsToJson(data.torrents);
    if (!data.removedTorrents.isEmpty())
        answer[KEY_TORRENTS_REMOVED] = QJsonArray::fromStringList(data.removedTorrents);
    if (withTrackers && !data.trackers.isEmpty())
        answer[KEY_TRACKERS] = SyncViewBody::trackersObject(data.trackers);
    if (!data.removedTrackers.isEmpty())
        answer[KEY_TRACKERS_REMOVED] = QJsonArray::fromStringList(data.removedTrackers);
    if (!data.serverState.isEmpty())
        answer[KEY_SERVER_STATE] = QJsonObject::fromVariantMap(data.serverState);
    }

    // `info` is null while the torrent has no metadata.
    QVariantMap peerRecord(const BitTorrent::PeerInfo &peer, const BitTorrent::TorrentInfo *info
            , const bool resolveCountries)
    {
        const BitTorrent::PeerAddress address = peer.address();
        QVariantMap record {
            {KEY_PEER_IP, address.ip.toString()},
            {KEY_PEER_PORT, static_cast<int>(address.port)},
            {KEY_PEER_CLIENT, peer.client()},
            {KEY_PEER_ID_CLIENT, peer.peerIdClient()},
            {KEY_PEER_PROGRESS, peer.progress()},
            {KEY_PEER_DOWN_SPEED, peer.payloadDownSpeed()},
            {KEY_PEER_UP_SPEED, peer.payloadUpSpeed()},
            {KEY_PEER_TOTAL_DOWNLOADED, peer.totalDownload()},
            {KEY_PEER_TOTAL_UPLOADED, peer.totalUpload()},
            {KEY_PEER_CONNECTION_TYPE, peer.connectionType()},
            {KEY_PEER_FLAGS, peer.flags()},
            {KEY_PEER_FLAGS_DESCRIPTION, peer.flagsDescription()},
            {KEY_PEER_RELEVANCE, peer.relevance()}
        };

        // Without metadata the "files" key is left out rather than sent empty; the country keys
        // below are likewise left out while countries aren't resolved.
        if (info)
        {
            QStringList files;
            for (const Path &filePath : info->filesForPiece(peer.downloadingPieceIndex()))
                files.append(filePath.toString());
            record[KEY_PEER_FILES] = files.join(u'\n');
        }

        if (resolveCountries)
        {
            // The code goes out in lower case, but the name is looked up with the code as the peer
            // gives it.
            const QString country = peer.country();
            record[KEY_PEER_COUNTRY_CODE] = country.toLower();
            record[KEY_PEER_COUNTRY] = Net::GeoIPManager::countryName(country);
        }

        return record;
    }
}

// Takes no snapshot and connects no signal. Both wait for the first maindataAction(), so a client
// that asks only for peers causes no tracking.
SyncController::SyncController(TorrentRecordStore *recordStore, IApplication *app, QObject *parent)
    : APIController(app, parent)
    , m_recordStore(recordStore)
{
}

void SyncController::updateFreeDiskSpace(const qint64 freeSpaceSize)
{
    // Only stored here; it reaches the client with the next main data answer, if it differs from
    // the figure in the view.
    m_freeSpaceOnDisk = freeSpaceSize;
}

// Suppose the last id is 0. A request with rid 0 gets a full answer with id 1. Sending rid 1
// confirms that one and brings the changes as id 2. If id 2 is lost, the client sends 1 again:
// this isn't the last id, so nothing is confirmed, but it is still the accepted one, and answer 3
// carries the changes of answer 2 together with the newer ones.
void SyncController::maindataAction()
{
    // A negative accepted id means that no snapshot was taken yet. makeMaindataSnapshot() sets it
    // to 0, so the signals are connected once.
    if (m_acceptedResponseId < 0)
    {
        makeMaindataSnapshot();

        const auto *session = BitTorrent::Session::instance();
        using BitTorrent::Session;
        // Torrents and trackers have no signals here, because takeTorrentChanges() fetches their
        // changes from the record store by revision.
        connect(session, &Session::categoryAdded, this, &SyncController::handleCategoryAdded);
        connect(session, &Session::categoryRemoved, this, &SyncController::handleCategoryRemoved);
        connect(session, &Session::categoryOptionsChanged, this, &SyncController::handleCategoryOptionsChanged);
        connect(session, &Session::subcategoriesSupportChanged, this, &SyncController::handleSubcategoriesSupportChanged);
        connect(session, &Session::tagAdded, this, &SyncController::handleTagAdded);
        connect(session, &Session::tagRemoved, this, &SyncController::handleTagRemoved);
    }

    const int responseId = responseIdParam(params().value(PARAM_RID));
    const int lastResponseId = m_lastResponseId;
    // Only the newest answer can be confirmed. The changes it carried then need no repeating, and
    // the flag has to go with them: left set, it would make spellOutSentTorrents() put every
    // torrent into the next incremental answer.
    if ((responseId >= 1) && (lastResponseId >= 1) && (responseId == lastResponseId))
    {
        m_acceptedResponseId = responseId;
        m_unacceptedChanges = {};
        m_sentTorrentsAreView = false;
    }

    // An id that is neither the last nor the accepted one has no known base to compare with, so it
    // gets a full answer too.
    const bool fullUpdate = (responseId < 1) || (lastResponseId < 1) || (responseId != m_acceptedResponseId);
    const int newResponseId = nextResponseId(lastResponseId);
    MaindataAnswer answer = makeMaindataSyncData(newResponseId, fullUpdate);
    m_lastResponseId = newResponseId;

    // Written off the main thread, which runs the session; the records are
    // shared and only read there.
    const std::shared_ptr<APIPendingResult> pending = deferResult();
    // The task owns the moved answer and the finishing step captures the store and the pending
    // result, so neither uses the controller. The first lambda is mutable because
    // writeContainers() fills `answer.rest` in place.
    Utils::runInBackground(m_recordStore->writers(), m_recordStore
        , [answer = std::move(answer)]() mutable
    {
        writeContainers(answer.rest, answer.containers, answer.containersWithTrackers);
        return writeAnswer(answer.rest, answer.torrents, answer.body.get(), answer.trackersFromBody);
    }
        , [store = m_recordStore, pending](const QByteArrayList &parts)
    {
        store->noteListWritten();
        pending->resume([&parts] { return APIResult {QVariant::fromValue(parts), Http::CONTENT_TYPE_JSON, {}, {}}; });
    });
}

QVariantMap SyncController::makeServerState() const
{
    return ServerState::makeFull(BitTorrent::Session::instance(), m_freeSpaceOnDisk);
}

void SyncController::makeMaindataSnapshot()
{
    m_acceptedResponseId = 0;
    m_lastSnapshot = {};
    m_viewTorrents.clear();

    const auto *session = BitTorrent::Session::instance();

    // Shared with the store and every session that started from the same
    // view, until this one changes its own.
    const TorrentRecordStore::SessionView &shared = m_recordStore->sessionView();
    // These are implicitly shared copies, cheap until the first write detaches them.
    // makeMaindataSyncData() later asks with isSharedWith() whether that has happened.
    m_viewTorrents = shared.records;
    m_lastSnapshot.trackers = shared.trackerLists;
    // Held weakly, so this session alone doesn't keep the body alive.
    m_viewBody = shared.body;
    // The revision has to belong to the same view as the records: takeTorrentChanges() asks for
    // changes from here on, and a later revision would skip some.
    m_viewRevision = shared.revision;

    for (const QString &name : session->categories())
        m_lastSnapshot.categories.insert(name, categoryRecord(name, session->categoryOptions(name)));

    for (const Tag &tag : session->tags())
        m_lastSnapshot.tags.append(tag.toString());

    m_lastSnapshot.serverState = makeServerState();
}

// After a full answer, m_sentTorrentsAreView stands for "every torrent was sent", which spares
// building a map for each. An incremental answer may follow while that one is unconfirmed, for
// example when a request with rid 0 got a full answer and the next request still names the older
// accepted id. The records must then be listed one by one.
void SyncController::spellOutSentTorrents()
{
    // The flag is cleared in the same step as it is tested, so the records are spelled out once.
    if (!std::exchange(m_sentTorrentsAreView, false))
        return;

    QHash<QString, QVariantMap> &sent = m_unacceptedChanges.torrents;
    sent.reserve(m_viewTorrents.size());
    for (auto it = m_viewTorrents.cbegin(); it != m_viewTorrents.cend(); ++it)
    {
        QVariantMap record = it.value()->toVariantMap();
        // The id is already the key of the record in the map, so it isn't repeated inside.
        record.remove(KEY_TORRENT_HASH);
        sent.insert(it.key(), record);
    }
}

// Brings the view up to the present and adds each difference found on the way to what was sent. A
// full answer is then made from the view, an incremental one from everything unconfirmed. The
// pending sets are used up here, so a change must be stored in both snapshots before its set is
// cleared.
SyncController::MaindataAnswer SyncController::makeMaindataSyncData(const int newResponseId, const bool fullUpdate)
{
    const auto *session = BitTorrent::Session::instance();
    MaindataSnapshot &sent = m_unacceptedChanges;
    MaindataSnapshot &view = m_lastSnapshot;

    // A full answer replaces what was sent anyway; only an incremental one
    // carries the unconfirmed full view again.
    if (!fullUpdate)
        spellOutSentTorrents();

    // What is pending again cancels its opposite sent before.
    for (const QString &name : std::as_const(m_pendingCategories))
        sent.removedCategories.removeOne(name);
    for (const QString &name : std::as_const(m_pendingRemovedCategories))
        sent.categories.remove(name);
    for (const QString &tag : std::as_const(m_pendingTags))
        sent.removedTags.removeOne(tag);
    for (const QString &tag : std::as_const(m_pendingRemovedTags))
        removeFirst(sent.tags, tag);

    for (const QString &name : std::as_const(m_pendingCategories))
    {
        const QVariantMap record = categoryRecord(name, session->categoryOptions(name));
        const QVariantMap difference = MapDiff::diffMaps(view.categories.value(name), record);
        // A category can be pending without differing from the view, for instance when an option
        // was changed and set back.
        if (difference.isEmpty())
            continue;
        // The sent record is merged but the view's is replaced: the first must keep keys from
        // earlier unconfirmed answers, the second only has to match the present.
        mergeInto(sent.categories[name], difference);
        view.categories.insert(name, record);
    }
    m_pendingCategories.clear();

    for (const QString &name : std::as_const(m_pendingRemovedCategories))
    {
        sent.removedCategories.append(name);
        // With the name gone from the view, a category created again under it is compared with an
        // empty map and so arrives whole.
        view.categories.remove(name);
    }
    m_pendingRemovedCategories.clear();

    for (const QString &tag : std::as_const(m_pendingTags))
    {
        // Sent and view are checked separately, because a confirmation empties the first but not
        // the second.
        if (!containsText(sent.tags, tag))
            sent.tags.append(tag);
        if (!containsText(view.tags, tag))
            view.tags.append(tag);
    }
    m_pendingTags.clear();

    for (const QString &tag : std::as_const(m_pendingRemovedTags))
    {
        sent.removedTags.append(tag);
        removeFirst(view.tags, tag);
    }
    m_pendingRemovedTags.clear();

    takeTorrentChanges();

    const QVariantMap serverState = makeServerState();
    // The view moves on only if a figure changed, and just the changed figures are added to what
    // was sent.
    const QVariantMap serverStateDifference = MapDiff::diffMaps(view.serverState, serverState);
    if (!serverStateDifference.isEmpty())
    {
        mergeInto(sent.serverState, serverStateDifference);
        view.serverState = serverState;
    }

    MaindataAnswer answer;
    answer.rest[KEY_RESPONSE_ID] = newResponseId;
    if (fullUpdate)
    {
        // The full answer lists no removals, but they stay recorded: should
        // this answer be lost too, a client still on its accepted id needs them.
        MaindataSnapshot unaccepted = view;
        unaccepted.removedCategories = sent.removedCategories;
        unaccepted.removedTags = sent.removedTags;
        unaccepted.removedTorrents = sent.removedTorrents;
        unaccepted.removedTrackers = sent.removedTrackers;
        answer.rest[KEY_FULL_UPDATE] = true;

        // Unchanged since it was taken, the view is still the shared one.
        std::shared_ptr<const SyncViewBody> body = m_viewBody.lock();
        // Sharing is tested by identity, not by content: once a write has detached the view, it no
        // longer counts as shared even if the records are equal.
        const bool torrentsShared = body && !m_viewTorrents.isEmpty() && m_viewTorrents.isSharedWith(body->records());
        // The trackers come from the body only together with the torrents, so a session whose
        // torrents have changed gets its trackers written anew.
        const bool trackersShared = torrentsShared && !view.trackers.isEmpty() && view.trackers.isSharedWith(body->trackers());
        answer.containers = view;
        answer.containersWithTrackers = !trackersShared;
        sent = unaccepted;
        // The copied view holds no torrents, so this flag records that all of them were sent.
        m_sentTorrentsAreView = true;
        if (torrentsShared)
        {
            answer.body = std::move(body);
            answer.trackersFromBody = trackersShared;
        }
        else
        {
            // A view that has left the shared one doesn't return to it, so later full answers can
            // skip the comparison.
            m_viewBody.reset();
            // Another implicitly shared copy: later changes to m_viewTorrents detach it and leave
            // the records of the background task alone.
            answer.torrents = m_viewTorrents;
        }
        return answer;
    }

    // Copied, not moved: the changes have to stay recorded until the client confirms them.
    answer.containers = sent;
    return answer;
}

void SyncController::handleCategoryAdded(const QString &categoryName)
{
    // Adding and removing each take the name out of the opposite set, so the last event before an
    // answer counts: a category added and then removed is reported only as removed.
    m_pendingRemovedCategories.remove(categoryName);
    m_pendingCategories.insert(categoryName);
}

void SyncController::handleCategoryRemoved(const QString &categoryName)
{
    m_pendingCategories.remove(categoryName);
    m_pendingRemovedCategories.insert(categoryName);
}

void SyncController::handleCategoryOptionsChanged(const QString &categoryName)
{
    // Only the name is noted. The options are read when the next answer is made, so several
    // changes between two requests give one difference.
    m_pendingCategories.insert(categoryName);
}

// Queues the categories that the session lists now but the view lacks, as if each had been added;
// names already in the view are skipped.
void SyncController::handleSubcategoriesSupportChanged()
{
    for (const QString &name : BitTorrent::Session::instance()->categories())
    {
        if (m_lastSnapshot.categories.contains(name))
            continue;
        m_pendingRemovedCategories.remove(name);
        m_pendingCategories.insert(name);
    }
}

void SyncController::handleTagAdded(const Tag &tag)
{
    // Tags are kept as text, the form in which both snapshots store and compare them.
    const QString text = tag.toString();
    m_pendingRemovedTags.remove(text);
    m_pendingTags.insert(text);
}

void SyncController::handleTagRemoved(const Tag &tag)
{
    const QString text = tag.toString();
    m_pendingTags.remove(text);
    m_pendingRemovedTags.insert(text);
}

void SyncController::takeTorrentChanges()
{
    const auto *session = BitTorrent::Session::instance();
    MaindataSnapshot &sent = m_unacceptedChanges;
    MaindataSnapshot &view = m_lastSnapshot;

    TorrentRecordStore::Changes changes = m_recordStore->changesSince(m_viewRevision);
    // Moved on at once, so the next call asks only for changes made after this one.
    m_viewRevision = changes.revision;
    if (!changes.complete)
    {
        // Too far behind for the removals to be known: what the view shows
        // and the session no longer has went. The removals still kept are
        // listed already, and are listed once.
        const QSet<QString> listed {changes.removedTorrents.cbegin(), changes.removedTorrents.cend()};
        for (auto it = m_viewTorrents.cbegin(); it != m_viewTorrents.cend(); ++it)
        {
            if (!listed.contains(it.key()) && !session->getTorrent(BitTorrent::TorrentID::fromString(it.key())))
                changes.removedTorrents.append(it.key());
        }
        for (auto it = view.trackers.cbegin(); it != view.trackers.cend(); ++it)
        {
            // A tracker named in neither list is taken as gone, so when the changes are
            // incomplete, `changes.trackers` has to name every tracker still in use.
            if (!changes.trackers.contains(it.key()) && !changes.removedTrackers.contains(it.key()))
                changes.removedTrackers.append(it.key());
        }
    }

    for (const BitTorrent::Torrent *torrent : std::as_const(changes.torrents))
    {
        const TorrentRecordPtr record = m_recordStore->record(*torrent);
        const QString &idText = record->idText();
        // What changes again cancels its removal sent before.
        sent.removedTorrents.removeOne(idText);
        // For a new torrent this inserts a null pointer, which differenceFrom() then gets as its
        // base. Being a non-const access, it also detaches the hash from the shared view, so later
        // full answers no longer use the shared body.
        TorrentRecordPtr &viewed = m_viewTorrents[idText];
        // The same shared record: nothing was rebuilt, nothing changed.
        if (viewed == record)
            continue;
        const QVariantMap difference = record->differenceFrom(viewed);
        // Stored even if the difference turns out empty, so that the pointer comparison above
        // succeeds next time.
        viewed = record;
        if (difference.isEmpty())
            continue;
        mergeInto(sent.torrents[idText], difference);
    }

    // Also what came and went unseen: the client may have had it in a lost answer.
    for (const QString &idText : std::as_const(changes.removedTorrents))
    {
        // Runs after the changed torrents, so an id found in both lists ends up as removed.
        m_viewTorrents.remove(idText);
        sent.torrents.remove(idText);
        sent.removedTorrents.append(idText);
    }

    for (const QString &url : std::as_const(changes.trackers))
    {
        // A tracker's torrents are sent as a whole list, not as a difference, so a newer list
        // simply replaces the one sent before.
        const QStringList ids = m_recordStore->trackerTorrents(url);
        sent.removedTrackers.removeOne(url);
        sent.trackers.insert(url, ids);
        view.trackers.insert(url, ids);
    }

    for (const QString &url : std::as_const(changes.removedTrackers))
    {
        // As with the torrents, removals come last and win over a change to the same tracker.
        view.trackers.remove(url);
        sent.trackers.remove(url);
        sent.removedTrackers.append(url);
    }
}

void SyncController::torrentPeersAction()
{
    const auto id = BitTorrent::TorrentID::fromString(params().value(PARAM_HASH));
    // The id may be stale (a torrent is re-keyed when a hybrid's metadata
    // arrives): a torrent that is not found is an error, never a null used.
    const BitTorrent::Torrent *torrent = id.isValid() ? BitTorrent::Session::instance()->getTorrent(id) : nullptr;
    if (!torrent)
        throw APIError(APIErrorType::NotFound);

    const bool resolveCountries = Preferences::instance()->resolvePeerCountries();
    // Held in a local for the whole loop, because peerRecord() gets a pointer into it.
    const std::optional<BitTorrent::TorrentInfo> info = torrent->hasMetadata()
            ? std::optional(torrent->info()) : std::nullopt;

    QVariantHash peers;
    for (const BitTorrent::PeerInfo &peer : torrent->peers())
    {
        const BitTorrent::PeerAddress address = peer.address();
        // Peers without an IP address (I2P) have nothing to be listed under.
        if (address.ip.isNull())
            continue;
        // Two peers with the same address text leave one record, the later one.
        peers.insert(address.toString(), peerRecord(peer, (info ? &*info : nullptr), resolveCountries));
    }

    QVariantMap data {
        {KEY_SHOW_FLAGS, resolveCountries},
        {KEY_PEERS, peers}
    };

    const int responseId = responseIdParam(params().value(PARAM_RID));
    int lastResponseId = 0;
    QVariantMap answer;
    bool isIncremental = false;
    if (responseId >= 1)
    {
        // Before the first answer the stored map has no id and this reads as 0, which leads to a
        // full answer.
        lastResponseId = m_lastPeersResponse.value(KEY_RESPONSE_ID).toInt();
        if (lastResponseId >= 1)
        {
            if (responseId == lastResponseId)
                m_acceptedPeersResponse = m_lastPeersResponse;
            // The base is the response the client really has. With 4 accepted and 5 sent last, a
            // request with 5 accepts 5 and is compared with it; a request with 4 means that 5 was
            // lost and is compared with 4 again. Any other id gets a full answer.
            if (m_acceptedPeersResponse.value(KEY_RESPONSE_ID).toInt() == responseId)
            {
                answer = MapDiff::diffMaps(m_acceptedPeersResponse, data);
                isIncremental = true;
            }
        }
    }

    if (!isIncremental)
    {
        // The old base is dropped, so the next request can get a difference only by confirming
        // this full answer.
        m_acceptedPeersResponse.clear();
        answer = data;
        answer[KEY_FULL_UPDATE] = true;
    }

    // A request without an id left lastResponseId at 0, so numbering starts again at 1.
    const int newResponseId = nextResponseId(lastResponseId);
    // The id is added after the comparison, to the stored data and to the answer alike. The data
    // is stored whole, not as a difference, so that it can serve as the base once it is confirmed.
    data[KEY_RESPONSE_ID] = newResponseId;
    m_lastPeersResponse = data;
    answer[KEY_RESPONSE_ID] = newResponseId;
    setResult(QJsonObject::fromVariantMap(answer));
}
