// The state between blocks (EngineState.h, ChannelState.h) through the engine: preparation for a
// sample rate, reset, and when the engine redesigns (the design itself: TapeDesignTest).
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

using Access = tw::TapeEngineTestAccess;

// One engine per rate: the delay helpers, the prepared engine state and both parts of the latency
// must agree, so a changed delay rule has to be reflected in this table as well.
TEST (TapeEnginePrepare, DelayAndDelayLineFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int baseDelay;
        // A power of two in each row, because the mask below wraps an index with a bitwise AND:
        // length 128 gives mask 127, so position 128 lands on 0 again.
        size_t lineLength;
    };
    const Case cases[] = {
        { 22050, 19, 64 },  { 44100, 33, 128 }, { 48000, 36, 128 },
        { 88200, 62, 256 }, { 96000, 67, 256 }, { 192000, 129, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        tw::TapeEngine engine;
        engine.prepare (c.rate);
        EXPECT_EQ (Access::rate (engine).baseDelay, c.baseDelay);
        EXPECT_EQ (tw::baseDelayFor (c.rate), c.baseDelay);
        // The latency is the rest delay plus a constant 55 samples that does not scale with the
        // rate: 36 + 55 = 91 at 48 kHz.
        EXPECT_EQ (tw::engineLatencySamples (c.rate), c.baseDelay + 55);
        for (const auto& ch : Access::channels (engine))
        {
            EXPECT_EQ (ch.delayLine.size(), c.lineLength);
            EXPECT_EQ (ch.delayMask, static_cast<int> (c.lineLength) - 1);
        }
        // Preparing computes no coefficients; it leaves them marked invalid, and the next
        // updateCoefficients call designs them.
        EXPECT_FALSE (Access::coefficientsValid (engine));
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
    // A row expecting a redesign must move its parameter away from the default, or nothing changes
    // and the row fails. The 5e-7 step shows that the comparison has a tolerance; steps of 0.1 in
    // hfPlay and 0.01 in bias lie beyond theirs.
    const Case cases[] = {
        { "input", [] (tw::TapeParams& p) { p.input = 12.0f; }, false },
        { "recLevel", [] (tw::TapeParams& p) { p.recLevel = -6.0f; }, false },
        { "output", [] (tw::TapeParams& p) { p.output = 3.0f; }, false },
        { "transport", [] (tw::TapeParams& p) { p.transport = false; }, false },
        { "hiss", [] (tw::TapeParams& p) { p.hiss = true; }, false },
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
        // Settles the design first. Straight after prepare it is invalid, so the later update
        // would recompute in every row, including those that expect no redesign.
        Access::updateCoefficients (engine);
        ASSERT_TRUE (Access::coefficientsValid (engine));
        Access::markDesign (engine, sentinel, 7.0f);

        c.change (engine.params);
        Access::updateCoefficients (engine);
        // Comparing two booleans checks both directions at once: the marker must be gone if a
        // redesign is due and intact if not.
        EXPECT_EQ (Access::channel (engine, 1).hfPlayShelf.b0 != sentinel, c.redesigns);
        EXPECT_EQ (Access::design (engine).saturation.exponent != 7.0f, c.redesigns);
    }
}

// Runs the engine until its state is dirty, snapshots what must survive, resets, then checks both
// groups.
TEST (TapeEnginePrepare, ResetClearsSignalStateButKeepsCoefficientsAndRandomState)
{
    tw::TapeEngine engine;
    engine.prepare (48000);
    // Hysteresis moves only with negative bias; without it the hysteron check below would pass on
    // values that were never touched.
    engine.params.bias = -1.0f;
    engine.params.hiss = true;
    auto left = measure::noise (3000, 0.9f);
    auto right = measure::noise (3000, 0.9f, 7u);
    measure::run (engine, left, right, 512);

    // These are copies, not references, so they still hold the values from before the reset.
    const auto coefficients = Access::channel (engine, 0).headBump;
    const auto rng = Access::generator (engine).rngState;
    const auto hissRng = Access::channel (engine, 1).hissRngState;
    // Set after the last block, so the gain smoother has not seen it: 6 dB is 10^(6/20) = 1.99526,
    // which reset must reach without a ramp.
    engine.params.input = 6.0f;
    engine.reset();

    EXPECT_EQ (Access::generator (engine).phases[0], 0.0);
    // The second phase restarts at its own offset, not at zero.
    EXPECT_EQ (Access::generator (engine).phases[1], 1.3);
    EXPECT_EQ (Access::generator (engine).holdCounter, 0);
    // Reset lets the random sequences run on; only a new prepare restarts them, as the next test
    // shows.
    EXPECT_EQ (Access::generator (engine).rngState, rng);
    EXPECT_EQ (Access::channel (engine, 1).hissRngState, hissRng);
    EXPECT_EQ (Access::channel (engine, 0).headBump.b0, coefficients.b0);
    EXPECT_NEAR (Access::smoothed (engine)[tw::TapeEngine::inputGain], 1.99526, 1e-5); // straight to the target
    for (const auto& ch : Access::channels (engine))
    {
        EXPECT_EQ (ch.writeIndex, 0);
        EXPECT_TRUE (std::all_of (ch.delayLine.begin(), ch.delayLine.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_EQ (ch.headBump.z1, 0.0);
        EXPECT_EQ (ch.recordEmphasis.z2, 0.0);
        EXPECT_EQ (ch.hysterons[2], 0.0f);
        EXPECT_EQ (ch.dcPrevOutput, 0.0f);
        // Old samples left in any of these filter lines would sound after the reset, so both
        // stages are searched in full.
        for (const auto* stage : { &ch.oversampler.stage1, &ch.oversampler.stage2 })
            for (const auto* line : { &stage->upLine, &stage->downEvenLine, &stage->downOddLine })
                EXPECT_TRUE (std::all_of (line->begin(), line->end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (TapeEnginePrepare, ASecondPrepareRestartsTheRandomSequences)
{
    tw::TapeParams p;
    p.hiss = true;
    const auto render = [&p] (tw::TapeEngine& engine) {
        measure::prepareWith (engine, 44100, p);
        // With silent input, the output comes from the engine's own hiss, so equal renders require
        // equal random sequences.
        std::vector<float> l (4000, 0.0f), r (4000, 0.0f);
        measure::run (engine, l, r, 300);
        return l;
    };
    // Both renders share one engine on purpose: the second starts from the state the first left
    // behind, which a fresh engine would hide.
    tw::TapeEngine engine;
    const auto first = render (engine);
    const auto second = render (engine);
    EXPECT_EQ (first, second);
}
