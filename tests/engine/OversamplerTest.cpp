// The oversampler on its own: each 2x stage's design and history (FirStage2x), then the two stages
// together (Oversampler), measured against their design figures.
#include "Measure.h"
#include "engine/Oversampler.h"

#include <gtest/gtest.h>

#include <complex>
#include <numeric>

namespace
{
// Arguments for one 2x stage. The cutoff is a fraction of the doubled rate, so 0.25 is the Nyquist
// frequency of the lower rate.
struct Design
{
    int numTaps;
    double beta, cutoff;
};

constexpr Design kFirst { 95, 8.0, 0.245 };
constexpr Design kSecond { 33, 7.0, 0.25 };

// Evaluates the taps' Fourier sum at one frequency, given in cycles per sample of the doubled
// rate. When a 48 kHz stream is raised to 96 kHz, 0.30 means 28.8 kHz. A sum of exactly zero would
// give minus infinity.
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
        double centre, next, first, firstTolerance;
    };
    // Tolerances are half a unit of the last digit given: 1.38e-5 carries 0.005e-5. The exception
    // is the final 0.0, a sinc zero sixteen samples from the centre, where only rounding remains.
    const Case cases[] = {
        { kFirst, 1.38e-5, 0.005e-5, 0.490, 0.318, -1.49e-6, 0.005e-6 },
        { kSecond, -4.70e-5, 0.005e-5, 0.500, 0.314, 0.0, 1e-18 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.design.numTaps);
        const auto raw = tw::kaiserSinc (c.design.numTaps, c.design.beta, c.design.cutoff);
        // Before scaling, the design misses a sum of one by this small amount. The 0.0 start value
        // makes accumulate add in double; an integer 0 would truncate every partial sum.
        EXPECT_NEAR (std::accumulate (raw.begin(), raw.end(), 0.0) - 1.0, c.sumMinusOne, c.sumTolerance);

        const auto stage = designed (c.design);
        const auto M = static_cast<size_t> (c.design.numTaps / 2);
        ASSERT_EQ (stage.numTaps, c.design.numTaps);
        // An ideal low-pass has a centre tap of twice its cutoff, 2 x 0.245 = 0.490. With cutoff
        // 0.25 its neighbour is 1 / pi = 0.318, which the window lowers to 0.314.
        EXPECT_NEAR (stage.taps[M], c.centre, 0.0005);
        EXPECT_NEAR (stage.taps[M + 1], c.next, 0.0005);
        EXPECT_NEAR (stage.taps[0], c.first, c.firstTolerance);
        // The stage's own taps are scaled to unity gain at DC: the raw error of 1.38e-5 would fail
        // this limit.
        EXPECT_NEAR (std::accumulate (stage.taps.begin(), stage.taps.end(), 0.0), 1.0, 1e-6);
        // Linear phase: the filter is symmetric about its centre.
        for (size_t i = 0; i < M; ++i)
            EXPECT_FLOAT_EQ (stage.taps[i], stage.taps[stage.taps.size() - 1 - i]);
    }
}

TEST (FirStage2x, MagnitudeResponseMatchesTheTable)
{
    // Gains in dB for each stage. At 0.25 the second stage passes about half the amplitude, 20
    // log10 (0.5) = -6.02, because its cutoff sits there; the first stage, with cutoff 0.245, is
    // already further down.
    struct Row
    {
        double frequency;
        double first, firstTolerance;
        double second, secondTolerance;
    };
    // Each tolerance is half a unit of the last digit given.
    const Row rows[] = {
        { 0.10, 0.00, 0.005, 0.00, 0.005 },  { 0.20, 0.00, 0.005, -0.19, 0.005 }, { 0.24, -3.14, 0.005, -3.80, 0.005 },
        { 0.25, -10.4, 0.05, -6.02, 0.005 }, { 0.28, -82.9, 0.05, -18.0, 0.05 },  { 0.30, -113.0, 0.5, -33.3, 0.05 },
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
    // Of 95 taps, 48 have even indices and 47 odd ones, so the odd branch ends in a padding zero
    // that lets both share one phaseLength.
    const auto first = designed (kFirst);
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
    // The other even taps lie an even number of samples from the centre, where this sinc crosses
    // zero. Entry 8 is tap 16, whose 0.5 appears doubled in the branch.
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
    // An even length has no middle tap to carry a whole-sample delay, so one tap is added.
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
    const auto probe = measure::noise (70, 0.8f, 5u);
    // Returns the 140 interpolated and 70 decimated samples in one vector, so a single comparison
    // covers the memory of both directions. Running it also fills that memory, so the stage is no
    // longer silent afterwards.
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
        // Guards the test itself: if old input left no trace here, equality after clearing would
        // prove nothing.
        ASSERT_NE (respond (stage), expected); // what it ran is still heard

        // The probe has changed the history, so the constant is run again before forgetting.
        stage.interpolate (in.data(), out2x.data(), 40);
        stage.decimate (out2x.data(), out.data(), 40);
        c.forget (stage);
        EXPECT_EQ (stage.numTaps, kFirst.numTaps);
        EXPECT_EQ (respond (stage), expected);
    }
}

