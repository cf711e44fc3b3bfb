// The editor's 60 Hz animation driven with a test clock: when audio counts as running, how levels
// become needle positions with 65 ms ballistics, how long the lamps hold, and how far the reels turn.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Animation = TapewellEditor::Animation;
using Published = TapewellEditor::Published;
using twgui::VUMeter;

constexpr double tickSeconds = 1.0 / 60.0;
// A tick exactly representable in binary, for counting lamp holds without rounding residue.
constexpr double binaryTick = 1.0 / 64.0;
constexpr double twoPi = 6.283185307179586;

// A host that delivers one block per tick at fixed levels.
struct Clocked
{
    Animation animation;
    Published in;
    double now = 100.0;

    TapewellEditor::Frame tick (double dt = tickSeconds, bool newBlock = true)
    {
        now += dt;
        if (newBlock)
            ++in.blockCounter;
        return animation.tick (now, in);
    }
};

// The largest float level whose REC reading is +2.0 dB or below: as close to exactly +2.0 as
// single precision gets.
float levelAtPlus2Db()
{
    float level = 0.4f * std::pow (10.0f, 2.0f / 20.0f);
    for (int i = 0; i < 64 && Animation::recordDb (level) > 2.0f; ++i)
        level = std::nextafter (level, 0.0f);
    for (int i = 0; i < 64 && Animation::recordDb (std::nextafter (level, 1.0f)) <= 2.0f; ++i)
        level = std::nextafter (level, 1.0f);
    return level;
}
} // namespace

