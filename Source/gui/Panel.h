// The panel's palette, its layout in panel units and its typeface, as the framework's types over the
// data in gui/PanelLayout.h.
#pragma once

#include "gui/PanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace twgui
{
namespace colours
{
inline const juce::Colour header { panel::kColours[panel::kHeader].argb };
inline const juce::Colour panelTop { panel::kColours[panel::kPanelTop].argb };
inline const juce::Colour panelBottom { panel::kColours[panel::kPanelBottom].argb };
inline const juce::Colour label { panel::kColours[panel::kLabel].argb };
inline const juce::Colour dimLabel { panel::kColours[panel::kDimLabel].argb };
inline const juce::Colour lampRed { panel::kColours[panel::kLampRed].argb };
inline const juce::Colour speedLow { panel::kColours[panel::kSpeedLow].argb };
inline const juce::Colour speedHigh { panel::kColours[panel::kSpeedHigh].argb };
inline const juce::Colour formula { panel::kColours[panel::kFormula].argb };
} // namespace colours

//==============================================================================
// The editor is laid out once in a panel of 1020 x 440 units; the full-panel artwork is made at
// three pixels per unit over the same rectangles, so these are shared by the editor, the deck,
// the faceplate and the artwork.
namespace layout
{
inline constexpr int panelWidth = panel::width;
inline constexpr int panelHeight = panel::height;

inline juce::Rectangle<int> rectangle (panel::Box box)
{
    return { box.x, box.y, box.w, box.h };
}

inline const juce::Rectangle<int> deck = rectangle (panel::kAreas[panel::kDeck].box);
inline const juce::Rectangle<int> inputKnob = rectangle (panel::knobFor (tw::kInput).bounds);
inline const juce::Rectangle<int> outputKnob = rectangle (panel::knobFor (tw::kOutput).bounds);
inline const juce::Rectangle<int> recMeter = rectangle (panel::kAreas[panel::kRecMeter].box);
inline const juce::Rectangle<int> playMeter = rectangle (panel::kAreas[panel::kPlayMeter].box);
inline const juce::Rectangle<int> hissSwitch = rectangle (panel::switchFor (tw::kHiss).bounds);
inline const juce::Rectangle<int> buttonBezel = rectangle (panel::kAreas[panel::kButtonBezel].box);
inline const juce::Rectangle<int> speedLow = rectangle (panel::lampButtonFor (tw::kSpeed, 0).bounds);
inline const juce::Rectangle<int> speedHigh = rectangle (panel::lampButtonFor (tw::kSpeed, 1).bounds);
inline const std::array<juce::Rectangle<int>, 4> formulaButtons {
    rectangle (panel::lampButtonFor (tw::kFormula, 0).bounds), rectangle (panel::lampButtonFor (tw::kFormula, 1).bounds),
    rectangle (panel::lampButtonFor (tw::kFormula, 2).bounds), rectangle (panel::lampButtonFor (tw::kFormula, 3).bounds)
};
inline const juce::Rectangle<int> trueStereoSwitch = rectangle (panel::switchFor (tw::kTrueStereo).bounds);
inline const juce::Rectangle<int> transportSwitch = rectangle (panel::switchFor (tw::kTransport).bounds);

// The control-area photographs cover this part of the panel.
inline const juce::Rectangle<int> controlArea = rectangle (panel::kAreas[panel::kControlArea].box);
} // namespace layout

//==============================================================================
// The face the panel's texts are set in: an installed family and, where its plain and bold cuts are
// not what the framework's style flags pick (a condensed cut of a wider family), the two styles.
struct PanelFace
{
    juce::String family, plainStyle, boldStyle;
};

// The first installed of the panel's faces, chosen once.
const PanelFace& panelFace();

// The panel's typeface at the given height in panel units.
juce::Font font (float height, bool bold);
} // namespace twgui
