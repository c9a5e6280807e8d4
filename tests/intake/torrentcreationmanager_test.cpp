/*
 * Tests the torrent creation manager with real hashing but a fake session, so a torrent to be
 * seeded ends up in a list of submissions. Each test builds its own manager over the fixture's
 * application, creates tasks from a small or a very large source, and waits for the tasks to
 * change state. The small source finishes quickly, while the large one keeps a creation busy for
 * as long as a test needs it. Task limits and thread counts reach the manager through the settings
 * storage, so they are stored before it is built.
 */
#include <memory>

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "core/iapplication.h"
#include "core/path.h"
#include "fakesession.h"
#include "intake/addtorrentmanager.h"
#include "intake/torrentcreationmanager.h"
#include "intake/torrentcreationtask.h"
#include "settings/settingsstorage.h"
#include "support/networkprofile.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    using TaskPtr = std::shared_ptr<TorrentCreationTask>;

    // The application as the tasks see it: only the add-torrent manager.
    class FakeApplication final : public IApplication
    {
    public:
        QString instanceName() const override { return {}; }
        void setInstanceName(const QString &) override {}
        bool isFileLoggerEnabled() const override { return false; }
        void setFileLoggerEnabled(bool) override {}
        Path fileLoggerPath() const override { return {}; }
        void setFileLoggerPath(const Path &) override {}
        bool isFileLoggerBackup() const override { return false; }
        void setFileLoggerBackup(bool) override {}
        bool isFileLoggerDeleteOld() const override { return false; }
        void setFileLoggerDeleteOld(bool) override {}
        int fileLoggerMaxSize() const override { return 0; }
        void setFileLoggerMaxSize(int) override {}
        int fileLoggerAge() const override { return 0; }
        void setFileLoggerAge(int) override {}
        int fileLoggerAgeType() const override { return 0; }
        void setFileLoggerAgeType(int) override {}
        int memoryWorkingSetLimit() const override { return 0; }
        void setMemoryWorkingSetLimit(int) override {}
        AddTorrentManager *addTorrentManager() const override { return m_addTorrentManager; }
        TorrentCreationManager *torrentCreationManager() const override { return nullptr; }
        WebUI *webUI() const override { return nullptr; }
        void sendTestEmail() override {}

        // Not owned; the fixture points it at its own member.
        AddTorrentManager *m_addTorrentManager = nullptr;
    };

    // Members are built in the order declared and destroyed in reverse, so m_profile comes first
    // and outlives the rest, and m_session exists before m_addTorrentManager takes its address. A
    // manager made in a test body is local to it and goes before all of these.
    class TorrentCreationManagerTest : public ::testing::Test
    {
    protected:
        TorrentCreationManagerTest()
        {
            m_app.m_addTorrentManager = &m_addTorrentManager;
            m_smallSource = Path(m_files.writeFile(u"small/content.bin"_s, QByteArray(40000, 'x')));
            // Sparse and large: hashing it runs long enough to be seen running.
            QFile slow {m_files.filePath(u"slow.bin"_s)};
            slow.open(QIODevice::WriteOnly);
            // 8 GiB at 16 KiB a piece makes 524288 pieces to hash. Resizing sets the length
            // without writing the data.
            slow.resize(qint64(8) * 1024 * 1024 * 1024);
            m_slowSource = Path(slow.fileName());
        }

        // The constructor takes only the application, so the limit travels through the settings
        // and must be there before the manager is made.
        std::unique_ptr<TorrentCreationManager> makeManager(const int maxTasks)
        {
            SettingsStorage::instance()->storeValue(u"TorrentCreator/Manager/MaxTasks"_s, maxTasks);
            return std::make_unique<TorrentCreationManager>(&m_app);
        }

        TorrentCreatorParams paramsFor(const Path &source, const QString &target = {}) const
        {
            TorrentCreatorParams params;
            params.format = TorrentFormat::V1;
            // The small source of 40000 bytes gives three pieces: two of 16384 bytes and a last
            // one of 7232.
            params.pieceSize = 16 * 1024;
            params.sourcePath = source;
            // An empty path leaves it to the creation to choose where the torrent file goes; the
            // result then tells where.
            params.torrentFilePath = target.isEmpty() ? Path() : Path(m_files.filePath(target));
            return params;
        }

        // Returns false when the wait gives up, so callers assert on it before they read results.
        static bool finishes(const TaskPtr &task)
        {
            return TestUtils::waitFor([&] { return task->isFinished(); });
        }

        NetworkProfile m_profile;
        TestUtils::Sandbox m_files;
        FakeSession m_session;
        AddTorrentManager m_addTorrentManager {nullptr, &m_session};
        FakeApplication m_app;
        Path m_smallSource;
        Path m_slowSource;
    };
}

