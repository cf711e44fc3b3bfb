// The tape section at 4x, 8x and 16x: which oversampling a host rate gets, the same latency and the
// same small-signal response in every one, and changing it while audio runs (no step, no allocation).
#include "AllocationCounter.h"
#include "Measure.h"
#include "TapeEngineTestAccess.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using tw::Oversampling;

constexpr Oversampling kModes[] = { Oversampling::x4, Oversampling::x8, Oversampling::x16 };
constexpr double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

const char* nameOf (Oversampling o)
{
    return o == Oversampling::x4 ? "4x" : (o == Oversampling::x8 ? "8x" : "16x");
}

void prepareIn (tw::TapeEngine& engine, double fs, const tw::TapeParams& params, Oversampling mode)
{
    engine.setOversampling (mode);
    measure::prepareWith (engine, fs, params);
}
} // namespace

TEST (Oversampling, HostRatesAboveFortyEightKilohertzKeepTheTapeRateWithinSixteenTimesFortyEight)
{
    struct Case
    {
        double rate;
        Oversampling asked, runs;
    };
    const Case cases[] = {
        { 44100.0, Oversampling::x16, Oversampling::x16 }, { 48000.0, Oversampling::x16, Oversampling::x16 },
        { 48000.0, Oversampling::x8, Oversampling::x8 },   { 88200.0, Oversampling::x16, Oversampling::x8 },
        { 96000.0, Oversampling::x16, Oversampling::x8 },  { 96000.0, Oversampling::x8, Oversampling::x8 },
        { 96001.0, Oversampling::x8, Oversampling::x4 },   { 192000.0, Oversampling::x16, Oversampling::x4 },
        { 192000.0, Oversampling::x4, Oversampling::x4 },  { 384000.0, Oversampling::x4, Oversampling::x4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << nameOf (c.asked));
        EXPECT_EQ (tw::effectiveOversampling (c.asked, c.rate), c.runs);
        tw::TapeEngine engine;
        prepareIn (engine, c.rate, measure::transparentParams(), c.asked);
        EXPECT_EQ (engine.oversampling(), c.asked);
        EXPECT_EQ (engine.runningOversampling(), c.runs);
    }
    // Out-of-range settings clamp as the speeds and formulas do.
    EXPECT_EQ (tw::oversamplingOf (-1), Oversampling::x4);
    EXPECT_EQ (tw::oversamplingOf (3), Oversampling::x16);
}

TEST (Oversampling, TheRestDelayLeavesTheInterpolatorItsNeighboursAtTheDeepestModulation)
{
    // The stages above 4x take their delay from the transport's rest delay. The read position may come
    // no closer to the write position than two samples (the interpolator's newest neighbour is one
    // ahead of the read), at the deepest wow, flutter and drift any setting gives.
    for (double fs : kRates)
        for (int speed : { 0, 1 })
        {
            tw::TapeParams p;
            p.speed = speed;
            p.wowFlutter = tw::model::wowFlutterLimit;
            p.trueStereo = true;
            const auto design = tw::designTape (p, fs, Oversampling::x16);
            const auto rate = tw::designForRate (fs, Oversampling::x16);
            double deepestOwn = 0.0;
            for (const auto& g : design.channelGenerators)
                deepestOwn = std::max (deepestOwn, static_cast<double> (g.wowDepth + g.flutterDepth + g.driftDepth));
            const auto& shared = design.sharedGenerator;
            const double deepest = shared.wowDepth + shared.flutterDepth + shared.driftDepth + deepestOwn;
            EXPECT_GE (rate.restDelay - deepest, 2.0) << fs << " Hz, speed " << speed;
            EXPECT_EQ (rate.baseDelay - rate.restDelay, tw::Oversampler::extraLatency (rate.oversampling));
        }
}

