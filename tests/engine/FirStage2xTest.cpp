/*
 * Checks a 2x resampling filter from its design to its running state. Two fixed designs, of 95 and
 * 33 taps, go through most of the tests: first their taps, then the frequency response computed
 * from those taps, then the even and odd branches the taps are split into. The last test runs
 * interpolate and decimate, which keep history between calls, and checks that redesigning or
 * clearing removes it. A stage must be designed before it is used.
 */
#include "Measure.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <complex>
#include <numeric>

namespace
{
struct Design
{
    int numTaps;
    double beta, cutoff;
};

constexpr Design kFirst { 95, 8.0, 0.245 };
constexpr Design kSecond { 33, 7.0, 0.25 };

// Evaluates the Fourier sum of the taps at one frequency, in cycles per sample, using doubles so
// that stopband levels near -110 dB are not lost in summing error.
double magnitudeDb (const std::vector<float>& taps, double frequency)
{
    std::complex<double> h = 0.0;
    for (size_t i = 0; i < taps.size(); ++i)
        h += static_cast<double> (taps[i]) * std::polar (1.0, -measure::kTwoPi * frequency * static_cast<double> (i));
    return measure::db (std::abs (h));
}

tw::FirStage2x designed (const Design& d)
{
    tw::FirStage2x stage;
    stage.design (d.numTaps, d.beta, d.cutoff);
    return stage;
}
} // namespace

TEST (FirStage2x, CoefficientsMatchTheDesignTable)
{
    struct Case
    {
        Design design;
        double sumMinusOne, sumTolerance;
        // The centre tap is close to twice the cutoff: 2 * 0.245 = 0.490 and 2 * 0.25 = 0.500. The
        // second design's end tap lies 16 samples from the centre, where a quarter-band sinc
        // crosses zero, so only rounding remains.
        double centre, next, first, firstTolerance;
    };
    const Case cases[] = {
        { kFirst, 1.38e-5, 0.005e-5, 0.490, 0.318, -1.49e-6, 0.005e-6 },
        { kSecond, -4.70e-5, 0.005e-5, 0.500, 0.314, 0.0, 1e-18 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.design.numTaps);
        const auto raw = tw::kaiserSinc (c.design.numTaps, c.design.beta, c.design.cutoff);
        // The raw windowed sinc misses a sum of 1 by a few parts in 100000. The stage's own taps
        // are checked below to sum to 1, which is unity gain at DC.
        EXPECT_NEAR (std::accumulate (raw.begin(), raw.end(), 0.0) - 1.0, c.sumMinusOne, c.sumTolerance);

        const auto stage = designed (c.design);
        // Integer division gives the centre of an odd length: 95 / 2 = 47, with 47 taps on either
        // side.
        const auto M = static_cast<size_t> (c.design.numTaps / 2);
        ASSERT_EQ (stage.numTaps, c.design.numTaps);
        EXPECT_NEAR (stage.taps[M], c.centre, 0.0005);
        EXPECT_NEAR (stage.taps[M + 1], c.next, 0.0005);
        EXPECT_NEAR (stage.taps[0], c.first, c.firstTolerance);
        EXPECT_NEAR (std::accumulate (stage.taps.begin(), stage.taps.end(), 0.0), 1.0, 1e-6);
        // Linear phase: the filter is symmetric about its centre.
        for (size_t i = 0; i < M; ++i)
            EXPECT_FLOAT_EQ (stage.taps[i], stage.taps[stage.taps.size() - 1 - i]);
    }
}

TEST (FirStage2x, MagnitudeResponseMatchesTheTable)
{
    struct Row
    {
        double frequency;
        double first, firstTolerance;
        double second, secondTolerance;
    };
    // Each tolerance is half a unit of the last digit given.
    const Row rows[] = {
        { 0.10, 0.00, 0.005, 0.00, 0.005 },
        { 0.20, 0.00, 0.005, -0.19, 0.005 },
        { 0.24, -3.14, 0.005, -3.80, 0.005 },
        { 0.25, -10.4, 0.05, -6.02, 0.005 },
        { 0.28, -82.9, 0.05, -18.0, 0.05 },
        { 0.30, -113.0, 0.5, -33.3, 0.05 },
        { 0.40, -108.0, 0.5, -84.2, 0.05 },
    };
    const auto first = designed (kFirst);
    const auto second = designed (kSecond);
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.frequency);
        EXPECT_NEAR (magnitudeDb (first.taps, r.frequency), r.first, r.firstTolerance);
        EXPECT_NEAR (magnitudeDb (second.taps, r.frequency), r.second, r.secondTolerance);
    }
}

