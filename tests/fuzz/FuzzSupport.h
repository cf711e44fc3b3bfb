// What the fuzz targets share: the framework started once per process, one processor built once
// (the per-input work stays small), and a failed invariant reported as a crash so that libFuzzer
// stops, keeps the input and fails the run.
#pragma once

#include "FuzzRequire.h"
#include "plugin/PluginProcessor.h"
#include "PluginTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz
{
// The parameter tree runs a timer and posts messages; the framework's message system is started
// before the processor and torn down after it.
struct Plugin
{
    juce::ScopedJuceInitialiser_GUI juce;
    TapewellProcessor processor;
};

inline std::vector<juce::RangedAudioParameter*> rangedParameters (TapewellProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);
    return result;
}

// The plain values the audio thread reads, in registration order.
inline std::vector<float> plainValues (TapewellProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : rangedParameters (processor))
        values.push_back (processor.parameters.getRawParameterValue (p->paramID)->load());
    return values;
}

// A legal plain value: finite, inside the range and exactly on the parameter's grid.
inline bool isLegal (const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    if (! std::isfinite (plain) || plain < range.start || plain > range.end)
        return false;
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (plain)) == plain;
}

// Saving and restoring as the plug-in's own tests do.
using plugin_test::restoreState;
using plugin_test::saveState;
} // namespace fuzz
