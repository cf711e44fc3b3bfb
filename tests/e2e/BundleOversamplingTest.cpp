// The two oversampling settings at the built VARNELO.vst3's VST3 interface, by a host that knows only
// the SDK's headers. They reach the plug-in only through its saved state (they are no parameters), so
// the cases are states: the root's attributes with values from other versions, damaged files and
// hand edits load as the default beside every parameter the state holds, or the whole state is refused
// as any other damaged one is, and a state at 4x / same saves byte for byte as one without them. The
// host's process mode picks the setting: a host that announces one mode in setupProcessing and
// processes in the other from the first block hears that block's mode from its first sample, and one
// that switches the mode every block, across re-activations, gets clean audio at an unchanged latency.
// Every mode at rates from 1 Hz to 2 MHz reports the latency of 4x and puts an impulse where 4x does.
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using rawhost::Bytes;
using Stereo = std::array<std::vector<float>, 2>;

rawhost::Library& library()
{
    static rawhost::Library instance (VARNELO_VST3_LIBRARY);
    return instance;
}

using rawhost::blockOf;
using rawhost::withRootAttributes;
using rawhost::xmlOf;

// One loud stereo signal, a different tone on each side.
Stereo tones (int frames, double rate)
{
    Stereo s;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        s[ch].resize (static_cast<std::size_t> (frames));
        for (int i = 0; i < frames; ++i)
            s[ch][static_cast<std::size_t> (i)] = static_cast<float> (
                0.7 * std::sin (6.283185307179586 * (ch == 0 ? 440.0 : 3100.0) * i / rate));
    }
    return s;
}

class Oversampling : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (library().error, ""); }

    std::unique_ptr<rawhost::Instance> create()
    {
        auto plugin = std::make_unique<rawhost::Instance> (*library().factory, host);
        EXPECT_TRUE (plugin->ready);
        return plugin->ready ? std::move (plugin) : nullptr;
    }

    // Activates the plug-in at `rate` announcing `setupMode`, plays `input` in blocks of `block` samples
    // with the process mode `modeOf (block index)`, and deactivates it; the latency it reported goes to
    // `latency`. With `reactivateEvery`, the plug-in is deactivated and activated again (without a new
    // setupProcessing) before every so many blocks, and must report the same latency each time.
    template <typename ModeOf>
    Stereo play (rawhost::Instance& plugin, const Stereo& input, double rate, int block, Steinberg::int32 setupMode,
                 ModeOf modeOf, int reactivateEvery = 0)
    {
        plugin.start (block, rate, setupMode);
        latency = static_cast<int> (plugin.processor->getLatencySamples());
        Stereo in = input, out;
        const auto frames = static_cast<int> (input[0].size());
        for (auto& channel : out)
            channel.assign (input[0].size(), 0.0f);
        for (int at = 0, b = 0; at < frames; at += block, ++b)
        {
            if (reactivateEvery > 0 && b > 0 && b % reactivateEvery == 0)
            {
                plugin.processor->setProcessing (false);
                plugin.component->setActive (false);
                plugin.component->setActive (true);
                plugin.processor->setProcessing (true);
                EXPECT_EQ (static_cast<int> (plugin.processor->getLatencySamples()), latency);
            }
            const auto u = static_cast<std::size_t> (at);
            EXPECT_EQ (vst3_host::processStereo (*plugin.processor, modeOf (b), in[0].data() + u, in[1].data() + u,
                                                 out[0].data() + u, out[1].data() + u, std::min (block, frames - at)),
                       Steinberg::kResultOk);
        }
        plugin.stop();
        return out;
    }

    rawhost::Host host;
    int latency = 0;
};

bool clean (const Stereo& out)
{
    for (const auto& channel : out)
        for (float v : channel)
            if (! std::isfinite (v) || std::fabs (v) > 4.0f)
                return false;
    return true;
}
} // namespace

