#include "engine/TapeEngine.h"

#include "Kernels.h"

#include <algorithm>
#include <cmath>

namespace tw
{
using namespace kernels;

//==============================================================================
int engineLatencySamples (double sampleRate) noexcept
{
    return baseDelayFor (sampleRate) + Oversampler::latency;
}

void TapeEngine::prepare (double fs)
{
    sampleRate = fs;
    prepareState (fs);
    reset();
}

void TapeEngine::reset() noexcept
{
    resetState (params);
}

void TapeEngine::setSimdLevel (SimdLevel level) noexcept
{
    simd = static_cast<int> (level) > static_cast<int> (widestSimdLevel()) ? widestSimdLevel() : level;
}

// Wow, flutter and drift of one generator over a sub-block whose phases and drift are in `track`, times
// the transport amount (a curve when `amounts` is given, else the constant `amount`). A sine whose depth
// is zero is not evaluated: its product would be a signed zero, which changes no sum it enters.
void TapeEngine::modulation (const TransportGenerator& g, const GeneratorTrack& track, int count, const float* amounts,
                             float amount, float* out) noexcept
{
    auto& w = work;
    const bool wow = g.wowDepth != 0.0f;
    const bool flutter = g.flutterDepth != 0.0f;
    if (wow)
        sineArray (track.wowPhases.data(), w.wowSines.data(), count, simd);
    if (flutter)
        sineArray (track.flutterPhases.data(), w.flutterSines.data(), count, simd);

    for (int i = 0; i < count; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const float sines = (flutter ? w.flutterSines[n] * g.flutterDepth : 0.0f)
                            + (wow ? w.wowSines[n] * g.wowDepth : 0.0f);
        out[i] = (amounts != nullptr ? amounts[i] : amount) * (g.driftDepth * track.drifts[n] + sines);
    }
}

void TapeEngine::computeControlSignals (int count) noexcept
{
    controlSignals (count, false);
}

// The smoothers and the shared generator, and when asked both channels' generators, in one loop.
void TapeEngine::controlSignals (int count, bool advanceChannels) noexcept
{
    const auto targets = controlTargets (params);
    if (count <= 0)
        return;

    auto& tracks = work.tracks;
    const float g = rate.gainSmoothing;
    float input = smoothed[inputGain], output = smoothed[outputGain];
    float drive = smoothed[recordDrive], amount = smoothed[transportAmount];
    // The transport amount's curve waits in the modulation curve until the sines are known.
    const auto smooth = [&] (int i) noexcept {
        const auto n = static_cast<size_t> (i);
        input += (targets[inputGain] - input) * g;
        output += (targets[outputGain] - output) * g;
        drive += (targets[recordDrive] - drive) * g;
        amount += (targets[transportAmount] - amount) * g;
        inputGainCurve[n] = input;
        outputGainCurve[n] = output;
        driveCurve[n] = drive;
        modulationCurve[n] = amount;
    };

    GeneratorRun shared (generator, tracks[0].wowPhases.data(), tracks[0].flutterPhases.data(), tracks[0].drifts.data());
    if (advanceChannels)
    {
        GeneratorRun left (channels[0].generator, tracks[1].wowPhases.data(), tracks[1].flutterPhases.data(),
                           tracks[1].drifts.data());
        GeneratorRun right (channels[1].generator, tracks[2].wowPhases.data(), tracks[2].flutterPhases.data(),
                            tracks[2].drifts.data());
        for (int i = 0; i < count; ++i)
        {
            smooth (i);
            shared.step (i);
            left.step (i);
            right.step (i);
        }
        left.finish();
        right.finish();
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            smooth (i);
            shared.step (i);
        }
    }
    shared.finish();
    smoothed = { input, output, drive, amount };

    modulation (generator, tracks[0], count, modulationCurve.data(), 0.0f, modulationCurve.data());
}

void TapeEngine::processChannel (Channel& ch, float* samples, int count, size_t channelIndex) noexcept
{
    runChain (*this, ch, samples, count, channelIndex);
}

double TapeEngine::runTransport (Channel& ch, float* samples, int count) noexcept
{
    return transport (ch, &ch == &channels[1] ? 1 : 0, samples, count, false);
}

