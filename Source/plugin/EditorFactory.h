// How the processor opens its editor without knowing it: the editor (Source/gui/PluginEditor.cpp)
// defines this, and createEditor calls it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TapewellProcessor;

namespace twgui
{
// The panel editor for `processor`, owned by the caller.
juce::AudioProcessorEditor* createPanelEditor (TapewellProcessor& processor);
} // namespace twgui
