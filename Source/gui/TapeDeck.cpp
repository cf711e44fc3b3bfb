/*
 * Draws two tape reels and the hardware around them, from photographs when those are decoded and
 * from vector shapes otherwise. Animation enters through advance, which moves the two reel angles
 * and marks the areas whose pixels change; paint then brings the cached pictures up to date and
 * copies them to the window. The caches are split by what changes: the layer under the flanges,
 * the layer over them, and a composed picture for each reel. resized has to run before the first
 * vector paint, since it makes the metal texture, the rim outlines and the hardware tiles. Angles
 * and caches are shared without locking, so these methods belong on one thread.
 */
#include "gui/TapeDeck.h"

#include "gui/Drawing.h"
#include "gui/Panel.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace twgui
{
using namespace drawing;

// overlayArea is computed from overlay, so overlay has to be declared first in the class: members
// initialise in declaration order, not in the order written here. The extra unit around the bounds
// leaves room for the outline's anti-aliased edge.
TapeDeck::TapeDeck()
    : overlay (photographOverlay()), overlayArea (overlay.getBounds().getSmallestIntegerContainer().expanded (1))
{
    setInterceptsMouseClicks (false, false);
    // The opaque flag doubles as the record of which mode the deck was set up for; advance
    // compares it with the skin to notice that the images have arrived.
    setOpaque (! drawingSkin().isPhotographic());
}

TapeDeck::~TapeDeck() = default;

// delta is the turn of a reel whose pack fraction is 1. Dividing by the fraction makes the emptier
// reel spin faster: a delta of 0.02 turns a pack of 0.5 by 0.04 and one of 0.8 by 0.025. The
// fractions must not be zero.
void TapeDeck::advance (float delta)
{
    // Opaque goes with vector mode, so equal values mean that the mode has changed. Checked first,
    // so that the repaint areas below suit the mode paint will use.
    if (isOpaque() == drawingSkin().isPhotographic())
        skinChanged();

    const float leftBefore = leftAngle, rightBefore = rightAngle;
    // Wrapping keeps the angles small, so that a tiny delta is not lost to float rounding after a
    // long run.
    leftAngle = std::fmod (leftAngle + delta / leftReel.packFraction, anglePeriod);
    rightAngle = std::fmod (delta / rightReel.packFraction + rightAngle, anglePeriod);

    const auto& images = drawingSkin();
    const std::array<std::tuple<const Reel*, float, float>, 2> reels { { { &leftReel, leftBefore, leftAngle },
                                                                         { &rightReel, rightBefore, rightAngle } } };
    for (const auto& [reel, before, after] : reels)
    {
        if (images.isPhotographic())
        {
            // A filmstrip shows a new picture only when the turn reaches another frame, and only
            // in its band below the hub.
            if (images.slots[Skin::reelStripSlot].isValid())
            {
                // 120 frames over 240 degrees put 2 degrees between pictures, so several slow
                // ticks can pass without a repaint.
                if (Skin::reelFrameIndex (before) != Skin::reelFrameIndex (after))
                    repaint (reelBand (*reel).getSmallestIntegerContainer());
                continue;
            }
            // Without a filmstrip the picture is rotated to the exact angle, so a turn can change
            // pixels anywhere on the reel and its whole area is repainted, with a small margin.
            repaint (juce::Rectangle<float> (reel->hub.x - reel->radius - 3.0f, 0.0f, 2.0f * reel->radius + 6.0f,
                                             reel->hub.y + reel->radius + 9.0f)
                         .getSmallestIntegerContainer());
            continue;
        }

        // The angles wrap at a multiple of the windows' symmetry, so the turn is the unwrapped delta.
        const float turned = delta / reel->packFraction;
        // A reel that did not turn keeps its picture, and a turn that is not finite would give
        // meaningless rectangles.
        if (turned == 0.0f || ! std::isfinite (turned))
            continue;
        auto& picture = vectorReels[reel == &leftReel ? 0 : 1];
        // The end angle is left unwrapped on purpose. With a period of 4, a turn of 0.2 from 3.9
        // sweeps 3.9 to 4.1; the wrapped end, 0.1, would mark a sweep of 3.8 the other way.
        for (const auto& area : windowEdgesSwept (*reel, before, before + turned))
            if (const auto visible = area.getIntersection (getLocalBounds()); ! visible.isEmpty())
            {
                // Both calls are needed: repaint makes the window ask for the area, while stale
                // tells paint which part of the reel's own picture to redraw first. Several ticks
                // may add up here before one paint.
                picture.stale.add (visible);
                repaint (visible);
            }
    }
}

// Rebuilds what depends on the deck's size and drops the cached layers. The vector reel pictures
// just lose their images, which makes paint create them again with their whole area stale.
void TapeDeck::resized()
{
    // Built at twice the size, so the streaks stay fine when the panel is shown enlarged.
    const int iw = std::max (2 * getWidth(), 1);
    // At least one pixel each way, so the texture is a valid image even while the deck has no
    // size.
    const int ih = std::max (2 * getHeight(), 1);
    brushedMetal = juce::Image (juce::Image::RGB, iw, ih, true);
    pack.reset();
    hardware.reset();
    for (auto& picture : vectorReels)
        picture.image = {};

    // The light ring near each flange's rim does not turn with it.
    for (const auto* reel : { &leftReel, &rightReel })
    {
        // A diameter of 1.9 radii puts the ring at 95 % of the flange's radius. It is stroked into
        // a fillable outline here, so that drawReelFlange does not repeat that work for each
        // repaint.
        juce::Path ring;
        ring.addEllipse (juce::Rectangle<float> (1.9f * reel->radius, 1.9f * reel->radius).withCentre (reel->hub));
        auto& rim = rims[reel == &leftReel ? 0 : 1];
        rim.clear();
        juce::PathStrokeType (0.8f).createStrokedPath (rim, ring);
    }

    // The hardware over the reels is kept in tiles, so that a repaint between its parts copies
    // none of the transparent pixels around them.
    hardwareTiles.clear();
    constexpr int columns = 12, rows = 2;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            // Each edge comes from the same integer division as its neighbour's, so the tiles meet
            // without gaps or overlaps even when the size does not divide evenly: a width of 100
            // gives edges at 0, 8, 16 and so on to 91 and 100.
            const int x0 = getWidth() * column / columns, x1 = getWidth() * (column + 1) / columns;
            const int y0 = getHeight() * row / rows, y1 = getHeight() * (row + 1) / rows;
            hardwareTiles.push_back ({ { x0, y0, x1 - x0, y1 - y0 }, {} });
        }
    juce::Graphics g (brushedMetal);

    juce::ColourGradient base (juce::Colour (0xffd6d8db), 0.0f, 0.0f, juce::Colour (0xffaeb1b5), 0.0f,
                               static_cast<float> (ih), false);
    base.addColour (0.35, juce::Colour (0xffe4e5e7));
    base.addColour (0.7, juce::Colour (0xffc0c3c7));
    g.setGradientFill (base);
    g.fillAll();

    const float fw = static_cast<float> (iw), fh = static_cast<float> (ih);
    // The fixed seed gives the same streaks at every rebuild. The values are drawn in separate
    // statements because their order shapes the texture, and C++ does not fix the order in which
    // function arguments are evaluated.
    juce::Random random (42);
    for (int i = 0; i < 3200; ++i)
    {
        const float row = random.nextFloat();
        const float col = random.nextFloat();
        const float len = random.nextFloat();
        const bool light = random.nextBool();
        const float alpha = random.nextFloat() * 0.05f + 0.02f;
        g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (alpha));
        // A streak is 30 pixels long plus up to 40 % of the image's width; what runs past the
        // right edge is cut off. Its opacity lies between 0.02 and 0.07.
        g.drawLine (col * fw, row * fh, col * fw + len * fw * 0.4f + 30.0f, row * fh, 1.0f);
    }
}

