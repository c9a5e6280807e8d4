/*
 * Fills the logger with messages and peers and checks which of them the log controller's two
 * actions answer with, and in what form. Each test works on a logger of its own, made before it
 * and freed after it, so ids can be written down as plain numbers counted from 0. Requests go
 * through the controller's own run(), and the JSON array that comes back is mostly reduced to its
 * ids for comparison.
 */
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "web/api/logcontroller.h"
#include "web/webrequest.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using Params = QHash<QString, QString>;

    class LogControllerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The instance is shared by the whole process; without a new one for each test, ids
            // would go on from where the last test stopped.
            Logger::initInstance();
        }

        void TearDown() override
        {
            Logger::freeInstance();
        }

        QJsonArray run(void (LogController::*action)(), const Params &params = {})
        {
            WebRequest request;
            request.params = params;
            // Goes through run() rather than calling the action directly, since the answer is
            // taken from what run() returns. An answer that is no JSON array reads as an empty one
            // here.
            return m_controller.run(APIController::action(action), request).data.toJsonDocument().array();
        }

        static QList<int> ids(const QJsonArray &entries)
        {
            QList<int> result;
            for (const QJsonValue &entry : entries)
                result.append(entry[u"id"_s].toInt());
            return result;
        }

        // Both ends are included; a last below first gives an empty list.
        static QList<int> range(const int first, const int last)
        {
            QList<int> result;
            for (int id = first; id <= last; ++id)
                result.append(id);
            return result;
        }

        // As a member it is built before SetUp() and destroyed after TearDown(), so it outlives
        // the logger at both ends and may use it only while an action runs.
        LogController m_controller {nullptr};
    };

    struct LastKnownIdCase
    {
        const char *name;
        QString lastKnownId;
        // Tells a parameter that was not sent from one sent with empty text; lastKnownId is
        // ignored when this is false.
        bool present;
        QList<int> expectedIds;
    };

    // Has to match the number of entries the test below adds to each sequence.
    const QList<int> ALL_IDS = []
    {
        QList<int> all;
        for (int id = 0; id < 100; ++id)
            all.append(id);
        return all;
    }();

    class LastKnownIdTest : public LogControllerTest, public ::testing::WithParamInterface<LastKnownIdCase>
    {
    };
}

// 100 messages (ids 0 to 99) and as many peers, so that both sequences are
// asked the same question.
TEST_P(LastKnownIdTest, AnswersWhatIsNewerThanTheClientHolds)
{
    for (int i = 0; i < 100; ++i)
    {
        Logger::instance()->addMessage(u"message %1"_s.arg(i));
        Logger::instance()->addPeer(u"10.0.0.%1"_s.arg(i), false);
    }

    const LastKnownIdCase &testCase = GetParam();
    const Params params = testCase.present ? Params {{u"last_known_id"_s, testCase.lastKnownId}} : Params {};
    EXPECT_EQ(ids(run(&LogController::mainAction, params)), testCase.expectedIds);
    EXPECT_EQ(ids(run(&LogController::peersAction, params)), testCase.expectedIds);
}

// Ids above the given one are answered: 97 leaves 98 and 99, and 150, beyond the newest, leaves
// none. The unreadable numbers are chosen so that a lenient reading would show: 4294967296 cut to
// 32 bits is 0 and would give 1 to 99, and 0x10 taken as 16 would give 17 to 99.
INSTANTIATE_TEST_SUITE_P(Cases, LastKnownIdTest, ::testing::Values(
    LastKnownIdCase {"TwoBehind", u"97"_s, true, {98, 99}},
    LastKnownIdCase {"UpToDate", u"99"_s, true, {}},
    LastKnownIdCase {"NotGivenYet", u"150"_s, true, {}},
    // Each of these reads as -1: everything held.
    LastKnownIdCase {"Absent", {}, false, ALL_IDS},
    LastKnownIdCase {"Negative", u"-5"_s, true, ALL_IDS},
    LastKnownIdCase {"TooLargeForInt", u"4294967296"_s, true, ALL_IDS},
    LastKnownIdCase {"Hexadecimal", u"0x10"_s, true, ALL_IDS},
    LastKnownIdCase {"Letters", u"abc"_s, true, ALL_IDS},
    LastKnownIdCase {"Empty", u""_s, true, ALL_IDS}
), [](const ::testing::TestParamInfo<LastKnownIdCase> &info) { return std::string(info.param.name); });

