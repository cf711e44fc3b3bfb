// The design step on its own: from parameters and sample rate to the filters, the saturation law and
// the transport depths, measured against the nominal figures; and the engine running with exactly the
// design of its parameters.
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeDesign.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <complex>

using Access = tw::TapeEngineTestAccess;

namespace
{
// Leaves the other parameters at their defaults. Values outside the valid range pass through
// unchanged, which the clamping cases rely on.
tw::TapeParams withSpeedAndFormula (int speed, int formula)
{
    tw::TapeParams p;
    p.speed = speed;
    p.formula = formula;
    return p;
}

// Compares without tolerance, so a filter carrying even a slightly different rounding of the
// design fails.
void expectSameCoefficients (const tw::Biquad& a, const tw::Biquad& b)
{
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.b1, b.b1);
    EXPECT_EQ (a.b2, b.b2);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a2, b.a2);
}

void expectSameGenerator (const tw::TransportGenerator& g, const tw::GeneratorSettings& s)
{
    EXPECT_EQ (g.increments, s.increments);
    EXPECT_EQ (g.wowDepth, s.wowDepth);
    EXPECT_EQ (g.flutterDepth, s.flutterDepth);
    EXPECT_EQ (g.driftDepth, s.driftDepth);
}
} // namespace

TEST (TapeDesign, HighCutIsLimitedBelowNyquist)
{
    // A low-pass of quality Q has gain Q at its corner: measure where the 15 ips corner sits.
    const double cornerGain = measure::db (0.55);
    struct Case
    {
        double rate, corner;
    };
    // At 44.1 kHz the limit is 0.45 of the rate, 0.45 x 44100 = 19845. At 96 kHz that would be
    // 43200, so the nominal 22000 stands.
    for (const auto& c : { Case { 44100, 19845 }, Case { 96000, 22000 } })
    {
        SCOPED_TRACE (c.rate);
        const auto design = tw::designTape (withSpeedAndFormula (1, 0), c.rate);
        EXPECT_NEAR (measure::biquadGainDb (design.filters.highCut, c.corner, c.rate), cornerGain, 1e-9);
    }
}

TEST (TapeDesign, SaturationConstantsForFormulaAndBias)
{
    struct Case
    {
        int formula;
        float bias;
        float exponent, biasPoint, normalisation, width, mix;
    };
    // The bias points follow base x 2^bias: formula 3 has 0.65 at neutral, 0.325 at -1 and 0.9192
    // at 0.5. The normalisation agrees with (1 + b^p)^(1 + 1/p) for bias point b and exponent p;
    // in the first row (1 + 0.55^2)^1.5 = 1.4865. Width and mix are nonzero only in the rows with
    // negative bias.
    const Case cases[] = {
        { 0, 0.0f, 2.0f, 0.55f, 1.4865f, 0.0f, 0.0f },    { 3, -1.0f, 1.6f, 0.325f, 1.2827f, 0.09f, 0.4f },
        { 3, 0.5f, 1.6f, 0.9192f, 2.7748f, 0.0f, 0.0f },  { 1, 1.0f, 2.5f, 1.0f, 2.6390f, 0.0f, 0.0f },
        { 2, -4.0f, 3.2f, 0.225f, 1.0111f, 0.03f, 0.2f }, // bias clamped to -1
        { 9, 0.0f, 1.6f, 0.65f, 1.9367f, 0.0f, 0.0f },    // formula clamped to Vintage
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "formula " << c.formula << " bias " << c.bias);
        auto p = withSpeedAndFormula (1, c.formula);
        p.bias = c.bias;
        const auto design = tw::designTape (p, 48000);
        EXPECT_FLOAT_EQ (design.saturation.exponent, c.exponent);
        EXPECT_FLOAT_EQ (design.saturation.inverseExponent, 1.0f / c.exponent);
        EXPECT_NEAR (design.saturation.biasPoint, c.biasPoint, 0.0001);
        EXPECT_NEAR (design.saturation.normalisation, c.normalisation, 0.0001);
        EXPECT_FLOAT_EQ (design.hysteresis.width, c.width);
        EXPECT_FLOAT_EQ (design.hysteresis.mix, c.mix);
    }
}