// Draws the part of a reel that lies beneath its flange. Nothing here depends on the reel's angle,
// which is what lets the pack stay in a cached layer while the reel turns.
void TapeDeck::drawReelPack (juce::Graphics& g, juce::Point<float> hub, float radius, float packFraction) const
{
    const float hx = hub.x, hy = hub.y, r = radius;

    // The shadow's centre lies 6 units below the hub and its radius is 2 units larger than the
    // reel's, so it reaches 8 units past the reel's lower edge.
    g.setColour (juce::Colours::black.withAlpha (0.16f));
    g.fillEllipse (hx - r - 2.0f, hy - r + 4.0f, 2.0f * r + 4.0f, 2.0f * r + 4.0f);

    const float pack = packFraction * r;
    g.setGradientFill (radial (juce::Colour (0xff4b382a), hx, hy, juce::Colour (0xff2c2019), hx, hy + pack));
    fillCircle (g, hx, hy, pack);

    g.setColour (juce::Colours::white.withAlpha (0.06f));
    // With a radius of 140 and a fraction of 0.8 the pack reaches 112, and the rings run 42, 46
    // and so on to 110. A fraction of 0.3 or less gets no rings.
    for (float ring = 0.3f * r; ring < pack; ring += 4.0f)
        strokeCircle (g, hx, hy, ring, 0.6f);
}

// The shading is anchored to the hub and does not turn with the windows. windowEdgesSwept relies
// on this: shading that followed the angle would change pixels outside the rectangles it reports
// and leave old ones on screen.
void TapeDeck::drawReelFlange (juce::Graphics& g, juce::Point<float> hub, float radius, const juce::Path& flange,
                               const juce::Path& outline, const juce::Path& rim)
{
    const float hx = hub.x, hy = hub.y, r = radius;
    // The fill is about 95 % opaque, so the background has to be laid down again before each
    // redraw; painting a flange over itself would build up its colour.
    g.setGradientFill (
        linear (juce::Colour (0xf2d3d6da), hx - 0.6f * r, hy, juce::Colour (0xf28a8e94), hx + 0.8f * r, hy + r));
    g.fillPath (flange);
    g.setColour (juce::Colour (0xff55595e));
    g.fillPath (outline);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillPath (rim);
}

