// Input no engine can take as signal (beyond the float's range after the input gain, infinite, not a
// number, or any bit pattern at all), at the parameters' extremes: every output sample stays finite and
// within the output limit, and the bad stretch leaves nothing behind.
//
// The criterion: the engine takes every sample that is no signal as silence, so the clean response is
// that of a second engine fed the same input with those samples replaced by zeros. The two must agree
// bit for bit, output and meters, during the bad stretch and from its first sample after: recovery
// takes no time at all, inside the one sub-block the engine promises. Any NaN or overflow left in a
// state, or any clean sample the check mistook for poison, would part the two for good.
#include "Measure.h"
#include "ReferenceEngine.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float floatMax = std::numeric_limits<float>::max();

float fromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

// The bad stretch's sample k: one value, or (for the random patterns) any 32 bits at all.
struct Poison
{
    const char* name;
    float value;
    bool randomBits;
    float inputDb; // the Input setting the value is tried at
};

const Poison poisons[] = {
    { "FLT_MAX", floatMax, false, 0.0f },
    { "-FLT_MAX", -floatMax, false, -24.0f },
    { "1e37 at Input +24 dB", 1e37f, false, 24.0f },
    { "-1.4e38", -1.4e38f, false, 0.0f },
    { "+Inf", inf, false, 0.0f },
    { "-Inf", -inf, false, 24.0f },
    { "NaN", notANumber, false, 0.0f },
    { "negative NaN with payload", fromBits (0xffc12345u), false, 0.0f },
    { "denormal", 1e-40f, false, 24.0f },
    { "smallest denormal", -std::numeric_limits<float>::denorm_min(), false, 0.0f },
    { "random bit patterns", 0.0f, true, 0.0f },
    { "random bit patterns at Input +24 dB", 0.0f, true, 24.0f },
};

// The parameters at their extremes, each end of every range, and the defaults.
std::vector<tw::TapeParams> extremes()
{
    tw::TapeParams hottest;
    hottest.recLevel = 18.0f;
    hottest.bias = -1.0f;
    hottest.speed = 0;
    hottest.formula = 3;
    hottest.hfRec = 7.5f;
    hottest.hfPlay = 7.5f;
    hottest.lfPlay = 7.5f;
    hottest.wowFlutter = 2.0f;
    hottest.hiss = true;
    hottest.output = 24.0f;

    tw::TapeParams coolest;
    coolest.recLevel = -12.0f;
    coolest.bias = 1.0f;
    coolest.formula = 2;
    coolest.hfRec = -7.5f;
    coolest.hfPlay = -7.5f;
    coolest.lfPlay = -7.5f;
    coolest.transport = false;
    coolest.wowFlutter = 0.0f;
    coolest.trueStereo = false;
    coolest.output = -24.0f;

    tw::TapeParams hotClassic = hottest;
    hotClassic.formula = 0;
    hotClassic.speed = 1;
    hotClassic.bias = -0.5f;

    return { tw::TapeParams {}, hottest, coolest, hotClassic };
}

template <class Engine> void prepareWith (Engine& engine, const tw::TapeParams& params)
{
    engine.prepare (fs);
    engine.params = params;
    engine.reset();
}

struct Render
{
    std::vector<float> left, right;
    std::vector<float> meters; // record RMS, output RMS and peak after every call
};

// Host blocks of ragged sizes, so that the bad stretch meets sub-block and call boundaries anywhere.
template <class Engine>
Render render (const tw::TapeParams& params, tw::SimdLevel level, std::vector<float> left, std::vector<float> right)
{
    Engine engine;
    if constexpr (std::is_same_v<Engine, tw::TapeEngine>)
        engine.setSimdLevel (level);
    prepareWith (engine, params);
    Render r;
    const int sizes[] = { 300, 1, 777, 64, 256, 1000 };
    size_t start = 0;
    for (size_t k = 0; start < left.size(); ++k)
    {
        const int n = static_cast<int> (std::min (left.size() - start, static_cast<size_t> (sizes[k % 6])));
        float* channels[2] = { left.data() + start, right.data() + start };
        engine.process (channels, 2, n);
        r.meters.insert (r.meters.end(), { engine.lastRecordRms, engine.lastOutputRms, engine.lastPeak });
        start += static_cast<size_t> (n);
    }
    r.left = std::move (left);
    r.right = std::move (right);
    return r;
}

void expectFiniteAndLimited (const std::vector<float>& output)
{
    size_t bad = 0;
    for (float y : output)
        bad += (std::isfinite (y) && std::fabs (y) <= tw::model::outputLimit) ? 0 : 1;
    EXPECT_EQ (bad, 0u) << "samples non-finite or beyond the limit";
}

void expectSame (const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size());
    EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0) << what << " differ from the clean twin";
}
} // namespace