TEST_F(TorrentCreationManagerTest, TaskFollowsItsCreation)
{
    const auto manager = makeManager(256);
    const TaskPtr task = manager->createTask(paramsFor(m_smallSource, u"a.torrent"_s), false);
    ASSERT_TRUE(task);
    // Lower-case UUID without braces; the fixed 4 is the version digit and [89ab] the variant.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
            .match(task->id()).hasMatch()) << task->id().toStdString();
    // Read before any wait, so createTask() has to return a task that is still queued.
    EXPECT_EQ(task->state(), TorrentCreationTask::Queued);
    EXPECT_FALSE(task->timeAdded().isNull());

    ASSERT_TRUE(finishes(task));
    EXPECT_FALSE(task->isFailed());
    EXPECT_EQ(task->progress(), 100);
    EXPECT_FALSE(task->timeStarted().isNull());
    // Less or equal, since a quick creation may start and finish at the same clock reading.
    EXPECT_LE(task->timeStarted(), task->timeFinished());
    EXPECT_EQ(task->result().torrentFilePath, Path(m_files.filePath(u"a.torrent"_s)));
    EXPECT_EQ(task->result().pieceSize, 16 * 1024);
    // The second argument of createTask() was false, so nothing may reach the session.
    EXPECT_TRUE(m_session.submissions.isEmpty());
    EXPECT_EQ(manager->getTask(task->id()), task);
    // The lookup is case-sensitive: the same id in upper case finds nothing.
    EXPECT_EQ(manager->getTask(task->id().toUpper()), nullptr);
}

TEST_F(TorrentCreationManagerTest, FailureIsFinishedAndFailed)
{
    const auto manager = makeManager(256);
    // Seeding is asked for here, yet a creation that fails must not submit anything.
    const TaskPtr task = manager->createTask(paramsFor(Path(m_files.filePath(u"absent"_s)), u"a.torrent"_s), true);
    ASSERT_TRUE(finishes(task));
    EXPECT_TRUE(task->isFailed());
    EXPECT_TRUE(task->errorMsg().startsWith(u"Create new torrent file failed. Reason: "_s));
    EXPECT_TRUE(m_session.submissions.isEmpty());
}

// The new torrent is handed to the session to seed in place, unchecked and
// outside automatic management; a refusal fails the task but keeps its file.
TEST_F(TorrentCreationManagerTest, StartSeedingHandsTheTorrentOnUnchecked)
{
    const auto manager = makeManager(256);
    for (const bool accepted : {true, false})
    {
        // The first round has the session take the torrent, the second has it refuse. Submissions
        // are cleared so that the size check below counts one round only.
        m_session.accepts = accepted;
        m_session.submissions.clear();
        const TaskPtr task = manager->createTask(paramsFor(m_smallSource), true);
        ASSERT_TRUE(finishes(task));
        ASSERT_EQ(m_session.submissions.size(), 1);
        const AddTorrentParams &params = m_session.submissions.first().params;
        // The save path is the folder that holds the source, not the source itself, so the
        // existing content is found in place.
        EXPECT_EQ(params.savePath, m_smallSource.parentPath());
        EXPECT_TRUE(params.skipChecking);
        EXPECT_EQ(params.useAutoTMM, std::optional<bool>(false));
        EXPECT_TRUE(QFile::exists(task->result().torrentFilePath.data()));
        EXPECT_EQ(task->isFailed(), !accepted);
        EXPECT_EQ(task->errorMsg(), accepted ? QString() : u"Failed to start seeding."_s);
        EXPECT_FALSE(task->timeFinished().isNull());
        // No target was given, so this file was put where the creation chose and the test has to
        // remove it.
        QFile::remove(task->result().torrentFilePath.data());
    }
}

