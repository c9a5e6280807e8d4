/*
 * Checks that resetting the smart pointer ends a running thread, waits for it and frees the
 * object.
 */
#include <memory>

#include <QObject>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include "core/threaddeleter.h"

TEST(ThreadDeleter, QuitsJoinsAndFreesARunningThread)
{
    auto thread = std::unique_ptr<QThread, Utils::ThreadDeleter>(new QThread);
    thread->start();
    ASSERT_TRUE(thread->isRunning());

    bool finished = false;
    // A direct connection runs the lambda in the emitting thread, so the flag needs no event loop
    // in the test.
    QObject::connect(thread.get(), &QThread::finished, thread.get(), [&finished] { finished = true; }, Qt::DirectConnection);
    const QPointer<QThread> watcher {thread.get()};

    thread.reset();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(watcher.isNull());
}
