// Engine cost per channel-sample and real-time factor, stereo at 48 kHz.
#include "TapeEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;

enum Setting { defaults = 0, everythingOn = 1, transportOff = 2 };

tw::TapeParams paramsFor (int setting)
{
    tw::TapeParams p;
    if (setting == everythingOn)
    {
        p.hiss = true;
        p.bias = -1.0f;  // under-bias runs the hysteresis
        p.trueStereo = true;
        p.wowFlutter = 2.0f;
    }
    else if (setting == transportOff)
    {
        p.transport = false;
    }
    return p;
}

void engineProcess (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const int setting = static_cast<int> (state.range (1));

    tw::TapeEngine engine;
    engine.prepare (kRate);
    engine.params = paramsFor (setting);
    engine.reset();

    // Moderate-level noise: keeps the saturator in its working range without denormals.
    std::vector<float> left (static_cast<size_t> (blockSize)), right (left.size());
    std::uint32_t seed = 1;
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.3f * tw::nextRandom (seed);
        right[i] = 0.3f * tw::nextRandom (seed);
    }
    float* channels[2] = { left.data(), right.data() };

    // Processed in place over and over: the machine is close to unity gain, so the level holds.
    for (auto _ : state)
    {
        engine.process (channels, 2, blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    const double channelSamples = 2.0 * static_cast<double> (blockSize) * static_cast<double> (state.iterations());
    state.counters["ns_per_channel_sample"] = benchmark::Counter (channelSamples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of stereo audio processed per second of CPU.
    state.counters["realtime_factor"] = benchmark::Counter (static_cast<double> (blockSize) / kRate * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel (setting == defaults ? "defaults" : setting == everythingOn ? "everything on" : "transport off");
}
} // namespace

BENCHMARK (engineProcess)
    ->ArgsProduct ({ { 32, 256, 4096 }, { defaults, everythingOn, transportOff } })
    ->ArgNames ({ "block", "setting" })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