TEST_F (Oversampling, SettingsThatAreNoneOfOursLoadAsTheDefaultAndKeepEveryParameter)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    // The state each case is made from (no settings, parameters spread over their ranges), and the one
    // the plug-in holds before each case (other parameters, 16x / 8x), as the plug-in saves them.
    plugin->apply (rawhost::spread (*plugin, 0.23, 0.37, false));
    const auto target = xmlOf (plugin->save());
    ASSERT_NE (target.find ("<Varnelo><PARAM"), std::string::npos) << target;
    plugin->apply (rawhost::spread (*plugin, 0.61, 0.29, false));
    const auto holding = withRootAttributes (xmlOf (plugin->save()), R"( oversampling="16x" offlineOversampling="8x")");
    ASSERT_NE (holding, withRootAttributes (target, R"( oversampling="16x" offlineOversampling="8x")"));

    struct Case
    {
        const char* name;
        std::string attributes; // on the case's root
        bool refused;           // the whole state, as any damaged one
        std::string saved;      // the attributes the plug-in then saves (when not refused)
    };
    // The reader takes a state of up to 256 KiB of text (saved_state::kLargestStateText); a setting
    // that fills it to the byte loads as any other, one more byte and the state is refused whole.
    constexpr std::size_t kLargestText = 256 * 1024;
    const auto digits = [&] (std::size_t extra) {
        const std::string wrapper = R"( oversampling="")";
        return " oversampling=\"" + std::string (kLargestText - target.size() - wrapper.size() + extra, '8') + "\"";
    };
    const Case cases[] = {
        { "not a number", R"( oversampling="nan" offlineOversampling="nan")", false, "" },
        { "negative", R"( oversampling="-1" offlineOversampling="-1")", false, "" },
        { "indices, not names", R"( oversampling="2" offlineOversampling="3")", false, "" },
        { "one past the last", R"( oversampling="3" offlineOversampling="4")", false, "" },
        { "past any integer", R"( oversampling="99999999999" offlineOversampling="-99999999999")", false, "" },
        { "empty", R"( oversampling="" offlineOversampling="")", false, "" },
        { "another case", R"( oversampling="8X" offlineOversampling="Same")", false, "" },
        { "spaces around", R"( oversampling=" 8x" offlineOversampling="16x ")", false, "" },
        { "a later version's 32x", R"( oversampling="32x" offlineOversampling="32x")", false, "" },
        { "same is no playback setting", R"( oversampling="same")", false, "" },
        { "digits filling the largest state", digits (0), false, "" },
        { "digits one byte past the largest state", digits (1), true, "" },
        { "the default spelled out", R"( oversampling="4x" offlineOversampling="same")", false, "" },
        { "one good, one not", R"( oversampling="16x" offlineOversampling="99")", false, R"( oversampling="16x")" },
        { "the offline one alone", R"( offlineOversampling="16x")", false, R"( offlineOversampling="16x")" },
        { "the other order", R"( offlineOversampling="4x" oversampling="8x")", false,
          R"( oversampling="8x" offlineOversampling="4x")" },
        { "character references", R"( oversampling="&#56;x" offlineOversampling="&#x31;6x")", false,
          R"( oversampling="8x" offlineOversampling="16x")" },
        { "8x in the framework's binary form", R"( base64:oversampling="2.3fG")", false, "" },
        { "8x in plain base64: another attribute, kept as unknown ones are", R"( base64:oversampling="OHg=")", false,
          R"( base64:oversampling="OHg=")" },
        { "a reference to character zero", R"( oversampling="16x&#0;junk")", false, "" },
        { "named twice", R"( oversampling="8x" oversampling="16x")", true, "" },
        { "a zero byte inside", std::string (" oversampling=\"16x") + '\0' + "junk\"", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin->restore (blockOf (holding));
        ASSERT_EQ (xmlOf (plugin->save()), holding) << "the holding state restores exactly";
        plugin->restore (blockOf (withRootAttributes (target, c.attributes)));
        const auto saved = xmlOf (plugin->save());
        if (c.refused)
            EXPECT_EQ (saved, holding) << "a refused state changes nothing";
        else
            EXPECT_EQ (saved, withRootAttributes (target, c.saved))
                << "every parameter as the state holds it, the settings it names that this version knows";
        EXPECT_TRUE (plugin->processesCleanly());
    }
}

TEST_F (Oversampling, AStateAtTheDefaultIsByteForByteOneWithoutTheSettings)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    plugin->apply (rawhost::spread (*plugin, 0.11, 0.43, true));
    const auto plain = plugin->save();
    plugin->restore (blockOf (withRootAttributes (xmlOf (plain), R"( oversampling="8x" offlineOversampling="16x")")));
    ASSERT_NE (plugin->save(), plain);
    plugin->restore (plain);
    EXPECT_EQ (plugin->save(), plain);
}

