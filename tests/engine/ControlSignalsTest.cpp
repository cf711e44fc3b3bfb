// The per-sample control curves: smoothed gains and the shared wow, flutter and drift modulation.
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

using Access = tw::TapeEngineTestAccess;

namespace
{
// Each test gets a fresh engine. A test calls prepare first, then either computes one block
// directly or collects a long curve.
struct ControlSignals : ::testing::Test
{
    void prepare (const tw::TapeParams& p, double rate = 48000.0)
    {
        measure::prepareWith (engine, rate, p);
        // Preparing an engine leaves its coefficients marked invalid. These tests call
        // computeControlSignals directly rather than process, so the design step has to be run
        // here.
        Access::updateCoefficients (engine);
    }

    // Runs the control signals over `total` samples in sub-blocks and returns the chosen curve.
    std::vector<float> curve (const std::array<float, tw::TapeEngine::maxSubBlock>& which, int total)
    {
        // `which` must be one of the engine's own curve arrays. Each computeControlSignals call
        // refills it from index 0, so its first n values are copied out before the next call
        // overwrites them.
        std::vector<float> out;
        for (int done = 0; done < total; done += tw::TapeEngine::maxSubBlock)
        {
            const int n = std::min (total - done, tw::TapeEngine::maxSubBlock);
            Access::computeControlSignals (engine, n);
            out.insert (out.end(), which.begin(), which.begin() + n);
        }
        return out;
    }

    tw::TapeEngine engine;
};
} // namespace

TEST_F (ControlSignals, CurvesAreConstantRightAfterReset)
{
    tw::TapeParams p;
    p.input = -6.0f;
    p.output = 4.5f;
    p.recLevel = 3.0f;
    p.formula = 1;
    prepare (p);
    Access::computeControlSignals (engine, 256);
    for (int i = 0; i < 256; ++i)
    {
        // The gains are in decibels: -6 dB is 10^(-6/20) = 10^-0.3, about 0.501, and the 4.5 dB
        // output gives 10^0.225, about 1.679. The curve is flat because nothing changed since the
        // smoothers were placed on their targets.
        ASSERT_FLOAT_EQ (Access::inputGainCurve (engine)[static_cast<size_t> (i)], std::pow (10.0f, -0.3f));
        ASSERT_FLOAT_EQ (Access::outputGainCurve (engine)[static_cast<size_t> (i)], std::pow (10.0f, 0.225f));
        ASSERT_FLOAT_EQ (Access::driveCurve (engine)[static_cast<size_t> (i)], std::pow (10.0f, 0.05f * (3.0f - 3.0f + 2.0f)));
    }
}

TEST_F (ControlSignals, GainStepSettlesWithTwentyMillisecondTimeConstant)
{
    prepare ({});
    // Changed after prepare, so the smoother still stands at 1.0 and has to travel to the new
    // target of about 1.995.
    engine.params.input = 6.0f;
    const auto gains = curve (Access::inputGainCurve (engine), 48000);
    const double target = std::pow (10.0, 0.3);
    // After 0.02 * fs samples the one-pole has covered 1 - 1/e of the step.
    const double covered = (gains[959] - 1.0) / (target - 1.0);
    // Index 959 is the 960th sample, 0.02 * 48000. The gain there should be about 1 + 0.632 *
    // 0.995 = 1.629.
    EXPECT_NEAR (covered, 1.0 - std::exp (-1.0), 0.001);
    EXPECT_NEAR (gains.back(), target, 1e-4);
    // A one-pole approaches its target from one side, so a falling sample would mean overshoot or
    // a jump between sub-blocks.
    EXPECT_TRUE (std::is_sorted (gains.begin(), gains.end()));
}

TEST_F (ControlSignals, ModulationIsZeroWithTransportOffOrNoWowAndFlutter)
{
    struct Case
    {
        const char* name;
        bool transport;
        float wowFlutter;
    };
    // Each row switches off one cause and leaves the other on, so either must silence the curve by
    // itself.
    for (const auto& c : { Case { "transport off", false, 1.0f }, Case { "depth zero", true, 0.0f } })
    {
        SCOPED_TRACE (c.name);
        tw::TapeParams p;
        p.transport = c.transport;
        p.wowFlutter = c.wowFlutter;
        prepare (p);
        const auto rng = Access::generator (engine).rngState;
        const auto modulation = curve (Access::modulationCurve (engine), 20000);
        for (float v : modulation)
            ASSERT_EQ (v, 0.0f);
        // The generators keep running underneath.
        EXPECT_NE (Access::generator (engine).rngState, rng);
        // Only phase 0 can be compared with zero, because phase 1 starts at 1.3 after a reset.
        EXPECT_NE (Access::generator (engine).phases[0], 0.0);
    }
}

