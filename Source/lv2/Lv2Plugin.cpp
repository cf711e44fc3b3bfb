// The native LV2 plug-in: tw::TapeEngine behind the plain LV2 C interface, in a stereo and a mono
// variant. It processes exactly as the VST3 processor does (the same parameter snapping, the same
// engine preparation, the same latency-aligned bypass, denormals flushed for the call), so the two
// formats give the same samples for the same input, settings and block sizes.
//
// Real time: instantiate and activate allocate; run never does, nor locks or waits. Blocks of any
// length are processed in fixed pieces through a scratch buffer of the instance, which also makes
// any aliasing of the host's input and output buffers harmless.
#include "shared/LatencyBypass.h"
#include "FlushDenormals.h"
#include "Lv2Layout.h"
#include "shared/ParameterTable.h"
#include "engine/TapeEngine.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
using namespace tw;

// A port value as the plug-in holds it. A switch is on above zero, as lv2:toggled defines it; every
// other parameter is snapped to its grid and range as the VST3 plug-in snaps it.
float portValue (const ParameterInfo& p, float value) noexcept
{
    if (p.kind == ParameterKind::toggle)
        return value > 0.0f ? 1.0f : 0.0f;
    return snapToGrid (p, value);
}

float levelDb (double energy, std::uint32_t samples) noexcept
{
    const double rms = std::sqrt (energy / static_cast<double> (samples));
    const double db = rms > 0.0 ? 20.0 * std::log10 (rms) : static_cast<double> (lv2::kMeterFloorDb);
    return static_cast<float> (
        std::clamp (db, static_cast<double> (lv2::kMeterFloorDb), static_cast<double> (lv2::kMeterCeilingDb)));
}

class Instance
{
public:
    Instance (const lv2::Variant& v, double rate) : variant (v), sampleRate (rate)
    {
        engine.prepare (sampleRate);
        bypass.prepare (sampleRate);
    }

    void connect (std::uint32_t port, void* data) noexcept
    {
        if (port < kNumParameters)
            controls[port] = static_cast<const float*> (data);
        else if (port == lv2::kEnabled)
            enabledPort = static_cast<const float*> (data);
        else if (port == lv2::kLatency)
            latencyPort = static_cast<float*> (data);
        else if (port == lv2::kRecordMeter)
            recordMeterPort = static_cast<float*> (data);
        else if (port == lv2::kOutputMeter)
            outputMeterPort = static_cast<float*> (data);
        else if (port == lv2::oversamplingPort (variant))
            oversamplingPort = static_cast<const float*> (data);
        else if (port == lv2::offlineOversamplingPort (variant))
            offlineOversamplingPort = static_cast<const float*> (data);
        else if (port == lv2::freeWheelPort (variant))
            freeWheelPort = static_cast<const float*> (data);
        else if (port < lv2::oversamplingPort (variant))
        {
            const auto audio = static_cast<int> (port - lv2::kFirstAudioPort);
            if (audio < variant.channels)
                inputs[static_cast<std::size_t> (audio)] = static_cast<const float*> (data);
            else
                outputs[static_cast<std::size_t> (audio - variant.channels)] = static_cast<float*> (data);
        }
    }

    // As the VST3 processor's prepareToPlay: a freshly prepared engine and bypass. The control ports
    // may not be connected yet, so the first run reads them and starts the engine on them (gains at
    // their targets), as the VST3 processor starts on its parameters, and the first run with samples
    // starts in the bypass state of the `enabled` port, without a fade.
    void activate()
    {
        engine.prepare (sampleRate);
        bypass.prepare (sampleRate);
        startPending = true;
    }

    void run (std::uint32_t sampleCount) noexcept
    {
        const lv2::ScopedFlushDenormals flushDenormals;

        readControls();
        engine.params = toTapeParams (values);
        engine.setOversampling (lv2::oversamplingFromPorts (realtimeValue, offlineValue).forBlock (freeWheeling));
        if (startPending)
        {
            engine.reset();
            startPending = false;
        }

        if (latencyPort != nullptr)
            *latencyPort = static_cast<float> (bypass.latencySamples());

        if (sampleCount > 0 && audioConnected())
            process (sampleCount);

        if (recordMeterPort != nullptr)
            *recordMeterPort = recordMeterDb;
        if (outputMeterPort != nullptr)
            *outputMeterPort = outputMeterDb;
    }

private:
    // The engine's sub-block and the bypass's piece both divide it, so the engine cuts a long block
    // exactly where it would in one call, and each piece is a single engine call (whose energies the
    // meters sum).
    static constexpr int pieceLength = 4 * TapeEngine::maxSubBlock;

