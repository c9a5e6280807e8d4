#pragma once

class QThread;

namespace Utils
{
    // Deleter for owning pointers to worker threads: destroying the owner
    // quits the thread's event loop, joins it and frees it.
    struct ThreadDeleter
    {
        void operator()(QThread *thread) const;
    };
}
