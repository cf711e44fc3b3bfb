// The saturation's antiderivative (SaturationAntiderivative.h, written by devkit/antiderivative): the
// fits held against an independent quadrature of the clipper for every formula's exponent, and the 8x
// loop of both instruction sets against the straightforward difference quotient at the edges of its
// input (the fallback's threshold, a sign change, denormals, the signal ceiling).
#include "engine/Kernels.h"
#include "engine/TapeDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
double clipper (double z, double n)
{
    return z * std::pow (1.0 + std::pow (std::fabs (z), n), -1.0 / n);
}

// G(t) by composite Simpson's rule in s = t y^4, which smooths the clipper's |s|^n kink at 0 away.
double quadrature (double t, double n)
{
    constexpr int kIntervals = 4000;
    const auto f = [t, n] (double y) { return clipper (t * y * y * y * y, n) * 4.0 * t * y * y * y; };
    double sum = f (0.0) + f (1.0);
    for (int i = 1; i < kIntervals; ++i)
        sum += (i % 2 == 1 ? 4.0 : 2.0) * f (static_cast<double> (i) / kIntervals);
    return sum / (3.0 * kIntervals);
}

// The integral from T to infinity of 1 - c, in s = T / y^5 (smooth at y = 0 for every exponent above 1).
double tail (double T, double n)
{
    constexpr int kIntervals = 4000;
    const auto f = [T, n] (double y) {
        if (y == 0.0)
            return 0.0;
        const double oneMinus = -std::expm1 (-std::log1p (std::pow (T / std::pow (y, 5.0), -n)) / n);
        return oneMinus * 5.0 * T / std::pow (y, 6.0);
    };
    double sum = f (0.0) + f (1.0);
    for (int i = 1; i < kIntervals; ++i)
        sum += (i % 2 == 1 ? 4.0 : 2.0) * f (static_cast<double> (i) / kIntervals);
    return sum / (3.0 * kIntervals);
}

double fitted (double t, const tw::AntiderivativeFit& fit)
{
    return tw::clipperAntiderivative (t, std::pow (t, static_cast<double> (fit.exponent)), fit);
}
} // namespace

TEST (SaturationAntiderivative, EveryFormulaHasItsFitInTableOrder)
{
    for (int f = 0; f < tw::kNumFormulas; ++f)
    {
        EXPECT_EQ (tw::kAntiderivativeFits[f].exponent, tw::kFormulas[f].exponent) << tw::kFormulas[f].name;
        tw::TapeParams p;
        p.formula = f;
        EXPECT_EQ (tw::designTape (p, 48000.0).saturation.antiderivative, &tw::kAntiderivativeFits[f]);
    }
}

TEST (SaturationAntiderivative, FitsMatchQuadratureAndTheirSlopeIsTheClipperOnBothBranches)
{
    for (const auto& fit : tw::kAntiderivativeFits)
    {
        const double n = fit.exponent;
        SCOPED_TRACE (testing::Message() << "exponent " << n);
        for (double t = 0.0; t <= 12.0; t += 0.0625 * 0.77)
        {
            EXPECT_NEAR (fitted (t, fit), quadrature (t, n), 1e-12 * std::max (1.0, t)) << t;
            // The slope, which is what the 8x loop's output is made of: central differences.
            if (t > 0.01)
            {
                const double h = 1e-4;
                const double slope = (fitted (t + h, fit) - fitted (t - h, fit)) / (2.0 * h);
                EXPECT_NEAR (slope, clipper (t, n), 5e-9) << t;
            }
        }
        // The joint at t = 1: the two branches meet in value and slope.
        const double above = std::nextafter (1.0, 2.0);
        EXPECT_NEAR (fitted (1.0, fit), fitted (above, fit), 1e-15);
        EXPECT_NEAR (fitted (1.0, fit), quadrature (1.0, n), 1e-12);
        const double h = 1e-5;
        const double left = (fitted (1.0, fit) - fitted (1.0 - h, fit)) / h;
        const double right = (fitted (1.0 + h, fit) - fitted (1.0, fit)) / h;
        EXPECT_NEAR (left, right, 2.0 * h);
        // Far out (up to past the signal ceiling): the quadrature to 12 and the tail's beyond it.
        for (double t : { 40.0, 1e3, 1e8, 1e17, 1e20 })
        {
            const double beyond = (t - 12.0) - (tail (12.0, n) - tail (t, n));
            EXPECT_NEAR (fitted (t, fit), quadrature (12.0, n) + beyond, 1e-11 + 2.3e-16 * t) << t;
        }
        EXPECT_EQ (fitted (0.0, fit), 0.0);
    }
}

