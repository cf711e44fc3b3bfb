// The processor's fixed answers, its buses, the engine snapshot it builds, the latency it reports
// and its block callback with the meter values it publishes.
#include "../engine/TapeEngineTestAccess.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plugin_test;

namespace
{
using Set = juce::AudioChannelSet;

// These answers do not depend on preparation: the processor is asked right after construction,
// before prepareToPlay.
TEST (ProcessorIdentity, FixedAnswersToTheHost)
{
    TapewellProcessor processor;
    EXPECT_EQ (processor.getName(), "VARNELO");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // One program and not zero, since some hosts cope badly with a plug-in that reports none.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    // Index 3 is beyond the only program. Selecting it and renaming program 0 must both be ignored
    // without changing what the host reads back.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_TRUE (processor.hasEditor());
}

TEST (ProcessorIdentity, OneStereoInputAndOutputBus)
{
    TapewellProcessor processor;
    // Asserted because the bus pointers below are used without a null check.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

TEST (ProcessorIdentity, AcceptsOnlyMatchingMonoOrStereo)
{
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Equal sets on both sides are necessary but not enough: 5.1 to 5.1 and quadraphonic to
    // quadraphonic match and are still refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    TapewellProcessor processor;
    for (const auto& c : cases)
    {
        // Built anew for each case, since add appends to the bus lists and an earlier pair would
        // otherwise stay in front.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    // A layout without buses reads as disabled sets.
    juce::AudioProcessor::BusesLayout noBuses;
    // Both sides read as disabled here and so are equal; a check that only compared input with
    // output would accept this layout.
    EXPECT_FALSE (processor.isBusesLayoutSupported (noBuses));
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInputBus));
    juce::AudioProcessor::BusesLayout noOutputBus;
    noOutputBus.inputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noOutputBus));
}

TEST (ReadParams, ConvertsEveryRawValue)
{
    TapewellProcessor processor;
    // The defaults live in two places, the parameter table and the engine's own parameter struct.
    // A processor nobody has touched must give the engine the same values the engine would assume
    // by itself.
    const auto defaults = processor.readParams();
    const tw::TapeParams engineDefaults;
    EXPECT_EQ (defaults.input, engineDefaults.input);
    EXPECT_EQ (defaults.speed, engineDefaults.speed);
    EXPECT_EQ (defaults.formula, engineDefaults.formula);
    EXPECT_EQ (defaults.transport, engineDefaults.transport);
    EXPECT_EQ (defaults.wowFlutter, engineDefaults.wowFlutter);
    EXPECT_EQ (defaults.hiss, engineDefaults.hiss);
    EXPECT_EQ (defaults.trueStereo, engineDefaults.trueStereo);

    // Values away from the defaults reveal a field that readParams leaves unfilled: speed, for
    // example, moves from 1 to 0 and formula from 0 to 2.
    setAll (processor, kNonDefaults);
    const auto p = processor.readParams();
    const auto& set = kNonDefaults;
    EXPECT_FLOAT_EQ (p.input, set.at ("input"));
    EXPECT_FLOAT_EQ (p.recLevel, set.at ("recLevel"));
    EXPECT_FLOAT_EQ (p.bias, set.at ("bias"));
    EXPECT_EQ (p.speed, static_cast<int> (set.at ("speed")));
    EXPECT_EQ (p.formula, static_cast<int> (set.at ("formula")));
    EXPECT_FLOAT_EQ (p.hfRec, set.at ("hfRec"));
    EXPECT_FLOAT_EQ (p.hfPlay, set.at ("hfPlay"));
    EXPECT_FLOAT_EQ (p.lfPlay, set.at ("lfPlay"));
    // Switches are floats on the parameter side and bools in the snapshot, so the expected value
    // is reduced to a bool first.
    EXPECT_EQ (p.transport, set.at ("transport") == 1.0f);
    EXPECT_FLOAT_EQ (p.wowFlutter, set.at ("wowFlutter"));
    EXPECT_EQ (p.hiss, set.at ("hiss") == 1.0f);
    EXPECT_EQ (p.trueStereo, set.at ("trueStereo") == 1.0f);
    EXPECT_FLOAT_EQ (p.output, set.at ("output"));
}

