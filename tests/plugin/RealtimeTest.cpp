// The block callback on the audio thread allocates nothing and takes no lock, whatever the host's
// block length, however the parameters move between blocks and however often the host's bypass
// switches (its crossfades included).
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace plugin_test;

namespace
{
// The counters must see what the test relies on them to see, or a zero below proves nothing.
TEST (RealtimeCounters, SeeAllocationsAndLocks)
{
    testing_support::AllocationScope allocations;
    LockScope locks;
    {
        std::vector<int> vector (locksOnThisThread() + 16);
        juce::String text ("a string long enough to live on the heap, not inline");
        juce::CriticalSection section;
        const juce::ScopedLock scopedLock (section);
        std::mutex mutex;
        const std::lock_guard<std::mutex> guard (mutex);
        EXPECT_GT (vector.size() + static_cast<size_t> (text.length()), 0u);
    }
    EXPECT_GE (allocations.count(), 2u);
    EXPECT_GE (locks.count(), 2u);
}

TEST (Realtime, ProcessBlockAllocatesNothingAndTakesNoLock)
{
    struct Case
    {
        const char* name;
        int channels;
        std::vector<int> blockLengths;
    };
    const Case cases[] = {
        { "stereo, announced length", 2, std::vector<int> (40, 512) },
        { "stereo, lengths the host never announced", 2, { 1, 4096, 0, 255, 257, 3000, 17, 512, 0, 1024 } },
        { "mono", 1, { 512, 100, 4096, 0, 256, 333 } },
    };

    // Every parameter moves between blocks, the slow ones (speed, formula, equalisation) included,
    // so that the engine recomputes its filters inside the measured calls.
    const std::vector<std::map<std::string, float>> settings {
        kNonDefaults,
        { { "speed", 1.0f }, { "formula", 3.0f }, { "input", 12.0f }, { "hiss", 1.0f }, { "bias", 0.8f } },
        { { "formula", 1.0f }, { "hfRec", -7.5f }, { "lfPlay", -3.0f }, { "transport", 1.0f }, { "wowFlutter", 2.0f } },
        { { "speed", 0.0f }, { "trueStereo", 1.0f }, { "recLevel", 18.0f }, { "output", 6.0f }, { "hfPlay", 7.5f } },
    };

    for (const auto& c : cases)
    {
        TapewellProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (48000.0, 512);

        auto audio = testSignal (c.channels, 4096, 0.7f);
        juce::MidiBuffer midi;
        std::size_t allocations = 0, locks = 0;

        for (size_t block = 0; block < c.blockLengths.size(); ++block)
        {
            setAll (processor, settings[block % settings.size()]);
            // The oversampling changes too, so that the engine crossfades from mode to mode in the measured calls.
            constexpr tw::Oversampling modes[] = { tw::Oversampling::x16, tw::Oversampling::x4, tw::Oversampling::x8 };
            processor.setOversamplingSettings ({ modes[block % 3], tw::OversamplingSettings::sameAsRealtime });
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), c.channels, 0, c.blockLengths[block]);

            testing_support::AllocationScope allocationScope;
            LockScope lockScope;
            // Two blocks processed, two bypassed, and so on: every switch starts a crossfade.
            if ((block / 2) % 2 == 1)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);
            allocations += allocationScope.count();
            locks += lockScope.count();
        }

        EXPECT_EQ (allocations, 0u) << c.name;
        EXPECT_EQ (locks, 0u) << c.name;
        EXPECT_EQ (processor.blockCounter.load(), static_cast<int> (c.blockLengths.size())) << c.name;

        // The moves reached the engine.
        const auto& last = settings[(c.blockLengths.size() - 1) % settings.size()];
        for (const auto& [id, value] : last)
            EXPECT_NEAR (plain (processor, id), value, 1.0e-6f) << c.name << ": " << id;
        const auto expected = processor.readParams();
        EXPECT_EQ (processor.engine.params.formula, expected.formula) << c.name;
        EXPECT_EQ (processor.engine.params.speed, expected.speed) << c.name;
        EXPECT_EQ (processor.engine.params.input, expected.input) << c.name;
    }
}
} // namespace