TEST (EditorLevels, DecibelsAgainstTheMeterReferences)
{
    struct Case
    {
        float level;
        float recDb, playDb;
    };
    const Case cases[] {
        { 0.4f, 0.0f, 20.0f * std::log10 (0.4f / 0.1259f) },
        { 0.1259f, 20.0f * std::log10 (0.1259f / 0.4f), 0.0f },
        { 1.0f, 7.9588f, 17.9995f },
        { 0.000001f, -100.0f, -100.0f }, // silence does not reach the logarithm
        { 0.0f, -100.0f, -100.0f },
        { -0.5f, -100.0f, -100.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (Animation::recordDb (c.level), c.recDb, 0.0005f) << "level " << c.level;
        EXPECT_NEAR (Animation::playDb (c.level), c.playDb, 0.0005f) << "level " << c.level;
    }
    // Just above the silence floor the logarithm takes over.
    EXPECT_NEAR (Animation::recordDb (0.0000011f), 20.0f * std::log10 (0.0000011f / 0.4f), 0.001f);
}

TEST (EditorAnimation, BeforeAnyBlockTheMetersRestAndNothingMoves)
{
    Clocked host;
    host.in.recordLevel = 1.0f; // stale values published before the host ever ran
    host.in.outputLevel = 1.0f;

    for (int i = 0; i < 60; ++i)
    {
        const auto frame = host.tick (tickSeconds, false);
        EXPECT_FALSE (frame.running);
        EXPECT_LT (frame.recNeedle, 1.0e-5f);
        EXPECT_LT (frame.playNeedle, 1.0e-5f);
        EXPECT_FALSE (frame.satLit);
        EXPECT_FALSE (frame.peakLit);
        EXPECT_EQ (frame.reelDelta, 0.0f);
    }
    EXPECT_NEAR (host.animation.recNeedle, VUMeter::positionForDb (-100.0f), 1.0e-6f);
}

TEST (EditorAnimation, FirstTickHasNoElapsedTime)
{
    Animation animation;
    Published in;
    in.blockCounter = 5;
    in.recordLevel = 0.4f;
    in.outputLevel = 0.1259f;

    const auto frame = animation.tick (50.0, in);
    EXPECT_TRUE (frame.running);
    EXPECT_EQ (frame.recNeedle, 0.0f);
    EXPECT_EQ (frame.playNeedle, 0.0f);
    EXPECT_EQ (frame.reelDelta, 0.0f);

    // The second tick moves by its real interval.
    in.blockCounter = 6;
    const auto next = animation.tick (50.0 + tickSeconds, in);
    const float k = 1.0f - std::exp (static_cast<float> (-tickSeconds / 0.065));
    EXPECT_NEAR (next.recNeedle, VUMeter::positionForDb (0.0f) * k, 1.0e-5f);
    EXPECT_NEAR (next.reelDelta, tickSeconds * 0.5 * twoPi, 1.0e-5);
}

TEST (EditorAnimation, NeedlesFollowWithA65msTimeConstant)
{
    Clocked host;
    host.in.recordLevel = 0.4f;    // 0 VU on tape
    host.in.outputLevel = 0.1259f; // 0 VU at the output
    host.tick();                   // first tick: no elapsed time

    // After one time constant the needle has covered 1 - 1/e of the way.
    const int ticks = 39; // 39 / 600 s = 0.065 s
    for (int i = 0; i < ticks; ++i)
        host.tick (0.065 / ticks);
    const float target = VUMeter::positionForDb (0.0f);
    EXPECT_NEAR (host.animation.recNeedle, target * (1.0f - std::exp (-1.0f)), 1.0e-4f);
    EXPECT_NEAR (host.animation.playNeedle, target * (1.0f - std::exp (-1.0f)), 1.0e-4f);

    for (int i = 0; i < 120; ++i)
        host.tick();
    EXPECT_NEAR (host.animation.recNeedle, target, 1.0e-4f);
}

TEST (EditorAnimation, LongStallCountsAsATenthOfASecond)
{
    Clocked host;
    host.in.recordLevel = 0.4f;
    host.in.speed = 0.0f;
    host.tick();

    const auto frame = host.tick (2.0);
    const float moved = frame.recNeedle / VUMeter::positionForDb (0.0f);
    EXPECT_NEAR (moved, 1.0f - std::exp (-0.1f / 0.065f), 1.0e-4f);
    EXPECT_NEAR (moved, 0.785f, 0.0005f);
    EXPECT_NEAR (frame.reelDelta, 0.1 * 0.25 * twoPi, 1.0e-5);

    // A clock that steps backwards does not move anything either.
    const auto back = host.animation.tick (host.now - 1.0, host.in);
    EXPECT_EQ (back.reelDelta, 0.0f);
    EXPECT_EQ (back.recNeedle, frame.recNeedle);
}

TEST (EditorAnimation, AudioStoppingHoldsTheLevelsFor300msThenFallsBack)
{
    Clocked host;
    host.in.recordLevel = 0.6f; // +3.5 VU: SAT lit
    host.in.outputLevel = 0.1259f;
    for (int i = 0; i < 60; ++i)
        host.tick (binaryTick);
    ASSERT_TRUE (host.tick (binaryTick).satLit);
    const double lastBlock = host.now;
    const float heldRec = host.animation.recNeedle;

    // No more blocks, but the published levels stay: they are shown until 0.3 s after the last block.
    TapewellEditor::Frame frame;
    for (double t = lastBlock + binaryTick; t < lastBlock + 0.3 - 1.0e-9; t += binaryTick)
    {
        frame = host.animation.tick (t, host.in);
        EXPECT_TRUE (frame.running);
        EXPECT_GT (frame.reelDelta, 0.0f);
        EXPECT_NEAR (frame.recNeedle, heldRec, 0.002f);
    }
    frame = host.animation.tick (lastBlock + 0.3 - 1.0e-6, host.in);
    EXPECT_TRUE (frame.running);

    // The first tick 0.3 s after the last block: stopped, reels still, needles start to fall.
    const float before = host.animation.recNeedle;
    const double stoppedAt = lastBlock + 0.3 + 1.0e-6;
    const double dt = stoppedAt - (lastBlock + 0.3 - 1.0e-6);
    frame = host.animation.tick (stoppedAt, host.in);
    EXPECT_FALSE (frame.running);
    EXPECT_EQ (frame.reelDelta, 0.0f);
    const float decay = static_cast<float> (std::exp (-dt / 0.065));
    EXPECT_NEAR (frame.recNeedle, before * decay + VUMeter::positionForDb (-100.0f) * (1.0f - decay), 1.0e-6f);

    // SAT goes out within its 0.15 s hold, and the needles come to rest.
    double satOffAt = -1.0;
    for (double t = stoppedAt + binaryTick; t < stoppedAt + 1.0; t += binaryTick)
    {
        frame = host.animation.tick (t, host.in);
        EXPECT_FALSE (frame.running);
        if (satOffAt < 0.0 && ! frame.satLit)
            satOffAt = t;
    }
    ASSERT_GT (satOffAt, 0.0);
    EXPECT_LE (satOffAt - stoppedAt, 0.15 + binaryTick);
    EXPECT_LT (frame.recNeedle, 0.001f);
    EXPECT_LT (frame.playNeedle, 0.001f);
}

TEST (EditorAnimation, PeakLampLightsFromMinus1dBFSAndHoldsAQuarterSecond)
{
    struct Case
    {
        float peak;
        bool lit;
    };
    const Case cases[] { { 0.891f, true }, { 0.89f, false }, { 1.5f, true }, { 0.0f, false } };
    for (const auto& c : cases)
    {
        Clocked host;
        host.tick();
        host.in.outputPeak = c.peak;
        EXPECT_EQ (host.tick().peakLit, c.lit) << "peak " << c.peak;
    }

    // Held for 0.25 s after the last peak, counted in tick time.
    Clocked host;
    host.tick();
    host.in.outputPeak = 0.95f;
    host.tick();
    host.in.outputPeak = 0.0f;
    int litTicks = 0;
    while (host.tick (binaryTick).peakLit && litTicks < 100)
        ++litTicks;
    EXPECT_EQ (litTicks, 15); // lit through 15/64 s, dark at 16/64 s = 0.25 s
}

TEST (EditorAnimation, SatLampLightsOnlyAbovePlus2VU)
{
    const float exact = levelAtPlus2Db();
    ASSERT_LE (Animation::recordDb (exact), 2.0f);
    ASSERT_NEAR (Animation::recordDb (exact), 2.0f, 1.0e-6f);
    const float above = std::nextafter (exact, 1.0f);
    ASSERT_GT (Animation::recordDb (above), 2.0f);

    struct Case
    {
        float level;
        bool lit;
    };
    const Case cases[] { { exact, false }, { above, true }, { 0.4f, false }, { 0.6f, true } };
    for (const auto& c : cases)
    {
        Clocked host;
        host.in.recordLevel = c.level;
        EXPECT_EQ (host.tick().satLit, c.lit) << "level " << c.level;
    }

    // Held 0.15 s after the level drops.
    Clocked host;
    host.in.recordLevel = 0.6f;
    host.tick();
    host.in.recordLevel = 0.1f;
    int litTicks = 0;
    while (host.tick (binaryTick).satLit && litTicks < 100)
        ++litTicks;
    EXPECT_EQ (litTicks, 9); // lit through 9/64 s, dark at 10/64 s, past 0.15 s
}

TEST (EditorAnimation, ReelsTurnWithTheTapeSpeed)
{
    struct Case
    {
        float speed;
        double revolutionsPerSecond;
    };
    const Case cases[] { { 1.0f, 0.5 }, { 0.0f, 0.25 }, { 0.4f, 0.25 }, { 0.6f, 0.5 } };
    for (const auto& c : cases)
    {
        Clocked host;
        host.in.speed = c.speed;
        host.tick();
        const auto frame = host.tick (0.02);
        EXPECT_NEAR (frame.reelDelta, 0.02 * c.revolutionsPerSecond * twoPi, 1.0e-5) << "speed " << c.speed;
    }
}

TEST (EditorAnimation, BlockCounterWrapAroundStillCountsAsAudio)
{
    Clocked host;
    host.in.blockCounter = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE (host.tick (tickSeconds, false).running);
    host.in.blockCounter = std::numeric_limits<std::int32_t>::min(); // the processor's counter wrapped
    EXPECT_TRUE (host.tick (0.29, false).running);
    EXPECT_TRUE (host.tick (0.29, false).running);  // 0.29 s since the wrap
    EXPECT_FALSE (host.tick (0.02, false).running); // 0.31 s
}
