// Loads the built VARNELO.vst3 through the framework's own VST3 host. Shared by varnelo-render and the
// end-to-end tests, so that the tests exercise exactly the hosting the renderer ships with. It holds
// its own copy of the framework compiled with VST3 hosting on; none of it is linked into the plug-in.
//
// Everything here runs on the message thread: the thread that created the juce::ScopedJuceInitialiser_GUI.
// VST3 wants setup, state and parameter text calls there, and offline processing may stay there too.
#pragma once

#include "shared/OversamplingSettings.h"
#include "shared/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <string>

namespace varnelo::hosting
{

// The bypass switch the VST3 layer adds after the plug-in's own parameters, under its four-character code.
inline constexpr const char* kBypassId = "byps";

// The parameter IDs of the plug-in, in the order the host lists them (the parameter table's), then the
// bypass switch. The host sees only numbers and names; these are the IDs users type.
inline constexpr auto kParameterIds = [] {
    std::array<const char*, tw::kNumParameters + 1> ids {};
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        ids[i] = tw::kParameters[i].id;
    ids[tw::kNumParameters] = kBypassId;
    return ids;
}();

// Gives an instance the two oversampling settings through its saved state (they are settings, not
// parameters): the plug-in's block inside the component state takes them as its root's attributes,
// written as the plug-in writes them (none for 4x / same). An instance not yet prepared starts in them;
// a running one fades over. False, with a one-line reason, when the state is not one it can read.
bool setOversamplingSettings (juce::AudioPluginInstance& plugin, const tw::OversamplingSettings& settings,
                              std::string& error);

// Loads the first audio effect in a VST3 bundle and creates an instance prepared for `sampleRate`
// and `blockSize`. On failure: null, and `error` holds a one-line reason.
std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error);

// The VST3 number the plug-in's wrapper gives a string ID: its hash code with the top bit cleared.
juce::uint32 vst3ParameterNumber (const juce::String& parameterId) noexcept;

// Finds a parameter by its string ID (one of kParameterIds); null when the plug-in has none.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& parameterId);

// The string ID of a hosted parameter, or empty when it matches none of kParameterIds.
juce::String parameterIdOf (juce::AudioPluginInstance& plugin, const juce::AudioProcessorParameter& parameter);

// Sets a parameter from text in the parameter's own form ("7.5 ips", "+6", "On"). A choice or switch
// takes one of the texts it shows (case and spaces ignored, the unit may be left out); a continuous
// parameter takes any text holding a number, read by the plug-in itself, which snaps and clamps it.
// False, with a one-line reason in `error`, when the parameter cannot read the text.
bool setParameterFromText (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error);

// The texts a choice or switch can show, in value order; empty for a continuous parameter.
juce::StringArray choiceTexts (const juce::AudioProcessorParameter& parameter);

// The same channel set in and out (1 = mono, 2 = stereo). False when the plug-in refuses it.
bool setChannels (juce::AudioPluginInstance& plugin, int channels);

// Prepares the instance for playback and returns the latency the plug-in reports for that setup, in
// samples. The VST3 processor answers at once; the framework's host learns of a change only from a
// restart notice the plug-in posts to the message loop, so the loop runs (for at most five seconds)
// until the host's getLatencySamples() agrees.
int prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

// The latency the plug-in's VST3 processor reports right now; the host's own figure when it is not VST3.
int processorLatency (juce::AudioPluginInstance& plugin);

// Runs the message loop for a while, so that notices the plug-in posted (latency changes, parameter
// syncs) reach the host before it reads them.
void pumpMessages (int milliseconds);

} // namespace varnelo::hosting
