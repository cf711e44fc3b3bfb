// Host bypass that a latency-compensating host can switch without a jump or a click. While bypassed
// the output is the input delayed by exactly the engine's latency, so a bypassed track stays aligned
// with the tracks the host delayed to match it; the engine keeps processing underneath, so its delay
// line and filters are warm when the bypass ends; and every change of state crossfades between the
// two over `crossfadeSeconds`. Nothing of the framework (JUCE), like the engine it wraps (x86-64,
// GCC or Clang): the VST3 processor and the native LV2 share it.
#pragma once

#include "engine/TapeEngine.h"

#include <array>
#include <vector>

namespace tw
{
class LatencyBypass
{
public:
    // Long enough to hide the step between the processed and the dry signal (a saturated, equalised
    // signal against its source), short enough to feel immediate. Equal-gain: the two are the same
    // music, aligned, so their sum keeps its level through the fade.
    static constexpr double crossfadeSeconds = 0.010;

    // Allocates: sizes the dry delay lines for the engine's latency at this rate. Call after the
    // engine's own prepare, while no block is processed. Then resets.
    void prepare (double sampleRate);

    // Clears the dry delay lines and ends any fade. The next block that holds samples starts in the
    // state it asks for, without a fade: a host sets its bypass before the first block of a fresh or
    // re-activated instance, and a track restored bypassed is the delayed input from its first sample.
    // The engine, reset with the bypass, starts that block in the oversampling it asks for too, without
    // a change-over: nothing has played that a crossfade would protect.
    void reset() noexcept;

    // Runs `engine` over the block in place and blends in the delayed input as the bypass state asks.
    // Not bypassed and not fading, this is exactly engine.process on the whole block. Channels beyond
    // the engine's two pass through as the engine leaves them.
    void process (TapeEngine& engine, float* const* channelData, int numChannels, int numSamples, bool bypassed) noexcept;

    int latencySamples() const noexcept { return latency; }

    // 0 = fully processed, 1 = fully dry; in between while a fade runs.
    float dryAmount() const noexcept { return static_cast<float> (fadePosition) / static_cast<float> (fadeLength); }

private:
    // Pieces a bypassed or fading block is processed in. A multiple of the engine's sub-block, so the
    // engine cuts the block exactly where it would in one call.
    static constexpr int chunkLength = 4 * TapeEngine::maxSubBlock;

    void pushAndReadDry (int channel, const float* input, float* dry, int count) noexcept;

    int latency = 0;
    int fadeLength = 1;
    int fadePosition = 0; // where the fade stands: 0 processed .. fadeLength dry
    bool target = false;  // the state the fade heads for
    bool starting = true; // no block with samples since the reset: the next one sets the state
    std::array<std::vector<float>, 2> rings;
    std::array<int, 2> ringPositions {};
    std::array<std::array<float, chunkLength>, 2> dryChunk {};
};
} // namespace tw
