/*
 * Exercises the process-wide logger through a fixture that creates an instance before each test
 * and frees it afterwards, so ids start again at 0. Entries go in through LogMsg or the instance
 * and come back through getMessages and getPeers, which take the last id the caller knows and
 * return what is newer. Messages and peers are checked as two separate bounded sequences with
 * their own ids. The last test follows one message from a worker thread through the newLogMessage
 * signal.
 */
#include <limits>
#include <utility>
#include <optional>

#include <QThread>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class LoggerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Logger::initInstance();
            logger = Logger::instance();
        }

        // Expects an instance to exist: a test that frees it has to create another before it ends,
        // as InstanceLifecycle does.
        void TearDown() override
        {
            Logger::freeInstance();
        }

        // Borrowed from Logger, not owned. It dangles after freeInstance, so a test that recreates
        // the instance must fetch it again.
        Logger *logger = nullptr;
    };
}

TEST_F(LoggerTest, InstanceLifecycle)
{
    ASSERT_NE(logger, nullptr);
    // A second init while an instance exists must change nothing, or the pointer fetched in SetUp
    // would go stale.
    Logger::initInstance();
    EXPECT_EQ(Logger::instance(), logger);
    Logger::freeInstance();
    EXPECT_EQ(Logger::instance(), nullptr);
    // Must return quietly without an instance, and the text is not kept for later: the instance
    // created next starts empty.
    LogMsg(QStringLiteral("dropped without a logger"));
    Logger::initInstance();
    logger = Logger::instance();
    EXPECT_TRUE(logger->getMessages().isEmpty());
}

TEST_F(LoggerTest, MessagesAndPeersCountSeparately)
{
    LogMsg(QStringLiteral("first"), Log::Warning);
    LogMsg(QStringLiteral("second"));
    // Peers have their own counter, so this entry gets id 0 although two messages came before it.
    logger->addPeer(QStringLiteral("10.0.0.1"), true, QStringLiteral("IP filter"));

    const QList<Log::Msg> messages = logger->getMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].id, 0);
    EXPECT_EQ(messages[0].type, Log::Warning);
    EXPECT_EQ(messages[0].message, QStringLiteral("first"));
    EXPECT_EQ(messages[1].id, 1);
    EXPECT_EQ(messages[1].type, Log::Normal);

    const QList<Log::Peer> peers = logger->getPeers();
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers[0].id, 0);
    EXPECT_TRUE(peers[0].blocked);
    EXPECT_EQ(peers[0].ip, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(peers[0].reason, QStringLiteral("IP filter"));
}

// Texts from outside end up in messages; what is stored (and so what the log
// API and the log file show) stays one line without NUL.
TEST_F(LoggerTest, ControlCharactersAreStoredEscaped)
{
    const std::pair<QString, QString> cases[] {
        {u"File renamed to \"a/nl\nx.bin\""_s, u"File renamed to \"a/nl\\nx.bin\""_s},
        {u"Torrent renamed to \"a"_s + QChar(0) + u"b\""_s, u"Torrent renamed to \"a\\x00b\""_s},
        {u"cr\rtab\tesc\x1b del\x7f nel\u0085"_s, u"cr\\rtab\\tesc\\x1b del\\x7f nel\\x85"_s},
        {u"line\u2028paragraph\u2029"_s, u"line\\u2028paragraph\\u2029"_s},
        {u"plain \u00e9t\u00e9 \U0001F600 back\\slash"_s, u"plain \u00e9t\u00e9 \U0001F600 back\\slash"_s}
    };
    for (const auto &[text, expected] : cases)
    {
        LogMsg(text);
        // The same text serves as address and reason, since both fields have to be escaped.
        logger->addPeer(text, true, text);
        EXPECT_EQ(logger->getMessages().constLast().message, expected) << text.toStdString();
        EXPECT_EQ(logger->getPeers().constLast().ip, expected) << text.toStdString();
        EXPECT_EQ(logger->getPeers().constLast().reason, expected) << text.toStdString();
    }
}