TEST (SaturationAntiderivative, TheEightTimesLoopIsTheDifferenceQuotientAtEveryEdge)
{
    // Sequences through the loop's edges, each entered from `previous`: a sign change across zero,
    // steps of exactly the fallback's threshold and one unit either side, denormals, silence, a
    // large DC, samples up to the signal ceiling and past what the record drive can make of it.
    const double floorStep = tw::model::antiderivativeStepFloor;
    const float one = 1.0f;
    const float atFloor = static_cast<float> (floorStep);
    std::vector<std::vector<float>> cases = {
        { -0.3f, -0.1f, 0.0f, 0.1f, 0.3f, -2.0f, 3.5f, -3.5f, 0.7f },
        { one, one + atFloor, one + 2.0f * atFloor, std::nextafter (one + 3.0f * atFloor, 0.0f),
          std::nextafter (one + 4.0f * atFloor, 2.0f) },
        { 0.0f, 1e-40f, -1e-40f, 1e-38f, 0.0f, 0.0f, 0.0f },
        { 2.5f, 2.5f, 2.5f, std::nextafter (2.5f, 3.0f), 2.5f },
        { 1e17f, -1e17f, 1e17f, 1.4e19f, -1.4e19f, std::nextafter (1.4e19f, 0.0f) },
    };
    std::vector<float> ramp;
    for (int i = 0; i < 40; ++i)
        ramp.push_back (3.6f * std::sin (0.16f * static_cast<float> (i)));
    cases.push_back (ramp);

    for (int formula = 0; formula < tw::kNumFormulas; ++formula)
        for (float bias : { -1.0f, 0.0f, 1.0f })
        {
            tw::TapeParams p;
            p.formula = formula;
            p.bias = bias;
            const auto law = tw::designTape (p, 48000.0, tw::Oversampling::x8).saturation;
            const auto plain = [&law] (double v) {
                const double x0 = law.biasPoint, n = law.exponent;
                return 0.5 * law.normalisation * (clipper (v + x0, n) + clipper (v - x0, n));
            };
            for (const auto& samples : cases)
                for (auto level : { tw::SimdLevel::sse2, tw::SimdLevel::avx2 })
                {
                    if (level == tw::SimdLevel::avx2 && tw::widestSimdLevel() != tw::SimdLevel::avx2)
                        continue;
                    SCOPED_TRACE (testing::Message() << tw::kFormulas[formula].name << ", bias " << bias
                                                     << (level == tw::SimdLevel::avx2 ? ", AVX2" : ", SSE2"));
                    const float drive[8] = { 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f };
                    const int count = static_cast<int> (samples.size());
                    // In chunks of `chunk` samples, the antiderivative taken again at every `retakeEvery`th.
                    const auto run = [&] (int chunk, int retakeEvery, tw::SaturationStep& previous) {
                        auto out = samples;
                        previous = { 0.1f, 0.0 };
                        for (int begin = 0, k = 0; begin < count; begin += chunk, ++k)
                        {
                            const int length = std::min (chunk, count - begin);
                            tw::kernels::saturationSteps (level, out.data() + begin, drive, length, law, 3, previous,
                                                          k % retakeEvery == 0);
                        }
                        return out;
                    };
                    tw::SaturationStep previous, other;
                    const auto out = run (tw::kernels::kTapeChunk, 1000, previous);
                    // Carried or taken again, and however the chunks are cut: the same output, bit for bit.
                    EXPECT_EQ (run (7, 1, other), out);
                    EXPECT_EQ (run (5, 3, other), out);
                    EXPECT_EQ (other.antiderivative, previous.antiderivative);
                    EXPECT_EQ (previous.input, samples.back());
                    for (int j = 0; j < count; ++j)
                    {
                        const double v0 = j == 0 ? 0.1 : samples[static_cast<size_t> (j - 1)];
                        const double v1 = samples[static_cast<size_t> (j)];
                        const double step = v1 - v0;
                        const double size = std::max ({ 1.0, std::fabs (v0), std::fabs (v1) });
                        const double expected = std::fabs (step) < floorStep * size
                                                    ? plain (0.5 * (v0 + v1))
                                                    : (tw::saturationAntiderivative (v1, law)
                                                       - tw::saturationAntiderivative (v0, law))
                                                          / step;
                        ASSERT_TRUE (std::isfinite (out[static_cast<size_t> (j)])) << j;
                        EXPECT_NEAR (out[static_cast<size_t> (j)], expected / 2.0,
                                     2e-6 * std::max (1.0, std::fabs (expected)))
                            << j << ": " << v0 << " to " << v1;
                    }
                }
        }
}
