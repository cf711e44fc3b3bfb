// The panel's widgets painted into images: the VU scale law and needle, lamps, lamp buttons and
// switches in both drawing modes, the tape deck's reel figures and texture, and the faceplate.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace editor_test;
using twgui::Skin;
using twgui::VUMeter;

namespace
{
// Paints a component alone into an image at the given scale; transparent where it draws nothing.
juce::Image paint (juce::Component& component, float scale = 1.0f)
{
    // The third argument clears the pixels first, so whatever the component leaves unpainted reads
    // back with alpha 0. The photographic tests depend on this to tell "draws nothing" from "draws
    // dark".
    juce::Image canvas (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
                        juce::roundToInt (component.getHeight() * scale), true);
    juce::Graphics g (canvas);
    // The transform enlarges the drawing itself rather than a finished picture, so thin strokes
    // gain real pixels. Component point (x, y) then lies at (x * scale, y * scale) in the image,
    // and callers must multiply their probe positions accordingly.
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return canvas;
}

// A parent of the panel's size, so that patch copies find their place on the control photograph.
struct Panel
{
    // The child is only referenced, never owned. It must exist before the Panel is built, so
    // callers declare the widget first and the Panel after it.
    explicit Panel (juce::Component& child, juce::Rectangle<int> bounds)
    {
        panel.setBounds (0, 0, 1020, 440);
        panel.addAndMakeVisible (child);
        child.setBounds (bounds);
    }

    juce::Component panel;
};

// 306 x 132 is 0.3 of the 1020 x 440 panel, so the proportions match. A single flat colour suits
// the tests that only need a plate to be present; those that compare plate pixels set their own.
juce::Image plateStandIn()
{
    return solidImage (306, 132, juce::Colour (0xff305070));
}
} // namespace

//==============================================================================
TEST (VUMeterScale, PositionForDb)
{
    struct Case
    {
        float db, position, tolerance;
    };
    // The law these values follow is position = 10^((dB - 3) / 20), held at 1.06. So 0 dB gives
    // 10^-0.15 = 0.708 and 3.5 dB gives 10^0.025 = 1.0593, while 3.6 dB would give 1.0715 and is
    // cut to 1.06. A tolerance of 0 on the capped rows demands the exact limit, not a value near
    // it.
    const Case cases[] { { 3.0f, 1.0f, 0.0001f },  { 0.0f, 0.708f, 0.0005f }, { -100.0f, 7.1e-6f, 0.05e-6f },
                         { 10.0f, 1.06f, 0.0f },    { 3.5f, 1.0593f, 0.0005f }, { 3.6f, 1.06f, 0.0f }, { -20.0f, 0.0708f, 0.00005f } };
    for (const auto& c : cases)
        EXPECT_NEAR (VUMeter::positionForDb (c.db), c.position, c.tolerance) << c.db << " dB";
}

TEST (VUMeterScale, PrintedMarksSitAtTheirNeedleAngles)
{
    struct Case
    {
        float db, angle;
    };
    // Angles are in radians from the vertical and linear in position: -0.66 + 1.32 * position. For
    // 0 dB that is -0.66 + 1.32 * 0.708 = 0.275. The printed marks and the needle share this
    // mapping, so a change to either function moves both.
    const Case cases[] { { -20, -0.567f }, { -10, -0.364f }, { -7, -0.243f }, { -5, -0.134f },
                         { -3, 0.002f },   { -2, 0.082f },   { -1, 0.173f },  { 0, 0.275f },
                         { 1, 0.389f },    { 2, 0.516f },    { 3, 0.66f } };
    for (const auto& c : cases)
        EXPECT_NEAR (VUMeter::angleForPosition (VUMeter::positionForDb (c.db)), c.angle, 0.0005f) << c.db << " dB";
    EXPECT_NEAR (VUMeter::angleForPosition (0.0f), -0.66f, 1.0e-6f);
    // The capped position lies past full scale: -0.66 + 1.32 * 1.06 = 0.739, against 0.66 at +3
    // dB. The needle can overshoot the last mark by that much and no more.
    EXPECT_NEAR (VUMeter::angleForPosition (1.06f), 0.739f, 0.0005f);
}

