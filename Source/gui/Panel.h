// The panel's palette, its layout in panel units and its typeface.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace twgui
{
namespace colours
{
inline const juce::Colour header { 0xff1c1c1d };
inline const juce::Colour panelTop { 0xff333334 };
inline const juce::Colour panelBottom { 0xff262627 };
inline const juce::Colour label { 0xffdcdad4 };
inline const juce::Colour dimLabel { 0xff9d9b96 };
inline const juce::Colour lampRed { 0xffff3b2f };
inline const juce::Colour speedLow { 0xff2c7180 };
inline const juce::Colour speedHigh { 0xff8e2626 };
inline const juce::Colour formula { 0xff8d8d8f };
} // namespace colours

//==============================================================================
// The editor is laid out once in a panel of 1020 x 440 units; the full-panel artwork is made at
// three pixels per unit over the same rectangles, so these are shared by the editor, the deck,
// the faceplate and the artwork.
namespace layout
{
inline constexpr int panelWidth = 1020;
inline constexpr int panelHeight = 440;

inline const juce::Rectangle<int> deck { 24, 32, 972, 166 };
// The big knobs' bounds are wider than their knob and value box so that the scale's labels fit.
inline const juce::Rectangle<int> inputKnob { 54, 216, 108, 98 };
inline const juce::Rectangle<int> outputKnob { 54, 333, 108, 98 };
inline const juce::Rectangle<int> recMeter { 214, 216, 146, 84 };
inline const juce::Rectangle<int> playMeter { 530, 216, 146, 84 };
inline const juce::Rectangle<int> hissSwitch { 425, 280, 40, 16 };
inline const juce::Rectangle<int> buttonBezel { 726, 230, 232, 94 };
inline const juce::Rectangle<int> speedLow { 738, 240, 60, 33 };
inline const juce::Rectangle<int> speedHigh { 738, 281, 60, 33 };
inline const std::array<juce::Rectangle<int>, 4> formulaButtons { juce::Rectangle<int> { 820, 240, 62, 33 },
                                                                  juce::Rectangle<int> { 888, 240, 62, 33 },
                                                                  juce::Rectangle<int> { 820, 281, 62, 33 },
                                                                  juce::Rectangle<int> { 888, 281, 62, 33 } };
inline const juce::Rectangle<int> trueStereoSwitch { 790, 368, 20, 46 };
inline const juce::Rectangle<int> transportSwitch { 874, 368, 20, 46 };

// The control-area photographs cover this part of the panel.
inline const juce::Rectangle<int> controlArea { 392, 212, 576, 208 };
} // namespace layout

//==============================================================================
// The panel's typeface at the given height in panel units.
juce::Font font (float height, bool bold);
} // namespace twgui
