// The fast engine against the straightforward per-sample reference (devkit/reference): the same
// algorithm, so the two may differ only by rounding, here bounded at 1e-5 relative RMS error (-100 dB)
// over every formula, speed, bias and switch setting, on noise, sines and full-scale square waves, on
// each instruction set the processor offers.
#include "Measure.h"
#include "ReferenceEngine.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
constexpr double fs = 48000.0;
constexpr int kLength = 6000;
// Host blocks that are cut into sub-blocks of 256 and a remainder, so partial vectors are exercised.
constexpr int kHostBlock = 600;
constexpr double kTolerance = 1e-5;

enum class Shape
{
    noise,
    sines,
    square
};

// Both channels must have the same length, since the render loop takes it from the left one.
struct Stereo
{
    std::vector<float> left, right;
};

Stereo makeSignal (Shape shape)
{
    switch (shape)
    {
        // Different seeds keep the channels unrelated, so a mix-up between left and right shows.
        case Shape::noise: return { measure::noise (kLength, 0.9f, 11u), measure::noise (kLength, 0.9f, 23u) };
        case Shape::sines:
        {
            // The 9.1 kHz tone is added on the left and subtracted on the right, so the channels
            // carry it in opposite phase. The right can reach up to 0.8 + 0.3 = 1.1, beyond full
            // scale.
            auto left = measure::sine (997.0, fs, kLength, 0.6f);
            auto right = measure::sine (61.0, fs, kLength, 0.8f);
            const auto high = measure::sine (9100.0, fs, kLength, 0.3f);
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] += high[i];
                right[i] -= high[i];
            }
            return { left, right };
        }
        case Shape::square:
        {
            Stereo s { std::vector<float> (kLength), std::vector<float> (kLength) };
            for (size_t i = 0; i < s.left.size(); ++i)
            {
                // Half periods of 24 and 109 samples give 1 kHz on the left and about 220 Hz on
                // the right, starting with opposite signs.
                s.left[i] = ((i / 24) % 2 == 0) ? 1.0f : -1.0f;
                s.right[i] = ((i / 109) % 2 == 0) ? -1.0f : 1.0f;
            }
            return s;
        }
    }
    // Reached only with a value outside the enumeration.
    return {};
}

const char* nameOf (Shape shape)
{
    return shape == Shape::noise ? "noise" : (shape == Shape::sines ? "sines" : "square");
}

// The signal through the engine as it runs, in host blocks of kHostBlock.
template <class Engine> Stereo processInHostBlocks (Engine& engine, Stereo signal)
{
    for (size_t start = 0; start < signal.left.size(); start += kHostBlock)
    {
        const int n = static_cast<int> (std::min<size_t> (kHostBlock, signal.left.size() - start));
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        engine.process (channels, 2, n);
    }
    return signal;
}

template <class Engine> Stereo render (Engine& engine, const tw::TapeParams& params, const Stereo& signal)
{
    engine.prepare (fs);
    engine.params = params;
    engine.reset();
    return processInHostBlocks (engine, signal);
}

// A case of the comparisons: bits 0, 1 and 2 of `switches` turn on the transport, the hiss and true
// stereo; wow and flutter at its deepest.
tw::TapeParams caseParams (int formula, int speed, float bias, int switches)
{
    tw::TapeParams p;
    p.formula = formula;
    p.speed = speed;
    p.bias = bias;
    p.transport = (switches & 1) != 0;
    p.hiss = (switches & 2) != 0;
    p.trueStereo = (switches & 4) != 0;
    p.wowFlutter = 2.0f;
    return p;
}

// Over samples [start, start + count) of both channels, the whole of them unless given.
double relativeRmsError (const Stereo& fast, const Stereo& reference, size_t start = 0, size_t count = SIZE_MAX)
{
    double error = 0.0, power = 0.0;
    for (const auto* pair : { &fast.left, &fast.right })
    {
        const auto& ref = pair == &fast.left ? reference.left : reference.right;
        const size_t stop = start + std::min (count, ref.size() - std::min (start, ref.size()));
        for (size_t i = start; i < stop; ++i)
        {
            const double d = static_cast<double> ((*pair)[i]) - ref[i];
            error += d * d;
            power += static_cast<double> (ref[i]) * ref[i];
        }
    }
    return std::sqrt (error / power);
}

} // namespace