juce::Path TapeDeck::flangePath (juce::Point<float> hub, float radius, float angle)
{
    const float hx = hub.x, hy = hub.y, r = radius;

    // Three windows through the flange show the tape pack. Their arcs run through points at fixed
    // angles (a multiple of windowArcStep) whatever the reel's angle, so turning changes pixels only
    // near the windows' straight edges.
    juce::Path flange;
    flange.addEllipse (hx - r, hy - r, 2.0f * r, 2.0f * r);
    for (int k = 0; k < 3; ++k)
    {
        const float from = angle + windowStart + static_cast<float> (k) * twoPi / 3.0f;
        const float to = from + windowSpan;
        // The two indices bracket the fixed-angle points strictly between the window's edges,
        // leaving out one that falls on an edge. With a step of 0.1, a window from 0.52 to 1.04
        // gets indices 6 to 10, the angles 0.6 to 1.0.
        const auto first = static_cast<int> (std::floor (from / windowArcStep)) + 1;
        const auto last = static_cast<int> (std::ceil (to / windowArcStep)) - 1;
        const auto at = [&] (float d, float a) { return polar (hx, hy, d, a); };

        flange.startNewSubPath (at (windowInner * r, from));
        flange.lineTo (at (windowOuter * r, from));
        for (int i = first; i <= last; ++i)
            flange.lineTo (at (windowOuter * r, static_cast<float> (i) * windowArcStep));
        flange.lineTo (at (windowOuter * r, to));
        flange.lineTo (at (windowInner * r, to));
        for (int i = last; i >= first; --i)
            flange.lineTo (at (windowInner * r, static_cast<float> (i) * windowArcStep));
        flange.closeSubPath();
    }
    // The even-odd rule turns the window outlines inside the disc into holes, whichever way round
    // they are traced.
    flange.setUsingNonZeroWinding (false);
    return flange;
}

// Gives one rectangle for each of the six straight edges, in the deck's units. from and to may
// come in either order, and the result may reach outside the deck, so advance clips it.
juce::RectangleList<int> TapeDeck::windowEdgesSwept (const Reel& reel, float from, float to)
{
    // Turning moves only the windows' straight edges: the pixels that change lie in the sectors
    // each edge sweeps, widened by the outline's width and its anti-aliasing.
    juce::RectangleList<int> swept;
    const float r = reel.radius;
    const float lo = std::min (from, to), hi = std::max (from, to);
    for (int k = 0; k < 3; ++k)
        for (const float edge : { windowStart, windowStart + windowSpan })
        {
            // The arc's points next to an edge move with it, and so do their outline's joins.
            const float a0 = lo + edge + static_cast<float> (k) * twoPi / 3.0f - 2.0f * windowArcStep;
            const float a1 = hi + edge + static_cast<float> (k) * twoPi / 3.0f + 2.0f * windowArcStep;
            float left = std::numeric_limits<float>::max(), top = left;
            float right = std::numeric_limits<float>::lowest(), bottom = right;
            for (int step = 0; step <= 4; ++step)
            {
                // Five evenly spaced angles, taken at the inner and outer ends of the edge, give
                // the bounding box of the sector.
                const float a = a0 + (a1 - a0) * static_cast<float> (step) / 4.0f;
                for (const float d : { windowInner * r, windowOuter * r })
                {
                    const auto p = polar (reel.hub.x, reel.hub.y, d, a);
                    left = std::min (left, p.x);
                    right = std::max (right, p.x);
                    top = std::min (top, p.y);
                    bottom = std::max (bottom, p.y);
                }
            }
            // Between two of the sampled angles the outer arc bulges by at most r (1 - cos (a / 2)).
            const float bulge = windowOuter * r * (1.0f - std::cos (std::min ((a1 - a0) / 4.0f, pi) / 2.0f));
            // With samples 0.2 radians apart and an outer radius of 100, the bulge is 100 (1 - cos
            // 0.1), about 0.5, so the box grows by 2.5. Capping the spacing at pi stops the cosine
            // from rising again on a long turn, which would shrink the margin.
            swept.add (juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom)
                           .expanded (2.0f + bulge)
                           .getSmallestIntegerContainer());
        }
    return swept;
}