TEST (Oversampling, AnImpulseComesOutAtTheLatencyInEveryOversamplingAtEveryRate)
{
    // Small enough for the saturation to stay linear, so that every mode gives 4x's response but for
    // the top of the band (from 8x on the first stage's transition is wider); the reproduce head taken
    // out, so that the peak lies at the chain's delay.
    constexpr float kImpulse = 0.01f;
    for (double fs : kRates)
    {
        const int latency = tw::engineLatencySamples (fs);
        std::vector<float> fourTimes;
        for (const auto mode : kModes)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << nameOf (mode));
            tw::TapeEngine engine;
            prepareIn (engine, fs, measure::transparentParams(), mode);
            tw::TapeEngineTestAccess::passThroughHead (engine);
            std::vector<float> x (static_cast<size_t> (latency + 200), 0.0f);
            x[10] = kImpulse;
            measure::runMono (engine, x, 77);
            const auto peak = std::max_element (x.begin(), x.end(),
                                                [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
            EXPECT_EQ (peak - x.begin(), 10 + latency);
            // Symmetric around the peak: the stages are linear-phase and the delay a whole sample.
            const auto at = static_cast<size_t> (peak - x.begin());
            for (size_t k = 1; k <= 8; ++k)
                EXPECT_NEAR (x[at - k], x[at + k], 1e-3f * *peak) << k;
            if (mode == Oversampling::x4)
                fourTimes = x;
            float largest = 0.0f;
            for (size_t i = 0; i < x.size(); ++i)
                largest = std::max (largest, std::fabs (x[i] - fourTimes[i]));
            EXPECT_LT (largest, 1e-2f * *peak);
        }
    }
}

TEST (Oversampling, SmallSignalResponseMatchesFourTimesWithinATenthOfADecibelUpToEighteenKilohertz)
{
    // The settings that shape the tape section's response: the record shelf through HF Rec and bias
    // (over-bias takes treble off, under-bias adds the hysteresis), each formula's law at -40 dBFS.
    struct Setting
    {
        int formula, speed;
        float bias, hfRec;
    };
    const Setting settings[] = { { 0, 1, 0.0f, 0.0f }, { 1, 0, 1.0f, 6.0f }, { 3, 0, -1.0f, -6.0f }, { 2, 1, 0.5f, 3.0f } };
    const double frequencies[] = { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 };
    double worst = 0.0;
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& s : settings)
        {
            auto p = measure::transparentParams();
            p.formula = s.formula;
            p.speed = s.speed;
            p.bias = s.bias;
            p.hfRec = s.hfRec;
            for (double f : frequencies)
            {
                double gain[3] = {};
                for (size_t m = 0; m < 3; ++m)
                {
                    tw::TapeEngine engine;
                    prepareIn (engine, fs, p, kModes[m]);
                    auto x = measure::sine (f, fs, static_cast<int> (fs / 4), 0.01f);
                    measure::runMono (engine, x, 256);
                    gain[m] = measure::amplitudeAt (x, f, fs, x.size() / 2, x.size()) / 0.01;
                }
                for (size_t m = 1; m < 3; ++m)
                {
                    const double difference = measure::db (gain[m] / gain[0]);
                    worst = std::max (worst, std::fabs (difference));
                    EXPECT_LT (std::fabs (difference), 0.1)
                        << fs << " Hz, " << tw::kFormulas[s.formula].name << ", bias " << s.bias << ", HF Rec "
                        << s.hfRec << ", " << f << " Hz, " << nameOf (kModes[m]);
                }
            }
        }
    std::printf ("largest difference from 4x: %.4f dB\n", worst);
}

