/*
 * Draws the panel's fixed artwork and hands it to a cache. paint runs for each repaint, but
 * paintPanel runs only when the cache finds its layer out of date. paintPanel then either
 * stretches the skin's plate picture over the panel or builds the panel from shapes, back to front
 * in fixed panel units. That order matters, because each fill hides what lies under it.
 */
#include "gui/Faceplate.h"

#include "gui/Drawing.h"
#include "gui/Panel.h"
#include "gui/Skin.h"

namespace twgui
{
using namespace drawing;

namespace
{
// Lays a side-to-side gradient and 18 wandering grain lines over the area. Each line takes its
// numbers from one generator in turn, so adding, dropping or reordering a draw changes all the
// grain after it.
void drawWood (juce::Graphics& g, juce::Rectangle<float> area, int seed)
{
    const float rx = area.getX(), ry = area.getY(), rw = area.getWidth(), rh = area.getHeight();

    // Both ends of the gradient have the same y, so the colour varies only across the width: dark
    // at the edges, lightest at 45 percent.
    juce::ColourGradient base (juce::Colour (0xff4a2412), rx, 0.0f, juce::Colour (0xff4a2412), rx + rw, 0.0f, false);
    base.addColour (0.45, juce::Colour (0xff8a4c27));
    g.setGradientFill (base);
    g.fillRect (area);

    // A fixed seed keeps the grain identical on every paint.
    juce::Random random (seed);
    for (int line = 0; line < 18; ++line)
    {
        juce::Path grain;
        float x = rx + random.nextFloat() * rw;
        grain.startNewSubPath (x, ry);
        for (float y = ry; y < ry + rh; y += 12.0f)
        {
            // Each 12-unit step moves sideways by at most 0.6. Only the drawn point is clamped,
            // not x, so a line that strays outside follows the edge until it wanders back.
            x += (random.nextFloat() - 0.5f) * 1.2f;
            grain.lineTo (juce::jlimit (rx, rx + rw, x), y);
        }
        const auto colour = random.nextBool() ? juce::Colours::black : juce::Colour (0xffc07a45);
        const float alpha = random.nextFloat() * 0.1f + 0.08f;
        g.setColour (colour.withAlpha (alpha));
        g.strokePath (grain, juce::PathStrokeType (random.nextFloat() + 0.6f));
    }
}

// Draws a horizontal line broken by its caption, with a foot down at each end. For x1 = 100, x2 =
// 300 and a caption 50 wide, the gap is 60 and the halves run 100 to 170 and 230 to 300. The
// bracket must be wider than the gap, or the halves would run outwards past its ends.
void drawBracket (juce::Graphics& g, const panel::Bracket& bracket)
{
    const juce::String caption (bracket.caption);
    const float x1 = bracket.x1, x2 = bracket.x2, y = bracket.y;
    const auto captionFont = font (13.0f, true);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (captionFont, caption, 0.0f, 0.0f);
    const float gap = glyphs.getBoundingBox (0, -1, true).getWidth() + 10.0f;
    const float mid = (x1 + x2) / 2.0f;

    g.setColour (colours::label);
    drawLine (g, { x1, y }, { mid - gap / 2.0f, y }, 1.2f);
    drawLine (g, { mid + gap / 2.0f, y }, { x2, y }, 1.2f);
    // The feet start 0.6 higher, half the line's thickness, to fill the outer corners.
    drawLine (g, { x1, y - 0.6f }, { x1, y + 9.0f }, 1.2f);
    drawLine (g, { x2, y - 0.6f }, { x2, y + 9.0f }, 1.2f);

    g.setFont (captionFont);
    drawText (g, caption, { mid - gap / 2.0f, y - 8.0f, gap, 16.0f }, juce::Justification::centred);
}

juce::Justification justification (panel::TextAlign align)
{
    switch (align)
    {
        case panel::TextAlign::centredLeft: return juce::Justification::centredLeft;
        case panel::TextAlign::centredRight: return juce::Justification::centredRight;
        case panel::TextAlign::centred: break;
    }
    // The centred case also leaves the switch here, so the function returns a value on every path.
    return juce::Justification::centred;
}

// Draws legend rows first to last, numbered from 1 as printed on the panel's drawing.
void drawLegends (juce::Graphics& g, int first, int last)
{
    // Row 1 is entry 0 of kLegends, so first must be at least 1 and last no more than the number
    // of entries.
    for (int row = first; row <= last; ++row)
    {
        const auto& legend = panel::kLegends[static_cast<size_t> (row - 1)];
        g.setColour (legend.dim ? colours::dimLabel : colours::label);
        g.setFont (font (legend.height, legend.bold));
        drawText (g, legend.text, { legend.x, legend.y, legend.w, legend.h }, justification (legend.align));
    }
}
} // namespace

Faceplate::Faceplate()
{
    setInterceptsMouseClicks (false, false);
    // Opaque, so that its cache has no alpha channel and repainting behind the animated widgets is
    // a plain copy.
    setOpaque (true);
}

Faceplate::~Faceplate() = default;

void Faceplate::paint (juce::Graphics& g)
{
    const auto& plate = drawingSkin().slots[Skin::plateSlot];
    // The opaque layer has no alpha, so whatever paintPanel leaves unpainted shows as black.
    panel.draw (g, getLocalBounds(), juce_compat::pixelIdentity (plate), true,
                [this] (juce::Graphics& layer) { paintPanel (layer); });
}

void Faceplate::paintPanel (juce::Graphics& g) const
{
    const auto& images = drawingSkin();
    // This local hides the cache member of the same name. panel::kBrackets below still finds the
    // namespace, since variables are ignored in looking up a name before a double colon.
    const juce::Rectangle<float> panel (0.0f, 0.0f, static_cast<float> (layout::panelWidth),
                                        static_cast<float> (layout::panelHeight));

    if (images.isPhotographic())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (images.slots[Skin::plateSlot], panel);
        // The picture stands for the whole panel, so no legends, screws or brackets are drawn over
        // it.
        return;
    }