// Contents are placed at fixed offsets from the area's top left corner and do not scale with it.
// The two text blocks fill a width of 236 exactly: 12 + 104 + 4 + 104 + 12.
void TapeDeck::drawNameplate (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const float rx = area.getX(), ry = area.getY(), rw = area.getWidth(), rh = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (rx, ry + 3.0f, rw, rh, 10.0f);

    g.setGradientFill (linear (juce::Colour (0xfff4f4f4), 0.0f, ry, juce::Colour (0xff8c8f93), 0.0f, ry + rh));
    g.fillRoundedRectangle (area, 10.0f);

    const float ih = std::max (rh - 10.0f, 0.0f);
    g.setGradientFill (
        linear (juce::Colour (0xff222222), 0.0f, ry + 5.0f, juce::Colour (0xff0e0e0e), 0.0f, ry + 5.0f + ih));
    g.fillRoundedRectangle (rx + 5.0f, ry + 5.0f, std::max (rw - 10.0f, 0.0f), ih, 7.0f);

    // Reel badge: a ring with three dots 120 degrees apart.
    const float mx = rx + rw / 2.0f, my = ry + 21.0f;
    g.setColour (juce::Colour (0xffd8d8d8));
    strokeCircle (g, mx, my, 9.0f, 1.6f);
    // The dots sit 4.5 units from the ring's centre: one straight up, the others 4.5 cos 30 =
    // 3.897 to the side and 4.5 sin 30 = 2.25 down.
    fillCircle (g, mx, my - 4.5f, 2.2f);
    fillCircle (g, mx + 3.8971143f, my + 2.25f, 2.2f);
    fillCircle (g, mx - 3.8971145f, my + 2.25f, 2.2f);

    const float nx = rx + 12.0f, ny = ry + 37.0f;
    g.setColour (juce::Colour (0xffededeb));
    g.fillRect (nx, ny, 104.0f, 31.0f);
    g.setColour (juce::Colour (0xff141414));
    g.setFont (font (22.0f, true));
    drawFittedText (g, "VARNELO", { nx, ny, 104.0f, 31.0f }, juce::Justification::centred, 5.0f);

    const float bx = nx + 108.0f;
    g.setColour (juce::Colour (0xff0b0b0b));
    g.fillRect (bx, ny, 104.0f, 31.0f);
    g.setColour (juce::Colour (0xffa3a3a3));
    g.drawRect (juce::Rectangle<float> (bx + 2.0f, ny + 2.0f, 100.0f, 27.0f), 1.0f);
    g.setColour (juce::Colour (0xffeeeeee));
    g.setFont (font (16.0f, true));
    drawFittedText (g, "TAPE MACHINE", { bx, ny, 104.0f, 31.0f }, juce::Justification::centred, 6.0f);

    // Track icon: four staggered tracks on a quarter-inch tape.
    // The block stands clear of the badge's lower edge, which the photograph's bevel brings up to
    // 106 units below the plate's top.
    const float qx = rx + 72.0f, qy = ry + 73.0f;
    g.setColour (juce::Colour (0xffcfcfcf));
    g.drawRect (juce::Rectangle<float> (qx, qy, 22.0f, 22.0f), 1.2f);
    const float trackEnds[] { 18.0f, 15.0f, 12.0f, 9.0f };
    for (int t = 0; t < 4; ++t)
    {
        // The lines lie 5, 9, 13 and 17 units down the 22-unit box, each ending 3 units short of
        // the one above.
        const float ty = qy + 5.0f + 4.0f * static_cast<float> (t);
        drawLine (g, { qx + 4.0f, ty }, { qx + trackEnds[t], ty }, 1.2f);
    }

    g.setColour (juce::Colour (0xffd0d0d0));
    g.setFont (font (10.0f, false));
    drawText (g, "4 track", { qx + 27.0f, qy - 3.0f, 100.0f, 10.0f }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xffe8e8e8));
    g.setFont (font (15.0f, true));
    drawText (g, "QUARTER-INCH", { qx + 27.0f, qy + 6.0f, 110.0f, 14.0f }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xffd0d0d0));
    g.setFont (font (10.0f, false));
    drawText (g, "stereo", { qx + 27.0f, qy + 19.0f, 100.0f, 10.0f }, juce::Justification::centredLeft);
}

