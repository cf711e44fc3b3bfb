// The host's bypass switch through the built bundle, as a DAW uses it: bypassed, the input comes out
// delayed by exactly the latency the plug-in reports, so it stays aligned with everything the host
// delayed to match, from the first sample of an instance bypassed from the start; switching later
// crossfades instead of jumping; and the engine keeps running underneath, so that once a fade back
// has ended the output is what it would have been without any bypass.
#include "E2eSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace
{
using Signal = std::vector<std::vector<float>>; // [channel][sample]

// The crossfade time the README states.
constexpr double kCrossfadeSeconds = 0.010;

class BypassTest : public e2e::HostTest
{
protected:
    // Runs `input` through a fresh instance in blocks of `block` samples; `bypassedFrom(start)` says
    // whether the host's bypass is on for the block starting there. Returns the output and the latency.
    Signal render (const Signal& input, double rate, int block, const std::function<bool (int)>& bypassedFrom,
                   int& latency)
    {
        const int channels = static_cast<int> (input.size());
        const int frames = static_cast<int> (input[0].size());
        Signal output = input;
        auto plugin = load (rate, block);
        if (plugin == nullptr || ! varnelo::hosting::setChannels (*plugin, channels))
        {
            ADD_FAILURE() << "no instance with " << channels << " channels";
            return {};
        }
        latency = varnelo::hosting::prepare (*plugin, rate, block);

        auto* bypass = plugin->getBypassParameter();
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < frames; start += block)
        {
            const int n = std::min (block, frames - start);
            bypass->setValue (bypassedFrom (start) ? 1.0f : 0.0f);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input[static_cast<std::size_t> (c)].data() + start, n);
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                std::copy_n (buffer.getReadPointer (c), n, output[static_cast<std::size_t> (c)].data() + start);
        }
        return output;
    }
};

Signal noise (int channels, int frames, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> amplitude (-0.3f, 0.3f);
    Signal signal (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (frames)));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = amplitude (random);
    return signal;
}

int loudestSample (const std::vector<float>& x)
{
    return static_cast<int> (
        std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - x.begin());
}

float largestStep (const std::vector<float>& x, int from)
{
    float largest = 0.0f;
    for (std::size_t i = static_cast<std::size_t> (std::max (from, 1)); i < x.size(); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}
} // namespace

TEST_F (BypassTest, BypassedOutputIsTheInputDelayedByTheReportedLatency)
{
    struct Case
    {
        double rate;
        int channels;
        int block;
    };
    const Case cases[] = { { 8000.0, 1, 100 },  { 44100.0, 2, 512 },   { 48000.0, 1, 480 },  { 48000.0, 2, 4096 },
                           { 96000.0, 2, 333 }, { 192000.0, 2, 1024 }, { 384000.0, 1, 8192 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels, blocks of " << c.block);
        const int frames = static_cast<int> (0.25 * c.rate);
        const auto input = noise (c.channels, frames, 7u);
        int latency = 0;
        const auto output = render (
            input, c.rate, c.block, [] (int) { return true; }, latency);
        ASSERT_FALSE (output.empty());
        ASSERT_GT (latency, 0);

        // The switch is on from the first block: the delayed input from the first sample, no fade.
        long mismatches = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                mismatches += output[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)]
                                      != (i < latency
                                              ? 0.0f
                                              : input[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i - latency)])
                                  ? 1
                                  : 0;
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (BypassTest, AnImpulseLandsAtTheLatencyBypassedOrNot)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const int lead = static_cast<int> (0.1 * rate); // past the first fade
        Signal impulse (2, std::vector<float> (static_cast<std::size_t> (lead + rate / 10), 0.0f));
        impulse[0][static_cast<std::size_t> (lead)] = impulse[1][static_cast<std::size_t> (lead)] = 0.5f;

        int latencyOn = 0, latencyOff = 0;
        const auto bypassed = render (
            impulse, rate, 512, [] (int) { return true; }, latencyOn);
        const auto processed = render (
            impulse, rate, 512, [] (int) { return false; }, latencyOff);
        ASSERT_FALSE (bypassed.empty());
        ASSERT_FALSE (processed.empty());
        ASSERT_EQ (latencyOn, latencyOff);

        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (loudestSample (bypassed[ch]) - lead, latencyOn);
            EXPECT_EQ (bypassed[ch][static_cast<std::size_t> (lead + latencyOn)], 0.5f);
            // Processed, the peak comes later by the group delay of the tape's own analogue-style
            // filters (emphasis, head response): a few tens of microseconds, one sample at 48 kHz,
            // six at 192 kHz. A latency in whole samples fixed by the rate alone cannot follow that,
            // and the host is told the delay of the signal path itself.
            const int late = loudestSample (processed[ch]) - lead - latencyOff;
            EXPECT_GE (late, 0);
            EXPECT_LE (late, static_cast<int> (std::ceil (35.0e-6 * rate)));
        }
    }
}

TEST_F (BypassTest, SwitchingDuringPlaybackStepsNoFurtherThanTheSignalItself)
{
    constexpr double rate = 48000.0;
    constexpr int toggleEvery = 4096;
    const int frames = static_cast<int> (2.0 * rate);
    Signal sine (2, std::vector<float> (static_cast<std::size_t> (frames)));
    for (int i = 0; i < frames; ++i)
        sine[0][static_cast<std::size_t> (i)] = sine[1][static_cast<std::size_t> (i)] =
            0.25f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

    int latency = 0;
    const auto toggled = render (
        sine, rate, 512, [] (int start) { return (start / toggleEvery) % 2 == 1; }, latency);
    const auto processed = render (
        sine, rate, 512, [] (int) { return false; }, latency);
    ASSERT_FALSE (toggled.empty());
    ASSERT_FALSE (processed.empty());

    // The largest step either steady signal takes, dry or processed, with a small margin for the
    // blend of two slightly different waves.
    const float ownStep = std::max (largestStep (sine[0], 0), largestStep (processed[0], latency));
    for (std::size_t ch = 0; ch < 2; ++ch)
        EXPECT_LE (largestStep (toggled[ch], latency), 1.05f * ownStep) << "channel " << ch;
}

TEST_F (BypassTest, AfterTheFadeBackTheOutputIsWhatItWouldHaveBeenWithoutBypass)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const int frames = static_cast<int> (1.0 * rate);
    const auto input = noise (2, frames, 11u);
    const int on = 40 * block, off = 120 * block;

    int latency = 0;
    const auto never = render (
        input, rate, block, [] (int) { return false; }, latency);
    const auto once = render (
        input, rate, block, [&] (int start) { return start >= on && start < off; }, latency);
    ASSERT_FALSE (never.empty());
    ASSERT_FALSE (once.empty());

    const int fadeEnd = off + static_cast<int> (std::ceil (kCrossfadeSeconds * rate));
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE (std::equal (never[ch].begin(), never[ch].begin() + on, once[ch].begin())) << "before";
        EXPECT_FALSE (std::equal (never[ch].begin() + on, never[ch].begin() + off, once[ch].begin() + on))
            << "while bypassed";
        EXPECT_TRUE (std::equal (never[ch].begin() + fadeEnd, never[ch].end(), once[ch].begin() + fadeEnd)) << "after";
    }
}
