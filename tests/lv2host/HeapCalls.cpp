// The C library's allocator functions, wrapped to count the calls of a counting
// thread, then passed on to the C library's own (glibc exports them under these
// names for allocators that wrap it). Each is defined once for the whole program,
// declared noexcept or not exactly as glibc declares it.

#include "tests/lv2host/HeapCalls.h"

#include <cerrno>
#include <cstddef>

extern "C"
{
void* __libc_malloc (size_t) noexcept;
void* __libc_calloc (size_t, size_t) noexcept;
void* __libc_realloc (void*, size_t) noexcept;
void* __libc_memalign (size_t, size_t) noexcept;
void __libc_free (void*) noexcept;
}

namespace
{
// Plain thread-local integers in the program itself: reading them takes no call
// and no allocation, as code inside malloc must.
thread_local int countingDepth = 0;
thread_local long heapCalls = 0;
} // namespace

// Where a counted call is noted: a debugger's breakpoint here shows who made it.
extern "C" __attribute__ ((noinline)) void lumetoCountedHeapCall() noexcept
{
    ++heapCalls;
    asm volatile ("");
}

namespace
{
inline void note() noexcept
{
    if (countingDepth > 0)
        lumetoCountedHeapCall();
}
} // namespace

extern "C"
{
void* malloc (size_t size) noexcept
{
    note();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    note();
    return __libc_calloc (count, size);
}

void* realloc (void* block, size_t size) noexcept
{
    note();
    return __libc_realloc (block, size);
}

void free (void* block) noexcept
{
    if (block != nullptr)
        note();
    __libc_free (block);
}

void* memalign (size_t alignment, size_t size) noexcept
{
    note();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    note();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    note();
    if (alignment == 0 || alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = __libc_memalign (alignment, size);
    if (block == nullptr && size != 0)
        return ENOMEM;
    *result = block;
    return 0;
}
}

namespace lumeto::test
{

HeapCallCount::HeapCallCount() : before (heapCalls)
{
    ++countingDepth;
}

HeapCallCount::~HeapCallCount()
{
    --countingDepth;
}

long HeapCallCount::calls() const
{
    return heapCalls - before;
}

} // namespace lumeto::test