// Refreshes the caches as well as drawing, because the physical pixel scale they are built for is
// read from the graphics context. The photographic branch returns early; the rest is vector mode.
void TapeDeck::paint (juce::Graphics& g)
{
    const auto& images = drawingSkin();
    const std::array<std::pair<const Reel*, float>, 2> reels { { { &leftReel, leftAngle }, { &rightReel, rightAngle } } };

    if (images.isPhotographic())
    {
        for (const auto& [reel, angle] : reels)
        {
            if (images.slots[Skin::reelStripSlot].isValid())
            {
                drawPhotographReel (g, images, reel == &leftReel ? 0 : 1, angle);
                continue;
            }

            // The same circle as the shadow in drawPhotographReel, so the two have to be changed
            // together. Its centre is above the deck, at y = -47, and its lower edge is at 94.
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            g.fillEllipse (reel->hub.x - 141.0f, -188.0f, 282.0f, 282.0f);

            const auto& picture = images.slots[Skin::reelSlot];
            // A reel whose picture did not decode is left as its shadow alone.
            if (! picture.isValid())
                continue;

            const float p = static_cast<float> (picture.getWidth()) / 2.0f;
            // Images are drawn with the opacity of the current colour, so without this the reel
            // would come out at the shadow's 0.22.
            g.setOpacity (1.0f);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // The picture's centre goes to the origin first, so that scaling and turning happen
            // about it, and then to the hub. A picture 560 pixels wide is scaled by 140 / 280 =
            // 0.5. The same half-width is used for both axes, so the picture has to be square.
            g.drawImageTransformed (picture,
                                    juce::AffineTransform::translation (-p, -p)
                                        .scaled (140.0f / p)
                                        .rotated (angle)
                                        .translated (reel->hub.x, reel->hub.y),
                                    false);
        }

        // The posts, the tension arm and the head bar stand in front of the reels: those parts of
        // the photograph are painted again over them, from a layer cut out once.
        const auto& plate = images.slots[Skin::plateSlot];
        const juce::Graphics::ScopedSaveState state (g);
        // drawPhotographReel has already blended the front parts inside its bands; a second pass
        // would blend their half-covered edge pixels twice.
        if (images.slots[Skin::reelStripSlot].isValid())
            for (const auto* reel : { &leftReel, &rightReel })
                g.excludeClipRegion (reelBand (*reel).getSmallestIntegerContainer()); // laid over the reels' frames already
        hardware.draw (g, overlayArea, juce_compat::pixelIdentity (plate), false, [&] (juce::Graphics& layer) {
            layer.reduceClipRegion (overlay);
            layer.setOpacity (1.0f);
            // The photograph covers the whole panel, so it is shifted by the deck's position to
            // line up with the faceplate behind.
            layer.drawImage (plate, juce::Rectangle<float> (static_cast<float> (-getX()), static_cast<float> (-getY()),
                                                            static_cast<float> (layout::panelWidth),
                                                            static_cast<float> (layout::panelHeight)));
        });
        return;
    }

    // Everything under the reels' flanges, and everything over them, is painted once per scale.
    // Around each reel the deck keeps a picture of its own, in which a turn repaints only what it
    // changed; the window then gets one copy per reel.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Fixes the stacking order for both uses below: background, then whatever between draws, then
    // hardware. The reel pictures pass the flange as between; the area around them passes nothing.
    const auto paintLayers = [&] (juce::Graphics& to, const std::function<void (juce::Graphics&)>& between) {
        pack.draw (to, getLocalBounds(), 0, true, [&] (juce::Graphics& layer) { paintVectorBackground (layer); });
        between (to);
        for (auto& tile : hardwareTiles)
            tile.layer.draw (to, tile.area, 0, false, [&] (juce::Graphics& layer) { paintVectorHardware (layer); });
    };

    for (size_t i = 0; i < reels.size(); ++i)
    {
        const auto& [reel, angle] = reels[i];
        auto& picture = vectorReels[i];
        const auto area = vectorReelArea (*reel);
        // The negated comparison also turns away a scale that is not a number. Skipping here
        // leaves the stale list in place for a later paint.
        if (area.isEmpty() || ! (scale > 0.0f))
            continue;
        if (! picture.image.isValid() || picture.scale != scale)
        {
            picture.image = juce::Image (juce::Image::RGB,
                                         juce::roundToInt (static_cast<float> (area.getWidth()) * scale),
                                         juce::roundToInt (static_cast<float> (area.getHeight()) * scale), true);
            picture.scale = scale;
            // A new image is blank, so its whole area replaces the smaller parts that had been
            // waiting.
            picture.stale = area;
        }
        struct Flange
        {
            juce::Path path, outline;
        };
        std::optional<Flange> flange;
        for (const auto& stale : picture.stale)
        {
            juce::Graphics layer (picture.image);
            // Maps the deck's units to the picture's pixels: the area's corner moves to the
            // origin, then everything is scaled. The clip is set after this, since the stale
            // rectangles are in the deck's units.
            layer.addTransform (juce::AffineTransform::translation (static_cast<float> (-area.getX()),
                                                                    static_cast<float> (-area.getY()))
                                    .scaled (scale));
            layer.reduceClipRegion (stale);
            if (! flange.has_value())
            {
                // The flange's outlines are made once for all the parts to repaint.
                flange.emplace();
                flange->path = flangePath (reel->hub, reel->radius, angle);
                juce::PathStrokeType (1.0f).createStrokedPath (flange->outline, flange->path);
            }
            // The init-capture is needed because reel is a structured binding, which a lambda
            // cannot capture in C++17.
            paintLayers (layer, [&, reel = reel] (juce::Graphics& to) {
                drawReelFlange (to, reel->hub, reel->radius, flange->path, flange->outline, rims[i]);
            });
        }
        picture.stale.clear();
    }

    {
        const juce::Graphics::ScopedSaveState state (g);
        // The reel pictures already hold their own background and hardware, so the layers are
        // painted here just for the rest. A flange stays inside its reel area and is not missing
        // outside.
        for (const auto* reel : { &leftReel, &rightReel })
            g.excludeClipRegion (vectorReelArea (*reel));
        // A repaint asked for by a turning reel often touches nothing but the reel areas, and then
        // the layers are skipped.
        if (! g.isClipEmpty())
            paintLayers (g, [] (juce::Graphics&) {});
    }

    for (size_t i = 0; i < reels.size(); ++i)
    {
        const auto& picture = vectorReels[i];
        const auto area = vectorReelArea (*reels[i].first);
        if (! picture.image.isValid())
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);
        // The factor comes from the rounded pixel size, not from the scale, so that the picture
        // fills its area exactly: 287 units at 1.25 make 359 pixels, drawn back at 287 / 359.
        g.drawImageTransformed (
            picture.image, juce::AffineTransform::scale (
                               static_cast<float> (area.getWidth()) / static_cast<float> (picture.image.getWidth()),
                               static_cast<float> (area.getHeight()) / static_cast<float> (picture.image.getHeight()))
                               .translated (static_cast<float> (area.getX()), static_cast<float> (area.getY())));
    }
}

