// Blocks a host gets wrong, handed to the built VARNELO.vst3 at its VST3 interface by a host written
// against the SDK's headers only. The framework copies each block into buffers sized for the largest
// block the host announced in setupProcessing; the patched client (cmake/JuceVst3StatePatch.cmake)
// cuts a longer block into pieces that fit and takes a negative count as zero:
// - a block longer than announced (one sample past it, the 300-after-256 that corrupted the heap, 4096,
//   65536) gives exactly the output of the same audio in blocks of the announced size, with the
//   parameter changes at offsets inside the long block (before it, on piece edges, past its end) landing
//   in the piece they fall in;
// - a negative count writes nothing and leaves the next block as if the bad one had not come;
// - a host that announced no samples at all gets silence for a block, not a write past the buffers;
// - cutting a block into pieces allocates nothing on the audio thread beyond what the framework does
//   for each block it is handed.
// Under the sanitizer build, a write outside a buffer fails with a report even where it would not crash.
#include "AllocationCounter.h"
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A parameter change at an offset into the whole run.
struct Point
{
    Steinberg::Vst::ParamID id;
    int32_t offset;
    double value;
};

rawhost::Library& library()
{
    static rawhost::Library instance (VARNELO_VST3_LIBRARY);
    return instance;
}

constexpr double kRate = 48000.0;

// Parameters by their place in the controller's list.
constexpr int kInput = 0, kBias = 2, kSpeed = 3, kTape = 4, kOutput = 12, kBypass = 13;

struct Stereo
{
    std::vector<float> left, right;
};

// A loud two-tone signal with a little noise, different on each side, so that every stage of the tape
// shows in the output.
Stereo signal (int32_t frames)
{
    Stereo s { std::vector<float> (static_cast<size_t> (frames)), std::vector<float> (static_cast<size_t> (frames)) };
    std::uint32_t noise = 12345;
    for (int32_t i = 0; i < frames; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / kRate, n = (noise >> 8) / 16777216.0 - 0.5;
        s.left[static_cast<size_t> (i)] = static_cast<float> (0.7 * std::sin (6.283185307179586 * 110.0 * t) + 0.05 * n);
        s.right[static_cast<size_t> (i)] = static_cast<float> (0.4 * std::sin (6.283185307179586 * 2900.0 * t) - 0.05 * n);
    }
    return s;
}

// A fresh instance, stereo, announced blocks of at most `largest` samples.
struct Plugin
{
    explicit Plugin (int32_t largest) : instance (*library().factory, host)
    {
        if (instance.ready)
            instance.start (largest, kRate);
    }
    ~Plugin()
    {
        if (instance.ready)
            instance.stop();
    }

    // One host block of `count` samples from `at` in `in` to `at` in `out`, with the changes given at
    // offsets from the block's start.
    Steinberg::tresult block (const Stereo& in, Stereo& out, size_t at, int32_t count,
                              const std::vector<Point>& points = {})
    {
        vst3_host::ParameterChanges changes;
        for (const auto& p : points)
            changes.add (p.id, p.offset, p.value);
        return vst3_host::processStereo (
            *instance.processor, Steinberg::Vst::kRealtime, const_cast<float*> (in.left.data() + at),
            const_cast<float*> (in.right.data() + at), out.left.data() + at, out.right.data() + at, count, &changes);
    }

    rawhost::Host host;
    rawhost::Instance instance;
};

// Points of several parameters (a level, a choice, the bypass) at the offsets where a piece could go
// wrong: before the block, at its start, either side of every piece edge, at its end and past it.
std::vector<Point> changesAcross (const rawhost::Instance& plugin, int32_t total, int32_t largest)
{
    std::vector<int32_t> offsets { -7, 0 };
    for (int32_t edge = largest; edge < total && offsets.size() < 60; edge += largest)
        for (int32_t d : { -1, 0, 1 })
            offsets.push_back (edge + d);
    offsets.insert (offsets.end(), { total - 1, total, total + 100 });

    std::vector<Point> points;
    int n = 0;
    for (auto offset : offsets)
        for (int p : { kInput, kBias, kSpeed, kTape, kOutput, kBypass })
        {
            const auto steps = plugin.parameters[static_cast<size_t> (p)].stepCount;
            const double v = std::fmod (0.13 + 0.29 * ++n, 1.0);
            // The bypass only now and then, so that the tape is heard most of the time.
            if (p == kBypass && n % 5 != 0)
                continue;
            points.push_back ({ plugin.parameters[static_cast<size_t> (p)].id, offset,
                                steps > 0 ? std::round (v * steps) / steps : v });
        }
    return points;
}

