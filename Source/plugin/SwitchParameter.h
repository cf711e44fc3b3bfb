// An on/off parameter that holds exactly 0 or 1. The framework's boolean parameter keeps whatever
// normalised value a host sends (0.37, say) while the plug-in acts on "off", so the host reads back a
// value that was never in effect, and a restore whose value snaps to the same side leaves the stray
// value in place. This one snaps on the way in: below 0.5 is off, 0.5 and above is on, from the moment
// a host, the editor, automation or a restore sets it. To a host it is the same parameter as before:
// boolean, two steps, the texts "On" and "Off", the same default and saved values.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class SwitchParameter : public juce::RangedAudioParameter
{
public:
    SwitchParameter (const juce::ParameterID& id, const juce::String& name, bool defaultOn)
        : juce::RangedAudioParameter (id, name), value (defaultOn ? 1.0f : 0.0f), defaultValue (value.load())
    {}

    bool get() const noexcept { return value.load (std::memory_order_relaxed) >= 0.5f; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    static float snap (float newValue) noexcept { return newValue >= 0.5f ? 1.0f : 0.0f; }

private:
    float getValue() const override { return value.load (std::memory_order_relaxed); }
    void setValue (float newValue) override { value.store (snap (newValue), std::memory_order_relaxed); }
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    // Never shortened to the host's limit, as the framework's switch texts are not.
    juce::String getText (float normalised, int) const override
    {
        return normalised >= 0.5f ? TRANS ("On") : TRANS ("Off");
    }

    // The words hosts and users type for a switch, else a number: anything but 0 is on.
    float getValueForText (const juce::String& text) const override
    {
        const auto word = text.trim().toLowerCase();
        for (const auto* on : { "on", "yes", "true" })
            if (word == TRANS (on).toLowerCase())
                return 1.0f;
        for (const auto* off : { "off", "no", "false" })
            if (word == TRANS (off).toLowerCase())
                return 0.0f;
        return text.getIntValue() != 0 ? 1.0f : 0.0f;
    }

    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const float defaultValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchParameter)
};
