// The panel's look: shared palette, panel layout, the decoded image skin, the knob look-and-feel and
// the custom widgets (meters, lamps, buttons, switches, tape deck, faceplate). Every widget decides
// on each paint between photographic mode (the panel photograph decoded) and vector mode.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "SkinUser.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace twgui
{
//==============================================================================
namespace colours
{
inline const juce::Colour header { 0xff1c1c1d };
inline const juce::Colour panelTop { 0xff333334 };
inline const juce::Colour panelBottom { 0xff262627 };
inline const juce::Colour label { 0xffdcdad4 };
inline const juce::Colour dimLabel { 0xff9d9b96 };
inline const juce::Colour lampRed { 0xffff3b2f };
inline const juce::Colour speedLow { 0xff2c7180 };
inline const juce::Colour speedHigh { 0xff8e2626 };
inline const juce::Colour formula { 0xff8d8d8f };
} // namespace colours

//==============================================================================
// The editor is laid out once in a panel of 1020 x 440 units; the full-panel artwork is made at
// three pixels per unit over the same rectangles, so these are shared by the editor, the deck,
// the faceplate and the artwork.
namespace layout
{
inline constexpr int panelWidth = 1020;
inline constexpr int panelHeight = 440;

inline const juce::Rectangle<int> deck { 24, 32, 972, 166 };
// The big knobs' bounds are wider than their knob and value box so that the scale's labels fit.
inline const juce::Rectangle<int> inputKnob { 54, 216, 108, 98 };
inline const juce::Rectangle<int> outputKnob { 54, 333, 108, 98 };
inline const juce::Rectangle<int> recMeter { 214, 216, 146, 84 };
inline const juce::Rectangle<int> playMeter { 530, 216, 146, 84 };
inline const juce::Rectangle<int> hissSwitch { 425, 280, 40, 16 };
inline const juce::Rectangle<int> buttonBezel { 726, 230, 232, 94 };
inline const juce::Rectangle<int> speedLow { 738, 240, 60, 33 };
inline const juce::Rectangle<int> speedHigh { 738, 281, 60, 33 };
inline const std::array<juce::Rectangle<int>, 4> formulaButtons { juce::Rectangle<int> { 820, 240, 62, 33 },
                                                                  juce::Rectangle<int> { 888, 240, 62, 33 },
                                                                  juce::Rectangle<int> { 820, 281, 62, 33 },
                                                                  juce::Rectangle<int> { 888, 281, 62, 33 } };
inline const juce::Rectangle<int> trueStereoSwitch { 790, 368, 20, 46 };
inline const juce::Rectangle<int> transportSwitch { 874, 368, 20, 46 };

// The control-area photographs cover this part of the panel.
inline const juce::Rectangle<int> controlArea { 392, 212, 576, 208 };
} // namespace layout

//==============================================================================
// A layer of a widget painted once at the window's pixel scale and copied on every later paint,
// for parts that stay the same while the panel animates. It is painted again when the scale or the
// key changes.
class LayerCache
{
public:
    // Copies the layer over the area (component coordinates), painting it first with
    // paintLayer (juce::Graphics&) when the cached one is of another scale, key or area.
    template <typename PaintLayer>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, std::uintptr_t key, bool opaque, PaintLayer&& paintLayer)
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (area.isEmpty() || ! (scale > 0.0f))
            return;
        if (! image.isValid() || scale != cachedScale || key != cachedKey || area != cachedArea)
        {
            image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB,
                                 std::max (1, static_cast<int> (std::ceil (static_cast<float> (area.getWidth()) * scale - 0.01f))),
                                 std::max (1, static_cast<int> (std::ceil (static_cast<float> (area.getHeight()) * scale - 0.01f))),
                                 true);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation (static_cast<float> (-area.getX()),
                                                                    static_cast<float> (-area.getY()))
                                    .scaled (scale));
            paintLayer (layer);
            empty = ! opaque && isTransparent (image);
            cachedScale = scale;
            cachedKey = key;
            cachedArea = area;
        }
        if (empty)
            return;

        // Only the part inside the clip: the renderer prepares its clipping over the whole of an
        // image it is given, however little of it will show.
        const auto visible = g.getClipBounds().getIntersection (area);
        if (visible.isEmpty())
            return;
        const auto pixels = ((visible - area.getPosition()).toFloat() * scale)
                                .getSmallestIntegerContainer()
                                .expanded (1)
                                .getIntersection (image.getBounds());
        if (pixels.isEmpty())
            return;
        const juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);
        g.drawImageTransformed (image.getClippedImage (pixels),
                                juce::AffineTransform::translation (static_cast<float> (pixels.getX()), static_cast<float> (pixels.getY()))
                                    .scaled (1.0f / scale)
                                    .translated (static_cast<float> (area.getX()), static_cast<float> (area.getY())));
    }

    void reset() { image = {}; }

    // Bytes of pixels held.
    size_t size() const
    {
        return image.isValid() ? static_cast<size_t> (image.getWidth()) * static_cast<size_t> (image.getHeight())
                                     * (image.hasAlphaChannel() ? 4u : 3u)
                               : 0u;
    }

