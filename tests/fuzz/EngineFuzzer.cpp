// Coverage-guided fuzzing of the engine alone, as a host feeds it: arbitrary sample bytes, parameter
// snapshots anywhere in the table's ranges (both ends included), blocks of every size from 0 to past
// the longest sub-block many times over, one or two channels, either instruction set. The input:
//   byte 0   bit 0 stereo, bit 1 the AVX2 loops, bits 2-3 the sample rate;
//   byte 1   the number of host blocks (1 to 8), then per block two bytes of length (0 to 4100) and a
//            byte whose low bit says that a snapshot of thirteen bytes follows, one per parameter
//            (0 the range's minimum, 255 its maximum, on the parameter's grid), and whose bits 1-2 ask
//            for an oversampling before the block (0 none, then 4x, 8x, 16x), so that changes of
//            oversampling, under way or one after another, meet everything else;
//   the rest 32-bit floats, any bit patterns, that the channels' samples cycle through.
// For every input:
// - every output sample is finite and within the output limit, and the meters are finite;
// - the bad samples leave nothing behind: the engine agrees bit for bit, output and meters, with a
//   twin fed the same input with every sample that is no signal replaced by silence.
// Which samples are no signal depends on the smoothed input gain; samples in the band where that
// decides are tried by a third engine for the first invariant, and as FLT_MAX in the pair.
#include "FuzzRequire.h"
#include "engine/TapeEngine.h"
#include "shared/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr int kMaxBlocks = 8;
constexpr int kMaxBlockLength = 4100;
constexpr size_t kMaxSamples = 8192; // per channel and input, so that each run stays short
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

struct Block
{
    int length;
    bool hasSnapshot;
    tw::TapeParams params;
    int oversampling; // 0 none, else 1 + the index of the one asked for
};

float gainOf (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// Below `surelySignal` a sample is signal at every input gain, from `surelyNot` up it is none at any;
// the margins keep both clear of the float rounding of the product.
const float surelySignal = tw::model::signalCeiling / gainOf (tw::kParameters[tw::kInput].maximum) * 0.99f;
const float surelyNot = tw::model::signalCeiling / gainOf (tw::kParameters[tw::kInput].minimum) * 1.01f;

bool isSignal (float x)
{
    return std::fabs (x) < surelySignal;
}
bool isDecidedByGain (float x)
{
    return std::fabs (x) >= surelySignal && std::fabs (x) < surelyNot;
}

tw::TapeParams snapshotFrom (const std::uint8_t* bytes)
{
    tw::ParameterValues values {};
    for (size_t i = 0; i < tw::kNumParameters; ++i)
    {
        const auto& p = tw::kParameters[i];
        const float fraction = static_cast<float> (bytes[i]) / 255.0f;
        values[i] = tw::snapToGrid (p, p.minimum + (p.maximum - p.minimum) * fraction);
    }
    return tw::toTapeParams (values);
}

struct Run
{
    std::vector<std::vector<float>> channels;
    std::vector<float> meters;
};

Run render (double rate, tw::SimdLevel level, int numChannels, const std::vector<Block>& blocks,
            std::vector<std::vector<float>> channels)
{
    tw::TapeEngine engine;
    engine.setSimdLevel (level);
    engine.prepare (rate);
    Run run;
    size_t start = 0;
    for (const auto& block : blocks)
    {
        if (block.hasSnapshot)
            engine.params = block.params;
        if (block.oversampling > 0)
            engine.setOversampling (tw::oversamplingOf (block.oversampling - 1));
        float* data[2] = { channels[0].data() + start, channels[1].data() + start };
        engine.process (data, numChannels, block.length);
        run.meters.insert (run.meters.end(), { engine.lastRecordRms, engine.lastOutputRms, engine.lastPeak });
        start += static_cast<size_t> (block.length);
    }
    run.channels = std::move (channels);
    return run;
}

void requireFiniteAndLimited (const Run& run, int numChannels)
{
    for (int c = 0; c < numChannels; ++c)
        for (float y : run.channels[static_cast<size_t> (c)])
            fuzz::require (std::isfinite (y) && std::fabs (y) <= tw::model::outputLimit,
                           "every output sample finite and within the limit");
    for (float m : run.meters)
        fuzz::require (std::isfinite (m), "the meters finite");
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int numChannels = (data[0] & 1) != 0 ? 2 : 1;
    const auto level = (data[0] & 2) != 0 ? tw::SimdLevel::avx2 : tw::SimdLevel::sse2;
    const double rate = kRates[(data[0] >> 2) & 3];
    const int numBlocks = 1 + data[1] % kMaxBlocks;

    size_t at = 2, total = 0;
    std::vector<Block> blocks;
    for (int b = 0; b < numBlocks && at + 3 <= size; ++b)
    {
        Block block {};
        block.length = (data[at] | data[at + 1] << 8) % (kMaxBlockLength + 1);
        block.hasSnapshot = (data[at + 2] & 1) != 0;
        block.oversampling = (data[at + 2] >> 1) & 3;
        at += 3;
        if (block.hasSnapshot)
        {
            if (at + tw::kNumParameters > size)
                break;
            block.params = snapshotFrom (data + at);
            at += tw::kNumParameters;
        }
        block.length = static_cast<int> (std::min (static_cast<size_t> (block.length), kMaxSamples - total));
        total += static_cast<size_t> (block.length);
        blocks.push_back (block);
    }

    std::vector<float> pool;
    for (; at + 4 <= size; at += 4)
    {
        float x;
        std::memcpy (&x, data + at, 4);
        pool.push_back (x);
    }
    if (pool.empty())
        pool.push_back (std::numeric_limits<float>::max());

    // The raw input, the same with the gain-decided samples as FLT_MAX, and the twin's silence.
    std::vector<std::vector<float>> raw (2, std::vector<float> (total)), fed = raw, twin = raw;
    bool anyDecidedByGain = false;
    for (size_t i = 0; i < total; ++i)
        for (size_t c = 0; c < 2; ++c)
        {
            const float x = pool[(2 * i + c) % pool.size()];
            raw[c][i] = x;
            anyDecidedByGain = anyDecidedByGain || isDecidedByGain (x);
            fed[c][i] = isDecidedByGain (x) ? std::numeric_limits<float>::max() : x;
            twin[c][i] = isSignal (x) ? x : 0.0f;
        }

    if (anyDecidedByGain)
        requireFiniteAndLimited (render (rate, level, numChannels, blocks, raw), numChannels);
    const auto poisoned = render (rate, level, numChannels, blocks, fed);
    const auto clean = render (rate, level, numChannels, blocks, twin);
    requireFiniteAndLimited (poisoned, numChannels);
    for (int c = 0; c < numChannels; ++c)
        fuzz::require (sameBits (poisoned.channels[static_cast<size_t> (c)], clean.channels[static_cast<size_t> (c)]),
                       "the output the same as with silence for the samples that are no signal");
    fuzz::require (sameBits (poisoned.meters, clean.meters), "the meters the same as with silence for them");
    return 0;
}
