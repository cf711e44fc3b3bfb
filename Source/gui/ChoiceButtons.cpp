/*
 * Routes a click to the parameter alone; the attachment's callback then turns the new value into
 * an index and lights that button.
 */
#include "gui/ChoiceButtons.h"

#include "shared/ParameterTable.h"

namespace twgui
{
ChoiceButtonsAttachment::ChoiceButtonsAttachment (juce::RangedAudioParameter& parameter,
                                                  std::vector<juce::Button*> buttonsToUse)
    : buttons (std::move (buttonsToUse)),
      attachment (
          parameter, [this] (float value) { update (tw::nearestIndex (value)); }, nullptr)
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // With JUCE's own toggling on, clicking the lit button would darken it, with no parameter
        // change to relight it.
        buttons[i]->setClickingTogglesState (false);
        buttons[i]->onClick = [this, i] { attachment.setValueAsCompleteGesture (static_cast<float> (i)); };
    }

    // Without this the row would not show the current choice until the parameter next changed.
    attachment.sendInitialUpdate();
}

ChoiceButtonsAttachment::~ChoiceButtonsAttachment() = default;

void ChoiceButtonsAttachment::update (int index)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (static_cast<int> (i) == index, juce::dontSendNotification);
}
} // namespace twgui
