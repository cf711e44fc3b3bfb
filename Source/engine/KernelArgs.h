// The records the processing loops take, whatever the instruction set: which channels and buffers a
// loop works on and the constants it reads.
#pragma once

#include "ChannelState.h"

namespace tw::kernels
{

// The tape section runs over chunks of this many oversampled samples: the de-emphasis of one chunk goes
// step by step with the emphasis of the next, whose saturation follows, so that the recursions of the
// two filters (and of the hysteresis) overlap in the processor instead of waiting for each other.
constexpr int kTapeChunk = 32;
// The tape section's two lanes: each channel's oversampled buffer and its tape section's record
// (filters, hysterons), and the oversampling factor's log2: sample j of a lane belongs to base-rate
// sample j >> factorShift.
struct TapeLanes
{
    float* over[2];
    TapeState* tape[2];
    int factorShift = 2;
};

// log2 of an oversampling factor (4, 8 or 16).
constexpr int factorShift (int factor) noexcept
{
    return factor >= 16 ? 4 : (factor >= 8 ? 3 : 2);
}

struct HysteresisConstants
{
    float halfWidths[3];
    float mix, relax;
};

// One channel's transport sub-block: inputs of the position pass and where its results go.
struct TransportBlock
{
    const float* input;
    const float* inputGain;
    const float* sharedModulation;
    const float* ownModulation; // null when the channel's own depths are all zero
    float restDelay;
    int writeIndex, mask, count;
    float* written;
    float* fractions;
    int* readIndices;
};

struct InterpolationBlock
{
    const float* neighbours[4]; // y[-1], y[0], y[1], y[2] of every sample
    const float* fractions;
    const float* drive;
    float* output;
    int count;
};

// The reproduce section's two lanes: each channel's samples and record.
struct ReproduceLanes
{
    float* samples[2];
    ChannelState* channel[2];
    bool hissInSecond; // false for the idle lane of a single channel
};

struct ReproduceConstants
{
    const float* outputGain;
    float hissAmplitude, dcPole;
    bool hiss;
};

} // namespace tw::kernels
