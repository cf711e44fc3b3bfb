// A continuous or choice parameter of the table, as hosts see it: the framework's float or choice
// parameter (the same range, steps, label and default), with two differences. Its texts are the
// table's own (shared/ParameterText.h), which the preset tool and the renderer share: a typed text
// that names no value leaves the value as it is. And it holds its value itself, so that a value that
// is no number leaves the last good one in place: the framework's VST3 layer hands a host's NaN on
// unchecked, and the framework's parameters would keep it (the float one, to be read back and saved
// as "nan") or turn it into an arbitrary choice. The framework's own copy of the value (`get()`,
// `getIndex()`) stays at the default: this class deletes its readers, and everything else (the
// parameter tree, the VST3 layer, the editor's attachments) goes through getValue().
#pragma once

#include "shared/ParameterText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <utility>

template <typename FrameworkParameter> class TableParameter final : public FrameworkParameter
{
public:
    template <typename... Arguments>
    explicit TableParameter (const tw::ParameterInfo& row, Arguments&&... arguments)
        : FrameworkParameter (juce::ParameterID { row.id, 1 }, row.name, std::forward<Arguments> (arguments)...),
          info (row), plainValue (row.defaultValue)
    {}

    // The framework's readers of its own copy, which this parameter does not keep up to date.
    float get() const = delete;
    int getIndex() const = delete;
    juce::String getCurrentChoiceName() const = delete;

private:
    // The framework's own steps: the normalised value is that of the plain value on the grid.
    float getValue() const override { return this->convertTo0to1 (plainValue.load (std::memory_order_relaxed)); }
    void setValue (float normalised) override
    {
        if (! std::isnan (normalised))
            plainValue.store (this->convertFrom0to1 (normalised), std::memory_order_relaxed);
    }

    // Never shortened to the host's limit, as the framework's texts are not.
    juce::String getText (float normalised, int) const override
    {
        const float plain = std::isnan (normalised) ? plainValue.load (std::memory_order_relaxed)
                                                    : this->convertFrom0to1 (normalised);
        return tw::valueText (info, plain);
    }

    float getValueForText (const juce::String& text) const override
    {
        if (const auto plain = tw::valueFromText (info, text.toStdString()))
            return this->convertTo0to1 (*plain);
        return getValue();
    }

    const tw::ParameterInfo& info;
    std::atomic<float> plainValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableParameter)
};
