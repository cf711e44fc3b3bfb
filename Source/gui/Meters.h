// The VU meters and the SAT and PEAK lamps.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/LayerCache.h"

#include <array>

namespace twgui
{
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
} // namespace twgui
