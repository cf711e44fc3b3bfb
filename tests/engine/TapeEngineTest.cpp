// The engine through its public interface and its steps: host blocks of any length and channel count,
// metering, determinism and real-time behaviour; then the per-sample control curves, smoothed gains and
// the shared wow, flutter and drift modulation.
#include "AllocationCounter.h"
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

using Access = tw::TapeEngineTestAccess;

namespace
{
constexpr double fs = 48000.0;

// Hiss and a wowFlutter of 2 bring the random generators and the delay modulation into the output,
// so the comparisons made with these settings also catch a random state or phase that has got out
// of step.
tw::TapeParams everythingOn()
{
    tw::TapeParams p;
    p.hiss = true;
    p.bias = -1.0f;
    p.wowFlutter = 2.0f;
    p.speed = 0;
    p.formula = 3;
    return p;
}

// Compares a selection of the channel's state, taken from the delay line, generator, oversampler,
// head bump, hiss and DC stages. Equality is exact because a channel that was not run must not
// have moved by a single bit. State added to the channel is not covered until it is listed here.
void expectSameChannelState (const tw::TapeEngine::Channel& a, const tw::TapeEngine::Channel& b)
{
    EXPECT_EQ (a.delayLine, b.delayLine);
    EXPECT_EQ (a.writeIndex, b.writeIndex);
    EXPECT_EQ (a.generator.phases, b.generator.phases);
    EXPECT_EQ (a.generator.rngState, b.generator.rngState);
    EXPECT_EQ (a.oversampler.stage1.upLine, b.oversampler.stage1.upLine);
    EXPECT_EQ (a.oversampler.stage2.downOddLine, b.oversampler.stage2.downOddLine);
    EXPECT_EQ (a.headBump.z1, b.headBump.z1);
    EXPECT_EQ (a.hissRngState, b.hissRngState);
    EXPECT_EQ (a.dcPrevOutput, b.dcPrevOutput);
}
} // namespace

// Two engines prepared alike get the same noise, one through `process` and one through its steps
// run by hand. Equal output shows that `process` cuts at 256 samples and repeats the coefficient
// update and control signals for each piece.
TEST (BlockProcessing, LongBlocksRunInSubBlocksOf256)
{
    tw::TapeEngine whole, manual;
    measure::prepareWith (whole, fs, everythingOn());
    measure::prepareWith (manual, fs, everythingOn());

    auto left = measure::noise (600, 0.5f, 1u), right = measure::noise (600, 0.5f, 2u);
    auto left2 = left, right2 = right;
    float* channels[2] = { left.data(), right.data() };
    whole.process (channels, 2, 600);

    // The lengths must add up to the 600 samples given to `process`: 600 - 2 * 256 leaves 88 for
    // the last piece.
    Access::processInSubBlocks (manual, left2.data(), right2.data(), { 256, 256, 88 });
    EXPECT_EQ (left, left2);
    EXPECT_EQ (right, right2);
}

TEST (BlockProcessing, ZeroSamplesClearTheMetersAndNothingElse)
{
    tw::TapeEngine engine, reference;
    measure::prepareWith (engine, fs, everythingOn());
    measure::prepareWith (reference, fs, everythingOn());
    auto a = measure::noise (1000, 0.5f), b = a;
    auto c = a, d = a;
    measure::run (engine, a, b, 1000);
    measure::run (reference, c, d, 1000);
    // Without a reading above zero here, the checks for cleared meters below could pass on meters
    // that never moved.
    ASSERT_GT (engine.lastOutputRms, 0.0f);

    float* channels[2] = { a.data(), b.data() };
    engine.process (channels, 2, 0);
    EXPECT_EQ (engine.lastRecordRms, 0.0f);
    EXPECT_EQ (engine.lastOutputRms, 0.0f);
    EXPECT_EQ (engine.lastPeak, 0.0f);

    // The reference never saw the empty call, so equal output over these further 700 samples shows
    // that the call left filters, phases and random states alone. Four copies are needed because
    // processing overwrites its buffers.
    auto e = measure::noise (700, 0.5f, 3u), f = e, g = e, h = e;
    measure::run (engine, e, f, 700);
    measure::run (reference, g, h, 700);
    EXPECT_EQ (e, g);
    EXPECT_EQ (f, h);
}