// The transport section of one channel; `advanced` when controlSignals has already run its generator.
double TapeEngine::transport (Channel& ch, size_t index, float* samples, int count, bool advanced) noexcept
{
    auto& w = work;
    auto& track = w.tracks[1 + index];
    if (! advanced)
        ch.generator.advancePhases (count, track.wowPhases.data(), track.flutterPhases.data(), track.drifts.data());

    const auto& g = ch.generator;
    const bool ownModulation = g.wowDepth != 0.0f || g.flutterDepth != 0.0f || g.driftDepth != 0.0f;
    float* own = w.modulation.data();
    if (ownModulation)
        modulation (g, track, count, nullptr, smoothed[transportAmount], own);

    const TransportBlock positions { samples,
                                     inputGainCurve.data(),
                                     modulationCurve.data(),
                                     ownModulation ? own : nullptr,
                                     static_cast<float> (rate.restDelay),
                                     ch.writeIndex,
                                     ch.delayMask,
                                     count,
                                     w.written.data(),
                                     w.fractions.data(),
                                     w.readIndices.data() };
    transportPositions (simd, positions);
    // While a change of oversampling is under way, the incoming tape section reads at its own rest
    // delay, so that its output comes out at the same sample as the running one's.
    const bool second = changing();
    if (second)
    {
        auto incoming = positions;
        incoming.restDelay = static_cast<float> (incomingRate.restDelay);
        incoming.fractions = w.incomingFractions.data();
        incoming.readIndices = w.incomingReadIndices.data();
        transportPositions (simd, incoming);
    }

    // The one sequential part: each sample is written before its read, and a read reaches back no
    // further than the deepest modulation, so the four neighbours always lie in the written past.
    float* line = ch.delayLine.data();
    const int mask = ch.delayMask;
    int writeIndex = ch.writeIndex;
    const auto gather = [line, mask] (const int* readIndices, std::array<std::array<float, maxSubBlock>, 4>& nb,
                                      size_t n) noexcept {
        const int h = readIndices[n];
        nb[0][n] = line[(h - 1) & mask];
        nb[1][n] = line[h & mask];
        nb[2][n] = line[(h + 1) & mask];
        nb[3][n] = line[(h + 2) & mask];
    };
    for (int i = 0; i < count; ++i)
    {
        const auto n = static_cast<size_t> (i);
        line[writeIndex] = w.written[n];
        gather (w.readIndices.data(), w.neighbours, n);
        if (second)
            gather (w.incomingReadIndices.data(), w.incomingNeighbours, n);
        writeIndex = (writeIndex + 1) & mask;
    }
    ch.writeIndex = writeIndex;

    if (second)
    {
        const auto& nb = w.incomingNeighbours;
        const InterpolationBlock interpolation { { nb[0].data(), nb[1].data(), nb[2].data(), nb[3].data() },
                                                 w.incomingFractions.data(),
                                                 driveCurve.data(),
                                                 incomingReading (index),
                                                 count };
        transportInterpolation (simd, interpolation);
    }
    const auto& nb = w.neighbours;
    const InterpolationBlock interpolation {
        { nb[0].data(), nb[1].data(), nb[2].data(), nb[3].data() }, w.fractions.data(), driveCurve.data(), samples, count
    };
    return transportInterpolation (simd, interpolation);
}

// The tape section for one channel, or two side by side. A single channel takes lane 0 and leaves lane
// 1 to an idle section fed with silence, so that it runs exactly the arithmetic it runs in a pair.
void TapeEngine::runTapeLanes (Channel& firstChannel, Channel* secondChannel, float* firstSamples, float* secondSamples,
                               int count, bool incoming) noexcept
{
    if (count <= 0)
        return;

    const auto sectionOf = [incoming] (Channel& ch) -> TapeState& { return incoming ? ch.incoming : ch; };
    const RateConstants& tapeRate = incoming ? incomingRate : rate;
    const TapeDesign& tapeDesign = incoming ? incomingDesign : design;
    TapeState& first = sectionOf (firstChannel);
    TapeState* second = secondChannel != nullptr ? &sectionOf (*secondChannel) : nullptr;
    const int factor = tapeRate.factor();
    TapeState idle;
    float* firstOver = first.oversampler.up (firstChannel.oversampled, firstSamples, count, simd);
    float* secondOver = work.idleOver.data();
    if (second != nullptr)
        secondOver = second->oversampler.up (secondChannel->oversampled, secondSamples, count, simd);
    else
        std::fill (secondOver, secondOver + factor * count, 0.0f);

    TapeLanes lanes { { firstOver, secondOver }, { &first, second != nullptr ? second : &idle }, factorShift (factor) };
    const float width = tapeDesign.hysteresis.width;
    const HysteresisConstants hysteresis { { model::hysteronWidths[0] * width, model::hysteronWidths[1] * width,
                                             model::hysteronWidths[2] * width },
                                           tapeDesign.hysteresis.mix,
                                           tapeRate.hysteresisRelax };
    const SaturationLaw& law = tapeDesign.saturation;
    const bool bySteps = saturatesBySteps (tapeRate.oversampling);
    const auto saturate = [this, &law, &lanes, bySteps] (TapeState& tape, float* over, const float* drive, int begin,
                                                         int length) {
        if (bySteps)
            saturationSteps (simd, over, drive, length, law, lanes.factorShift, tape.saturationPrevious, begin == 0);
        else
            saturation (simd, over, drive, length, law, lanes.factorShift);
    };

    // Chunk by chunk: emphasis of chunk c alongside de-emphasis of chunk c - 1, then saturation of c.
    const int overCount = factor * count;
    int playBegin = 0, playEnd = 0;
    for (int begin = 0; begin < overCount; begin += kTapeChunk)
    {
        const int end = std::min (begin + kTapeChunk, overCount);
        tapeRecursions (simd, lanes, playBegin, playEnd, begin, end, driveCurve.data(), hysteresis);
        const float* drive = driveCurve.data() + begin / factor;
        saturate (first, firstOver + begin, drive, begin, end - begin);
        if (second != nullptr)
            saturate (*second, secondOver + begin, drive, begin, end - begin);
        playBegin = begin;
        playEnd = end;
    }
    tapeRecursions (simd, lanes, playBegin, playEnd, overCount, overCount, driveCurve.data(), hysteresis);

    first.oversampler.down (firstChannel.oversampled, firstSamples, count, simd);
    if (second != nullptr)
        second->oversampler.down (secondChannel->oversampled, secondSamples, count, simd);
}

