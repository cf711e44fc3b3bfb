#include "gui/Knobs.h"

#include "gui/Drawing.h"
#include "gui/Panel.h"
#include "gui/Skin.h"

#include <cmath>

namespace twgui
{
using namespace drawing;

namespace
{
// Every knob sweeps 270 degrees, from 7:30 to 4:30.
constexpr float knobStartAngle = 3.926991f; // 5pi/4
constexpr float knobEndAngle = 8.63938f;    // 11pi/4

// The big knobs' scale: ticks out to this fraction of the knob's size, labels of this height
// centred at least this far out, and always this much clear of the ticks.
constexpr float knobTickOuter = 0.385f;
constexpr float knobLabelRadius = 0.455f;
constexpr float knobLabelHeight = 10.5f;
constexpr float knobLabelGap = 2.0f;
constexpr float knobLabelInk = 0.33f; // half the height of digits and signs, per unit of font height

// How far a big knob's value box is raised into the space below its knob.
constexpr int bigKnobValueRaise = 4;
} // namespace

void styleKnob (juce::Slider& slider, KnobStyle style, const juce::StringArray& scale)
{
    const bool big = style == KnobStyle::big;

    // The properties go first: setting the text box style builds the value box at once, and the
    // look-and-feel picks its font from the "knob" property.
    slider.getProperties().set ("knob", big ? "big" : "small");
    slider.getProperties().set ("scale", scale.joinIntoString (","));

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (knobStartAngle, knobEndAngle, true);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, big ? 70 : 50, big ? 14 : 16);
    slider.setMouseDragSensitivity (big ? 260 : 200);
}

namespace
{
bool isBigKnob (const juce::Slider& slider)
{
    return slider.getProperties()["knob"].toString() == "big";
}

} // namespace

float knobLabelDistance (float size, float angle, float textWidth, float textHeight)
{
    // How far the label's box reaches towards the knob's centre along the label's direction: half
    // its width across, and half its ink (about a third of the font height) along it.
    const float reach = 0.5f * textWidth * std::abs (std::sin (angle))
                        + knobLabelInk * textHeight * std::abs (std::cos (angle));
    return std::max (knobLabelRadius * size, knobTickOuter * size + knobLabelGap + reach);
}

namespace
{
void drawBigKnobVector (juce::Graphics& g, const juce::Slider& slider, float cx, float cy, float size, float angle,
                        float startAngle, float endAngle)
{
    // Scale ticks, every fifth one major.
    for (int i = 0; i <= 20; ++i)
    {
        const bool major = i % 5 == 0;
        const float a = startAngle + static_cast<float> (i) * (endAngle - startAngle) / 20.0f;
        g.setColour (colours::label.withAlpha (major ? 0.95f : 0.6f));
        drawLine (g, polar (cx, cy, 0.32f * size, a), polar (cx, cy, (major ? knobTickOuter : 0.36f) * size, a),
                  major ? 1.4f : 1.0f);
    }

    const auto scaleText = slider.getProperties()["scale"].toString();
    if (scaleText.isNotEmpty())
    {
        const auto labels = juce::StringArray::fromTokens (scaleText, ",", "");
        const int n = labels.size();
        g.setColour (colours::label);
        const auto labelFont = font (knobLabelHeight, false);
        g.setFont (labelFont);
        const auto angleOf = [&] (int j) {
            return startAngle
                   + static_cast<float> (j) * (endAngle - startAngle) / static_cast<float> (std::max (n - 1, 1));
        };
        for (int j = 0; j < n; ++j)
        {
            // A label and its mirror image across the vertical sit at the same distance.
            const int mirror = n - 1 - j;
            const float distance = std::max (
                knobLabelDistance (size, angleOf (j), juce_compat::stringWidth (labelFont, labels[j]), knobLabelHeight),
                knobLabelDistance (size, angleOf (mirror), juce_compat::stringWidth (labelFont, labels[mirror]),
                                   knobLabelHeight));
            const auto p = polar (cx, cy, distance, angleOf (j));
            drawText (g, labels[j], { p.x - 14.0f, p.y - 5.5f, 28.0f, 11.0f }, juce::Justification::centred);
        }
    }

    const float k = 0.25f * size;

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    fillCircle (g, cx + 1.5f, cy + 3.0f, 1.08f * k);

    g.setGradientFill (radial (juce::Colour (0xff3e3e3e), cx - 0.5f * k, cy - 0.8f * k, juce::Colour (0xff050505),
                               cx + 0.6f * k, cy + k));
    fillCircle (g, cx, cy, k);

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    for (int j = 0; j < 32; ++j)
    {
        const float a = static_cast<float> (j) * twoPi / 32.0f;
        drawLine (g, polar (cx, cy, 0.82f * k, a), polar (cx, cy, 0.98f * k, a), 1.0f);
    }

    const float r = 0.74f * k;
    g.setGradientFill (linear (juce::Colour (0xff313131), cx, cy - r, juce::Colour (0xff101010), cx, cy + r));
    fillCircle (g, cx, cy, r);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    strokeCircle (g, cx, cy, r, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    drawLine (g, polar (cx, cy, 0.15f * k, angle), polar (cx, cy, 0.97f * k, angle), 2.2f);
    const float side = 0.24f * k;
    const auto marker = polar (cx, cy, 0.62f * k, angle);
    juce::Path square;
    square.addRectangle (-0.5f * side, -0.5f * side, side, side);
    g.fillPath (square, juce::AffineTransform::rotation (angle).translated (marker.x, marker.y));
}

void drawSmallKnobVector (juce::Graphics& g, float cx, float cy, float size, float angle)
{
    const float j = 0.36f * size;
    const float p = 0.78f * j;

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    fillCircle (g, cx + 1.0f, cy + 2.5f, j);

    g.setGradientFill (linear (juce::Colour (0xffececec), cx - j, cy - j, juce::Colour (0xff6b6e72), cx + j, cy + j));
    fillCircle (g, cx, cy, j);

    for (int i = 0; i < 40; ++i)
    {
        const float a = static_cast<float> (i) * twoPi / 40.0f;
        g.setColour (i % 2 == 1 ? juce::Colours::white.withAlpha (0.3f) : juce::Colours::black.withAlpha (0.25f));
        drawLine (g, polar (cx, cy, 0.84f * j, a), polar (cx, cy, j, a), 1.0f);
    }

    g.setGradientFill (radial (juce::Colours::white, cx - 0.4f * p, cy - 0.5f * p, juce::Colour (0xff989ba0),
                               cx + 0.6f * p, cy + 0.9f * p));
    fillCircle (g, cx, cy, p);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    strokeCircle (g, cx, cy, p, 0.8f);

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    for (float r = 0.3f * p; r < p; r += 0.22f * p)
        strokeCircle (g, cx, cy, r, 0.5f);

    g.setColour (juce::Colour (0xff1d1d1d));
    drawLine (g, polar (cx, cy, 0.1f * p, angle), polar (cx, cy, 0.95f * j, angle), 2.0f);
}
} // namespace

TapeLookAndFeel::TapeLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffc9c6bf));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, colours::speedLow);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff151515));
    setColour (juce::TextEditor::textColourId, colours::label);
    setColour (juce::TextEditor::focusedOutlineColourId, colours::speedLow);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xf0161617));
    setColour (juce::TooltipWindow::textColourId, colours::label);
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff4a4a4a));
}

