/*
 * Checks how a session orders its queued torrents, lets the first ones run and keeps the order
 * over a restart. The fixture switches queueing on before any session starts, then adds torrents
 * without content, so that they stay downloads with a place in the queue. The tests move some of
 * them by ID and compare the places of all: entry i of a list is the place of the i-th torrent
 * added, not the torrent at place i. Moves are waited for, not read back at once.
 */
#include "session/sharelimits.h"
#include "torrentmodelfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    class TorrentQueueTest : public TorrentModelFixture
    {
    protected:
        void SetUp() override
        {
            TorrentModelFixture::SetUp();
            storeSetting(sessionKey(u"QueueingSystemEnabled"_s), true);
        }

        // Incomplete torrents (their content is nowhere), at positions 0, 1, ...
        QList<TorrentImpl *> addIncomplete(SessionImpl *session, const int count, const bool stopped = true)
        {
            QList<TorrentImpl *> torrents;
            for (int i = 0; i < count; ++i)
            {
                // The name is part of the metadata that gets hashed, so t0, t1, ... have different
                // IDs and none is a duplicate of another.
                const QByteArray data = TorrentFixtures::createWithoutContent(
                        {.name = u"t%1"_s.arg(i), .files = {{u"a.bin"_s, 100000}}}, i);
                TorrentImpl *torrent = addTorrent(session, data, manualParams(path(u"dl"_s), stopped));
                // One failed addition gives an empty list, which the tests catch by checking the
                // size before they index it.
                if (!torrent)
                    return {};
                torrents.append(torrent);
            }
            return torrents;
        }

        static QList<int> positions(const QList<TorrentImpl *> &torrents)
        {
            QList<int> result;
            for (const TorrentImpl *torrent : torrents)
                result.append(torrent->queuePosition());
            return result;
        }

        static bool waitForPositions(const QList<TorrentImpl *> &torrents, const QList<int> &expected)
        {
            return TestUtils::waitFor([&torrents, &expected] { return positions(torrents) == expected; });
        }
    };
}

TEST_F(TorrentQueueTest, SelectionsMoveKeepingTheirOrder)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    const QList<TorrentImpl *> t = addIncomplete(session, 8);
    ASSERT_EQ(t.size(), 8);
    ASSERT_TRUE(waitForPositions(t, {0, 1, 2, 3, 4, 5, 6, 7}));

    // The IDs are given in reverse, yet the queue becomes 0 1 3 4 2 5 6 7. t[3] has to pass t[2]
    // first: moving t[4] first would only swap the pair.
    session->increaseTorrentsQueuePos({t[4]->id(), t[3]->id()});
    EXPECT_TRUE(waitForPositions(t, {0, 1, 4, 2, 3, 5, 6, 7})) << positions(t).size();

    session->decreaseTorrentsQueuePos({t[3]->id(), t[4]->id()});
    EXPECT_TRUE(waitForPositions(t, {0, 1, 2, 3, 4, 5, 6, 7}));

    // The queue is now 3 7 0 1 2 4 5 6: t[3] stays ahead of t[7] although it is named second.
    session->topTorrentsQueuePos({t[7]->id(), t[3]->id()});
    EXPECT_TRUE(waitForPositions(t, {2, 3, 4, 0, 5, 6, 7, 1}));

    // The first place stays first; unknown IDs are ignored.
    session->increaseTorrentsQueuePos({t[3]->id(), TorrentID::fromString(u"0123456789abcdef0123456789abcdef01234567"_s)});
    // The queue becomes 3 7 2 4 5 6 0 1, so t[0] has place 6 and t[2] place 2.
    session->bottomTorrentsQueuePos({t[0]->id(), t[1]->id()});
    EXPECT_TRUE(waitForPositions(t, {6, 7, 2, 0, 3, 4, 5, 1}));
}

TEST_F(TorrentQueueTest, LimitsStartOnlyTheFirstTorrentsOfTheQueue)
{
    // With four downloads the limit of 2 decides; the total of 5 is not reached.
    storeSetting(sessionKey(u"MaxActiveDownloads"_s), 2);
    storeSetting(sessionKey(u"MaxActiveTorrents"_s), 5);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    const QList<TorrentImpl *> t = addIncomplete(session, 4, false);
    ASSERT_EQ(t.size(), 4);

    const auto queued = [&t]
    {
        QList<bool> result;
        for (const TorrentImpl *torrent : t)
            result.append(torrent->isQueued());
        return result;
    };
    EXPECT_TRUE(TestUtils::waitFor([&queued] { return queued() == QList<bool> {false, false, true, true}; }));

    // Sending the last one to the top starts it and queues the second.
    session->topTorrentsQueuePos({t[3]->id()});
    EXPECT_TRUE(TestUtils::waitFor([&queued] { return queued() == QList<bool> {false, true, true, false}; }));
}

TEST_F(TorrentQueueTest, PositionsSurviveARestart)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    QList<TorrentImpl *> t = addIncomplete(session, 3);
    ASSERT_EQ(t.size(), 3);
    // The IDs are copied because the pointers in t belong to the session that the restart ends.
    const QList<TorrentID> ids {t[0]->id(), t[1]->id(), t[2]->id()};
    session->bottomTorrentsQueuePos({ids[0]});
    ASSERT_TRUE(waitForPositions(t, {2, 0, 1}));
    t[1]->setSavePath(Path(path(u"elsewhere"_s)));
    t[1]->setRatioLimit(3.5);
    t[2]->setSeedingTimeLimit(90);

    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    QList<TorrentImpl *> restored;
    for (const TorrentID &id : ids)
        restored.append(static_cast<TorrentImpl *>(session->getTorrent(id)));
    ASSERT_FALSE(restored.contains(nullptr));
    EXPECT_TRUE(waitForPositions(restored, {2, 0, 1}));
    EXPECT_EQ(restored[1]->savePath(), Path(path(u"elsewhere"_s)));
    EXPECT_EQ(restored[1]->ratioLimit(), 3.5);
    EXPECT_EQ(restored[2]->seedingTimeLimit(), 90);
    // The restored limits alone must have the timer running, as none is set after the restart.
    EXPECT_TRUE(session->shareLimits().isTimerActive());
}
