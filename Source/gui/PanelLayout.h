// The front panel as plain data: its palette, its named rectangles, every control with the parameter
// it serves, the printed legends and section brackets, and the big knobs' scale, all in panel units of
// a 1020 x 440 panel (y grows downwards). The editor places and binds its widgets from these tables,
// the faceplate prints from them, and varnelo-panel-layout writes them out as JSON for the artwork
// (art/panel-layout.json), so the photograph and the vector drawing share one set of numbers.
// Standard C++ only, so that build-time tools read it without the framework.
#pragma once

#include "shared/ParameterTable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace twgui::panel
{
inline constexpr int width = 1020;
inline constexpr int height = 440;

// A rectangle in panel units.
struct Box
{
    int x, y, w, h;
};

//==============================================================================
// The palette, as 0xAARRGGBB.
struct NamedColour
{
    const char* name;
    std::uint32_t argb;
};

enum ColourIndex : std::size_t
{
    kHeader,
    kPanelTop,
    kPanelBottom,
    kLabel,
    kDimLabel,
    kLampRed,
    kSpeedLow,
    kSpeedHigh,
    kFormula,
    kNumColours
};

inline constexpr std::array<NamedColour, kNumColours> kColours { {
    { "header", 0xff1c1c1d },
    { "panelTop", 0xff333334 },
    { "panelBottom", 0xff262627 },
    { "label", 0xffdcdad4 },
    { "dimLabel", 0xff9d9b96 },
    { "lampRed", 0xffff3b2f },
    { "speedLow", 0xff2c7180 },
    { "speedHigh", 0xff8e2626 },
    { "formula", 0xff8d8d8f },
} };

//==============================================================================
// Rectangles of the panel that are not a control's bounds.
struct NamedBox
{
    const char* name;
    Box box;
};

enum AreaIndex : std::size_t
{
    kDeck,
    kRecMeter,
    kPlayMeter,
    kButtonBezel, // the tray the speed and formula buttons sit in
    kControlArea, // what the control-area photographs cover
    kNumAreas
};

inline constexpr std::array<NamedBox, kNumAreas> kAreas { {
    { "deck", { 24, 32, 972, 166 } },
    { "recMeter", { 214, 216, 146, 84 } },
    { "playMeter", { 530, 216, 146, 84 } },
    { "buttonBezel", { 726, 230, 232, 94 } },
    { "controlArea", { 392, 212, 576, 208 } },
} };

//==============================================================================
// The knobs, in the order the editor creates them. A rotary slider keeps its value box below the knob;
// the big knobs' bounds are wider than knob and value box so that the scale's labels fit.
enum class KnobStyle
{
    big = 0,
    small = 1
};

struct Knob
{
    tw::ParameterIndex parameter;
    KnobStyle style;
    Box bounds;
    const char* tooltip;
};

// clang-format off
inline constexpr std::array<Knob, 8> kKnobs {{
    { tw::kInput,      KnobStyle::big,   { 54, 216, 108, 98 }, "Input gain before the tape machine" },
    { tw::kOutput,     KnobStyle::big,   { 54, 333, 108, 98 }, "Output gain after the tape machine" },
    { tw::kBias,       KnobStyle::small, { 208, 362, 56, 58 }, "Bias: below centre is grittier with hysteresis, above centre is cleaner and darker" },
    { tw::kRecLevel,   KnobStyle::small, { 259, 362, 56, 58 }, "Record level: how hard the signal hits the tape (gain is compensated)" },
    { tw::kHfRec,      KnobStyle::small, { 310, 362, 56, 58 }, "High-frequency record EQ, applied before saturation" },
    { tw::kWowFlutter, KnobStyle::small, { 417, 362, 56, 58 }, "Wow & flutter depth (needs Transport Modeling)" },
    { tw::kHfPlay,     KnobStyle::small, { 548, 362, 56, 58 }, "High-frequency playback EQ" },
    { tw::kLfPlay,     KnobStyle::small, { 602, 362, 56, 58 }, "Low-frequency playback EQ" },
}};
// clang-format on

// The scale printed around the big knobs, first label at the knob's lowest value.
inline constexpr std::array<const char*, 9> kBigKnobScale { "-24", "-18", "-12", "-6", "0", "+6", "+12", "+18", "+24" };

//==============================================================================
// The rocker switches: a horizontal rocker is off on the left, a vertical one off at the bottom.
struct Switch
{
    tw::ParameterIndex parameter;
    bool horizontal;
    Box bounds;
    const char* tooltip;
};

inline constexpr std::array<Switch, 3> kSwitches { {
    { tw::kHiss, true, { 425, 280, 40, 16 }, "Adds tape hiss" },
    { tw::kTrueStereo, false, { 790, 368, 20, 46 }, "Lets left and right drift independently" },
    { tw::kTransport, false, { 874, 368, 20, 46 }, "Wow, flutter and speed drift on or off" },
} };

//==============================================================================
// The lamp buttons: each lights for one choice of a choice parameter and selects it when clicked.
struct LampButton
{
    const char* text;
    ColourIndex lamp;
    tw::ParameterIndex parameter;
    int choice;
    Box bounds;
    const char* tooltip;
};

// clang-format off
inline constexpr std::array<LampButton, 6> kLampButtons {{
    { "LOW",     kSpeedLow,  tw::kSpeed,   0, { 738, 240, 60, 33 }, "7.5 ips: bigger head bump, softer top end, more wow" },
    { "HIGH",    kSpeedHigh, tw::kSpeed,   1, { 738, 281, 60, 33 }, "15 ips: tighter low end, extended top end" },
    { "CLASSIC", kFormula,   tw::kFormula, 0, { 820, 240, 62, 33 }, "Classic formula" },
    { "HOT",     kFormula,   tw::kFormula, 1, { 888, 240, 62, 33 }, "Hot formula: more headroom, firmer knee" },
    { "MODERN",  kFormula,   tw::kFormula, 2, { 820, 281, 62, 33 }, "Modern formula: most headroom, hardest knee" },
    { "VINTAGE", kFormula,   tw::kFormula, 3, { 888, 281, 62, 33 }, "Vintage formula: early, soft saturation and more hiss" },
}};
// clang-format on

//==============================================================================
// The oversampling button in the header band, beside the name: quiet, since the two settings it opens
// (playback and offline rendering) are set once for a project. They are saved with it but are not
// parameters, so no parameter row names this control.
struct MenuButton
{
    const char* name;
    Box bounds;
    const char* tooltip;
};

inline constexpr MenuButton kOversamplingButton { "oversampling",
                                                  { 128, 8, 164, 16 },
                                                  "Oversampling for playback and for offline rendering: higher is "
                                                  "cleaner when driven hard and costs more; the latency stays" };

//==============================================================================
// The SAT and PEAK lamps, which the signal lights.
struct Lamp
{
    const char* name;
    Box bounds;
    const char* tooltip;
};

enum LampIndex : std::size_t
{
    kSatLamp,
    kPeakLamp,
    kNumLamps
};

inline constexpr std::array<Lamp, kNumLamps> kLamps { {
    { "sat", { 407, 217, 22, 22 }, "Lights when the signal on tape passes +2 VU" },
    { "peak", { 461, 217, 22, 22 }, "Lights when the output peaks above -1 dBFS" },
} };

//==============================================================================
// Printed legends, in the order the faceplate draws them; its brackets and rule go between rows.
enum class TextAlign
{
    centredLeft,
    centred,
    centredRight
};

struct Legend
{
    const char* text;
    float x, y, w, h;
    float height; // of the font: ascent plus descent
    bool bold;
    bool dim;
    TextAlign align;
};

// clang-format off
inline constexpr std::array<Legend, 24> kLegends {{
    { "VARNELO",                   16,   0, 300, 32,    19,    true,  false, TextAlign::centredLeft },
    { "QUARTER-INCH TAPE MACHINE", 604,  0, 400, 32,    13,    false, true,  TextAlign::centredRight },
    { "INPUT",                     48, 203, 120, 16,    14,    true,  false, TextAlign::centred },
    { "OUTPUT",                    48, 319, 120, 16,    14,    true,  false, TextAlign::centred },
    { "BIAS",                     176, 344, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "LEVEL",                    227, 344, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "HF EQ",                    278, 344, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "HF EQ",                    516, 344, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "LF EQ",                    570, 344, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "SAT",                      358, 240, 120, 12,    10,    true,  true,  TextAlign::centred },
    { "PEAK",                     412, 240, 120, 12,    10,    true,  true,  TextAlign::centred },
    { "TAPE HISS",                385, 262, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "OFF",                      393, 281,  30, 14,    12,    true,  false, TextAlign::centredRight },
    { "ON",                       468, 281,  30, 14,    12,    true,  false, TextAlign::centredLeft },
    { "WOW &",                    385, 326, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "FLUTTER",                  385, 340, 120, 14.5f, 12.5f, true,  false, TextAlign::centred },
    { "TAPE SPEED",               708, 208, 120, 16,    14,    true,  false, TextAlign::centred },
    { "FORMULA",                  825, 208, 120, 16,    14,    true,  false, TextAlign::centred },
    { "TRUE",                     740, 334, 120, 15,    13,    true,  false, TextAlign::centred },
    { "STEREO",                   740, 348, 120, 15,    13,    true,  false, TextAlign::centred },
    { "TRANSPORT",                824, 334, 120, 15,    13,    true,  false, TextAlign::centred },
    { "MODELING",                 824, 348, 120, 15,    13,    true,  false, TextAlign::centred },
    { "ON",                       782, 368, 120, 13,    11,    true,  false, TextAlign::centred },
    { "OFF",                      782, 402, 120, 13,    11,    true,  false, TextAlign::centred },
}};
// clang-format on

// The brackets over a section's knobs: a rule from x1 to x2 at y with the caption in a gap in its
// middle, and the ends turned down.
struct Bracket
{
    const char* caption;
    float x1, x2, y;
};

enum BracketIndex : std::size_t
{
    kRecordBracket,
    kPlayBracket,
    kNumBrackets
};

inline constexpr std::array<Bracket, kNumBrackets> kBrackets { {
    { "RECORD", 210, 364, 337 },
    { "PLAY", 548, 658, 337 },
} };

//==============================================================================
// Look-ups by parameter, for the few places that need one particular control. In a constant expression,
// asking for a control the panel lacks stops the build; at run time it gives the table's first row.
inline void noSuchControl() {} // not constexpr: reaching it ends a constant evaluation

constexpr const Knob& knobFor (tw::ParameterIndex parameter)
{
    for (const auto& knob : kKnobs)
        if (knob.parameter == parameter)
            return knob;
    noSuchControl();
    return kKnobs[0];
}

constexpr const Switch& switchFor (tw::ParameterIndex parameter)
{
    for (const auto& rocker : kSwitches)
        if (rocker.parameter == parameter)
            return rocker;
    noSuchControl();
    return kSwitches[0];
}

constexpr const LampButton& lampButtonFor (tw::ParameterIndex parameter, int choice)
{
    for (const auto& button : kLampButtons)
        if (button.parameter == parameter && button.choice == choice)
            return button;
    noSuchControl();
    return kLampButtons[0];
}

//==============================================================================
// The rule the tables keep, checked by the build: every parameter of the table has exactly one control
// of a kind that can show it: a knob for a level, the bias or the wow and flutter depth, a rocker switch
// for an on/off, and for a choice a row of lamp buttons with one button for each of its choices.
enum class LayoutProblem
{
    none,
    knobForAParameterThatIsNoLevel,
    switchForAParameterThatIsNoToggle,
    lampButtonForAParameterThatIsNoChoice,
    lampButtonForAChoiceTheParameterLacks,
    secondControlForAParameter,
    choiceWithoutAButtonForEachChoice,
    parameterWithoutControl
};

constexpr bool showsOnAKnob (tw::ParameterKind kind) noexcept
{
    return kind == tw::ParameterKind::decibels || kind == tw::ParameterKind::bias
           || kind == tw::ParameterKind::wowFlutter;
}

template <std::size_t NumKnobs, std::size_t NumSwitches, std::size_t NumLampButtons>
constexpr LayoutProblem layoutProblem (const std::array<Knob, NumKnobs>& knobs,
                                       const std::array<Switch, NumSwitches>& switches,
                                       const std::array<LampButton, NumLampButtons>& lampButtons) noexcept
{
    // Per parameter: the knobs and switches that serve it, and a bit per choice with a lamp button.
    std::array<int, tw::kNumParameters> controls {};
    std::array<unsigned, tw::kNumParameters> choicesWithButtons {};
    for (const auto& knob : knobs)
    {
        if (! showsOnAKnob (tw::kParameters[knob.parameter].kind))
            return LayoutProblem::knobForAParameterThatIsNoLevel;
        ++controls[knob.parameter];
    }
    for (const auto& rocker : switches)
    {
        if (tw::kParameters[rocker.parameter].kind != tw::ParameterKind::toggle)
            return LayoutProblem::switchForAParameterThatIsNoToggle;
        ++controls[rocker.parameter];
    }
    for (const auto& button : lampButtons)
    {
        const auto& parameter = tw::kParameters[button.parameter];
        if (parameter.kind != tw::ParameterKind::choice)
            return LayoutProblem::lampButtonForAParameterThatIsNoChoice;
        if (button.choice < 0 || button.choice >= parameter.numChoices())
            return LayoutProblem::lampButtonForAChoiceTheParameterLacks;
        const unsigned bit = 1u << button.choice;
        if ((choicesWithButtons[button.parameter] & bit) != 0)
            return LayoutProblem::secondControlForAParameter;
        choicesWithButtons[button.parameter] |= bit;
    }
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        if (controls[i] + (choicesWithButtons[i] != 0 ? 1 : 0) > 1)
            return LayoutProblem::secondControlForAParameter;
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
    {
        const unsigned allChoices = (1u << tw::kParameters[i].numChoices()) - 1u;
        if (choicesWithButtons[i] != 0 && choicesWithButtons[i] != allChoices)
            return LayoutProblem::choiceWithoutAButtonForEachChoice;
        if (controls[i] == 0 && choicesWithButtons[i] == 0)
            return LayoutProblem::parameterWithoutControl;
    }
    return LayoutProblem::none;
}

static_assert (layoutProblem (kKnobs, kSwitches, kLampButtons) != LayoutProblem::knobForAParameterThatIsNoLevel,
               "a knob serves a parameter that is not a level, the bias or the wow and flutter depth");
static_assert (layoutProblem (kKnobs, kSwitches, kLampButtons) != LayoutProblem::switchForAParameterThatIsNoToggle,
               "a rocker switch serves a parameter that is not an on/off toggle");
static_assert (layoutProblem (kKnobs, kSwitches, kLampButtons) != LayoutProblem::lampButtonForAParameterThatIsNoChoice,
               "a lamp button serves a parameter that is not a choice");
static_assert (layoutProblem (kKnobs, kSwitches, kLampButtons) != LayoutProblem::lampButtonForAChoiceTheParameterLacks,
               "a lamp button selects a choice its parameter does not have");
static_assert (layoutProblem (kKnobs, kSwitches, kLampButtons) != LayoutProblem::secondControlForAParameter,
               "a parameter (or one of its choices) has two controls on the panel");
static_assert (layoutProblem (kKnobs, kSwitches, kLampButtons) != LayoutProblem::choiceWithoutAButtonForEachChoice,
               "a choice parameter's lamp buttons leave one of its choices without a button");
static_assert (layoutProblem (kKnobs, kSwitches, kLampButtons) != LayoutProblem::parameterWithoutControl,
               "a parameter of ParameterTable.h has no control on the panel: add a row for it to kKnobs, "
               "kSwitches or kLampButtons");
} // namespace twgui::panel
