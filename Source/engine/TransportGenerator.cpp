/*
 * Sets up and rewinds a generator; the per-sample work is left to GeneratorRun, whose finish()
 * stores the advanced state back.
 */
#include "TransportGenerator.h"

#include <cmath>

namespace tw
{

void TransportGenerator::prepare (double rate, std::uint32_t seed) noexcept
{
    sampleRate = rate;
    rngState = seed;
    // One-pole coefficient: at 48000 Hz the time constant spans 12000 samples, giving about
    // 0.000083 per step.
    driftSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (driftSmoothingSeconds * rate)));
    reset();
}

void TransportGenerator::reset() noexcept
{
    phases = { 0.0, flutterStartPhase };
    drift = 0.0f;
    driftTarget = 0.0f;
    // Zero makes the next step draw a fresh target at once; rngState is not rewound.
    holdCounter = 0;
}

void TransportGenerator::advancePhases (int count, double* wowPhases, double* flutterPhases, float* drifts) noexcept
{
    GeneratorRun run (*this, wowPhases, flutterPhases, drifts);
    for (int i = 0; i < count; ++i)
        run.step (i);
    run.finish();
}

} // namespace tw
