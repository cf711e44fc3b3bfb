// Wow, flutter and random drift of the tape transport: the generator the shared modulation and each
// channel's own run, and the random sequence behind the drift and the hiss.
#pragma once

#include "MathConstants.h"

#include <array>
#include <cstdint>

namespace tw
{

// xorshift32 step, then the state as a uniform value in -1 .. +1.
inline float nextRandom (std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<float> (x) * 4.656612873077393e-10f - 1.0f;
}

// Settings of one generator for the current parameters, from the design step (TapeDesign.h): the phase
// steps of wow and flutter and the three depths in samples.
struct GeneratorSettings
{
    std::array<double, 2> increments { 0.0, 0.0 };
    float wowDepth = 0.0f, flutterDepth = 0.0f, driftDepth = 0.0f;
};

// Wow, flutter and random drift: the shared generator and each channel's own run this same process.
struct TransportGenerator
{
    // The drift is a random target held for this long, then a new one; the drift follows it through a
    // one-pole of this time constant, slow enough to be heard as pitch wander rather than as flutter.
    static constexpr double driftHoldSeconds = 0.35;
    static constexpr double driftSmoothingSeconds = 0.25;
    // Wow and flutter start a third of a turn or so apart, so that their peaks do not coincide.
    static constexpr double flutterStartPhase = 1.3;

    double sampleRate = 48000.0;
    std::array<double, 2> phases { 0.0, flutterStartPhase }; // wow, flutter (radians)
    std::array<double, 2> increments { 0.0, 0.0 };
    float wowDepth = 0.0f, flutterDepth = 0.0f, driftDepth = 0.0f; // samples
    float drift = 0.0f, driftTarget = 0.0f, driftSmoothing = 0.0f;
    int holdCounter = 0;
    std::uint32_t rngState = 0;

    void prepare (double rate, std::uint32_t seed) noexcept;
    void reset() noexcept;

    // Takes the phase steps and depths of a design.
    void apply (const GeneratorSettings& settings) noexcept
    {
        increments = settings.increments;
        wowDepth = settings.wowDepth;
        flutterDepth = settings.flutterDepth;
        driftDepth = settings.driftDepth;
    }

    // The drift target is held for this many samples.
    int holdLength() const noexcept { return static_cast<int> (sampleRate * driftHoldSeconds); }

    // Advances `count` samples, leaving the sines to the caller: the wow and flutter phases and the
    // drift of every sample go to the three arrays.
    void advancePhases (int count, double* wowPhases, double* flutterPhases, float* drifts) noexcept;
};

// One generator's state held in registers while a sub-block runs, with the arrays its per-sample
// phases and drift go to. Several run in one loop, so that their drift recursions (a subtract, a
// multiply and an add each, in the order the one-pole is defined) overlap instead of queueing.
struct GeneratorRun
{
    GeneratorRun (TransportGenerator& g, double* wowOut, double* flutterOut, float* driftOut) noexcept
        : generator (g), wowPhases (wowOut), flutterPhases (flutterOut), drifts (driftOut), wow (g.phases[0]),
          flutter (g.phases[1]), wowStep (g.increments[0]), flutterStep (g.increments[1]), drift (g.drift),
          target (g.driftTarget), smoothing (g.driftSmoothing), hold (g.holdCounter), holdLength (g.holdLength()),
          rng (g.rngState)
    {}

    void step (int i) noexcept
    {
        wow += wowStep;
        flutter += flutterStep;
        if (hold < 2)
        {
            target = nextRandom (rng);
            hold = holdLength;
        }
        else
        {
            --hold;
        }
        if (wow > math::twoPi)
            wow -= math::twoPi;
        if (flutter > math::twoPi)
            flutter -= math::twoPi;
        drift += (target - drift) * smoothing;
        wowPhases[i] = wow;
        flutterPhases[i] = flutter;
        drifts[i] = drift;
    }

    void finish() noexcept
    {
        generator.phases = { wow, flutter };
        generator.drift = drift;
        generator.driftTarget = target;
        generator.holdCounter = hold;
        generator.rngState = rng;
    }

    TransportGenerator& generator;
    double* wowPhases;
    double* flutterPhases;
    float* drifts;
    double wow, flutter, wowStep, flutterStep;
    float drift, target, smoothing;
    int hold, holdLength;
    std::uint32_t rng;
};

} // namespace tw
