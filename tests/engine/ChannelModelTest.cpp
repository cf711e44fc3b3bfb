// One channel through the whole machine: transport, tape at 4x, reproduce head and output stage.
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

using Access = tw::TapeEngineTestAccess;

namespace
{
constexpr double fs = 48000.0;

// Runs only the reproduce-and-output section of channel 0 over a signal, sub-block by sub-block.
std::vector<float> reproduceOnly (tw::TapeEngine& engine, std::vector<float> signal)
{
    for (size_t start = 0; start < signal.size(); start += tw::TapeEngine::maxSubBlock)
    {
        const int n = static_cast<int> (std::min<size_t> (signal.size() - start, tw::TapeEngine::maxSubBlock));
        Access::updateCoefficients (engine);
        Access::computeControlSignals (engine, n);
        float peak = 0.0f;
        Access::runReproduce (engine, 0, signal.data() + start, n, peak);
    }
    return signal;
}

double reproduceGainDb (int speed, double frequency)
{
    tw::TapeParams p;
    p.speed = speed;
    tw::TapeEngine engine;
    measure::prepareWith (engine, fs, p);
    const auto out = reproduceOnly (engine, measure::sine (frequency, fs, 96000, 0.1f));
    return measure::db (measure::amplitudeAt (out, frequency, fs, 48000, 96000) / 0.1);
}
} // namespace

TEST (ChannelModel, TransparentSettingsGiveADelayedDcBlockedCopy)
{
    tw::TapeEngine engine;
    measure::prepareWith (engine, fs, measure::transparentParams());
    Access::passThroughHead (engine);
    // Band-limited to the oversampler's flat passband: its filters remove what lies above 22 kHz.
    std::vector<float> input (20000, 0.0f);
    for (double f : { 50.0, 440.0, 3000.0, 9000.0, 15000.0 })
    {
        const auto tone = measure::sine (f, fs, 20000, 0.0002f);
        std::transform (input.begin(), input.end(), tone.begin(), input.begin(), std::plus<float>());
    }
    auto output = input;
    measure::runMono (engine, output, 512);

    // Expected: input delayed by the rest delay plus the oversampler, through the 5 Hz DC blocker.
    const size_t delay = static_cast<size_t> (Access::rate (engine).baseDelay + 55);
    ASSERT_EQ (delay, 91u);
    const double pole = std::exp (-10.0 * M_PI / fs);
    std::vector<float> expected (input.size(), 0.0f);
    double prevIn = 0.0, prevOut = 0.0;
    for (size_t i = delay; i < input.size(); ++i)
    {
        const double x = input[i - delay];
        prevOut = pole * prevOut + (x - prevIn);
        prevIn = x;
        expected[i] = static_cast<float> (prevOut);
    }
    double err = 0.0, ref = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        err += std::pow (output[i] - expected[i], 2.0);
        ref += std::pow (expected[i], 2.0);
    }
    // What remains is the oversampler's passband ripple of a few thousandths of a dB.
    EXPECT_LT (std::sqrt (err / ref), 1e-3);
}