private:
    static bool isTransparent (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    juce::Image image;
    bool empty = false;
    juce::Rectangle<int> cachedArea;
    float cachedScale = 0.0f;
    std::uintptr_t cachedKey = 0;
};

//==============================================================================
// The panel's typeface at the given height in panel units.
juce::Font font (float height, bool bold);

//==============================================================================
// The nine decoded images, decoded once per library load and shared by every editor. A slot whose
// bytes do not decode stays invalid; the drawing code then falls back as each widget states.
class Skin
{
public:
    enum Slot
    {
        plateSlot = 0,       // plate.jpg: the whole front panel; its validity selects photographic mode
        controlsOffSlot,     // controls_off.jpg: the control area with every control off
        controlsOnSlot,      // controls_on.jpg: the same area with every control on
        knobBigSlot,         // knob_big.png
        knobSmallSlot,       // knob_small.png
        knobBigStripSlot,    // knob_big_strip.png: 128 frames, 16 x 8
        knobSmallStripSlot,  // knob_small_strip.png: 128 frames, 16 x 8
        reelSlot,            // reel.png
        reelStripSlot,       // reel_strip.png: 120 frames of a 240-degree turn, 16 x 8
        numSlots
    };

    // Decodes the embedded assets.
    Skin();

    // No images: every widget draws in vector mode.
    struct Undecoded
    {
    };
    explicit Skin (Undecoded);

    // The embedded image of a slot, decoded; invalid when its bytes do not decode.
    static juce::Image decode (Slot slot);

    bool isPhotographic() const { return slots[plateSlot].isValid(); }

    // Draws the knob filmstrip frame for value (0..1, clamped) into the square of the given radius,
    // cross-fading into the next frame. False, and nothing drawn, when the filmstrip is unusable.
    bool drawKnobFrame (juce::Graphics& g, bool big, juce::Point<float> centre, float radius, float value) const;

    // Draws the reel filmstrip frame for the angle (radians) below the hub. False when unusable.
    bool drawReelFrame (juce::Graphics& g, juce::Point<float> hub, float angle) const;

    // Frame k of the reel filmstrip at the given size in pixels: the strip's own frame when it has
    // that size, else one resampled when first asked for and kept (at most 120, at one size).
    juce::Image reelFrameAt (int frame, int width, int height) const;

    // The filmstrip frame shown at a reel angle.
    static int reelFrameIndex (float angle);

    // Bytes held by the resampled reel frames.
    size_t reelFrameCacheSize() const;

    // Copies the part of the on or off control-area photograph under the component's bounds.
    void drawControl (juce::Graphics& g, const juce::Component& component, bool on) const;

    std::array<juce::Image, numSlots> slots;

private:
    // The reel frames at one window scale; used and changed on the message thread only.
    struct ReelFrames
    {
        const void* strip = nullptr;
        int width = 0, height = 0;
        std::vector<juce::Image> frames;
    };
    mutable ReelFrames reelFrames;
};

// The shared skin, decoded once per library load on a thread of its own. Waits for the decoding,
// starting it if nobody has; the images may be replaced by tests and tools.
Skin& skin();

// Starts decoding the shared skin now if it is not decoded or being decoded; never waits.
void hurrySkin();

// The shared skin if its decoding has finished, else nullptr; never waits.
const Skin* decodedSkin();

// What the widgets paint with: the shared skin once decoded, until then one without images.
const Skin& drawingSkin();


//==============================================================================
enum class KnobStyle
{
    big = 0,
    small = 1
};

// How far from a big knob's centre the label of its scale at the angle (radians clockwise from 12
// o'clock) is centred, for a knob of the given size and a label of the given width and font height:
// far enough that the label keeps clear of the scale's ticks.
float knobLabelDistance (float size, float angle, float textWidth, float textHeight);

// Turns a slider into one of the panel's rotary knobs; the look-and-feel reads the style back from
// the slider's "knob" and "scale" properties.
void styleKnob (juce::Slider& slider, KnobStyle style, const juce::StringArray& scale);

class TapeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TapeLookAndFeel();
    ~TapeLookAndFeel() override;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

