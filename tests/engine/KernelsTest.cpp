// The processing loops' instruction sets (Kernels): what the engine may be set to, and that each level
// on its own gives exactly the same output whatever the host's block sizes and however the two
// channels are run.
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

using Access = tw::TapeEngineTestAccess;

namespace
{
constexpr double fs = 48000.0;

tw::TapeParams everythingOn (int formula)
{
    tw::TapeParams p;
    p.hiss = true;
    p.bias = -1.0f;
    p.wowFlutter = 2.0f;
    p.speed = 0;
    p.formula = formula;
    return p;
}

// Classic takes the square and square-root path of the power function, Vintage the general one.
constexpr int kFormulas[] = { 0, 3 };
// Every oversampling: at 8x the saturation carries its last step from chunk to chunk and block to block.
constexpr tw::Oversampling kOversamplings[] = { tw::Oversampling::x4, tw::Oversampling::x8, tw::Oversampling::x16 };
} // namespace

TEST (SimdLevel, ANewEngineUsesTheWidestLevelAndNeverOneTheProcessorLacks)
{
    tw::TapeEngine engine;
    EXPECT_EQ (engine.simdLevel(), tw::widestSimdLevel());
    engine.setSimdLevel (tw::SimdLevel::sse2);
    EXPECT_EQ (engine.simdLevel(), tw::SimdLevel::sse2);
    engine.setSimdLevel (tw::SimdLevel::avx2);
    EXPECT_EQ (engine.simdLevel(), tw::widestSimdLevel());
    // A new prepare keeps the choice.
    engine.setSimdLevel (tw::SimdLevel::sse2);
    engine.prepare (fs);
    EXPECT_EQ (engine.simdLevel(), tw::SimdLevel::sse2);
}

TEST (SimdLevel, EachLevelGivesTheSameOutputWhateverTheHostBlockSizes)
{
    const auto input = measure::noise (9000, 0.7f, 5u);
    for (const auto level : measure::availableLevels())
        for (const int formula : kFormulas)
            for (const auto mode : kOversamplings)
            {
                SCOPED_TRACE (testing::Message() << measure::nameOf (level) << ", " << tw::kFormulas[formula].name
                                                 << ", " << tw::factorOf (mode) << "x");
                const auto render = [&] (const std::vector<int>& blocks) {
                    tw::TapeEngine engine;
                    engine.setSimdLevel (level);
                    engine.setOversampling (mode);
                    measure::prepareWith (engine, fs, everythingOn (formula));
                    auto l = input, r = input;
                    size_t start = 0;
                    for (size_t b = 0; start < l.size(); ++b)
                    {
                        const auto n = std::min (l.size() - start, static_cast<size_t> (blocks[b % blocks.size()]));
                        float* ch[2] = { l.data() + start, r.data() + start };
                        engine.process (ch, 2, static_cast<int> (n));
                        start += n;
                    }
                    return std::make_pair (l, r);
                };
                const auto whole = render ({ 4096 });
                EXPECT_EQ (render ({ 1, 3, 17, 256, 1000, 31 }), whole);
                EXPECT_EQ (render ({ 7, 9, 250, 33 }), whole);
            }
}

TEST (SimdLevel, EachLevelRunsOneChannelAsItRunsAPair)
{
    // A stereo block runs the two channels' recursive filters side by side; processChannel runs one
    // channel beside an idle lane. Both must compute the same samples.
    for (const auto level : measure::availableLevels())
        for (const int formula : kFormulas)
            for (const auto mode : kOversamplings)
            {
                SCOPED_TRACE (testing::Message() << measure::nameOf (level) << ", " << tw::kFormulas[formula].name
                                                 << ", " << tw::factorOf (mode) << "x");
                tw::TapeEngine pair, single;
                pair.setSimdLevel (level);
                single.setSimdLevel (level);
                pair.setOversampling (mode);
                single.setOversampling (mode);
                measure::prepareWith (pair, fs, everythingOn (formula));
                measure::prepareWith (single, fs, everythingOn (formula));

                auto left = measure::noise (700, 0.8f, 1u), right = measure::noise (700, 0.8f, 2u);
                auto left2 = left, right2 = right;
                float* channels[2] = { left.data(), right.data() };
                pair.process (channels, 2, 700);

                Access::processInSubBlocks (single, left2.data(), right2.data(), { 256, 256, 188 });
                EXPECT_EQ (left, left2);
                EXPECT_EQ (right, right2);
                EXPECT_EQ (pair.recordEnergy, single.recordEnergy);
                EXPECT_EQ (pair.outputEnergy, single.outputEnergy);
            }
}