TEST (ChannelModel, ReproduceHeadResponsePerSpeed)
{
    struct Case
    {
        int speed;
        double frequency, relativeDb, tolerance;
    };
    const Case cases[] = {
        { 0, 36.0, 2.27, 0.011 }, // the filters as designed give 2.280 dB here
        { 0, 14500.0, -4.4, 0.05 },
        { 1, 52.0, 1.61, 0.005 },
        { 1, 20000.0, -2.0, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz at speed " << c.speed);
        EXPECT_NEAR (reproduceGainDb (c.speed, c.frequency) - reproduceGainDb (c.speed, 1000.0), c.relativeDb,
                     c.tolerance);
    }
}

TEST (ChannelModel, SaturationLawPeaksPerFormula)
{
    struct Case
    {
        int formula;
        double peak;
    };
    for (const auto& c : { Case { 0, 0.858 }, Case { 1, 0.875 }, Case { 2, 0.888 }, Case { 3, 0.850 } })
    {
        SCOPED_TRACE (tw::kFormulas[c.formula].name);
        tw::TapeParams p;
        p.formula = c.formula;
        tw::TapeEngine engine;
        measure::prepareWith (engine, fs, p);
        Access::updateCoefficients (engine);
        const float drive = std::pow (10.0f, 0.05f * (tw::kFormulas[c.formula].levelTrim + 2.0f));
        float peak = 0.0f;
        for (const float x : measure::sine (20.0, fs, 2400, 1.0f))
            peak = std::max (peak, std::fabs (Access::saturate (engine, x * drive, drive)));
        EXPECT_NEAR (peak, c.peak, 0.0005);
        // Small signals pass at unity gain.
        EXPECT_NEAR (Access::saturate (engine, 1e-4f * drive, drive) / 1e-4f, 1.0, 1e-3);
    }
}

TEST (ChannelModel, HysteresisRunsOnlyWhenUnderBiased)
{
    struct Case
    {
        float bias;
        bool moves;
    };
    for (const auto& c : { Case { 0.0f, false }, Case { 0.7f, false }, Case { 1.0f, false }, Case { -0.5f, true } })
    {
        SCOPED_TRACE (c.bias);
        tw::TapeParams p;
        p.bias = c.bias;
        p.formula = 3;
        tw::TapeEngine engine;
        measure::prepareWith (engine, fs, p);
        auto left = measure::sine (100.0, fs, 9600, 0.9f);
        auto right = left;
        measure::run (engine, left, right, 480);
        const auto& h = Access::channel (engine, 0).hysterons;
        EXPECT_EQ (h[0] != 0.0f || h[1] != 0.0f || h[2] != 0.0f, c.moves);
    }
}

TEST (ChannelModel, OutputNeverExceedsTheHardLimit)
{
    struct Case
    {
        const char* name;
        float recLevel;
        float expectedPeak; // 0: anything up to the limit
    };
    // Hot record level saturates hard; a low one lets the +24 dB output gain drive into the limiter.
    for (const auto& c : { Case { "hot", 18.0f, 0.0f }, Case { "cold", -12.0f, 4.0f } })
    {
        SCOPED_TRACE (c.name);
        tw::TapeParams p;
        p.input = 24.0f;
        p.recLevel = c.recLevel;
        p.output = 24.0f;
        p.hfPlay = 7.5f;
        p.lfPlay = 7.5f;
        p.bias = -1.0f;
        p.formula = 3;
        tw::TapeEngine engine;
        measure::prepareWith (engine, fs, p);
        // +30 dBFS: a square wave of amplitude 31.6 on one channel, a full-scale-times-31.6 chirp on the other.
        std::vector<float> left (48000), right (48000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = ((i / 40) % 2 == 0) ? 31.6f : -31.6f;
            right[i] = 31.6f * static_cast<float> (std::sin (1e-4 * static_cast<double> (i * i)));
        }
        measure::run (engine, left, right, 1024);
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_LE (std::fabs (left[i]), 4.0f) << i;
            ASSERT_LE (std::fabs (right[i]), 4.0f) << i;
        }
        if (c.expectedPeak > 0.0f)
        {
            EXPECT_EQ (engine.lastPeak, c.expectedPeak);
        }
    }
}

TEST (ChannelModel, HissLevelFollowsSpeedAndFormula)
{
    struct Case
    {
        int speed, formula;
        double levelDb;
    };
    const Case cases[] = { { 0, 0, -68.0 }, { 0, 3, -65.0 }, { 1, 1, -75.5 }, { 1, 2, -77.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.speed << " formula " << c.formula);
        tw::TapeParams p;
        p.hiss = true;
        p.transport = false;
        p.speed = c.speed;
        p.formula = c.formula;
        tw::TapeEngine engine;
        measure::prepareWith (engine, fs, p);
        std::vector<float> left (3 * 48000, 0.0f), right (left.size(), 0.0f);
        measure::run (engine, left, right, 512);

        // White noise high-passed at 250 Hz loses about 1% of its power: 0.05 dB.
        EXPECT_NEAR (measure::db (measure::rms (left, 4800)), c.levelDb, 0.1);
        EXPECT_NEAR (measure::db (measure::rms (right, 4800)), c.levelDb, 0.1);
        // Each channel has its own generator.
        EXPECT_LT (std::fabs (measure::correlation (left, right, 4800)), 0.02);
    }
}

TEST (ChannelModel, RecordMeterIsTakenAfterTheDrive)
{
    const auto recordRms = [] (float recLevel) {
        tw::TapeParams p;
        p.recLevel = recLevel;
        tw::TapeEngine engine;
        measure::prepareWith (engine, fs, p);
        auto signal = measure::sine (440.0, fs, 4800, 0.25f);
        measure::runMono (engine, signal, 4800);
        return engine.lastRecordRms;
    };
    EXPECT_NEAR (recordRms (6.02f) / recordRms (0.0f), 2.0, 0.001);
}

TEST (ChannelModel, NonFiniteInputIsTakenAsSilence)
{
    // A NaN or infinity from upstream must not silence the channel for good: it enters as zero.
    const auto input = measure::sine (300.0, fs, 8000, 0.5f);
    auto poisoned = input;
    auto zeroed = input;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (size_t i = 2000; i < 2300; ++i)
    {
        poisoned[i] = bad[i % 3];
        zeroed[i] = 0.0f;
    }

    tw::TapeEngine a, b;
    measure::prepareWith (a, fs, {});
    measure::prepareWith (b, fs, {});
    measure::runMono (a, poisoned, 512);
    measure::runMono (b, zeroed, 512);
    for (float v : poisoned)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_EQ (poisoned, zeroed);
    // And the signal is back after the burst has flushed through.
    EXPECT_GT (measure::rms (poisoned, 3000), 0.2);
}
