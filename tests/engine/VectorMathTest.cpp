// The vectorised power and sine functions of the engine against the standard library, on every
// instruction set the processor offers. The power function must hold 2e-7 relative error over every
// base and exponent the saturator can meet; the sine must round to the float of std::sin.
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
std::vector<tw::SimdLevel> availableLevels()
{
    std::vector<tw::SimdLevel> levels { tw::SimdLevel::sse2 };
    if (tw::widestSimdLevel() == tw::SimdLevel::avx2)
        levels.push_back (tw::SimdLevel::avx2);
    return levels;
}

const char* nameOf (tw::SimdLevel level)
{
    return level == tw::SimdLevel::avx2 ? "AVX2" : "SSE2";
}

// Bases spread evenly in log scale over [lo, hi], plus a dense linear sweep of [linearLo, linearHi],
// plus every float near the edges of the mantissa reduction (sqrt (1/2), 1, sqrt (2), 2) in range.
std::vector<float> bases (double lo, double hi, double linearLo, double linearHi)
{
    std::vector<float> v;
    constexpr int logSteps = 200000, linearSteps = 100000;
    for (int i = 0; i <= logSteps; ++i)
        v.push_back (static_cast<float> (lo * std::pow (hi / lo, static_cast<double> (i) / logSteps)));
    for (int i = 0; i <= linearSteps; ++i)
        v.push_back (static_cast<float> (linearLo + (linearHi - linearLo) * i / linearSteps));
    for (const float edge : { 0.70710678f, 1.0f, 1.41421356f, 2.0f })
    {
        if (edge < lo || edge > hi)
            continue;
        float x = edge;
        for (int k = 0; k < 4096; ++k)
            x = std::nextafter (x, 0.0f);
        for (int k = 0; k < 8192; ++k, x = std::nextafter (x, 4.0f))
            v.push_back (x);
    }
    return v;
}

// Largest relative error against the double-precision power, over the bases whose result is a normal
// float (below that, float results lose relative precision by construction).
double worstRelativeError (const std::vector<float>& x, float exponent, tw::SimdLevel level)
{
    std::vector<float> result (x.size());
    tw::powerArray (x.data(), exponent, result.data(), static_cast<int> (result.size()), level);
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double exact = std::pow (static_cast<double> (x[i]), static_cast<double> (exponent));
        if (exact < std::numeric_limits<float>::min() || exact > std::numeric_limits<float>::max())
            continue;
        worst = std::max (worst, std::fabs (result[i] - exact) / exact);
    }
    return worst;
}
} // namespace

TEST (VectorMath, PowerHoldsTwoTenMillionthsOverTheSaturatorsRange)
{
    // The saturator raises |o +- x0| to the formula's exponent n, then (that + 1) to -1/n. The driven
    // signal reaches a few 10^4 at the extreme settings (+30 dBFS in, +24 dB input gain, +16.5 dB
    // record emphasis, +23 dB drive), so the bases run to 1e5 and their powers plus one to 1e16.
    struct Case
    {
        const char* role;
        float exponent;
        double lo, hi, linearLo, linearHi;
    };
    std::vector<Case> cases;
    for (const auto& formula : tw::kFormulas)
    {
        cases.push_back ({ "|o +- x0|^n", formula.exponent, 1e-12, 1e5, 0.0, 4.0 });
        cases.push_back ({ "(t + 1)^(-1/n)", -1.0f / formula.exponent, 1.0, 1e16, 1.0, 64.0 });
    }
    for (const auto level : availableLevels())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << nameOf (level) << ": " << c.role << ", exponent " << c.exponent);
            const double worst = worstRelativeError (bases (c.lo, c.hi, c.linearLo, c.linearHi), c.exponent, level);
            std::printf ("%s, %s, exponent %g: worst relative error %.3g\n", nameOf (level), c.role, c.exponent, worst);
            EXPECT_LE (worst, 2e-7);
            // A float's own rounding is 6e-8 at most; the result is no worse than about one unit in the last place.
            EXPECT_GT (worst, 1e-8);
        }
}