TEST (ReferenceAccuracy, EverySettingMatchesTheReferenceOnEveryInstructionSet)
{
    const auto levels = measure::availableLevels();
    std::vector<double> worst (levels.size(), 0.0);
    int cases = 0;

    for (const Shape shape : { Shape::noise, Shape::sines, Shape::square })
    {
        const auto input = makeSignal (shape);
        for (int formula = 0; formula < 4; ++formula)
            for (int speed : { 0, 1 })
                for (float bias : { -1.0f, 0.0f, 1.0f })
                    for (int switches = 0; switches < 8; ++switches)
                    {
                        const auto p = caseParams (formula, speed, bias, switches);

                        reference::TapeEngine slow;
                        const auto expected = render (slow, p, input);
                        for (size_t l = 0; l < levels.size(); ++l)
                        {
                            tw::TapeEngine fast;
                            fast.setSimdLevel (levels[l]);
                            const auto actual = render (fast, p, input);
                            const double error = relativeRmsError (actual, expected);
                            worst[l] = std::max (worst[l], error);
                            ++cases;
                            EXPECT_LT (error, kTolerance) << measure::nameOf (levels[l]) << ", " << nameOf (shape)
                                                          << ", " << tw::kFormulas[formula].name << ", speed " << speed
                                                          << ", bias " << bias << ", transport " << p.transport
                                                          << ", hiss " << p.hiss << ", true stereo " << p.trueStereo;
                            // The meters of the last block agree to the same degree.
                            EXPECT_NEAR (fast.lastOutputRms, slow.lastOutputRms, kTolerance * slow.lastOutputRms);
                            EXPECT_NEAR (fast.lastRecordRms, slow.lastRecordRms, kTolerance * slow.lastRecordRms);
                            EXPECT_NEAR (fast.lastPeak, slow.lastPeak, kTolerance * slow.lastPeak);
                        }
                    }
    }
    EXPECT_EQ (cases, 3 * 4 * 2 * 3 * 8 * static_cast<int> (levels.size()));
    for (size_t l = 0; l < levels.size(); ++l)
        std::printf ("worst relative RMS error, %s: %.3g\n", measure::nameOf (levels[l]), worst[l]);
}

TEST (ReferenceAccuracy, EveryOversamplingMatchesTheReferenceOnEveryInstructionSet)
{
    // 8x and 16x at 48 kHz, over every formula and the settings that change the tape section's path,
    // then two changes of oversampling: to the other of the two, and to 4x.
    const auto levels = measure::availableLevels();
    for (const Shape shape : { Shape::noise, Shape::square })
    {
        const auto input = makeSignal (shape);
        for (const auto mode : { tw::Oversampling::x8, tw::Oversampling::x16 })
            for (int formula = 0; formula < 4; ++formula)
                for (float bias : { -1.0f, 0.5f })
                    for (int switches : { 0, 7 })
                    {
                        const auto p = caseParams (formula, tw::TapeParams {}.speed, bias, switches);
                        const auto renderIn = [&] (auto& engine) {
                            engine.setOversampling (mode);
                            auto first = render (engine, p, input);
                            // Then on to the other high mode and down to 4x, each change crossfading
                            // between two tape sections running side by side.
                            for (const auto next :
                                 { mode == tw::Oversampling::x8 ? tw::Oversampling::x16 : tw::Oversampling::x8,
                                   tw::Oversampling::x4 })
                            {
                                engine.setOversampling (next);
                                const auto signal = processInHostBlocks (engine, input);
                                first.left.insert (first.left.end(), signal.left.begin(), signal.left.end());
                                first.right.insert (first.right.end(), signal.right.begin(), signal.right.end());
                            }
                            return first;
                        };
                        reference::TapeEngine slow;
                        const auto expected = renderIn (slow);
                        for (const auto level : levels)
                        {
                            tw::TapeEngine fast;
                            fast.setSimdLevel (level);
                            const auto actual = renderIn (fast);
                            SCOPED_TRACE (testing::Message() << measure::nameOf (level) << ", " << nameOf (shape) << ", "
                                                             << tw::factorOf (mode) << "x, " << tw::kFormulas[formula].name
                                                             << ", bias " << bias << ", switches " << switches);
                            EXPECT_LT (relativeRmsError (actual, expected), kTolerance);
                            // The first host block of each change on its own, so that a fault in it is not
                            // lost in the whole.
                            for (const size_t change : { size_t { kLength }, size_t { 2 * kLength } })
                            {
                                EXPECT_LT (relativeRmsError (actual, expected, change, kHostBlock), kTolerance)
                                    << "from sample " << change;
                            }
                        }
                    }
    }
}

