// The built LV2 plug-in as hosts drive it, through lilv: it processes exactly as the VST3 processor's
// path (the engine and the latency-aligned bypass on whole host blocks) for any block length; host
// bypass is the input delayed by the reported latency, from the first sample when the host sets it
// before (re-)activating, and a later switch fades over 10 ms without a step; every rate from
// 8 to 384 kHz runs and reports its latency, other rates are refused; ports connected late or in any
// order, activation repeated and controls that are no numbers change nothing they should not; the
// meters follow the record level; and run() never allocates.
#include "AllocationCounter.h"
#include "Lv2Signals.h"
#include "Lv2TestHost.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace lv2test;

namespace
{
// The RMS of samples [begin, end).
double rms (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double power = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        power += static_cast<double> (x[i]) * x[i];
    return std::sqrt (power / static_cast<double> (end - begin));
}

class Lv2Instance : public ::testing::Test
{
protected:
    World world;
};

// Runs `input` through the plug-in in the given blocks, with bypass switched by `bypassedAt` before
// each block (by the start sample), and through the reference with the same blocks and switching.
template <typename BypassAt>
std::pair<Audio, Audio> throughBoth (const World& world, const tw::lv2::Variant& v, double rate, const Audio& input,
                                     const tw::ParameterValues& values, const std::vector<std::uint32_t>& blocks,
                                     BypassAt bypassedAt)
{
    Instance instance (world, v, rate);
    EXPECT_TRUE (instance.valid());
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        instance.control (static_cast<std::uint32_t> (i)) = values[i];
    instance.control (tw::lv2::kEnabled) = bypassedAt (0) ? 0.0f : 1.0f;
    instance.connectControls();
    instance.activate();

    Reference reference (rate, values);
    Audio lv2 = input, expected = input;
    std::size_t next = 0;
    for (std::size_t start = 0; start < input[0].size();)
    {
        const auto n = static_cast<std::uint32_t> (
            std::min<std::size_t> (blocks[next++ % blocks.size()], input[0].size() - start));
        const bool bypassed = bypassedAt (start);
        instance.control (tw::lv2::kEnabled) = bypassed ? 0.0f : 1.0f;
        instance.runInPlace (lv2, start, n);
        reference.process (expected, start, static_cast<int> (n), values, bypassed);
        start += n;
    }
    return { lv2, expected };
}

tw::ParameterValues moved()
{
    auto values = tw::defaultParameterValues();
    values[tw::kInput] = 4.0f;
    values[tw::kFormula] = 3.0f;
    values[tw::kSpeed] = 0.0f;
    values[tw::kHiss] = 1.0f;
    return values;
}
} // namespace

