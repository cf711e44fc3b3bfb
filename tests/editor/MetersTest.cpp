// The VU meters and the SAT and PEAK lamps painted into images: the scale law and the needle, the
// repaints of a moving needle and a changing lamp, and both drawing modes.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace editor_test;
using twgui::Skin;
using twgui::VUMeter;

//==============================================================================
TEST (VUMeterScale, PositionForDb)
{
    struct Case
    {
        float db, position, tolerance;
    };
    // The expected positions follow 10^((db - 3) / 20), so +3 dB is full scale at 1 and 0 dB gives
    // 0.708. The law is cut off at 1.06: 3.5 dB still gives 1.0593, while 3.6 dB would give 1.0715
    // and must come back as 1.06. A tolerance of 0 asks for that limit exactly.
    const Case cases[] { { 3.0f, 1.0f, 0.0001f },      { 0.0f, 0.708f, 0.0005f },  { -100.0f, 7.1e-6f, 0.05e-6f },
                         { 10.0f, 1.06f, 0.0f },       { 3.5f, 1.0593f, 0.0005f }, { 3.6f, 1.06f, 0.0f },
                         { -20.0f, 0.0708f, 0.00005f } };
    for (const auto& c : cases)
        EXPECT_NEAR (VUMeter::positionForDb (c.db), c.position, c.tolerance) << c.db << " dB";
}

TEST (VUMeterScale, PrintedMarksSitAtTheirNeedleAngles)
{
    struct Case
    {
        float db, angle;
    };
    // Angles are in radians from the vertical and linear in position, -0.66 + 1.32 * position. For
    // 0 dB that is -0.66 + 1.32 * 0.708 = 0.275, and -3 dB, at about half the scale, stands almost
    // upright.
    const Case cases[] { { -20, -0.567f }, { -10, -0.364f }, { -7, -0.243f }, { -5, -0.134f },
                         { -3, 0.002f },   { -2, 0.082f },   { -1, 0.173f },  { 0, 0.275f },
                         { 1, 0.389f },    { 2, 0.516f },    { 3, 0.66f } };
    for (const auto& c : cases)
        EXPECT_NEAR (VUMeter::angleForPosition (VUMeter::positionForDb (c.db)), c.angle, 0.0005f) << c.db << " dB";
    // The two ends of the travel: silence rests at -0.66, and the 1.06 limit lies a little past
    // the +3 dB mark, at -0.66 + 1.32 * 1.06 = 0.739.
    EXPECT_NEAR (VUMeter::angleForPosition (0.0f), -0.66f, 1.0e-6f);
    EXPECT_NEAR (VUMeter::angleForPosition (1.06f), 0.739f, 0.0005f);
}

TEST (LiveWidgets, RepaintOnlyOnRealChange)
{
    VUMeter meter ("REC");
    meter.setBounds (0, 0, 146, 84);
    meter.setVisible (true);
    // Attached after the bounds and visibility are set, so the count covers just the calls to
    // setNeedle below.
    auto& meterRepaints = RepaintCounter::attachTo (meter);

    // A step of 0.0004 is too small to show: the old value is kept as well as the repaint saved.
    // The step of 0.0006 below is taken, so the threshold lies between the two.
    meter.setNeedle (0.0004f);
    EXPECT_EQ (meter.getNeedle(), 0.0f);
    EXPECT_EQ (meterRepaints.count, 0);
    meter.setNeedle (0.0006f);
    EXPECT_EQ (meter.getNeedle(), 0.0006f);
    EXPECT_EQ (meterRepaints.count, 1);
    // What counts is the distance from the stored needle, not the size of the new value: 0.001 is
    // only 0.0004 away from 0.0006 and is dropped.
    meter.setNeedle (0.0006f + 0.0004f);
    EXPECT_EQ (meter.getNeedle(), 0.0006f);
    EXPECT_EQ (meterRepaints.count, 1);
    // A fall of 0.0006 counts just as a rise does, so the needle can return fully to rest.
    meter.setNeedle (0.0f);
    EXPECT_EQ (meterRepaints.count, 2);

    twgui::Led led;
    led.setBounds (0, 0, 22, 22);
    led.setVisible (true);
    auto& ledRepaints = RepaintCounter::attachTo (led);
    // A new lamp is unlit, so switching it off changes nothing and must not repaint.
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
        // The angle runs clockwise from straight up, and y grows downwards, hence the minus before
        // the cosine. Angle 0 at distance 82.6 gives (73, 37.8), the top of the arc; the pivot
        // itself lies below the component's lower edge at 84.
        return { 73.0f + distance * std::sin (angle), 120.4f - distance * std::cos (angle) };
    }

    static juce::Colour at (const juce::Image& canvas, juce::Point<float> p, float scale)
    {
        // Pixel n covers n to n + 1 with its centre at n + 0.5, so half a pixel is taken off
        // before rounding. At scale 4, x = 10.2 becomes 40.8, then 40.3, and reads pixel 40, which
        // contains it.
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
    const auto probe = along (fullScale, 78.0f); // on the face, clear of the marks and the housing

    // The needle is dark on a light face, so the luminance at one fixed probe tells whether the
    // needle covers it.
    meter.setNeedle (1.0f);
    EXPECT_LT (luminance (at (paint (meter, scale), probe, scale)), 60.0f);
    // With the needle back at rest, the probe and a spot 3.9 units to its left (0.05 rad at
    // distance 78) must both show bare face.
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
    // No needle is set, so it rests at -0.66, about 8 units from the nearest probe, the -20 dB
    // mark at -0.567, and cannot darken any reading.
    const auto canvas = paint (meter, scale);
    const auto angleOf = [] (float db) { return VUMeter::angleForPosition (VUMeter::positionForDb (db)); };
    const float radius = 82.6f;

    // The 0 dB tick reaches 7 beyond the arc, the others 5.
    const auto zeroTip = at (canvas, along (angleOf (0.0f), radius + 6.0f), scale);
    // A distance of 6 lies between the two tick lengths, so dark ink here can only belong to the
    // longer tick.
    EXPECT_LT (zeroTip.getRed(), 150) << describe (zeroTip);
    for (const float db : { -10.0f, -3.0f, 1.0f, 2.0f })
        EXPECT_GT (luminance (at (canvas, along (angleOf (db), radius + 6.0f), scale)), 150.0f) << db << " dB";

    // Scale ink below and at 0 dB, red above.
    for (const float db : { -20.0f, -5.0f, 0.0f })
    {
        const auto c = at (canvas, along (angleOf (db), radius + 4.0f), scale);
        EXPECT_LT (c.getRed(), 150) << db << " dB: " << describe (c);
    }
    for (const float db : { 1.0f, 2.0f, 3.0f })
    {
        // At distance 4 the probe is on the tick for long and short marks alike. Light paper is
        // also high in red, so the test compares red with green instead of looking at red alone.
        const auto c = at (canvas, along (angleOf (db), radius + 4.0f), scale);
        EXPECT_GT (c.getRed() - c.getGreen(), 100) << db << " dB: " << describe (c);
    }
}

