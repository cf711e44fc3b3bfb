// The lamp buttons and the rocker switches.
#pragma once

#include "gui/PanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace twgui
{
class LampButton : public juce::Button
{
public:
    LampButton (const juce::String& text, juce::Colour lampColourToUse);
    // The button of a row of the panel's table: its text and lamp colour.
    explicit LampButton (const panel::LampButton& layout);
    ~LampButton() override;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::Colour lampColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LampButton)
};

class RockerSwitch : public juce::ToggleButton
{
public:
    explicit RockerSwitch (bool isHorizontal);
    explicit RockerSwitch (const panel::Switch& layout) : RockerSwitch (layout.horizontal) {}
    ~RockerSwitch() override;

    bool isHorizontal() const noexcept { return horizontal; }

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    bool horizontal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RockerSwitch)
};
} // namespace twgui
