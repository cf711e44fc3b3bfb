// What the end-to-end tests share: the built bundle's location and a host fixture.
#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace e2e
{

// The VST3 bundle of this build tree, passed in by CMake.
inline juce::File builtBundle()
{
    return juce::File (juce::String (VARNELO_VST3_BUNDLE));
}

// Every test runs in a process of its own; this makes its thread the message thread.
class HostTest : public ::testing::Test
{
protected:
    // Loads the built bundle; fails the test when it does not load.
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto plugin = varnelo::hosting::loadBundle (builtBundle(), sampleRate, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    juce::ScopedJuceInitialiser_GUI framework;
};

} // namespace e2e