// The one definition of what a vector reel's picture covers. paint uses it to size the picture, to
// cut the area out of the window's layers and to place the copy, so these stay in step. The 3
// extra units hold the flange's outline and its soft edge.
juce::Rectangle<int> TapeDeck::vectorReelArea (const Reel& reel) const
{
    return juce::Rectangle<float> (reel.hub.x - reel.radius - 3.0f, 0.0f, 2.0f * reel.radius + 6.0f,
                                   reel.hub.y + reel.radius + 3.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

// Setting the flag also ends the mismatch that advance looks for, so this runs once per change of
// mode. Dropping the images frees them in photographic mode and forces a full redraw in vector
// mode.
void TapeDeck::skinChanged()
{
    // In vector mode the deck covers its bounds; in photographic mode the faceplate shows between the reels.
    setOpaque (! drawingSkin().isPhotographic());
    for (auto& picture : vectorReels)
        picture.image = {};
    repaint();
}

// Shows a reel from one opaque picture per band, composed at the screen's pixel size from three
// sheets: the photograph with the shadow, the filmstrip frame, and the parts in front. While
// scale, images and frame stay the same, a paint just copies that picture.
void TapeDeck::drawPhotographReel (juce::Graphics& g, const Skin& images, int index, float angle)
{
    const auto& reel = index == 0 ? leftReel : rightReel;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (scale > 0.0f))
        return;

    // The filmstrip's band below the hub, and the shadow that reaches beyond it.
    const auto band = reelBand (reel);
    const auto shadow = [&] (juce::Graphics& to) {
        to.setColour (juce::Colours::black.withAlpha (0.22f));
        to.fillEllipse (reel.hub.x - 141.0f, -188.0f, 282.0f, 282.0f);
    };
    {
        const juce::Graphics::ScopedSaveState state (g);
        // Inside the band the composed picture carries the shadow already and covers what is below
        // it, so the shadow is drawn here for the remainder alone.
        g.excludeClipRegion (band.toNearestInt());
        shadow (g);
    }

    const int pw = std::max (1, juce::roundToInt (band.getWidth() * scale));
    const int ph = std::max (1, juce::roundToInt (band.getHeight() * scale));
    auto& composed = reelBands[static_cast<size_t> (index)];
    const auto& plate = images.slots[Skin::plateSlot];
    const auto& strip = images.slots[Skin::reelStripSlot];
    // The sheets hold scaled pixels of particular images, so a new scale or replaced pixel data
    // makes them all out of date.
    if (composed.scale != scale || composed.plate != plate.getPixelData() || composed.strip != strip.getPixelData())
    {
        // What the band shows where the reel does not cover it: the photograph and the shadow.
        composed.background = juce::Image (juce::Image::RGB, pw, ph, true);
        juce::Graphics under (composed.background);
        under.addTransform (juce::AffineTransform::translation (-band.getX(), -band.getY()).scaled (scale));
        under.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        under.drawImage (plate, juce::Rectangle<float> (static_cast<float> (-getX()), static_cast<float> (-getY()),
                                                        static_cast<float> (layout::panelWidth),
                                                        static_cast<float> (layout::panelHeight)));
        shadow (under);

        // What stands in front of the reel: the photograph again, inside the overlay's outline.
        composed.front = juce::Image (juce::Image::ARGB, pw, ph, true);
        juce::Graphics front (composed.front);
        front.addTransform (juce::AffineTransform::translation (-band.getX(), -band.getY()).scaled (scale));
        // Comes after the transform because the overlay is in the deck's units. Outside this clip
        // the sheet stays fully transparent, which the loop below reads as nothing in front.
        front.reduceClipRegion (overlay);
        front.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        front.drawImage (plate, juce::Rectangle<float> (static_cast<float> (-getX()), static_cast<float> (-getY()),
                                                        static_cast<float> (layout::panelWidth),
                                                        static_cast<float> (layout::panelHeight)));

        // Left uncleared, since the loop below writes every pixel before the picture is first
        // shown.
        composed.picture = juce::Image (juce::Image::RGB, pw, ph, false);
        composed.scale = scale;
        composed.plate = plate.getPixelData();
        composed.strip = strip.getPixelData();
        // No frame has this number, so the next step has to compose the picture.
        composed.frame = -1;
    }

    // The frame is laid over the background here rather than by the renderer on every paint:
    // where it is opaque, over most of the band, that is a copy.
    const int k = Skin::reelFrameIndex (angle);
    if (composed.frame != k)
    {
        // Asked for at the band's pixel size, so that all four images share the same rows and
        // columns and can be walked together.
        const auto frame = images.reelFrameAt (k, pw, ph);
        // Leaving before the copy keeps an uncomposed picture off the screen; composed.frame is
        // unchanged, so the next paint tries again.
        if (! frame.isValid())
            return;
        const juce::Image::BitmapData from (frame, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData below (composed.background, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData above (composed.front, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (composed.picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < ph; ++y)
        {
            const auto* source = from.getLinePointer (y);
            const auto* under = below.getLinePointer (y);
            const auto* over = above.getLinePointer (y);
            auto* pixel = to.getLinePointer (y);
            // Each pointer moves by its own image's stride, because the formats differ in bytes
            // per pixel.
            for (int x = 0; x < pw; ++x, source += from.pixelStride, under += below.pixelStride,
                     over += above.pixelStride, pixel += to.pixelStride)
            {
                auto& out = *reinterpret_cast<juce::PixelRGB*> (pixel);
                const auto& frontPixel = *reinterpret_cast<const juce::PixelARGB*> (over);
                // An opaque front pixel hides the reel and the background, so neither is read.
                if (frontPixel.getAlpha() == 255)
                {
                    out.set (frontPixel);
                    continue;
                }
                const auto& reelPixel = *reinterpret_cast<const juce::PixelARGB*> (source);
                const auto alpha = reelPixel.getAlpha();
                if (alpha == 255)
                    out.set (reelPixel);
                else
                {
                    out = *reinterpret_cast<const juce::PixelRGB*> (under);
                    // The colours are premultiplied by alpha, so blending adds them to the dimmed
                    // pixel beneath: a half-transparent white of 128 over 100 gives 128 + 50 =
                    // 178.
                    if (alpha != 0)
                        out.blend (reelPixel);
                }
                // Reached by the soft edges of the front parts, which have to go over the reel, so
                // this comes last.
                if (frontPixel.getAlpha() != 0)
                    out.blend (frontPixel);
            }
        }
        // Recorded once all rows are written, so that the number stands for a complete picture.
        composed.frame = k;
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (composed.picture, juce::AffineTransform::scale (band.getWidth() / static_cast<float> (pw),
                                                                            band.getHeight() / static_cast<float> (ph))
                                                  .translated (band.getX(), band.getY()));
}

// Counts 3 bytes for an RGB pixel and 4 with alpha: a band of 100 x 100 pixels takes 30000 + 40000
// + 30000 bytes. The metal texture and the frames kept by Skin are not included.
size_t TapeDeck::cacheSize() const
{
    size_t bytes = pack.size() + hardware.size();
    for (const auto& tile : hardwareTiles)
        bytes += tile.layer.size();
    for (const auto& picture : vectorReels)
        if (picture.image.isValid())
            bytes += static_cast<size_t> (picture.image.getWidth()) * static_cast<size_t> (picture.image.getHeight())
                     * 3u;
    for (const auto& band : reelBands)
        for (const auto* image : { &band.background, &band.front, &band.picture })
            if (image->isValid())
                bytes += static_cast<size_t> (image->getWidth()) * static_cast<size_t> (image->getHeight())
                         * (image->hasAlphaChannel() ? 4u : 3u);
    return bytes;
}

// The part of the reel's bounding square below the deck's top edge; a hub at (150, 60) with radius
// 140 gives x 10, y 0, 280 wide and 200 high. Frames are fitted to exactly this rectangle, so a
// margin added here would stretch them.
juce::Rectangle<float> TapeDeck::reelBand (const Reel& reel)
{
    return { reel.hub.x - reel.radius, 0.0f, 2.0f * reel.radius, reel.hub.y + reel.radius };
}

// Outlines the parts of the photograph that stand in front of the reels, in the deck's units. The
// discs are centred on the ends of the guide lines, at (296, 12), (338, 46) and (726, 30), the
// points paintVectorHardware uses too.
juce::Path TapeDeck::photographOverlay()
{
    juce::Path outline;
    outline.addEllipse (287.0f, 3.0f, 18.0f, 18.0f);
    outline.addEllipse (314.0f, 22.0f, 48.0f, 48.0f);
    juce::Path guides;
    guides.startNewSubPath (296.0f, 12.0f);
    guides.lineTo (338.0f, 46.0f);
    guides.startNewSubPath (726.0f, 30.0f);
    guides.lineTo (776.0f, 118.0f);
    juce::Path guideOutline;
    juce::PathStrokeType (16.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (guideOutline, guides, {}, 1.0f);
    outline.addPath (guideOutline);
    outline.addEllipse (715.0f, 19.0f, 22.0f, 22.0f);
    // The discs overlap the stroked lines; with the non-zero rule they join into one shape, where
    // even-odd could punch holes at the overlaps.
    outline.setUsingNonZeroWinding (true);
    return outline;
}

// Paints everything below the flanges without using the reel angles, since the result is kept and
// reused while the reels turn.
void TapeDeck::paintVectorBackground (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const float bottom = bounds.getBottom();

    g.drawImage (brushedMetal, bounds);

    // The shade is full from 30 units above the bottom edge downwards and fades out at 70 units
    // above it.
    g.setGradientFill (linear (juce::Colours::black.withAlpha (0.18f), 0.0f, bottom - 30.0f,
                               juce::Colours::transparentBlack, 0.0f, bottom - 70.0f));
    g.fillRect (bounds);

    for (const auto* reel : { &leftReel, &rightReel })
        drawReelPack (g, reel->hub, reel->radius, reel->packFraction);
}

// Paints everything above the flanges. It is called for each hardware tile without being told
// which, so it has to draw the same thing every time, in the deck's coordinates.
void TapeDeck::paintVectorHardware (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const float bottom = bounds.getBottom();

    juce::Path tape;
    const float runs[][4] { { 196, 60, 334, 66 },  { 356, 54, 370, 62 },  { 602, 70, 620, 66 },
                            { 640, 73, 716, 117 }, { 727, 116, 732, 34 }, { 729, 24, 774, 27 } };
    // Each run starts a sub-path of its own, so no line is drawn across the gaps between them. The
    // tape comes first, so that the parts drawn later cover its ends.
    for (const auto& run : runs)
    {
        tape.startNewSubPath (run[0], run[1]);
        tape.lineTo (run[2], run[3]);
    }
    g.setColour (juce::Colour (0xff3b2a1e));
    g.strokePath (tape, juce::PathStrokeType (2.2f));

    g.setColour (juce::Colour (0xff6c7075));
    // The arm goes before the two discs centred on its ends, which hide where it stops.
    drawLine (g, { 296.0f, 12.0f }, { 338.0f, 46.0f }, 4.0f);
    drawChrome (g, { 296.0f, 12.0f }, 6.0f);
    drawChrome (g, { 338.0f, 46.0f }, 20.0f);

    drawNameplate (g, { 368.0f, 8.0f, 236.0f, 118.0f });

    drawChrome (g, { 633.0f, 56.0f }, 17.0f);

    juce::Path headBar;
    headBar.startNewSubPath (726.0f, 30.0f);
    headBar.lineTo (776.0f, 118.0f);
    juce::Path headBarOutline;
    juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (headBarOutline, headBar);
    // The shading runs across x 720 to 740; the bar continues to 776 in the darker end colour.
    g.setGradientFill (linear (juce::Colour (0xfff0f0f0), 720.0f, 0.0f, juce::Colour (0xff7c8085), 740.0f, 0.0f));
    g.fillPath (headBarOutline);

    drawChrome (g, { 726.0f, 30.0f }, 7.0f);
    drawScrew (g, { 776.0f, 118.0f }, 6.0f);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow is 4 units wider than the disc above it, and its centre lies 1 unit right and 4
    // units down from the disc's (666, 104).
    g.fillEllipse (635.0f, 76.0f, 64.0f, 64.0f);
    g.setGradientFill (linear (juce::Colour (0xff2b2b2b), 666.0f, 74.0f, juce::Colour (0xff060606), 666.0f, 134.0f));
    g.fillEllipse (636.0f, 74.0f, 60.0f, 60.0f);
    drawChrome (g, { 666.0f, 104.0f }, 24.0f);

    drawChrome (g, { 722.0f, 118.0f }, 7.0f);
    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillEllipse (718.0f, 114.0f, 8.0f, 8.0f);

    drawScrew (g, { 616.0f, 146.0f }, 8.0f);

    // Placed from the deck's bottom edge, unlike the fixed positions above, so it follows a change
    // of height.
    g.setGradientFill (linear (juce::Colour (0xfff2f2f2), 0.0f, bottom - 5.0f, juce::Colour (0xff6d7075), 0.0f, bottom));
    g.fillRect (bounds.getX(), bottom - 5.0f, bounds.getWidth(), 5.0f);
}
} // namespace twgui