TEST_F(LogControllerTest, EverythingHeldWhenTheClientIsBehindTheRing)
{
    // 50 more than the ring holds, so the messages with ids 0 to 49 are pushed out. Ids are not
    // reused or renumbered: the oldest one held has the id 50.
    const int total = Logger::MAX_LOG_MESSAGES + 50;
    for (int i = 0; i < total; ++i)
        Logger::instance()->addMessage(u"m"_s);

    const QList<int> held = range(50, (total - 1));
    EXPECT_EQ(ids(run(&LogController::mainAction, {{u"last_known_id"_s, u"3"_s}})), held);
    // 49 is the last id dropped, so a client that knows it gets all that is held, just like one
    // that stopped at 3. From 50 on the held messages themselves are left out.
    EXPECT_EQ(ids(run(&LogController::mainAction, {{u"last_known_id"_s, u"49"_s}})), held);
    EXPECT_EQ(ids(run(&LogController::mainAction, {{u"last_known_id"_s, u"50"_s}})), range(51, (total - 1)));
}

TEST_F(LogControllerTest, FiltersByTypeWithUntrimmedFlags)
{
    // The order fixes the ids the cases rely on: Normal is 0, Info 1, Warning 2 and Critical 3.
    const QList<Log::MsgType> types {Log::Normal, Log::Info, Log::Warning, Log::Critical};
    for (const Log::MsgType type : types)
        Logger::instance()->addMessage(u"a message"_s, type);

    // Types not named stay visible, and the type flags and last_known_id work together: in the
    // last case id 0 is hidden as normal and id 1 is already known, which leaves 2 and 3.
    const struct
    {
        Params params;
        QList<int> expectedIds;
    } cases[] = {
        {{}, {0, 1, 2, 3}},
        {{{u"normal"_s, u"false"_s}}, {1, 2, 3}},
        {{{u"warning"_s, u"FALSE"_s}}, {0, 1, 3}},
        {{{u"info"_s, u"False"_s}, {u"critical"_s, u"false"_s}}, {0, 2}},
        // Only "false" itself hides: numbers, words and blanks leave the default.
        {{{u"warning"_s, u"0"_s}}, {0, 1, 2, 3}},
        {{{u"warning"_s, u"no"_s}}, {0, 1, 2, 3}},
        {{{u"warning"_s, u" false"_s}}, {0, 1, 2, 3}},
        {{{u"warning"_s, u""_s}}, {0, 1, 2, 3}},
        {{{u"normal"_s, u"false"_s}, {u"info"_s, u"false"_s}, {u"warning"_s, u"false"_s}, {u"critical"_s, u"false"_s}}, {}},
        {{{u"normal"_s, u"false"_s}, {u"last_known_id"_s, u"1"_s}}, {2, 3}},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(ids(run(&LogController::mainAction, testCase.params)), testCase.expectedIds) << testCase.params.keys().join(u',').toStdString();
}

TEST_F(LogControllerTest, RecordsCarryEveryField)
{
    Logger::instance()->addMessage(u"Something \"quoted\" happened"_s, Log::Warning);
    Logger::instance()->addPeer(u"10.1.2.3"_s, true, u"IP filter"_s);
    Logger::instance()->addPeer(u"10.1.2.4"_s, false);

    const QJsonObject message = run(&LogController::mainAction).first().toObject();
    // QJsonObject gives its keys sorted, so the expected names are in alphabetical order; an
    // additional field would fail the test too.
    EXPECT_EQ(message.keys(), (QStringList {u"id"_s, u"message"_s, u"timestamp"_s, u"type"_s}));
    EXPECT_EQ(message[u"id"_s].toInt(), 0);
    EXPECT_EQ(message[u"type"_s].toInt(), 4);
    EXPECT_EQ(message[u"message"_s].toString(), u"Something \"quoted\" happened"_s);
    // Whole seconds since the epoch; the margin of 5 allows for the time between logging and
    // checking.
    EXPECT_NEAR(message[u"timestamp"_s].toInteger(), QDateTime::currentSecsSinceEpoch(), 5);

    const QJsonArray peers = run(&LogController::peersAction);
    ASSERT_EQ(peers.size(), 2);
    const QJsonObject blocked = peers[0].toObject();
    EXPECT_EQ(blocked.keys(), (QStringList {u"blocked"_s, u"id"_s, u"ip"_s, u"reason"_s, u"timestamp"_s}));
    EXPECT_EQ(blocked[u"id"_s].toInt(), 0);
    EXPECT_EQ(blocked[u"ip"_s].toString(), u"10.1.2.3"_s);
    EXPECT_TRUE(blocked[u"blocked"_s].toBool());
    EXPECT_EQ(blocked[u"reason"_s].toString(), u"IP filter"_s);
    const QJsonObject banned = peers[1].toObject();
    EXPECT_FALSE(banned[u"blocked"_s].toBool());
    // A peer added without a reason still has the member, as empty text.
    EXPECT_EQ(banned[u"reason"_s].toString(), u""_s);

    // Two sequences: the peer entry and the message share the id 0.
    EXPECT_EQ(ids(run(&LogController::peersAction, {{u"last_known_id"_s, u"0"_s}})), QList<int> {1});
}
