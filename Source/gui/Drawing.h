// Drawing helpers the widgets share: angles clockwise from 12 o'clock with y growing downwards,
// gradients, circles, lines, text, and the chrome and screw heads of the panel's hardware.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "JuceCompat.h"

#include <cmath>

namespace twgui::drawing
{
inline constexpr float pi = juce::MathConstants<float>::pi;
inline constexpr float twoPi = juce::MathConstants<float>::twoPi;

// A point at distance d along angle a (radians clockwise from 12 o'clock), y growing downwards.
inline juce::Point<float> polar (float cx, float cy, float d, float a)
{
    return { cx + d * std::sin (a), cy - d * std::cos (a) };
}

inline juce::ColourGradient linear (juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
{
    return juce::ColourGradient (c1, x1, y1, c2, x2, y2, false);
}

inline juce::ColourGradient radial (juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
{
    return juce::ColourGradient (c1, x1, y1, c2, x2, y2, true);
}

inline void fillCircle (juce::Graphics& g, float cx, float cy, float r)
{
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
}

inline void strokeCircle (juce::Graphics& g, float cx, float cy, float r, float thickness)
{
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, thickness);
}

inline void drawLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float thickness)
{
    g.drawLine ({ a, b }, thickness);
}

inline void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j)
{
    g.drawText (text, area, j, false);
}

// Sets one line of text in the area with the current font; a text too wide for the area less the
// margins is set smaller until it fits, as the panel's printing is.
inline void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            juce::Justification j, float margin)
{
    const auto font = g.getCurrentFont();
    const float room = area.getWidth() - 2.0f * margin;
    const float width = juce_compat::stringWidth (font, text);
    if (room > 0.0f && width > room)
        g.setFont (font.withHeight (font.getHeight() * room / width));
    drawText (g, text, area, j);
    g.setFont (font);
}

inline void drawChrome (juce::Graphics& g, juce::Point<float> centre, float r)
{
    const float cx = centre.x, cy = centre.y;
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    fillCircle (g, cx + 1.5f, cy + 3.0f, r);
    g.setGradientFill (radial (juce::Colour (0xfff7f7f7), cx - 0.35f * r, cy - 0.45f * r, juce::Colour (0xff767a80),
                               cx + 0.8f * r, cy + 0.9f * r));
    fillCircle (g, cx, cy, r);
    g.setColour (juce::Colour (0xff4f5257));
    strokeCircle (g, cx, cy, r, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    strokeCircle (g, cx, cy, 0.55f * r, 0.8f);
    g.setColour (juce::Colour (0xff3a3c40));
    fillCircle (g, cx, cy, 0.13f * r);
}

inline void drawScrew (juce::Graphics& g, juce::Point<float> centre, float r)
{
    const float cx = centre.x, cy = centre.y;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (cx - r - 1.0f, cy - r - 0.5f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
    g.setGradientFill (
        radial (juce::Colour (0xffdedede), cx - 0.5f * r, cy - 0.6f * r, juce::Colour (0xff5d6064), cx + r, cy + r));
    fillCircle (g, cx, cy, r);

    // The slots are tilted, as a screw driven home rarely ends square.
    const float s = 0.62f * r;
    g.setColour (juce::Colour (0xff2c2d30));
    drawLine (g, { cx - s, cy - 0.35f * s }, { cx + s, cy + 0.35f * s }, 1.6f);
    drawLine (g, { cx - 0.35f * s, cy + s }, { cx + 0.35f * s, cy - s }, 1.6f);
}
} // namespace twgui::drawing