//==============================================================================
namespace
{
// Up then straight back down, in blocks of the given lengths (cycled), as the engine calls it.
std::vector<float> roundTrip (tw::Oversampler& os, const std::vector<float>& input, const std::vector<int>& blocks)
{
    std::vector<float> output (input.size());
    size_t start = 0;
    for (size_t b = 0; start < input.size(); ++b)
    {
        const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (blocks[b % blocks.size()])));
        os.up (input.data() + start, n);
        os.down (output.data() + start, n);
        start += static_cast<size_t> (n);
    }
    return output;
}

struct OversamplerTest : ::testing::Test
{
    void SetUp() override { os.prepare(); }
    tw::Oversampler os;
};
} // namespace

TEST_F (OversamplerTest, ImpulseComesBackFiftyFiveSamplesLateAndSymmetric)
{
    constexpr size_t at = 100;
    std::vector<float> impulse (512, 0.0f);
    impulse[at] = 1.0f;
    const auto out = roundTrip (os, impulse, { 256 });

    const auto peak = static_cast<size_t> (
        std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); })
        - out.begin());
    EXPECT_EQ (peak, at + 55);
    EXPECT_NEAR (out[peak], 0.959, 0.0005);
    EXPECT_NEAR (out[peak - 1], 0.0408, 0.00005);
    EXPECT_NEAR (out[peak + 1], 0.0408, 0.00005);
    for (size_t k = 1; k < 60; ++k)
        EXPECT_NEAR (out[peak - k], out[peak + k], 1e-6) << k;
}

TEST_F (OversamplerTest, UnityAtDcAndFlatAt15kHz)
{
    const std::vector<float> dc (2048, 0.5f);
    const auto out = roundTrip (os, dc, { 256 });
    for (size_t i = 200; i < out.size(); ++i)
        ASSERT_NEAR (out[i] / 0.5, 1.0, 1e-6) << i;

    const double fs = 48000.0;
    const auto tone = measure::sine (15000.0, fs, 8192, 0.5f);
    const auto toneOut = roundTrip (os, tone, { 256 });
    // Compare against the input delayed by the oversampler's latency.
    std::vector<float> delayed (tone.size(), 0.0f);
    std::copy (tone.begin(), tone.end() - 55, delayed.begin() + 55);
    const double gainDb = measure::db (measure::amplitudeAt (toneOut, 15000.0, fs, 512, 8192)
                                       / measure::amplitudeAt (delayed, 15000.0, fs, 512, 8192));
    EXPECT_NEAR (gainDb, 0.0, 0.002);
}

TEST_F (OversamplerTest, OutputDoesNotDependOnHowTheStreamIsSplit)
{
    const auto input = measure::noise (5000, 0.8f);
    const auto whole = roundTrip (os, input, { 256 });

    const std::vector<std::vector<int>> splits = { { 1 }, { 17, 256, 3 }, { 100, 200, 5, 256, 64 } };
    for (const auto& split : splits)
    {
        tw::Oversampler other;
        other.prepare();
        const auto out = roundTrip (other, input, split);
        ASSERT_EQ (out, whole) << "split starting with " << split.front();
    }
}

TEST_F (OversamplerTest, ResetGivesTheResponseOfAFilterFedWithSilence)
{
    const auto input = measure::noise (600, 0.5f);
    const auto fresh = roundTrip (os, input, { 256 });

    roundTrip (os, measure::noise (300, 1.0f, 99u), { 128 });
    os.reset();
    EXPECT_EQ (roundTrip (os, input, { 256 }), fresh);
}

TEST_F (OversamplerTest, EmptyCallsChangeNothing)
{
    const auto input = measure::noise (300, 0.5f);
    tw::Oversampler reference;
    reference.prepare();
    const auto expected = roundTrip (reference, input, { 256 });

    float dummy = 0.0f;
    EXPECT_EQ (os.up (&dummy, 0), os.buffers.x4.data());
    os.down (&dummy, 0);
    os.up (&dummy, -5);
    os.down (&dummy, -5);
    EXPECT_EQ (roundTrip (os, input, { 256 }), expected);
}

