// Everything one channel carries from block to block: its delay line, its own transport generator, its
// oversampler and filters with their states, the hysterons, the hiss sequence and the DC blocker.
#pragma once

#include "Biquad.h"
#include "Oversampler.h"
#include "TransportGenerator.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tw
{

struct ChannelState
{
    std::vector<float> delayLine;
    int delayMask = 0;
    int writeIndex = 0;
    TransportGenerator generator;
    Oversampler4x oversampler;
    Biquad recordEmphasis, playbackDeEmphasis;
    std::array<float, 3> hysterons { 0.0f, 0.0f, 0.0f };
    Biquad lowCut, headBump, bumpDip, highCut;
    Biquad lfPlayShelf, hfPlayShelf;
    Biquad hissFilter;
    std::uint32_t hissRngState = 0;
    float dcPrevInput = 0.0f, dcPrevOutput = 0.0f;
};

} // namespace tw
