/*
 * Replaces the global operator new and delete with versions built on malloc and free that tally as
 * they go. Two process-wide atomics hold the state: the bytes requested and not yet released, and
 * the allocations made so far. Plain and over-aligned blocks are laid out differently, so each
 * kind must go back through its own release function.
 */
#include "HeapTally.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<std::size_t> live { 0 };
// Releases leave this alone, so the difference between two readings is the number of allocations
// made in between.
std::atomic<std::size_t> count { 0 };

// Every block carries its size (and for over-aligned blocks the start of the raw allocation) in the
// 16 bytes in front of it.
constexpr std::size_t kHeader = 16;

void* allocate (std::size_t size)
{
    auto* raw = static_cast<unsigned char*> (std::malloc (size + kHeader));
    if (raw == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*> (raw) = size;
    live += size;
    ++count;
    return raw + kHeader;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    auto* raw = static_cast<unsigned char*> (p) - kHeader;
    live -= *reinterpret_cast<std::size_t*> (raw);
    std::free (raw);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    auto* raw = static_cast<unsigned char*> (std::malloc (size + align + kHeader));
    if (raw == nullptr)
        throw std::bad_alloc();
    // Rounds up to the alignment with room for the header: raw at 1008 and align 64 give 1087 / 64
    // * 64 = 1024, exactly 16 bytes past raw.
    const auto start = (reinterpret_cast<std::size_t> (raw) + kHeader + align - 1) / align * align;
    auto* block = reinterpret_cast<unsigned char*> (start);
    reinterpret_cast<std::size_t*> (block)[-2] = size;
    reinterpret_cast<unsigned char**> (block)[-1] = raw;
    live += size;
    ++count;
    return block;
}

void releaseAligned (void* p) noexcept
{
    if (p == nullptr)
        return;
    auto* block = static_cast<unsigned char*> (p);
    live -= reinterpret_cast<std::size_t*> (block)[-2];
    // The block usually starts past what malloc returned, so free needs the stored raw pointer.
    std::free (reinterpret_cast<unsigned char**> (block)[-1]);
}
} // namespace

std::size_t heap_tally::liveBytes() noexcept { return live.load(); }
std::size_t heap_tally::allocations() noexcept { return count.load(); }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // A failed malloc throws before either counter changes, so returning null leaves the tally
    // correct.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// The size argument is ignored: the header holds the amount that was added.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