TEST_F (ControlSignals, ModulationFollowsWowFlutterAndDrift)
{
    tw::TapeParams p;
    p.speed = 0;
    prepare (p);
    const auto modulation = curve (Access::modulationCurve (engine), 5 * 48000);
    const auto [lo, hi] = std::minmax_element (modulation.begin(), modulation.end());
    // The sum is reached only if wow, flutter and drift all peak on the same sample, so it limits
    // the curve in both directions.
    const double bound = Access::generator (engine).wowDepth + Access::generator (engine).flutterDepth + Access::generator (engine).driftDepth;
    EXPECT_LE (*hi, bound);
    EXPECT_GE (*lo, -bound);
    // Wow dominates: the curve swings by most of its depth within a few wow periods.
    EXPECT_GT (*hi - *lo, Access::generator (engine).wowDepth);
}

TEST_F (ControlSignals, DeepestModulationStaysInsideTheWrittenPast)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (int speed : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, speed " << speed);
            tw::TapeParams p;
            p.speed = speed;
            p.wowFlutter = 2.0f;
            prepare (p, rate);
            const auto& g = Access::generator (engine);
            const double shared = static_cast<double> (g.wowDepth) + g.flutterDepth + g.driftDepth;
            double deepest = shared;
            // A channel adds its own flutter and drift to the shared modulation, so the worst case
            // is taken over the channels.
            for (const auto& ch : Access::channels (engine))
                deepest = std::max (deepest, shared + ch.generator.flutterDepth + ch.generator.driftDepth);
            // Modulation shifts the read point around baseDelay, and the deepest shift must leave
            // more than two samples of delay. At 48000 Hz baseDelay is 36, so the sum has to stay
            // below 34.
            EXPECT_LT (deepest, Access::rate (engine).baseDelay - 2);
        }
}

TEST_F (ControlSignals, DriftTargetIsDrawnOnTheFirstSampleThenEveryHoldPeriod)
{
    prepare ({});
    // The cast truncates, so a product a hair under 16800 would become 16799; the assertion below
    // pins the value the rest of the test counts with.
    const int hold = static_cast<int> (48000 * 0.35);
    ASSERT_EQ (hold, 16800);

    // The first value comes from the state after one xorshift32 step, never from the seed itself.
    std::uint32_t x = 0x1234567u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The factor is 2^-31, which maps the 32-bit state onto 0 to 2 before 1 is subtracted.
    const float first = static_cast<float> (x) * 4.656612873077393e-10f - 1.0f;

    Access::computeControlSignals (engine, 1);
    EXPECT_EQ (Access::generator (engine).driftTarget, first);
    EXPECT_EQ (Access::generator (engine).holdCounter, hold);

    std::vector<int> drawnAt;
    float target = Access::generator (engine).driftTarget;
    // One sample per call makes i the exact sample index of a new target. Sample 0 was consumed
    // above, so the loop up to 50399 should see draws at 16800 and 33600.
    for (int i = 1; i < 3 * hold; ++i)
    {
        Access::computeControlSignals (engine, 1);
        if (Access::generator (engine).driftTarget != target)
        {
            drawnAt.push_back (i);
            target = Access::generator (engine).driftTarget;
        }
    }
    EXPECT_EQ (drawnAt, (std::vector<int> { hold, 2 * hold }));
}

TEST_F (ControlSignals, RandomValuesAreUniformOverPlusMinusOne)
{
    std::uint32_t state = 0x1234567u;
    double sum = 0.0, sumSq = 0.0;
    float lo = 1.0f, hi = -1.0f;
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const float v = tw::nextRandom (state);
        // Zero is a fixed point of xorshift: once reached, every later value would be the same.
        ASSERT_NE (state, 0u);
        sum += v;
        sumSq += static_cast<double> (v) * v;
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LE (hi, 1.0f);
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    // The mean square of a uniform value over -1 to 1 is 1/3. It would differ if the values
    // bunched at the centre or the ends, which the mean alone would not show.
    EXPECT_NEAR (sumSq / n, 1.0 / 3.0, 0.005);
}

TEST_F (ControlSignals, EmptyCallChangesNothing)
{
    prepare ({});
    // Gives the smoother a distance to cover, so even one stray step would change the stored
    // value.
    engine.params.input = 12.0f;
    const auto smoothed = Access::smoothed (engine);
    const auto phases = Access::generator (engine).phases;
    Access::computeControlSignals (engine, 0);
    // A negative count must behave like zero and leave the state alone.
    Access::computeControlSignals (engine, -4);
    EXPECT_EQ (Access::smoothed (engine), smoothed);
    EXPECT_EQ (Access::generator (engine).phases, phases);
}