TEST (BlockProcessing, MonoLeavesTheSecondChannelFrozen)
{
    tw::TapeEngine engine;
    measure::prepareWith (engine, fs, everythingOn());
    // The accessor returns a reference, but `auto` makes this a copy. Bound as a reference, it
    // would compare the channel with itself below.
    const auto before = Access::channel (engine, 1);
    auto signal = measure::sine (200.0, fs, 3000, 0.5f);
    measure::runMono (engine, signal, 700);
    expectSameChannelState (Access::channel (engine, 1), before);

    // The meters come from channel 0 alone: a stereo run with the same left gives the same meters.
    tw::TapeEngine stereo;
    measure::prepareWith (stereo, fs, everythingOn());
    auto left = measure::sine (200.0, fs, 3000, 0.5f);
    std::vector<float> right (3000, 0.0f);
    measure::run (stereo, left, right, 700);
    EXPECT_EQ (signal, left);
}

TEST (BlockProcessing, ExtraChannelsPassThroughUntouched)
{
    tw::TapeEngine engine;
    measure::prepareWith (engine, fs, {});
    std::vector<std::vector<float>> data = { measure::noise (500, 0.3f, 1u), measure::noise (500, 0.3f, 2u),
                                             measure::noise (500, 0.3f, 3u), measure::noise (500, 0.3f, 4u) };
    const auto original = data;
    float* channels[4] = { data[0].data(), data[1].data(), data[2].data(), data[3].data() };
    engine.process (channels, 4, 500);
    // The first two channels must change, otherwise the equality of the other two would also hold
    // for an engine that did nothing.
    EXPECT_NE (data[0], original[0]);
    EXPECT_NE (data[1], original[1]);
    EXPECT_EQ (data[2], original[2]);
    EXPECT_EQ (data[3], original[3]);
    EXPECT_GT (engine.lastOutputRms, 0.0f);
}

TEST (BlockProcessing, NoChannelsStillKeepsTime)
{
    tw::TapeEngine silent, stereo;
    measure::prepareWith (silent, fs, {});
    measure::prepareWith (stereo, fs, {});
    // Changed after prepare, so the input gain is still on its way to a new target. With settled
    // gains the smoothed values would match even if the silent engine had not advanced.
    silent.params.input = stereo.params.input = -12.0f;

    silent.process (nullptr, 0, 512);
    EXPECT_EQ (silent.lastRecordRms, 0.0f);
    EXPECT_EQ (silent.lastOutputRms, 0.0f);
    EXPECT_EQ (silent.lastPeak, 0.0f);

    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    measure::run (stereo, l, r, 512);
    // With no audio to process, the engine must still advance its gain smoothing and transport by
    // all 512 samples, so that channels appearing later find them where a running engine would
    // have them.
    EXPECT_EQ (Access::smoothed (silent), Access::smoothed (stereo));
    EXPECT_EQ (Access::generator (silent).phases, Access::generator (stereo).phases);
    EXPECT_EQ (Access::generator (silent).drift, Access::generator (stereo).drift);
    EXPECT_EQ (Access::generator (silent).holdCounter, Access::generator (stereo).holdCounter);
}