TEST_F (Lv2Instance, ProcessesAsTheVst3PathForAnyBlockLengthWithBypassSwitching)
{
    struct Case
    {
        const char* name;
        const tw::lv2::Variant& variant;
        double rate;
        std::vector<std::uint32_t> blocks;
        std::size_t bypassPeriod; // bypass toggles every this many samples; 0 = never bypassed
    };
    const Case cases[] = {
        { "stereo, ragged blocks", tw::lv2::kStereo, 48000.0, kRaggedBlocks, 0 },
        { "stereo, one block of 300000 samples", tw::lv2::kStereo, 48000.0, { 300000 }, 0 },
        { "stereo, ragged blocks, bypass every 4096", tw::lv2::kStereo, 44100.0, kRaggedBlocks, 4096 },
        { "stereo, long blocks, bypass every 20000", tw::lv2::kStereo, 96000.0, { 65536, 100000, 3 }, 20000 },
        { "mono, ragged blocks, bypass every 3000", tw::lv2::kMono, 48000.0, kRaggedBlocks, 3000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = noise (c.variant.channels, c.rate, 300000.0 / c.rate);
        const auto [lv2, expected] = throughBoth (
            world, c.variant, c.rate, input, moved(), c.blocks,
            [&] (std::size_t start) { return c.bypassPeriod > 0 && (start / c.bypassPeriod) % 2 == 1; });
        for (std::size_t ch = 0; ch < input.size(); ++ch)
        {
            const auto d = compare (lv2[ch], expected[ch]);
            EXPECT_EQ (d.count, 0) << "channel " << ch << ", first at " << d.first;
        }
    }
}

TEST_F (Lv2Instance, BypassIsTheInputDelayedByTheReportedLatencyFromTheFirstSample)
{
    // The host sets `enabled` before activating, and again before each re-activation. Bypassed, the
    // output is the input delayed by the latency from the first sample on, with no fade in from the
    // processed sound; processed, it is what a fresh instance that was never bypassed plays, whatever
    // state the instance was in before.
    const bool runs[] = { true, true, false, true, false }; // bypassed or not, activation by activation
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto* v : { &tw::lv2::kStereo, &tw::lv2::kMono })
        {
            SCOPED_TRACE (std::to_string (rate) + (v->channels == 2 ? " stereo" : " mono"));
            const Audio input = noise (v->channels, rate, 0.2);
            Audio neverBypassed = input;
            {
                Instance fresh (world, *v, rate);
                fresh.connectControls();
                fresh.activate();
                processInBlocks (fresh, neverBypassed, kRaggedBlocks);
            }

            Instance instance (world, *v, rate);
            ASSERT_TRUE (instance.valid());
            instance.connectControls();
            for (std::size_t round = 0; round < std::size (runs); ++round)
            {
                SCOPED_TRACE (testing::Message()
                              << "activation " << round << (runs[round] ? ", bypassed" : ", processed"));
                instance.control (tw::lv2::kEnabled) = runs[round] ? 0.0f : 1.0f;
                instance.activate();
                Audio audio = input;
                processInBlocks (instance, audio, kRaggedBlocks);
                instance.deactivate();
                const auto latency = static_cast<std::size_t> (instance.latency());
                EXPECT_EQ (latency, static_cast<std::size_t> (tw::engineLatencySamples (rate)));
                EXPECT_EQ (latency, static_cast<std::size_t> (std::ceil (0.00065 * rate)) + 59);

                for (std::size_t ch = 0; ch < audio.size(); ++ch)
                {
                    long wrong = 0;
                    for (std::size_t i = 0; i < audio[ch].size(); ++i)
                        wrong += audio[ch][i]
                                 != (! runs[round] ? neverBypassed[ch][i]
                                     : i < latency ? 0.0f
                                                   : input[ch][i - latency]);
                    EXPECT_EQ (wrong, 0) << "channel " << ch;
                }
            }
        }
}

TEST_F (Lv2Instance, ASwitchAfterTheFirstBlockStillFadesOverTenMilliseconds)
{
    // Bypass switched on (and off) in the middle of the stream: the processed sound before it, a 10 ms
    // equal-gain blend from one to the other, and the new state exactly once the fade has ended. Back
    // from bypass, the engine has run underneath, so the output is the never-bypassed sound again.
    constexpr double rate = 48000.0;
    constexpr std::size_t switchAt = 6000, block = 250;
    const auto fade = static_cast<std::size_t> (std::lround (tw::LatencyBypass::crossfadeSeconds * rate));
    const Audio input = noise (2, rate, 0.5);
    Audio processed = input, dry = input;
    for (bool bypassed : { false, true })
    {
        Instance instance (world, tw::lv2::kStereo, rate);
        instance.control (tw::lv2::kEnabled) = bypassed ? 0.0f : 1.0f;
        instance.connectControls();
        instance.activate();
        processInBlocks (instance, bypassed ? dry : processed, { block });
    }

    for (const bool startBypassed : { false, true })
    {
        SCOPED_TRACE (startBypassed ? "from bypass to processed" : "from processed to bypass");
        const Audio& before = startBypassed ? dry : processed;
        const Audio& after = startBypassed ? processed : dry;
        Instance instance (world, tw::lv2::kStereo, rate);
        instance.connectControls();
        instance.control (tw::lv2::kEnabled) = startBypassed ? 0.0f : 1.0f;
        instance.activate();
        Audio audio = input;
        for (std::size_t start = 0; start < audio[0].size(); start += block)
        {
            if (start == switchAt)
                instance.control (tw::lv2::kEnabled) = startBypassed ? 1.0f : 0.0f;
            instance.runInPlace (audio, start, block);
        }

        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            long wrongBefore = 0, wrongAfter = 0, notBlended = 0;
            for (std::size_t i = 0; i < audio[ch].size(); ++i)
            {
                if (i < switchAt)
                    wrongBefore += audio[ch][i] != before[ch][i];
                else if (i >= switchAt + fade - 1) // the fade's last sample is the new state's own
                    wrongAfter += audio[ch][i] != after[ch][i];
                else
                {
                    // Inside the fade: the share of the new state rises by 1/fade per sample.
                    const double share = static_cast<double> (i - switchAt + 1) / static_cast<double> (fade);
                    const double blend = before[ch][i] + share * (after[ch][i] - before[ch][i]);
                    notBlended += std::abs (audio[ch][i] - blend) > 1e-5 ? 1 : 0;
                }
            }
            EXPECT_EQ (wrongBefore, 0) << "channel " << ch;
            EXPECT_EQ (notBlended, 0) << "channel " << ch;
            EXPECT_EQ (wrongAfter, 0) << "channel " << ch;
        }
    }
}

