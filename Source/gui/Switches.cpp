/*
 * Paints the panel's two kinds of toggle. Each paint asks for the current skin: with the
 * photographs decoded it copies the on or off picture from under the button's bounds, otherwise it
 * builds the control from rounded rectangles and gradients. The state shown is the button's toggle
 * state, so painting changes nothing and needs no earlier call.
 */
#include "gui/Switches.h"

#include "gui/Drawing.h"
#include "gui/Panel.h"
#include "gui/Skin.h"

namespace twgui
{
using namespace drawing;

LampButton::LampButton (const juce::String& text, juce::Colour lampColourToUse)
    : juce::Button (text), lampColour (lampColourToUse)
{}

LampButton::LampButton (const panel::LampButton& layout)
    : LampButton (layout.text, juce::Colour (panel::kColours[layout.lamp].argb))
{}

LampButton::~LampButton() = default;

void LampButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto& images = drawingSkin();
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());

    if (images.isPhotographic())
    {
        images.drawControl (g, *this, getToggleState());
        if (isMouseOver || isButtonDown)
        {
            // The photographs exist for on and off alone, so pressing and hovering are laid over
            // them as a tint; a press takes precedence over a hover.
            g.setColour (isButtonDown ? juce::Colours::black.withAlpha (0.2f) : juce::Colours::white.withAlpha (0.05f));
            g.fillRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 3.0f);
        }
        return;
    }

    const float rx = 1.0f, ry = 1.0f;
    // The clamp keeps a button under 2 units wide or high from getting a negative size.
    const float rw = std::max (w - 2.0f, 0.0f), rh = std::max (h - 2.0f, 0.0f);
    const juce::Rectangle<float> r (rx, ry, rw, rh);

    auto base = lampColour;
    if (isButtonDown)
        base = base.darker (0.25f);
    else if (isMouseOver)
        base = base.brighter (0.08f);

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.5f), 3.0f);

    g.setGradientFill (linear (base.brighter (0.25f), 0.0f, ry, base.darker (0.35f), 0.0f, ry + rh));
    g.fillRoundedRectangle (r, 3.0f);

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawRoundedRectangle (rx + 0.5f, ry + 0.5f, std::max (rw - 1.0f, 0.0f), std::max (rh - 1.0f, 0.0f), 3.0f, 1.0f);

    // The lamp takes the middle 44 percent, with 28 percent free on either side: a button 102 wide
    // has rw = 100 and a lamp from 29 to 73.
    const float lx = rx + 0.28f * rw, ly = ry + 4.0f, lw = 0.44f * rw;
    if (getToggleState())
    {
        g.setColour (colours::lampRed.withAlpha (0.35f));
        g.fillRoundedRectangle (lx - 2.5f, ly - 2.0f, std::max (lw + 5.0f, 0.0f), 8.5f, 3.0f);
        g.setColour (colours::lampRed);
        g.fillRoundedRectangle (lx, ly, lw, 4.5f, 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        drawLine (g, { lx + 2.0f, ly + 1.2f }, { lx + lw - 2.0f, ly + 1.2f }, 0.8f);
    }
    else
    {
        g.setColour (juce::Colour (0xff161616));
        g.fillRoundedRectangle (lx, ly, lw, 4.5f, 1.5f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.94f));
    g.setFont (font (14.0f, true));
    // The text is centred in what remains below the lamp, which ends 8.5 units under the face's
    // top edge.
    drawText (g, getButtonText(), { rx, ry + 9.0f, rw, std::max (rh - 9.0f, 0.0f) }, juce::Justification::centred);
}

//==============================================================================
RockerSwitch::RockerSwitch (bool isHorizontal) : horizontal (isHorizontal) {}

RockerSwitch::~RockerSwitch() = default;

// Hover and press are ignored: the rocker looks the same until its toggle state changes.
void RockerSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& images = drawingSkin();
    const bool on = getToggleState();
    if (images.isPhotographic())
    {
        images.drawControl (g, *this, on);
        return;
    }

    const float x = 0.0f, y = 0.0f;
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float ix = x + 2.0f, iy = y + 2.0f;
    const float iw = std::max (w - 4.0f, 0.0f), ih = std::max (h - 4.0f, 0.0f);

    g.setColour (juce::Colour (0xff0e0e0e));
    g.fillRoundedRectangle (x, y, w, h, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f, 1.0f);

    const juce::Colour light (0xffeeeeee), dark (0xff85878b);

    if (horizontal)
    {
        // On is to the right.
        const float pw = 0.55f * iw;
        // The paddle covers 55 percent of the inner width. For a switch 44 wide, pw is 22, and px
        // is 2 when off and 20 when on, which leaves a 2-unit border at either end.
        const float px = on ? x + w - 2.0f - pw : ix;
        g.setGradientFill (linear (light, 0.0f, iy, dark, 0.0f, iy + ih));
        g.fillRoundedRectangle (px, iy, pw, ih, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        // Grip lines every 2.5 units, kept off the paddle's ends: a paddle 22 wide gets eight.
        for (float gx = px + 2.5f; gx < px + pw - 1.5f; gx += 2.5f)
            drawLine (g, { gx, iy + 1.5f }, { gx, iy + ih - 1.5f }, 0.8f);
    }
    else
    {
        // On is up.
        const float ph = 0.55f * ih;
        // y grows downwards, so on is the smaller y: at a height of 64 the paddle is 33 high and
        // starts at 2 when on, at 29 when off.
        const float py = on ? iy : y + h - 2.0f - ph;
        g.setGradientFill (linear (light, ix, 0.0f, dark, ix + iw, 0.0f));
        g.fillRoundedRectangle (ix, py, iw, ph, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        for (float gy = py + 2.5f; gy < py + ph - 1.5f; gy += 2.5f)
            drawLine (g, { ix + 1.5f, gy }, { ix + iw - 1.5f, gy }, 0.8f);
    }
}
} // namespace twgui
