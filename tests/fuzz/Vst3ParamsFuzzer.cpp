// Coverage-guided fuzzing of the built VARNELO.vst3's parameter paths at the VST3 interface: the input is
// a script of host calls, each of
//   - a normalised value for any parameter (the bypass included) through the controller's
//     setParamNormalized;
//   - a block through IAudioProcessor::process, of any sample count from negative to many times the
//     announced maximum, with parameter changes at any sample offsets (before the block, inside it, past
//     it);
//   - a parameter flush (a block of no samples and no buses, only changes).
// A value is one of the edges a host can send (NaN, ±Inf, ±0, just outside [0, 1], huge, subnormal) or
// any 64-bit pattern. Every input starts from the same saved state. Asserted:
// - nothing crashes (under the sanitizers: nothing reads or writes outside a buffer);
// - every output sample is finite and within the plug-in's ±4.0 limit;
// - afterwards every parameter is finite, in [0, 1], and a switch or choice sits on one of its steps;
// - the state then saved restores the same settings.
#include "FuzzBundle.h"
#include "FuzzRequire.h"
#include "Vst3RawHost.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using fuzz::require;

constexpr Steinberg::int32 kAnnounced = 64;               // the largest block announced in setupProcessing
constexpr Steinberg::int32 kLongest = 9 * kAnnounced + 7; // the longest block handed in
constexpr double kRate = 48000.0;

struct Fixture
{
    rawhost::Library library { VARNELO_VST3_LIBRARY };
    rawhost::Host host;
    std::unique_ptr<rawhost::Instance> plugin;
    rawhost::Bytes baseline;
    rawhost::Settings baselineValues;
    std::vector<float> inL, inR, outL, outR;

    Fixture()
    {
        require (library.error.empty(), "the bundle's library loads and enters");
        plugin = std::make_unique<rawhost::Instance> (*library.factory, host);
        require (plugin->ready, "component and controller created and connected");
        fuzz::waitForTheImagesToDecode();
        baselineValues = plugin->settings();
        baseline = plugin->save();
        require (! baseline.empty(), "the plug-in saves its state");
        plugin->start (kAnnounced, kRate);

        // Loud enough to reach the tape's limit with the input gain up.
        for (Steinberg::int32 i = 0; i < kLongest; ++i)
        {
            inL.push_back (static_cast<float> (0.9 * std::sin (0.031 * i)));
            inR.push_back (static_cast<float> (0.9 * std::sin (0.173 * i + 1.0)));
        }
        outL.resize (inL.size());
        outR.resize (inR.size());
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The input, read a few bytes at a time; zeros once it is used up.
class Script
{
public:
    Script (const std::uint8_t* d, size_t n) : data (d), size (n) {}

    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::int16_t word() { return static_cast<std::int16_t> (byte() | (byte() << 8)); }

    double value()
    {
        static const double kEdges[] = {
            std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            0.0,
            -0.0,
            1.0,
            0.5,
            std::nextafter (1.0, 2.0),
            std::nextafter (0.0, -1.0),
            -1.0,
            2.0,
            1e30,
            -1e30,
            std::numeric_limits<double>::max(),
            std::numeric_limits<double>::denorm_min(),
            1.0 / 3.0,
            2.0 / 3.0,
        };
        const auto pick = byte();
        if (pick < 2 * std::size (kEdges))
            return kEdges[pick % std::size (kEdges)];
        if (pick < 200)
            return (pick - 2 * std::size (kEdges)) / (199.0 - 2 * std::size (kEdges)); // inside [0, 1]
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t> (byte()) << (8 * i);
        double v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }

private:
    const std::uint8_t* data;
    size_t size, at = 0;
};

// A block's sample count: mostly up to the longest block, now and then a negative one.
Steinberg::int32 sampleCount (Script& script)
{
    const auto w = script.word();
    if (w == std::numeric_limits<std::int16_t>::min())
        return std::numeric_limits<Steinberg::int32>::min();
    if (w < 0)
        return w % 64 - 1;
    return w % (kLongest + 1);
}

void process (Fixture& f, Script& script, bool withAudio)
{
    auto& plugin = *f.plugin;
    vst3_host::ParameterChanges changes;
    for (int n = script.byte() % 8; n > 0; --n)
    {
        const auto& p = plugin.parameters[script.byte() % plugin.parameters.size()];
        const auto offset = static_cast<Steinberg::int32> (script.word());
        changes.add (p.id, offset, script.value());
    }
    if (! withAudio)
    {
        Steinberg::Vst::ProcessData flush;
        flush.processMode = Steinberg::Vst::kRealtime;
        flush.symbolicSampleSize = Steinberg::Vst::kSample32;
        flush.inputParameterChanges = &changes;
        require (plugin.processor->process (flush) == Steinberg::kResultOk, "a parameter flush is taken");
        return;
    }

    const auto count = sampleCount (script);
    std::fill (f.outL.begin(), f.outL.end(), 0.0f);
    std::fill (f.outR.begin(), f.outR.end(), 0.0f);
    vst3_host::processStereo (*plugin.processor, Steinberg::Vst::kRealtime, f.inL.data(), f.inR.data(), f.outL.data(),
                              f.outR.data(), count, &changes);
    for (const auto* out : { &f.outL, &f.outR })
        for (float v : *out)
            require (std::isfinite (v) && std::fabs (v) <= 4.0f, "every output sample finite and within 4.0");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > 4096)
        return -1;

    auto& f = fixture();
    auto& plugin = *f.plugin;
    plugin.restore (f.baseline);
    require (plugin.settings() == f.baselineValues, "the plug-in's own state restores exactly");

    Script script (data, size);
    for (int calls = 0; script.more() && calls < 64; ++calls)
        switch (script.byte() % 3)
        {
            case 0:
            {
                const auto& p = plugin.parameters[script.byte() % plugin.parameters.size()];
                plugin.controller->setParamNormalized (p.id, script.value());
                break;
            }
            case 1: process (f, script, true); break;
            default: process (f, script, false); break;
        }

    const auto after = plugin.apply ({}); // the controller takes the component's values, as after a restore
    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto v = after[i];
        const auto steps = plugin.parameters[i].stepCount;
        require (std::isfinite (v) && v >= 0.0 && v <= 1.0, "every parameter finite and in [0, 1]");
        require (steps <= 0 || std::fabs (v * steps - std::round (v * steps)) < 1e-6, "a stepped parameter on a step");
    }

    const auto saved = plugin.save();
    require (! saved.empty(), "the plug-in saves its state");
    plugin.restore (f.baseline);
    plugin.restore (saved);
    require (plugin.settings() == after, "a saved state restores to the settings it was saved from");
    return 0;
}