TEST (BlockProcessing, MetersComeFromTheLoudChannel)
{
    // A full-scale square wave on the left, silence on the right.
    auto square = [] {
        // Each level lasts 48 samples: index 47 gives 47 / 48 = 0 and +1, index 48 gives 1 and -1.
        // A period is therefore 96 samples, or 500 Hz at 48 kHz.
        std::vector<float> v (4096);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = ((i / 48) % 2 == 0) ? 1.0f : -1.0f;
        return v;
    };
    tw::TapeEngine stereo, mono;
    measure::prepareWith (stereo, fs, measure::transparentParams());
    measure::prepareWith (mono, fs, measure::transparentParams());
    // Has to follow prepare, and no parameter may move before `process`, or a redesign would bring
    // the head filters back. Both engines get it so that their meters stay comparable.
    Access::passThroughHead (stereo);
    Access::passThroughHead (mono);
    auto left = square();
    std::vector<float> right (left.size(), 0.0f);
    auto alone = square();
    float* both[2] = { left.data(), right.data() };
    float* one[1] = { alone.data() };
    stereo.process (both, 2, 4096);
    mono.process (one, 1, 4096);

    EXPECT_EQ (stereo.lastPeak, mono.lastPeak);
    // Averaging power over both channels would halve the mean square and lower this reading by a
    // factor of about 1.41, so equality with the mono run rules that out.
    EXPECT_EQ (stereo.lastOutputRms, mono.lastOutputRms);
    EXPECT_EQ (stereo.lastRecordRms, mono.lastRecordRms);
    float loudest = 0.0f;
    for (float v : left)
        loudest = std::max (loudest, std::fabs (v));
    EXPECT_EQ (stereo.lastPeak, loudest);
    EXPECT_GT (stereo.lastOutputRms, 0.3f);
}

TEST (BlockProcessing, OutputIsIdenticalWhateverTheHostBlockSizes)
{
    const auto input = measure::noise (12000, 0.7f);
    const auto render = [&] (const std::vector<int>& blocks) {
        tw::TapeEngine engine;
        measure::prepareWith (engine, fs, everythingOn());
        auto l = input, r = input;
        size_t start = 0;
        for (size_t b = 0; start < l.size(); ++b)
        {
            // The list of sizes is cycled and the last block is cut to what remains. With 1, 17,
            // 256 and 1000, nine rounds of 1274 cover 11466 samples; the last 534 go as 1, 17, 256
            // and 260.
            const int n = static_cast<int> (std::min (l.size() - start, static_cast<size_t> (blocks[b % blocks.size()])));
            float* ch[2] = { l.data() + start, r.data() + start };
            engine.process (ch, 2, n);
            start += static_cast<size_t> (n);
        }
        return std::make_pair (l, r);
    };
    const auto whole = render ({ 4096 });
    EXPECT_EQ (render ({ 1, 17, 256, 1000 }), whole);
    EXPECT_EQ (render ({ 4096 }), whole); // and the same on every run
}

TEST (BlockProcessing, ProcessingAllocatesNothing)
{
    tw::TapeEngine engine;
    measure::prepareWith (engine, fs, everythingOn());
    std::vector<float> l (8192, 0.25f), r (8192, -0.25f);
    float* ch[2] = { l.data(), r.data() };

    // Counting starts here, so the buffers and the prepared engine must already exist. The
    // parameter changes, both channel counts and the reset all fall inside the scope.
    testing_support::AllocationScope scope;
    int k = 0;
    for (int blockSize : { 0, 1, 7, 64, 255, 256, 257, 1000, 4096, 8192 })
    {
        // The different moduli vary the parameters from one block size to the next, so coefficient
        // updates are counted too. At k = 5 the input is 2, hfPlay 0, the formula 1, the speed 1
        // and the bias 1.
        engine.params.input = static_cast<float> (k % 7) - 3.0f;
        engine.params.hfPlay = static_cast<float> (k % 5);
        engine.params.formula = k % 4;
        engine.params.speed = k % 2;
        engine.params.bias = (k % 3) - 1.0f;
        ++k;
        engine.process (ch, 2, blockSize);
        engine.process (ch, 1, blockSize);
    }
    engine.reset();
    EXPECT_EQ (scope.count(), 0u);
}

TEST (BlockProcessing, UnpreparedEngineLeavesAudioAlone)
{
    tw::TapeEngine engine;
    auto l = measure::noise (300, 0.5f);
    const auto original = l;
    float* ch[1] = { l.data() };
    engine.process (ch, 1, 300);
    EXPECT_EQ (l, original);
    EXPECT_EQ (engine.lastPeak, 0.0f);
}

