/*
 * Turns the energies summed over a process call into RMS readings, keeping the louder channel's.
 */
#include "EngineState.h"

#include <cmath>

namespace tw
{

void ProcessMeters::finish (float peak, int numChannels, int numSamples) noexcept
{
    lastRecordRms = 0.0f;
    lastOutputRms = 0.0f;
    lastPeak = peak;
    if (std::clamp (numChannels, 0, 2) == 0)
        return;

    const auto rms = [numSamples] (double energy) noexcept {
        const float v = static_cast<float> (std::sqrt (energy / numSamples));
        // A NaN fails the comparison, so it reads as 0 and cannot reach the std::max calls below.
        return v > 0.0f ? v : 0.0f;
    };
    float r = rms (recordEnergy[0]);
    float o = rms (outputEnergy[0]);
    if (numChannels != 1)
    {
        r = std::max (rms (recordEnergy[1]), r);
        o = std::max (rms (outputEnergy[1]), o);
    }
    lastRecordRms = r;
    lastOutputRms = o;
}

} // namespace tw
