// The figures varnelo-analyze measures on the built bundle, through the VST3 host, against the numbers
// the tape engine is designed to: the reproduce head's bump and roll-off per speed, the hiss level per
// speed and formula, and the depths of wow and flutter, shared and per channel; and the aliasing the
// engine itself is measured for.
#include "PluginMeasurements.h"
#include "engine/TapeDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace varnelo::analyze;

namespace
{
class AnalyzeFigures : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI framework;
    PluginRig rig { juce::File (juce::String (VARNELO_VST3_BUNDLE)) };
    std::string error;
};

double gainAt (const std::vector<ResponsePoint>& response, double frequency)
{
    for (const auto& point : response)
        if (point.frequency == frequency)
            return point.gainDb;
    ADD_FAILURE() << "no point at " << frequency << " Hz";
    return 0.0;
}

// Peak speed deviation of the sinusoid at `rate` in a track, from `fromSeconds` on.
double lineAt (const DeviationTrack& track, double rate, double fromSeconds)
{
    const auto from = static_cast<std::size_t> (fromSeconds * track.rate);
    return std::abs (toneAt (track.deviation.data() + from, track.deviation.size() - from, track.rate, rate));
}
} // namespace

// Head bump and high cut, relative to 1 kHz, with every adjustment at 0 dB: the whole chain at -40 dBFS
// (oversampling and the emphasis pair included) must show the reproduce head's design figures.
TEST_F (AnalyzeFigures, HeadResponsePerSpeedRelativeToOneKilohertz)
{
    struct Case
    {
        const char* speed;
        double frequency, relativeDb, tolerance;
    };
    const Case cases[] = {
        { "7.5 ips", 36.0, 2.27, 0.015 },
        { "7.5 ips", 14500.0, -4.4, 0.05 },
        { "15 ips", 52.0, 1.61, 0.015 },
        { "15 ips", 20000.0, -2.0, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.speed) + " at " + std::to_string (c.frequency) + " Hz");
        const auto response = measureResponse (rig, { { "speed", c.speed } }, { 1000.0, c.frequency }, 2.0, error);
        ASSERT_FALSE (response.empty()) << error;
        EXPECT_NEAR (gainAt (response, c.frequency) - gainAt (response, 1000.0), c.relativeDb, c.tolerance);
        // The record emphasis and playback de-emphasis cancel: 1 kHz passes at unity.
        EXPECT_NEAR (gainAt (response, 1000.0), 0.0, 0.01);
    }
}

// Hiss with silence in: white noise at the speed's level plus the formula's trim, high-passed at
// 250 Hz (which takes 0.05 dB of a full-band white noise at 48 kHz).
TEST_F (AnalyzeFigures, HissLevelPerSpeedAndFormula)
{
    struct Case
    {
        const char* speed;
        const char* formula;
        double levelDb;
    };
    const Case cases[] = {
        { "7.5 ips", "Classic", -68.0 }, { "7.5 ips", "Hot", -69.5 },    { "7.5 ips", "Modern", -71.0 },
        { "7.5 ips", "Vintage", -65.0 }, { "15 ips", "Classic", -74.0 }, { "15 ips", "Hot", -75.5 },
        { "15 ips", "Modern", -77.0 },   { "15 ips", "Vintage", -71.0 },
    };
    const double highPassLoss = 10.0 * std::log10 (1.0 - 250.0 / 24000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.speed) + " " + c.formula);
        const auto hiss = measureHiss (rig, { { "speed", c.speed }, { "formula", c.formula }, { "hiss", "On" } }, 1.0,
                                       error);
        ASSERT_FALSE (hiss.spectrum.empty()) << error;
        EXPECT_NEAR (hiss.levelDb, c.levelDb + highPassLoss, 0.1);
    }

    // Off by default: silence in gives silence out.
    const auto quiet = measureHiss (rig, {}, 1.0, error);
    EXPECT_LT (quiet.levelDb, -200.0);
}

// Wow and flutter as pitch deviation of a 3 kHz tone: with True Stereo off both channels carry the
// shared modulation alone, whose wow and flutter lines have the speed's peak deviations times the
// Wow & Flutter amount; with it on, each channel adds its own flutter at a quarter of that depth, at
// 1.31 (left) and 1.48 (right) times the flutter rate.
TEST_F (AnalyzeFigures, WowAndFlutterDepths)
{
    struct Case
    {
        const char* speed;
        const char* amount;
        double m, wowRate, wowDeviation, flutterRate, flutterDeviation;
    };
    const Case cases[] = {
        { "7.5 ips", "1.00", 1.0, 0.4, 0.0005, 5.1, 0.0003 },
        { "15 ips", "2.00", 2.0, 0.55, 0.0003, 7.2, 0.00018 },
    };
    const double settle = 1.0, seconds = 10.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.speed) + " at " + c.amount + "x");
        const auto shared = measureTransport (
            rig, { { "speed", c.speed }, { "wowFlutter", c.amount }, { "trueStereo", "Off" } }, settle, seconds, error);
        ASSERT_FALSE (shared.left.deviation.empty()) << error;
        EXPECT_NEAR (lineAt (shared.left, c.wowRate, 0.0), c.m * c.wowDeviation, 0.1 * c.m * c.wowDeviation);
        EXPECT_NEAR (lineAt (shared.left, c.flutterRate, 0.0), c.m * c.flutterDeviation, 0.05 * c.m * c.flutterDeviation);
        EXPECT_LT (shared.differenceFigures.peak, 1e-6) << "the channels differ with True Stereo off";

        const auto stereo = measureTransport (rig, { { "speed", c.speed }, { "wowFlutter", c.amount } }, settle,
                                              seconds, error);
        ASSERT_FALSE (stereo.left.deviation.empty()) << error;
        const double own = 0.25 * c.m * c.flutterDeviation;
        EXPECT_NEAR (lineAt (stereo.difference, c.flutterRate * 1.31f, 0.0), own, 0.05 * own);
        EXPECT_NEAR (lineAt (stereo.difference, c.flutterRate * 1.48f, 0.0), own, 0.05 * own);
        // The shared modulation is common to both channels and leaves the difference.
        EXPECT_LT (lineAt (stereo.difference, c.flutterRate, 0.0), 0.05 * own);
    }
}

// The aliasing probe of the README's table on the engine: at 8x, where the saturation is averaged over
// each step, and at 16x, every formula's non-harmonic energy stays below -100 dBc at 10 kHz (sampled at
// 8x, Vintage's own 37th harmonic would fold back at -80 dBc); at 15 kHz too at 8x.
TEST (AnalyzeAliasing, EveryFormulaAtEightAndSixteenTimesStaysBelowAHundredDbc)
{
    struct Tone
    {
        int period, cycles;
        bool sixteen;
    };
    const Tone tones[] = { { 24, 5, true }, { 16, 5, false } }; // 10 and 15 kHz at 48 kHz
    for (int formula = 0; formula < tw::kNumFormulas; ++formula)
        for (const auto& tone : tones)
            for (const auto mode : { tw::Oversampling::x8, tw::Oversampling::x16 })
            {
                if (mode == tw::Oversampling::x16 && ! tone.sixteen)
                    continue;
                EXPECT_LT (measureEngineAliasing (formula, tw::indexOf (mode), tone.period, tone.cycles, 0.25), -100.0)
                    << tw::kFormulas[formula].name << ", " << tone.cycles * kAliasingRate / tone.period << " Hz, "
                    << tw::factorOf (mode) << "x";
            }
}
