// Everything one channel carries from block to block: its delay line, its own transport generator, its
// tape section (oversampler, emphasis filters, hysterons) and a second one for a change of
// oversampling, its other filters with their states, the hiss sequence and the DC blocker; and how each
// of them is prepared for a rate, cleared and given a design's coefficients.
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
#include <utility>
#include <vector>

namespace tw
{

// What the tape section of one channel carries, everything that runs at the oversampled rate: the
// oversampler's stages, the record emphasis and playback de-emphasis, the hysterons, the saturation's
// last step. The oversampler works in the channel's buffers (BasicChannelState::oversampled).
template <class OversamplerType> struct BasicTapeState
{
    OversamplerType oversampler;
    Biquad recordEmphasis, playbackDeEmphasis;
    std::array<float, 3> hysterons { 0.0f, 0.0f, 0.0f };
    // At 8x the saturation works on the step from the sample before (model::antiderivativeStepFloor):
    // the last sample that went into it, and the law's antiderivative there.
    SaturationStep saturationPrevious;

    // Allocates: every stage of every oversampling, `oversampling` selected.
    void prepare (Oversampling oversampling)
    {
        oversampler.prepareStages();
        oversampler.select (oversampling);
    }

    // Clears what the signal left behind; keeps the coefficients.
    void reset() noexcept
    {
        oversampler.reset();
        recordEmphasis.clearState();
        playbackDeEmphasis.clearState();
        hysterons = { 0.0f, 0.0f, 0.0f };
        saturationPrevious = {};
    }

    // Takes the emphasis filters' coefficients from a design made for this section's rate.
    void apply (const ChannelFilters& filters) noexcept
    {
        recordEmphasis.setCoefficients (filters.recordEmphasis);
        playbackDeEmphasis.setCoefficients (filters.playbackDeEmphasis);
    }
};

// A channel is its running tape section and the rest of its chain. `incoming` is the tape section a
// change of oversampling brings in: it runs beside the running one until the change ends, and then
// the two trade places (takeIncoming). The two run one after the other in the same oversampler
// buffers, `oversampled`.
template <class OversamplerType> struct BasicChannelState : BasicTapeState<OversamplerType>
{
    using TapeState = BasicTapeState<OversamplerType>;

    std::vector<float> delayLine;
    int delayMask = 0;
    int writeIndex = 0;
    TransportGenerator generator;
    TapeState incoming;
    OversamplerBuffers oversampled;
    Biquad lowCut, headBump, bumpDip, highCut;
    Biquad lfPlayShelf, hfPlayShelf;
    Biquad hissFilter;
    std::uint32_t hissRngState = 0;
    float dcPrevInput = 0.0f, dcPrevOutput = 0.0f;

    // Allocates: sizes the delay line, the tape sections and the oversampler buffers for the rate, and
    // starts the random sequences of the channel at `index` (0 or 1) from its seeds.
    void prepare (const RateConstants& rate, std::size_t index)
    {
        delayLine.assign (static_cast<std::size_t> (rate.delayLength), 0.0f);
        delayMask = rate.delayLength - 1;
        writeIndex = 0;
        TapeState::prepare (rate.oversampling);
        incoming.prepare (rate.oversampling);
        oversampled.prepare (OversamplerType::maxBlock);
        generator.prepare (rate.sampleRate, model::driftSeeds[index]);
        hissRngState = model::hissSeeds[index];
    }

    // Clears what the signal left behind; keeps the coefficients and where the random sequences are.
    void reset() noexcept
    {
        std::fill (delayLine.begin(), delayLine.end(), 0.0f);
        writeIndex = 0;
        TapeState::reset();
        incoming.reset();
        generator.reset();
        for (auto* b : filters())
            b->clearState();
        dcPrevInput = 0.0f;
        dcPrevOutput = 0.0f;
    }

    // Takes the running tape section's and the other filters' coefficients and the generator settings
    // of the channel at `index` from a design; keeps every state.
    void apply (const TapeDesign& design, std::size_t index) noexcept
    {
        const auto& f = design.filters;
        TapeState::apply (f);
        lowCut.setCoefficients (f.lowCut);
        headBump.setCoefficients (f.headBump);
        bumpDip.setCoefficients (f.bumpDip);
        highCut.setCoefficients (f.highCut);
        lfPlayShelf.setCoefficients (f.lfPlayShelf);
        hfPlayShelf.setCoefficients (f.hfPlayShelf);
        hissFilter.setCoefficients (f.hissFilter);
        generator.apply (design.channelGenerators[index]);
    }

    // A change of oversampling starts: the incoming tape section forgets what it held, takes the stages
    // of `oversampling` and the running section's hysterons (they work on the same driven signal in
    // every oversampling, and the slowest of them would otherwise need tens of milliseconds to find
    // their place). Its coefficients come from the design for its rate. Allocates nothing.
    void beginIncoming (Oversampling oversampling) noexcept
    {
        incoming.reset();
        incoming.oversampler.select (oversampling);
        incoming.hysterons = this->hysterons;
    }

    // A change of oversampling ends: the incoming tape section becomes the running one, and the one
    // that ran waits as the next change's incoming. Swaps the stages' storage; allocates nothing.
    void takeIncoming() noexcept { std::swap (static_cast<TapeState&> (*this), incoming); }

private:
    // The filters outside the tape section.
    std::array<Biquad*, 7> filters() noexcept
    {
        return { &lowCut, &headBump, &bumpDip, &highCut, &lfPlayShelf, &hfPlayShelf, &hissFilter };
    }
};

using TapeState = BasicTapeState<Oversampler>;
using ChannelState = BasicChannelState<Oversampler>;

} // namespace tw
