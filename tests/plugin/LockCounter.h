// Counts the locks taken by the current thread (mutexes, std::mutex and juce::CriticalSection among
// them, and read-write locks), so that a test can prove that real-time code takes no lock.
// Linking LockCounter.cpp interposes the POSIX functions for the whole test executable; it does not
// go together with ThreadSanitizer, which interposes the same functions.
#pragma once

#include <cstddef>

namespace plugin_test
{
std::size_t locksOnThisThread() noexcept;

class LockScope
{
public:
    LockScope() noexcept : start (locksOnThisThread()) {}
    std::size_t count() const noexcept { return locksOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace plugin_test