namespace
{
// A change of oversampling while a sine runs, as a host makes it: a driven tape (Vintage, under-biased
// so that the hysterons take part), transport off so that the steady output's steps are the sine's
// alone, host blocks of ragged sizes (one sample among them), the oversampling asked for before the
// block that starts at or after each request's sample. `Run` holds the output, what the host's calls
// allocated and the running oversampling after each block.
struct Request
{
    int at;
    Oversampling mode;
};

struct Run
{
    std::vector<std::vector<float>> output;
    std::size_t allocated = 0;
    std::vector<std::pair<int, Oversampling>> running; // the sample after each block, the mode then
};

constexpr double kChangeRate = 48000.0;
constexpr int kRaggedBlocks[] = { 64, 1, 300, 17, 256, 511 };

tw::TapeParams changeParams()
{
    auto p = measure::transparentParams();
    p.input = 6.0f;
    p.formula = 3;
    p.bias = -0.5f;
    return p;
}

Run runWithRequests (int channels, int length, tw::SimdLevel level, Oversampling start,
                     const std::vector<Request>& requests)
{
    tw::TapeEngine engine;
    engine.setSimdLevel (level);
    prepareIn (engine, kChangeRate, changeParams(), start);
    Run run;
    run.output = { measure::sine (1000.0, kChangeRate, length, 0.5f), measure::sine (1500.0, kChangeRate, length, 0.5f) };
    run.output.resize (static_cast<std::size_t> (channels));
    std::size_t next = 0;
    for (int at = 0, k = 0; at < length; ++k)
    {
        while (next < requests.size() && requests[next].at <= at)
            engine.setOversampling (requests[next++].mode);
        const int n = std::min (kRaggedBlocks[k % std::size (kRaggedBlocks)], length - at);
        float* data[2] = { run.output[0].data() + at, channels == 2 ? run.output[1].data() + at : nullptr };
        testing_support::AllocationScope allocations;
        engine.process (data, channels, n);
        run.allocated += allocations.count();
        at += n;
        run.running.emplace_back (at, engine.runningOversampling());
    }
    return run;
}

// What a change may give, checked sample by sample from `from` on against the steady output of each
// mode (an engine that ran in it throughout): every sample lies between the steady outputs of the modes
// `modesAt` names for it (the one that ran and the one asked for), within `tolerance` of the sine's
// amplitude; every 1 ms window's RMS lies within `tolerance` of the steady one's; and no
// sample-to-sample step is larger than the steady output's largest.
template <class ModesAt>
void expectNoDipNoStep (const Run& run, const std::array<Run, 3>& steady, int from, double tolerance, ModesAt&& modesAt)
{
    constexpr int window = static_cast<int> (kChangeRate / 1000.0);
    for (std::size_t c = 0; c < run.output.size(); ++c)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c);
        const auto& y = run.output[c];
        const auto& fourTimes = steady[0].output[c];
        float steadyStep = 0.0f, largestStep = 0.0f;
        double worstOutside = 0.0, worstRms = 0.0;
        int worstAt = 0;
        for (int i = from; i < static_cast<int> (y.size()); ++i)
        {
            const auto n = static_cast<std::size_t> (i);
            steadyStep = std::max (steadyStep, std::fabs (fourTimes[n] - fourTimes[n - 1]));
            largestStep = std::max (largestStep, std::fabs (y[n] - y[n - 1]));
            float lo = y[n], hi = y[n];
            bool first = true;
            for (const auto mode : modesAt (i))
            {
                const float v = steady[static_cast<std::size_t> (tw::indexOf (mode))].output[c][n];
                lo = first ? v : std::min (lo, v);
                hi = first ? v : std::max (hi, v);
                first = false;
            }
            const double outside = std::max (static_cast<double> (lo - y[n]), static_cast<double> (y[n] - hi));
            if (outside > worstOutside)
            {
                worstOutside = outside;
                worstAt = i;
            }
            if (i >= from + window)
            {
                const auto begin = static_cast<std::size_t> (i - window);
                const double level = measure::rms (y, begin, n);
                const double steadyLevel = measure::rms (
                    steady[static_cast<std::size_t> (tw::indexOf (modesAt (i).front()))].output[c], begin, n);
                worstRms = std::max (worstRms, std::fabs (level / steadyLevel - 1.0));
            }
        }
        EXPECT_GT (steadyStep, 0.0f);
        EXPECT_LE (largestStep, 1.001f * steadyStep);
        EXPECT_LE (worstOutside, tolerance * 0.5) << "at sample " << worstAt;
        EXPECT_LE (worstRms, tolerance);
        std::printf ("channel %zu: furthest outside the steady outputs %.2e, RMS of 1 ms off the steady %.2e\n", c,
                     worstOutside / 0.5, worstRms);
    }
}

std::array<Run, 3> steadyRuns (int channels, int length, tw::SimdLevel level)
{
    return { runWithRequests (channels, length, level, Oversampling::x4, {}),
             runWithRequests (channels, length, level, Oversampling::x8, {}),
             runWithRequests (channels, length, level, Oversampling::x16, {}) };
}

// A 1 ms window's RMS and a sample may leave the steady outputs by this much of the sine's amplitude
// (measured: 3e-5 and 6e-6): the modes differ by their aliases, and the under-biased hysteresis follows
// its own path in each; a dip takes the whole signal.
constexpr double kChangeTolerance = 1e-4;
} // namespace

