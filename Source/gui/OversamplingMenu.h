// The header band's oversampling button and the menu it opens: the oversampling for playback, and
// the one for offline rendering ("same as playback" unless chosen).
#pragma once

#include "shared/OversamplingSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace twgui
{
class OversamplingButton : public juce::Button
{
public:
    OversamplingButton();
    ~OversamplingButton() override;

    // The settings it shows; repaints only when they changed.
    void show (const tw::OversamplingSettings& settings);
    const tw::OversamplingSettings& shown() const noexcept { return settings; }

    // What it says: "OVERSAMPLING 4x", and the offline one after it when that is set ("OVERSAMPLING
    // 4x, OFFLINE 16x").
    juce::String label() const;

    // The letters' height in panel units, and the room the outline leaves them on either side.
    static constexpr float textHeight = 10.0f;
    static constexpr float textMargin = 4.0f;

    // The menu for the settings, each choice ticked, and the settings a chosen item gives (the same
    // settings for 0, a dismissed menu).
    static juce::PopupMenu menuFor (const tw::OversamplingSettings& settings);
    static tw::OversamplingSettings chosen (const tw::OversamplingSettings& settings, int itemId);

    // Called with the new settings when the menu changes them.
    std::function<void (const tw::OversamplingSettings&)> onChange;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    void clicked() override;

private:
    tw::OversamplingSettings settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingButton)
};
} // namespace twgui