TapeLookAndFeel::~TapeLookAndFeel() = default;

juce::Label* TapeLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    box->setFont (font (isBigKnob (slider) ? 12.5f : 12.0f, false));
    box->setJustificationType (juce::Justification::centred);
    box->setMinimumHorizontalScale (1.0f);
    return box;
}

juce::Slider::SliderLayout TapeLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);

    // A big knob's value sits a little into the empty space under the knob, clear of the panel's
    // lower edge below the OUTPUT knob; the knob keeps the square it had.
    if (isBigKnob (slider))
        layout.textBoxBounds.translate (0, -bigKnobValueRaise);
    return layout;
}

void TapeLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Three grooves cut into the corner of the cheek, in the wood's own dark and light.
    const float fw = static_cast<float> (w), fh = static_cast<float> (h);
    const float lit = isMouseOver || isMouseDragging ? 0.5f : 0.3f;
    for (const float t : { 0.25f, 0.5f, 0.75f })
    {
        g.setColour (juce::Colour (0xff1e0e06).withAlpha (0.7f));
        g.drawLine (fw * t, fh, fw, fh * t, 1.0f);
        g.setColour (juce::Colour (0xffc07a45).withAlpha (lit));
        g.drawLine (fw * t + 1.0f, fh, fw, fh * t + 1.0f, 1.0f);
    }
}

void TapeLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float cx = static_cast<float> (x) + static_cast<float> (width) / 2.0f;
    const float cy = static_cast<float> (y) + static_cast<float> (height) / 2.0f;
    const float size = static_cast<float> (std::min (width, height));
    const auto& images = drawingSkin();
    const bool big = isBigKnob (slider);

    if (images.isPhotographic())
    {
        const float r = (big ? 0.25f : 0.36f) * size;
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        fillCircle (g, cx + 1.5f, cy + 3.0f, r);

        if (images.drawKnobFrame (g, big, { cx, cy }, r, sliderPos))
            return;

        const auto& picture = images.slots[big ? Skin::knobBigSlot : Skin::knobSmallSlot];
        if (! picture.isValid())
            return;

        const float half = static_cast<float> (picture.getWidth()) / 2.0f;
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (
            picture,
            juce::AffineTransform::translation (-half, -half).scaled (r / half).rotated (angle).translated (cx, cy));
        return;
    }

    if (big)
        drawBigKnobVector (g, slider, cx, cy, size, angle, rotaryStartAngle, rotaryEndAngle);
    else
        drawSmallKnobVector (g, cx, cy, size, angle);
}
} // namespace twgui
