// The deck strip with its turning reels.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/LayerCache.h"
#include "gui/Skin.h"

#include <array>
#include <vector>

namespace twgui
{
// The deck strip: the lower parts of two reels whose hubs lie above it, the tape path, guides, a
// roller, the tension arm, the head bar and the nameplate.
class TapeDeck : public juce::Component
{
public:
    struct Reel
    {
        juce::Point<float> hub;
        float radius;
        float packFraction;
    };

    // A fuller reel turns more slowly: each reel turns by delta / packFraction.
    static constexpr Reel leftReel { { 176.0f, -52.0f }, 140.0f, 0.8f };
    static constexpr Reel rightReel { { 796.0f, -52.0f }, 140.0f, 0.58f };

    // The reels have three-fold symmetry and their filmstrip spans 240 degrees, so the angles are
    // kept in [0, 4pi/3): they stay small however long the editor runs.
    static constexpr float anglePeriod = 4.1887903f;

    TapeDeck();
    ~TapeDeck() override;

    // Turns the reels by delta radians of tape movement and repaints what that changes.
    void advance (float delta);

    float getLeftAngle() const noexcept { return leftAngle; }
    float getRightAngle() const noexcept { return rightAngle; }
    const juce::Image& getBrushedMetal() const noexcept { return brushedMetal; }

    // A reel's three windows: from 0.36 to 0.88 of its radius, each spanning 1.45 radians from
    // 0.32 radians past the reel's angle.
    static constexpr float windowInner = 0.36f;
    static constexpr float windowOuter = 0.88f;
    static constexpr float windowStart = 0.32f;
    static constexpr float windowSpan = 1.45f;
    static constexpr float windowArcStep = 0.0349066f; // 2 degrees

    // What turning a reel from one angle to another changes in vector mode: the sectors its
    // windows' edges sweep, in deck coordinates.
    static juce::RectangleList<int> windowEdgesSwept (const Reel& reel, float from, float to);

    // A reel's tape pack and its shadow, which look the same at any angle; its flange with the
    // windows (flangePath), which turns, with the flange's outline and the light ring near its rim.
    void drawReelPack (juce::Graphics& g, juce::Point<float> hub, float radius, float packFraction) const;
    static void drawReelFlange (juce::Graphics& g, juce::Point<float> hub, float radius, const juce::Path& flange,
                                const juce::Path& outline, const juce::Path& rim);
    static juce::Path flangePath (juce::Point<float> hub, float radius, float angle);
    void drawNameplate (juce::Graphics& g, juce::Rectangle<float> area) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Called when the drawing mode may have changed: drops what was drawn for the other mode.
    void skinChanged();

    // Bytes of pixels the deck keeps between paints.
    size_t cacheSize() const;

private:
    // The parts of the photograph that stand in front of the reels: posts, arm and head bar.
    static juce::Path photographOverlay();
    void drawPhotographReel (juce::Graphics& g, const Skin& images, int index, float angle);
    // The filmstrip's band below a reel's hub.
    static juce::Rectangle<float> reelBand (const Reel& reel);
    void paintVectorBackground (juce::Graphics& g) const;
    void paintVectorHardware (juce::Graphics& g) const;

    // The overlay's outline in deck coordinates and the whole pixels around it, made once.
    const juce::Path overlay;
    const juce::Rectangle<int> overlayArea;

    juce::Image brushedMetal;
    LayerCache pack;     // vector mode: metal, shading, the reels' packs and shadows
    LayerCache hardware; // photographic mode: the overlay

    // A photographic reel's band in window pixels: what lies under it, and the frame laid over that.
    struct ReelBand
    {
        juce::Image background, front, picture;
        float scale = 0.0f;
        const void* plate = nullptr;
        const void* strip = nullptr;
        int frame = -1;
    };
    std::array<ReelBand, 2> reelBands;

    struct Tile
    {
        juce::Rectangle<int> area;
        LayerCache layer;
    };
    std::vector<Tile> hardwareTiles; // vector mode

    // Vector mode: the picture around each reel, and the parts a turn left to repaint in it.
    struct VectorReel
    {
        juce::Image image;
        float scale = 0.0f;
        juce::RectangleList<int> stale;
    };
    std::array<VectorReel, 2> vectorReels;
    std::array<juce::Path, 2> rims; // the light rings near the flanges' rims, stroked
    juce::Rectangle<int> vectorReelArea (const Reel& reel) const;
    float leftAngle = 0.0f;
    float rightAngle = 0.4f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeDeck)
};
} // namespace twgui
