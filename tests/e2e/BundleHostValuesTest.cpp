// Normalised values that are no numbers, as a buggy host or a damaged automation lane sends them, to the
// built VARNELO.vst3 at the VST3 interface: NaN through the controller's setParamNormalized (as a host
// sets a parameter while stopped) and in a block's parameter changes (as automation arrives while
// playing), to every parameter, the bypass switch included. Every parameter keeps its last good value:
// the audio is bit for bit what it is without the NaN, blocks after it included (a NaN that reached the
// engine's smoothing would stay in it until re-activation), the state saved afterwards is byte for byte
// the one saved without it (so no "nan" is ever stored), and the controller shows the same values, both
// at once (its own copy of each value) and once synced from the component as after a restore. Infinities and values outside [0, 1] go along in the same
// blocks and are held within the range as before.
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using rawhost::Settings;

rawhost::Library& library()
{
    static rawhost::Library instance (VARNELO_VST3_LIBRARY);
    return instance;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kBlock = 256;
constexpr int kBlocks = 12;
constexpr int kBadBlock = 4; // the block whose parameter changes carry the bad values

// How the bad values reach the plug-in.
enum class Path
{
    controller,  // setParamNormalized before processing starts
    processData, // the parameter changes of block kBadBlock
};

// What a run of the plug-in leaves: its audio, the state it saves and the values its controller shows.
struct Outcome
{
    std::vector<float> left, right;
    rawhost::Bytes state;
    Settings shownAtOnce; // what the controller shows right after the values were sent
    Settings shown;       // and after it has been synced from the component
};

class HostValues : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (library().error, ""); }

    // Good values away from every default, on the steps of the stepped parameters, the bypass off.
    static Settings goodValues (const rawhost::Instance& plugin)
    {
        Settings values;
        for (size_t i = 0; i < plugin.parameters.size(); ++i)
        {
            const double v = std::fmod (0.23 + 0.31 * static_cast<double> (i), 1.0);
            const auto steps = plugin.parameters[i].stepCount;
            values.push_back (plugin.parameters[i].isBypass ? 0.0 : (steps > 0 ? std::round (v * steps) / steps : v));
        }
        return values;
    }

    // Sets the good values, sends `bad` (one value per parameter, or none) the way `path` says, and
    // processes kBlocks blocks of a loud two-tone signal.
    Outcome run (Path path, const Settings& bad)
    {
        rawhost::Host host;
        rawhost::Instance plugin (*library().factory, host);
        EXPECT_TRUE (plugin.ready);
        Outcome result;
        if (! plugin.ready)
            return result;

        plugin.apply (goodValues (plugin));
        if (path == Path::controller)
            for (size_t i = 0; i < bad.size(); ++i)
                plugin.controller->setParamNormalized (plugin.parameters[i].id, bad[i]);
        result.shownAtOnce = plugin.settings();

        plugin.start (kBlock, 48000.0);
        std::vector<float> inL (kBlock), inR (kBlock), outL (kBlock), outR (kBlock);
        for (int b = 0; b < kBlocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const double t = (b * kBlock + i) / 48000.0;
                inL[static_cast<size_t> (i)] = static_cast<float> (0.8 * std::sin (6.283185307179586 * 220.0 * t));
                inR[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (6.283185307179586 * 3100.0 * t));
            }
            vst3_host::ParameterChanges changes;
            if (path == Path::processData && b == kBadBlock)
                for (size_t i = 0; i < bad.size(); ++i)
                    changes.add (plugin.parameters[i].id, 0, bad[i]);
            EXPECT_EQ (vst3_host::processStereo (*plugin.processor, Steinberg::Vst::kRealtime, inL.data(), inR.data(),
                                                 outL.data(), outR.data(), kBlock, &changes),
                       Steinberg::kResultOk);
            result.left.insert (result.left.end(), outL.begin(), outL.end());
            result.right.insert (result.right.end(), outR.begin(), outR.end());
        }
        plugin.stop();

        result.state = plugin.save();
        rawhost::MemoryStream empty ({});
        plugin.controller->setComponentState (&empty);
        result.shown = plugin.settings();
        if (path != Path::controller)
            result.shownAtOnce = result.shown;
        return result;
    }

    static long differingSamples (const std::vector<float>& a, const std::vector<float>& b)
    {
        long count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            count += std::memcmp (&a[i], &b[i], sizeof (float)) != 0 ? 1 : 0;
        return count + static_cast<long> (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }
};

