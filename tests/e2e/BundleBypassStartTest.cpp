// The host's bypass at the start of playback, at the VST3 interface, by a host that knows only the SDK's
// headers: a fresh instance whose first block carries the bypass, a project restored bypassed, and a
// re-activation in either state play from their first sample in the state the host set, without the
// 10 ms fade from the other one; a switch later in the stream still fades. Through the built bundle,
// where the framework's VST3 layer turns the host's bypass parameter into the processor's bypassed
// blocks.
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace
{
using Stereo = std::array<std::vector<float>, 2>;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kFrames = 60 * kBlock;

rawhost::Library& library()
{
    static rawhost::Library instance (VARNELO_VST3_LIBRARY);
    return instance;
}

Stereo noise (std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> amplitude (-0.3f, 0.3f);
    Stereo signal;
    for (auto& channel : signal)
    {
        channel.resize (kFrames);
        for (auto& x : channel)
            x = amplitude (random);
    }
    return signal;
}

// The input delayed by `latency` samples: what a bypassed track plays.
Stereo delayed (const Stereo& input, int latency)
{
    Stereo output;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        output[ch].assign (input[ch].size(), 0.0f);
        std::copy (input[ch].begin(), input[ch].end() - latency, output[ch].begin() + latency);
    }
    return output;
}

// Samples in [from, to) where the two differ.
long differences (const Stereo& a, const Stereo& b, int from = 0, int to = kFrames)
{
    long count = 0;
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            count += a[ch][static_cast<std::size_t> (i)] != b[ch][static_cast<std::size_t> (i)];
    return count;
}

class BypassStart : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (library().error, ""); }

    // A component with its controller, and its bypass parameter's ID.
    std::unique_ptr<rawhost::Instance> create()
    {
        auto plugin = std::make_unique<rawhost::Instance> (*library().factory, host);
        EXPECT_TRUE (plugin->ready);
        EXPECT_GE (plugin->bypassIndex(), 0);
        if (! plugin->ready || plugin->bypassIndex() < 0)
            return nullptr;
        bypassId = plugin->parameters[static_cast<std::size_t> (plugin->bypassIndex())].id;
        return plugin;
    }

    // Activates the processor, plays `input` in blocks of kBlock and deactivates it again. A block for
    // which `bypassIn` gives a value carries that bypass value in its parameter changes.
    Stereo play (rawhost::Instance& plugin, const Stereo& input,
                 const std::function<std::optional<bool> (int block)>& bypassIn)
    {
        plugin.start (kBlock, kRate);
        latency = static_cast<int> (plugin.processor->getLatencySamples());
        Stereo in = input, out;
        for (auto& channel : out)
            channel.resize (kFrames);
        vst3_host::ParameterChanges changes;
        changes.add (bypassId, 0, 0.0);
        auto& bypassValue = changes.queues[0].points[0].second;
        for (int b = 0; b * kBlock < kFrames; ++b)
        {
            const auto bypass = bypassIn (b);
            if (bypass)
                bypassValue = *bypass ? 1.0 : 0.0;
            const auto at = static_cast<std::size_t> (b * kBlock);
            EXPECT_EQ (vst3_host::processStereo (*plugin.processor, rawhost::kRealtime, in[0].data() + at,
                                                 in[1].data() + at, out[0].data() + at, out[1].data() + at, kBlock,
                                                 bypass ? &changes : nullptr),
                       rawhost::kResultOk);
        }
        plugin.stop();
        return out;
    }

    // The processed sound: a fresh instance that is never bypassed.
    Stereo neverBypassed (const Stereo& input)
    {
        auto plugin = create();
        return plugin == nullptr ? Stereo {} : play (*plugin, input, [] (int) { return std::nullopt; });
    }

    static std::function<std::optional<bool> (int)> firstBlock (bool bypassed)
    {
        return [bypassed] (int block) { return block == 0 ? std::optional<bool> (bypassed) : std::nullopt; };
    }

    rawhost::Host host;
    Steinberg::Vst::ParamID bypassId = 0;
    int latency = 0;
};
} // namespace

TEST_F (BypassStart, FreshAndReactivatedInstancesPlayTheirFirstBlocksStateFromTheFirstSample)
{
    const auto input = noise (3u);
    const auto processed = neverBypassed (input);
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    // One instance, activation by activation: the bypass its first block carries.
    for (const bool bypassed : { true, true, false, true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processed");
        const auto output = play (*plugin, input, firstBlock (bypassed));
        ASSERT_GT (latency, 0);
        EXPECT_EQ (differences (output, bypassed ? delayed (input, latency) : processed), 0);
    }
}

TEST_F (BypassStart, AProjectRestoredBypassedPlaysBypassedFromTheFirstSample)
{
    // A project saved with the track bypassed (and one saved with it on), restored into an instance
    // last in the other state, then played without any parameter change.
    const auto input = noise (5u);
    const auto processed = neverBypassed (input);
    for (const bool bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "saved bypassed" : "saved processed");
        auto saving = create();
        ASSERT_NE (saving, nullptr);
        play (*saving, input, firstBlock (bypassed));
        const auto project = saving->save();
        ASSERT_FALSE (project.empty());

        auto restoring = create();
        ASSERT_NE (restoring, nullptr);
        play (*restoring, input, firstBlock (! bypassed));
        ASSERT_EQ (restoring->restore (project), rawhost::kResultOk);
        const auto output = play (*restoring, input, [] (int) { return std::nullopt; });
        EXPECT_EQ (differences (output, bypassed ? delayed (input, latency) : processed), 0);
    }
}

TEST_F (BypassStart, ASwitchLaterInTheStreamStillFadesOverTenMilliseconds)
{
    const auto input = noise (7u);
    const auto processed = neverBypassed (input);
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    constexpr int switchBlock = 20, switchAt = switchBlock * kBlock;
    const int fade = static_cast<int> (std::lround (0.010 * kRate));
    const auto output = play (*plugin, input, [] (int block) {
        return block == 0             ? std::optional<bool> (false)
               : block == switchBlock ? std::optional<bool> (true)
                                      : std::nullopt;
    });
    const auto dry = delayed (input, latency);

    EXPECT_EQ (differences (output, processed, 0, switchAt), 0) << "before the switch";
    // The fade's last sample is the dry signal's own; before it, a blend of the two that is neither.
    const long fading = 2L * (fade - 1);
    EXPECT_EQ (differences (output, dry, switchAt, switchAt + fade - 1), fading) << "during the fade";
    EXPECT_EQ (differences (output, processed, switchAt, switchAt + fade - 1), fading) << "during the fade";
    EXPECT_EQ (differences (output, dry, switchAt + fade - 1, kFrames), 0) << "after the fade";
}