TEST (VectorMath, PowerEdgesBehaveAsStdPow)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float base, exponent, expected;
    };
    const Case cases[] = {
        { 0.0f, 2.5f, 0.0f },     { 1e-40f, 1.6f, 0.0f }, // a subnormal base counts as zero
        { 0.0f, -0.4f, inf },     { inf, 3.2f, inf },           { inf, -0.5f, 0.0f },  { 1.0f, 3.2f, 1.0f },
        { 1.0f, -0.3125f, 1.0f }, { 7.0f, 0.0f, 1.0f },         { -2.0f, 2.0f, 4.0f }, // the sign is ignored: |base|^exponent
        { 1e30f, 2.0f, inf },                                                          // overflow
        { 1e-30f, 2.0f, 0.0f },                                                        // underflow
        { 4.0f, 0.5f, 2.0f },     { 8.0f, -1.0f / 3.0f, 0.5f },
    };
    for (const auto level : availableLevels())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << nameOf (level) << ": " << c.base << " ^ " << c.exponent);
            float result = -1.0f;
            tw::powerArray (&c.base, c.exponent, &result, 1, level);
            if (std::isinf (c.expected) || c.expected == 0.0f)
            {
                EXPECT_EQ (result, c.expected);
            }
            else
            {
                EXPECT_NEAR (result, c.expected, 2e-7 * c.expected);
            }
        }
        float result = 0.0f;
        tw::powerArray (&nan, 2.0f, &result, 1, level);
        EXPECT_TRUE (std::isnan (result)) << nameOf (level);
    }
}

TEST (VectorMath, PowerOfEveryCountLeavesTheRestOfTheBufferAlone)
{
    // Lengths around the vector widths: the last partial vector must neither read nor write past the end.
    for (const auto level : availableLevels())
        for (int count = 1; count <= 19; ++count)
        {
            std::vector<float> in (static_cast<size_t> (count) + 8, 2.0f), out (in.size(), -7.0f);
            tw::powerArray (in.data(), 3.0f, out.data(), count, level);
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR (out[static_cast<size_t> (i)], 8.0f, 8.0f * 2e-7) << nameOf (level) << ", " << count;
            for (size_t i = static_cast<size_t> (count); i < out.size(); ++i)
                ASSERT_EQ (out[i], -7.0f) << nameOf (level) << ", " << count;
        }
}

TEST (VectorMath, SineRoundsToTheFloatOfStdSin)
{
    // The generators' phases stay within 0 .. 2 pi plus one step; larger ones are reduced just as well.
    std::vector<double> phases;
    for (int i = 0; i <= 400000; ++i)
        phases.push_back (-0.5 + 7.0 * i / 400000.0);
    for (int i = 0; i <= 10000; ++i)
        phases.push_back (-1e5 + 2e5 * i / 10000.0 + 0.123);
    std::vector<float> result (phases.size());

    for (const auto level : availableLevels())
    {
        tw::sineArray (phases.data(), result.data(), static_cast<int> (result.size()), level);
        size_t rounded = 0;
        for (size_t i = 0; i < phases.size(); ++i)
        {
            const double exact = std::sin (phases[i]);
            // Within half a float unit of the exact value, allowing the double evaluation its 1e-15.
            const double halfUnit = 0.5
                                    * (std::nextafter (std::fabs (static_cast<float> (exact)), 2.0f)
                                       - std::fabs (static_cast<float> (exact)));
            ASSERT_LE (std::fabs (result[i] - exact), halfUnit + 1e-15) << nameOf (level) << " at " << phases[i];
            rounded += result[i] == static_cast<float> (exact) ? 1u : 0u;
        }
        EXPECT_GE (static_cast<double> (rounded) / static_cast<double> (phases.size()), 0.99999) << nameOf (level);
    }
}
