// What a picky user checks on the panel, in both drawing modes where the fault could live: printed
// texts inside their boxes and on their plates, scale labels clear of ticks and of each other,
// values clear of the panel's edge, and the resize grip in the panel's own style.
#include "EditorTestSupport.h"

#include "JuceCompat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace editor_test;
using twgui::Skin;

namespace
{
juce::Image paintAt (juce::Component& component, float scale)
{
    juce::Image canvas (juce::Image::RGB, juce::roundToInt (static_cast<float> (component.getWidth()) * scale),
                        juce::roundToInt (static_cast<float> (component.getHeight()) * scale), true);
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return canvas;
}

// The brightest pixel of an area given in the component's units.
float brightestIn (const juce::Image& image, float scale, juce::Rectangle<float> area)
{
    const auto pixels = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    float brightest = 0.0f;
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
            brightest = std::max (brightest, luminance (image.getPixelAt (x, y)));
    return brightest;
}

// The nameplate in deck units: the TAPE MACHINE field and its outline, and the plate's black badge.
constexpr float fieldX = 488.0f, fieldY = 45.0f, fieldW = 104.0f, fieldH = 31.0f;
constexpr float badgeBottomInPhotograph = 114.0f; // the photograph's bevel ends the badge here
} // namespace

TEST (PanelLegibility, TapeMachineStaysInsideItsOutlinedField)
{
    ScopedSkin scope;
    scope.vector();
    twgui::TapeDeck deck;
    deck.setBounds (twgui::layout::deck);
    for (const float scale : { 0.7f, 1.0f, 2.0f, 4.0f })
    {
        const auto image = paintAt (deck, scale);
        // Between the field's edges and its outline, 2 units in, there is only the black field and
        // the outline's grey (0xa3): the lettering (0xee) stays inside the outline.
        const float inner = fieldY + 4.0f;
        for (const auto& band : { juce::Rectangle<float> (fieldX, inner, 1.4f, fieldH - 8.0f),
                                  juce::Rectangle<float> (fieldX + fieldW - 1.4f, inner, 1.4f, fieldH - 8.0f) })
            EXPECT_LT (brightestIn (image, scale, band), 200.0f) << "scale " << scale << ", " << band.toString();
    }
}

TEST (PanelLegibility, TrackBlockSitsOnTheBlackBadge)
{
    // The lowest line, "stereo", ends above the badge's lower edge in both drawing modes: in the
    // photograph that edge is where the plate's bevel begins.
    const juce::Rectangle<float> belowText (467.0f, 109.0f, 70.0f, badgeBottomInPhotograph - 109.0f - 1.0f);
    {
        ScopedSkin scope;
        scope.vector();
        twgui::TapeDeck deck;
        deck.setBounds (twgui::layout::deck);
        for (const float scale : { 0.7f, 1.0f, 2.0f })
            EXPECT_LT (brightestIn (paintAt (deck, scale), scale, belowText), 90.0f) << "vector, scale " << scale;
    }

    const auto& plate = twgui::skin().slots[Skin::plateSlot];
    if (! plate.isValid())
        GTEST_SKIP() << "this build embeds no panel photograph";
    // The photograph at its own 3 pixels per unit, in panel units.
    const auto inPanel = belowText.translated (static_cast<float> (twgui::layout::deck.getX()),
                                               static_cast<float> (twgui::layout::deck.getY()));
    EXPECT_LT (brightestIn (plate, 3.0f, inPanel), 90.0f);
    EXPECT_GT (brightestIn (plate, 3.0f, inPanel.withY (inPanel.getY() - 8.0f)), 150.0f) << "no text found above";
}

