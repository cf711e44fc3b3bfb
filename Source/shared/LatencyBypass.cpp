#include "shared/LatencyBypass.h"

#include <algorithm>
#include <cmath>

namespace tw
{
void LatencyBypass::prepare (double sampleRate)
{
    latency = engineLatencySamples (sampleRate);
    fadeLength = std::max (1, static_cast<int> (std::lround (crossfadeSeconds * sampleRate)));
    for (auto& ring : rings)
        ring.assign (static_cast<std::size_t> (std::max (latency, 1)), 0.0f);
    reset();
}

void LatencyBypass::reset() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    ringPositions = {};
    fadePosition = 0;
    starting = true;
}

// The ring holds the last `latency` input samples, the oldest at the position: reading there before
// writing gives the input of `latency` samples ago.
void LatencyBypass::pushAndReadDry (int channel, const float* input, float* dry, int count) noexcept
{
    auto& ring = rings[static_cast<std::size_t> (channel)];
    int& position = ringPositions[static_cast<std::size_t> (channel)];
    if (latency == 0 || ring.empty())
    {
        if (dry != nullptr)
            std::copy (input, input + count, dry);
        return;
    }

    // Only the last `latency` samples of a long block stay in the ring.
    int first = 0;
    if (dry == nullptr && count > latency)
    {
        first = count - latency;
        position = (position + first) % latency;
    }
    for (int i = first; i < count; ++i)
    {
        auto& slot = ring[static_cast<std::size_t> (position)];
        if (dry != nullptr)
            dry[i] = slot;
        slot = input[i];
        if (++position == latency)
            position = 0;
    }
}

void LatencyBypass::process (TapeEngine& engine, float* const* channelData, int numChannels, int numSamples,
                             bool bypassed) noexcept
{
    const int engineChannels = std::clamp (numChannels, 0, 2);
    target = bypassed;
    if (starting && numSamples > 0)
    {
        fadePosition = target ? fadeLength : 0;
        starting = false;
        // Nor has the engine played since: it takes the oversampling this block asks for at once (a
        // host prepared in one process mode may process in the other from its first block).
        if (engine.runningOversampling() != effectiveOversampling (engine.oversampling(), engine.sampleRate))
            engine.reset();
    }
    const int targetPosition = target ? fadeLength : 0;

    if (numSamples <= 0 || (! target && fadePosition == 0))
    {
        // Processed: the engine on the whole block, as without any bypass; the dry lines only listen.
        for (int channel = 0; channel < engineChannels; ++channel)
            pushAndReadDry (channel, channelData[channel], nullptr, std::max (numSamples, 0));
        engine.process (channelData, numChannels, numSamples);
        return;
    }

    const float step = 1.0f / static_cast<float> (fadeLength);
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (numSamples - start, chunkLength);
        std::array<float*, 2> wet {};
        for (int channel = 0; channel < engineChannels; ++channel)
        {
            wet[static_cast<std::size_t> (channel)] = channelData[channel] + start;
            pushAndReadDry (channel, wet[static_cast<std::size_t> (channel)],
                            dryChunk[static_cast<std::size_t> (channel)].data(), length);
        }
        engine.process (wet.data(), engineChannels, length);

        for (int i = 0; i < length; ++i)
        {
            if (fadePosition != targetPosition)
                fadePosition += target ? 1 : -1;
            const float dryGain = static_cast<float> (fadePosition) * step;
            for (int channel = 0; channel < engineChannels; ++channel)
            {
                float& out = wet[static_cast<std::size_t> (channel)][i];
                const float dry = dryChunk[static_cast<std::size_t> (channel)][static_cast<std::size_t> (i)];
                out = fadePosition == fadeLength ? dry : out + dryGain * (dry - out);
            }
        }
    }
}
} // namespace tw
