// Counts heap allocations made by the current thread, so that a test can prove that a piece of
// real-time code allocates nothing. Linking this library replaces the global operator new.
#pragma once

#include <cstddef>

namespace testing_support
{
std::size_t allocationsOnThisThread() noexcept;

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