//==============================================================================
// Binds a choice parameter to a row of buttons (button i = choice i). The parameter owns the state:
// clicks select a choice as one host gesture, and any change of the parameter relights the row.
// Must be destroyed before the buttons.
class ChoiceButtonsAttachment
{
public:
    ChoiceButtonsAttachment (juce::RangedAudioParameter& parameter, std::vector<juce::Button*> buttonsToUse);
    ~ChoiceButtonsAttachment();

    // Lights the button of the index and darkens the others, without notifications.
    void update (int index);

private:
    std::vector<juce::Button*> buttons;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (ChoiceButtonsAttachment)
};

//==============================================================================
class VUMeter : public juce::Component
{
public:
    explicit VUMeter (const juce::String& captionText);
    ~VUMeter() override;

    // The meter's scale law: needle position for a level in dB, 1.0 at +3 dB, end stop 1.06.
    static float positionForDb (float db);

    // Needle angle in radians clockwise from straight up for a position.
    static float angleForPosition (float position) { return 1.32f * position - 0.66f; }

    // The printed scale: 20 10 7 5 3 2 1 0 1 2 3.
    static constexpr int numScaleMarks = 11;

    // Angles of the scale's labels on a circle of the given radius: at their marks, except where
    // marks crowd, where labels move apart (away from 0) to keep their centres 9 units apart.
    static std::array<float, numScaleMarks> scaleLabelAngles (float labelRadius);

    // Stores the position and, when it moved by more than 0.0005, repaints what the needle covered
    // and covers now.
    void setNeedle (float position);
    float getNeedle() const noexcept { return needle; }

    // What a needle at the position covers, shadow included, within the face.
    juce::Rectangle<int> needleArea (float position) const;

    // Bytes of pixels kept between paints.
    size_t cacheSize() const { return faceLayer.size() + glassLayer.size(); }

    void paint (juce::Graphics& g) override;

private:
    void paintFace (juce::Graphics& g) const;

    juce::String caption;
    float needle = 0.0f;
    LayerCache faceLayer, glassLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};

class Led : public juce::Component, public juce::SettableTooltipClient
{
public:
    Led();
    ~Led() override;

    // Repaints only when the state changes.
    void setLit (bool on);
    bool isLit() const noexcept { return lit; }

    void paint (juce::Graphics& g) override;

private:
    bool lit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Led)
};

class LampButton : public juce::Button
{
public:
    LampButton (const juce::String& text, juce::Colour lampColourToUse);
    ~LampButton() override;

    juce::Colour getLampColour() const noexcept { return lampColour; }

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::Colour lampColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LampButton)
};

class RockerSwitch : public juce::ToggleButton
{
public:
    explicit RockerSwitch (bool isHorizontal);
    ~RockerSwitch() override;

    bool isHorizontal() const noexcept { return horizontal; }

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    bool horizontal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RockerSwitch)
};

//==============================================================================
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
    static constexpr float windowArcStep = 0.0349066f;  // 2 degrees

    // What turning a reel from one angle to another changes in vector mode: the sectors its
    // windows' edges sweep, in deck coordinates.
    static juce::RectangleList<int> windowEdgesSwept (const Reel& reel, float from, float to);

    // A whole reel; the tape pack and its shadow, which look the same at any angle; the flange with
    // its windows, which turns.
    void drawReel (juce::Graphics& g, juce::Point<float> hub, float radius, float packFraction, float angle) const;
    void drawReelPack (juce::Graphics& g, juce::Point<float> hub, float radius, float packFraction) const;
    void drawReelFlange (juce::Graphics& g, juce::Point<float> hub, float radius, float angle) const;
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

    juce::Image brushedMetal;
    LayerCache pack;      // vector mode: metal, shading, the reels' packs and shadows
    LayerCache hardware;  // photographic mode: the overlay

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
    std::vector<Tile> hardwareTiles;  // vector mode

    // Vector mode: the picture around each reel, and the parts a turn left to repaint in it.
    struct VectorReel
    {
        juce::Image image;
        float scale = 0.0f;
        juce::RectangleList<int> stale;
    };
    std::array<VectorReel, 2> vectorReels;
    std::array<juce::Path, 2> rims;  // the light rings near the flanges' rims, stroked
    juce::Rectangle<int> vectorReelArea (const Reel& reel) const;
    float leftAngle = 0.0f;
    float rightAngle = 0.4f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeDeck)
};

//==============================================================================
// The panel background behind every other widget, painted once per scale and drawing mode.
class Faceplate : public juce::Component
{
public:
    Faceplate();
    ~Faceplate() override;

    // The panel drawn in full, as the cache keeps it.
    void paintPanel (juce::Graphics& g) const;

    // Bytes of pixels kept between paints.
    size_t cacheSize() const { return panel.size(); }

    void paint (juce::Graphics& g) override;

private:
    LayerCache panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Faceplate)
};
} // namespace twgui
