/*
 * Checks AsyncFileStorage, which writes files below a folder and marks that folder with
 * storage.lock while in use. The marker appears with the first storage of a folder and goes with
 * the last, also when storages are made in several threads at once. Writes are requested from the
 * test's thread but carried out in the thread the storage lives in, and errors come back through
 * the failed signal.
 */
#include <latch>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include "core/asyncfilestorage.h"
#include "core/exceptions.h"
#include "filehelpers.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using CoreTest::contentOf;

namespace
{
    // Gives the message of the exception thrown by the constructor, or an empty text when it
    // succeeds, in which case the storage is destroyed again at once.
    QString constructionError(const Path &folder)
    {
        try
        {
            const AsyncFileStorage storage {folder};
        }
        catch (const AsyncFileStorageError &error)
        {
            return error.message();
        }
        return {};
    }

    struct Failure
    {
        Path path;
        QString error;
    };
}

TEST(AsyncFileStorage, StoragesOfOneFolderShareTheMarker)
{
    const TestUtils::Sandbox sandbox;
    const Path folder {sandbox.filePath(u"deep/er/store"_s)};
    const Path marker = folder / Path(u"storage.lock"_s);

    // Held by pointer so that the test can choose the order of destruction.
    auto first = std::make_unique<AsyncFileStorage>(folder);
    EXPECT_EQ(first->storageDir(), folder);
    EXPECT_TRUE(marker.exists()) << "the folder is made with its parents";
    auto second = std::make_unique<AsyncFileStorage>(folder);

    // The marker must outlast the storage that created it as long as another one uses the folder.
    first.reset();
    EXPECT_TRUE(marker.exists());
    second.reset();
    EXPECT_FALSE(marker.exists());

    // A later storage renews the marker.
    const AsyncFileStorage third {folder};
    EXPECT_TRUE(marker.exists());
}

TEST(AsyncFileStorage, TakesOverAMarkerLeftByACrash)
{
    const TestUtils::Sandbox sandbox;
    const Path marker {sandbox.writeFile(u"store/storage.lock"_s, "stale")};
    {
        const AsyncFileStorage storage {marker.parentPath()};
        // The five bytes of "stale" are gone, so an old marker is emptied or replaced, not kept as
        // it was.
        EXPECT_EQ(QFileInfo(marker.data()).size(), 0);
    }
    EXPECT_FALSE(marker.exists());
}

TEST(AsyncFileStorage, ConstructionFailures)
{
    const TestUtils::Sandbox sandbox;
    // A path that runs through a regular file can never be made into a folder.
    const Path underFile = Path(sandbox.writeFile(u"file"_s, "x")) / Path(u"store"_s);
    EXPECT_EQ(constructionError(underFile), u"Could not create directory '%1'."_s.arg(underFile.toString()));
    EXPECT_FALSE((underFile / Path(u"storage.lock"_s)).exists());

    // The marker's name is taken by a folder: it cannot be opened.
    const Path folder {sandbox.filePath(u"store"_s)};
    ASSERT_TRUE(QDir().mkpath(sandbox.filePath(u"store/storage.lock"_s)));
    EXPECT_FALSE(constructionError(folder).isEmpty());

    // Failed attempts leave nothing that a later storage would wrongly share.
    ASSERT_TRUE(QDir().rmdir(sandbox.filePath(u"store/storage.lock"_s)));
    const AsyncFileStorage storage {folder};
    EXPECT_TRUE(Path(sandbox.filePath(u"store/storage.lock"_s)).exists());
}