TEST_F(LoggerTest, EmptyLogAnswersNothingForAnyId)
{
    // The int limits are included because arithmetic such as id + 1 on the caller's value could
    // overflow there.
    for (const int id : {-1, 0, 5, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        EXPECT_TRUE(logger->getMessages(id).isEmpty()) << id;
        EXPECT_TRUE(logger->getPeers(id).isEmpty()) << id;
    }
}

TEST_F(LoggerTest, MessageRingKeepsNewestAtItsBound)
{
    // Five more than the ring holds, so ids 0 to 4 drop out and 5 to 20004 remain; the table below
    // counts on a bound of 20000.
    const int total = Logger::MAX_LOG_MESSAGES + 5;
    for (int i = 0; i < total; ++i)
        logger->addMessage(QString::number(i), Log::Info);

    struct Case
    {
        int lastKnownId;
        // Filler of -1 in rows with count 0, which stop after the size check.
        int firstId;
        int count;
    };
    // An id below 5, even a negative one, yields the full 20000 entries. From there on the count
    // is 20004 minus the id: 5 gives 19999, 20000 gives 4, and 20004 or more gives none.
    const Case cases[] {
        {-1, 5, 20000},
        {3, 5, 20000},
        {-7, 5, 20000},
        {std::numeric_limits<int>::min(), 5, 20000},
        {4, 5, 20000},
        {5, 6, 19999},
        {20000, 20001, 4},
        {20003, 20004, 1},
        {20004, -1, 0},
        {50000, -1, 0},
        {std::numeric_limits<int>::max(), -1, 0},
    };
    for (const Case &c : cases)
    {
        const QList<Log::Msg> result = logger->getMessages(c.lastKnownId);
        ASSERT_EQ(result.size(), c.count) << c.lastKnownId;
        // front() and back() below need a non-empty list.
        if (c.count == 0)
            continue;
        EXPECT_EQ(result.front().id, c.firstId) << c.lastKnownId;
        EXPECT_EQ(result.back().id, total - 1) << c.lastKnownId;
        EXPECT_EQ(result.back().message, QString::number(total - 1));
        for (qsizetype i = 1; i < result.size(); ++i)
            ASSERT_EQ(result[i].id, result[i - 1].id + 1);
    }
    EXPECT_TRUE(logger->getPeers().isEmpty());
}

TEST_F(LoggerTest, PeerRingOverflowLeavesMessagesAlone)
{
    LogMsg(QStringLiteral("kept"));
    // The <= adds one entry more than the ring holds, so peer id 0 is lost and ids 1 to
    // MAX_LOG_MESSAGES stay. The modulo keeps the last octet within 0 to 255.
    for (int i = 0; i <= Logger::MAX_LOG_MESSAGES; ++i)
        logger->addPeer(QStringLiteral("10.0.0.%1").arg(i % 256), false);

    const QList<Log::Peer> peers = logger->getPeers();
    ASSERT_EQ(peers.size(), Logger::MAX_LOG_MESSAGES);
    EXPECT_EQ(peers.front().id, 1);
    EXPECT_EQ(peers.back().id, Logger::MAX_LOG_MESSAGES);
    EXPECT_TRUE(peers.back().reason.isEmpty());

    const QList<Log::Msg> messages = logger->getMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.front().message, QStringLiteral("kept"));
}

TEST_F(LoggerTest, MessageFromWorkerThreadArrivesQueuedAsStored)
{
    std::optional<Log::Msg> received;
    QThread *receiverThread = nullptr;
    // Lives in the test's thread, which is where the queued lambda therefore runs. Declared after
    // the captured locals, it is destroyed before them, and that ends the connection while they
    // still exist.
    QObject context;
    QObject::connect(logger, &Logger::newLogMessage, &context, [&](const Log::Msg &msg)
    {
        received = msg;
        receiverThread = QThread::currentThread();
    }, Qt::QueuedConnection);

    QThread *worker = QThread::create([] { LogMsg(QStringLiteral("from worker"), Log::Critical); });
    worker->start();
    // Blocks without running this thread's event loop, so the queued call is still pending here
    // and is delivered during waitFor below.
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    ASSERT_TRUE(TestUtils::waitFor([&] { return received.has_value(); }));
    EXPECT_EQ(receiverThread, QThread::currentThread());
    const QList<Log::Msg> stored = logger->getMessages();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(received->id, stored[0].id);
    EXPECT_EQ(received->type, Log::Critical);
    EXPECT_EQ(received->timestamp, stored[0].timestamp);
    EXPECT_EQ(received->message, stored[0].message);
}
