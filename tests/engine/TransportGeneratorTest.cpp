// The transport generator: when the drift draws its random targets, and the random sequence behind the
// drift and the hiss.
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TransportGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Access = tw::TapeEngineTestAccess;

TEST (TransportGenerator, DriftTargetIsDrawnOnTheFirstSampleThenEveryHoldPeriod)
{
    // The engine's shared generator, one sample per control-signal call.
    tw::TapeEngine engine;
    measure::prepareWith (engine, 48000.0, {});
    Access::updateCoefficients (engine);
    const int hold = static_cast<int> (48000 * 0.35);
    ASSERT_EQ (hold, 16800);

    // The first value comes from the state after one xorshift32 step, never from the seed itself.
    std::uint32_t x = 0x1234567u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const float first = static_cast<float> (x) * 4.656612873077393e-10f - 1.0f;

    Access::computeControlSignals (engine, 1);
    EXPECT_EQ (Access::generator (engine).driftTarget, first);
    EXPECT_EQ (Access::generator (engine).holdCounter, hold);

    std::vector<int> drawnAt;
    float target = Access::generator (engine).driftTarget;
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

TEST (TransportGenerator, RandomValuesAreUniformOverPlusMinusOne)
{
    std::uint32_t state = 0x1234567u;
    double sum = 0.0, sumSq = 0.0;
    float lo = 1.0f, hi = -1.0f;
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const float v = tw::nextRandom (state);
        ASSERT_NE (state, 0u);
        sum += v;
        sumSq += static_cast<double> (v) * v;
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LE (hi, 1.0f);
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    EXPECT_NEAR (sumSq / n, 1.0 / 3.0, 0.005);
}
