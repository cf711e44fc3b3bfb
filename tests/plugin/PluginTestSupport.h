// Helpers shared by the plug-in tests: plain parameter access by ID, saved-state blocks built by
// hand, and test audio.
#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plugin_test
{
// The thirteen IDs in registration order.
inline const std::vector<std::string> kParameterIds = [] {
    std::vector<std::string> ids;
    for (const auto& p : tw::kParameters)
        ids.emplace_back (p.id);
    return ids;
}();

inline juce::RangedAudioParameter& parameter (TapewellProcessor& processor, const std::string& id)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id);
    return *p;
}

// Sets a parameter to a plain value the way a host or the editor does.
inline void setPlain (TapewellProcessor& processor, const std::string& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// The raw value the audio thread reads.
inline float plain (const TapewellProcessor& processor, const std::string& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline std::map<std::string, float> plainValues (const TapewellProcessor& processor)
{
    std::map<std::string, float> values;
    for (const auto& id : kParameterIds)
        values[id] = plain (processor, id);
    return values;
}

// A non-default value for every parameter of the table, each on its grid: a switch turned over, a
// choice half its choices on from the default, and a level somewhere else in its range on each row
// (an end of the range every fourth row).
inline const std::map<std::string, float> kNonDefaults = [] {
    std::map<std::string, float> values;
    for (std::size_t i = 0; i < tw::kParameters.size(); ++i)
    {
        const auto& p = tw::kParameters[i];
        const int choices = static_cast<int> (std::lround ((p.maximum - p.minimum) / p.step)) + 1;
        if (p.kind == tw::ParameterKind::toggle || p.kind == tw::ParameterKind::choice)
            values[p.id] = static_cast<float> ((tw::nearestIndex (p.defaultValue) + (choices + 1) / 2) % choices);
        else
        {
            const float fraction = i % 4 == 3 ? (i % 8 == 3 ? 1.0f : 0.0f) : std::fmod (0.3f + 0.618f * i, 1.0f);
            const float value = tw::snapToGrid (p, p.minimum + fraction * (p.maximum - p.minimum));
            values[p.id] = value != p.defaultValue ? value : p.maximum;
        }
    }
    return values;
}();

inline void setAll (TapewellProcessor& processor, const std::map<std::string, float>& values)
{
    for (const auto& [id, value] : values)
        setPlain (processor, id, value);
}

inline juce::MemoryBlock saveState (TapewellProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (TapewellProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// The framework's wrapper around an XML text: magic, stored length, text, zero byte.
inline juce::MemoryBlock wrapXml (const std::string& xml, std::int32_t storedLength)
{
    juce::MemoryBlock block;
    const char magic[] = { 'V', 'C', '2', '!' };
    block.append (magic, 4);
    const std::uint8_t length[] = { static_cast<std::uint8_t> (storedLength),
                                    static_cast<std::uint8_t> (storedLength >> 8),
                                    static_cast<std::uint8_t> (storedLength >> 16),
                                    static_cast<std::uint8_t> (storedLength >> 24) };
    block.append (length, 4);
    block.append (xml.data(), xml.size());
    const char zero = 0;
    block.append (&zero, 1);
    return block;
}

inline juce::MemoryBlock wrapXml (const std::string& xml)
{
    return wrapXml (xml, static_cast<std::int32_t> (xml.size()));
}

// The XML text of a written block (between the 8-byte header and the closing zero byte).
inline std::string xmlText (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// A deterministic test signal: a sine per channel plus a little noise, at the given peak level.
inline juce::AudioBuffer<float> testSignal (int channels, int samples, float level, std::uint32_t seed = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (static_cast<juce::int64> (seed));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i,
                              level
                                  * (0.8f * std::sin (0.0523f * static_cast<float> (i) * static_cast<float> (c + 1))
                                     + 0.2f * (2.0f * random.nextFloat() - 1.0f)));
    return buffer;
}

inline void process (TapewellProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}
} // namespace plugin_test