// The running tape sections, and while a change of oversampling is under way the incoming ones on the
// second reading, crossfaded in.
void TapeEngine::runTape (Channel& ch, float* samples, int count) noexcept
{
    runTapeLanes (ch, nullptr, samples, nullptr, count, false);
    if (changing())
    {
        float* incoming = incomingReading (&ch == &channels[1] ? 1 : 0);
        runTapeLanes (ch, nullptr, incoming, nullptr, count, true);
        crossfadeTape (samples, incoming, count);
    }
}

void TapeEngine::runTapePair (float* left, float* right, int count) noexcept
{
    runTapeLanes (channels[0], &channels[1], left, right, count, false);
    if (changing())
    {
        float* incomingLeft = incomingReading (0);
        float* incomingRight = incomingReading (1);
        runTapeLanes (channels[0], &channels[1], incomingLeft, incomingRight, count, true);
        crossfadeTape (left, incomingLeft, count);
        crossfadeTape (right, incomingRight, count);
    }
}

double TapeEngine::runReproduce (Channel& ch, float* samples, int count, float& peak) noexcept
{
    if (count <= 0)
        return 0.0;
    Channel idle;
    float* silence = work.idleSamples.data();
    std::fill (silence, silence + count, 0.0f);
    ReproduceLanes lanes { { samples, silence }, { &ch, &idle }, false };
    const ReproduceConstants constants { outputGainCurve.data(), design.hissAmplitude, rate.dcBlockerPole, params.hiss };
    double energy[2];
    float peaks[2];
    reproduction (simd, lanes, count, constants, energy, peaks);
    peak = std::max (peak, peaks[0]);
    return energy[0];
}

void TapeEngine::runReproducePair (float* left, float* right, int count, float& peak, double& leftEnergy,
                                   double& rightEnergy) noexcept
{
    if (count <= 0)
        return;
    ReproduceLanes lanes { { left, right }, { &channels[0], &channels[1] }, true };
    const ReproduceConstants constants { outputGainCurve.data(), design.hissAmplitude, rate.dcBlockerPole, params.hiss };
    double energy[2];
    float peaks[2];
    reproduction (simd, lanes, count, constants, energy, peaks);
    leftEnergy += energy[0];
    rightEnergy += energy[1];
    peak = std::max (std::max (peak, peaks[0]), peaks[1]);
}

void TapeEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    processCall (params, *this, numChannels, numSamples, [this, channelData] (int start, int length, int nc) noexcept {
        if (nc == 2)
        {
            // The same chain as two processChannel calls, with the two channels' generators advanced
            // alongside the shared one and their filters side by side.
            controlSignals (length, true);
            float* left = channelData[0] + start;
            float* right = channelData[1] + start;
            recordEnergy[0] += transport (channels[0], 0, left, length, true);
            recordEnergy[1] += transport (channels[1], 1, right, length, true);
            runTapePair (left, right, length);
            runReproducePair (left, right, length, blockPeak, outputEnergy[0], outputEnergy[1]);
        }
        else
        {
            computeControlSignals (length);
            if (nc == 1)
                processChannel (channels[0], channelData[0] + start, length, 0);
        }
    });
}

} // namespace tw