// Finished tasks make room, oldest first; queued and running ones never do.
TEST_F(TorrentCreationManagerTest, LimitEvictsOnlyFinishedTasks)
{
    // With room for two, the third task pushes out the first, the fourth pushes out the second,
    // and the fifth is refused because both places are held by unfinished tasks.
    const auto manager = makeManager(2);
    const TaskPtr first = manager->createTask(paramsFor(m_smallSource, u"1.torrent"_s), false);
    ASSERT_TRUE(finishes(first));
    const TaskPtr second = manager->createTask(paramsFor(m_smallSource, u"2.torrent"_s), false);
    ASSERT_TRUE(finishes(second));

    // Not const, because the test must give up its own reference further down.
    TaskPtr slow = manager->createTask(paramsFor(m_slowSource, u"3.torrent"_s), false);
    ASSERT_TRUE(slow);
    EXPECT_EQ(manager->getTask(first->id()), nullptr);
    ASSERT_TRUE(TestUtils::waitFor([&] { return slow->isRunning(); }));
    // The running task is listed ahead of the finished one although it was added later.
    EXPECT_EQ(manager->tasks(), (QList<TaskPtr> {slow, second}));

    const TaskPtr queued = manager->createTask(paramsFor(m_smallSource, u"4.torrent"_s), false);
    ASSERT_TRUE(queued);
    EXPECT_EQ(manager->getTask(second->id()), nullptr);
    EXPECT_EQ(queued->state(), TorrentCreationTask::Queued);
    EXPECT_EQ(manager->tasks(), (QList<TaskPtr> {slow, queued}));

    // Refusal is a null pointer, and the two tasks in the list stay as they are.
    EXPECT_EQ(manager->createTask(paramsFor(m_smallSource), false), nullptr);
    EXPECT_EQ(manager->tasks().size(), 2);

    // Deleting the running task (its last holder) stops its creation; the
    // queued one then runs.
    const QString slowId = slow->id();
    EXPECT_TRUE(manager->deleteTask(slowId));
    // A second delete with the same id finds nothing and says so.
    EXPECT_FALSE(manager->deleteTask(slowId));
    EXPECT_EQ(manager->getTask(slowId), nullptr);
    slow.reset();
    ASSERT_TRUE(finishes(queued));
    EXPECT_FALSE(queued->isFailed());
    EXPECT_FALSE(QFile::exists(m_files.filePath(u"3.torrent"_s)));
}

TEST_F(TorrentCreationManagerTest, NoRoomWithoutPositiveLimit)
{
    // Zero and negative limits both mean no room at all, not an unlimited number.
    for (const int maxTasks : {0, -1})
    {
        const auto manager = makeManager(maxTasks);
        EXPECT_EQ(manager->createTask(paramsFor(m_smallSource), false), nullptr) << maxTasks;
        EXPECT_TRUE(manager->tasks().isEmpty());
    }
}

// Unfinished tasks first, then finished ones, each by the time they were added,
// whatever the order in which they finished.
TEST_F(TorrentCreationManagerTest, TasksAreListedInCompletionOrder)
{
    // Two threads let the quick task finish while the slow one occupies the other.
    SettingsStorage::instance()->storeValue(u"TorrentCreator/Manager/NumThreads"_s, 2);
    const auto manager = makeManager(256);
    TaskPtr slow = manager->createTask(paramsFor(m_slowSource, u"slow.torrent"_s), false);
    const TaskPtr quick = manager->createTask(paramsFor(m_smallSource, u"quick.torrent"_s), false);
    ASSERT_TRUE(finishes(quick));
    EXPECT_EQ(manager->tasks(), (QList<TaskPtr> {slow, quick}));
    // A failed task counts as finished, so it takes its place after quick, which was added before
    // it.
    const TaskPtr failed = manager->createTask(paramsFor(Path(m_files.filePath(u"absent"_s))), false);
    ASSERT_TRUE(finishes(failed));
    EXPECT_EQ(manager->tasks(), (QList<TaskPtr> {slow, quick, failed}));
    // Still unfinished (running, or waiting for a thread on a busy machine).
    EXPECT_FALSE(slow->isFinished());
    // Manager and test both let go of the task, so the large file is not hashed to its end.
    EXPECT_TRUE(manager->deleteTask(slow->id()));
    slow.reset();
}

// The end of the program waits for no creation: queued ones are dropped and
// a running one stops at its next check point, whether told so before the
// manager goes or only by its going.
TEST_F(TorrentCreationManagerTest, StoppingDropsQueuedAndInterruptsRunningCreations)
{
    for (const bool stopFirst : {true, false})
    {
        auto manager = makeManager(256);
        const TaskPtr slow = manager->createTask(paramsFor(m_slowSource, u"slow.torrent"_s), false);
        const TaskPtr queued = manager->createTask(paramsFor(m_smallSource, u"queued.torrent"_s), false);
        // Only a creation already running can show the interruption; stopping earlier would merely
        // drop a queued one.
        ASSERT_TRUE(TestUtils::waitFor([&] { return slow->isRunning(); }));

        if (stopFirst)
        {
            manager->stopCreations();
            // The manager still exists here, so the interrupted task can report its end: it
            // finishes as failed, with the abort as its reason.
            ASSERT_TRUE(finishes(slow));
            EXPECT_EQ(slow->errorMsg(), u"Create new torrent file failed. Reason: Operation aborted."_s);
        }
        manager.reset();
        // The test's own pointer keeps the task readable after the manager has gone. A dropped
        // creation stays Queued rather than turning failed, and the thread freed by the slow one
        // must not pick it up.
        EXPECT_EQ(queued->state(), TorrentCreationTask::Queued) << stopFirst;
        EXPECT_FALSE(QFile::exists(m_files.filePath(u"slow.torrent"_s))) << stopFirst;
        EXPECT_FALSE(QFile::exists(m_files.filePath(u"queued.torrent"_s))) << stopFirst;
    }
}
