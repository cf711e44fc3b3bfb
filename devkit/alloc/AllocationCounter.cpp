/*
 * Replaces the plain, array, sized and aligned forms of global new and delete, passing each
 * through a few helpers that keep three running counts. Allocation goes through counted, which
 * raises a per-thread count, a process-wide count and the live bytes; release lowers only the live
 * bytes. The allocation counts therefore only grow, and callers compare two readings.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
thread_local std::size_t threadAllocations = 0;
// Constant-initialised, so allocations made by other files' static constructors before main are
// counted too.
std::atomic<std::size_t> processAllocations { 0 };
std::atomic<std::size_t> live { 0 };

// Without glibc this is 0 for each block, so liveBytes stays at 0 there.
std::size_t blockSize (void* p) noexcept
{
#if defined(__GLIBC__)
    return malloc_usable_size (p);
#else
    (void) p;
    return 0;
#endif
}

// Checks for null before counting, so a failed allocation leaves the counts alone.
void* counted (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    ++threadAllocations;
    processAllocations.fetch_add (1, std::memory_order_relaxed);
    live.fetch_add (blockSize (p), std::memory_order_relaxed);
    return p;
}

void* allocate (std::size_t size)
{
    // malloc (0) may return null, which counted would take for a failure, so an empty request asks
    // for one byte.
    return counted (std::malloc (size == 0 ? 1 : size));
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as C11 requires of aligned_alloc: 100 bytes at
    // alignment 64 become 163 / 64 * 64 = 128.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    return counted (std::aligned_alloc (align, rounded));
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    // The size has to be read while the block is still allocated, hence before free.
    live.fetch_sub (blockSize (p), std::memory_order_relaxed);
    std::free (p);
}
} // namespace

std::size_t testing_support::allocationsOnThisThread() noexcept
{
    return threadAllocations;
}
std::size_t testing_support::allocationsInProcess() noexcept
{
    return processAllocations.load();
}
std::size_t testing_support::liveBytes() noexcept
{
    return live.load();
}

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving this noexcept function would end the program, so failure becomes null
    // here.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
// The size passed in is ignored: release asks the allocator again, so the amount subtracted
// matches the amount added.
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