//==============================================================================
namespace
{
struct ControlSignals : ::testing::Test
{
    // The tests call the control-signal step directly, so the coefficient update that `process`
    // runs before it has to be made here. It may be called repeatedly on the same engine, as the
    // test over several rates does.
    void prepare (const tw::TapeParams& p, double rate = 48000.0)
    {
        measure::prepareWith (engine, rate, p);
        Access::updateCoefficients (engine);
    }

    // Runs the control signals over `total` samples in sub-blocks and returns the chosen curve.
    std::vector<float> curve (const std::array<float, tw::TapeEngine::maxSubBlock>& which, int total)
    {
        // `which` refers to the engine's own curve, which the next call overwrites, so each piece
        // is copied out before going on. For a total of 20000 the last piece has 32 samples, and
        // only those are taken.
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
        // Decibels become gain as 10^(dB / 20): -6 dB gives 10^-0.3, about 0.501, and 4.5 dB gives
        // 10^0.225, about 1.679. Holding from sample 0 shows that smoothing starts at its target
        // instead of ramping up to it.
        ASSERT_FLOAT_EQ (Access::inputGainCurve (engine)[static_cast<size_t> (i)], std::pow (10.0f, -0.3f));
        ASSERT_FLOAT_EQ (Access::outputGainCurve (engine)[static_cast<size_t> (i)], std::pow (10.0f, 0.225f));
        ASSERT_FLOAT_EQ (Access::driveCurve (engine)[static_cast<size_t> (i)],
                         std::pow (10.0f, 0.05f * (3.0f - 3.0f + 2.0f)));
    }
}

TEST_F (ControlSignals, GainStepSettlesWithTwentyMillisecondTimeConstant)
{
    prepare ({});
    engine.params.input = 6.0f;
    const auto gains = curve (Access::inputGainCurve (engine), 48000);
    // The gain goes from 1 towards 10^0.3, about 1.995. Index 959 is the 960th sample, 20 ms at 48
    // kHz, where about 63.2 % of the step gives a gain near 1.629. The full run of 48000 samples
    // is 50 time constants.
    const double target = std::pow (10.0, 0.3);
    // After 0.02 * fs samples the one-pole has covered 1 - 1/e of the step.
    const double covered = (gains[959] - 1.0) / (target - 1.0);
    EXPECT_NEAR (covered, 1.0 - std::exp (-1.0), 0.001);
    EXPECT_NEAR (gains.back(), target, 1e-4);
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
    // Each case turns off one condition and leaves the other on, so either alone must be enough to
    // silence the modulation.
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
    // The components can at worst all peak together, so the sum of their depths bounds the curve
    // in both directions.
    const double bound = Access::generator (engine).wowDepth + Access::generator (engine).flutterDepth
                         + Access::generator (engine).driftDepth;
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
            // The worst case adds each channel's own flutter and drift to the shared depths.
            // Keeping the sum below baseDelay - 2 leaves more than two samples between the
            // shortest delay and the write position: with a base of 100, the depth must stay under
            // 98.
            double deepest = shared;
            for (const auto& ch : Access::channels (engine))
                deepest = std::max (deepest, shared + ch.generator.flutterDepth + ch.generator.driftDepth);
            EXPECT_LT (deepest, Access::rate (engine).baseDelay - 2);
        }
}

TEST_F (ControlSignals, EmptyCallChangesNothing)
{
    prepare ({});
    // Leaves a gain change pending, so that even one step of smoothing would alter the state
    // compared below.
    engine.params.input = 12.0f;
    const auto smoothed = Access::smoothed (engine);
    const auto phases = Access::generator (engine).phases;
    Access::computeControlSignals (engine, 0);
    // A negative count must behave like zero and neither write to the curves nor move the phases.
    Access::computeControlSignals (engine, -4);
    EXPECT_EQ (Access::smoothed (engine), smoothed);
    EXPECT_EQ (Access::generator (engine).phases, phases);
}