TEST (TapeDesign, ModulationDepthsAt48kHzSlowSpeed)
{
    auto p = withSpeedAndFormula (0, 0);
    p.wowFlutter = 1.0f;
    const auto design = tw::designTape (p, 48000);
    const auto& shared = design.sharedGenerator;
    EXPECT_NEAR (shared.wowDepth, 9.55, 0.005);
    EXPECT_NEAR (shared.flutterDepth, 0.449, 0.0005);
    EXPECT_NEAR (shared.driftDepth, 3.82, 0.005);

    // The sinusoidal depths give exactly the nominal peak speed deviation: 2 pi r D / fs.
    const auto& row = tw::kSpeeds[0];
    // A delay moving as D sin (2 pi r t) changes by at most 2 pi r D / fs samples per sample,
    // which is the speed error. At a rate of 1 Hz, 9.55 samples would give 0.00125, or 0.125 %.
    EXPECT_NEAR (measure::kTwoPi * row.wowRate * shared.wowDepth / 48000.0, row.wowDeviation, 1e-9);
    EXPECT_NEAR (measure::kTwoPi * row.flutterRate * shared.flutterDepth / 48000.0, row.flutterDeviation, 1e-10);

    // True stereo adds small per-channel differences at faster flutter rates; off, the channels are identical.
    for (const auto& channel : design.channelGenerators)
    {
        // Wow comes from the shared generator alone, so it cannot pull the channels apart.
        EXPECT_EQ (channel.wowDepth, 0.0f);
        EXPECT_GT (channel.flutterDepth, 0.0f);
        EXPECT_GT (channel.increments[1], shared.increments[1] * 1.3);
    }
    p.trueStereo = false;
    // The loop reads a data member of a temporary, which keeps the whole temporary design alive
    // until the loop ends; a function returning a reference into it would not.
    for (const auto& channel : tw::designTape (p, 48000).channelGenerators)
    {
        EXPECT_EQ (channel.flutterDepth, 0.0f);
        EXPECT_EQ (channel.driftDepth, 0.0f);
    }
}

TEST (TapeDesign, SpeedRowIsChosenBySpeedAboveZeroAlone)
{
    struct Case
    {
        int speed;
        size_t row;
    };
    // Speed acts as a threshold, not an index: 5 selects row 1 and -3 row 0, so no value reads
    // outside the table.
    for (const auto& c : { Case { 5, 1 }, Case { 1, 1 }, Case { 0, 0 }, Case { -3, 0 } })
    {
        SCOPED_TRACE (c.speed);
        const auto design = tw::designTape (withSpeedAndFormula (c.speed, 0), 48000);
        const auto& row = tw::kSpeeds[c.row];
        // The head bump sits at the row's frequency with the row's gain.
        EXPECT_NEAR (measure::biquadGainDb (design.filters.headBump, row.bumpFreq, 48000), row.bumpGain, 1e-9);
        // Increments are phase steps in radians per sample, the first belonging to wow.
        EXPECT_NEAR (design.sharedGenerator.increments[0], measure::kTwoPi * row.wowRate / 48000, 1e-15);
        // Comparing addresses shows that the lookup returns the table's own row, not a copy.
        EXPECT_EQ (&tw::speedRow (c.speed), &row);
    }
}

TEST (TapeDesign, EmphasisAndDeEmphasisCancelAtNeutralSettings)
{
    // Neutral HF Rec and bias: the record shelf's treble lift is exactly what the playback shelf takes
    // off, at every speed; each bias step takes 3 dB off the record lift.
    struct Case
    {
        int speed;
        float bias;
        double netTrebleDb;
    };
    // The playback shelf takes 6 dB off, so neutral settings need a record lift of 6 dB. Bias 1
    // lowers that lift to 3, net -3; bias -1 raises it to 9, net 3.
    for (const auto& c : { Case { 0, 0.0f, 0.0 }, Case { 1, 0.0f, 0.0 }, Case { 1, 1.0f, -3.0 }, Case { 0, -1.0f, 3.0 } })
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.speed << " bias " << c.bias);
        auto p = withSpeedAndFormula (c.speed, 0);
        p.bias = c.bias;
        // Both shelves are evaluated at the oversampled rate, 192 kHz here, which puts Nyquist at
        // 96 kHz.
        const double fs4 = 4.0 * 48000;
        const auto design = tw::designTape (p, 48000);
        const double treble = 60000.0; // far above the shelf corner, below the 4x Nyquist
        const double net = measure::biquadGainDb (design.filters.recordEmphasis, treble, fs4)
                           + measure::biquadGainDb (design.filters.playbackDeEmphasis, treble, fs4);
        // A shelf only approaches its final gain, hence a wider tolerance than the 1e-9 used at a
        // corner or peak.
        EXPECT_NEAR (net, c.netTrebleDb, 0.05);
        // Bias must leave the playback side alone. The sum above could hide two errors that
        // cancel, so this shelf is also checked by itself.
        EXPECT_NEAR (measure::biquadGainDb (design.filters.playbackDeEmphasis, treble, fs4), -6.0, 0.05);
    }
}

