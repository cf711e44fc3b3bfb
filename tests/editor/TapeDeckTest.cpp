// The tape deck: its reel figures, what a turn repaints, its texture, and its drawing in both modes.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace editor_test;
using twgui::Skin;

//==============================================================================
TEST (TapeDeckReels, AdvanceTurnsTheFullerReelMoreSlowly)
{
    twgui::TapeDeck deck;
    EXPECT_EQ (deck.getLeftAngle(), 0.0f);
    EXPECT_EQ (deck.getRightAngle(), 0.4f);

    deck.advance (0.8f);
    EXPECT_NEAR (deck.getLeftAngle(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (deck.getRightAngle(), 0.4f + 0.8f / 0.58f, 1.0e-5f);
    EXPECT_NEAR (deck.getRightAngle(), 1.779f, 0.0005f);

    deck.advance (3.2f);
    EXPECT_NEAR (deck.getLeftAngle(), 4.0f + 1.0f - 4.1887903f, 1.0e-5f);
    EXPECT_NEAR (deck.getLeftAngle(), 0.811f, 0.0005f);

    // The right reel turns 0.8 / 0.58 times as fast.
    twgui::TapeDeck other;
    other.advance (0.01f);
    EXPECT_NEAR ((other.getRightAngle() - 0.4f) / other.getLeftAngle(), 1.38f, 0.005f);
}

TEST (TapeDeckReels, AnglesStayWithinTheFilmstripPeriod)
{
    twgui::TapeDeck deck;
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
        ScopedSkin scope;
        c.skin (scope);
        twgui::TapeDeck deck;
        deck.setBounds (twgui::layout::deck);
        deck.setVisible (true);
        auto& repaints = RepaintCounter::attachTo (deck);
        deck.advance (c.delta);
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
              juce::Image reel (juce::Image::ARGB, 90, 90, true);
              juce::Graphics g (reel);
              g.setColour (juce::Colours::orange);
              g.fillEllipse (0.0f, 0.0f, 90.0f, 90.0f);
              g.setColour (juce::Colours::black);
              g.fillRect (40, 0, 10, 45);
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
        deck.advance (0.9f);
        ASSERT_FALSE (repaints.everything);
        const auto after = paint (deck);

        int changed = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    ASSERT_TRUE (repaints.areas.containsPoint ({ x, y })) << c.mode << ": " << x << "," << y;
                }
        EXPECT_GT (changed, 1000) << c.mode << ": the reels did not turn";
    }
}

TEST (TapeDeckTexture, SameForEveryDeckOfASize)
{
    twgui::TapeDeck a, b;
    a.setBounds (twgui::layout::deck);
    b.setBounds (twgui::layout::deck);
    EXPECT_EQ (a.getBrushedMetal().getWidth(), 2 * 972);
    EXPECT_EQ (a.getBrushedMetal().getHeight(), 2 * 166);
    EXPECT_FALSE (a.getBrushedMetal().hasAlphaChannel());
    EXPECT_TRUE (sameImages (a.getBrushedMetal(), b.getBrushedMetal()));

    twgui::TapeDeck empty;
    empty.setBounds (0, 0, 0, 0);
    empty.resized();
    EXPECT_EQ (empty.getBrushedMetal().getWidth(), 1);
    EXPECT_EQ (empty.getBrushedMetal().getHeight(), 1);
}

TEST (TapeDeckDrawing, PhotographicReelsSitBehindTheGuides)
{
    const juce::Colour plate (0xff305070);
    ScopedSkin scope;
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
    juce::Image reel (juce::Image::ARGB, 100, 100, true);
    reel.clear ({ 0, 0, 50, 100 }, juce::Colours::red);   // left half red
    reel.clear ({ 50, 0, 50, 100 }, juce::Colours::blue); // right half blue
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
    for (int y = 0; y < canvas.getHeight(); y += 5)
        for (int x = 0; x < canvas.getWidth(); x += 5)
            ASSERT_EQ (canvas.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
    // The nameplate's name field: off-white.
    EXPECT_GT (luminance (canvas.getPixelAt (382, 47)), 220.0f);
}
