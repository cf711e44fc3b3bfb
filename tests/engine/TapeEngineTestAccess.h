// The engine tests' view of tw::TapeEngine's insides: its state read through const references, and
// the sections and steps `process` runs, called one at a time. The engine declares this class its
// friend; nothing in the product uses it.
#pragma once

#include "engine/Kernels.h"
#include "engine/TapeEngine.h"

#include <array>
#include <initializer_list>

namespace tw
{
class TapeEngineTestAccess
{
public:
    using Curve = std::array<float, TapeEngine::maxSubBlock>;

    // State.
    static const RateConstants& rate (const TapeEngine& e) noexcept { return e.rate; }
    static const TapeDesign& design (const TapeEngine& e) noexcept { return e.design; }
    static bool coefficientsValid (const TapeEngine& e) noexcept { return e.coefficientsValid; }
    static const std::array<float, 4>& smoothed (const TapeEngine& e) noexcept { return e.smoothed; }
    static const TransportGenerator& generator (const TapeEngine& e) noexcept { return e.generator; }
    static const std::array<TapeEngine::Channel, 2>& channels (const TapeEngine& e) noexcept { return e.channels; }
    static const TapeEngine::Channel& channel (const TapeEngine& e, int index) noexcept
    {
        return e.channels[static_cast<std::size_t> (index)];
    }

    // The per-sample control curves of the last sub-block.
    static const Curve& inputGainCurve (const TapeEngine& e) noexcept { return e.inputGainCurve; }
    static const Curve& outputGainCurve (const TapeEngine& e) noexcept { return e.outputGainCurve; }
    static const Curve& driveCurve (const TapeEngine& e) noexcept { return e.driveCurve; }
    static const Curve& modulationCurve (const TapeEngine& e) noexcept { return e.modulationCurve; }

    // Overwrites one coefficient of a channel's HF play shelf and the saturation exponent with values
    // no design gives, so that a test can see whether the next update redesigned.
    static void markDesign (TapeEngine& e, double shelfCoefficient, float exponent) noexcept
    {
        e.channels[1].hfPlayShelf.b0 = shelfCoefficient;
        e.design.saturation.exponent = exponent;
    }

    // Makes the design for the current parameters, then replaces the reproduce head's four sections
    // (low cut, bump, dip, high cut) by pass-through ones in it and in both channels, so that a test
    // sees the chain without the head's response. Holds until a slow parameter moves.
    static void passThroughHead (TapeEngine& e) noexcept
    {
        e.updateCoefficients();
        const Biquad through;
        auto& f = e.design.filters;
        for (Biquad* b : { &f.lowCut, &f.headBump, &f.bumpDip, &f.highCut })
            *b = through;
        for (auto& ch : e.channels)
            for (Biquad* b : { &ch.lowCut, &ch.headBump, &ch.bumpDip, &ch.highCut })
                b->setCoefficients (through);
    }

    // The steps of `process`, one at a time.
    static void updateCoefficients (TapeEngine& e) noexcept { e.updateCoefficients(); }
    static void computeControlSignals (TapeEngine& e, int count) noexcept { e.computeControlSignals (count); }
    static void processChannel (TapeEngine& e, int index, float* samples, int count) noexcept
    {
        const auto c = static_cast<std::size_t> (index);
        e.processChannel (e.channels[c], samples, count, c);
    }
    // Runs the steps of `process` by hand on a stereo pair, one sub-block of each of `lengths` after
    // another, so that a test can hold `process`'s own cutting against it.
    static void processInSubBlocks (TapeEngine& e, float* left, float* right, std::initializer_list<int> lengths) noexcept
    {
        for (const int length : lengths)
        {
            updateCoefficients (e);
            computeControlSignals (e, length);
            processChannel (e, 0, left, length);
            processChannel (e, 1, right, length);
            left += length;
            right += length;
        }
    }
    static double runReproduce (TapeEngine& e, int index, float* samples, int count, float& peak) noexcept
    {
        return e.runReproduce (e.channels[static_cast<std::size_t> (index)], samples, count, peak);
    }

    // The saturation law for one driven sample `o` at record drive `drive`, through the engine's loop.
    static float saturate (const TapeEngine& e, float o, float drive) noexcept
    {
        float sample = o;
        kernels::saturation (e.simd, &sample, &drive, 1, e.design.saturation, kernels::factorShift (e.rate.factor()));
        return sample;
    }
};
} // namespace tw
