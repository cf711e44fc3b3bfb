// What the hardening tests through the bundle share: the parameters' grids as the host sees them,
// a scan of output samples for what no host may receive, and the host's saved state taken apart
// into the component's stream and put back together.
#pragma once

#include "E2eSupport.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace e2e
{

// The output ceiling of the plug-in's final limiter.
inline constexpr float kOutputCeiling = 4.0f;

// Every parameter of the plug-in with its plain range and grid step; a choice or switch steps by 1.
struct Grid
{
    const char* id;
    float start, end, step;

    int points() const { return static_cast<int> (std::lround ((end - start) / step)) + 1; }
    float plain (int k) const { return start + static_cast<float> (k) * step; }
    float normalised (int k) const { return static_cast<float> (k) / static_cast<float> (points() - 1); }
};

inline const std::vector<Grid>& grids()
{
    static const std::vector<Grid> all = [] {
        std::vector<Grid> table;
        for (const auto& p : tw::kParameters)
            table.push_back ({ p.id, p.minimum, p.maximum, p.step });
        return table;
    }();
    return all;
}

// The thirteen parameters of the plug-in (bypass excluded), in the host's order.
inline std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> found;
    for (const auto& grid : grids())
        found.push_back (varnelo::hosting::findParameter (plugin, grid.id));
    return found;
}

inline std::vector<float> normalisedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters (plugin))
        values.push_back (parameter != nullptr ? parameter->getValue() : -1.0f);
    return values;
}

inline std::string describe (const std::vector<float>& values)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < values.size() && i < grids().size(); ++i)
        text << grids()[i].id << "=" << values[i] << " ";
    return text.str();
}

// Output samples a host must never receive: not finite, beyond the limiter's ceiling, or subnormal
// (which would slow down every plug-in after this one).
struct SampleScan
{
    long nonFinite = 0, tooLoud = 0, subnormal = 0, total = 0;
    std::string first;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples, const std::string& where)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = buffer.getSample (c, i);
                ++total;
                const bool bad = ! std::isfinite (x) || std::abs (x) > kOutputCeiling
                                 || std::fpclassify (x) == FP_SUBNORMAL;
                nonFinite += std::isfinite (x) ? 0 : 1;
                tooLoud += std::isfinite (x) && std::abs (x) > kOutputCeiling ? 1 : 0;
                subnormal += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
                if (bad && first.empty())
                {
                    std::ostringstream text;
                    text << where << ", channel " << c << ", sample " << i << ": " << x;
                    first = text.str();
                }
            }
    }

    bool clean() const { return nonFinite == 0 && tooLoud == 0 && subnormal == 0; }
};

// The framework's VST3 host stores an XML element "VST3PluginState" whose "IComponent" and
// "IEditController" children hold the two VST3 streams in base64.
inline juce::MemoryBlock componentStream (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock stream;
    if (const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(),
                                                                  static_cast<int> (hostState.getSize())))
        if (const auto* component = head->getChildByName ("IComponent"))
            stream.fromBase64Encoding (component->getAllSubText());
    return stream;
}

// The host state `hostState` with its component stream replaced by `stream`.
inline juce::MemoryBlock withComponentStream (const juce::MemoryBlock& hostState, const juce::MemoryBlock& stream)
{
    juce::MemoryBlock result;
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (head == nullptr)
        return result;
    if (auto* component = head->getChildByName ("IComponent"))
    {
        component->deleteAllTextElements();
        component->addTextElement (stream.toBase64Encoding());
    }
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

// The component stream is the plug-in's block ("VC2!", length n, n bytes of XML, a zero byte)
// followed by the VST3 layer's private tail (the bypass value). Empty when it holds no such block.
inline std::size_t pluginBlockSize (const juce::MemoryBlock& stream)
{
    if (stream.getSize() < 9)
        return 0;
    const auto n = static_cast<std::int32_t> (
        juce::ByteOrder::littleEndianInt (static_cast<const char*> (stream.getData()) + 4));
    const auto size = static_cast<std::size_t> (n) + 9;
    return n > 0 && size <= stream.getSize() ? size : 0;
}

} // namespace e2e
