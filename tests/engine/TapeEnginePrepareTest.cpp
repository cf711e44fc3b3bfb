// Preparation for a sample rate, reset, and the coefficient design driven by the slow parameters.
#include "Measure.h"
#include "TapeEngine.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
// Evaluates the biquad's transfer function on the unit circle. `z` is the one-sample delay e^(-j 2
// pi f / fs), so it multiplies b1 and a1 directly and its square goes with b2 and a2. The leading
// 1.0 takes the place of a0, so the coefficients must already be divided by it. At 0 Hz `z` is 1
// and the gain is (b0 + b1 + b2) / (1 + a1 + a2).
double biquadGainDb (const tw::Biquad& b, double frequency, double rate)
{
    const auto z = std::polar (1.0, -measure::kTwoPi * frequency / rate);
    const auto h = (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z);
    return measure::db (std::abs (h));
}
} // namespace

TEST (TapeEnginePrepare, DelayAndDelayLineFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int baseDelay;
        size_t lineLength;
    };
    // Each line length is a power of two and more than twice the base delay: 36 samples at 48 kHz
    // go with 128, and 62 at 88.2 kHz already go with 256.
    const Case cases[] = {
        { 22050, 19, 64 }, { 44100, 33, 128 }, { 48000, 36, 128 },
        { 88200, 62, 256 }, { 96000, 67, 256 }, { 192000, 129, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        tw::TapeEngine engine;
        engine.prepare (c.rate);
        EXPECT_EQ (engine.baseDelay, c.baseDelay);
        EXPECT_EQ (tw::baseDelayFor (c.rate), c.baseDelay);
        // The latency follows the base delay one for one: at 48 kHz it is 36 + 55 = 91 samples.
        EXPECT_EQ (tw::engineLatencySamples (c.rate), c.baseDelay + 55);
        for (const auto& ch : engine.channels)
        {
            EXPECT_EQ (ch.delayLine.size(), c.lineLength);
            // A mask wraps an index with a bitwise AND, which works only for power-of-two lengths:
            // with 128 the mask is 127 and index 128 becomes 0.
            EXPECT_EQ (ch.delayMask, static_cast<int> (c.lineLength) - 1);
        }
        // A new rate leaves the old design stale, so the flag stays false until updateCoefficients
        // has run.
        EXPECT_FALSE (engine.coefficientsValid);
    }
}

TEST (TapeEnginePrepare, HighCutIsLimitedBelowNyquist)
{
    // A low-pass of quality Q has gain Q at its corner: measure where the 15 ips corner sits.
    const double cornerGain = measure::db (0.55);
    struct Case
    {
        double rate, corner;
    };
    // 19845 Hz is 0.45 of 44.1 kHz. The same fraction of 96 kHz would be 43200 Hz, above 22000 Hz,
    // so there the lower, fixed corner stands.
    for (const auto& c : { Case { 44100, 19845 }, Case { 96000, 22000 } })
    {
        SCOPED_TRACE (c.rate);
        tw::TapeEngine engine;
        engine.prepare (c.rate);
        engine.params.speed = 1;
        engine.updateCoefficients();
        EXPECT_NEAR (biquadGainDb (engine.channels[0].highCut, c.corner, c.rate), cornerGain, 1e-9);
    }
}

TEST (TapeEnginePrepare, SaturationConstantsForFormulaAndBias)
{
    struct Case
    {
        int formula;
        float bias;
        float exponent, biasPoint, normalisation, width, mix;
    };
    // The bias point is the formula's value at zero bias times 2^bias: 0.65 for formula 3 becomes
    // 0.325 at -1 and 0.65 * 1.4142 = 0.9192 at 0.5. The normalisation equals (1 +
    // biasPoint^exponent)^(1 + 1/exponent), so the first row gives 1.3025^1.5 = 1.4865. Hysteresis
    // width and mix are non-zero only in the two rows with negative bias.
    const Case cases[] = {
        { 0, 0.0f, 2.0f, 0.55f, 1.4865f, 0.0f, 0.0f },
        { 3, -1.0f, 1.6f, 0.325f, 1.2827f, 0.09f, 0.4f },
        { 3, 0.5f, 1.6f, 0.9192f, 2.7748f, 0.0f, 0.0f },
        { 1, 1.0f, 2.5f, 1.0f, 2.6390f, 0.0f, 0.0f },
        { 2, -4.0f, 3.2f, 0.225f, 1.0111f, 0.03f, 0.2f },   // bias clamped to -1
        { 9, 0.0f, 1.6f, 0.65f, 1.9367f, 0.0f, 0.0f },      // formula clamped to Vintage
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "formula " << c.formula << " bias " << c.bias);
        tw::TapeEngine engine;
        engine.prepare (48000);
        // Out-of-range values go in raw, since clamping happens during the update. Unclamped, a
        // bias of -4 would put the bias point of formula 2 at 0.45 / 16 = 0.028 instead of 0.225.
        engine.params.formula = c.formula;
        engine.params.bias = c.bias;
        engine.updateCoefficients();
        EXPECT_FLOAT_EQ (engine.exponent, c.exponent);
        EXPECT_FLOAT_EQ (engine.inverseExponent, 1.0f / c.exponent);
        EXPECT_NEAR (engine.biasPoint, c.biasPoint, 0.0001);
        EXPECT_NEAR (engine.normalisation, c.normalisation, 0.0001);
        EXPECT_FLOAT_EQ (engine.hysteresisWidth, c.width);
        EXPECT_FLOAT_EQ (engine.hysteresisMix, c.mix);
    }
}

