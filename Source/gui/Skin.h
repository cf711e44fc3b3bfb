// The panel's nine images, decoded in the background once per library load, and how widgets draw
// from them.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/SkinUser.h"

#include <array>
#include <vector>

namespace twgui
{
// The nine decoded images, decoded once per library load and shared by every editor. A slot whose
// bytes do not decode stays invalid; the drawing code then falls back as each widget states.
class Skin
{
public:
    enum Slot
    {
        plateSlot = 0,      // plate.jpg: the whole front panel; its validity selects photographic mode
        controlsOffSlot,    // controls_off.jpg: the control area with every control off
        controlsOnSlot,     // controls_on.jpg: the same area with every control on
        knobBigSlot,        // knob_big.png
        knobSmallSlot,      // knob_small.png
        knobBigStripSlot,   // knob_big_strip.png: 128 frames, 16 x 8
        knobSmallStripSlot, // knob_small_strip.png: 128 frames, 16 x 8
        reelSlot,           // reel.png
        reelStripSlot,      // reel_strip.png: 120 frames of a 240-degree turn, 16 x 8
        numSlots
    };

    // Decodes the embedded assets.
    Skin();

    // No images: every widget draws in vector mode.
    struct Undecoded
    {};
    explicit Skin (Undecoded);

    // The embedded image of a slot, decoded; invalid when its bytes do not decode.
    static juce::Image decode (Slot slot);

    bool isPhotographic() const { return slots[plateSlot].isValid(); }

    // Draws the knob filmstrip frame for value (0..1, clamped) into the square of the given radius,
    // cross-fading into the next frame. False, and nothing drawn, when the filmstrip is unusable.
    bool drawKnobFrame (juce::Graphics& g, bool big, juce::Point<float> centre, float radius, float value) const;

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
} // namespace twgui
