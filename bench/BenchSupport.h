// What the engine benchmarks share: the instruction set a run measures and the two clocks.
#pragma once

#include "engine/VectorMath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace bench
{
inline const char* nameOf (tw::SimdLevel level)
{
    return level == tw::SimdLevel::avx2 ? "AVX2" : "SSE2";
}

// The level of argument 0 (1 = AVX2); false (and the benchmark skipped) when the processor lacks it.
inline bool chooseLevel (benchmark::State& state, tw::SimdLevel& level)
{
    level = state.range (0) == 1 ? tw::SimdLevel::avx2 : tw::SimdLevel::sse2;
    if (static_cast<int> (level) > static_cast<int> (tw::widestSimdLevel()))
    {
        state.SkipWithError ("this processor lacks AVX2 with FMA");
        return false;
    }
    state.SetLabel (nameOf (level));
    return true;
}

inline double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// Throughput counters of a kernel benchmark that handled `samplesPerIteration` samples each time
// round in `cpuSeconds` of the thread's CPU time: samples per second and nanoseconds per sample.
inline void setThroughput (benchmark::State& state, double samplesPerIteration, double cpuSecondsTaken)
{
    const double samples = samplesPerIteration * static_cast<double> (state.iterations());
    state.counters["samples_per_second"] = samples / cpuSecondsTaken;
    state.counters["ns_per_sample"] = cpuSecondsTaken * 1e9 / samples;
}
} // namespace bench