TEST_F (Lv2Instance, AnImpulseLandsAtTheSameSampleBypassedOrNot)
{
    // The bypassed impulse lands exactly at the reported latency, and the processed one's peak there
    // too (transport off, so the delay line rests at its centre).
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        std::size_t peaks[2] = {};
        int latency = 0;
        for (const bool bypassed : { false, true })
        {
            Instance instance (world, tw::lv2::kStereo, rate);
            instance.control (tw::kTransport) = 0.0f;
            instance.control (tw::lv2::kEnabled) = bypassed ? 0.0f : 1.0f;
            instance.connectControls();
            instance.activate();
            Audio audio (2, std::vector<float> (8192, 0.0f));
            audio[0][5000] = audio[1][5000] = 0.5f;
            processInBlocks (instance, audio, { 512 });
            std::size_t peak = 0;
            for (std::size_t i = 0; i < audio[0].size(); ++i)
                if (std::abs (audio[0][i]) > std::abs (audio[0][peak]))
                    peak = i;
            peaks[bypassed ? 1 : 0] = peak;
            latency = static_cast<int> (instance.latency());
        }
        EXPECT_EQ (peaks[1], 5000u + static_cast<std::size_t> (latency));
        // The reproduce head's filters add a little group delay of their own at the highest rates.
        const auto apart = peaks[0] > peaks[1] ? peaks[0] - peaks[1] : peaks[1] - peaks[0];
        EXPECT_LE (apart, rate <= 48000.0 ? 0u : 2u);
    }
}

TEST_F (Lv2Instance, SwitchingBypassDuringASineMakesNoStep)
{
    // 1 kHz at -6 dBFS, bypass toggled every 4096 samples: the largest sample-to-sample step stays
    // within the sine's own largest step and a small margin (the tape's level and phase differ a
    // little from the dry signal's, which the 10 ms crossfade spreads out).
    const double rate = 48000.0;
    const auto frames = static_cast<std::size_t> (rate);
    Audio input (2, std::vector<float> (frames));
    for (std::size_t i = 0; i < frames; ++i)
        input[0][i] = input[1][i] = static_cast<float> (
            0.5 * std::sin (6.283185307179586 * 1000.0 * static_cast<double> (i) / rate));
    const double sineStep = 0.5 * 2.0 * std::sin (3.141592653589793 * 1000.0 / rate);

    auto values = tw::defaultParameterValues();
    values[tw::kTransport] = 0.0f;
    const auto [lv2, expected] = throughBoth (world, tw::lv2::kStereo, rate, input, values, { 256 },
                                              [] (std::size_t start) { return (start / 4096) % 2 == 1; });
    double largest = 0.0;
    for (std::size_t i = 5000; i < frames; ++i) // after the start-up of the processed signal
        largest = std::max (largest, static_cast<double> (std::abs (lv2[0][i] - lv2[0][i - 1])));
    EXPECT_LT (largest, sineStep * 1.1 + 0.005);
    EXPECT_EQ (compare (lv2[0], expected[0]).count, 0);
}

TEST_F (Lv2Instance, EveryRateFrom8To384kHzRunsAndReportsItsLatency)
{
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                               192000.0, 352800.0, 384000.0 })
        for (const auto* v : { &tw::lv2::kStereo, &tw::lv2::kMono })
        {
            SCOPED_TRACE (rate);
            Instance instance (world, *v, rate);
            ASSERT_TRUE (instance.valid());
            instance.connectControls();
            instance.activate();
            instance.control (tw::lv2::kLatency) = -1.0f;
            instance.run (0); // a host's pre-roll to learn the latency
            EXPECT_EQ (instance.latency(), static_cast<float> (std::ceil (0.00065 * rate) + 59.0));

            Audio audio = sines (v->channels, rate, 0.05);
            processInBlocks (instance, audio, kRaggedBlocks);
            for (const auto& channel : audio)
                for (const float x : channel)
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 4.0f);
        }
}

