#include <map>
#include <memory>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>

#include "web/api/synccontroller.h"
#include "web/api/syncviewbody.h"
#include "web/api/torrentrecordstore.h"
#include "web/webrequest.h"
#include "session/torrentsfixture.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/trackerentry.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    class TorrentRecordStoreTest : public TorrentsFixture
    {
    protected:
        Torrent *addNamed(const QString &name)
        {
            const QByteArray data = TorrentFixtures::create({.name = name, .files = {{u""_s, 1000}}}
                    , m_content.filePath(name + u"-data"_s));
            return addTorrent(data);
        }

        // The web session's answer to sync/maindata with the response id.
        static QJsonObject maindata(SyncController &sync, const int rid)
        {
            WebRequest request;
            request.params = {{u"rid"_s, QString::number(rid)}};
            const APIResult deferred = sync.run(APIController::action(&SyncController::maindataAction), request);
            std::optional<APIResult> result;
            if (!deferred.pending)
            {
                ADD_FAILURE() << "the answer was not deferred to a writer";
                return {};
            }
            deferred.pending->setResumer([&result](const APIPendingResult::RequestStep &step)
            {
                WebRequest restored;
                result = step(restored);
            });
            if (!TestUtils::waitFor([&result] { return result.has_value(); }))
            {
                // An answer written later has nowhere to go.
                deferred.pending->setResumer({});
                ADD_FAILURE() << "no answer was written";
                return {};
            }
            return QJsonDocument::fromJson(result->data.value<QByteArrayList>().join()).object();
        }

        static QString nameIn(const TorrentRecordStore::SessionView &view, const Torrent *torrent)
        {
            const TorrentRecordPtr record = view.records.value(torrent->id().toString());
            return record ? record->values().name : QString();
        }
    };
}

// A torrent the engine reports changed gets a new record in the shared view;
// the others keep theirs, and a web session that copied the view before
// keeps what it was sent.
TEST_F(TorrentRecordStoreTest, ViewTakesTheChangedRecordsOnly)
{
    Session *session = startRestoredSession();
    Torrent *changed = addNamed(u"changed"_s);
    Torrent *kept = addNamed(u"kept"_s);
    ASSERT_TRUE(changed && kept);

    TorrentRecordStore store;
    const TorrentRecordStore::SessionView before = store.sessionView();
    ASSERT_EQ(before.records.size(), 2);
    ASSERT_EQ(nameIn(before, changed), u"changed"_s);

    // A change the session says nothing of until its next status refresh.
    changed->setName(u"renamed"_s);
    emit session->torrentsUpdated({changed});

    const TorrentRecordStore::SessionView &after = store.sessionView();
    EXPECT_EQ(after.records.size(), 2);
    EXPECT_EQ(nameIn(after, changed), u"renamed"_s);
    EXPECT_EQ(after.records.value(kept->id().toString()), before.records.value(kept->id().toString()));
    EXPECT_NE(after.body, before.body);
    EXPECT_EQ(after.body->records().value(changed->id().toString()), after.records.value(changed->id().toString()));
    EXPECT_TRUE(after.trackerLists.isSharedWith(before.trackerLists));
    EXPECT_EQ(nameIn(before, changed), u"changed"_s);

    // Unchanged since, it is handed out as it is.
    EXPECT_EQ(store.sessionView().body, after.body);
}

// After an action that may change any torrent every record is built anew,
// and the view shows what each torrent has now.
TEST_F(TorrentRecordStoreTest, ViewTakesEveryRecordAfterAllWereForgotten)
{
    startRestoredSession();
    Torrent *first = addNamed(u"first"_s);
    Torrent *second = addNamed(u"second"_s);
    ASSERT_TRUE(first && second);

    TorrentRecordStore store;
    const TorrentRecordStore::SessionView before = store.sessionView();
    first->setName(u"first renamed"_s);
    second->setName(u"second renamed"_s);
    store.invalidateAll();

    const TorrentRecordStore::SessionView &after = store.sessionView();
    EXPECT_EQ(nameIn(after, first), u"first renamed"_s);
    EXPECT_EQ(nameIn(after, second), u"second renamed"_s);
    EXPECT_NE(after.records.value(first->id().toString()), before.records.value(first->id().toString()));
}