    // The deck covers its strip of the panel; underneath it the panel is plain.
    g.setColour (colours::header);
    g.fillRect (layout::deck);

    // Different seeds keep the two cheeks from showing the same grain.
    drawWood (g, { 0.0f, 32.0f, 24.0f, 408.0f }, 3);
    drawWood (g, { 996.0f, 32.0f, 24.0f, 408.0f }, 7);

    g.setColour (juce::Colour (0xff141414));
    // Covers the foot of both cheeks, which reach down to 440, so it has to come after them.
    g.fillRect (0.0f, 432.0f, 1020.0f, 8.0f);

    g.setColour (colours::header);
    g.fillRect (0.0f, 0.0f, 1020.0f, 32.0f);
    g.setColour (juce::Colours::black);
    drawLine (g, { 0.0f, 31.5f }, { 1020.0f, 31.5f }, 1.0f);

    // Legends are drawn in groups between the fills, so that no later fill of their region hides
    // them.
    drawLegends (g, 1, 2);

    // The gradient ends at 432, the bottom of the rectangle it fills (198 + 234); change them
    // together.
    g.setGradientFill (linear (colours::panelTop, 0.0f, 198.0f, colours::panelBottom, 0.0f, 432.0f));
    g.fillRect (24.0f, 198.0f, 972.0f, 234.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRect (juce::Rectangle<float> (27.0f, 201.0f, 966.0f, 228.0f), 1.0f);

    for (const auto& at : { juce::Point<float> { 40, 214 }, juce::Point<float> { 980, 214 },
                            juce::Point<float> { 40, 418 }, juce::Point<float> { 980, 418 } })
        drawScrew (g, at, 8.0f);

    // A dark line with a faint light one a unit to its right reads as a groove.
    for (const float x : { 190.0f, 700.0f })
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        drawLine (g, { x, 212.0f }, { x, 424.0f }, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        drawLine (g, { x + 1.0f, 212.0f }, { x + 1.0f, 424.0f }, 1.0f);
    }

    drawLegends (g, 3, 3);
    g.setColour (colours::label.withAlpha (0.8f));
    drawLine (g, { 40.0f, 318.0f }, { 178.0f, 318.0f }, 1.0f);
    drawLegends (g, 4, 4);

    drawBracket (g, panel::kBrackets[panel::kRecordBracket]);
    drawLegends (g, 5, 7);
    drawBracket (g, panel::kBrackets[panel::kPlayBracket]);
    drawLegends (g, 8, 18);

    const auto bezel = layout::buttonBezel.toFloat();
    g.setColour (juce::Colour (0xff141414));
    g.fillRoundedRectangle (bezel, 4.0f);
    g.setColour (juce::Colours::black);
    // Pulled in by half the stroke's width, so the outline stays within the bezel.
    g.drawRoundedRectangle (bezel.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    drawLine (g, { 809.0f, 236.0f }, { 809.0f, 318.0f }, 1.0f);

    drawLegends (g, 19, 24);
}
} // namespace twgui
