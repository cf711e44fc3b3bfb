// An on/off parameter that holds exactly 0 or 1. The framework's boolean parameter keeps whatever
// normalised value a host sends (0.37, say) while the plug-in acts on "off", so the host reads back a
// value that was never in effect, and a restore whose value snaps to the same side leaves the stray
// value in place. This one snaps on the way in: below 0.5 is off, 0.5 and above is on, from the moment
// a host, the editor, automation or a restore sets it, and a value that is no number (NaN) leaves it as
// it was. To a host it is the same parameter as before: boolean, two steps, the texts "On" and "Off",
// the same default and saved values.
#pragma once

#include "shared/ParameterText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

class SwitchParameter : public juce::RangedAudioParameter
{
public:
    explicit SwitchParameter (const tw::ParameterInfo& row)
        : juce::RangedAudioParameter (juce::ParameterID { row.id, 1 }, row.name), info (row),
          value (tw::isOn (row.defaultValue) ? 1.0f : 0.0f), defaultValue (value.load())
    {}

    bool get() const noexcept { return value.load (std::memory_order_relaxed) >= 0.5f; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    static float snap (float newValue) noexcept { return newValue >= 0.5f ? 1.0f : 0.0f; }

private:
    float getValue() const override { return value.load (std::memory_order_relaxed); }
    void setValue (float newValue) override
    {
        if (! std::isnan (newValue))
            value.store (snap (newValue), std::memory_order_relaxed);
    }
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    // Never shortened to the host's limit, as the framework's switch texts are not.
    juce::String getText (float normalised, int) const override
    {
        return tw::valueText (info, std::isnan (normalised) ? getValue() : snap (normalised));
    }

    // Text that names neither state leaves the switch as it is.
    float getValueForText (const juce::String& text) const override
    {
        return tw::valueFromText (info, text.toStdString()).value_or (getValue());
    }

    const tw::ParameterInfo& info;
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const float defaultValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchParameter)
};