    // A value that is no number keeps the last good one (the default before any), so a host's NaN or
    // infinity never reaches the engine.
    void readControls() noexcept
    {
        for (std::size_t i = 0; i < kNumParameters; ++i)
            if (controls[i] != nullptr && std::isfinite (*controls[i]))
                values[i] = portValue (kParameters[i], *controls[i]);
        if (enabledPort != nullptr && std::isfinite (*enabledPort))
            bypassed = ! (*enabledPort > 0.0f);
        const auto heldOr = [] (const float* port, float held) {
            return port != nullptr && std::isfinite (*port) ? *port : held;
        };
        realtimeValue = heldOr (oversamplingPort, realtimeValue);
        offlineValue = heldOr (offlineOversamplingPort, offlineValue);
        if (freeWheelPort != nullptr && std::isfinite (*freeWheelPort))
            freeWheeling = *freeWheelPort > 0.0f;
    }

    bool audioConnected() const noexcept
    {
        for (int c = 0; c < variant.channels; ++c)
            if (inputs[static_cast<std::size_t> (c)] == nullptr || outputs[static_cast<std::size_t> (c)] == nullptr)
                return false;
        return true;
    }

    void process (std::uint32_t sampleCount) noexcept
    {
        const auto channelCount = static_cast<std::size_t> (variant.channels);
        std::array<double, 2> recordEnergy {}, outputEnergy {};

        for (std::uint64_t start = 0; start < sampleCount; start += pieceLength)
        {
            const auto length = static_cast<std::uint32_t> (std::min<std::uint64_t> (sampleCount - start, pieceLength));
            std::array<float*, 2> channels {};
            for (std::size_t c = 0; c < channelCount; ++c)
            {
                channels[c] = scratch[c].data();
                std::memcpy (channels[c], inputs[c] + start, sizeof (float) * length);
            }

            bypass.process (engine, channels.data(), variant.channels, static_cast<int> (length), bypassed);

            for (std::size_t c = 0; c < channelCount; ++c)
            {
                std::memcpy (outputs[c] + start, channels[c], sizeof (float) * length);
                recordEnergy[c] += engine.recordEnergy[c];
                outputEnergy[c] += engine.outputEnergy[c];
            }
        }

        // The louder channel, as the engine's own block meters.
        const double record = channelCount == 2 ? std::max (recordEnergy[0], recordEnergy[1]) : recordEnergy[0];
        const double output = channelCount == 2 ? std::max (outputEnergy[0], outputEnergy[1]) : outputEnergy[0];
        recordMeterDb = levelDb (record, sampleCount);
        outputMeterDb = levelDb (output, sampleCount);
    }

    const lv2::Variant& variant;
    const double sampleRate;

    TapeEngine engine;
    LatencyBypass bypass;
    ParameterValues values = defaultParameterValues();
    bool bypassed = false;
    bool startPending = true;
    // The oversampling ports' last good values and the freewheeling flag.
    float realtimeValue = 0.0f, offlineValue = 0.0f;
    bool freeWheeling = false;
    float recordMeterDb = lv2::kMeterFloorDb, outputMeterDb = lv2::kMeterFloorDb;

    std::array<const float*, kNumParameters> controls {};
    const float* enabledPort = nullptr;
    float* latencyPort = nullptr;
    float* recordMeterPort = nullptr;
    float* outputMeterPort = nullptr;
    const float* oversamplingPort = nullptr;
    const float* offlineOversamplingPort = nullptr;
    const float* freeWheelPort = nullptr;
    std::array<const float*, 2> inputs {};
    std::array<float*, 2> outputs {};

    std::array<std::array<float, pieceLength>, 2> scratch {};
};

template <const lv2::Variant& variant>
LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
{
    if (! lv2::isUsableRate (rate))
        return nullptr;
    try
    {
        return new Instance (variant, rate);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void connectPort (LV2_Handle instance, std::uint32_t port, void* data)
{
    static_cast<Instance*> (instance)->connect (port, data);
}

void activate (LV2_Handle instance)
{
    static_cast<Instance*> (instance)->activate();
}

void run (LV2_Handle instance, std::uint32_t sampleCount)
{
    static_cast<Instance*> (instance)->run (sampleCount);
}

void deactivate (LV2_Handle) {}

void cleanup (LV2_Handle instance)
{
    delete static_cast<Instance*> (instance);
}

const void* extensionData (const char*)
{
    return nullptr;
}

const LV2_Descriptor descriptors[] = {
    { lv2::kStereo.uri, instantiate<lv2::kStereo>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { lv2::kMono.uri, instantiate<lv2::kMono>, connectPort, activate, run, deactivate, cleanup, extensionData },
};
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    return index < std::size (descriptors) ? &descriptors[index] : nullptr;
}