// The raw values are whole numbers in practice; anything else written into the atomics rounds to
// the nearest index with halves to even, and switches read "on" only above one half.
TEST (ReadParams, ChoicesRoundHalfToEvenAndSwitchesThresholdAtOneHalf)
{
    struct Case
    {
        float raw;
        int index;
        bool on;
    };
    // 0.5 and 2.5 go down to the even neighbours 0 and 2, while 1.5 and 3.5 go up to 2 and 4.
    // Rounding does not limit the result to the choice list, as -2 and 4 show. A NaN gives index 0
    // and a switch that is off.
    const Case cases[] = {
        { 0.0f, 0, false },  { 0.49f, 0, false },  { 0.5f, 0, false },
        { 0.51f, 1, true },  { 1.0f, 1, true },    { 1.5f, 2, true },
        { 2.5f, 2, true },   { 2.6f, 3, true },    { 3.5f, 4, true },
        { -0.5f, 0, false }, { -1.5f, -2, false }, { std::numeric_limits<float>::quiet_NaN(), 0, false },
    };
    TapewellProcessor processor;
    for (const auto& c : cases)
    {
        // Written straight into the atomics, because setting the parameters would snap the values
        // first and a raw 2.5 would never reach readParams.
        processor.parameters.getRawParameterValue ("speed")->store (c.raw);
        processor.parameters.getRawParameterValue ("formula")->store (c.raw);
        processor.parameters.getRawParameterValue ("hiss")->store (c.raw);
        processor.parameters.getRawParameterValue ("transport")->store (c.raw);
        const auto p = processor.readParams();
        EXPECT_EQ (p.speed, c.index) << c.raw;
        EXPECT_EQ (p.formula, c.index) << c.raw;
        EXPECT_EQ (p.hiss, c.on) << c.raw;
        EXPECT_EQ (p.transport, c.on) << c.raw;
    }
}

TEST (Latency, DelayLineRestPlusOversamplerAtCommonRates)
{
    struct Case
    {
        double rate;
        int latency;
    };
    // Not proportional to the rate: the figures fit a fixed 60 samples plus 31 for every 48000 Hz.
    // That gives 60 + 31 = 91 at 48000, 60 + 62 = 122 at 96000 and 60 + 124 = 184 at 192000.
    const Case cases[] = { { 44100.0, 88 }, { 48000.0, 91 }, { 88200.0, 117 }, { 96000.0, 122 }, { 192000.0, 184 } };

    // Kept across all rates, next to a fresh processor for each one, so anything left over from an
    // earlier preparation would show as a different latency.
    TapewellProcessor reprepared;
    for (const auto& c : cases)
    {
        TapewellProcessor fresh;
        fresh.prepareToPlay (c.rate, 512);
        EXPECT_EQ (fresh.getLatencySamples(), c.latency) << c.rate;

        // Half the block size of the fresh processor, with the same latency expected: the block
        // size must not enter into it.
        reprepared.prepareToPlay (c.rate, 256);
        EXPECT_EQ (reprepared.getLatencySamples(), c.latency) << "re-prepared at " << c.rate;
        EXPECT_EQ (reprepared.engine.sampleRate, c.rate);
    }
}

// Preparation starts the engine from the current settings: the smoothed gains sit at the targets
// the parameters ask for, so the first block has no gain ramp.
TEST (Latency, PreparationStartsFromTheCurrentParameters)
{
    TapewellProcessor processor;
    // Both values have to be set before prepareToPlay, which is the moment the engine takes its
    // starting point from them.
    setPlain (processor, "input", -6.0f);
    setPlain (processor, "formula", 3.0f);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FLOAT_EQ (processor.engine.params.input, -6.0f);
    EXPECT_EQ (processor.engine.params.formula, 3);
    // -6 dB is a gain of 10^(-0.3), about 0.501. A smoother still resting at 1.0 would ramp down
    // audibly through the first block.
    EXPECT_NEAR (tw::TapeEngineTestAccess::smoothed (processor.engine)[tw::TapeEngine::inputGain],
                 std::pow (10.0f, -6.0f / 20.0f), 1.0e-6f);
}

class ProcessBlockTest : public testing::Test
{
protected:
    // GoogleTest calls this before each test. Without it the processor would only publish zeros,
    // as ProcessBlockUnprepared shows.
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    void run (juce::AudioBuffer<float>& buffer) { process (processor, buffer); }