TEST (FirStage2x, PolyphaseBranchesHaveEqualLength)
{
    const auto first = designed (kFirst);
    // The 95 taps split into 48 even and 47 odd ones, and a zero is appended to the odd branch to
    // match. The 33 taps split 17 and 16 in the same way.
    EXPECT_EQ (first.phaseLength, 48);
    EXPECT_EQ (first.evenTaps.size(), 48u);
    ASSERT_EQ (first.oddTaps.size(), 48u);
    EXPECT_EQ (first.oddTaps.back(), 0.0f);

    const auto second = designed (kSecond);
    EXPECT_EQ (second.phaseLength, 17);
    ASSERT_EQ (second.oddTaps.size(), 17u);
    EXPECT_EQ (second.oddTaps.back(), 0.0f);
    // With a quarter-band cutoff the even branch is in effect one coefficient of about 1.0.
    EXPECT_NEAR (second.evenTaps[8], 1.0, 0.0001);
    // Even index 8 is tap 16, the centre. It is 0.5 in the full filter and 1.0 here, so the
    // branches carry a gain of two. The other even taps sit at even distances from the centre,
    // where the sinc is zero.
    for (size_t j = 0; j < 17; ++j)
    {
        if (j != 8)
        {
            EXPECT_NEAR (second.evenTaps[j], 0.0, 1e-7) << j;
        }
    }
}

TEST (FirStage2x, EvenRequestDesignsTheNextOddLength)
{
    tw::FirStage2x stage;
    // An even length has no centre tap, so 32 is raised to 33.
    stage.design (32, 7.0, 0.25);
    EXPECT_EQ (stage.numTaps, 33);
    EXPECT_EQ (stage.taps.size(), 33u);
    // Centre index 16: the largest tap, with the filter symmetric around it.
    const auto peak = std::max_element (stage.taps.begin(), stage.taps.end()) - stage.taps.begin();
    EXPECT_EQ (peak, 16);
    EXPECT_FLOAT_EQ (stage.taps[15], stage.taps[17]);
}

TEST (FirStage2x, RedesignAndClearingStartFromSilence)
{
    // After either, a stage that has run answers a new input exactly as a stage that never ran.
    struct Case
    {
        const char* name;
        void (*forget) (tw::FirStage2x&);
    };
    const Case cases[] = {
        { "redesign", [] (tw::FirStage2x& s) { s.design (kFirst.numTaps, kFirst.beta, kFirst.cutoff); } },
        { "clear history", [] (tw::FirStage2x& s) { s.clearHistory(); } },
    };
    // At 70 samples the probe outlasts the 48-tap branches, so the answer covers both the part
    // that old history can reach and the part after it.
    const auto probe = measure::noise (70, 0.8f, 5u);
    // Returns the upsampled and the downsampled signal joined together, so leftovers in either
    // direction's history show up. It also leaves the probe in the stage's history.
    const auto respond = [&probe] (tw::FirStage2x& stage) {
        std::vector<float> up (2 * probe.size()), down (probe.size());
        stage.interpolate (probe.data(), up.data(), static_cast<int> (probe.size()));
        stage.decimate (up.data(), down.data(), static_cast<int> (probe.size()));
        up.insert (up.end(), down.begin(), down.end());
        return up;
    };
    auto fresh = designed (kFirst);
    const auto expected = respond (fresh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stage = designed (kFirst);
        std::vector<float> in (40, 0.7f), out2x (80), out (40);
        stage.interpolate (in.data(), out2x.data(), 40);
        stage.decimate (out2x.data(), out.data(), 40);
        // Guards the test itself: if old input did not alter the answer, the equality below would
        // hold even when nothing was forgotten.
        ASSERT_NE (respond (stage), expected);  // what it ran is still heard

        // The check above filled the history with the probe, so the constant signal is run again
        // to give the stage something known to forget.
        stage.interpolate (in.data(), out2x.data(), 40);
        stage.decimate (out2x.data(), out.data(), 40);
        c.forget (stage);
        // Forgetting must drop the signal and keep the filter length.
        EXPECT_EQ (stage.numTaps, kFirst.numTaps);
        EXPECT_EQ (respond (stage), expected);
    }
}
