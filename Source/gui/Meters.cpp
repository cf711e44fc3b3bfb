/*
 * Draws a needle meter and a small lamp. A level in dB becomes a needle position, the position
 * becomes an angle, and the geometry helper turns that angle into a point around a pivot below the
 * face. Moving the needle stores the position and repaints only the area the old and new needles
 * touch. In the drawn mode the live needle goes between two cached layers, the printed face and
 * the glass; in the photographic mode only the needle and its shadow are painted.
 */
#include "gui/Meters.h"

#include "gui/Drawing.h"
#include "gui/Panel.h"
#include "gui/Skin.h"

#include <cmath>

namespace twgui
{
using namespace drawing;

namespace
{
// Face, pivot and radius of a meter of the given local bounds; the pivot lies below the face.
struct MeterGeometry
{
    // The face is inset 8 at the sides and 7 at top and bottom, and clamped to an empty size when
    // the bounds are too small. For bounds of 176 by 114 the face is 160 by 100, the pivot lies
    // 162 below its top and the radius is 118, so the arc peaks 44 below the top.
    explicit MeterGeometry (juce::Rectangle<float> bounds)
        : face (bounds.getX() + 8.0f, bounds.getY() + 7.0f, std::max (bounds.getWidth() - 16.0f, 0.0f),
                std::max (bounds.getHeight() - 14.0f, 0.0f)),
          cx (face.getX() + face.getWidth() / 2.0f), cy (face.getY() + 1.62f * face.getHeight()),
          radius (1.18f * face.getHeight())
    {}

    // Reaches 9 beyond the arc: past the longest scale mark, which is 7, but short of the label
    // centres at 11.5.
    juce::Point<float> tip (float needle) const
    {
        return polar (cx, cy, radius + 9.0f, VUMeter::angleForPosition (needle));
    }

    // Must stay declared before the other members: they are initialised from it, and members are
    // initialised in order of declaration.
    juce::Rectangle<float> face;
    float cx, cy, radius;
};

struct ScaleMark
{
    float db;
    const char* label;
};

// Must rise in dB and hold one 0 mark, because scaleLabelAngles spreads the labels outwards from
// it. The labels carry no sign; the colour and the signs in the face's corners tell the two sides
// apart.
constexpr ScaleMark scaleMarks[] { { -20.0f, "20" }, { -10.0f, "10" }, { -7.0f, "7" }, { -5.0f, "5" },
                                   { -3.0f, "3" },   { -2.0f, "2" },   { -1.0f, "1" }, { 0.0f, "0" },
                                   { 1.0f, "1" },    { 2.0f, "2" },    { 3.0f, "3" } };
static_assert (std::size (scaleMarks) == VUMeter::numScaleMarks);

// Labels stand this far beyond the scale's arc, their centres at least this far apart along it: the
// marks from -3 to +1 crowd closer than that, so their labels move apart, away from the 0 mark.
constexpr float scaleLabelOffset = 11.5f;
constexpr float scaleLabelSpacing = 9.0f;

const juce::Colour scaleInk { 0xff2a2118 };
const juce::Colour scaleRed { 0xffc8261b };
const juce::Colour needleInk { 0xff151515 };
} // namespace

VUMeter::VUMeter (const juce::String& captionText) : caption (captionText)
{
    setInterceptsMouseClicks (false, false);
}

VUMeter::~VUMeter() = default;

// Position is proportional to amplitude, not to dB: -20 dB gives about 0.07, 0 dB about 0.71 and
// +3 dB about 1. Levels above roughly +3.5 dB rest on the end stop.
float VUMeter::positionForDb (float db)
{
    // 1.4125 is the amplitude of +3 dB, the top of the printed scale; 1.06 is the end stop.
    const float p = std::pow (10.0f, db / 20.0f) / 1.4125f;
    return juce::jlimit (0.0f, 1.06f, p);
}

// Starts from the true angles of the marks, then walks away from 0 in both directions. Each label
// is compared with its neighbour's already moved angle, so a push carries on outwards, while
// labels with enough room stay put.
std::array<float, VUMeter::numScaleMarks> VUMeter::scaleLabelAngles (float labelRadius)
{
    std::array<float, numScaleMarks> angles {};
    int zero = 0;
    for (int i = 0; i < numScaleMarks; ++i)
    {
        angles[static_cast<size_t> (i)] = angleForPosition (positionForDb (scaleMarks[i].db));
        if (scaleMarks[i].db == 0.0f)
            zero = i;
    }

    // Spacing along the arc divided by radius is an angle: 9 at radius 90 gives 0.1 radians. With
    // 0 at 0.30 and -1 at 0.25, the -1 label moves to 0.20. A radius of zero gives no spacing
    // instead of a division by zero.
    const float step = labelRadius > 0.0f ? scaleLabelSpacing / labelRadius : 0.0f;
    for (int i = zero - 1; i >= 0; --i)
        angles[static_cast<size_t> (i)] = std::min (angles[static_cast<size_t> (i)],
                                                    angles[static_cast<size_t> (i + 1)] - step);
    for (int i = zero + 1; i < numScaleMarks; ++i)
        angles[static_cast<size_t> (i)] = std::max (angles[static_cast<size_t> (i)],
                                                    angles[static_cast<size_t> (i - 1)] + step);
    return angles;
}

void VUMeter::setNeedle (float position)
{
    // Compares with the stored position, not the last one requested, so small steps add up: from
    // 0.5, a call with 0.5003 is ignored but 0.5006 then moves the needle. NaN fails the
    // comparison and is ignored too.
    if (std::abs (position - needle) > 0.0005f)
    {
        // The old area has to be taken before the position changes, or the old needle would stay
        // on screen.
        const auto before = needleArea (needle);
        needle = position;
        repaint (before.getUnion (needleArea (needle)));
    }
}

// Has to enclose all that paint draws for the needle; a thicker needle or a longer shadow offset
// there needs a larger margin here.
juce::Rectangle<int> VUMeter::needleArea (float position) const
{
    const MeterGeometry m (getLocalBounds().toFloat());
    const juce::Point<float> pivot { m.cx, m.cy };
    const auto tip = m.tip (position);
    // The needle, its shadow 2 right and 1.5 down, their widths and anti-aliasing; only the face shows them.
    return juce::Rectangle<float> (pivot, tip)
        .getUnion (juce::Rectangle<float> (pivot, tip).translated (2.0f, 1.5f))
        .expanded (2.0f)
        .getIntersection (m.face)
        .getSmallestIntegerContainer();
}

void VUMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const MeterGeometry m (bounds);
    const auto& face = m.face;
    const float W = face.getWidth();
    const float H = face.getHeight();

