// The two formats give the same sound: the built VARNELO.lv2 (through lilv) and the built VARNELO.vst3
// (through the framework's VST3 host, tools/host) process the same noise and sines, at 44.1, 48 and
// 96 kHz, in the same ragged host blocks, with the same settings, and every output sample is the
// same float. Both report the same latency, so the outputs line up without any shift. Stereo and mono,
// and with the host's bypass switched between blocks (the VST3 "Bypass" parameter, the LV2 lv2:enabled
// port): the same latency-aligned dry signal and the same crossfades.
#include "Lv2Signals.h"
#include "Lv2TestHost.h"
#include "PluginHost.h"

#include <functional>
#include <map>
#include <string>

using namespace lv2test;

namespace
{
using Settings = std::map<std::string, float>; // parameter ID -> plain value

// Whether the host bypasses the plug-in for its n-th block.
using BypassPattern = std::function<bool (std::size_t block)>;
// Rows of the case table that give no pattern of their own get this one through the default member
// value in Case.
const BypassPattern kNeverBypassed = [] (std::size_t) { return false; };

// The VST3 host takes normalised values; the plug-in maps them back onto its grid.
void applyToVst3 (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    // Only the listed IDs are written. A parameter missing from the map keeps the value the
    // plug-in started with, so an empty map tests the defaults.
    for (const auto& [id, value] : settings)
    {
        const auto& p = tw::kParameters[tw::parameterIndex (id)];
        auto* parameter = varnelo::hosting::findParameter (plugin, id);
        // A failed ASSERT returns from this function only, so the settings after a missing ID stay
        // unapplied while the caller carries on. The test is already marked as failed by then.
        ASSERT_NE (parameter, nullptr) << id;
        // A linear map onto 0..1: with a range of -24 to 24, for example, a plain 6 becomes 30 /
        // 48 = 0.625. LV2 control ports take the plain value, so throughLv2 has no such step.
        parameter->setValue ((value - p.minimum) / (p.maximum - p.minimum));
    }
}

Audio throughVst3 (const Audio& input, double rate, const Settings& settings, const BypassPattern& bypassed, int& latency)
{
    const int channels = static_cast<int> (input.size());
    const int largestBlock = 8192;
    juce::String error;
    auto plugin = varnelo::hosting::loadBundle (juce::File (VARNELO_VST3_BUNDLE), rate, largestBlock, error);
    EXPECT_NE (plugin, nullptr) << error;
    // ASSERT needs a function returning void, so here an EXPECT is paired with a return. The empty
    // Audio then fails the channel count check in the test before any sample is compared.
    if (plugin == nullptr)
        return {};
    EXPECT_TRUE (varnelo::hosting::setChannels (*plugin, channels));
    // Settings go in before prepare, just as the LV2 side sets its controls before activate, so
    // both plug-ins begin the first block with the same values.
    applyToVst3 (*plugin, settings);
    latency = varnelo::hosting::prepare (*plugin, rate, largestBlock);
    auto* bypass = varnelo::hosting::findParameter (*plugin, "byps");
    EXPECT_NE (bypass, nullptr);
    if (bypass == nullptr)
        return {};

    Audio output = input;
    juce::AudioBuffer<float> buffer (channels, largestBlock);
    juce::MidiBuffer midi;
    const auto frames = input[0].size();
    std::size_t next = 0;
    for (std::size_t start = 0; start < frames;)
    {
        // The pattern is asked before next is advanced below, so it sees the number of the block
        // about to run. The VST3 value is 1 for bypassed, the reverse of the LV2 enabled port.
        bypass->setValue (bypassed (next) ? 1.0f : 0.0f);
        // The block sizes repeat in a cycle and the last one is cut to what remains: with 100
        // frames left, a block of 256 becomes 100.
        const auto n = static_cast<int> (
            std::min<std::size_t> (kRaggedBlocks[next++ % kRaggedBlocks.size()], frames - start));
        // The last argument keeps the memory allocated for largestBlock and changes only the
        // visible size. Every entry of kRaggedBlocks has to stay within largestBlock, which is
        // also the size the plug-in was prepared for.
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, output[static_cast<std::size_t> (c)].data() + start, n);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n,
                       output[static_cast<std::size_t> (c)].data() + start);
        start += static_cast<std::size_t> (n);
    }
    return output;
}

Audio throughLv2 (const Audio& input, double rate, const Settings& settings, const BypassPattern& bypassed, float& latency)
{
    World world;
    Instance instance (world, input.size() == 2 ? tw::lv2::kStereo : tw::lv2::kMono, rate);
    EXPECT_TRUE (instance.valid());
    if (! instance.valid())
        return {};
    // A parameter's index in the table is also its LV2 port index, which Lv2PortsTest checks port
    // by port.
    for (const auto& [id, value] : settings)
        instance.control (static_cast<std::uint32_t> (tw::parameterIndex (id))) = value;
    instance.connectControls();
    instance.activate();

    Audio output = input;
    std::size_t next = 0;
    for (std::size_t start = 0; start < output[0].size();)
    {
        // Same pattern and same block numbering as throughVst3, with the value inverted because
        // this port means enabled.
        instance.control (tw::lv2::kEnabled) = bypassed (next) ? 0.0f : 1.0f;
        const auto n = static_cast<std::uint32_t> (
            std::min<std::size_t> (kRaggedBlocks[next++ % kRaggedBlocks.size()], output[0].size() - start));
        instance.runInPlace (output, start, n);
        start += n;
    }
    // Latency is an output control port that the plug-in fills while running, so it is read after
    // the last block.
    latency = instance.latency();
    return output;
}

struct Case
{
    const char* name;
    int channels;
    double rate;
    std::function<Audio (int, double)> signal;
    Settings settings;
    BypassPattern bypassed = kNeverBypassed;
};