TEST_F (Lv2Instance, UnusableRatesAreRefusedAtInstantiation)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double rate : { 0.0, -48000.0, std::nan (""), inf, -inf, 7999.0, 384001.0, 768000.0, 1e12 })
    {
        SCOPED_TRACE (rate);
        Instance instance (world, tw::lv2::kStereo, rate);
        EXPECT_FALSE (instance.valid());
    }
}

TEST_F (Lv2Instance, PortsConnectedLateAndInAnyOrder)
{
    // The ports are connected after activation, audio first and controls last in reverse order; the
    // sound is the sound of an instance connected the usual way.
    const Audio input = noise (2, 48000.0, 0.3);
    const auto values = moved();
    const auto [usual, expected] = throughBoth (world, tw::lv2::kStereo, 48000.0, input, values, kRaggedBlocks,
                                                [] (std::size_t) { return false; });

    Instance late (world, tw::lv2::kStereo, 48000.0);
    late.activate();
    Audio audio = input;
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        late.control (static_cast<std::uint32_t> (i)) = values[i];
    late.connect (tw::lv2::outputPort (tw::lv2::kStereo, 1), audio[1].data());
    late.connect (tw::lv2::inputPort (0), audio[0].data());
    for (std::uint32_t p = tw::lv2::kFirstAudioPort; p-- > 0;)
        late.connect (p, &late.control (p));
    processInBlocks (late, audio, kRaggedBlocks);
    for (std::size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ (compare (audio[ch], usual[ch]).count, 0) << "channel " << ch;
}

TEST_F (Lv2Instance, UnconnectedAudioPortsAreSkippedWithoutHarm)
{
    Instance instance (world, tw::lv2::kStereo, 48000.0);
    instance.connectControls();
    instance.activate();
    instance.run (512); // no audio port connected yet
    EXPECT_EQ (instance.latency(), static_cast<float> (tw::engineLatencySamples (48000.0)));
}

TEST_F (Lv2Instance, ReactivationStartsAfresh)
{
    const Audio input = sines (2, 48000.0, 0.3);
    Instance instance (world, tw::lv2::kStereo, 48000.0);
    instance.connectControls();
    Audio first;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        instance.activate();
        Audio audio = input;
        processInBlocks (instance, audio, kRaggedBlocks);
        instance.deactivate();
        if (round == 0)
            first = audio;
        else
            for (std::size_t ch = 0; ch < 2; ++ch)
                EXPECT_EQ (compare (audio[ch], first[ch]).count, 0) << "channel " << ch;
        // Something else between the rounds: other settings, then deactivated while bypassed. The host
        // sets the controls back before the next activation, which starts in the state they say.
        instance.activate();
        instance.control (tw::kInput) = 12.0f;
        Audio other = noise (2, 48000.0, 0.1);
        processInBlocks (instance, other, { 999 });
        instance.control (tw::lv2::kEnabled) = 0.0f;
        processInBlocks (instance, other, { 999 });
        instance.deactivate();
        instance.control (tw::kInput) = 0.0f;
        instance.control (tw::lv2::kEnabled) = 1.0f;
    }
}

