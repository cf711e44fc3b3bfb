// Coverage-guided fuzzing of the built VARNELO.vst3 at the VST3 interface: arbitrary bytes handed to the
// component's setState and the controller's setComponentState as a host's memory stream, so that the
// framework's VST3 layer (its private-data trailer and bypass block) is fuzzed together with our own
// reader behind it. The bundle is loaded once; every input starts from the same saved state (settings
// spread over their ranges, bypass on, oversampling 16x for playback and 8x offline), so a crash
// reproduces from its input alone. The input's length
// picks the kind of host stream (sized, unsized, or sized and read 7 bytes at a time). After each input:
// - every parameter is finite, in [0, 1], and a switch or choice sits on one of its steps;
// - an input that does not start with our block's magic "VC2!" changed no setting but the bypass (the
//   oversampling settings included, as the saved state shows them);
// - the saved state holds oversampling settings this version has, or none (the default);
// - the bypass changed only if the input ends with a trailer that fits inside it;
// - the plug-in processes audio cleanly, and the state it saves brings back the same settings and is
//   saved again as it was.
#include "FuzzBundle.h"
#include "FuzzRequire.h"
#include "Vst3RawHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace
{
using fuzz::require;
using fuzz::waitForTheImagesToDecode;

struct Fixture
{
    rawhost::Library library { VARNELO_VST3_LIBRARY };
    rawhost::Host host;
    std::unique_ptr<rawhost::Instance> plugin;
    rawhost::Bytes baseline;
    rawhost::Settings baselineValues;
    int bypass = -1;

    Fixture()
    {
        require (library.error.empty(), "the bundle's library loads and enters");
        plugin = std::make_unique<rawhost::Instance> (*library.factory, host);
        require (plugin->ready, "component and controller created and connected");
        waitForTheImagesToDecode();
        bypass = plugin->bypassIndex();
        require (bypass >= 0, "the controller lists a bypass switch");
        rawhost::Settings values;
        for (size_t i = 0; i < plugin->parameters.size(); ++i)
        {
            const auto v = std::fmod (0.23 + 0.37 * static_cast<double> (i), 1.0);
            const auto steps = plugin->parameters[i].stepCount;
            values.push_back (steps > 0 ? std::round (v * steps) / steps : v);
        }
        values[static_cast<size_t> (bypass)] = 1.0;
        baselineValues = plugin->apply (values);
        baseline = rawhost::savedWithRootAttributes (*plugin, R"( oversampling="16x" offlineOversampling="8x")");
        require (! baseline.empty(), "the plug-in saves its state");
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Whether the bytes end in the framework's marker with a stored size whose whole trailer fits inside
// them: the only streams that may set the bypass.
bool hasFittingTrailer (const std::uint8_t* data, size_t size)
{
    if (size < rawhost::kFixedTrailer
        || std::memcmp (data + size - rawhost::kMarkerSize, rawhost::kMarker, rawhost::kMarkerSize) != 0)
        return false;
    std::uint64_t stored = 0;
    for (size_t i = 0; i < 8; ++i)
        stored |= static_cast<std::uint64_t> (data[size - rawhost::kMarkerSize - 8 + i]) << (8 * i);
    return stored <= size - rawhost::kFixedTrailer;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1; // far beyond any state of ours; the framework reads up to 100 MB

    auto& f = fixture();
    auto& plugin = *f.plugin;
    const auto b = static_cast<size_t> (f.bypass);

    plugin.restore (f.baseline);
    require (plugin.settings() == f.baselineValues && plugin.save() == f.baseline,
             "the plug-in's own state restores exactly");

    const auto& kind = rawhost::kStreamKinds[size % std::size (rawhost::kStreamKinds)];
    plugin.restore (rawhost::Bytes (data, data + size), kind);
    const auto after = plugin.settings();

    require (after.size() == f.baselineValues.size(), "the same parameters");
    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto v = after[i];
        const auto steps = plugin.parameters[i].stepCount;
        require (std::isfinite (v) && v >= 0.0 && v <= 1.0, "every parameter finite and in [0, 1]");
        require (steps <= 0 || std::fabs (v * steps - std::round (v * steps)) < 1e-6, "a stepped parameter on a step");
    }

    if (size < 4 || std::memcmp (data, "VC2!", 4) != 0)
        for (size_t i = 0; i < after.size(); ++i)
            require (i == b || after[i] == f.baselineValues[i], "no block of ours, no setting changed");
    if (! hasFittingTrailer (data, size))
        require (after[b] == f.baselineValues[b], "no trailer that fits, no bypass changed");

    require (plugin.processesCleanly(), "audio processed, finite and within +12 dBFS");
    const auto saved = plugin.save();
    require (! saved.empty(), "the plug-in saves its state");
    const auto text = rawhost::xmlOf (saved);
    const auto realtime = rawhost::rootAttribute (text, "oversampling");
    const auto offline = rawhost::rootAttribute (text, "offlineOversampling");
    require ((realtime.empty() || realtime == "8x" || realtime == "16x")
                 && (offline.empty() || offline == "4x" || offline == "8x" || offline == "16x"),
             "the oversampling settings saved are ones this version has, or none at the default");
    if (size < 4 || std::memcmp (data, "VC2!", 4) != 0)
        require (realtime == "16x" && offline == "8x", "no block of ours, no oversampling setting changed");
    plugin.restore (f.baseline);
    plugin.restore (saved);
    require (plugin.settings() == after, "a saved state restores to the settings it was saved from");
    require (rawhost::xmlOf (plugin.save()) == text, "a restored state is saved again as it was");
    return 0;
}
