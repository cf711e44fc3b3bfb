// The panel's rotary knobs: their style, the big knobs' scale and the look-and-feel that draws them,
// their value boxes and the window's resize grip.
#pragma once

#include "gui/PanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace twgui
{
using panel::KnobStyle;

// How far from a big knob's centre the label of its scale at the angle (radians clockwise from 12
// o'clock) is centred, for a knob of the given size and a label of the given width and font height:
// far enough that the label keeps clear of the scale's ticks.
float knobLabelDistance (float size, float angle, float textWidth, float textHeight);

// Turns a slider into one of the panel's rotary knobs; the look-and-feel reads the style back from
// the slider's "knob" and "scale" properties.
void styleKnob (juce::Slider& slider, KnobStyle style, const juce::StringArray& scale);

class TapeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TapeLookAndFeel();
    ~TapeLookAndFeel() override;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
} // namespace twgui