// Formula, speed and transport are not in here; the rows add the ones they need through with().
const Settings kEverythingMoved = {
    { "input", 6.0f },  { "recLevel", 4.2f },    { "bias", -0.37f }, { "hfRec", 2.3f },      { "hfPlay", -1.1f },
    { "lfPlay", 5.0f }, { "wowFlutter", 1.75f }, { "hiss", 1.0f },   { "trueStereo", 0.0f }, { "output", -6.5f },
};

// Works on its own copy of base, and an ID present in both maps takes the value from more.
Settings with (Settings base, const Settings& more)
{
    for (const auto& [id, value] : more)
        base[id] = value;
    return base;
}

Audio noiseSignal (int channels, double rate)
{
    return noise (channels, rate, 0.5);
}
Audio sineSignal (int channels, double rate)
{
    return sines (channels, rate, 0.5);
}

class Lv2MatchesVst3 : public ::testing::Test
{
protected:
    // Set up before each test body and kept until after it, because the hosted VST3 needs JUCE's
    // message manager for its whole life.
    juce::ScopedJuceInitialiser_GUI framework;
};
} // namespace

TEST_F (Lv2MatchesVst3, EverySampleOfEveryCase)
{
    // Each row lists only what departs from the defaults. For the bypass patterns, (block / 3) % 2
    // == 1 runs blocks 0 to 2, bypasses 3 to 5 and runs 6 to 8, while block % 2 == 1 bypasses each
    // odd block.
    const Case cases[] = {
        { "stereo defaults, noise, 44.1 kHz", 2, 44100.0, noiseSignal, {} },
        { "stereo defaults, sines, 48 kHz", 2, 48000.0, sineSignal, {} },
        { "stereo defaults, noise, 96 kHz", 2, 96000.0, noiseSignal, {} },
        { "Classic 7.5 ips, all moved, sines, 44.1 kHz", 2, 44100.0, sineSignal,
          with (kEverythingMoved, { { "formula", 0 }, { "speed", 0 } }) },
        { "Hot 15 ips, noise, 48 kHz", 2, 48000.0, noiseSignal, { { "formula", 1 }, { "speed", 1 }, { "input", 3.0f } } },
        { "Modern 7.5 ips, sines, 96 kHz", 2, 96000.0, sineSignal, { { "formula", 2 }, { "speed", 0 }, { "bias", 0.5f } } },
        { "Vintage 15 ips, all moved, noise, 48 kHz", 2, 48000.0, noiseSignal,
          with (kEverythingMoved, { { "formula", 3 } }) },
        { "Hot 7.5 ips, transport off, sines, 48 kHz",
          2,
          48000.0,
          sineSignal,
          { { "formula", 1 }, { "speed", 0 }, { "transport", 0 } } },
        { "Vintage 7.5 ips, hiss, noise, 44.1 kHz",
          2,
          44100.0,
          noiseSignal,
          { { "formula", 3 }, { "speed", 0 }, { "hiss", 1 } } },
        { "Modern 15 ips, extremes, sines, 96 kHz",
          2,
          96000.0,
          sineSignal,
          { { "formula", 2 },
            { "input", 24 },
            { "recLevel", 18 },
            { "output", -24 },
            { "hfRec", -7.5f },
            { "lfPlay", 7.5f },
            { "wowFlutter", 2 } } },
        { "mono defaults, noise, 48 kHz", 1, 48000.0, noiseSignal, {} },
        { "mono Vintage 7.5 ips, all moved, sines, 44.1 kHz", 1, 44100.0, sineSignal,
          with (kEverythingMoved, { { "formula", 3 }, { "speed", 0 } }) },
        { "mono Modern, noise, 96 kHz", 1, 96000.0, noiseSignal, { { "formula", 2 }, { "hiss", 1 } } },
        { "stereo, bypass switched every third block, sines, 48 kHz",
          2,
          48000.0,
          sineSignal,
          { { "formula", 3 }, { "input", 6 } },
          [] (std::size_t block) { return (block / 3) % 2 == 1; } },
        { "stereo, bypassed from the start, noise, 44.1 kHz",
          2,
          44100.0,
          noiseSignal,
          { { "speed", 0 } },
          [] (std::size_t) { return true; } },
        { "mono, bypass switched every other block, noise, 96 kHz",
          1,
          96000.0,
          noiseSignal,
          {},
          [] (std::size_t block) { return block % 2 == 1; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = c.signal (c.channels, c.rate);

        // Both start at -1, which is no possible latency, so a helper that returns early cannot
        // look like one that reported 0.
        int vst3Latency = -1;
        float lv2Latency = -1;
        const auto vst3 = throughVst3 (input, c.rate, c.settings, c.bypassed, vst3Latency);
        const auto lv2 = throughLv2 (input, c.rate, c.settings, c.bypassed, lv2Latency);
        // Channel counts must match before the loop below indexes all three signals by the same
        // channel.
        ASSERT_EQ (vst3.size(), input.size());
        ASSERT_EQ (lv2.size(), input.size());

        EXPECT_EQ (vst3Latency, tw::engineLatencySamples (c.rate));
        EXPECT_EQ (lv2Latency, static_cast<float> (vst3Latency));

        for (std::size_t ch = 0; ch < input.size(); ++ch)
        {
            const auto d = compare (lv2[ch], vst3[ch]);
            EXPECT_EQ (d.count, 0) << "channel " << ch << ": first difference at sample " << d.first;

            // And the tape did something: the same samples, not simply the input twice.
            EXPECT_GT (compare (lv2[ch], input[ch]).count, static_cast<long> (input[ch].size() / 2));
        }
    }
}