TEST(AsyncFileStorage, WritesInOrderInItsOwnThreadAndReportsFailures)
{
    const TestUtils::Sandbox sandbox;
    // Takes the name that one of the writes below needs as a folder, so exactly that write fails.
    sandbox.writeFile(u"store/blocker"_s, "a file, not a folder");

    QThread worker;
    worker.start();
    // Has no parent, because Qt refuses to move an object with a parent to another thread.
    auto *storage = new AsyncFileStorage(Path(sandbox.filePath(u"store"_s)));
    storage->moveToThread(&worker);
    // Hands ownership to the worker: the storage is deleted in its own thread when that finishes,
    // and the test must not delete it.
    QObject::connect(&worker, &QThread::finished, storage, &QObject::deleteLater);

    std::vector<Failure> failures;
    // Needs no lock. Slots run in the order they were connected, so the direct one sets this
    // before the second one queues the event that the test waits for.
    bool failedInWorker = false;
    // A direct connection runs the lambda in the emitting thread, which is how the test learns
    // where the failure was raised.
    QObject::connect(storage, &AsyncFileStorage::failed, storage
        , [&worker, &failedInWorker](const Path &, const QString &)
    {
        failedInWorker = (QThread::currentThread() == &worker);
    }, Qt::DirectConnection);
    // With qApp as context the lambda runs in the main thread, so the list is touched by that
    // thread alone.
    QObject::connect(storage, &AsyncFileStorage::failed, qApp, [&failures](const Path &path, const QString &error)
    {
        failures.push_back({path, error});
    });

    // The same file is written twice; finding v2 at the end shows that the order of the calls is
    // kept.
    storage->store(Path(u"sub/feed.json"_s), "v1");
    storage->store(Path(u"blocker/x.json"_s), "cannot be written");
    storage->store(Path(u"sub/feed.json"_s), "v2");
    storage->store(Path(u"done"_s), "");

    const Path done {sandbox.filePath(u"store/done"_s)};
    // As writes are done in order, the last file proves that the earlier ones were handled. The
    // failure arrives as a separate event, so it is awaited as well.
    ASSERT_TRUE(TestUtils::waitFor([&] { return done.exists() && !failures.empty(); }));
    EXPECT_EQ(contentOf(Path(sandbox.filePath(u"store/sub/feed.json"_s))), QByteArray("v2"));

    ASSERT_EQ(failures.size(), 1u);
    // The signal carries the full path, although store() was given a relative one.
    EXPECT_EQ(failures[0].path, Path(sandbox.filePath(u"store/blocker/x.json"_s)));
    EXPECT_FALSE(failures[0].error.isEmpty());
    EXPECT_TRUE(failedInWorker);

    // Ending the worker's loop triggers the deletion set up above, and with it the removal of the
    // marker.
    worker.quit();
    worker.wait();
    EXPECT_TRUE(TestUtils::waitFor([&] { return !Path(sandbox.filePath(u"store/storage.lock"_s)).exists(); }));
}

TEST(AsyncFileStorage, StoragesMadeAtOnceInManyThreadsShareOneMarker)
{
    const TestUtils::Sandbox sandbox;
    const Path folder {sandbox.filePath(u"store"_s)};
    const Path marker = folder / Path(u"storage.lock"_s);

    const int count = 8;
    // Sized in advance, so each thread fills its own slot and the vector never reallocates under
    // them.
    std::vector<std::unique_ptr<AsyncFileStorage>> storages(count);
    std::vector<std::unique_ptr<QThread>> threads;
    // Holds the threads back until all eight have arrived, so the constructors overlap. The count
    // must equal the number of threads, or they would wait forever.
    std::latch allReady {count};
    for (int i = 0; i < count; ++i)
    {
        threads.emplace_back(QThread::create([&storages, &folder, &allReady, i]
        {
            allReady.arrive_and_wait();
            storages[i] = std::make_unique<AsyncFileStorage>(folder);
            // Cuts the tie to a thread that is about to end, since the storage is destroyed later
            // by the main thread. Only the object's current thread may do this.
            storages[i]->moveToThread(nullptr);
        }));
    }
    for (const auto &thread : threads)
        thread->start();
    for (const auto &thread : threads)
        thread->wait();

    // Had two threads each made a marker, dropping one set of storages
    // would delete the file under the others.
    for (int i = 0; i < (count - 1); ++i)
    {
        // Seven of the eight go one by one, and the marker has to survive each of them.
        storages[i].reset();
        EXPECT_TRUE(marker.exists()) << i;
    }
    storages.back().reset();
    EXPECT_FALSE(marker.exists());
}