// A signal with two bad stretches in each channel: single samples, and a run longer than a sub-block
// that crosses sub-block boundaries; the left and right stretches overlap only in part.
TEST (PoisonInput, OutputStaysFiniteLimitedAndAsIfTheBadSamplesWereSilence)
{
    const int length = 4096;
    const auto cleanLeft = measure::sine (997.0, fs, length, 0.9f);
    const auto cleanRight = measure::noise (length, 0.9f);
    for (const auto& poison : poisons)
    {
        for (const auto& base : extremes())
        {
            tw::TapeParams params = base;
            params.input = poison.inputDb;
            const float inputGain = tw::controlTargets (params)[0];
            SCOPED_TRACE (std::string (poison.name) + ", formula " + std::to_string (params.formula) + ", bias "
                          + std::to_string (params.bias));

            auto left = cleanLeft, right = cleanRight;
            std::uint32_t bits = 0x9e3779b9u;
            const auto poisonAt = [&] (std::vector<float>& channel, size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i)
                {
                    bits = bits * 1664525u + 1013904223u;
                    channel[i] = poison.randomBits ? fromBits (bits) : poison.value;
                }
            };
            poisonAt (left, 100, 101);
            poisonAt (left, 1200, 1500);
            poisonAt (right, 1450, 1800);
            poisonAt (right, 3000, 3003);

            // The twin: every sample the engine takes as no signal (not below the ceiling after the
            // input gain, which holds still at its target) replaced by silence.
            auto twinLeft = left, twinRight = right;
            for (auto* channel : { &twinLeft, &twinRight })
                for (float& x : *channel)
                    if (! (std::fabs (x * inputGain) < tw::model::signalCeiling))
                        x = 0.0f;

            for (const auto level : measure::availableLevels())
            {
                SCOPED_TRACE (measure::nameOf (level));
                const auto poisoned = render<tw::TapeEngine> (params, level, left, right);
                const auto twin = render<tw::TapeEngine> (params, level, twinLeft, twinRight);
                expectFiniteAndLimited (poisoned.left);
                expectFiniteAndLimited (poisoned.right);
                expectSame (poisoned.left, twin.left, "left outputs");
                expectSame (poisoned.right, twin.right, "right outputs");
                expectSame (poisoned.meters, twin.meters, "meters");
            }
            const auto reference = render<reference::TapeEngine> (params, tw::SimdLevel::sse2, left, right);
            const auto referenceTwin = render<reference::TapeEngine> (params, tw::SimdLevel::sse2, twinLeft, twinRight);
            expectFiniteAndLimited (reference.left);
            expectFiniteAndLimited (reference.right);
            expectSame (reference.left, referenceTwin.left, "reference left outputs");
            expectSame (reference.right, referenceTwin.right, "reference right outputs");
        }
    }
}

// A mono channel of nothing but the largest floats and NaN, then signal: the same as silence then signal.
TEST (PoisonInput, MonoRunOfPoisonThenSignal)
{
    auto input = measure::noise (3000, 0.5f);
    for (size_t i = 0; i < 1000; ++i)
        input[i] = i % 3 == 0 ? notANumber : (i % 3 == 1 ? floatMax : -floatMax);
    auto silenced = input;
    std::fill (silenced.begin(), silenced.begin() + 1000, 0.0f);
    for (const auto level : measure::availableLevels())
    {
        SCOPED_TRACE (measure::nameOf (level));
        tw::TapeEngine poisoned, twin;
        poisoned.setSimdLevel (level);
        twin.setSimdLevel (level);
        prepareWith (poisoned, {});
        prepareWith (twin, {});
        auto a = input, b = silenced;
        measure::runMono (poisoned, a, 128);
        measure::runMono (twin, b, 128);
        expectFiniteAndLimited (a);
        expectSame (a, b, "outputs");
        EXPECT_GT (measure::rms (a, 2000), 0.05); // and the signal after it comes through
    }
}

// The limit: samples that are no signal never reach it from the input, so its NaN case is reached
// here through the reproduce section alone, as a parameter that is not a number would reach it.
TEST (PoisonInput, TheLimitMapsNaNToZero)
{
    for (const auto level : measure::availableLevels())
    {
        SCOPED_TRACE (measure::nameOf (level));
        for (const int numChannels : { 1, 2 })
        {
            tw::TapeEngine engine;
            engine.setSimdLevel (level);
            prepareWith (engine, {});
            engine.params.output = notANumber;
            std::vector<float> left (600, 0.5f), right (600, -0.5f);
            float* channels[2] = { left.data(), right.data() };
            engine.process (channels, numChannels, 600);
            engine.process (channels, numChannels, 600); // the NaN held in the DC blocker
            for (const auto* channel : { &left, &right })
                for (float y : *channel)
                    ASSERT_EQ (y, numChannels == 1 && channel == &right ? -0.5f : 0.0f); // mono: the right untouched
            EXPECT_EQ (engine.lastPeak, 0.0f);
            EXPECT_EQ (engine.lastOutputRms, 0.0f);
        }
    }

    reference::TapeEngine ref;
    prepareWith (ref, {});
    ref.params.output = notANumber;
    std::vector<float> mono (512, 0.5f);
    float* one[1] = { mono.data() };
    ref.process (one, 1, 512);
    for (float y : mono)
        ASSERT_EQ (y, 0.0f);
}