TEST (TapeEnginePrepare, ModulationDepthsAt48kHzSlowSpeed)
{
    tw::TapeEngine engine;
    engine.prepare (48000);
    engine.params.speed = 0;
    engine.params.wowFlutter = 1.0f;
    engine.updateCoefficients();
    // Depths are in samples of delay. Drift is 0.4 of wow here: 0.4 * 9.55 = 3.82.
    EXPECT_NEAR (engine.generator.wowDepth, 9.55, 0.005);
    EXPECT_NEAR (engine.generator.flutterDepth, 0.449, 0.0005);
    EXPECT_NEAR (engine.generator.driftDepth, 3.82, 0.005);

    // The sinusoidal depths give exactly the nominal peak speed deviation: 2 pi r D / fs.
    const auto& row = tw::kSpeeds[0];
    // A delay of A sin(2 pi r t) samples changes by at most 2 pi r A / fs per sample, and that
    // slope is the speed deviation. Solving for A gives the depth, which therefore grows with the
    // sample rate.
    EXPECT_NEAR (measure::kTwoPi * row.wowRate * engine.generator.wowDepth / 48000.0, row.wowDeviation, 1e-9);
    EXPECT_NEAR (measure::kTwoPi * row.flutterRate * engine.generator.flutterDepth / 48000.0, row.flutterDeviation, 1e-10);

    // True stereo adds small per-channel differences at faster flutter rates; off, the channels are identical.
    for (const auto& ch : engine.channels)
    {
        // A channel's own generator adds no wow, so the largest of the three movements stays
        // common to both sides.
        EXPECT_EQ (ch.generator.wowDepth, 0.0f);
        EXPECT_GT (ch.generator.flutterDepth, 0.0f);
        EXPECT_GT (ch.generator.increments[1], engine.generator.increments[1] * 1.3);
    }
    engine.params.trueStereo = false;
    engine.updateCoefficients();
    for (const auto& ch : engine.channels)
    {
        EXPECT_EQ (ch.generator.flutterDepth, 0.0f);
        EXPECT_EQ (ch.generator.driftDepth, 0.0f);
    }
}

TEST (TapeEnginePrepare, SpeedRowIsChosenBySpeedAboveZeroAlone)
{
    struct Case
    {
        int speed;
        size_t row;
    };
    // The value is compared with zero and not used as an index, so 5 selects row 1 and -3 selects
    // row 0.
    for (const auto& c : { Case { 5, 1 }, Case { 1, 1 }, Case { 0, 0 }, Case { -3, 0 } })
    {
        SCOPED_TRACE (c.speed);
        tw::TapeEngine engine;
        engine.prepare (48000);
        engine.params.speed = c.speed;
        engine.updateCoefficients();
        const auto& row = tw::kSpeeds[c.row];
        // The head bump sits at the row's frequency with the row's gain.
        EXPECT_NEAR (biquadGainDb (engine.channels[0].headBump, row.bumpFreq, 48000), row.bumpGain, 1e-9);
        // Phase steps are in radians per sample, so doubling the sample rate halves them.
        EXPECT_NEAR (engine.generator.increments[0], measure::kTwoPi * row.wowRate / 48000, 1e-15);
    }
}