    TapewellProcessor processor;
};

TEST_F (ProcessBlockTest, PublishesLevelsAndCountsBlocks)
{
    // Preparation alone must not count as a block or publish any level.
    EXPECT_EQ (processor.blockCounter.load(), 0);
    EXPECT_EQ (processor.recordLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);

    for (int block = 1; block <= 5; ++block)
    {
        auto buffer = testSignal (2, 512, 0.5f, static_cast<std::uint32_t> (block));
        run (buffer);
        EXPECT_EQ (processor.blockCounter.load(), block);
        // Exactly equal, because the processor passes on the engine's own reading of the latest
        // block and does not measure again.
        EXPECT_EQ (processor.recordLevel.load(), processor.engine.lastRecordRms);
        EXPECT_EQ (processor.outputLevel.load(), processor.engine.lastOutputRms);
    }
    // The equalities above would also hold if both sides stayed at zero; this shows that a signal
    // really was measured.
    EXPECT_GT (processor.recordLevel.load(), 0.01f);
    EXPECT_GT (processor.outputLevel.load(), 0.01f);
    // A peak is never below the RMS level of the same samples, and it is above it for anything but
    // a signal of constant magnitude.
    EXPECT_GT (processor.outputPeak.load(), processor.outputLevel.load());
}

TEST_F (ProcessBlockTest, EmptyBlockZeroesLevelsKeepsPeakAndAdvancesCounter)
{
    auto loud = testSignal (2, 512, 0.5f);
    run (loud);
    const float peak = processor.outputPeak.load();
    // Guards the checks below: levels that were zero already would prove nothing about the empty
    // block.
    ASSERT_GT (peak, 0.0f);
    ASSERT_GT (processor.outputLevel.load(), 0.0f);

    // Two channels of no samples, as hosts may send to pass on parameter changes without audio.
    juce::AudioBuffer<float> empty (2, 0);
    run (empty);
    EXPECT_EQ (processor.recordLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
    // The level describes the latest block, but the peak belongs to the reader and stays until it
    // is taken.
    EXPECT_EQ (processor.outputPeak.load(), peak);
    EXPECT_EQ (processor.blockCounter.load(), 2);
}

TEST_F (ProcessBlockTest, PeakOnlyGrowsUntilTheReaderTakesIt)
{
    auto loud = testSignal (2, 512, 0.8f);
    run (loud);
    const float loudPeak = processor.outputPeak.load();

    auto quiet = testSignal (2, 512, 0.05f, 7);
    run (quiet);
    // The engine's own peak covers only its latest block and has dropped, so the value still
    // published must come from the processor keeping the larger of the two.
    EXPECT_LT (processor.engine.lastPeak, loudPeak);
    EXPECT_EQ (processor.outputPeak.load(), loudPeak);

    // Reading and resetting happen in one atomic step, so a peak published between a separate load
    // and store could not be lost. From here the maximum starts again at zero.
    EXPECT_EQ (processor.outputPeak.exchange (0.0f), loudPeak);
    auto quietAgain = testSignal (2, 512, 0.05f, 8);
    run (quietAgain);
    EXPECT_EQ (processor.outputPeak.load(), processor.engine.lastPeak);
    EXPECT_GT (processor.outputPeak.load(), 0.0f);
    EXPECT_LT (processor.outputPeak.load(), loudPeak);
}

// A mono host runs channel 0 exactly as a stereo host runs the left channel: the levels come from
// that channel alone.
TEST (ProcessBlockMono, ProcessesChannelZeroOnly)
{
    TapewellProcessor mono;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::mono());
    layout.outputBuses.add (Set::mono());
    // If the layout were refused the processor would stay stereo and the comparison would say
    // nothing about mono.
    ASSERT_TRUE (mono.setBusesLayout (layout));
    mono.prepareToPlay (48000.0, 512);

    TapewellProcessor stereo;
    stereo.prepareToPlay (48000.0, 512);

    // Several blocks in a row, so that state carried from one block to the next is compared too.
    for (int block = 0; block < 4; ++block)
    {
        auto signal = testSignal (1, 512, 0.5f, static_cast<std::uint32_t> (block + 1));
        juce::AudioBuffer<float> monoBuffer (signal);
        juce::AudioBuffer<float> stereoBuffer (2, 512);
        stereoBuffer.copyFrom (0, 0, signal, 0, 0, 512);
        // A newly allocated AudioBuffer has undefined contents, so the right channel must be
        // silenced explicitly.
        stereoBuffer.clear (1, 0, 512);

        process (mono, monoBuffer);
        process (stereo, stereoBuffer);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i))
                << "block " << block << " sample " << i;
        // The stereo run has a silent right channel. Averaging it in would lower its levels below
        // the mono ones.
        EXPECT_EQ (mono.recordLevel.load(), stereo.recordLevel.load());
        EXPECT_EQ (mono.outputLevel.load(), stereo.outputLevel.load());
        EXPECT_GT (mono.outputLevel.load(), 0.01f);
    }
}