    if (drawingSkin().isPhotographic())
    {
        juce::Graphics::ScopedSaveState state (g);
        // Keeps the needle off the lowest 17% of the face, the part the drawn mode covers with the
        // housing.
        g.reduceClipRegion (juce::Rectangle<float> (face.getX(), face.getY(), W, 0.83f * H).toNearestInt());
        const auto tip = m.tip (needle);
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        // The shadow goes first so that the needle lies on top of it, with the same offset as in
        // needleArea.
        drawLine (g, { m.cx + 2.0f, m.cy + 1.5f }, tip.translated (2.0f, 1.5f), 1.6f);
        g.setColour (needleInk);
        drawLine (g, { m.cx, m.cy }, tip, 1.3f);
        return;
    }

    // The needle moves between the printed face and the glass; both are painted once per scale.
    faceLayer.draw (g, getLocalBounds(), 0, false, [&] (juce::Graphics& layer) { paintFace (layer); });
    if (face.isEmpty())
        return;

    {
        juce::Graphics::ScopedSaveState state (g);
        // The pivot is below the face, so the clip cuts off the needle's lower part.
        g.reduceClipRegion (face.toNearestInt());
        g.setColour (needleInk);
        drawLine (g, { m.cx, m.cy }, m.tip (needle), 1.3f);
    }

    // Painted after the needle so that the housing hides its base. The layer covers just the face,
    // yet is still drawn in the meter's own coordinates because the cache shifts the origin.
    glassLayer.draw (g, face.getSmallestIntegerContainer(), 0, false, [&] (juce::Graphics& layer) {
        layer.reduceClipRegion (face.toNearestInt());
        const float housingTop = face.getY() + 0.83f * H;
        layer.setGradientFill (
            linear (juce::Colour (0xff3a3a3a), 0.0f, housingTop, juce::Colour (0xff141414), 0.0f, face.getBottom()));
        layer.fillRect (face.getX(), housingTop, W, 0.17f * H);

        // The shine fades out towards the middle and stays transparent beyond the gradient's end,
        // so filling the whole face leaves the rest untouched.
        layer.setGradientFill (linear (juce::Colours::white.withAlpha (0.22f), face.getX(), face.getY(),
                                       juce::Colours::white.withAlpha (0.0f), m.cx, face.getY() + 0.5f * H));
        layer.fillRect (face);
    });
}

