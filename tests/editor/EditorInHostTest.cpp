// The editor as a host meets it: the built VARNELO.vst3 loaded through the framework's VST3 host,
// its window opened on a virtual display and kept open while audio runs for a second, closed,
// and opened again.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
juce::File builtBundle()
{
    return juce::File (juce::String (VARNELO_VST3_BUNDLE));
}
} // namespace

TEST (EditorInHost, OpensWhileAudioRunsClosesAndOpensAgain)
{
    juce::String error;
    auto plugin = varnelo::hosting::loadBundle (builtBundle(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());
    varnelo::hosting::prepare (*plugin, 48000.0, 512);

    for (int opening = 0; opening < 2; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
        ASSERT_NE (window, nullptr) << "opening " << opening;
        window->addToDesktop (0);
        window->setVisible (true);
        varnelo::hosting::pumpMessages (100);
        // The plug-in's view asks for the panel's own size.
        EXPECT_EQ (window->getWidth(), 1020) << "opening " << opening;
        EXPECT_EQ (window->getHeight(), 440) << "opening " << opening;

        // One second of audio on an audio thread while the window animates on this one.
        std::atomic<bool> finite { true };
        std::atomic<int> samples { 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int block = 0; block < 48000 / 512 + 1; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, 0.5f * std::sin (0.03f * static_cast<float> (block * 512 + i)));
                plugin->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        if (! std::isfinite (buffer.getSample (c, i)))
                            finite = false;
                samples += 512;
                std::this_thread::sleep_for (std::chrono::microseconds (10667)); // about real time
            }
        });
        const auto started = juce::Time::getMillisecondCounterHiRes();
        while (samples < 48000 && juce::Time::getMillisecondCounterHiRes() - started < 10000.0)
            varnelo::hosting::pumpMessages (20);
        audio.join();
        EXPECT_TRUE (finite.load());
        EXPECT_GE (samples.load(), 48000);

        // Closed as a host closes it: the editor goes while its window is still on screen.
        window.reset();
        varnelo::hosting::pumpMessages (50);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }
    plugin->releaseResources();
}
