// The engine's kernels one at a time, beside the whole-engine figures of TapeEngineBench.cpp: the 4x
// oversampler (up and back down), the power function of the saturation law and the saturation loops
// themselves, on each instruction set. Each reports samples per second and nanoseconds per sample (of
// its own rate: base-rate samples for the oversampler, 4x or 8x samples for the saturation loops).
#include "BenchSupport.h"
#include "engine/Kernels.h"
#include "engine/Oversampler.h"
#include "engine/TapeDesign.h"
#include "engine/VectorMath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace bench;

std::vector<float> noise (int length, float amplitude)
{
    std::vector<float> v (static_cast<size_t> (length));
    std::uint32_t seed = 7;
    for (auto& x : v)
        x = amplitude * tw::nextRandom (seed);
    return v;
}

// One block of the base rate up to 4x and back, as the tape section runs it around its loops.
void Oversampler (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    const int block = static_cast<int> (state.range (1));
    tw::Oversampler oversampler;
    oversampler.prepare();
    const auto input = noise (block, 0.5f);
    std::vector<float> output (input.size());
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        float* over = oversampler.up (input.data(), block, level);
        benchmark::DoNotOptimize (over);
        oversampler.down (output.data(), block, level);
        benchmark::ClobberMemory();
    }
    setThroughput (state, block, cpuSeconds() - start);
}

// |x|^y over a buffer: the exponents the formulas use take the general path (a logarithm and an
// exponential); 2 and -1/2 take the product and the square root.
void PowerFunction (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    const float exponents[] = { 2.5f, 3.2f, 2.0f, -0.5f };
    const float exponent = exponents[state.range (1)];
    constexpr int kCount = 1024;
    auto base = noise (kCount, 2.0f);
    std::vector<float> result (base.size());
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        tw::powerArray (base.data(), exponent, result.data(), kCount, level);
        benchmark::DoNotOptimize (result.data());
        benchmark::ClobberMemory();
    }
    setThroughput (state, kCount, cpuSeconds() - start);
    state.SetLabel (std::string (nameOf (level)) + ", exponent " + std::to_string (exponent));
}

// The saturation law over 4x-rate chunks as the tape section hands them over, for each formula's law.
void SaturationLoop (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    tw::TapeParams params;
    params.formula = static_cast<int> (state.range (1));
    const auto law = tw::designTape (params, 48000.0).saturation;
    constexpr int kCount = 4 * 256;
    const auto source = noise (kCount, 1.5f);
    auto samples = source;
    const std::vector<float> drive (kCount / 4, 1.2f);
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), samples.begin());
        for (int begin = 0; begin < kCount; begin += tw::kernels::kTapeChunk)
            tw::kernels::saturation (level, samples.data() + begin, drive.data() + begin / 4, tw::kernels::kTapeChunk,
                                     law, tw::kernels::factorShift (4));
        benchmark::DoNotOptimize (samples.data());
        benchmark::ClobberMemory();
    }
    setThroughput (state, kCount, cpuSeconds() - start);
    state.SetLabel (std::string (nameOf (level)) + ", " + tw::kFormulas[params.formula].name);
}

// The 8x loop, the law averaged over each step, over 8x-rate chunks for each formula's law: on noise
// (every step the antiderivative's quotient) and on silence (every step too small: the quotient and
// the law at the midpoint both), against the sampled law over the same chunks.
void SaturationStepsLoop (benchmark::State& state)
{
    tw::SimdLevel level;
    if (! chooseLevel (state, level))
        return;
    tw::TapeParams params;
    params.formula = static_cast<int> (state.range (1));
    const bool silence = state.range (2) == 1;
    const auto law = tw::designTape (params, 48000.0, tw::Oversampling::x8).saturation;
    constexpr int kCount = 8 * 256;
    const auto source = silence ? std::vector<float> (kCount, 0.0f) : noise (kCount, 1.5f);
    auto samples = source;
    const std::vector<float> drive (kCount / 8, 1.2f);
    tw::SaturationStep previous;
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), samples.begin());
        for (int begin = 0; begin < kCount; begin += tw::kernels::kTapeChunk)
            tw::kernels::saturationSteps (level, samples.data() + begin, drive.data() + begin / 8,
                                          tw::kernels::kTapeChunk, law, tw::kernels::factorShift (8), previous,
                                          begin == 0);
        benchmark::DoNotOptimize (samples.data());
        benchmark::ClobberMemory();
    }
    setThroughput (state, kCount, cpuSeconds() - start);
    state.SetLabel (std::string (nameOf (level)) + ", " + tw::kFormulas[params.formula].name
                    + (silence ? ", silence" : ", noise"));
}
} // namespace

BENCHMARK (Oversampler)->ArgsProduct ({ { 0, 1 }, { 32, 256 } })->ArgNames ({ "avx2", "block" });
BENCHMARK (PowerFunction)->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } })->ArgNames ({ "avx2", "exponent" });
BENCHMARK (SaturationLoop)->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } })->ArgNames ({ "avx2", "formula" });
BENCHMARK (SaturationStepsLoop)->ArgsProduct ({ { 0, 1 }, { 0, 3 }, { 0, 1 } })->ArgNames ({ "avx2", "formula", "silence" });