TEST (LiveWidgets, RepaintOnlyOnRealChange)
{
    VUMeter meter ("REC");
    meter.setBounds (0, 0, 146, 84);
    // JUCE drops repaint requests of a component that is not visible, so without this call the
    // counts below would stay at zero whatever the meter did. The counter is attached after the
    // set-up, which keeps the set-up's own repaints out of the count.
    meter.setVisible (true);
    auto& meterRepaints = RepaintCounter::attachTo (meter);

    // A step of 0.0004 is too small to take: the stored value stays at 0 as well as the picture. A
    // step of 0.0006 is taken whole.
    meter.setNeedle (0.0004f);
    EXPECT_EQ (meter.getNeedle(), 0.0f);
    EXPECT_EQ (meterRepaints.count, 0);
    meter.setNeedle (0.0006f);
    EXPECT_EQ (meter.getNeedle(), 0.0006f);
    EXPECT_EQ (meterRepaints.count, 1);
    // The new value is 0.001, far enough from the original 0 but only 0.0004 from the needle now
    // stored. It must be ignored, which shows that the comparison is with the last accepted value.
    // Slow drift is therefore not lost: it adds up until it is large enough to count.
    meter.setNeedle (0.0006f + 0.0004f);
    EXPECT_EQ (meter.getNeedle(), 0.0006f);
    EXPECT_EQ (meterRepaints.count, 1);
    meter.setNeedle (0.0f);
    EXPECT_EQ (meterRepaints.count, 2);

    twgui::Led led;
    led.setBounds (0, 0, 22, 22);
    led.setVisible (true);
    auto& ledRepaints = RepaintCounter::attachTo (led);
    // A new lamp is already dark, so this changes nothing. Of the two identical calls that follow,
    // only the first may repaint.
    led.setLit (false);
    EXPECT_EQ (ledRepaints.count, 0);
    led.setLit (true);
    led.setLit (true);
    EXPECT_TRUE (led.isLit());
    EXPECT_EQ (ledRepaints.count, 1);
    led.setLit (false);
    EXPECT_EQ (ledRepaints.count, 2);
}

//==============================================================================
class MeterDrawing : public testing::Test
{
protected:
    MeterDrawing() { meter.setBounds (0, 0, 146, 84); }

    // Panel geometry of a 146 x 84 meter: face (8, 7, 130, 70), pivot (73, 120.4), R = 82.6.
    static juce::Point<float> along (float angle, float distance)
    {
        // Angle 0 points straight up from the pivot and positive angles lean right; the cosine is
        // subtracted because y grows downwards. Angle 0 at distance 78 gives (73, 42.4).
        return { 73.0f + distance * std::sin (angle), 120.4f - distance * std::cos (angle) };
    }

    static juce::Colour at (const juce::Image& canvas, juce::Point<float> p, float scale)
    {
        // Pixel i covers i to i + 1 with its centre at i + 0.5, hence the half subtracted before
        // rounding. For x = 10.2 at scale 4 this is 40.8 - 0.5 = 40.3, so pixel 40, the one that
        // contains 40.8.
        return canvas.getPixelAt (juce::roundToInt (p.x * scale - 0.5f), juce::roundToInt (p.y * scale - 0.5f));
    }

    VUMeter meter { "REC" };
    ScopedSkin scope;
};

TEST_F (MeterDrawing, VectorNeedleStandsAtItsAngle)
{
    scope.vector();
    constexpr float scale = 4.0f;
    const float fullScale = VUMeter::angleForPosition (1.0f);
    const float rest = VUMeter::angleForPosition (0.0f);
    // Distance 78 is short of the arc at 82.6, where the ticks begin. At full scale, 0.66 rad, the
    // probe lands near (120.8, 58.8).
    const auto probe = along (fullScale, 78.0f);  // on the face, clear of the marks and the housing

    meter.setNeedle (1.0f);
    EXPECT_LT (luminance (at (paint (meter, scale), probe, scale)), 60.0f);
    // The same probe must turn light once the needle leaves; otherwise the dark reading above
    // could have come from something printed on the face.
    meter.setNeedle (0.0f);
    EXPECT_GT (luminance (at (paint (meter, scale), probe, scale)), 180.0f);
    EXPECT_GT (luminance (at (paint (meter, scale), along (fullScale - 0.05f, 78.0f), scale)), 180.0f);
    // At rest the needle lies along the left edge of the scale.
    EXPECT_LT (luminance (at (paint (meter, scale), along (rest, 78.0f), scale)), 60.0f);
}

TEST_F (MeterDrawing, ZeroMarkIsLongAndInkRedMarksAboveIt)
{
    scope.vector();
    constexpr float scale = 4.0f;
    const auto canvas = paint (meter, scale);
    const auto angleOf = [] (float db) { return VUMeter::angleForPosition (VUMeter::positionForDb (db)); };
    const float radius = 82.6f;

    // The 0 dB tick reaches 7 beyond the arc, the others 5.
    const auto zeroTip = at (canvas, along (angleOf (0.0f), radius + 6.0f), scale);
    // Distance radius + 6 lies between the two tick lengths, so only the long 0 dB tick can darken
    // it. The other marks are probed at the same distance and must show bare face.
    EXPECT_LT (zeroTip.getRed(), 150) << describe (zeroTip);
    for (const float db : { -10.0f, -3.0f, 1.0f, 2.0f })
        EXPECT_GT (luminance (at (canvas, along (angleOf (db), radius + 6.0f), scale)), 150.0f) << db << " dB";

    // Scale ink below and at 0 dB, red above.
    for (const float db : { -20.0f, -5.0f, 0.0f })
    {
        // Radius + 4 is inside even the short ticks, so every mark has colour here.
        const auto c = at (canvas, along (angleOf (db), radius + 4.0f), scale);
        EXPECT_LT (c.getRed(), 150) << db << " dB: " << describe (c);
    }
    for (const float db : { 1.0f, 2.0f, 3.0f })
    {
        const auto c = at (canvas, along (angleOf (db), radius + 4.0f), scale);
        // The difference between red and green separates the red ink from a light face as well as
        // from dark ink. A high red value alone would also be met by the bare face.
        EXPECT_GT (c.getRed() - c.getGreen(), 100) << db << " dB: " << describe (c);
    }
}

