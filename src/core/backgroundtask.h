#pragma once

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace Utils
{
    // Runs `work` on a thread of `pool` and hands its result to `done` on the
    // main thread, unless `context` (an object of the main thread) has been
    // destroyed by then. `work` runs on another thread: it must only use what
    // it captured by value.
    template <typename Work, typename Done>
    void runInBackground(QThreadPool *pool, QObject *context, Work work, Done done)
    {
        pool->start([work = std::move(work), done = std::move(done), context = QPointer<QObject>(context)]() mutable
        {
            auto result = work();
            // The application object outlives every task (it waits for the
            // global pool, and the owner of a private pool waits for that one),
            // so it is safe to post to from here; the context itself is looked
            // at only on the main thread.
            QMetaObject::invokeMethod(QCoreApplication::instance()
                , [done = std::move(done), context = std::move(context), result = std::move(result)]() mutable
            {
                if (context)
                    done(std::move(result));
            }, Qt::QueuedConnection);
        });
    }
}