TEST_F (HostValues, NaNFromTheHostKeepsEveryParameterAtItsLastGoodValue)
{
    const Outcome clean = run (Path::processData, {});
    ASSERT_EQ (clean.left.size(), static_cast<size_t> (kBlock * kBlocks));
    for (const float x : clean.left)
        ASSERT_TRUE (std::isfinite (x));
    ASSERT_FALSE (clean.state.empty());

    Settings good;
    {
        rawhost::Host host;
        rawhost::Instance plugin (*library().factory, host);
        good = goodValues (plugin);
    }
    const size_t count = good.size();
    ASSERT_EQ (count, 14u); // thirteen parameters and the bypass

    // All at once, and each parameter alone (a NaN on one must not disturb the others either).
    std::vector<Settings> cases { Settings (count, kNaN) };
    for (size_t p = 0; p < count; ++p)
    {
        Settings one (count, kNaN);
        for (size_t i = 0; i < count; ++i)
            if (i != p)
                one[i] = good[i];
        cases.push_back (one);
    }

    // The good values as the controller holds them (snapped to its steps), NaN or no NaN after them.
    const Settings shownClean = run (Path::controller, {}).shownAtOnce;
    ASSERT_EQ (shownClean.size(), count);

    for (const Path path : { Path::controller, Path::processData })
        for (size_t c = 0; c < cases.size(); ++c)
        {
            SCOPED_TRACE ((path == Path::controller ? std::string ("controller, ") : std::string ("process data, "))
                          + (c == 0 ? std::string ("every parameter") : "parameter " + std::to_string (c - 1)));
            const Outcome bad = run (path, cases[c]);
            EXPECT_EQ (differingSamples (bad.left, clean.left), 0);
            EXPECT_EQ (differingSamples (bad.right, clean.right), 0);
            EXPECT_EQ (bad.state, clean.state) << "the saved state differs";
            ASSERT_EQ (bad.shown.size(), clean.shown.size());
            for (size_t i = 0; i < bad.shown.size(); ++i)
                EXPECT_EQ (bad.shown[i], clean.shown[i]) << "parameter " << i;
            ASSERT_EQ (bad.shownAtOnce.size(), shownClean.size());
            for (size_t i = 0; i < count; ++i)
                if (std::isnan (cases[c][i]))
                {
                    EXPECT_EQ (bad.shownAtOnce[i], shownClean[i])
                        << "parameter " << i << " as the controller shows it at once";
                }
        }
}

// Between good values and NaN, the values a host should never send but that are numbers: they are held
// within the range (an infinity or a value above 1 is the top of the range), never stored as they came,
// and the audio stays finite.
TEST_F (HostValues, OutOfRangeValuesAreHeldWithinTheRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const Path path : { Path::controller, Path::processData })
        for (const double value : { inf, -inf, 1.0e30, -1.0e30, 2.0, -1.0 })
        {
            SCOPED_TRACE ((path == Path::controller ? "controller, " : "process data, ") + std::to_string (value));
            const Outcome held = run (path, Settings (14, value));
            for (const auto* channel : { &held.left, &held.right })
                for (const float x : *channel)
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 4.0f);
            const Outcome within = run (path, Settings (14, value > 0.5 ? 1.0 : 0.0));
            EXPECT_EQ (held.state, within.state);
            EXPECT_EQ (held.shown, within.shown);
        }
}
} // namespace