TEST (TapeDesign, TheEngineRunsWithTheDesignOfItsParameters)
{
    // Whatever the parameters, every filter of both channels and every generator carries exactly the
    // design step's figures for the engine's rate.
    struct Case
    {
        double rate;
        int speed, formula;
        float bias, hfPlay;
        bool trueStereo;
    };
    // The two cases differ in every field, so a parameter that the engine ignored could not match
    // the design in both.
    const Case cases[] = { { 44100, 0, 3, -0.6f, 2.5f, true }, { 96000, 1, 1, 0.4f, -7.5f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        tw::TapeEngine engine;
        auto p = withSpeedAndFormula (c.speed, c.formula);
        p.bias = c.bias;
        p.hfPlay = c.hfPlay;
        p.trueStereo = c.trueStereo;
        measure::prepareWith (engine, c.rate, p);
        // No audio is processed in this test, so the coefficients are brought up to date
        // explicitly before they are read.
        Access::updateCoefficients (engine);

        const auto design = tw::designTape (p, c.rate);
        EXPECT_EQ (Access::design (engine).saturation.normalisation, design.saturation.normalisation);
        EXPECT_EQ (Access::design (engine).hissAmplitude, design.hissAmplitude);
        expectSameGenerator (Access::generator (engine), design.sharedGenerator);
        for (int k = 0; k < 2; ++k)
        {
            const auto& ch = Access::channel (engine, k);
            const auto& f = design.filters;
            expectSameGenerator (ch.generator, design.channelGenerators[static_cast<size_t> (k)]);
            expectSameCoefficients (ch.recordEmphasis, f.recordEmphasis);
            expectSameCoefficients (ch.playbackDeEmphasis, f.playbackDeEmphasis);
            expectSameCoefficients (ch.lowCut, f.lowCut);
            expectSameCoefficients (ch.headBump, f.headBump);
            expectSameCoefficients (ch.bumpDip, f.bumpDip);
            expectSameCoefficients (ch.highCut, f.highCut);
            expectSameCoefficients (ch.lfPlayShelf, f.lfPlayShelf);
            expectSameCoefficients (ch.hfPlayShelf, f.hfPlayShelf);
            expectSameCoefficients (ch.hissFilter, f.hissFilter);
        }
        // Base delay, blocker pole and delay length depend on the rate alone, so they come from a
        // separate step that takes no parameters.
        const auto rate = tw::designForRate (c.rate);
        EXPECT_EQ (Access::rate (engine).baseDelay, rate.baseDelay);
        EXPECT_EQ (Access::rate (engine).dcBlockerPole, rate.dcBlockerPole);
        EXPECT_EQ (Access::channel (engine, 0).delayLine.size(), static_cast<size_t> (rate.delayLength));
    }
}

TEST (TapeDesign, SpeedAndFormulaIndicesConvertAsTheParametersCarryThem)
{
    struct Case
    {
        // One raw index is tried as both a speed and a formula. Index 2 means 15 ips, like
        // anything above zero, but the third formula; 7 is clamped to the last formula.
        int index;
        tw::TapeSpeed speed;
        tw::TapeFormula formula;
    };
    const Case cases[] = {
        { -2, tw::TapeSpeed::ips7_5, tw::TapeFormula::classic }, { 0, tw::TapeSpeed::ips7_5, tw::TapeFormula::classic },
        { 1, tw::TapeSpeed::ips15, tw::TapeFormula::hot },       { 2, tw::TapeSpeed::ips15, tw::TapeFormula::modern },
        { 3, tw::TapeSpeed::ips15, tw::TapeFormula::vintage },   { 7, tw::TapeSpeed::ips15, tw::TapeFormula::vintage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (tw::speedOf (c.index), c.speed);
        EXPECT_EQ (tw::formulaOf (c.index), c.formula);
        // Looking up a row by raw index and by the converted value must reach the same entry.
        EXPECT_STREQ (tw::formulaRow (c.index).name, tw::kFormulas[tw::indexOf (c.formula)].name);
        EXPECT_STREQ (tw::speedRow (c.index).name, tw::kSpeeds[tw::indexOf (c.speed)].name);
    }
    // The lookups also accept the enumeration values directly.
    EXPECT_STREQ (tw::speedRow (tw::TapeSpeed::ips7_5).name, "7.5 ips");
    EXPECT_STREQ (tw::formulaRow (tw::TapeFormula::vintage).name, "Vintage");
}