TEST_F (MeterDrawing, MeterTooSmallForAFaceShowsItsBezelOnly)
{
    scope.vector();
    // The face is inset by 8 at each side, so a width of 16 leaves it exactly 0 wide. This is the
    // boundary case where the meter has to skip the face, its marks and the needle.
    meter.setBounds (0, 0, 16, 40);
    const auto canvas = paint (meter);
    for (int y = 2; y < 38; ++y)
        EXPECT_LT (luminance (canvas.getPixelAt (8, y)), 90.0f) << "row " << y;

    // Setting a plate after vector() switches the same meter to photographic drawing. The needle
    // is then the meter's only contribution, and with no face to stand on it is left out too, so
    // every pixel must be transparent.
    scope.set (Skin::plateSlot, plateStandIn());
    const auto photographic = paint (meter);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ (photographic.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (MeterDrawing, PhotographicModeDrawsTheNeedleOnly)
{
    scope.set (Skin::plateSlot, plateStandIn());
    meter.setNeedle (1.0f);
    constexpr float scale = 4.0f;
    const auto canvas = paint (meter, scale);
    EXPECT_GT (at (canvas, along (VUMeter::angleForPosition (1.0f), 78.0f), scale).getAlpha(), 200);
    EXPECT_EQ (at (canvas, { 40.0f, 30.0f }, scale).getAlpha(), 0);  // the face is the photograph's
    EXPECT_EQ (at (canvas, { 73.0f, 70.0f }, scale).getAlpha(), 0);  // the pivot housing too
}

//==============================================================================
TEST (Lamps, VectorLensFollowsTheState)
{
    ScopedSkin scope;
    scope.vector();
    twgui::Led led;
    // The centre is (11, 11), so the gradient starts at (9.5, 9), which is pixel (38, 36) at scale
    // 4. The halo probe at x = 44 + 32 is 8 units right of the centre.
    led.setBounds (0, 0, 22, 22);
    // The lens gradient starts at (cx - 1.5, cy - 2).
    EXPECT_LE (colourDistance (paint (led, 4.0f).getPixelAt (38, 36), juce::Colour (0xff6e1a12)), 12);
    led.setLit (true);
    const auto lit = paint (led, 4.0f);
    EXPECT_LE (colourDistance (lit.getPixelAt (38, 36), juce::Colour (0xffffd5cc)), 12);
    // The halo reaches beyond the body when lit.
    EXPECT_GT (lit.getPixelAt (44 + 32, 44).getAlpha(), 0);
    led.setLit (false);
    EXPECT_EQ (paint (led, 4.0f).getPixelAt (44 + 32, 44).getAlpha(), 0);
}

TEST (Lamps, PhotographicLampCopiesItsPatchInsideTheLens)
{
    ScopedSkin scope;
    scope.set (Skin::plateSlot, plateStandIn())
        .set (Skin::controlsOffSlot, controlAreaPhoto (false))
        .set (Skin::controlsOnSlot, controlAreaPhoto (true));
    twgui::Led led;
    // The lamp finds its patch by its place in the parent, so the position matters as much as the
    // size. The control photograph starts at panel point (392, 212), which puts the lamp's pixel
    // (11, 11) at (26, 16) inside it.
    Panel panel (led, { 407, 217, 22, 22 });
    for (const bool lit : { false, true })
    {
        // Both states use the same spot and differ only in which of the two photographs it is read
        // from, so swapped slots would fail here.
        led.setLit (lit);
        const auto canvas = paint (led);
        EXPECT_LE (colourDistance (canvas.getPixelAt (11, 11), unitColour (407 - 392 + 11, 217 - 212 + 11, lit)), 3);
        EXPECT_EQ (canvas.getPixelAt (0, 0).getAlpha(), 0) << "outside the round lens";
    }
}

//==============================================================================
class LampButtons : public testing::Test
{
protected:
    // Members are built in order of declaration, so button has to stay declared before panel,
    // which takes a reference to it here.
    LampButtons() : panel (button, twgui::layout::speedLow) {}

    twgui::LampButton button { "LOW", twgui::colours::speedLow };
    Panel panel;
    ScopedSkin scope;
};

TEST_F (LampButtons, VectorLampStripLitAndDark)
{
    scope.vector();
    // 60 x 33: the strip runs from x = 17.2 to 42.8 and y = 5 to 9.5.
    const auto dark = paint (button);
    EXPECT_EQ (dark.getPixelAt (30, 7), juce::Colour (0xff161616));
    button.setToggleState (true, juce::dontSendNotification);
    const auto lit = paint (button);
    EXPECT_LE (colourDistance (lit.getPixelAt (30, 8), twgui::colours::lampRed), 1) << describe (lit.getPixelAt (30, 8));
    // This probe is near the strip's left end at 17.2, so the light has to fill the strip and not
    // just its middle.
    EXPECT_LE (colourDistance (lit.getPixelAt (20, 8), twgui::colours::lampRed), 1);
    // The body carries the button's own colour, brighter at the top than at the bottom.
    EXPECT_GT (luminance (lit.getPixelAt (5, 14)), luminance (lit.getPixelAt (5, 29)));
}

TEST_F (LampButtons, TextInVectorModeOnly)
{
    // Counts near-white pixels in the area below the lamp strip, which ends at y = 9.5. Counting
    // avoids tying the test to exact glyph shapes, which depend on the font.
    const auto textInk = [] (const juce::Image& canvas) {
        int n = 0;
        for (int y = 14; y < 30; ++y)
            for (int x = 8; x < 52; ++x)
                n += luminance (canvas.getPixelAt (x, y)) > 200.0f ? 1 : 0;
        return n;
    };
    scope.vector();
    EXPECT_GT (textInk (paint (button)), 20);

    // Flat colours make the copied patch exact wherever it is cut from, so the comparisons need no
    // tolerance. Both are far darker than the 200 limit, so a legend drawn over them would be
    // counted.
    scope.set (Skin::plateSlot, plateStandIn())
        .set (Skin::controlsOffSlot, solidImage (1728, 624, juce::Colour (0xff203040)))
        .set (Skin::controlsOnSlot, solidImage (1728, 624, juce::Colour (0xff402030)));
    const auto photographic = paint (button);
    EXPECT_EQ (textInk (photographic), 0);
    EXPECT_EQ (photographic.getPixelAt (30, 16), juce::Colour (0xff203040));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paint (button).getPixelAt (30, 16), juce::Colour (0xff402030));
}

TEST_F (LampButtons, PhotographicHoverAndPressOverlays)
{
    const juce::Colour patch (0xff406080);
    scope.set (Skin::plateSlot, plateStandIn())
        .set (Skin::controlsOffSlot, solidImage (1728, 624, patch))
        .set (Skin::controlsOnSlot, {});

    juce::Image canvas (juce::Image::ARGB, 60, 33, true);
    const auto paintWith = [&] (bool over, bool down) {
        // The image is shared by all calls. Without clearing, the overlays of earlier calls would
        // pile up and the transparency checks at the end would see old pixels.
        canvas.clear (canvas.getBounds());
        juce::Graphics g (canvas);
        // Calling paintButton directly sets hover and press at will, with no mouse events to
        // simulate.
        button.paintButton (g, over, down);
        return canvas.getPixelAt (30, 16);
    };
    EXPECT_EQ (paintWith (false, false), patch);
    EXPECT_LE (colourDistance (paintWith (true, false), patch.overlaidWith (juce::Colours::white.withAlpha (0.05f))), 1);
    // Pressing replaces the hover overlay instead of adding to it. The patch's red of 64 becomes
    // about 74 under hover but about 51 when pressed.
    EXPECT_LE (colourDistance (paintWith (true, true), patch.overlaidWith (juce::Colours::black.withAlpha (0.2f))), 1);

    // A lit button without its photograph: nothing but the hover overlay.
    button.setToggleState (true, juce::dontSendNotification);
    // The dark photograph is not used as a substitute for the missing lit one, since that would
    // show the wrong state.
    EXPECT_EQ (paintWith (false, false).getAlpha(), 0);
    EXPECT_GT (paintWith (true, false).getAlpha(), 0);
}

//==============================================================================
TEST (RockerSwitches, PaddlePositions)
{
    ScopedSkin scope;
    scope.vector();

    struct Probe
    {
        // Probes sit in pairs close to the paddle's ends, so a small shift is caught: with the
        // paddle starting at x = 18.2, pixel 17 must be dark and pixel 19 light.
        int x, y;
        bool paddle;  // light metal, else the dark slot
    };
    struct Case
    {
        // On means the right end for a horizontal switch but the upper end for a vertical one.
        bool horizontal, on;
        std::vector<Probe> probes;
    };
    // Horizontal 40 x 16: on, the paddle spans x = 18.2 to 38; off, 2 to 21.8. Probes between grip lines.
    // Vertical 20 x 46: on, y = 2 to 25.1; off, y = 20.9 to 44.
    const Case cases[] {
        { true, true, { { 17, 8, false }, { 19, 3, true }, { 36, 3, true } } },
        { true, false, { { 3, 3, true }, { 20, 3, true }, { 23, 8, false }, { 36, 8, false } } },
        { false, true, { { 10, 3, true }, { 10, 23, true }, { 10, 27, false }, { 10, 42, false } } },
        { false, false, { { 10, 4, false }, { 10, 19, false }, { 10, 22, true }, { 10, 42, true } } },
    };
    for (const auto& c : cases)
    {
        twgui::RockerSwitch rocker (c.horizontal);
        rocker.setBounds (0, 0, c.horizontal ? 40 : 20, c.horizontal ? 16 : 46);
        rocker.setToggleState (c.on, juce::dontSendNotification);
        const auto canvas = paint (rocker);
        for (const auto& p : c.probes)
        {
            // Metal must exceed 110 and the slot stay under 40. A half-covered edge pixel falls
            // between the limits and fails both ways, so probes have to keep clear of the paddle's
            // edges.
            const float l = luminance (canvas.getPixelAt (p.x, p.y));
            if (p.paddle)
                EXPECT_GT (l, 110.0f) << (c.horizontal ? "horizontal" : "vertical") << (c.on ? " on" : " off") << " at "
                                      << p.x << "," << p.y;
            else
                EXPECT_LT (l, 40.0f) << (c.horizontal ? "horizontal" : "vertical") << (c.on ? " on" : " off") << " at "
                                     << p.x << "," << p.y;
        }
    }
}

TEST (RockerSwitches, PhotographicSwitchCopiesItsPatch)
{
    ScopedSkin scope;
    scope.set (Skin::plateSlot, plateStandIn())
        .set (Skin::controlsOffSlot, controlAreaPhoto (false))
        .set (Skin::controlsOnSlot, controlAreaPhoto (true));
    twgui::RockerSwitch rocker (false);
    // The switch's corner is at (790, 368), so its pixel (5, 30) reads point (403, 186) of the
    // control photograph.
    Panel panel (rocker, twgui::layout::trueStereoSwitch);
    for (const bool on : { false, true })
    {
        rocker.setToggleState (on, juce::dontSendNotification);
        EXPECT_LE (colourDistance (paint (rocker).getPixelAt (5, 30), unitColour (790 - 392 + 5, 368 - 212 + 30, on)), 3);
    }
}

//==============================================================================
TEST (TapeDeckReels, AdvanceTurnsTheFullerReelMoreSlowly)
{
    twgui::TapeDeck deck;
    EXPECT_EQ (deck.getLeftAngle(), 0.0f);
    EXPECT_EQ (deck.getRightAngle(), 0.4f);

    // The left reel turns by delta / 0.8 and the right one by delta / 0.58. A delta of 0.8 gives 1
    // rad on the left and 1.379 rad on the right, added to the right reel's start of 0.4.
    deck.advance (0.8f);
    EXPECT_NEAR (deck.getLeftAngle(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (deck.getRightAngle(), 0.4f + 0.8f / 0.58f, 1.0e-5f);
    EXPECT_NEAR (deck.getRightAngle(), 1.779f, 0.0005f);

    // The left reel moves on by 3.2 / 0.8 = 4 to 5 rad, past the period of 4.1887903 (two thirds
    // of a turn), and wraps to 0.811. The remainder has to be kept; a reset to 0 would make the
    // reel jump.
    deck.advance (3.2f);
    EXPECT_NEAR (deck.getLeftAngle(), 4.0f + 1.0f - 4.1887903f, 1.0e-5f);
    EXPECT_NEAR (deck.getLeftAngle(), 0.811f, 0.0005f);

    // The right reel turns 0.8 / 0.58 times as fast.
    twgui::TapeDeck other;
    // The step is small enough that neither reel wraps, so the ratio of the two angles is the
    // ratio of their speeds.
    other.advance (0.01f);
    EXPECT_NEAR ((other.getRightAngle() - 0.4f) / other.getLeftAngle(), 1.38f, 0.005f);
}

TEST (TapeDeckReels, AnglesStayWithinTheFilmstripPeriod)
{
    twgui::TapeDeck deck;
    // The left reel travels about 6500 rad here and wraps some 1560 times, so rounding has every
    // chance to build up. The upper bound is exclusive because an angle equal to the period would
    // stand for frame 120, one past the last of 120 frames.
    for (int i = 0; i < 100000; ++i)
        deck.advance (0.0523f);
    EXPECT_GE (deck.getLeftAngle(), 0.0f);
    EXPECT_LT (deck.getLeftAngle(), 4.1887903f);
    EXPECT_GE (deck.getRightAngle(), 0.0f);
    EXPECT_LT (deck.getRightAngle(), 4.1887903f);
}

// While the tape runs the deck repaints only when a reel's picture changes: in vector mode on any
// turn, with a filmstrip only when a reel reaches another frame.
TEST (TapeDeckReels, AdvanceRepaintsOnlyWhenAReelsPictureChanges)
{
    struct Case
    {
        const char* mode;
        std::function<void (ScopedSkin&)> skin;
        float delta;
        bool repaints;
    };
    // One frame is about 0.0349 rad. At 0.02 of that the right reel goes from 11.46 to 11.49
    // frames, still the same picture; at 0.8 it moves 1.38 frames to 12.84 and must be redrawn.
    constexpr float frameStep = twgui::TapeDeck::anglePeriod / 120.0f;
    const auto vector = [] (ScopedSkin& s) { s.vector(); };
    const auto filmstrip = [] (ScopedSkin& s) {
        s.set (Skin::plateSlot, plateStandIn()).set (Skin::reelStripSlot, editor_test::filmstrip (35, 11, 120, frameColour));
    };
    const Case cases[] {
        { "vector, standing", vector, 0.0f, false },
        { "vector, a small turn", vector, 0.001f, true },
        { "filmstrip, standing", filmstrip, 0.0f, false },
        // The right reel starts at 0.4 rad, 11.46 frames; it turns 1 / 0.58 times as far.
        { "filmstrip, within a frame", filmstrip, 0.02f * frameStep, false },
        { "filmstrip, to the next frame", filmstrip, 0.8f * frameStep, true },
    };
    for (const auto& c : cases)
    {
        // Each case gets a skin and a deck of its own, so angles and pictures do not carry over
        // from the case before.
        ScopedSkin scope;
        c.skin (scope);
        twgui::TapeDeck deck;
        deck.setBounds (twgui::layout::deck);
        deck.setVisible (true);
        auto& repaints = RepaintCounter::attachTo (deck);
        deck.advance (c.delta);
        // Only whether a repaint happened is compared, not how often, because the two reels may
        // ask for theirs separately.
        EXPECT_EQ (repaints.count > 0, c.repaints) << c.mode;
        EXPECT_FALSE (repaints.everything) << c.mode;
    }
}

// The deck repaints only where the reels are; every pixel that a turn changes must lie there.
TEST (TapeDeckReels, TurningChangesPixelsOnlyWhereTheDeckRepaints)
{
    struct Case
    {
        const char* mode;
        std::function<void (ScopedSkin&)> skin;
    };
    const Case cases[] {
        { "vector", [] (ScopedSkin& s) { s.vector(); } },
        { "photographic, filmstrip",
          [] (ScopedSkin& s) {
              s.set (Skin::plateSlot, solidImage (3060, 1320, juce::Colour (0xff305070)))
                  .set (Skin::reelStripSlot, filmstrip (35, 11, 120, frameColour));
          } },
        { "photographic, single picture",
          [] (ScopedSkin& s) {
              // The black bar from the rim to the centre makes the turn visible. A plain orange
              // disc would look the same at every angle and no pixel would change.
              juce::Image reel (juce::Image::ARGB, 90, 90, true);
              juce::Graphics g (reel);
              g.setColour (juce::Colours::orange);
              g.fillEllipse (0.0f, 0.0f, 90.0f, 90.0f);
              g.setColour (juce::Colours::black);
              g.fillRect (40, 0, 10, 45);
              // The strip is emptied explicitly, because the single picture is used only when
              // there is no strip.
              s.set (Skin::plateSlot, solidImage (3060, 1320, juce::Colour (0xff305070)))
                  .set (Skin::reelStripSlot, {})
                  .set (Skin::reelSlot, reel);
          } },
    };
    for (const auto& c : cases)
    {
        ScopedSkin scope;
        c.skin (scope);
        twgui::TapeDeck deck;
        Panel panel (deck, twgui::layout::deck);
        deck.setVisible (true);
        const auto before = paint (deck);

        auto& repaints = RepaintCounter::attachTo (deck);
        // The left reel turns 1.125 rad and the right one 1.552, about 32 and 44 frames, and
        // neither wraps. The pictures therefore differ clearly before and after.
        deck.advance (0.9f);
        // If the whole deck had been repainted, the list of areas would prove nothing, so the test
        // stops here.
        ASSERT_FALSE (repaints.everything);
        const auto after = paint (deck);

        int changed = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    // The check runs one way only: an area may be larger than what changed, but a
                    // changed pixel outside it would leave a stale trace on screen.
                    ASSERT_TRUE (repaints.areas.containsPoint ({ x, y })) << c.mode << ": " << x << "," << y;
                }
        // Guards against an empty success, since with no changed pixels the loop above would check
        // nothing.
        EXPECT_GT (changed, 1000) << c.mode << ": the reels did not turn";
    }
}

TEST (TapeDeckTexture, SameForEveryDeckOfASize)
{
    twgui::TapeDeck a, b;
    a.setBounds (twgui::layout::deck);
    b.setBounds (twgui::layout::deck);
    // The texture is held at twice the deck's 972 x 166 size, giving 1944 x 332 pixels.
    EXPECT_EQ (a.getBrushedMetal().getWidth(), 2 * 972);
    EXPECT_EQ (a.getBrushedMetal().getHeight(), 2 * 166);
    EXPECT_FALSE (a.getBrushedMetal().hasAlphaChannel());
    EXPECT_TRUE (sameImages (a.getBrushedMetal(), b.getBrushedMetal()));

    twgui::TapeDeck empty;
    empty.setBounds (0, 0, 0, 0);
    // Setting the bounds a new component already has does not make JUCE call resized, so it is
    // called by hand. A deck of no size must still end up with a valid 1 x 1 texture, not an image
    // of zero width.
    empty.resized();
    EXPECT_EQ (empty.getBrushedMetal().getWidth(), 1);
    EXPECT_EQ (empty.getBrushedMetal().getHeight(), 1);
}

TEST (TapeDeckDrawing, PhotographicReelsSitBehindTheGuides)
{
    const juce::Colour plate (0xff305070);
    ScopedSkin scope;
    // Where the deck draws nothing the canvas stays transparent, so an opaque pixel of exactly
    // this colour can only come from the deck painting the photograph back over a reel.
    scope.set (Skin::plateSlot, solidImage (3060, 1320, plate))
        .set (Skin::reelStripSlot, filmstrip (35, 11, 120, frameColour));

    twgui::TapeDeck deck;
    Panel panel (deck, twgui::layout::deck);
    const auto canvas = paint (deck);
    // The left reel's band, frame 0 at angle 0; the right reel's frame for angle 0.4 (about 11.5).
    EXPECT_LE (colourDistance (canvas.getPixelAt (176, 60), frameColour (0)), 2);
    EXPECT_LE (colourDistance (canvas.getPixelAt (796, 60), frameColour (11)), 2);
    // Where a guide post stands over the left reel's band, the photograph is drawn again on top.
    EXPECT_EQ (canvas.getPixelAt (296, 12), plate);
    EXPECT_EQ (canvas.getPixelAt (338, 46), plate);
    // Between the reels the deck draws nothing of its own: the faceplate's photograph shows.
    EXPECT_EQ (canvas.getPixelAt (480, 150).getAlpha(), 0);
}

TEST (TapeDeckDrawing, PhotographicReelWithoutStripRotatesTheSinglePicture)
{
    // Two halves of different colours show both position and rotation: at angle 0 the dividing
    // line is vertical through the hub. The hub lies above the deck's top edge, so just the lower
    // part of the reel can be probed.
    juce::Image reel (juce::Image::ARGB, 100, 100, true);
    reel.clear ({ 0, 0, 50, 100 }, juce::Colours::red);     // left half red
    reel.clear ({ 50, 0, 50, 100 }, juce::Colours::blue);   // right half blue
    ScopedSkin scope;
    scope.set (Skin::plateSlot, plateStandIn()).set (Skin::reelStripSlot, {}).set (Skin::reelSlot, reel);

    twgui::TapeDeck deck;
    Panel panel (deck, twgui::layout::deck);
    const auto canvas = paint (deck);
    // Left reel at angle 0 around (176, -52): the lower band keeps red left of the hub, blue right.
    EXPECT_EQ (canvas.getPixelAt (150, 60), juce::Colours::red);
    EXPECT_EQ (canvas.getPixelAt (200, 60), juce::Colours::blue);
}

TEST (TapeDeckDrawing, VectorDeckIsDrawnWhole)
{
    ScopedSkin scope;
    scope.vector();
    twgui::TapeDeck deck;
    deck.setBounds (twgui::layout::deck);
    const auto canvas = paint (deck);
    // Every fifth pixel in each direction is sampled to keep the test quick. All must be opaque,
    // since in vector mode no photograph shows through from behind.
    for (int y = 0; y < canvas.getHeight(); y += 5)
        for (int x = 0; x < canvas.getWidth(); x += 5)
            ASSERT_EQ (canvas.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
    // The nameplate's name field: off-white.
    EXPECT_GT (luminance (canvas.getPixelAt (382, 47)), 220.0f);
}

//==============================================================================
class FaceplateDrawing : public testing::Test
{
protected:
    FaceplateDrawing() { faceplate.setBounds (0, 0, 1020, 440); }

    twgui::Faceplate faceplate;
    ScopedSkin scope;
};

TEST_F (FaceplateDrawing, VectorPaintsAreIdentical)
{
    scope.vector();
    // Straight through paint, bypassing the component's image cache.
    const auto paintDirect = [this] {
        juce::Image canvas (juce::Image::ARGB, 1020, 440, true);
        juce::Graphics g (canvas);
        faceplate.paintPanel (g);
        return canvas;
    };
    const auto first = paintDirect();
    const auto second = paintDirect();
    EXPECT_TRUE (sameImages (first, second));
    // The wood cheeks carry grain: unlike a plain left-to-right gradient, columns change downwards.
    int grain = 0;
    // Each pixel is compared with the one below it. The row y + 1 reaches 430 at most, still
    // inside the image of 440 rows.
    for (int y = 40; y < 430; ++y)
        for (int x = 0; x < 24; ++x)
            grain += first.getPixelAt (x, y) != first.getPixelAt (x, y + 1) ? 1 : 0;
    EXPECT_GT (grain, 100);
}

TEST_F (FaceplateDrawing, HeaderBandAndPanel)
{
    scope.vector();
    const auto canvas = paint (faceplate);
    EXPECT_EQ (canvas.getPixelAt (500, 5), twgui::colours::header);
    EXPECT_EQ (canvas.getPixelAt (500, 31), juce::Colours::black);
    EXPECT_EQ (canvas.getPixelAt (500, 436), juce::Colour (0xff141414));
    EXPECT_EQ (canvas.getPixelAt (760, 300), juce::Colour (0xff141414));  // button bezel
    // The header legend in label colour near its left edge.
    bool nameInk = false;
    // The search runs along one row until some pixel comes near the label colour, since exact
    // glyph positions depend on the font. The distance of 40 leaves room for softened edges.
    for (int x = 16; x < 120 && ! nameInk; ++x)
        nameInk = colourDistance (canvas.getPixelAt (x, 16), twgui::colours::label) < 40;
    EXPECT_TRUE (nameInk);
}

TEST_F (FaceplateDrawing, BracketRuleStopsAtTheCaptionBox)
{
    scope.vector();
    const auto canvas = paint (faceplate, 4.0f);
    // The factor 4 has to match the scale passed to paint above; callers give panel coordinates.
    const auto bright = [&] (float x, float y) { return luminance (canvas.getPixelAt (juce::roundToInt (x * 4.0f), juce::roundToInt (y * 4.0f))) > 120.0f; };

    struct Bracket
    {
        const char* caption;
        float x1, x2;
    };
    for (const auto& b : { Bracket { "RECORD", 210.0f, 364.0f }, Bracket { "PLAY", 548.0f, 658.0f } })
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (twgui::font (13.0f, true), b.caption, 0.0f, 0.0f);
        // The gap is the caption's width plus 5 on either side, measured with the font at run time
        // so that the expected ends follow whatever typeface is installed. The -1 takes in all
        // glyphs.
        const float gap = glyphs.getBoundingBox (0, -1, true).getWidth() + 10.0f;
        const float mid = (b.x1 + b.x2) / 2.0f;

        EXPECT_TRUE (bright (b.x1 + 2.0f, 337.0f)) << b.caption;
        // Probes 1.5 inside and outside each end of the gap fix where the rule breaks off. For
        // RECORD the middle is (210 + 364) / 2 = 287, for PLAY 603.
        EXPECT_TRUE (bright (mid - gap / 2.0f - 1.5f, 337.0f)) << b.caption;
        EXPECT_FALSE (bright (mid - gap / 2.0f + 1.5f, 337.0f)) << b.caption;
        EXPECT_FALSE (bright (mid + gap / 2.0f - 1.5f, 337.0f)) << b.caption;
        EXPECT_TRUE (bright (mid + gap / 2.0f + 1.5f, 337.0f)) << b.caption;
        // End ticks from 336.4 down to 346.
        EXPECT_TRUE (bright (b.x1, 344.0f)) << b.caption;
        EXPECT_TRUE (bright (b.x2, 344.0f)) << b.caption;
        EXPECT_FALSE (bright (b.x2, 347.5f)) << b.caption;
    }
}

TEST_F (FaceplateDrawing, PhotographicModeDrawsThePhotographOnly)
{
    // A photograph with a blank header: the faceplate must not add legends of its own.
    const juce::Colour plate (0xff305070);
    // The plate is three times the panel's size, but a flat colour survives the reduction
    // unchanged, so exact equality can be asked for.
    scope.set (Skin::plateSlot, solidImage (3060, 1320, plate));
    const auto canvas = paint (faceplate);
    for (int y = 0; y < 440; y += 2)
        for (int x = 0; x < 1020; x += 2)
            ASSERT_EQ (canvas.getPixelAt (x, y), plate) << x << "," << y;
}
