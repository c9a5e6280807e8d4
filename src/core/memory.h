#pragma once

// The allocator keeps the memory a large piece of work freed for later use,
// which a process that runs for months would carry for ever: after such
// work the free heap is handed back to the system.
namespace Utils::Memory
{
    // Fixes the allocator's thresholds before the first thread starts. Left
    // to itself the allocator raises them after every large block it frees,
    // up to keeping tens of MiB free at the end of each thread's heap, which
    // no later release can hand back.
    void configureAllocator();
    // Returns the allocator's free pages to the system now; any thread.
    void releaseFreedHeap();
    // The same, shortly after, once the event loop has run the deletions that
    // were queued with the work and the engine's threads have let go of
    // their part; calls in the meantime are served by the same release and
    // one more after it, so the end of a long burst is released as well.
    // Main thread only.
    void releaseFreedHeapLater();
}