// Torrents that come and go and trackers that change show in the view, even
// when it was first made for a session with no torrents and nothing came
// through the web API.
TEST_F(TorrentRecordStoreTest, ViewFollowsTorrentsAndTrackers)
{
    Session *session = startRestoredSession();
    TorrentRecordStore store;
    EXPECT_TRUE(store.sessionView().records.isEmpty());

    Torrent *torrent = addNamed(u"added"_s);
    ASSERT_NE(torrent, nullptr);
    const QString id = torrent->id().toString();
    EXPECT_EQ(nameIn(store.sessionView(), torrent), u"added"_s);
    EXPECT_TRUE(store.sessionView().trackerLists.isEmpty());

    const QString tracker = u"http://127.0.0.1:9/announce"_s;
    torrent->addTrackers({TrackerEntry {.url = tracker}});
    EXPECT_EQ(store.sessionView().trackerLists.value(tracker), QStringList {id});
    EXPECT_EQ(store.trackerTorrents(tracker), QStringList {id});
    EXPECT_EQ(store.sessionView().body->trackers().value(tracker), QStringList {id});

    torrent->removeTrackers({tracker});
    EXPECT_FALSE(store.sessionView().trackerLists.contains(tracker));

    const TorrentID torrentId = torrent->id();
    ASSERT_TRUE(session->removeTorrent(torrentId, TorrentRemoveOption::KeepContent));
    ASSERT_TRUE(TestUtils::waitFor([session, &torrentId] { return !session->getTorrent(torrentId); }));
    EXPECT_TRUE(store.sessionView().records.isEmpty());
}

// A reader holding a revision is told what changed after it, each thing
// once, and nothing when asking again from the revision it was given.
TEST_F(TorrentRecordStoreTest, ChangesSinceARevision)
{
    Session *session = startRestoredSession();
    Torrent *changed = addNamed(u"changed"_s);
    Torrent *kept = addNamed(u"kept"_s);
    Torrent *removed = addNamed(u"removed"_s);
    ASSERT_TRUE(changed && kept && removed);
    const QString tracker = u"http://127.0.0.1:9/announce"_s;
    const QString gone = u"http://127.0.0.1:9/announce/gone"_s;
    removed->addTrackers({TrackerEntry {.url = gone}});

    TorrentRecordStore store;
    const quint64 held = store.sessionView().revision;
    EXPECT_TRUE(store.changesSince(held).torrents.isEmpty());

    emit session->torrentsUpdated({changed, changed});
    changed->addTrackers({TrackerEntry {.url = tracker}});
    const QString removedId = removed->id().toString();
    const TorrentID removedTorrent = removed->id();
    ASSERT_TRUE(session->removeTorrent(removedTorrent, TorrentRemoveOption::KeepContent));
    ASSERT_TRUE(TestUtils::waitFor([session, &removedTorrent] { return !session->getTorrent(removedTorrent); }));
    Torrent *added = addNamed(u"added"_s);
    ASSERT_NE(added, nullptr);

    const TorrentRecordStore::Changes changes = store.changesSince(held);
    EXPECT_TRUE(changes.complete);
    EXPECT_TRUE(changes.torrents.contains(changed));
    EXPECT_TRUE(changes.torrents.contains(added));
    EXPECT_EQ(changes.torrents.count(changed), 1);
    EXPECT_EQ(changes.removedTorrents, QStringList {removedId});
    EXPECT_EQ(changes.trackers, QStringList {tracker});
    EXPECT_EQ(changes.removedTrackers, QStringList {gone});
    EXPECT_EQ(store.trackerTorrents(tracker), QStringList {changed->id().toString()});

    const TorrentRecordStore::Changes none = store.changesSince(changes.revision);
    EXPECT_TRUE(none.torrents.isEmpty() && none.removedTorrents.isEmpty());
    EXPECT_TRUE(none.trackers.isEmpty() && none.removedTrackers.isEmpty());

    // Only what changed since is built anew.
    const TorrentRecordPtr keptRecord = store.record(*kept);
    emit session->torrentsUpdated({changed});
    EXPECT_EQ(store.changesSince(none.revision).torrents, QList<const Torrent *> {changed});
    EXPECT_EQ(store.record(*kept), keptRecord);
}

