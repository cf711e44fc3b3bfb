// Engine cost for stereo at 48 kHz: nanoseconds per channel-sample and the real-time factor on each
// instruction set, the speed-up over the straightforward reference measured side by side, the spread
// across host block sizes, the cost of eight instances against one, and the memory one engine holds.
//
// Two kinds of figure. The mean rates divide the thread's CPU time over a whole loop (read twice: the
// clock is a system call that can cost microseconds). The best rates and every side-by-side comparison
// keep the fastest iteration by the monotonic clock, which other processes' interruptions can only
// lengthen; the compared parts take turns within each iteration, so they meet the same machine load.
#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "ReferenceEngine.h"
#include "engine/TapeEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
using namespace bench;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// The setting the targets are given for: hiss on, under-biased (the hysteresis runs), true stereo,
// the deepest wow and flutter; Classic formula unless chosen.
tw::TapeParams everythingOn (int formula = 0)
{
    tw::TapeParams p;
    p.hiss = true;
    p.bias = -1.0f;
    p.trueStereo = true;
    p.wowFlutter = 2.0f;
    p.formula = formula;
    return p;
}

// One engine (fast or reference) with a stereo block of moderate noise that keeps the saturator in its
// working range; each call restores the input, so the signal never drifts toward silence or denormals.
template <class Engine> struct StereoRun
{
    StereoRun (int blockSize, const tw::TapeParams& params, tw::SimdLevel level = tw::widestSimdLevel(),
               tw::Oversampling oversampling = tw::Oversampling::x4)
        : left (static_cast<size_t> (blockSize)), right (left.size()), sourceLeft (left.size()),
          sourceRight (left.size())
    {
        if constexpr (std::is_same_v<Engine, tw::TapeEngine>)
            engine.setSimdLevel (level);
        engine.setOversampling (oversampling);
        engine.prepare (kRate);
        engine.params = params;
        engine.reset();
        std::uint32_t seed = 1;
        for (size_t i = 0; i < left.size(); ++i)
        {
            sourceLeft[i] = 0.3f * tw::nextRandom (seed);
            sourceRight[i] = 0.3f * tw::nextRandom (seed);
        }
    }

    void process()
    {
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        float* channels[2] = { left.data(), right.data() };
        engine.process (channels, 2, static_cast<int> (left.size()));
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    double timedProcess()
    {
        const double start = wallSeconds();
        process();
        return wallSeconds() - start;
    }

    Engine engine;
    std::vector<float> left, right, sourceLeft, sourceRight;
};

double nsPerChannelSample (double seconds, double stereoSamples)
{
    return seconds * 1e9 / (2.0 * stereoSamples);
}

// Audio seconds per second of processing, from nanoseconds per channel-sample of stereo at 48 kHz.
double realTimeFactor (double ns)
{
    return 1e9 / (ns * 2.0 * kRate);
}

// Runs the benchmark loop over one run's blocks and sets the mean and best rate counters.
template <class Run> void measureRates (benchmark::State& state, Run& run)
{
    double best = 1e30;
    const double start = cpuSeconds();
    for (auto _ : state)
        best = std::min (best, run.timedProcess());
    const double seconds = cpuSeconds() - start;
    const double samples = static_cast<double> (run.left.size());
    const double mean = nsPerChannelSample (seconds, samples * static_cast<double> (state.iterations()));
    const double fastest = nsPerChannelSample (best, samples);
    state.counters["ns_per_channel_sample"] = mean;
    state.counters["realtime_factor"] = realTimeFactor (mean);
    state.counters["best_ns_per_channel_sample"] = fastest;
    state.counters["best_realtime_factor"] = realTimeFactor (fastest);
}

//==============================================================================
void EngineEverythingOn (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    const int blockSize = static_cast<int> (state.range (1));
    StereoRun<tw::TapeEngine> run (blockSize, everythingOn(), level);
    measureRates (state, run);
}

void ReferenceEverythingOn (benchmark::State& state)
{
    StereoRun<reference::TapeEngine> run (kBlock, everythingOn());
    measureRates (state, run);
    state.SetLabel ("straightforward reference");
}

// Each formula has its own exponent, and with it its own cost of the power function.
void Formulas (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    const int formula = static_cast<int> (state.range (1));
    StereoRun<tw::TapeEngine> run (kBlock, everythingOn (formula), level);
    measureRates (state, run);
    state.SetLabel (std::string (nameOf (level)) + ", " + tw::kFormulas[formula].name);
}

// The fast engine and the reference, a block of each in every iteration.
void SpeedUpOverReference (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    const int formula = static_cast<int> (state.range (1));
    state.SetLabel (std::string (nameOf (level)) + ", " + tw::kFormulas[formula].name);
    StereoRun<tw::TapeEngine> fast (kBlock, everythingOn (formula), level);
    StereoRun<reference::TapeEngine> slow (kBlock, everythingOn (formula));
    double fastTime = 1e30, slowTime = 1e30;
    for (auto _ : state)
    {
        fastTime = std::min (fastTime, fast.timedProcess());
        slowTime = std::min (slowTime, slow.timedProcess());
    }
    const double fastNs = nsPerChannelSample (fastTime, kBlock);
    state.counters["engine_ns_per_channel_sample"] = fastNs;
    state.counters["engine_realtime_factor"] = realTimeFactor (fastNs);
    state.counters["reference_ns_per_channel_sample"] = nsPerChannelSample (slowTime, kBlock);
    state.counters["speed_up"] = slowTime / fastTime;
}

// 4x, 8x and 16x side by side, a block of each in every iteration: each one's cost per channel-sample
// and its ratio to 4x.
void OversamplingCost (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    const int formula = static_cast<int> (state.range (1));
    state.SetLabel (std::string (nameOf (level)) + ", " + tw::kFormulas[formula].name);
    constexpr tw::Oversampling modes[] = { tw::Oversampling::x4, tw::Oversampling::x8, tw::Oversampling::x16 };
    std::vector<std::unique_ptr<StereoRun<tw::TapeEngine>>> runs;
    for (const auto mode : modes)
        runs.push_back (std::make_unique<StereoRun<tw::TapeEngine>> (kBlock, everythingOn (formula), level, mode));
    std::array<double, std::size (modes)> seconds;
    seconds.fill (1e30);
    for (auto _ : state)
        for (size_t m = 0; m < runs.size(); ++m)
            seconds[m] = std::min (seconds[m], runs[m]->timedProcess());
    for (size_t m = 0; m < runs.size(); ++m)
    {
        const std::string name = std::to_string (tw::factorOf (modes[m])) + "x";
        state.counters[name + "_ns_per_channel_sample"] = nsPerChannelSample (seconds[m], kBlock);
        if (m > 0)
            state.counters[name + "_over_4x"] = seconds[m] / seconds[0];
    }
}

// What a change of oversampling costs while it runs: host calls exactly as long as a change at 48 kHz
// (settle and crossfade), each a change from 4x to the mode of the argument or back, against steady
// calls of the same length in each of the two. While a change runs both modes' tape sections do, so
// it should cost about what the two cost together, and only for those few milliseconds.
void OversamplingChange (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    const auto other = tw::oversamplingOf (static_cast<int> (state.range (1)));
    state.SetLabel (std::string (nameOf (level)) + ", 4x <-> " + std::to_string (tw::factorOf (other)) + "x, Vintage");
    const auto rate = tw::designForRate (kRate);
    const int length = rate.oversamplingSettle + rate.oversamplingCrossfade;
    StereoRun<tw::TapeEngine> changing (length, everythingOn (3), level);
    StereoRun<tw::TapeEngine> fourTimes (length, everythingOn (3), level);
    StereoRun<tw::TapeEngine> otherMode (length, everythingOn (3), level, other);
    double change = 1e30, steadyFour = 1e30, steadyOther = 1e30;
    bool toOther = true;
    for (auto _ : state)
    {
        changing.engine.setOversampling (toOther ? other : tw::Oversampling::x4);
        toOther = ! toOther;
        change = std::min (change, changing.timedProcess());
        steadyFour = std::min (steadyFour, fourTimes.timedProcess());
        steadyOther = std::min (steadyOther, otherMode.timedProcess());
    }
    state.counters["change_ms"] = 1000.0 * length / kRate;
    state.counters["change_ns_per_channel_sample"] = nsPerChannelSample (change, length);
    state.counters["steady_4x_ns_per_channel_sample"] = nsPerChannelSample (steadyFour, length);
    state.counters["change_over_4x"] = change / steadyFour;
    state.counters["change_over_both_modes"] = change / (steadyFour + steadyOther);
}

// The same 4096 stereo samples in host blocks from 32 to 4096 samples, each size on its own engine.
void BlockSizeFlatness (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    constexpr int kTotal = 4096;
    constexpr std::array<int, 8> sizes { 32, 64, 128, 256, 512, 1024, 2048, 4096 };
    std::vector<std::unique_ptr<StereoRun<tw::TapeEngine>>> runs;
    for (const int size : sizes)
        runs.push_back (std::make_unique<StereoRun<tw::TapeEngine>> (size, everythingOn(), level));
    std::array<double, sizes.size()> seconds;
    seconds.fill (1e30);
    for (auto _ : state)
        for (size_t s = 0; s < sizes.size(); ++s)
        {
            const double start = wallSeconds();
            for (int done = 0; done < kTotal; done += sizes[s])
                runs[s]->process();
            seconds[s] = std::min (seconds[s], wallSeconds() - start);
        }

    double lowest = 1e30, highest = 0.0;
    for (size_t s = 0; s < sizes.size(); ++s)
    {
        const double ns = nsPerChannelSample (seconds[s], kTotal);
        state.counters["ns_at_block_" + std::to_string (sizes[s])] = ns;
        lowest = std::min (lowest, ns);
        highest = std::max (highest, ns);
    }
    state.counters["slowest_over_fastest"] = highest / lowest;
}

// One engine's block against eight engines' blocks, processed in turn as a host runs eight tracks.
void InstanceScaling (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    StereoRun<tw::TapeEngine> single (kBlock, everythingOn(), level);
    std::vector<std::unique_ptr<StereoRun<tw::TapeEngine>>> tracks;
    for (int t = 0; t < 8; ++t)
        tracks.push_back (std::make_unique<StereoRun<tw::TapeEngine>> (kBlock, everythingOn(), level));
    double one = 1e30, eight = 1e30;
    for (auto _ : state)
    {
        one = std::min (one, single.timedProcess());
        const double start = wallSeconds();
        for (auto& t : tracks)
            t->process();
        eight = std::min (eight, wallSeconds() - start);
    }
    state.counters["one_instance_ns_per_channel_sample"] = nsPerChannelSample (one, kBlock);
    state.counters["eight_instances_ns_per_channel_sample"] = nsPerChannelSample (eight, kBlock);
    state.counters["eight_over_one"] = eight / one;
}

// What one engine holds after prepare at 192 kHz: the object itself and what prepare allocated (the
// stages and buffers of every oversampling, whichever is set).
void MemoryFootprint (benchmark::State& state)
{
    std::size_t heap = 0;
    for (auto _ : state)
    {
        auto engine = std::make_unique<tw::TapeEngine>();
        const std::size_t before = testing_support::liveBytes();
        engine->prepare (192000.0);
        heap = testing_support::liveBytes() - before;
        benchmark::DoNotOptimize (engine.get());
    }
    state.counters["object_bytes"] = static_cast<double> (sizeof (tw::TapeEngine));
    state.counters["heap_bytes"] = static_cast<double> (heap);
    state.counters["footprint_bytes"] = static_cast<double> (sizeof (tw::TapeEngine) + heap);
    state.SetLabel ("one engine prepared at 192 kHz");
}

// Ten minutes of stereo at 48 kHz with everything on, the parameters moving every second: the heap
// must not grow and nothing may be allocated.
void TenMinuteRun (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    constexpr int kHostBlock = 512;
    constexpr long kTotal = static_cast<long> (600 * kRate);
    StereoRun<tw::TapeEngine> run (kHostBlock, everythingOn(), level);
    std::size_t growth = 0, allocations = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const std::size_t liveBefore = testing_support::liveBytes();
        const std::size_t countBefore = testing_support::allocationsInProcess();
        const double start = cpuSeconds();
        for (long done = 0, block = 0; done < kTotal; done += kHostBlock, ++block)
        {
            if (block % 94 == 0)
            {
                const int k = static_cast<int> (block / 94);
                run.engine.params.formula = k % 4;
                run.engine.params.speed = k % 2;
                run.engine.params.hfPlay = static_cast<float> (k % 7) - 3.0f;
            }
            run.process();
        }
        seconds += cpuSeconds() - start;
        growth = testing_support::liveBytes() - liveBefore;
        allocations = testing_support::allocationsInProcess() - countBefore;
    }
    state.counters["heap_growth_bytes"] = static_cast<double> (growth);
    state.counters["allocations_during_run"] = static_cast<double> (allocations);
    state.counters["ns_per_channel_sample"] = nsPerChannelSample (
        seconds, static_cast<double> (kTotal) * static_cast<double> (state.iterations()));
}
} // namespace

BENCHMARK (EngineEverythingOn)
    ->ArgsProduct ({ { 0, 1 }, { 32, 256, 4096 } })
    ->ArgNames ({ "avx2", "block" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (ReferenceEverythingOn)->Unit (benchmark::kMicrosecond);
BENCHMARK (SpeedUpOverReference)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } })
    ->ArgNames ({ "avx2", "formula" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (OversamplingCost)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } })
    ->ArgNames ({ "avx2", "formula" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (OversamplingChange)
    ->ArgsProduct ({ { 0, 1 }, { 1, 2 } })
    ->ArgNames ({ "avx2", "mode" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BlockSizeFlatness)->Arg (0)->Arg (1)->ArgName ("avx2")->Unit (benchmark::kMillisecond);
BENCHMARK (InstanceScaling)->Arg (0)->Arg (1)->ArgName ("avx2")->Unit (benchmark::kMicrosecond);
BENCHMARK (Formulas)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } })
    ->ArgNames ({ "avx2", "formula" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (MemoryFootprint)->Iterations (1);
BENCHMARK (TenMinuteRun)->Arg (1)->ArgName ("avx2")->Iterations (1)->Unit (benchmark::kSecond);