TEST (FirStage2x, TheStagesAbove4xPassTheAudioBandAndStopWhatWouldFoldOntoIt)
{
    // At 8x the audio band (24 kHz at 48 kHz) is 0.0625 of the stage's higher rate and what folds onto
    // it lies above 0.4375; at 16x 0.03125 and 0.46875.
    struct Case
    {
        tw::FirStageDesign design;
        double passEdge, stopEdge, stopDb;
    };
    // From 8x on the first stage's stop band lies lower than the 4x one's (above 0.28 of the 2x rate,
    // 27 kHz at 48 kHz), and its pass band still reaches 18 kHz (0.1875).
    const Case cases[] = { { tw::Oversampler::firstStageAbove4x, 0.1875, 0.28, -98.0 },
                           { tw::Oversampler::thirdStage, 0.0625, 0.4375, -90.0 },
                           { tw::Oversampler::fourthStage, 0.03125, 0.46875, -102.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.passEdge);
        const auto stage = designed ({ c.design.taps, c.design.beta, c.design.cutoff });
        double passWorst = 0.0, stopWorst = -300.0;
        for (int k = 0; k <= 200; ++k)
        {
            passWorst = std::max (passWorst, std::fabs (magnitudeDb (stage.taps, c.passEdge * k / 200.0)));
            stopWorst = std::max (stopWorst, magnitudeDb (stage.taps, c.stopEdge + (0.5 - c.stopEdge) * k / 200.0));
        }
        EXPECT_LT (passWorst, 5e-4);
        EXPECT_LT (stopWorst, c.stopDb);
        std::printf ("pass band within %.2g dB, stop band below %.1f dB\n", passWorst, stopWorst);
    }
}

TEST (FirStage2x, TheStageBeforeTheAveragedSaturationGivesBackWhatTheAveragingTakes)
{
    // The 8x way up: with the averaging of the saturation after it (magnitude cos (pi f), half a
    // sample), the third stage's response in the pass band, linear phase about 8 samples, and its
    // images kept as far down as the third stage keeps them.
    using O = tw::Oversampler;
    const auto& d = O::thirdStageBeforeSteps;
    tw::FirStage2x before, third;
    before.design (d.taps, d.beta, d.cutoff, d.beforeSteps);
    third.design (O::thirdStage.taps, O::thirdStage.beta, O::thirdStage.cutoff);
    ASSERT_EQ (before.numTaps, O::thirdStage.taps - 1);
    EXPECT_EQ (before.phaseLength, before.numTaps / 2);
    EXPECT_NEAR (std::accumulate (before.taps.begin(), before.taps.end(), 0.0), 1.0, 1e-6);
    for (size_t i = 0; i < before.taps.size() / 2; ++i)
        EXPECT_FLOAT_EQ (before.taps[i], before.taps[before.taps.size() - 1 - i]);
    // Followed by the averaging: taps convolved with (1/2, 1/2), 17 of them about sample 8.
    std::vector<float> averaged (before.taps.size() + 1, 0.0f);
    for (size_t i = 0; i < before.taps.size(); ++i)
    {
        averaged[i] += 0.5f * before.taps[i];
        averaged[i + 1] += 0.5f * before.taps[i];
    }
    // The audio band at 8x of 44.1 kHz reaches 20 / 352.8 of the rate: within 0.012 dB (the window
    // spreads the lift toward the cut-off a little into the band).
    double largest = 0.0;
    for (double f = 0.0; f <= 20.0 / 352.8; f += 0.001)
    {
        const double difference = magnitudeDb (averaged, f) - magnitudeDb (third.taps, f);
        largest = std::max (largest, std::fabs (difference));
        EXPECT_LT (std::fabs (difference), 0.012) << f;
    }
    // What would fold onto the audio band at the decimation lies above 0.4375 of the rate.
    double images = -1000.0, thirdImages = -1000.0;
    for (double f = 0.4375; f <= 0.5; f += 0.0005)
    {
        images = std::max (images, magnitudeDb (averaged, f));
        thirdImages = std::max (thirdImages, magnitudeDb (third.taps, f));
    }
    EXPECT_LT (images, thirdImages);
    std::printf ("pass band within %.4f dB of the third stage; images at most %.1f dB (the third stage %.1f dB)\n",
                 largest, images, thirdImages);
}
