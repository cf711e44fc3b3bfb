// The tape section at 4x, 8x and 16x: which oversampling a host rate gets, the same latency and the
// same small-signal response in every one, and changing it while audio runs (no step, no allocation).
#include "AllocationCounter.h"
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using tw::Oversampling;

constexpr Oversampling kModes[] = { Oversampling::x4, Oversampling::x8, Oversampling::x16 };
constexpr double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

const char* nameOf (Oversampling o)
{
    return o == Oversampling::x4 ? "4x" : (o == Oversampling::x8 ? "8x" : "16x");
}

void prepareIn (tw::TapeEngine& engine, double fs, const tw::TapeParams& params, Oversampling mode)
{
    engine.setOversampling (mode);
    measure::prepareWith (engine, fs, params);
}
} // namespace

TEST (Oversampling, HostRatesAboveFortyEightKilohertzKeepTheTapeRateWithinSixteenTimesFortyEight)
{
    struct Case
    {
        double rate;
        Oversampling asked, runs;
    };
    const Case cases[] = {
        { 44100.0, Oversampling::x16, Oversampling::x16 }, { 48000.0, Oversampling::x16, Oversampling::x16 },
        { 48000.0, Oversampling::x8, Oversampling::x8 },   { 88200.0, Oversampling::x16, Oversampling::x8 },
        { 96000.0, Oversampling::x16, Oversampling::x8 },  { 96000.0, Oversampling::x8, Oversampling::x8 },
        { 96001.0, Oversampling::x8, Oversampling::x4 },   { 192000.0, Oversampling::x16, Oversampling::x4 },
        { 192000.0, Oversampling::x4, Oversampling::x4 },  { 384000.0, Oversampling::x4, Oversampling::x4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << nameOf (c.asked));
        EXPECT_EQ (tw::effectiveOversampling (c.asked, c.rate), c.runs);
        tw::TapeEngine engine;
        prepareIn (engine, c.rate, measure::transparentParams(), c.asked);
        EXPECT_EQ (engine.oversampling(), c.asked);
        EXPECT_EQ (engine.runningOversampling(), c.runs);
    }
    // Out-of-range settings clamp as the speeds and formulas do.
    EXPECT_EQ (tw::oversamplingOf (-1), Oversampling::x4);
    EXPECT_EQ (tw::oversamplingOf (3), Oversampling::x16);
}

TEST (Oversampling, TheRestDelayLeavesTheInterpolatorItsNeighboursAtTheDeepestModulation)
{
    // The stages above 4x take their delay from the transport's rest delay. The read position may come
    // no closer to the write position than two samples (the interpolator's newest neighbour is one
    // ahead of the read), at the deepest wow, flutter and drift any setting gives.
    for (double fs : kRates)
        for (int speed : { 0, 1 })
        {
            tw::TapeParams p;
            p.speed = speed;
            p.wowFlutter = tw::model::wowFlutterLimit;
            p.trueStereo = true;
            const auto design = tw::designTape (p, fs, Oversampling::x16);
            const auto rate = tw::designForRate (fs, Oversampling::x16);
            double deepestOwn = 0.0;
            for (const auto& g : design.channelGenerators)
                deepestOwn = std::max (deepestOwn, static_cast<double> (g.wowDepth + g.flutterDepth + g.driftDepth));
            const auto& shared = design.sharedGenerator;
            const double deepest = shared.wowDepth + shared.flutterDepth + shared.driftDepth + deepestOwn;
            EXPECT_GE (rate.restDelay - deepest, 2.0) << fs << " Hz, speed " << speed;
            EXPECT_EQ (rate.baseDelay - rate.restDelay,
                       tw::Oversampler::extraLatency (rate.oversampling) + tw::stepAveragingDelay (rate.oversampling));
        }
}

TEST (Oversampling, AnImpulseComesOutAtTheLatencyInEveryOversamplingAtEveryRate)
{
    // Small enough for the saturation to stay linear, so that every mode gives 4x's response but for
    // the top of the band (from 8x on the first stage's transition is wider); the reproduce head taken
    // out, so that the peak lies at the chain's delay.
    constexpr float kImpulse = 0.01f;
    for (double fs : kRates)
    {
        const int latency = tw::engineLatencySamples (fs);
        std::vector<float> fourTimes;
        for (const auto mode : kModes)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << nameOf (mode));
            tw::TapeEngine engine;
            prepareIn (engine, fs, measure::transparentParams(), mode);
            tw::TapeEngineTestAccess::passThroughHead (engine);
            std::vector<float> x (static_cast<size_t> (latency + 200), 0.0f);
            x[10] = kImpulse;
            measure::runMono (engine, x, 77);
            const auto peak = std::max_element (x.begin(), x.end(),
                                                [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
            EXPECT_EQ (peak - x.begin(), 10 + latency);
            // Symmetric around the peak: the stages are linear-phase and the delay a whole sample.
            const auto at = static_cast<size_t> (peak - x.begin());
            for (size_t k = 1; k <= 8; ++k)
                EXPECT_NEAR (x[at - k], x[at + k], 1e-3f * *peak) << k;
            if (mode == Oversampling::x4)
                fourTimes = x;
            float largest = 0.0f;
            for (size_t i = 0; i < x.size(); ++i)
                largest = std::max (largest, std::fabs (x[i] - fourTimes[i]));
            EXPECT_LT (largest, 1e-2f * *peak);
        }
    }
}

