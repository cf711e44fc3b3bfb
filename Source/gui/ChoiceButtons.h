// A choice parameter bound to a row of lamp buttons.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace twgui
{
// Binds a choice parameter to a row of buttons (button i = choice i). The parameter owns the state:
// clicks select a choice as one host gesture, and any change of the parameter relights the row.
// Must be destroyed before the buttons.
class ChoiceButtonsAttachment
{
public:
    ChoiceButtonsAttachment (juce::RangedAudioParameter& parameter, std::vector<juce::Button*> buttonsToUse);
    ~ChoiceButtonsAttachment();

    // Lights the button of the index and darkens the others, without notifications.
    void update (int index);

private:
    std::vector<juce::Button*> buttons;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (ChoiceButtonsAttachment)
};
} // namespace twgui