TEST_F (Lv2Instance, ControlsThatAreNoNumbersKeepTheLastGoodValue)
{
    const double nan = std::nan (""), inf = std::numeric_limits<double>::infinity();
    const Audio input = noise (2, 48000.0, 0.2);
    auto values = tw::defaultParameterValues();
    values[tw::kInput] = 6.0f;
    values[tw::kFormula] = 2.0f;
    const auto [expected, unused] = throughBoth (world, tw::lv2::kStereo, 48000.0, input, values, { 480 },
                                                 [] (std::size_t) { return false; });

    for (const double bad : { nan, inf, -inf })
    {
        SCOPED_TRACE (bad);
        // Good values first, then every control turns into `bad` from the second block on.
        Instance instance (world, tw::lv2::kStereo, 48000.0);
        for (std::size_t i = 0; i < tw::kNumParameters; ++i)
            instance.control (static_cast<std::uint32_t> (i)) = values[i];
        instance.connectControls();
        instance.activate();
        Audio audio = input;
        for (std::size_t start = 0; start < audio[0].size(); start += 480)
        {
            instance.runInPlace (audio, start, 480);
            for (std::uint32_t p = 0; p <= tw::lv2::kEnabled; ++p)
                instance.control (p) = static_cast<float> (bad);
        }
        for (std::size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (compare (audio[ch], expected[ch]).count, 0) << "channel " << ch;

        // No number from the start: the defaults.
        Instance fresh (world, tw::lv2::kStereo, 48000.0);
        for (std::uint32_t p = 0; p <= tw::lv2::kEnabled; ++p)
            fresh.control (p) = static_cast<float> (bad);
        fresh.connectControls();
        fresh.activate();
        Audio defaults = input, reference = input;
        processInBlocks (fresh, defaults, { 480 });
        Reference direct (48000.0, tw::defaultParameterValues());
        for (std::size_t start = 0; start < reference[0].size(); start += 480)
            direct.process (reference, start, 480, tw::defaultParameterValues(), false);
        EXPECT_EQ (compare (defaults[0], reference[0]).count, 0);
    }
}

TEST_F (Lv2Instance, ValuesSnapToTheVst3GridAndSwitchesFollowLv2Toggled)
{
    // A host may send any float: off-grid gains snap as the VST3 plug-in snaps them, a choice rounds
    // to the nearest index, and a switch is on above zero (lv2:toggled).
    const Audio input = noise (2, 48000.0, 0.1);
    auto sent = tw::defaultParameterValues();
    sent[tw::kInput] = 3.04f;
    sent[tw::kBias] = -0.372f;
    sent[tw::kFormula] = 1.6f;
    sent[tw::kSpeed] = 0.3f;
    sent[tw::kHiss] = 0.2f;
    sent[tw::kTransport] = 0.0f;
    sent[tw::kOutput] = 99.0f;
    auto held = tw::defaultParameterValues();
    held[tw::kInput] = tw::snapToGrid (tw::kParameters[tw::kInput], 3.0f);
    held[tw::kBias] = tw::snapToGrid (tw::kParameters[tw::kBias], -0.37f);
    held[tw::kFormula] = 2.0f;
    held[tw::kSpeed] = 0.0f;
    held[tw::kHiss] = 1.0f;
    held[tw::kTransport] = 0.0f;
    held[tw::kOutput] = 24.0f;

    Instance instance (world, tw::lv2::kStereo, 48000.0);
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        instance.control (static_cast<std::uint32_t> (i)) = sent[i];
    instance.connectControls();
    instance.activate();
    Audio audio = input, reference = input;
    processInBlocks (instance, audio, { 1000 });
    Reference direct (48000.0, held);
    for (std::size_t start = 0; start < reference[0].size(); start += 1000)
        direct.process (reference, start, static_cast<int> (std::min<std::size_t> (1000, reference[0].size() - start)),
                        held, false);
    EXPECT_EQ (compare (audio[0], reference[0]).count, 0);
    EXPECT_EQ (compare (audio[1], reference[1]).count, 0);
}

TEST_F (Lv2Instance, RecordMeterRisesBySixDecibelsWithInput)
{
    float levels[2] = {};
    for (const float input : { 0.0f, 6.0f })
    {
        Instance instance (world, tw::lv2::kStereo, 48000.0);
        instance.control (tw::kInput) = input;
        instance.connectControls();
        instance.activate();
        Audio audio = sines (2, 48000.0, 0.2, 1000.0);
        for (auto& channel : audio)
            channel.resize (9600); // before the loud burst
        processInBlocks (instance, audio, { 4800 });
        levels[input > 0.0f ? 1 : 0] = instance.control (tw::lv2::kRecordMeter);
        EXPECT_LT (instance.control (tw::lv2::kOutputMeter), 0.0f);
        EXPECT_GT (instance.control (tw::lv2::kOutputMeter), -30.0f);
    }
    EXPECT_NEAR (levels[1] - levels[0], 6.0f, 0.05f);
    EXPECT_GT (levels[0], -30.0f);
}

TEST_F (Lv2Instance, RunNeverAllocates)
{
    Instance instance (world, tw::lv2::kStereo, 48000.0);
    instance.connectControls();
    instance.activate();
    Audio audio = noise (2, 48000.0, 400000.0 / 48000.0);

    const testing_support::AllocationScope allocations;
    instance.run (0);
    instance.runInPlace (audio, 0, 1);
    instance.runInPlace (audio, 1, 300000);
    for (std::size_t start = 300001, block = 0; start + 8192 < audio[0].size(); start += 8192, ++block)
    {
        // Every control moves, the choices too (new filter designs), and bypass switches.
        instance.control (tw::kInput) = static_cast<float> (block % 7);
        instance.control (tw::kFormula) = static_cast<float> (block % 4);
        instance.control (tw::kSpeed) = static_cast<float> (block % 2);
        instance.control (tw::kBias) = 0.1f * static_cast<float> (block % 5);
        instance.control (tw::kHiss) = static_cast<float> (block % 2);
        instance.control (tw::lv2::kEnabled) = static_cast<float> ((block / 2) % 2);
        instance.runInPlace (audio, start, 8192);
    }
    EXPECT_EQ (allocations.count(), 0u);
}

TEST_F (Lv2Instance, OversamplingPortsAndFreewheelingChooseTheModeAndAChangeMakesNoStep)
{
    // A driven Vintage 1 kHz sine, transport off: 16x differs from 4x; freewheeling with the offline
    // port at 16x renders what the playback port at 16x does, and without freewheeling the playback
    // setting runs.
    const double rate = 48000.0;
    const auto frames = static_cast<std::size_t> (rate / 2);
    Audio input (2, std::vector<float> (frames));
    for (std::size_t i = 0; i < frames; ++i)
        input[0][i] = input[1][i] = static_cast<float> (
            0.5 * std::sin (6.283185307179586 * 1000.0 * static_cast<double> (i) / rate));
    struct Setting
    {
        float realtime, offline, freeWheeling;
    };
    // `changes` move the playback port (0) or the freewheel port (2) before the block at a sample.
    struct Change
    {
        std::size_t at;
        int port;
        float value;
    };
    const auto render = [&] (const Setting& s, const std::vector<Change>& changes = {}) {
        Instance instance (world, tw::lv2::kStereo, rate);
        instance.control (tw::kTransport) = 0.0f;
        instance.control (tw::kInput) = 12.0f;
        instance.control (tw::kFormula) = 3.0f;
        instance.connectControls();
        float ports[3] = { s.realtime, s.offline, s.freeWheeling };
        instance.connect (tw::lv2::oversamplingPort (tw::lv2::kStereo), &ports[0]);
        instance.connect (tw::lv2::offlineOversamplingPort (tw::lv2::kStereo), &ports[1]);
        instance.connect (tw::lv2::freeWheelPort (tw::lv2::kStereo), &ports[2]);
        instance.activate();
        Audio audio = input;
        std::size_t allocated = 0;
        for (std::size_t start = 0; start < frames; start += 256)
        {
            for (const auto& change : changes)
                if (change.at == start)
                    ports[change.port] = change.value;
            const testing_support::AllocationScope allocations;
            instance.runInPlace (audio, start, static_cast<std::uint32_t> (std::min<std::size_t> (256, frames - start)));
            allocated += allocations.count();
        }
        EXPECT_EQ (allocated, 0u);
        return audio;
    };
    const auto fourTimes = render ({ 0.0f, 0.0f, 0.0f });
    const auto sixteenTimes = render ({ 2.0f, 0.0f, 0.0f });
    EXPECT_GT (compare (fourTimes[0], sixteenTimes[0]).count, 0);
    EXPECT_EQ (compare (render ({ 0.0f, 3.0f, 1.0f })[0], sixteenTimes[0]).count, 0);
    EXPECT_EQ (compare (render ({ 0.0f, 3.0f, 0.0f })[0], fourTimes[0]).count, 0);
    EXPECT_EQ (compare (render ({ 2.0f, 0.0f, 1.0f })[0], sixteenTimes[0]).count, 0); // same as playback

    // The playback port moved every 4096 samples while the sine runs, and then the host's freewheeling
    // flag toggled with the offline port at 16x: no step beyond the steady output's own, no dip in any
    // 1 ms window (a period of the sine) beyond the few parts in 1e5 by which the modes differ, and
    // nothing allocated.
    const auto switched = render ({ 0.0f, 3.0f, 0.0f }, { { 4096, 0, 2.0f },
                                                          { 8192, 0, 1.0f },
                                                          { 12288, 0, 0.0f },
                                                          { 14336, 2, 1.0f },
                                                          { 16384, 2, 0.0f },
                                                          { 18432, 0, 2.0f },
                                                          { 20480, 2, 1.0f } });
    const auto window = static_cast<std::size_t> (rate / 1000.0);
    double steady = 0.0, largest = 0.0, worstLevel = 0.0;
    for (std::size_t i = 2000; i < 4096; ++i)
        steady = std::max (steady, static_cast<double> (std::abs (fourTimes[0][i] - fourTimes[0][i - 1])));
    for (std::size_t i = 2000; i < frames; ++i)
    {
        largest = std::max (largest, static_cast<double> (std::abs (switched[0][i] - switched[0][i - 1])));
        if (i + window <= frames)
            worstLevel = std::max (
                worstLevel, std::abs (rms (switched[0], i, i + window) / rms (fourTimes[0], i, i + window) - 1.0));
    }
    EXPECT_GT (steady, 0.0);
    EXPECT_LE (largest, 1.001 * steady);
    EXPECT_LT (worstLevel, 1e-4);
    std::printf ("1 ms level off the steady %.1e\n", worstLevel);
}

namespace
{
// An instance with the oversampling ports connected to `ports` (playback, offline, freewheeling),
// driven hard with the transport off so that the mode shows in the output.
struct OversamplingInstance
{
    OversamplingInstance (const World& world, float realtime, float offline, float freeWheeling)
        : instance (world, tw::lv2::kStereo, 48000.0), ports { realtime, offline, freeWheeling }
    {
        instance.control (tw::kTransport) = 0.0f;
        instance.control (tw::kInput) = 12.0f;
        instance.control (tw::kFormula) = 3.0f;
        instance.connectControls();
        instance.connect (tw::lv2::oversamplingPort (tw::lv2::kStereo), &ports[0]);
        instance.connect (tw::lv2::offlineOversamplingPort (tw::lv2::kStereo), &ports[1]);
        instance.connect (tw::lv2::freeWheelPort (tw::lv2::kStereo), &ports[2]);
        instance.activate();
    }

    // Runs the audio in blocks of `block`, counting what the runs allocate.
    void play (Audio& audio, std::uint32_t block)
    {
        for (std::size_t start = 0; start < audio[0].size(); start += block)
        {
            const testing_support::AllocationScope allocations;
            instance.runInPlace (audio, start,
                                 static_cast<std::uint32_t> (std::min<std::size_t> (block, audio[0].size() - start)));
            allocated += allocations.count();
        }
    }

    Instance instance;
    std::array<float, 3> ports;
    std::size_t allocated = 0;
};

Audio driven()
{
    return sines (2, 48000.0, 0.1, 1000.0);
}
} // namespace

TEST_F (Lv2Instance, OversamplingPortValuesAtAndPastTheirEndsRunTheNearestModeAndNoNumberKeepsTheLast)
{
    // Each value against the clean one it stands for, the playback port alone and the offline one
    // while freewheeling: rounded to the nearest mode, clamped at both ends (the largest float and
    // infinity's neighbours included), and a value that is no number keeps the last good one (here
    // the default).
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float value, clean;
    };
    const Case realtimeCases[] = { { kNan, 0.0f },  { kInf, 0.0f },  { -kInf, 0.0f }, { -1.0f, 0.0f },
                                   { -kMax, 0.0f }, { 0.49f, 0.0f }, { 0.5f, 1.0f },  { 1.49f, 1.0f },
                                   { 2.5f, 2.0f },  { 3.0f, 2.0f },  { 1e30f, 2.0f }, { kMax, 2.0f } };
    const Case offlineCases[] = { { kNan, 0.0f }, { kInf, 0.0f }, { -1.0f, 0.0f }, { 0.5f, 1.0f },
                                  { 2.5f, 3.0f }, { 3.0f, 3.0f }, { 4.0f, 3.0f },  { kMax, 3.0f } };
    const auto render = [&] (float realtime, float offline, float freeWheeling) {
        OversamplingInstance plugin (world, realtime, offline, freeWheeling);
        auto audio = driven();
        plugin.play (audio, 512);
        EXPECT_EQ (plugin.allocated, 0u);
        return audio;
    };
    for (const auto& c : realtimeCases)
    {
        SCOPED_TRACE (testing::Message() << "playback port " << c.value);
        EXPECT_EQ (compare (render (c.value, 0.0f, 0.0f)[0], render (c.clean, 0.0f, 0.0f)[0]).count, 0);
    }
    for (const auto& c : offlineCases)
    {
        SCOPED_TRACE (testing::Message() << "offline port " << c.value);
        EXPECT_EQ (compare (render (0.0f, c.value, 1.0f)[0], render (0.0f, c.clean, 1.0f)[0]).count, 0);
    }
    EXPECT_GT (compare (render (0.0f, 0.0f, 0.0f)[0], render (2.0f, 0.0f, 0.0f)[0]).count, 0) << "the modes differ";
}

