// The bypass beside the engine, at the edges the hosts' tests do not reach: blocks far longer than
// its working pieces and its delay, empty blocks, the fade's exact length, a start (fresh or after a
// new prepare) in the state of its first block without a fade, and that a block that is not bypassed
// is the engine's own output to the bit.
#include "AllocationCounter.h"
#include "shared/LatencyBypass.h"
#include "Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> noise (int frames, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> amplitude (-0.4f, 0.4f);
    std::vector<float> x (static_cast<std::size_t> (frames));
    for (auto& v : x)
        v = amplitude (random);
    return x;
}

// Samples of `output` that are not `input` delayed by `latency` (silence before it).
long mismatches (const std::vector<float>& output, const std::vector<float>& input, int latency)
{
    long count = 0;
    for (std::size_t i = 0; i < output.size(); ++i)
        count += output[i]
                 != (i < static_cast<std::size_t> (latency) ? 0.0f : input[i - static_cast<std::size_t> (latency)]);
    return count;
}

struct BypassRig
{
    tw::TapeEngine engine;
    tw::LatencyBypass bypass;

    explicit BypassRig (double rate)
    {
        measure::prepareWith (engine, rate, tw::TapeParams {});
        bypass.prepare (rate);
    }

    // Stereo, the same signal in both channels, in blocks of the given lengths (cycled); the left output.
    std::vector<float> run (const std::vector<float>& input, const std::vector<int>& blocks, bool bypassed)
    {
        std::vector<float> left = input, right = input;
        std::size_t next = 0;
        for (int start = 0; start < static_cast<int> (input.size());)
        {
            const int n = std::min (blocks[next++ % blocks.size()], static_cast<int> (input.size()) - start);
            float* channels[2] = { left.data() + start, right.data() + start };
            std::size_t allocated = 0;
            {
                testing_support::AllocationScope allocations;
                bypass.process (engine, channels, 2, n, bypassed);
                allocated = allocations.count();
            }
            EXPECT_EQ (allocated, 0u);
            start += n;
        }
        return left;
    }
};
} // namespace

TEST (LatencyBypass, NotBypassedIsTheEngineToTheBit)
{
    const auto input = noise (48000, 3u);
    BypassRig withBypass (48000.0);
    tw::TapeEngine alone;
    measure::prepareWith (alone, 48000.0, tw::TapeParams {});

    const std::vector<int> blocks { 512, 0, 7, 3000, 256, 1 };
    const auto output = withBypass.run (input, blocks, false);
    std::vector<float> left = input, right = input;
    std::size_t next = 0;
    for (int start = 0; start < static_cast<int> (input.size());)
    {
        const int n = std::min (blocks[next++ % blocks.size()], static_cast<int> (input.size()) - start);
        float* channels[2] = { left.data() + start, right.data() + start };
        alone.process (channels, 2, n);
        start += n;
    }
    EXPECT_EQ (output, left);
}

TEST (LatencyBypass, HugeAndEmptyBlocksDelayByExactlyTheLatency)
{
    struct Case
    {
        double rate;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 48000.0, { 200000 } },        // one block, many working pieces long
        { 8000.0, { 0, 1, 0, 2, 63 } }, // blocks shorter than the delay, empty ones between
        { 384000.0, { 70001, 0, 1023, 1025 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, first block " << c.blocks[0]);
        BypassRig setup (c.rate);
        const int latency = setup.bypass.latencySamples();
        EXPECT_EQ (latency, tw::engineLatencySamples (c.rate));

        // Bypassed from the first block: the delayed input from the first sample, silence before it.
        const auto input = noise (static_cast<int> (0.6 * c.rate), 5u);
        const auto output = setup.run (input, c.blocks, true);
        EXPECT_EQ (mismatches (output, input, latency), 0);
    }
}

TEST (LatencyBypass, EachSwitchFadesOverTenMilliseconds)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        BypassRig setup (rate);
        const int fade = static_cast<int> (std::lround (0.010 * rate));
        std::vector<float> silence (static_cast<std::size_t> (fade - 1), 0.0f);
        float* channels[2] = { silence.data(), silence.data() };

        // A first block processed, so that the switch comes after the start.
        setup.bypass.process (setup.engine, channels, 1, 1, false);
        EXPECT_EQ (setup.bypass.dryAmount(), 0.0f) << rate;
        setup.bypass.process (setup.engine, channels, 1, fade - 1, true);
        EXPECT_GT (setup.bypass.dryAmount(), 0.9f) << rate;
        EXPECT_LT (setup.bypass.dryAmount(), 1.0f) << rate;
        setup.bypass.process (setup.engine, channels, 1, 1, true);
        EXPECT_EQ (setup.bypass.dryAmount(), 1.0f) << rate;

        // Back the other way from the middle of a fade: it turns where it stands.
        setup.bypass.process (setup.engine, channels, 1, fade / 2, false);
        EXPECT_NEAR (setup.bypass.dryAmount(), 0.5f, 0.01f) << rate;
        setup.bypass.process (setup.engine, channels, 1, fade / 4, true);
        EXPECT_NEAR (setup.bypass.dryAmount(), 0.75f, 0.01f) << rate;
    }
}

TEST (LatencyBypass, StartsInTheStateOfItsFirstBlockWithSamplesWithoutAFade)
{
    // A host sets its bypass before the first block of a fresh instance, and again before the first
    // block after a new prepare (a re-activation). An empty block before it decides nothing.
    struct Case
    {
        const char* name;
        bool before;                  // the state of a run before the new prepare
        std::vector<int> firstBlocks; // the start of the run after it
        bool bypassed;
    };
    const Case cases[] = {
        { "processed, then bypassed", false, { 512 }, true },
        { "bypassed, then bypassed", true, { 1, 511 }, true },
        { "processed, then an empty block and bypassed", false, { 0, 300 }, true },
        { "bypassed, then processed", true, { 512 }, false },
        { "bypassed, then an empty block and processed", true, { 0, 7, 505 }, false },
    };
    constexpr double rate = 48000.0;
    const auto input = noise (24000, 9u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BypassRig setup (rate);
        setup.run (noise (4000, 2u), { 512 }, c.before);
        measure::prepareWith (setup.engine, rate, tw::TapeParams {});
        setup.bypass.prepare (rate);
        auto blocks = c.firstBlocks;
        blocks.push_back (512);
        const auto output = setup.run (input, blocks, c.bypassed);
        EXPECT_EQ (setup.bypass.dryAmount(), c.bypassed ? 1.0f : 0.0f);

        if (c.bypassed)
            EXPECT_EQ (mismatches (output, input, setup.bypass.latencySamples()), 0);
        else
        {
            // Exactly a fresh engine's output, as if there had never been a bypass.
            BypassRig fresh (rate);
            EXPECT_EQ (output, fresh.run (input, blocks, false));
        }
    }
}