// Removals are kept for readers that have not asked since, up to the bound:
// a reader that far behind is told each of them; one further behind is told
// to compare its whole view, with every torrent there is in the changes to
// compare with, and a web session's next answer then lists every removal
// all the same.
TEST_F(TorrentRecordStoreTest, ReaderBehindTheKeptRemovalsComparesItsView)
{
    Session *session = startRestoredSession();
    const int bound = TorrentRecordStore::MAX_KEPT_REMOVALS;
    const int count = bound + 1;
    // Added all at once: one by one they would take the most of the test.
    QList<TorrentID> removed;
    AddTorrentParams params;
    params.addStopped = true;
    for (int i = 0; i < count; ++i)
    {
        const auto descriptor = TorrentDescriptor::load(
                TorrentFixtures::createWithoutContent({.name = u"gone"_s, .files = {{u""_s, 1000}}}, i));
        ASSERT_TRUE(descriptor) << i;
        ASSERT_TRUE(session->addTorrent(*descriptor, params)) << i;
        removed.append(descriptor->infoHash().toTorrentID());
    }
    ASSERT_TRUE(TestUtils::waitFor([session, count] { return session->torrentsCount() == count; }));
    Torrent *kept = addNamed(u"kept"_s);
    ASSERT_NE(kept, nullptr);

    // Readers, and web sessions, that last asked with this many removals
    // still to come.
    TorrentRecordStore store;
    QHash<int, quint64> held;
    std::map<int, std::unique_ptr<SyncController>> webSessions;
    for (int done = 0; done < count; ++done)
    {
        const int toCome = count - done;
        if (toCome >= (bound - 1))
        {
            held.insert(toCome, store.changesSince(0).revision);
            auto &sync = webSessions[toCome] = std::make_unique<SyncController>(&store, nullptr);
            ASSERT_EQ(maindata(*sync, 0).value(u"rid"_s).toInt(), 1) << toCome;
            ASSERT_FALSE(maindata(*sync, 1).value(u"full_update"_s).toBool()) << toCome;
        }
        ASSERT_TRUE(session->removeTorrent(removed[done], TorrentRemoveOption::KeepContent)) << done;
    }
    ASSERT_EQ(session->torrentsCount(), 1);

    const auto idsSince = [&removed](const int toCome)
    {
        QStringList ids;
        for (qsizetype i = (removed.size() - toCome); i < removed.size(); ++i)
            ids.append(removed[i].toString());
        ids.sort();
        return ids;
    };
    for (const int toCome : {bound - 1, bound})
    {
        TorrentRecordStore::Changes changes = store.changesSince(held.value(toCome));
        EXPECT_TRUE(changes.complete) << toCome;
        changes.removedTorrents.sort();
        EXPECT_EQ(changes.removedTorrents, idsSince(toCome)) << toCome;
        EXPECT_EQ(changes.torrents, QList<const Torrent *> {kept}) << toCome;
    }

    const TorrentRecordStore::Changes behind = store.changesSince(held.value(count));
    EXPECT_FALSE(behind.complete);
    EXPECT_EQ(behind.torrents, QList<const Torrent *> {kept});

    for (const auto &[toCome, sync] : webSessions)
    {
        const QJsonObject answer = maindata(*sync, 2);
        EXPECT_FALSE(answer.value(u"full_update"_s).toBool()) << toCome;
        QStringList ids;
        for (const QJsonValue &id : answer.value(u"torrents_removed"_s).toArray())
            ids.append(id.toString());
        ids.sort();
        // Compared as text: a list this long would print as its characters.
        EXPECT_EQ(ids.join(u' ').toStdString(), idsSince(toCome).join(u' ').toStdString())
            << toCome << " to come, " << ids.size() << " listed";
    }
}

// A record's difference from an earlier one is worked out once for every
// session that was sent that earlier record, and never handed to a session
// that was sent another.
TEST(TorrentRecordTest, DifferenceIsSharedOnlyByTheSamePreviousRecord)
{
    const auto values = [](const QString &name, const qlonglong size)
    {
        TorrentValues made;
        made.hash = u"h"_s;
        made.name = name;
        made.size = size;
        made.isPrivate = false;
        return made;
    };
    const TorrentRecord record {values(u"now"_s, 2)};
    const auto older = std::make_shared<const TorrentRecord>(values(u"then"_s, 2));
    const auto old = std::make_shared<const TorrentRecord>(values(u"now"_s, 1));

    // Against nothing, every member but the id.
    QVariantMap fromNothing = record.toVariantMap();
    fromNothing.remove(u"hash"_s);
    ASSERT_EQ(fromNothing.value(u"name"_s).toString(), u"now"_s);
    ASSERT_EQ(fromNothing.value(u"size"_s).toLongLong(), 2);
    const QVariantMap fromOlder {{u"name"_s, u"now"_s}};
    const QVariantMap fromOld {{u"size"_s, 2}};
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(record.differenceFrom(older), fromOlder);
        EXPECT_EQ(record.differenceFrom(old), fromOld);
        EXPECT_EQ(record.differenceFrom(nullptr), fromNothing);
    }

    // Records that go, and others made after them, maybe where they were,
    // are not taken for one another.
    for (int i = 0; i < 8; ++i)
    {
        const bool even = (i % 2 == 0);
        const auto other = std::make_shared<const TorrentRecord>(values((even ? u"now"_s : u"then"_s), (even ? 1 : 2)));
        EXPECT_EQ(record.differenceFrom(other), (even ? fromOld : fromOlder)) << i;
    }
}