TEST (Oversampling, ChangingWhileAudioRunsCrossfadesWithoutADipOrAStepAndAllocatesNothing)
{
    // Every pair of modes, each change 2000 samples after the last, mono and stereo, at each SIMD level:
    // the output lies between the two modes' steady outputs throughout (the new section is unheard
    // until it has settled, then crossfaded in), the level never dips, nothing steps or allocates, and
    // the mode asked for runs once the change is through.
    const Oversampling sequence[] = { Oversampling::x16, Oversampling::x8,  Oversampling::x4,
                                      Oversampling::x8,  Oversampling::x16, Oversampling::x4 };
    constexpr int kSegment = 2000;
    const int length = kSegment * static_cast<int> (std::size (sequence) + 1);
    std::vector<Request> requests;
    for (std::size_t k = 0; k < std::size (sequence); ++k)
        requests.push_back ({ kSegment * static_cast<int> (k + 1), sequence[k] });
    // The mode asked for from segment k on.
    const auto asked = [&] (int k) { return k == 0 ? Oversampling::x4 : sequence[k - 1]; };
    const auto rate = tw::designForRate (kChangeRate);
    const int changeLength = rate.oversamplingSettle + rate.oversamplingCrossfade;
    for (const auto level : measure::availableLevels())
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << measure::nameOf (level) << ", " << channels << " channels");
            const auto steady = steadyRuns (channels, length, level);
            const auto run = runWithRequests (channels, length, level, Oversampling::x4, requests);
            EXPECT_EQ (run.allocated, 0u);
            for (const auto& [at, mode] : run.running)
                if (at >= kSegment && at % kSegment > changeLength + 511)
                {
                    EXPECT_EQ (mode, asked (at / kSegment)) << at;
                }
            // Between the two modes of each segment: the one asked for before and the one asked for now.
            expectNoDipNoStep (run, steady, 1000, kChangeTolerance, [&] (int i) {
                const int k = i / kSegment;
                return std::vector<Oversampling> { asked (k), asked (std::max (k - 1, 0)) };
            });
        }
}

TEST (Oversampling, RequestsDuringAChangeEndInTheNewestWithoutAGlitch)
{
    // A request every few samples for 60 ms (a host toggling its offline flag, a hand on the menu), the
    // mode asked for changing at nearly every one, then quiet: the output stays among the steady outputs
    // throughout without a dip or a step, and the newest request runs at most two changes after it came
    // (the change under way finishes, the next goes to the newest).
    constexpr int kLength = 9000, kBusy = 2880;
    std::vector<Request> requests;
    std::uint32_t state = 99u;
    for (int at = 1000; at < 1000 + kBusy; at += 1 + static_cast<int> ((state >> 16) % 40u))
    {
        state = state * 1664525u + 1013904223u;
        requests.push_back ({ at, tw::oversamplingOf (static_cast<int> ((state >> 16) % 3u)) });
    }
    requests.push_back (
        { requests.back().at + 1, requests.back().mode == Oversampling::x8 ? Oversampling::x16 : Oversampling::x8 });
    const auto rate = tw::designForRate (kChangeRate);
    const int changeLength = rate.oversamplingSettle + rate.oversamplingCrossfade;
    const int settled = requests.back().at + 511 + 2 * changeLength;
    ASSERT_LT (settled, kLength);
    for (const auto level : measure::availableLevels())
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << measure::nameOf (level) << ", " << channels << " channels");
            const auto steady = steadyRuns (channels, kLength, level);
            const auto run = runWithRequests (channels, kLength, level, Oversampling::x4, requests);
            EXPECT_EQ (run.allocated, 0u);
            int changes = 0;
            for (std::size_t b = 1; b < run.running.size(); ++b)
                changes += run.running[b].second != run.running[b - 1].second ? 1 : 0;
            EXPECT_GT (changes, 3);
            for (const auto& [at, mode] : run.running)
                if (at >= settled)
                {
                    EXPECT_EQ (mode, requests.back().mode) << at;
                }
            expectNoDipNoStep (run, steady, 1000, kChangeTolerance, [] (int) {
                return std::vector<Oversampling> { Oversampling::x4, Oversampling::x8, Oversampling::x16 };
            });
        }
}

TEST (Oversampling, APrepareOrResetTakesTheSettingAtOnceAndTheOutputIsThatOfAFreshEngine)
{
    const double fs = 48000.0;
    tw::TapeParams p;
    p.input = 6.0f;
    const auto input = measure::noise (3000, 0.5f, 5u);
    for (const auto mode : kModes)
    {
        tw::TapeEngine fresh;
        prepareIn (fresh, fs, p, mode);
        auto expected = input;
        measure::runMono (fresh, expected, 200);

        // From another mode, and from the same one (whose state, at 8x the saturation's last step
        // too, must all be forgotten).
        for (const auto before : { Oversampling::x16, mode })
        {
            tw::TapeEngine changed;
            prepareIn (changed, fs, p, before);
            auto scratch = input;
            measure::runMono (changed, scratch, 200);
            changed.setOversampling (mode);
            changed.prepare (fs);
            changed.reset();
            EXPECT_EQ (changed.runningOversampling(), mode);
            auto actual = input;
            measure::runMono (changed, actual, 200);
            EXPECT_EQ (actual, expected) << nameOf (mode) << " after " << nameOf (before);
        }
    }
}