TEST_F (MeterDrawing, MeterTooSmallForAFaceShowsItsBezelOnly)
{
    scope.vector();
    // The face is inset by 8 on the left and right, so a width of 16 leaves it no width at all.
    meter.setBounds (0, 0, 16, 40);
    const auto canvas = paint (meter);
    for (int y = 2; y < 38; ++y)
        EXPECT_LT (luminance (canvas.getPixelAt (8, y)), 90.0f) << "row " << y;

    scope.set (Skin::plateSlot, plateStandIn());
    const auto photographic = paint (meter);
    // Photographic mode has no bezel of its own to fall back on, so the whole image must stay
    // transparent. ASSERT stops at the first painted pixel instead of reporting up to 640.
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
    EXPECT_EQ (at (canvas, { 40.0f, 30.0f }, scale).getAlpha(), 0); // the face is the photograph's
    EXPECT_EQ (at (canvas, { 73.0f, 70.0f }, scale).getAlpha(), 0); // the pivot housing too
}

//==============================================================================
TEST (Lamps, VectorLensFollowsTheState)
{
    ScopedSkin scope;
    scope.vector();
    twgui::Led led;
    // At scale 4 the lamp's centre is pixel (44, 44), so the gradient's start at (9.5, 9) is pixel
    // (38, 36).
    led.setBounds (0, 0, 22, 22);
    // The lens gradient starts at (cx - 1.5, cy - 2).
    EXPECT_LE (colourDistance (paint (led, 4.0f).getPixelAt (38, 36), juce::Colour (0xff6e1a12)), 12);
    led.setLit (true);
    const auto lit = paint (led, 4.0f);
    EXPECT_LE (colourDistance (lit.getPixelAt (38, 36), juce::Colour (0xffffd5cc)), 12);
    // The halo reaches beyond the body when lit.
    EXPECT_GT (lit.getPixelAt (44 + 32, 44).getAlpha(), 0);
    // The halo probe lies 32 pixels, or 8 units, right of the centre. It must turn transparent
    // again, so the halo goes with the state.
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
    // The lamp's place on the panel decides which patch it copies. Measured from the control
    // area's corner at (392, 212), its centre (11, 11) becomes (26, 16), and the lit state picks
    // the photograph.
    Panel panel (led, { 407, 217, 22, 22 });
    for (const bool lit : { false, true })
    {
        led.setLit (lit);
        const auto canvas = paint (led);
        EXPECT_LE (colourDistance (canvas.getPixelAt (11, 11), unitColour (407 - 392 + 11, 217 - 212 + 11, lit)), 3);
        EXPECT_EQ (canvas.getPixelAt (0, 0).getAlpha(), 0) << "outside the round lens";
    }
}
