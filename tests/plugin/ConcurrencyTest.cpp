// Hosts restore and save state and automate parameters on their own threads while the audio thread
// runs, and the editor reads the meters on the message thread. This test does all of that at once;
// the test suite also runs it under ThreadSanitizer, which fails it on any data race.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

using namespace plugin_test;

namespace
{
TEST (Concurrency, StateAndParameterChangesWhileBlocksAreProcessed)
{
    TapewellProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    setAll (processor, kNonDefaults);
    const auto stateA = saveState (processor);
    const auto valuesA = plainValues (processor);
    TapewellProcessor defaults;
    const auto stateB = saveState (defaults);

    constexpr int blocks = 400;
    std::atomic<bool> audioRunning { true };
    std::atomic<int> nonFiniteSamples { 0 };
    std::atomic<int> restores { 0 }, automationMoves { 0 }, meterReads { 0 }, badSaves { 0 };
    std::atomic<float> largestTakenPeak { 0.0f };

    std::thread audio ([&] {
        auto signal = testSignal (2, 256, 0.5f);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Start once every other thread is at work, so that a loaded machine cannot run all the
        // blocks before the others are scheduled (bounded, so a stuck thread fails the checks below).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while ((restores == 0 || automationMoves == 0 || meterReads == 0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        for (int block = 0; block < blocks; ++block)
        {
            buffer.makeCopyOf (signal, true);
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        ++nonFiniteSamples;
            // Leave the other threads room to interleave, as a host's buffer period does.
            if (block % 8 == 0)
                std::this_thread::yield();
        }
        audioRunning = false;
    });

    std::thread host ([&] {
        for (int k = 0; audioRunning; ++k)
        {
            restoreState (processor, k % 2 == 0 ? stateA : stateB);
            const auto saved = saveState (processor);
            if (saved.getSize() <= 9 || std::memcmp (saved.getData(), "VC2!", 4) != 0)
                ++badSaves;
            ++restores;
        }
    });

    std::thread automation ([&] {
        std::mt19937 rng (99u);
        while (audioRunning)
        {
            const auto& id = kParameterIds[rng() % kParameterIds.size()];
            auto& p = parameter (processor, id);
            p.setValueNotifyingHost (static_cast<float> (rng() % 1001u) / 1000.0f);
            ++automationMoves;
        }
    });

    std::thread meters ([&] {
        int lastCounter = -1;
        while (audioRunning)
        {
            const float peak = processor.outputPeak.exchange (0.0f);
            if (peak > largestTakenPeak.load())
                largestTakenPeak = peak;
            const float levels = processor.recordLevel.load() + processor.outputLevel.load();
            const int counter = processor.blockCounter.load();
            if (! std::isfinite (levels) || counter < lastCounter)
                ++nonFiniteSamples;
            lastCounter = counter;
            ++meterReads;
            std::this_thread::yield();
        }
    });

    // This thread is the message thread: the parameter tree's timer writes parameter values into
    // the tree here, racing the restores for the tree's lock.
    std::thread stopper ([&] {
        audio.join();
        host.join();
        automation.join();
        meters.join();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    stopper.join();

    EXPECT_EQ (processor.blockCounter.load(), blocks);
    EXPECT_EQ (nonFiniteSamples.load(), 0);
    EXPECT_EQ (badSaves.load(), 0);
    EXPECT_GT (restores.load(), 0);
    EXPECT_GT (automationMoves.load(), 0);
    EXPECT_GT (meterReads.load(), 0);
    EXPECT_GT (largestTakenPeak.load() + processor.outputPeak.load(), 0.0f);

    // Every parameter is still a legal value, and a restore still brings back exactly what it holds.
    for (const auto& [id, value] : plainValues (processor))
    {
        const auto& range = parameter (processor, id).getNormalisableRange();
        EXPECT_TRUE (value >= range.start && value <= range.end) << id << " = " << value;
    }
    restoreState (processor, stateA);
    EXPECT_EQ (plainValues (processor), valuesA);
}
} // namespace
