// The two oversampling settings in the plug-in: saved with the state only when they differ from the
// default (so that every state at 4x / same is what it always was), restored, refused back to the
// default when unknown, chosen by the host's offline flag, and without effect on the latency.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace plugin_test;
using tw::Oversampling;
using tw::OversamplingSettings;

namespace
{
constexpr int kSame = OversamplingSettings::sameAsRealtime;

OversamplingSettings settingsOf (Oversampling realtime, int offline)
{
    OversamplingSettings s;
    s.realtime = realtime;
    s.offline = offline;
    return s;
}

std::unique_ptr<juce::XmlElement> rootOf (const juce::MemoryBlock& block)
{
    return juce::parseXML (juce::String::fromUTF8 (xmlText (block).c_str()));
}
} // namespace

TEST (OversamplingSettings, EachRoundTripsAndOnlyWhatDiffersFromTheDefaultIsWritten)
{
    struct Case
    {
        Oversampling realtime;
        int offline;
        const char* realtimeText; // the attribute written, or null for none
        const char* offlineText;
    };
    const Case cases[] = {
        { Oversampling::x4, kSame, nullptr, nullptr },
        { Oversampling::x8, kSame, "8x", nullptr },
        { Oversampling::x16, tw::indexOf (Oversampling::x4), "16x", "4x" },
        { Oversampling::x4, tw::indexOf (Oversampling::x16), nullptr, "16x" },
        { Oversampling::x8, tw::indexOf (Oversampling::x8), "8x", "8x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << tw::factorOf (c.realtime) << "x, offline " << c.offline);
        TapewellProcessor source;
        setAll (source, kNonDefaults);
        source.setOversamplingSettings (settingsOf (c.realtime, c.offline));
        const auto block = saveState (source);
        const auto root = rootOf (block);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getNumAttributes(), (c.realtimeText != nullptr ? 1 : 0) + (c.offlineText != nullptr ? 1 : 0));
        if (c.realtimeText != nullptr)
        {
            EXPECT_EQ (root->getStringAttribute ("oversampling"), c.realtimeText);
        }
        if (c.offlineText != nullptr)
        {
            EXPECT_EQ (root->getStringAttribute ("offlineOversampling"), c.offlineText);
        }

        TapewellProcessor target;
        target.setOversamplingSettings (settingsOf (Oversampling::x16, tw::indexOf (Oversampling::x8)));
        restoreState (target, block);
        EXPECT_EQ (target.oversamplingSettings().realtime, c.realtime);
        EXPECT_EQ (target.oversamplingSettings().offline, c.offline);
        EXPECT_EQ (plainValues (target), plainValues (source));
        // Saved again, byte for byte the same.
        EXPECT_EQ (saveState (target), block);
    }
}

TEST (OversamplingSettings, BackAtTheDefaultTheStateIsByteForByteOneWithoutThem)
{
    TapewellProcessor fresh, moved;
    moved.setOversamplingSettings (settingsOf (Oversampling::x16, tw::indexOf (Oversampling::x8)));
    EXPECT_NE (saveState (moved), saveState (fresh));
    moved.setOversamplingSettings ({});
    EXPECT_EQ (saveState (moved), saveState (fresh));
}

TEST (OversamplingSettings, StatesWithoutThemOrWithUnknownValuesLoadAsFourTimesAndSame)
{
    const std::string parameters = "<PARAM id=\"formula\" value=\"3\"/>";
    const char* roots[] = {
        "<Varnelo>",                                                  // a state from before the settings
        "<Varnelo oversampling=\"32x\" offlineOversampling=\"2x\">",  // from a later version, or damaged
        "<Varnelo oversampling=\"same\" offlineOversampling=\"\">",   // "same" is no real-time setting
        "<Varnelo oversampling=\"8X\" offlineOversampling=\" 16x\">", // names compare exactly
    };
    for (const auto* root : roots)
    {
        SCOPED_TRACE (root);
        TapewellProcessor processor;
        processor.setOversamplingSettings (settingsOf (Oversampling::x16, tw::indexOf (Oversampling::x16)));
        restoreState (processor, wrapXml (std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ") + root
                                          + parameters + "</Varnelo>"));
        EXPECT_TRUE (processor.oversamplingSettings().isDefault());
        EXPECT_EQ (plain (processor, "formula"), 3.0f);
        // And what it saves then is a state without them.
        EXPECT_EQ (rootOf (saveState (processor))->getNumAttributes(), 0);
    }

    // A refused block changes neither the parameters nor the settings.
    TapewellProcessor processor;
    processor.setOversamplingSettings (settingsOf (Oversampling::x8, kSame));
    const std::string garbled = "<?xml version=\"1.0\"?> <Varnelo oversampling=\"4x\"><PARAM id=";
    restoreState (processor, wrapXml (garbled));
    EXPECT_EQ (processor.oversamplingSettings().realtime, Oversampling::x8);
}

TEST (OversamplingSettings, TheHostsOfflineFlagChoosesTheOfflineSettingAndTheLatencyNeverMoves)
{
    struct Case
    {
        Oversampling realtime;
        int offline;
        bool offlineRender;
        Oversampling runs;
    };
    const Case cases[] = {
        { Oversampling::x4, kSame, true, Oversampling::x4 },
        { Oversampling::x8, kSame, true, Oversampling::x8 },
        { Oversampling::x4, tw::indexOf (Oversampling::x16), false, Oversampling::x4 },
        { Oversampling::x4, tw::indexOf (Oversampling::x16), true, Oversampling::x16 },
        { Oversampling::x16, tw::indexOf (Oversampling::x4), true, Oversampling::x4 },
    };
    int latency = -1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << tw::factorOf (c.realtime) << "x, offline " << c.offline << ", "
                                         << (c.offlineRender ? "offline" : "real time"));
        TapewellProcessor processor;
        processor.setOversamplingSettings (settingsOf (c.realtime, c.offline));
        processor.setNonRealtime (c.offlineRender);
        processor.prepareToPlay (48000.0, 512);
        EXPECT_EQ (processor.engine.runningOversampling(), c.runs);
        if (latency < 0)
            latency = processor.getLatencySamples();
        EXPECT_EQ (processor.getLatencySamples(), latency);

        // A change of flag between blocks is taken at the next block.
        auto audio = testSignal (2, 512, 0.5f);
        processor.setNonRealtime (! c.offlineRender);
        process (processor, audio);
        EXPECT_EQ (processor.engine.oversampling(), processor.oversamplingSettings().forBlock (! c.offlineRender));
    }
}