TEST_F (Lv2Instance, AfterAPreRollWithoutSamplesTheFirstBlockRunsItsModeFromItsFirstSample)
{
    // A host runs the instance with no samples to learn the latency, then sets the ports (or starts
    // freewheeling for an export) before the first block with samples: nothing has played, so that
    // block runs the mode it asks for from its first sample, as an instance set so from the start.
    struct Case
    {
        const char* name;
        std::array<float, 3> preRoll, playing; // playback, offline, freewheeling
    };
    const Case cases[] = {
        { "playback port moved to 16x", { 0.0f, 0.0f, 0.0f }, { 2.0f, 0.0f, 0.0f } },
        { "freewheeling into an offline 16x", { 0.0f, 3.0f, 0.0f }, { 0.0f, 3.0f, 1.0f } },
        { "freewheeling ended, back to 4x", { 1.0f, 3.0f, 1.0f }, { 0.0f, 3.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OversamplingInstance fromTheStart (world, c.playing[0], c.playing[1], c.playing[2]);
        auto expected = driven();
        fromTheStart.play (expected, 256);

        OversamplingInstance preRolled (world, c.preRoll[0], c.preRoll[1], c.preRoll[2]);
        preRolled.instance.run (0);
        preRolled.ports = c.playing;
        auto audio = driven();
        preRolled.play (audio, 256);
        EXPECT_EQ (preRolled.allocated, 0u);
        for (std::size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (compare (audio[ch], expected[ch]).count, 0) << "channel " << ch;
    }
}

TEST_F (Lv2Instance, FreewheelingToggledEveryBlockPlaysCleanAndSettlesWhenItStops)
{
    // Playback 4x, offline 16x (and moved while freewheeling): freewheeling toggled every block in
    // blocks of 1, 7 and 256 samples, with empty runs between, then left off. Every sample finite and
    // within ±4.0, nothing allocated, and 10 ms after the toggling stops the output is 4x's again.
    for (const std::uint32_t block : { 1u, 7u, 256u })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << block);
        OversamplingInstance steady (world, 0.0f, 3.0f, 0.0f), toggled (world, 0.0f, 3.0f, 0.0f);
        auto expected = driven(), audio = driven();
        steady.play (expected, block);
        const std::size_t toggling = 2400;
        std::size_t runs = 0;
        for (std::size_t start = 0; start < audio[0].size(); start += block, ++runs)
        {
            const bool stillToggling = start < toggling;
            toggled.ports[2] = stillToggling && runs % 2 == 1 ? 1.0f : 0.0f;
            toggled.ports[1] = stillToggling && runs % 5 == 3 ? 2.0f : 3.0f;
            const testing_support::AllocationScope allocations;
            if (runs % 3 == 0)
                toggled.instance.run (0);
            toggled.instance.runInPlace (
                audio, start, static_cast<std::uint32_t> (std::min<std::size_t> (block, audio[0].size() - start)));
            toggled.allocated += allocations.count();
        }
        EXPECT_EQ (toggled.allocated, 0u);
        for (const auto& channel : audio)
            for (const float x : channel)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 4.0f);
        // Past the last change's fades and the tape section's memory of the old mode.
        const std::size_t settled = toggling + 256 + 480;
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            const std::vector<float> tail (audio[ch].begin() + static_cast<std::ptrdiff_t> (settled), audio[ch].end());
            const std::vector<float> want (expected[ch].begin() + static_cast<std::ptrdiff_t> (settled),
                                           expected[ch].end());
            double largest = 0.0;
            for (std::size_t i = 0; i < tail.size(); ++i)
                largest = std::max (largest, static_cast<double> (std::abs (tail[i] - want[i])));
            EXPECT_LT (largest, 1e-3) << "channel " << ch;
        }
    }
}