// The points of the whole block that fall in [start, start + size), from that start, as a host sending
// that part as a block of its own would give them (the first part also takes the points before the
// block, the last those at or past its end).
std::vector<Point> pointsIn (const std::vector<Point>& points, int32_t start, int32_t size, int32_t total)
{
    std::vector<Point> inside;
    for (const auto& p : points)
        if ((p.offset >= start || start == 0) && (p.offset < start + size || start + size == total))
            inside.push_back ({ p.id, std::max (0, std::min (p.offset - start, size - 1)), p.value });
    return inside;
}

struct LongBlock
{
    const char* name;
    int32_t largest; // announced in setupProcessing
    int32_t total;   // handed in one block
};

const LongBlock kLongBlocks[] = {
    { "one sample past the announced size", 256, 257 },
    { "300 after 256 announced", 256, 300 },
    { "4096 after 256 announced", 256, 4096 },
    { "65536 after 64 announced", 64, 65536 },
    { "five pieces and a remainder", 512, 5 * 512 + 17 },
    { "one sample announced", 1, 97 },
};
} // namespace

TEST (HostBlocks, ABlockLongerThanAnnouncedSoundsAsTheSameAudioInBlocksOfTheAnnouncedSize)
{
    ASSERT_TRUE (library().error.empty()) << library().error;
    for (const auto& c : kLongBlocks)
    {
        SCOPED_TRACE (c.name);
        const auto in = signal (c.total);
        Plugin whole (c.largest), pieces (c.largest);
        ASSERT_TRUE (whole.instance.ready && pieces.instance.ready);
        const auto points = changesAcross (whole.instance, c.total, c.largest);

        Stereo expected = in, got = in; // outputs start as a copy of the input: nothing left unwritten shows
        for (auto& s : { &got.left, &got.right })
            std::fill (s->begin(), s->end(), 1234.0f);
        for (int32_t at = 0; at < c.total; at += c.largest)
        {
            const auto size = std::min (c.largest, c.total - at);
            ASSERT_EQ (pieces.block (in, expected, static_cast<size_t> (at), size, pointsIn (points, at, size, c.total)),
                       Steinberg::kResultOk);
        }
        ASSERT_EQ (whole.block (in, got, 0, c.total, points), Steinberg::kResultOk);

        EXPECT_EQ (got.left, expected.left);
        EXPECT_EQ (got.right, expected.right);
        EXPECT_GT (*std::max_element (got.left.begin(), got.left.end()), 0.01f) << "the tape is heard";
        // The parameters hold the last change of the block, as they do after the blocks it stands for.
        for (int p : { kInput, kSpeed, kBypass })
            EXPECT_EQ (
                whole.instance.controller->getParamNormalized (whole.instance.parameters[static_cast<size_t> (p)].id),
                pieces.instance.controller->getParamNormalized (pieces.instance.parameters[static_cast<size_t> (p)].id));
    }
}

