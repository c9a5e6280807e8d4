#include "memory.h"

#include <utility>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

// After the headers above, which tell which C library this is.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace
{
    // Long enough to gather a burst of removals into one release, short
    // enough that the memory is back well before anyone looks for it.
    const int RELEASE_DELAY_MS = 1000;

    bool isReleasePending = false;
    bool isCalledWhilePending = false;

    void scheduleRelease(QCoreApplication *app);

#ifdef __GLIBC__
    // Blocks from this size up get their own mapping, returned when freed.
    const int MMAP_THRESHOLD = 1024 * 1024;
    // Free memory at the end of a heap beyond this goes back at once.
    const int TRIM_THRESHOLD = 2 * 1024 * 1024;
#endif
}

void Utils::Memory::configureAllocator()
{
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
    ::mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
#endif
}

void Utils::Memory::releaseFreedHeap()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

void Utils::Memory::releaseFreedHeapLater()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    Q_ASSERT(QThread::currentThread() == app->thread());

    if (isReleasePending)
    {
        isCalledWhilePending = true;
        return;
    }
    scheduleRelease(app);
}

namespace
{
    void scheduleRelease(QCoreApplication *app)
    {
        isReleasePending = true;
        QTimer::singleShot(RELEASE_DELAY_MS, app, [app]
        {
            Utils::Memory::releaseFreedHeap();
            isReleasePending = false;
            // What the calls since then freed, their work may still have been
            // holding at this release.
            if (std::exchange(isCalledWhilePending, false))
                scheduleRelease(app);
        });
    }
}