// The result is cached under a constant key, so nothing that changes between paints, such as the
// needle, may be drawn here: it would stay frozen until the scale or bounds changed.
void VUMeter::paintFace (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const MeterGeometry m (bounds);
    const auto& face = m.face;
    const float W = face.getWidth();
    const float H = face.getHeight();

    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (juce::Colour (0xff111111));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setGradientFill (linear (juce::Colour (0xff4c4c4c), 0.0f, y, juce::Colour (0xff1b1b1b), 0.0f, y + h));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f), 3.5f, 2.0f);

    // A meter too small for a face shows its bezel only.
    if (face.isEmpty())
        return;

    g.setGradientFill (radial (juce::Colour (0xfffff2d4), m.cx, face.getY() + 0.9f * H, juce::Colour (0xffdf9e4f),
                               face.getX(), face.getY()));
    g.fillRect (face);

    juce::Graphics::ScopedSaveState state (g);
    // Arcs and labels can reach past the face; the clip keeps them off the bezel.
    g.reduceClipRegion (face.toNearestInt());

    const auto angleForDb = [] (float db) { return angleForPosition (positionForDb (db)); };

    juce::Path arc;
    arc.addCentredArc (m.cx, m.cy, m.radius, m.radius, 0.0f, angleForDb (-20.0f), 0.66f, true);
    g.setColour (scaleInk);
    g.strokePath (arc, juce::PathStrokeType (1.0f));

    juce::Path redZone;
    // The band is 3.5 thick and centred 2.5 outside the arc, so it spans 0.75 to 4.25 beyond it
    // and leaves the thin scale line visible.
    redZone.addCentredArc (m.cx, m.cy, m.radius + 2.5f, m.radius + 2.5f, 0.0f, angleForDb (0.0f), 0.66f, true);
    g.setColour (scaleRed);
    g.strokePath (redZone, juce::PathStrokeType (3.5f));

    g.setFont (font (10.0f, true));
    // Only the labels use the spread angles. The marks below keep their true ones, so the needle
    // still reads correctly where a label has moved aside.
    const auto labelAngles = scaleLabelAngles (m.radius + scaleLabelOffset);
    for (size_t i = 0; i < labelAngles.size(); ++i)
    {
        const auto& mark = scaleMarks[i];
        const float theta = angleForDb (mark.db);
        g.setColour (mark.db > 0.0f ? scaleRed : scaleInk);
        const float length = mark.db == 0.0f ? 7.0f : 5.0f;
        drawLine (g, polar (m.cx, m.cy, m.radius, theta), polar (m.cx, m.cy, m.radius + length, theta), 1.0f);
        const auto at = polar (m.cx, m.cy, m.radius + scaleLabelOffset, labelAngles[i]);
        drawText (g, mark.label, { at.x - 8.0f, at.y - 5.0f, 16.0f, 10.0f }, juce::Justification::centred);
    }

    g.setFont (font (11.0f, true));
    g.setColour (scaleInk);
    drawText (g, "-", { face.getX() + 2.0f, face.getY() + 1.0f, 10.0f, 10.0f }, juce::Justification::centred);
    g.setColour (scaleRed);
    drawText (g, "+", { face.getX() + W - 12.0f, face.getY() + 1.0f, 10.0f, 10.0f }, juce::Justification::centred);

    g.setColour (scaleInk);
    g.setFont (font (17.0f, true));
    drawText (g, "VU", { m.cx - 30.0f, face.getY() + 0.5f * H, 60.0f, 18.0f }, juce::Justification::centred);

    g.setColour (juce::Colour (0xff6b5536));
    g.setFont (font (9.0f, true));
    drawText (g, caption, { m.cx - 20.0f, face.getY() + 1.0f, 40.0f, 10.0f }, juce::Justification::centred);
}

//==============================================================================
Led::Led() = default;
Led::~Led() = default;

void Led::setLit (bool on)
{
    // Repeated calls with the same state cost no repaint.
    if (on != lit)
    {
        lit = on;
        repaint();
    }
}

void Led::paint (juce::Graphics& g)
{
    const auto& images = drawingSkin();
    if (images.isPhotographic())
    {
        juce::Path lens;
        lens.addEllipse (getLocalBounds().toFloat());
        // Whatever drawControl paints is cut to the ellipse of the lens.
        g.reduceClipRegion (lens);
        images.drawControl (g, *this, lit);
        return;
    }

    const auto centre = getLocalBounds().toFloat().getCentre();
    const float cx = centre.x, cy = centre.y;

    // The glow reaches 11 from the centre, beyond the rim's 7, so it is painted first and shows as
    // a halo. These sizes are fixed and do not follow the bounds.
    if (lit)
    {
        g.setGradientFill (
            radial (colours::lampRed.withAlpha (0.45f), cx, cy, colours::lampRed.withAlpha (0.0f), cx + 11.0f, cy));
        fillCircle (g, cx, cy, 11.0f);
    }

    g.setGradientFill (linear (juce::Colour (0xff6a6a6a), cx, cy - 7.0f, juce::Colour (0xff1a1a1a), cx, cy + 7.0f));
    fillCircle (g, cx, cy, 7.0f);

    // Lit and dark share one shape and an off-centre highlight; only the colours differ.
    g.setGradientFill (radial (juce::Colour (lit ? 0xffffd5cc : 0xff6e1a12), cx - 1.5f, cy - 2.0f,
                               juce::Colour (lit ? 0xffb3160c : 0xff240604), cx + 5.0f, cy + 5.0f));
    fillCircle (g, cx, cy, 5.0f);
}
} // namespace twgui
