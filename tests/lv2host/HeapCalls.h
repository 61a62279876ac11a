#pragma once

// Counts the heap calls one thread makes while it counts: every malloc, calloc,
// realloc, aligned allocation and free, whichever library makes it. The program's
// own allocator functions stand in for the C library's for the whole process, so
// the calls of a plug-in loaded at run time are counted too (operator new and the
// framework's heap blocks both end in them). Other threads are never counted: the
// plug-in's message thread may allocate at any time, and it is not the audio thread.

namespace lumeto::test
{

class HeapCallCount
{
public:
    HeapCallCount();  // starts counting on this thread
    ~HeapCallCount(); // stops

    HeapCallCount (const HeapCallCount&) = delete;
    HeapCallCount& operator= (const HeapCallCount&) = delete;

    // The calls made on this thread since construction.
    long calls() const;

private:
    long before;
};

} // namespace lumeto::test
