/*
 * Checks the 4x oversampler as a black box: signals go up to four times the rate and straight back
 * down, and what returns is compared with a known answer. Each test starts with a freshly prepared
 * oversampler, and a shared helper walks it through the input block by block, the raised signal
 * staying inside the oversampler between the two calls. Filter memory carries over from block to
 * block, which is why splitting, clearing and empty calls are tested for exact equality, while
 * gain is tested within tolerances.
 */
#include "Measure.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

namespace
{
// Up then straight back down, in blocks of the given lengths (cycled), as the engine calls it.
std::vector<float> roundTrip (tw::Oversampler4x& os, const std::vector<float>& input, const std::vector<int>& blocks)
{
    std::vector<float> output (input.size());
    size_t start = 0;
    for (size_t b = 0; start < input.size(); ++b)
    {
        // The list must hold a positive length: an empty one divides by zero in the modulo, and
        // one of zeros alone never advances.
        const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (blocks[b % blocks.size()])));
        os.up (input.data() + start, n);
        os.down (output.data() + start, n);
        start += static_cast<size_t> (n);
    }
    return output;
}

struct Oversampler4xTest : ::testing::Test
{
    void SetUp() override { os.prepare(); }
    tw::Oversampler4x os;
};
} // namespace

TEST_F (Oversampler4xTest, ImpulseComesBackFiftyFiveSamplesLateAndSymmetric)
{
    constexpr size_t at = 100;
    std::vector<float> impulse (512, 0.0f);
    impulse[at] = 1.0f;
    const auto out = roundTrip (os, impulse, { 256 });

    const auto peak = static_cast<size_t> (std::max_element (out.begin(), out.end(),
                                                             [] (float a, float b) { return std::fabs (a) < std::fabs (b); })
                                           - out.begin());
    EXPECT_EQ (peak, at + 55);
    EXPECT_NEAR (out[peak], 0.959, 0.0005);
    EXPECT_NEAR (out[peak - 1], 0.0408, 0.00005);
    EXPECT_NEAR (out[peak + 1], 0.0408, 0.00005);
    for (size_t k = 1; k < 60; ++k)
        EXPECT_NEAR (out[peak - k], out[peak + k], 1e-6) << k;
}

TEST_F (Oversampler4xTest, UnityAtDcAndFlatAt15kHz)
{
    const std::vector<float> dc (2048, 0.5f);
    const auto out = roundTrip (os, dc, { 256 });
    // The first 200 outputs cover the filters' start-up; the response to one sample spans about
    // twice the 55-sample delay.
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

TEST_F (Oversampler4xTest, OutputDoesNotDependOnHowTheStreamIsSplit)
{
    const auto input = measure::noise (5000, 0.8f);
    const auto whole = roundTrip (os, input, { 256 });

    const std::vector<std::vector<int>> splits = { { 1 }, { 17, 256, 3 }, { 100, 200, 5, 256, 64 } };
    for (const auto& split : splits)
    {
        tw::Oversampler4x other;
        other.prepare();
        const auto out = roundTrip (other, input, split);
        ASSERT_EQ (out, whole) << "split starting with " << split.front();
    }
}

TEST_F (Oversampler4xTest, ResetGivesTheResponseOfAFilterFedWithSilence)
{
    const auto input = measure::noise (600, 0.5f);
    const auto fresh = roundTrip (os, input, { 256 });

    // Loud noise from another seed fills the history; its output is thrown away.
    roundTrip (os, measure::noise (300, 1.0f, 99u), { 128 });
    os.reset();
    EXPECT_EQ (roundTrip (os, input, { 256 }), fresh);
}

TEST_F (Oversampler4xTest, EmptyCallsChangeNothing)
{
    const auto input = measure::noise (300, 0.5f);
    tw::Oversampler4x reference;
    reference.prepare();
    const auto expected = roundTrip (reference, input, { 256 });

    float dummy = 0.0f;
    // A count of zero must still return the usual buffer, and neither zero nor negative counts may
    // shift the history, which the final comparison would show.
    EXPECT_EQ (os.up (&dummy, 0), os.buffer4x.data());
    os.down (&dummy, 0);
    os.up (&dummy, -5);
    os.down (&dummy, -5);
    EXPECT_EQ (roundTrip (os, input, { 256 }), expected);
}
