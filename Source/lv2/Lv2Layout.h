// What an LV2 host sees of VARNELO, beyond the parameter table: the two plug-ins of the bundle, their
// port order and the figures of the ports that are not parameters. The plug-in library and the
// build-time Turtle generator both read it, so a port index or a URI is written down once.
// No plug-in framework: plain C++ on the parameter table and the engine's interface.
#pragma once

#include "shared/OversamplingSettings.h"
#include "shared/ParameterTable.h"
#include "engine/TapeEngine.h"

#include <cstdint>

namespace tw::lv2
{
// One bundle, two plug-ins: the stereo one under the URI the plug-in has always had, the mono one
// beside it.
struct Variant
{
    const char* uri;
    const char* name;
    int channels;
};

inline constexpr Variant kStereo { "https://pellam-audio.com/plugins/varnelo", "VARNELO", 2 };
inline constexpr Variant kMono { "https://pellam-audio.com/plugins/varnelo#mono", "VARNELO Mono", 1 };
inline constexpr Variant kVariants[] = { kStereo, kMono };

inline constexpr const char* kBinaryName = "VARNELO.so";

// Port indices. The thirteen parameters come first, at their table positions, so that a port's index
// is its parameter's index in both plug-ins; the audio ports come last.
enum Port : std::uint32_t
{
    kEnabled = kNumParameters, // lv2:enabled: host bypass (0 = bypassed)
    kLatency,                  // output: the latency in samples at the instance's rate
    kRecordMeter,              // output: record level, dBFS RMS of the block
    kOutputMeter,              // output: output level, dBFS RMS of the block
    kFirstAudioPort
};

// Audio ports in index order from kFirstAudioPort: the inputs, then the outputs.
struct AudioPort
{
    const char* symbol;
    const char* name;
};

inline constexpr AudioPort kStereoInputs[] = { { "in_l", "Left In" }, { "in_r", "Right In" } };
inline constexpr AudioPort kStereoOutputs[] = { { "out_l", "Left Out" }, { "out_r", "Right Out" } };
inline constexpr AudioPort kMonoInputs[] = { { "in", "In" } };
inline constexpr AudioPort kMonoOutputs[] = { { "out", "Out" } };

inline constexpr const AudioPort* audioInputs (const Variant& v) noexcept
{
    return v.channels == 2 ? kStereoInputs : kMonoInputs;
}
inline constexpr const AudioPort* audioOutputs (const Variant& v) noexcept
{
    return v.channels == 2 ? kStereoOutputs : kMonoOutputs;
}
inline constexpr std::uint32_t inputPort (int channel) noexcept
{
    return kFirstAudioPort + static_cast<std::uint32_t> (channel);
}
inline constexpr std::uint32_t outputPort (const Variant& v, int channel) noexcept
{
    return kFirstAudioPort + static_cast<std::uint32_t> (v.channels + channel);
}

// After the audio ports, appended so that every earlier port keeps its index: the oversampling for
// playback and for offline rendering (integer enumerations no host automates), and the host's
// freewheeling flag, which picks the offline one as the VST3's offline process mode does.
inline constexpr std::uint32_t oversamplingPort (const Variant& v) noexcept
{
    return kFirstAudioPort + static_cast<std::uint32_t> (2 * v.channels);
}
inline constexpr std::uint32_t offlineOversamplingPort (const Variant& v) noexcept
{
    return oversamplingPort (v) + 1;
}
inline constexpr std::uint32_t freeWheelPort (const Variant& v) noexcept
{
    return oversamplingPort (v) + 2;
}
inline constexpr std::uint32_t portCount (const Variant& v) noexcept
{
    return freeWheelPort (v) + 1;
}

// The settings from the two ports' values: the playback port holds an Oversampling's index, the
// offline port 0 for "same as playback" and 1 + the index otherwise; both rounded and clamped.
inline OversamplingSettings oversamplingFromPorts (float realtime, float offline) noexcept
{
    const auto nearest = [] (float value, int highest) {
        return value <= 0.0f ? 0 : (value >= static_cast<float> (highest) ? highest : static_cast<int> (value + 0.5f));
    };
    OversamplingSettings settings;
    settings.realtime = oversamplingOf (nearest (realtime, kNumOversamplings - 1));
    const int o = nearest (offline, kNumOversamplings);
    settings.offline = o == 0 ? OversamplingSettings::sameAsRealtime : o - 1;
    return settings;
}

// The rates the plug-in runs at, those the engine is tested at (8 kHz to 384 kHz). An instance at any
// other rate is refused: the host hears of it at instantiation rather than from the audio.
inline constexpr double kLowestRate = 8000.0;
inline constexpr double kHighestRate = 384000.0;
inline bool isUsableRate (double rate) noexcept
{
    return rate >= kLowestRate && rate <= kHighestRate;
}

// The meters' scale. Silence reads as the floor; the ceiling leaves room for the hottest record level
// (+24 dB input into +18 dB rec level) of a full-scale signal.
inline constexpr float kMeterFloorDb = -90.0f;
inline constexpr float kMeterCeilingDb = 48.0f;
} // namespace tw::lv2