// Output channels without an input carry whatever the host left in them and are cleared before the
// engine runs. Our own layouts never have such channels, so a processor that accepts any layout
// stands in for a host that forces mono in, stereo out.
TEST (ProcessBlockChannels, OutputChannelsWithoutInputAreCleared)
{
    // Only the layout check is replaced; everything else is the real processor.
    struct AnyLayout : TapewellProcessor
    {
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };
    AnyLayout processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::mono());
    layout.outputBuses.add (Set::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 256);

    // Both channels are filled, so channel 1 enters with a signal that would reach the output if
    // it were not cleared.
    auto buffer = testSignal (2, 256, 0.5f);
    process (processor, buffer);
    // Channel 1 entered the engine silent: only what the tape makes of silence remains there.
    EXPECT_LT (buffer.getMagnitude (1, 0, 256), 1.0e-3f);
    // Channel 0 still carries the signal, which rules out that the whole buffer was cleared.
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.05f);
}

TEST (ProcessBlockLength, LongBlocksEqualShortOnes)
{
    const int total = 4096;
    auto signal = testSignal (2, total, 0.6f, 3);

    struct Case
    {
        const char* name;
        std::vector<int> blocks;
    };
    // Each list adds up to 4096 samples. The uneven one has a single sample, lengths on either
    // side of 256, an empty block, and two blocks longer than the 512 prepared for.
    const Case cases[] = {
        { "one block of 4096 after preparing for 512", { 4096 } },
        { "blocks of 512", std::vector<int> (8, 512) },
        { "uneven blocks", { 1, 255, 256, 257, 100, 1000, 0, 2227 } },
    };

    // Filled in the order of cases, so an index here also finds the name of the case.
    std::vector<juce::AudioBuffer<float>> outputs;
    for (const auto& c : cases)
    {
        TapewellProcessor processor;
        // Hiss is on so that the noise, too, must depend only on the samples elapsed and not on
        // how they are divided into blocks.
        setAll (processor, { { "input", 6.0f }, { "hiss", 1.0f }, { "formula", 1.0f } });
        processor.prepareToPlay (48000.0, 512);

        // Processing overwrites its buffer, so each case works on its own copy of the same input.
        juce::AudioBuffer<float> out (signal);
        int start = 0;
        for (int length : c.blocks)
        {
            // A window onto out and not a copy: the result lands in place at the right offset, and
            // out ends up holding the whole run.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, length);
            process (processor, view);
            start += length;
        }
        ASSERT_EQ (start, total) << c.name;
        // The empty block counts as well, so the uneven case ends at 8.
        EXPECT_EQ (processor.blockCounter.load(), static_cast<int> (c.blocks.size())) << c.name;
        outputs.push_back (out);
    }

    // The single long block at index 0 is the reference, and every sample of the others must equal
    // it exactly.
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (outputs[k].getSample (channel, i), outputs[0].getSample (channel, i))
                    << cases[k].name << ", channel " << channel << ", sample " << i;
}

TEST (ProcessBlockUnprepared, PublishesZerosAndStillCounts)
{
    // prepareToPlay is left out on purpose; a block arriving too early must be survived and still
    // be counted.
    TapewellProcessor processor;
    auto buffer = testSignal (2, 128, 0.5f);
    process (processor, buffer);
    EXPECT_EQ (processor.blockCounter.load(), 1);
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);
}
} // namespace
