/*
 * Checks when a session acts on torrents that reach a share limit, and what it does to them. The
 * timer behind the check must run while the session or a torrent has a limit, and stop when none
 * is left. The exemption cases call processTorrentShareLimits() directly; the parameterised ones
 * store settings, start the session and wait for the timer's own pass to write its log line. A
 * ratio of 0 against a limit of 0 counts as reached, so no transfer is needed.
 */
#include <QSignalSpy>

#include "session/sharelimits.h"
#include "torrentmodelfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    // Starts the log line of a reached limit; it serves both to build the full expected line and
    // to prove that nothing was logged.
    const QString RATIO_REACHED = u"Torrent reached the share ratio limit."_s;

    class ShareLimitsTest : public TorrentModelFixture
    {
    protected:
        // A running seed: finished, nothing uploaded, so its ratio is 0.
        TorrentImpl *addRunningSeed(SessionImpl *session)
        {
            const QByteArray data = makeTorrent(path(u"save"_s), u"content"_s, {{u"a.bin"_s, 40000}});
            TorrentImpl *torrent = addTorrent(session, data, seedParams(path(u"save"_s), false));
            // A seed that does not finish in time is reported as nullptr, so that the caller's
            // ASSERT_NE ends the test instead of checking limits on an unfinished torrent.
            if (torrent && !TestUtils::waitFor([torrent] { return torrent->isFinished(); }))
                return nullptr;
            return torrent;
        }
    };

    struct ActionCase
    {
        // Becomes the last part of the generated test's name, so it must be unique and hold only
        // letters, digits or underscores.
        const char *name;
        ShareLimitAction action;
        // The sentence that follows RATIO_REACHED in the log line for this action.
        QString actionText;
    };

    class ShareLimitActionTest : public ShareLimitsTest, public testing::WithParamInterface<ActionCase>
    {
    };
}

TEST_F(ShareLimitsTest, TimerRunsOnlyWhileSomeLimitExists)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->shareLimits().isTimerActive());

    // A negative limit is read back as -1, which means none, so it must not keep the timer running
    // further down.
    session->setGlobalMaxSeedingMinutes(-5);
    EXPECT_EQ(session->globalMaxSeedingMinutes(), -1);
    session->setGlobalMaxRatio(2);
    EXPECT_TRUE(session->shareLimits().isTimerActive());
    session->setGlobalMaxRatio(-1);
    EXPECT_FALSE(session->shareLimits().isTimerActive());

    TorrentImpl *torrent = addTorrent(session, makeTorrent(path(u"save"_s), u"content"_s, {{u"a.bin"_s, 1000}})
            , seedParams(path(u"save"_s)));
    ASSERT_NE(torrent, nullptr);
    // -2 follows the global limit, which is none.
    torrent->setRatioLimit(-2);
    EXPECT_FALSE(session->shareLimits().isTimerActive());
    // 0 is a real limit, not the absence of one, so the timer has to start.
    torrent->setInactiveSeedingTimeLimit(0);
    EXPECT_TRUE(session->shareLimits().isTimerActive());
    torrent->setInactiveSeedingTimeLimit(-1);
    EXPECT_FALSE(session->shareLimits().isTimerActive());
}

TEST_F(ShareLimitsTest, RatioFromAddOptionsIsClamped)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    AddTorrentParams params = seedParams(path(u"save"_s));
    params.ratioLimit = 1e9;
    TorrentImpl *torrent = addTorrent(session, makeTorrent(path(u"save"_s), u"content"_s, {{u"a.bin"_s, 1000}}), params);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(torrent->ratioLimit(), 9999);
    // A limit of its own starts the timer at once.
    EXPECT_TRUE(session->shareLimits().isTimerActive());
}

TEST_F(ShareLimitsTest, ForcedOrUnlimitedTorrentIsLeftAlone)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addRunningSeed(session);
    ASSERT_NE(torrent, nullptr);
    // The seed's ratio of 0 already meets this limit, so only the exemptions below keep it
    // running.
    session->setGlobalMaxRatio(0);

    torrent->setRatioLimit(-1);
    session->shareLimits().processTorrentShareLimits(torrent);
    EXPECT_FALSE(torrent->isStopped());

    // Its own limit is now met as well, which leaves forced mode as the one reason not to act.
    torrent->setRatioLimit(0);
    torrent->start(TorrentOperatingMode::Forced);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->isForced(); }));
    session->shareLimits().processTorrentShareLimits(torrent);
    EXPECT_FALSE(torrent->isStopped());
    EXPECT_TRUE(logMessagesContaining(RATIO_REACHED).isEmpty());
}

TEST_P(ShareLimitActionTest, TorrentReachingItsRatioLimitIsActedOnOnce)
{
    // Both settings go in before the session starts, which picks them up at startup; the
    // assertions after it confirm that they arrived.
    storeSetting(sessionKey(u"GlobalMaxRatio"_s), 0);
    storeSetting(sessionKey(u"ShareLimitAction"_s), QVariant::fromValue(GetParam().action).toString());
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->shareLimitAction(), GetParam().action);
    ASSERT_TRUE(session->shareLimits().isTimerActive());
    TorrentImpl *torrent = addRunningSeed(session);
    ASSERT_NE(torrent, nullptr);
    // Taken while the torrent exists: after a removing action the pointer must not be used, so the
    // lookups below go by id.
    const TorrentID id = torrent->id();

    // For Stop this reads: Torrent reached the share ratio limit. Torrent stopped. Torrent:
    // "content".
    const QString line = u"%1 %2 Torrent: \"content\"."_s.arg(RATIO_REACHED, GetParam().actionText);
    // The 10 s check.
    ASSERT_TRUE(TestUtils::waitForLog(line));

    switch (GetParam().action)
    {
    case ShareLimitAction::Stop:
        EXPECT_TRUE(torrent->isStopped());
        break;
    case ShareLimitAction::EnableSuperSeeding:
        EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->superSeeding(); }));
        break;
    case ShareLimitAction::Remove:
        EXPECT_EQ(session->getTorrent(id), nullptr);
        EXPECT_TRUE(exists(path(u"save/content"_s)));
        break;
    case ShareLimitAction::RemoveWithContent:
        EXPECT_EQ(session->getTorrent(id), nullptr);
        // The files may outlive the log line for a while, so their disappearance is waited for
        // rather than checked at once.
        EXPECT_TRUE(TestUtils::waitFor([this] { return !exists(path(u"save/content"_s)); }));
        break;
    default:
        break;
    }

    // The next pass finds nothing more to do.
    EXPECT_FALSE(TestUtils::waitForLog(line, 2, 11s));
}

INSTANTIATE_TEST_SUITE_P(Actions, ShareLimitActionTest
        , testing::Values(ActionCase {"Stop", ShareLimitAction::Stop, u"Torrent stopped."_s}
            , ActionCase {"Remove", ShareLimitAction::Remove, u"Removing torrent."_s}
            , ActionCase {"RemoveWithContent", ShareLimitAction::RemoveWithContent, u"Removing torrent and deleting its content."_s}
            , ActionCase {"SuperSeeding", ShareLimitAction::EnableSuperSeeding, u"Super seeding enabled."_s})
        , [](const testing::TestParamInfo<ActionCase> &info) { return std::string(info.param.name); });