TEST (PanelLegibility, BigKnobLabelsClearTheirTicksAndStayInTheKnobsBounds)
{
    const juce::StringArray labels { "-24", "-18", "-12", "-6", "0", "+6", "+12", "+18", "+24" };
    const auto bounds = twgui::layout::inputKnob;
    const float size = 84.0f; // the knob's square above its value box
    const float cx = static_cast<float> (bounds.getWidth()) / 2.0f, cy = size / 2.0f;
    const float ticksEnd = 0.385f * size;
    const auto labelFont = twgui::font (10.5f, false);
    for (int j = 0; j < labels.size(); ++j)
    {
        const float angle = 3.926991f + static_cast<float> (j) * 4.712389f / 8.0f;
        const int mirror = labels.size() - 1 - j;
        const float mirrorAngle = 3.926991f + static_cast<float> (mirror) * 4.712389f / 8.0f;
        const float width = juce_compat::stringWidth (labelFont, labels[j]);
        const float distance = std::max (
            twgui::knobLabelDistance (size, angle, width, 10.5f),
            twgui::knobLabelDistance (size, mirrorAngle, juce_compat::stringWidth (labelFont, labels[mirror]), 10.5f));
        // The label's ink box: its advance across, a third of the font height each way down it.
        const juce::Point<float> centre { cx + distance * std::sin (angle), cy - distance * std::cos (angle) };
        const auto ink = juce::Rectangle<float> (width, 0.66f * 10.5f).withCentre (centre);
        const float nearestX = juce::jlimit (ink.getX(), ink.getRight(), cx);
        const float nearestY = juce::jlimit (ink.getY(), ink.getBottom(), cy);
        EXPECT_GE (std::hypot (nearestX - cx, nearestY - cy), ticksEnd + 1.5f) << labels[j];
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (bounds.getWidth()), size).contains (ink))
            << labels[j] << " " << ink.toString();
    }
}

TEST (PanelLegibility, CrowdedMeterLabelsKeepApartAndNearTheirMarks)
{
    const float radius = 1.18f * 70.0f + 11.5f; // a 146 x 84 meter's scale, plus the labels' offset
    const auto angles = twgui::VUMeter::scaleLabelAngles (radius);
    const float marks[] { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };
    for (size_t i = 0; i < angles.size(); ++i)
    {
        const float mark = twgui::VUMeter::angleForPosition (twgui::VUMeter::positionForDb (marks[i]));
        EXPECT_LE (std::abs (angles[i] - mark) * radius, 2.5f) << marks[i] << " dB";
        if (i > 0)
        {
            EXPECT_GE ((angles[i] - angles[i - 1]) * radius, 9.0f - 1.0e-3f)
                << marks[i - 1] << " and " << marks[i] << " dB";
        }
    }
    // The 3 and the 2 left of 0: glyphs of the scale's font, at least 3 units of paper between them.
    const auto digits = twgui::font (10.0f, true);
    const float gap = (angles[5] - angles[4]) * radius
                      - 0.5f * (juce_compat::stringWidth (digits, "3") + juce_compat::stringWidth (digits, "2"));
    EXPECT_GE (gap, 3.0f);
}

TEST (PanelLegibility, ValuesOfTheBigKnobsSitClearOfWhatIsBelowThem)
{
    TapewellProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto& editor = dynamic_cast<TapewellEditor&> (*created);
    editor.stopTimer();
    for (auto* slider : { &editor.knob (tw::kInput), &editor.knob (tw::kOutput) })
    {
        juce::Label* value = nullptr;
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                value = label;
        ASSERT_NE (value, nullptr);
        const int bottom = slider->getY() + value->getBottom();
        // INPUT's value above the rule at 318; OUTPUT's above the panel's lower edge at 432.
        const int below = slider == &editor.knob (tw::kInput) ? 318 : 432;
        EXPECT_GE (below - bottom, 5) << slider->getName();
    }
}

TEST (PanelLegibility, ResizeGripIsDrawnInTheCheeksOwnColours)
{
    TapewellProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto& editor = dynamic_cast<TapewellEditor&> (*created);
    editor.stopTimer();
    ScopedSkin scope;
    scope.vector();
    for (const int width : { 1020, 2040 })
    {
        editor.setSize (width, width * 440 / 1020);
        editor.faceplate.repaint();
        const auto image = paintAt (editor, 1.0f);
        // The cheek's wood just above the grip sets what is bright there.
        const float scale = static_cast<float> (width) / 1020.0f;
        const float wood = brightestIn (image, 1.0f, juce::Rectangle<float> (998.0f, 360.0f, 22.0f, 40.0f) * scale);
        const float grip = brightestIn (image, 1.0f,
                                        juce::Rectangle<float> (static_cast<float> (editor.getWidth() - 18),
                                                                static_cast<float> (editor.getHeight() - 18), 18.0f,
                                                                18.0f));
        EXPECT_LE (grip, wood + 10.0f) << "width " << width;
    }
}

