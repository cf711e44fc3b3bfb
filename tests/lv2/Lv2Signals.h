// Test signals and the reference the LV2 plug-in is held against: the engine and the latency-aligned
// bypass run in-process exactly as the VST3 processor runs them (whole host blocks, denormals flushed).
#pragma once

#include "FlushDenormals.h"
#include "shared/LatencyBypass.h"
#include "shared/ParameterTable.h"
#include "engine/TapeEngine.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace lv2test
{
using Audio = std::vector<std::vector<float>>; // planar

// White noise at -12 dBFS RMS-ish, a different sequence per channel.
inline Audio noise (int channels, double rate, double seconds, std::uint32_t seed = 12345u)
{
    const auto frames = static_cast<std::size_t> (seconds * rate);
    Audio audio (static_cast<std::size_t> (channels), std::vector<float> (frames));
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < frames; ++i)
        for (auto& channel : audio)
            channel[i] = 0.5f * tw::nextRandom (state);
    return audio;
}

// A sine per channel (220 Hz and 330 Hz) with a loud burst in the middle that drives the tape hard.
inline Audio sines (int channels, double rate, double seconds, double frequency = 220.0)
{
    const auto frames = static_cast<std::size_t> (seconds * rate);
    Audio audio (static_cast<std::size_t> (channels), std::vector<float> (frames));
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double level = (t > 0.25 && t < 0.32) ? 1.5 : 0.3;
        for (std::size_t c = 0; c < audio.size(); ++c)
            audio[c][i] = static_cast<float> (
                level * std::sin (6.283185307179586 * frequency * (1.0 + 0.5 * static_cast<double> (c)) * t));
    }
    return audio;
}

// The host's block sizes: ragged, with a zero, single samples and blocks longer than the engine's.
inline const std::vector<std::uint32_t> kRaggedBlocks { 1, 7, 64, 511, 0, 1024, 3000, 13, 4096, 256, 2, 8192, 777, 1500 };

using tw::lv2::ScopedFlushDenormals;

// The VST3 processor's path in-process (prepareToPlay, then render): prepared with the values, then
// for every host block the values' snapshot and LatencyBypass::process on the whole block.
class Reference
{
public:
    Reference (double rate, const tw::ParameterValues& values)
    {
        engine = std::make_unique<tw::TapeEngine>();
        engine->prepare (rate);
        engine->params = tw::toTapeParams (values);
        engine->reset();
        bypass.prepare (rate);
    }

    void process (Audio& audio, std::size_t offset, int frames, const tw::ParameterValues& values, bool bypassed)
    {
        const ScopedFlushDenormals flush;
        float* channels[2] = { audio[0].data() + offset, audio.size() > 1 ? audio[1].data() + offset : nullptr };
        engine->params = tw::toTapeParams (values);
        bypass.process (*engine, channels, static_cast<int> (audio.size()), frames, bypassed);
    }

    std::unique_ptr<tw::TapeEngine> engine;
    tw::LatencyBypass bypass;
};

// Index and count of the samples where two signals differ (bit for bit).
struct Difference
{
    long first = -1;
    long count = 0;
};

inline Difference compare (const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (! (a[i] == b[i] || (std::isnan (a[i]) && std::isnan (b[i]))) && d.count++ == 0)
            d.first = static_cast<long> (i);
    if (a.size() != b.size())
        d.count += 1;
    return d;
}
} // namespace lv2test
