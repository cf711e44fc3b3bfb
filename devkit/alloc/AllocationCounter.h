// Counts heap allocations, so that a test can prove that a piece of real-time code allocates nothing
// and a benchmark can report what an engine holds. Linking this library replaces the global operator
// new and delete of the whole program with counting ones (on the C library's malloc and free).
#pragma once

#include <cstddef>

namespace testing_support
{
// Allocations made by the calling thread so far.
std::size_t allocationsOnThisThread() noexcept;

// Allocations made by every thread so far, and the bytes the allocator holds for blocks not yet
// released (the sizes it handed out, which may round a request up).
std::size_t allocationsInProcess() noexcept;
std::size_t liveBytes() noexcept;

// Allocations made on this thread between construction and count().
class AllocationScope
{
public:
    AllocationScope() noexcept : start (allocationsOnThisThread()) {}
    std::size_t count() const noexcept { return allocationsOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace testing_support