//==============================================================================
// The face every panel text is set in is one the system has: Debian ships no copy of the panel's own
// condensed family, so the condensed cut of DejaVu Sans sets it, as the README's platform notes say.
TEST (PanelFace, IsTheCondensedDejaVuCutWhereThePanelsFamilyIsMissing)
{
    if (juce::Font::findAllTypefaceNames().contains ("Avenir Next Condensed"))
        GTEST_SKIP() << "this system has the panel's own family";
    const auto& face = twgui::panelFace();
    EXPECT_EQ (face.family, "DejaVu Sans");
    EXPECT_EQ (face.plainStyle, "Condensed");
    EXPECT_EQ (face.boldStyle, "Condensed Bold");
    for (const bool bold : { false, true })
    {
        const auto typeface = twgui::font (12.0f, bold).getTypefacePtr();
        ASSERT_NE (typeface, nullptr) << (bold ? "bold" : "plain");
        EXPECT_EQ (typeface->getName(), "DejaVu Sans");
        EXPECT_EQ (typeface->getStyle(), bold ? "Condensed Bold" : "Condensed");
    }
}

// Every legend and bracket caption of the faceplate leaves ink of its own colour where its letters
// go (its width in the panel's face, placed in its box as the faceplate aligns it), in the vector
// drawing at the smallest, the default and a large scale: a face the framework cannot find draws
// nothing there.
TEST (PanelFace, EveryPrintedTextHasInkAtEachScale)
{
    ScopedSkin scope;
    scope.vector();
    twgui::Faceplate faceplate;
    faceplate.setBounds (0, 0, twgui::layout::panelWidth, twgui::layout::panelHeight);

    struct Text
    {
        juce::String text;
        juce::Rectangle<float> letters;
        juce::Colour colour;
    };
    // The part of the box that the text's advance covers, a third of the font height above and
    // below the box's middle.
    const auto letters = [] (juce::Rectangle<float> box, float width, float height, twgui::panel::TextAlign align) {
        const float x = align == twgui::panel::TextAlign::centredLeft    ? box.getX()
                        : align == twgui::panel::TextAlign::centredRight ? box.getRight() - width
                                                                         : box.getCentreX() - width / 2.0f;
        return juce::Rectangle<float> (x, box.getCentreY() - height / 3.0f, width, 2.0f * height / 3.0f);
    };
    std::vector<Text> texts;
    for (const auto& legend : twgui::panel::kLegends)
    {
        const auto width = juce_compat::stringWidth (twgui::font (legend.height, legend.bold), legend.text);
        texts.push_back ({ legend.text,
                           letters ({ legend.x, legend.y, legend.w, legend.h }, width, legend.height, legend.align),
                           legend.dim ? twgui::colours::dimLabel : twgui::colours::label });
    }
    for (const auto& bracket : twgui::panel::kBrackets)
    {
        const auto width = juce_compat::stringWidth (twgui::font (13.0f, true), bracket.caption);
        const juce::Rectangle<float> box (bracket.x1, bracket.y - 8.0f, bracket.x2 - bracket.x1, 16.0f);
        texts.push_back (
            { bracket.caption, letters (box, width, 13.0f, twgui::panel::TextAlign::centred), twgui::colours::label });
    }

    for (const float scale : { 0.7f, 1.0f, 2.0f })
    {
        const auto canvas = paint (faceplate, scale);
        for (const auto& t : texts)
        {
            const auto pixels = (t.letters * scale).getSmallestIntegerContainer().getIntersection (canvas.getBounds());
            int ink = 0;
            for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                    ink += colourDistance (canvas.getPixelAt (x, y), t.colour) < 60 ? 1 : 0;
            EXPECT_GT (ink, 0) << '"' << t.text << "\" at scale " << scale;
        }
    }
}
