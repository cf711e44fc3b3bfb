// The tape machine's signal processing, as the plug-in, the LV2 plug-in and the tools use it: prepare
// for a sample rate, hand over the parameters, process blocks, read the meters.
//
// Nothing of the framework (JUCE) anywhere in the engine, only the C++ standard library and the
// compiler's x86 intrinsics, so that it can be built, tested and benchmarked on its own. It needs
// x86-64 and GCC or Clang: the processing loops use SSE2 (every x86-64 processor has it) and an AVX2
// with FMA copy chosen at run time (Kernels.cpp).
//
// The parts, each in its own file: the design step from parameters to coefficients (TapeDesign), the
// filters (Biquad), the oversampler (Oversampler), the transport generator (TransportGenerator), a
// channel's state (ChannelState), the state between blocks with its preparation, block cutting and
// meters (EngineState), the vector operation sets (SimdOps) and the loops over them (KernelLoops.inl,
// dispatched by Kernels).
#pragma once

#include "ChannelState.h"
#include "EngineState.h"
#include "Oversampler.h"
#include "TapeDesign.h"
#include "TransportGenerator.h"
#include "VectorMath.h"

#include <array>
#include <cstddef>

namespace tw
{

// The meters of the last process call are those of ProcessMeters; the state between calls is
// EngineState's.
class TapeEngine : public ProcessMeters, private EngineState<ChannelState>
{
public:
    using EngineState::maxSubBlock;

    using Channel = ChannelState;

    // Indices of the smoothed controls, in the order of controlTargets.
    enum Smoothed
    {
        inputGain = 0,
        outputGain = 1,
        recordDrive = 2,
        transportAmount = 3
    };

    TapeEngine() = default;

    void prepare (double sampleRate); // allocates
    void reset() noexcept;

    // Up to two channels; channels beyond the second pass through untouched. Long blocks run in
    // sub-blocks of maxSubBlock. Allocates nothing, locks nothing.
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;

    // The oversampling of the tape section, a setting rather than a parameter. Set before prepare, it
    // takes effect there; while audio runs, the next process call starts the new oversampling's tape
    // section beside the running one, lets it settle unheard and crossfades to it (5 ms in all, at twice
    // the tape section's cost). A host rate above 48 kHz may run a lower one (effectiveOversampling).
    // The latency is the same in every oversampling. Allocates nothing.
    using EngineState::setOversampling;
    Oversampling oversampling() const noexcept { return requestedOversampling; }
    // The oversampling running now: the one asked for as it takes effect at the rate, once a change is
    // through.
    Oversampling runningOversampling() const noexcept { return rate.oversampling; }

    // Chooses the instruction set of the processing loops; a level the processor lacks falls back to the
    // widest it has. Results of the two levels agree to rounding, each is reproducible on its own.
    void setSimdLevel (SimdLevel level) noexcept;
    SimdLevel simdLevel() const noexcept { return simd; }

    // The rate the engine was prepared for.
    double sampleRate = 48000.0;

    // The parameters the next block runs with.
    TapeParams params;

private:
    // The tests' view of the sections and the state (tests/engine/TapeEngineTestAccess.h).
    friend class TapeEngineTestAccess;
    // The state runs a channel's chain through the sections below.
    friend struct EngineState<ChannelState>;

    // Intermediate results of one sub-block's vector passes, fixed in size so that nothing is allocated
    // while audio runs; nothing in them carries from one sub-block to the next. A track holds one
    // transport generator's phases and drift for every sample.
    struct GeneratorTrack
    {
        std::array<double, maxSubBlock> wowPhases {}, flutterPhases {};
        std::array<float, maxSubBlock> drifts {};
    };

    struct Workspace
    {
        std::array<GeneratorTrack, 3> tracks {}; // the shared generator's, then each channel's
        std::array<float, maxSubBlock> wowSines {}, flutterSines {}, modulation {};
        std::array<float, maxSubBlock> written {}, fractions {};
        std::array<int, maxSubBlock> readIndices {};
        std::array<std::array<float, maxSubBlock>, 4> neighbours {};
        // The same for the second reading at the incoming rest delay while a change of oversampling runs.
        std::array<float, maxSubBlock> incomingFractions {};
        std::array<int, maxSubBlock> incomingReadIndices {};
        std::array<std::array<float, maxSubBlock>, 4> incomingNeighbours {};
        std::array<float, Oversampler::maxFactor * maxSubBlock> idleOver {}; // the silent second lane of a single channel
        std::array<float, maxSubBlock> idleSamples {};
    };

    void updateCoefficients() noexcept { EngineState::updateCoefficients (params); }
    void computeControlSignals (int count) noexcept;
    void controlSignals (int count, bool advanceChannels) noexcept;
    void modulation (const TransportGenerator& g, const GeneratorTrack& track, int count, const float* amounts,
                     float amount, float* out) noexcept;

    // One channel through the three sections of the chain, as a mono block runs it.
    void processChannel (Channel& channel, float* samples, int count, std::size_t channelIndex) noexcept;

    // The three sections, in the order processChannel runs them. The transport section returns the
    // record energy, the reproduce section the output energy and raises `peak`.
    double runTransport (Channel& channel, float* samples, int count) noexcept;
    double transport (Channel& channel, std::size_t index, float* samples, int count, bool advanced) noexcept;
    void runTape (Channel& channel, float* samples, int count) noexcept;
    double runReproduce (Channel& channel, float* samples, int count, float& peak) noexcept;

    // Both channels side by side, as `process` runs a stereo sub-block: the same arithmetic per channel
    // as runTape and runReproduce, with the recursive filters of the two channels sharing registers.
    // runTapeLanes runs the channels' running tape sections, or while a change of oversampling is under
    // way and `incoming` is set their incoming ones.
    void runTapeLanes (Channel& first, Channel* second, float* firstSamples, float* secondSamples, int count,
                       bool incoming) noexcept;
    void runTapePair (float* left, float* right, int count) noexcept;
    void runReproducePair (float* left, float* right, int count, float& peak, double& leftEnergy,
                           double& rightEnergy) noexcept;

    SimdLevel simd = widestSimdLevel();
    Workspace work;
};

// Latency that the whole engine adds at a sample rate, in every oversampling: the delay line's rest
// position plus the 4x oversampler (the stages above 4x take their delay from the rest position).
int engineLatencySamples (double sampleRate) noexcept;

} // namespace tw