TEST_F (Oversampling, TheFirstBlockRunsTheModeItsProcessModeChoosesFromItsFirstSample)
{
    // A host may announce one process mode in setupProcessing and render in the other from the first
    // block; the block's mode is the one that counts, and nothing has played yet that a fade would
    // protect. The output is that of a host that announced the mode it processes in.
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256, kFrames = 32 * kBlock;
    const auto input = tones (kFrames, kRate);
    using Steinberg::Vst::kOffline;
    using Steinberg::Vst::kRealtime;
    struct Case
    {
        const char* name;
        const char* attributes;
        Steinberg::int32 announced, processed;
    };
    const Case cases[] = {
        { "announced real time, rendered offline at 16x", R"( offlineOversampling="16x")", kRealtime, kOffline },
        { "announced offline at 16x, played in real time at 4x", R"( offlineOversampling="16x")", kOffline, kRealtime },
        { "announced offline at 4x, played in real time at 8x", R"( oversampling="8x" offlineOversampling="4x")",
          kOffline, kRealtime },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stereo heard, announcedRightly;
        for (const auto announced : { c.announced, c.processed })
        {
            auto plugin = create();
            ASSERT_NE (plugin, nullptr);
            rawhost::savedWithRootAttributes (*plugin, c.attributes);
            (announced == c.announced ? heard : announcedRightly) = play (*plugin, input, kRate, kBlock, announced,
                                                                          [&] (int) { return c.processed; });
            EXPECT_EQ (latency, 91);
        }
        ASSERT_TRUE (clean (heard));
        EXPECT_EQ (heard, announcedRightly);
    }
}

TEST_F (Oversampling, AProcessModeThatChangesEveryBlockAcrossReactivationsPlaysCleanAtOneLatency)
{
    // Real time at 4x, offline at 16x: every block, or every other, in the other mode, in blocks of 1
    // to 4096 samples, with the plug-in deactivated and activated again (without a new setupProcessing)
    // every 5 blocks, in the middle of a change.
    constexpr double kRate = 44100.0;
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    rawhost::savedWithRootAttributes (*plugin, R"( offlineOversampling="16x")");
    for (const int block : { 1, 7, 64, 97, 256, 4096 })
        for (const int period : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "blocks of " << block << ", the mode changing every " << period);
            const auto out = play (
                *plugin, tones (std::max (8192, 4 * block), kRate), kRate, block, Steinberg::Vst::kRealtime,
                [period] (int b) { return (b / period) % 2 == 0 ? Steinberg::Vst::kRealtime : Steinberg::Vst::kOffline; },
                5);
            EXPECT_EQ (latency, 88);
            EXPECT_TRUE (clean (out));
            double energy = 0.0;
            for (float v : out[0])
                energy += static_cast<double> (v) * v;
            EXPECT_GT (energy, 0.0) << "the plug-in went silent";
        }
}

TEST_F (Oversampling, EveryModeAtEveryRateReportsTheLatencyOfFourTimesAndPutsAnImpulseWhereItDoes)
{
    // Transport and hiss off, the impulse small enough for the saturation to stay linear. At 1 Hz and
    // 2 MHz (which the plug-in takes as its highest rate, 1.536 MHz) only that it plays cleanly.
    const double rates[] = { 1.0,     8000.0,   11025.0,  22050.0,  44100.0,  48000.0,  50000.0,  88200.0,
                             96000.0, 100000.0, 176400.0, 192000.0, 352800.0, 384000.0, 768000.0, 2000000.0 };
    constexpr int kBlock = 512;
    for (const double rate : rates)
    {
        int fourTimesLatency = -1;
        std::ptrdiff_t fourTimesPeak = -1;
        for (const char* mode : { "4x", "8x", "16x" })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << mode);
            auto plugin = create();
            ASSERT_NE (plugin, nullptr);
            auto values = plugin->settings();
            values[8] = 0.0;  // transport
            values[10] = 0.0; // hiss
            plugin->apply (values);
            rawhost::savedWithRootAttributes (*plugin, std::string (" oversampling=\"") + mode + "\"");
            Stereo input;
            for (auto& channel : input)
            {
                channel.assign (4096, 0.0f);
                channel[100] = 0.01f;
            }
            const auto out = play (*plugin, input, rate, kBlock, Steinberg::Vst::kRealtime,
                                   [] (int) { return Steinberg::Vst::kRealtime; });
            EXPECT_TRUE (clean (out));
            const auto peak = std::max_element (out[0].begin(), out[0].end(),
                                                [] (float a, float b) { return std::fabs (a) < std::fabs (b); })
                              - out[0].begin();
            if (fourTimesLatency < 0)
            {
                fourTimesLatency = latency;
                fourTimesPeak = peak;
            }
            EXPECT_EQ (latency, fourTimesLatency);
            if (rate >= 8000.0 && rate <= 768000.0)
            {
                EXPECT_EQ (peak, fourTimesPeak);
            }
        }
    }
}
