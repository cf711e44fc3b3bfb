// Live heap bytes and allocation count of the whole process, for the benchmark's memory figures.
// Linking HeapTally.cpp replaces the global operator new and delete with counting ones.
#pragma once

#include <cstddef>

namespace heap_tally
{
std::size_t liveBytes() noexcept;
std::size_t allocations() noexcept;
} // namespace heap_tally