TEST (Oversampling, SmallSignalResponseMatchesFourTimesWithinATenthOfADecibelUpToEighteenKilohertz)
{
    // The settings that shape the tape section's response: the record shelf through HF Rec and bias
    // (over-bias takes treble off, under-bias adds the hysteresis), each formula's law at -40 dBFS.
    struct Setting
    {
        int formula, speed;
        float bias, hfRec;
    };
    const Setting settings[] = { { 0, 1, 0.0f, 0.0f }, { 1, 0, 1.0f, 6.0f }, { 3, 0, -1.0f, -6.0f }, { 2, 1, 0.5f, 3.0f } };
    const double frequencies[] = { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 };
    double worst = 0.0;
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& s : settings)
        {
            auto p = measure::transparentParams();
            p.formula = s.formula;
            p.speed = s.speed;
            p.bias = s.bias;
            p.hfRec = s.hfRec;
            for (double f : frequencies)
            {
                double gain[3] = {};
                for (size_t m = 0; m < 3; ++m)
                {
                    tw::TapeEngine engine;
                    prepareIn (engine, fs, p, kModes[m]);
                    auto x = measure::sine (f, fs, static_cast<int> (fs / 4), 0.01f);
                    measure::runMono (engine, x, 256);
                    gain[m] = measure::amplitudeAt (x, f, fs, x.size() / 2, x.size()) / 0.01;
                }
                for (size_t m = 1; m < 3; ++m)
                {
                    const double difference = measure::db (gain[m] / gain[0]);
                    worst = std::max (worst, std::fabs (difference));
                    EXPECT_LT (std::fabs (difference), 0.1)
                        << fs << " Hz, " << tw::kFormulas[s.formula].name << ", bias " << s.bias << ", HF Rec "
                        << s.hfRec << ", " << f << " Hz, " << nameOf (kModes[m]);
                }
            }
        }
    std::printf ("largest difference from 4x: %.4f dB\n", worst);
}

TEST (Oversampling, ChangingWhileAudioRunsFadesWithoutAStepAndAllocatesNothing)
{
    // A stereo sine through a driven tape, the oversampling changed every 2000 samples through every
    // pair of modes in host blocks of ragged sizes: no sample-to-sample step larger than the steady
    // output's own, no allocation, and the running oversampling the one asked for once the fades are
    // through. Transport off, so that the steady output's steps are those of the sine alone.
    const double fs = 48000.0;
    auto p = measure::transparentParams();
    p.input = 6.0f;
    p.formula = 3;
    p.bias = -0.5f;
    const Oversampling sequence[] = { Oversampling::x16, Oversampling::x8,  Oversampling::x4,
                                      Oversampling::x8,  Oversampling::x16, Oversampling::x4 };
    constexpr int kSegment = 2000;
    const int length = kSegment * static_cast<int> (std::size (sequence) + 1);
    for (const auto level : measure::availableLevels())
    {
        tw::TapeEngine engine;
        engine.setSimdLevel (level);
        prepareIn (engine, fs, p, Oversampling::x4);
        auto left = measure::sine (1000.0, fs, length, 0.5f);
        auto right = measure::sine (1500.0, fs, length, 0.5f);
        const int blocks[] = { 64, 1, 300, 17, 256, 511 };
        std::size_t allocated = 0;
        int next = 0, k = 0;
        for (int start = 0; start < length; ++k)
        {
            if (start >= kSegment * (next + 1) && next < static_cast<int> (std::size (sequence)))
            {
                engine.setOversampling (sequence[next]);
                ++next;
            }
            const int n = std::min (blocks[k % 6], length - start);
            float* channels[2] = { left.data() + start, right.data() + start };
            testing_support::AllocationScope allocations;
            engine.process (channels, 2, n);
            allocated += allocations.count();
            start += n;
            if (next > 0 && start - kSegment * next > 1000)
            {
                EXPECT_EQ (engine.runningOversampling(), sequence[next - 1]) << start;
            }
        }
        EXPECT_EQ (allocated, 0u);

        for (const auto* y : { &left, &right })
        {
            // The steady output's largest step, from the first segment once settled.
            float steady = 0.0f, largest = 0.0f;
            for (size_t i = 1000; i < kSegment; ++i)
                steady = std::max (steady, std::fabs ((*y)[i] - (*y)[i - 1]));
            for (size_t i = kSegment; i < y->size(); ++i)
                largest = std::max (largest, std::fabs ((*y)[i] - (*y)[i - 1]));
            EXPECT_GT (steady, 0.0f);
            // The modes' outputs differ by their aliases, a few parts in 1e5 of a step; a change without
            // the fades steps by several times the sine's own.
            EXPECT_LE (largest, 1.001f * steady) << measure::nameOf (level);
        }
    }
}

TEST (Oversampling, APrepareOrResetTakesTheSettingAtOnceAndTheOutputIsThatOfAFreshEngine)
{
    const double fs = 48000.0;
    tw::TapeParams p;
    p.input = 6.0f;
    const auto input = measure::noise (3000, 0.5f, 5u);
    for (const auto mode : kModes)
    {
        tw::TapeEngine fresh;
        prepareIn (fresh, fs, p, mode);
        auto expected = input;
        measure::runMono (fresh, expected, 200);

        tw::TapeEngine changed;
        prepareIn (changed, fs, p, Oversampling::x16);
        auto scratch = input;
        measure::runMono (changed, scratch, 200);
        changed.setOversampling (mode);
        changed.prepare (fs);
        changed.reset();
        EXPECT_EQ (changed.runningOversampling(), mode);
        auto actual = input;
        measure::runMono (changed, actual, 200);
        EXPECT_EQ (actual, expected) << nameOf (mode);
    }
}
