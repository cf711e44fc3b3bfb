// Everything one channel carries from block to block: its delay line, its own transport generator, its
// oversampler and filters with their states, the hysterons and the saturation's last input, the hiss sequence and the DC blocker; and
// how each of them is prepared for a rate, cleared and given a design's coefficients.
//
// The oversampler is a parameter: the engine's is tw::Oversampler, and the reference engine
// (devkit/reference) prepares the same channel around a per-sample oversampler of its own.
#pragma once

#include "Biquad.h"
#include "Oversampler.h"
#include "TapeDesign.h"
#include "TransportGenerator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw
{

template <class OversamplerType> struct BasicChannelState
{
    std::vector<float> delayLine;
    int delayMask = 0;
    int writeIndex = 0;
    TransportGenerator generator;
    OversamplerType oversampler;
    Biquad recordEmphasis, playbackDeEmphasis;
    std::array<float, 3> hysterons { 0.0f, 0.0f, 0.0f };
    // At 8x the saturation works on the step from the sample before (model::antiderivativeStepFloor):
    // the last sample that went into it.
    float saturationPrevious = 0.0f;
    Biquad lowCut, headBump, bumpDip, highCut;
    Biquad lfPlayShelf, hfPlayShelf;
    Biquad hissFilter;
    std::uint32_t hissRngState = 0;
    float dcPrevInput = 0.0f, dcPrevOutput = 0.0f;

    // Allocates: sizes the delay line and the oversampler for the rate, and starts the random sequences
    // of the channel at `index` (0 or 1) from its seeds.
    void prepare (const RateConstants& rate, std::size_t index)
    {
        delayLine.assign (static_cast<std::size_t> (rate.delayLength), 0.0f);
        delayMask = rate.delayLength - 1;
        writeIndex = 0;
        oversampler.prepare();
        oversampler.select (rate.oversampling);
        generator.prepare (rate.sampleRate, model::driftSeeds[index]);
        hissRngState = model::hissSeeds[index];
    }

    // Clears what the signal left behind; keeps the coefficients and where the random sequences are.
    void reset() noexcept
    {
        std::fill (delayLine.begin(), delayLine.end(), 0.0f);
        writeIndex = 0;
        oversampler.reset();
        generator.reset();
        for (auto* b : filters())
            b->clearState();
        hysterons = { 0.0f, 0.0f, 0.0f };
        saturationPrevious = 0.0f;
        dcPrevInput = 0.0f;
        dcPrevOutput = 0.0f;
    }

    // Takes the filter coefficients and the generator settings of the channel at `index` from a design;
    // keeps every state.
    void apply (const TapeDesign& design, std::size_t index) noexcept
    {
        const auto& f = design.filters;
        recordEmphasis.setCoefficients (f.recordEmphasis);
        playbackDeEmphasis.setCoefficients (f.playbackDeEmphasis);
        lowCut.setCoefficients (f.lowCut);
        headBump.setCoefficients (f.headBump);
        bumpDip.setCoefficients (f.bumpDip);
        highCut.setCoefficients (f.highCut);
        lfPlayShelf.setCoefficients (f.lfPlayShelf);
        hfPlayShelf.setCoefficients (f.hfPlayShelf);
        hissFilter.setCoefficients (f.hissFilter);
        generator.apply (design.channelGenerators[index]);
    }

private:
    std::array<Biquad*, 9> filters() noexcept
    {
        return { &recordEmphasis, &playbackDeEmphasis, &lowCut,      &headBump,  &bumpDip,
                 &highCut,        &lfPlayShelf,        &hfPlayShelf, &hissFilter };
    }
};

using ChannelState = BasicChannelState<Oversampler>;

} // namespace tw