namespace
{
// A stage's remembered input, newest first: the engine's from its working lines (oldest first, the
// decimation line split into even and odd samples), the reference's from its rings.
std::vector<float> interpolationHistory (const tw::FirStage2x& stage)
{
    // The remembered inputs are the first phaseLength entries of the line. Reading that range
    // backwards puts the newest, at index phaseLength - 1, in front.
    const auto length = static_cast<size_t> (stage.phaseLength);
    return { stage.upLine.rend() - static_cast<std::ptrdiff_t> (length), stage.upLine.rend() };
}

std::vector<float> decimationHistory (const tw::FirStage2x& stage)
{
    // For 95 taps the past fills indices 0 to 47 of each line. The odd sample is the later of each
    // pair, so it goes first: odd 47, even 47, odd 46 and so on.
    const auto past = static_cast<size_t> (stage.numTaps / 2 + 1);
    std::vector<float> newestFirst;
    for (size_t m = 1; newestFirst.size() < static_cast<size_t> (stage.numTaps); ++m)
    {
        newestFirst.push_back (stage.downOddLine[past - m]);
        // An odd tap count leaves the oldest pair half used: 95 entries are 48 odd and 47 even
        // samples, and this check leaves out the surplus one.
        if (newestFirst.size() < static_cast<size_t> (stage.numTaps))
            newestFirst.push_back (stage.downEvenLine[past - m]);
    }
    return newestFirst;
}

std::vector<float> interpolationHistory (const reference::FirStage2x& stage)
{
    // The even branch length is the counterpart of phaseLength, so the two vectors can be compared
    // directly.
    return { stage.interpolationHistory(), stage.interpolationHistory() + stage.filter.evenTaps.size() };
}

std::vector<float> decimationHistory (const reference::FirStage2x& stage)
{
    return { stage.decimationHistory(), stage.decimationHistory() + stage.filter.taps.size() };
}
} // namespace

TEST (ReferenceAccuracy, FirStagesMatchTheReferenceAndRememberTheSameInput)
{
    // The vector loops work on unrolled lines, but after any sequence of calls they must remember the
    // same input as the per-sample stage, sample for sample.
    const auto input = measure::noise (6000, 0.9f, 77u);
    const int blocks[] = { 1, 5, 17, 64, 300, 2, 255, 31 };
    for (const auto& d : { tw::Oversampler::firstStage, tw::Oversampler::firstStageAbove4x,
                           tw::Oversampler::secondStage, tw::Oversampler::thirdStage, tw::Oversampler::fourthStage })
        for (const auto level : measure::availableLevels())
        {
            SCOPED_TRACE (testing::Message() << d.taps << " taps, " << measure::nameOf (level));
            tw::FirStage2x fast;
            reference::FirStage2x slow;
            fast.design (d.taps, d.beta, d.cutoff);
            slow.design (d.taps, d.beta, d.cutoff);
            ASSERT_EQ (fast.taps, slow.filter.taps);
            std::vector<float> fastOut (2 * input.size()), slowOut (fastOut.size());
            size_t start = 0;
            for (size_t b = 0; start + 2 * 300 <= input.size(); ++b)
            {
                const int n = blocks[b % std::size (blocks)];
                fast.interpolate (input.data() + start, fastOut.data(), n, level);
                slow.interpolate (input.data() + start, slowOut.data(), n);
                for (int i = 0; i < 2 * n; ++i)
                    ASSERT_NEAR (fastOut[static_cast<size_t> (i)], slowOut[static_cast<size_t> (i)], 1e-6)
                        << "interpolation";
                ASSERT_EQ (interpolationHistory (fast), interpolationHistory (slow));

                fast.decimate (input.data() + start, fastOut.data(), n, level);
                slow.decimate (input.data() + start, slowOut.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR (fastOut[static_cast<size_t> (i)], slowOut[static_cast<size_t> (i)], 1e-6)
                        << "decimation";
                ASSERT_EQ (decimationHistory (fast), decimationHistory (slow));
                start += static_cast<size_t> (n);
            }
        }
}