TEST (HostBlocks, ANegativeCountWritesNothingAndTheNextBlockIsAsIfItHadNotCome)
{
    ASSERT_TRUE (library().error.empty()) << library().error;
    constexpr int32_t kBlock = 256;
    for (int32_t count : { -1, -kBlock, std::numeric_limits<int32_t>::min() })
    {
        SCOPED_TRACE (count);
        const auto in = signal (2 * kBlock);
        Plugin hit (kBlock), spared (kBlock);
        ASSERT_TRUE (hit.instance.ready && spared.instance.ready);
        Stereo got = in, expected = in;
        for (auto& s : { &got.left, &got.right })
            std::fill (s->begin(), s->end(), 1234.0f);

        hit.block (in, got, 0, count);
        EXPECT_TRUE (std::all_of (got.left.begin(), got.left.end(), [] (float v) { return v == 1234.0f; }));
        EXPECT_TRUE (std::all_of (got.right.begin(), got.right.end(), [] (float v) { return v == 1234.0f; }));

        for (auto* p : { &hit, &spared })
            ASSERT_EQ (p->block (in, p == &hit ? got : expected, 0, 2 * kBlock), Steinberg::kResultOk);
        EXPECT_EQ (got.left, expected.left);
        EXPECT_EQ (got.right, expected.right);
    }
}

TEST (HostBlocks, NothingAnnouncedGivesSilenceNotAWritePastTheBuffers)
{
    ASSERT_TRUE (library().error.empty()) << library().error;
    const auto in = signal (512);
    Plugin plugin (0);
    ASSERT_TRUE (plugin.instance.ready);
    Stereo out = in;
    EXPECT_EQ (plugin.block (in, out, 0, 512), Steinberg::kResultOk);
    EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (out.right.begin(), out.right.end(), [] (float v) { return v == 0.0f; }));
}

TEST (HostBlocks, CuttingABlockIntoPiecesAllocatesNothingOfItsOwn)
{
    ASSERT_TRUE (library().error.empty()) << library().error;
    constexpr int32_t kLargest = 64, kTotal = 4096;
    const auto in = signal (kTotal);
    Plugin whole (kLargest), pieces (kLargest);
    ASSERT_TRUE (whole.instance.ready && pieces.instance.ready);
    Stereo out = in;

    // The counter sees the bundle's allocations (the framework's texts are on the heap).
    {
        testing_support::AllocationScope allocations;
        Steinberg::Vst::String128 shown {};
        whole.instance.controller->getParamStringByValue (whole.instance.parameters[kTape].id, 0.0, shown);
        ASSERT_GT (allocations.count(), 0u) << "the counter does not see the bundle's allocations";
    }

    // The host's changes are made before the audio thread's work is counted; one block of each kind
    // first, as the first block after activation may set things up.
    const auto points = changesAcross (whole.instance, kTotal, kLargest);
    vst3_host::ParameterChanges longChanges;
    for (const auto& p : points)
        longChanges.add (p.id, p.offset, p.value);
    std::vector<vst3_host::ParameterChanges> pieceChanges (kTotal / kLargest);
    for (int32_t at = 0; at < kTotal; at += kLargest)
        for (const auto& p : pointsIn (points, at, kLargest, kTotal))
            pieceChanges[static_cast<size_t> (at / kLargest)].add (p.id, p.offset, p.value);
    ASSERT_EQ (whole.block (in, out, 0, kTotal), Steinberg::kResultOk);
    ASSERT_EQ (pieces.block (in, out, 0, kLargest), Steinberg::kResultOk);

    const auto counted = [&] (Plugin& plugin, int32_t at, int32_t count, vst3_host::ParameterChanges& changes) {
        testing_support::AllocationScope allocations;
        vst3_host::processStereo (*plugin.instance.processor, Steinberg::Vst::kRealtime,
                                  const_cast<float*> (in.left.data() + at), const_cast<float*> (in.right.data() + at),
                                  out.left.data() + at, out.right.data() + at, count, &changes);
        return allocations.count();
    };
    size_t inBlocks = 0;
    for (int32_t at = 0; at < kTotal; at += kLargest)
        inBlocks += counted (pieces, at, kLargest, pieceChanges[static_cast<size_t> (at / kLargest)]);
    const auto inOne = counted (whole, 0, kTotal, longChanges);

    // JUCE 7.0.5's VST3 layer itself allocates once per block (it copies a channel map), JUCE 8.0.6's
    // not at all; the pieces add nothing to that.
    EXPECT_EQ (inOne, inBlocks);
    EXPECT_LE (inBlocks, static_cast<size_t> (kTotal / kLargest));
}