TEST (TapeEnginePrepare, OnlyTheSlowParametersTriggerARedesign)
{
    // A sentinel written into a coefficient survives exactly when nothing was recomputed.
    struct Case
    {
        const char* name;
        void (*change) (tw::TapeParams&);
        bool redesigns;
    };
    // A row marked true has to assign a value that differs from the default, or there would be
    // nothing to detect. The two hfPlay rows lie on either side of the comparison's tolerance: a
    // change of 5e-7 is ignored, 0.1 is not.
    const Case cases[] = {
        { "input", [] (tw::TapeParams& p) { p.input = 12.0f; }, false },
        { "recLevel", [] (tw::TapeParams& p) { p.recLevel = -6.0f; }, false },
        { "output", [] (tw::TapeParams& p) { p.output = 3.0f; }, false },
        { "transport", [] (tw::TapeParams& p) { p.transport = false; }, false },
        { "hiss", [] (tw::TapeParams& p) { p.hiss = true; }, false },
        { "headResponse", [] (tw::TapeParams& p) { p.headResponse = false; }, false },
        { "hfPlay by 5e-7", [] (tw::TapeParams& p) { p.hfPlay += 0.0000005f; }, false },
        { "hfPlay", [] (tw::TapeParams& p) { p.hfPlay = 0.1f; }, true },
        { "hfRec", [] (tw::TapeParams& p) { p.hfRec = -0.1f; }, true },
        { "lfPlay", [] (tw::TapeParams& p) { p.lfPlay = 2.0f; }, true },
        { "bias", [] (tw::TapeParams& p) { p.bias = 0.01f; }, true },
        { "wowFlutter", [] (tw::TapeParams& p) { p.wowFlutter = 1.5f; }, true },
        { "speed", [] (tw::TapeParams& p) { p.speed = 0; }, true },
        { "formula", [] (tw::TapeParams& p) { p.formula = 2; }, true },
        { "trueStereo", [] (tw::TapeParams& p) { p.trueStereo = false; }, true },
    };
    constexpr double sentinel = 12345.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tw::TapeEngine engine;
        engine.prepare (48000);
        engine.updateCoefficients();
        // With the flag still false the next update would redesign regardless of the change, and
        // the rows marked false would fail.
        ASSERT_TRUE (engine.coefficientsValid);
        // One mark sits in a filter of the second channel, the other in the saturation constants.
        // They must survive or vanish together, because a redesign is all or nothing: a new hfPlay
        // also rewrites the exponent, and a new bias also rewrites the shelf.
        engine.channels[1].hfPlayShelf.b0 = sentinel;
        engine.exponent = 7.0f;

        c.change (engine.params);
        engine.updateCoefficients();
        EXPECT_EQ (engine.channels[1].hfPlayShelf.b0 != sentinel, c.redesigns);
        EXPECT_EQ (engine.exponent != 7.0f, c.redesigns);
    }
}

TEST (TapeEnginePrepare, ResetClearsSignalStateButKeepsCoefficientsAndRandomState)
{
    tw::TapeEngine engine;
    engine.prepare (48000);
    engine.params.bias = -1.0f;
    engine.params.hiss = true;
    auto left = measure::noise (3000, 0.9f);
    auto right = measure::noise (3000, 0.9f, 7u);
    measure::run (engine, left, right, 512);

    // Copied after the run, when the random states have moved on: reset must keep these values and
    // not return to the seeds.
    const auto coefficients = engine.channels[0].headBump;
    const auto rng = engine.generator.rngState;
    const auto hissRng = engine.channels[1].hissRngState;
    // Changed after the last block, so the smoothed gain has not followed yet. Reset must jump to
    // 10^(6/20) = 1.99526 without a ramp.
    engine.params.input = 6.0f;
    engine.reset();

    EXPECT_EQ (engine.generator.phases[0], 0.0);
    // The second phase starts at 1.3 radians, so reset has to restore this offset and cannot
    // simply zero the array.
    EXPECT_EQ (engine.generator.phases[1], 1.3);
    EXPECT_EQ (engine.generator.holdCounter, 0);
    EXPECT_EQ (engine.generator.rngState, rng);
    EXPECT_EQ (engine.channels[1].hissRngState, hissRng);
    EXPECT_EQ (engine.channels[0].headBump.b0, coefficients.b0);
    EXPECT_NEAR (engine.smoothed[tw::TapeEngine::inputGain], 1.99526, 1e-5);  // straight to the target
    for (const auto& ch : engine.channels)
    {
        EXPECT_EQ (ch.writeIndex, 0);
        EXPECT_TRUE (std::all_of (ch.delayLine.begin(), ch.delayLine.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_EQ (ch.headBump.z1, 0.0);
        EXPECT_EQ (ch.recordEmphasis.z2, 0.0);
        EXPECT_EQ (ch.hysterons[2], 0.0f);
        EXPECT_EQ (ch.dcPrevOutput, 0.0f);
        EXPECT_EQ (ch.oversampler.stage1.upPosition, 0);
        EXPECT_TRUE (std::all_of (ch.oversampler.stage1.downHistory.begin(), ch.oversampler.stage1.downHistory.end(),
                                  [] (float v) { return v == 0.0f; }));
    }
}

TEST (TapeEnginePrepare, ASecondPrepareRestartsTheRandomSequences)
{
    tw::TapeParams p;
    p.hiss = true;
    // The input is silent, so the comparison rests on the generated hiss. Using one engine twice
    // would reveal random state carried over from the first render, which reset alone would keep.
    const auto render = [&p] (tw::TapeEngine& engine) {
        measure::prepareWith (engine, 44100, p);
        std::vector<float> l (4000, 0.0f), r (4000, 0.0f);
        measure::run (engine, l, r, 300);
        return l;
    };
    tw::TapeEngine engine;
    const auto first = render (engine);
    const auto second = render (engine);
    EXPECT_EQ (first, second);
}
