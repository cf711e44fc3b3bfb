// How the patched VST3 client cuts a block longer than announced (Source/plugin/Vst3HostBlocks.h), at
// the edges of its arithmetic: blocks up to the largest count a host can send, pieces of one sample, and
// which parameter change each piece takes (the bundle tests check the audio, tests/e2e).
#include "plugin/Vst3HostBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using varnelo::vst3host::Blocks;
using varnelo::vst3host::Piece;

namespace
{
// Both ends of the 32-bit count serve as inputs below, since sums and differences near them leave
// the type's range.
constexpr auto kMost = std::numeric_limits<std::int32_t>::max();
constexpr auto kLeast = std::numeric_limits<std::int32_t>::min();
} // namespace

TEST (Vst3HostBlocks, PiecesCoverTheBlockInOrderWithoutOverflowUpToTheLargestCount)
{
    struct Case
    {
        std::int32_t total, largest;
    };
    // The totals near the limit stress the sums: with kMost / 2 + 1 = 2^30 as the largest size,
    // the second piece starts at 2^30, and adding 2^30 again gives 2^31, one more than the type
    // holds.
    for (const auto c : { Case { 257, 256 }, Case { 300, 256 }, Case { 512, 256 }, Case { 97, 1 },
                          Case { kMost, 1 << 20 }, Case { kMost, kMost - 1 }, Case { kMost, (kMost / 2) + 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.total << " after " << c.largest);
        ASSERT_TRUE (Blocks::needsPieces (c.total, c.largest));
        // These are 64-bit so that the test's own sums cannot overflow where the pieces'
        // arithmetic is being tried.
        std::int64_t next = 0, count = 0;
        Piece last;
        for (auto p = Piece::first (c.total, c.largest); p; p = p.next())
        {
            ASSERT_EQ (p.begin(), next);
            ASSERT_GT (p.size(), 0);
            ASSERT_LE (p.size(), c.largest);
            ASSERT_FALSE (p.whole());
            next += p.size();
            ++count;
            last = p;
        }
        EXPECT_EQ (next, c.total);
        EXPECT_TRUE (last.isLast());
        // The division rounds up: 257 in pieces of 256 gives 512 / 256 = 2, and 512 gives 767 /
        // 256 = 2, with no empty third piece.
        EXPECT_EQ (count, (static_cast<std::int64_t> (c.total) + c.largest - 1) / c.largest);
    }
}

TEST (Vst3HostBlocks, CountsWithinTheAnnouncementAndNegativeOnesAreNotCut)
{
    for (const auto n : { 0, 1, 255, 256, -1, -256, kLeast })
        EXPECT_FALSE (Blocks::needsPieces (n, 256)) << n;
    for (const auto n : { -1, kLeast })
        EXPECT_EQ (Blocks::count (n), 0);
    // With nothing announced, even one sample counts as too long, so a caller must also cope with
    // first() giving no piece.
    EXPECT_TRUE (Blocks::needsPieces (1, 0));
    EXPECT_FALSE (Piece::first (100, 0)); // nothing announced: no piece at all (the client gives silence)
}

TEST (Vst3HostBlocks, EachPieceTakesTheChangesInsideItTheFirstThoseBeforeAndTheLastThoseAfter)
{
    // 300 samples in pieces of 128: [0, 128), [128, 256), [256, 300).
    std::vector<Piece> pieces;
    for (auto p = Piece::first (300, 128); p; p = p.next())
        pieces.push_back (p);
    ASSERT_EQ (pieces.size(), 3u);

    struct Case
    {
        std::int32_t offset;
        int piece;
    };
    // The offsets sit on both sides of each cut: 127 belongs to piece 0 and 128 to piece 1, so no
    // change is taken twice or lost.
    for (const auto c : { Case { kLeast, 0 }, Case { -1, 0 }, Case { 0, 0 }, Case { 127, 0 }, Case { 128, 1 },
                          Case { 255, 1 }, Case { 256, 2 }, Case { 299, 2 }, Case { 300, 2 }, Case { kMost, 2 } })
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (pieces[static_cast<std::size_t> (i)].holds (c.offset), i == c.piece) << c.offset << " in " << i;

    EXPECT_EQ (pieces[1].fromStart (200), 72);
    // Changes outside the block are moved to its nearest sample: -5 becomes 0, and kMost becomes
    // 43, the last index of the 44 samples from 256 to 299.
    EXPECT_EQ (pieces[0].fromStart (-5), 0);
    EXPECT_EQ (pieces[2].fromStart (kMost), 43);
    EXPECT_TRUE (Piece().holds (kLeast)); // a block processed whole takes every point
    // A default piece stands for the uncut block and passes the offset on unclamped.
    EXPECT_EQ (Piece().fromStart (-5), -5);
}

TEST (Vst3HostBlocks, TheLastPointInsideThePieceIsTakenAndAWholeBlockTakesTheQueuesLast)
{
    struct Point
    {
        std::int32_t offsetSamples;
        double value;
    };
    // The offsets ascend, with one before the block and one past its 300 samples.
    const std::vector<Point> queue { { -3, 0.1 }, { 10, 0.2 }, { 130, 0.3 }, { 140, 0.4 }, { 900, 0.5 } };
    const auto pointAt = [&] (std::int32_t i) -> std::optional<Point> {
        if (i < 0 || i >= static_cast<std::int32_t> (queue.size()))
            return std::nullopt;
        return queue[static_cast<std::size_t> (i)];
    };
    const auto n = static_cast<std::int32_t> (queue.size());

    // A piece without a change would show as -1.0, a value no point in the queue has.
    std::vector<double> taken;
    for (auto p = Piece::first (300, 128); p; p = p.next())
    {
        const auto change = p.lastPointIn (n, pointAt);
        taken.push_back (change ? change->value : -1.0);
    }
    // The first piece holds -3 and 10 and takes 0.2, the second holds 130 and 140 and takes 0.4,
    // and the last takes the late point at 900.
    EXPECT_EQ (taken, (std::vector<double> { 0.2, 0.4, 0.5 }));
    EXPECT_EQ (Piece().lastPointIn (n, pointAt)->value, 0.5);
    EXPECT_FALSE (Piece::first (300, 128).next().lastPointIn (0, pointAt)); // an empty queue changes nothing
}
