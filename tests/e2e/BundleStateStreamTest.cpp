// Project files as the host hands them to the built VARNELO.vst3: the component's setState (and then the
// controller's setComponentState) with a memory stream, at the VST3 interface, from a host written
// against the SDK's headers only. The framework's VST3 layer reads a trailer at the end of that stream
// (its private data, which holds the host's bypass switch, and the size of that data) before our own
// reader sees anything. Whatever the stream holds, the plug-in keeps running and holds either the
// settings it had or the ones a valid state inside the stream brings back:
// - a private-data size that does not fit inside the stream means no private data: the whole stream
//   goes to our reader, which finds the plug-in's block at its start, and the bypass stays as it was;
// - private data that is no readable tree leaves the bypass as it was;
// - a stream without a valid block of ours changes no setting.
// Each case runs from two starting points (bypass off going to a state with it on, and the reverse),
// so that a bypass kept or reset by mistake shows, and through a sized stream, an unsized one and a
// sized one that delivers 7 bytes per read. Under the sanitizer build, a read outside the stream fails
// the test with a report even where the normal build would survive it.
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using rawhost::Bytes;
using rawhost::Settings;

rawhost::Library& library()
{
    static rawhost::Library instance (VARNELO_VST3_LIBRARY);
    return instance;
}

// Normalised values for every parameter, spread over their ranges from a seed and put on the steps of
// the stepped ones (switches and choices); the bypass is set apart.
Settings spreadValues (const std::vector<rawhost::Parameter>& parameters, double start, double step, int bypassIndex,
                       bool bypassOn)
{
    Settings values;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto v = std::fmod (start + step * static_cast<double> (i), 1.0);
        const auto steps = parameters[i].stepCount;
        values.push_back (steps > 0 ? std::round (v * steps) / steps : v);
    }
    if (bypassIndex >= 0)
        values[static_cast<size_t> (bypassIndex)] = bypassOn ? 1.0 : 0.0;
    return values;
}

// A state the plug-in saved: what it held, the stream it wrote, and that stream taken apart.
struct Saved
{
    Settings values;
    Bytes stream;
    rawhost::SavedStream parts;
};

// What a case must leave the plug-in holding, relative to where it started (`before`) and the state
// the stream is made from (`target`).
enum class Outcome
{
    unchanged,             // every setting as before
    restored,              // every setting as in the target, bypass included
    restoredKeepingBypass, // the target's settings, the bypass as before
    onlyBypassRestored,    // the settings as before, the bypass as in the target
};

struct Case
{
    std::string name;
    Bytes stream;
    Outcome outcome;
};

std::string describe (const Settings& values)
{
    std::ostringstream text;
    for (double v : values)
        text << v << ' ';
    return text.str();
}

class StateStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (library().error.empty()) << library().error << " (" << VARNELO_VST3_LIBRARY << ")";
        plugin = std::make_unique<rawhost::Instance> (*library().factory, host);
        ASSERT_TRUE (plugin->ready) << "component and controller created, initialised and connected";
        bypass = plugin->bypassIndex();
        ASSERT_GE (bypass, 0) << "the controller lists a bypass switch";

        off = save (spreadValues (plugin->parameters, 0.23, 0.37, bypass, false));
        on = save (spreadValues (plugin->parameters, 0.61, 0.29, bypass, true));
        ASSERT_NE (off.values, on.values);
        ASSERT_EQ (off.values[static_cast<size_t> (bypass)], 0.0);
        ASSERT_EQ (on.values[static_cast<size_t> (bypass)], 1.0);
    }

    void TearDown() override { plugin.reset(); }

    Saved save (const Settings& values)
    {
        Saved saved;
        saved.values = plugin->apply (values);
        saved.stream = plugin->save();
        EXPECT_TRUE (rawhost::split (saved.stream, saved.parts)) << "the saved stream is block + trailer";
        EXPECT_FALSE (saved.parts.privateData.empty()) << "the trailer carries the bypass";
        return saved;
    }

    Settings expected (Outcome outcome, const Saved& before, const Saved& target) const
    {
        const auto b = static_cast<size_t> (bypass);
        switch (outcome)
        {
            case Outcome::unchanged: return before.values;
            case Outcome::restored: return target.values;
            case Outcome::restoredKeepingBypass:
            {
                auto v = target.values;
                v[b] = before.values[b];
                return v;
            }
            case Outcome::onlyBypassRestored:
            {
                auto v = before.values;
                v[b] = target.values[b];
                return v;
            }
        }
        return {};
    }

    // Every case from both starting points, through every kind of stream: the plug-in starts from a
    // valid state of its own, is handed the case's stream, and must then hold what the case expects,
    // process audio cleanly and save a state that brings the same settings back.
    void runCases (std::vector<Case> (*makeCases) (const Saved& target))
    {
        for (const auto& [before, target] : { std::pair<const Saved*, const Saved*> { &off, &on }, { &on, &off } })
        {
            const auto cases = makeCases (*target);
            for (const auto& kind : rawhost::kStreamKinds)
                for (const auto& c : cases)
                {
                    SCOPED_TRACE (c.name + ", " + kind.name + ", bypass " + (before == &off ? "off" : "on")
                                  + " before, " + std::to_string (c.stream.size()) + " bytes");
                    plugin->restore (before->stream);
                    ASSERT_EQ (plugin->settings(), before->values) << "the starting state restores exactly";

                    plugin->restore (c.stream, kind);
                    const auto now = plugin->settings();
                    const auto want = expected (c.outcome, *before, *target);
                    EXPECT_EQ (now, want) << "holds: " << describe (now) << "\nexpected: " << describe (want);

                    EXPECT_TRUE (plugin->processesCleanly()) << "processes audio, finite and within +12 dBFS";
                    const auto saved = plugin->save();
                    ASSERT_FALSE (saved.empty()) << "saves its state";
                    plugin->restore (before == &off ? on.stream : off.stream);
                    plugin->restore (saved);
                    EXPECT_EQ (plugin->settings(), now) << "what it saves then brings the same settings back";
                }
        }
    }

    rawhost::Host host;
    std::unique_ptr<rawhost::Instance> plugin;
    int bypass = -1;
    Saved off, on;
};

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Bytes text (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}

// The framework's compressed integer: a byte count (with 0x80 for negative), then the bytes LE.
Bytes count (std::uint32_t n)
{
    Bytes b { 0 };
    for (; n > 0; n >>= 8)
    {
        b.push_back (static_cast<std::uint8_t> (n));
        ++b[0];
    }
    return b;
}

Bytes name (const std::string& s)
{
    return text (s) + Bytes { 0 };
}
} // namespace

// Streams that end in the marker, with every kind of stored private-data size: only a size whose
// whole trailer fits inside the stream is believed.
TEST_F (StateStream, PrivateDataSizeIsBelievedOnlyWhenTheTrailerFitsInTheStream)
{
    runCases ([] (const Saved& target) {
        const auto& parts = target.parts;
        const auto exact = static_cast<std::uint64_t> (parts.privateData.size());
        const auto length = static_cast<std::uint64_t> (rawhost::withTrailer (parts.block, parts.privateData, 0).size());
        const auto with = [&] (std::uint64_t size) {
            return rawhost::withTrailer (parts.block, parts.privateData, size);
        };
        return std::vector<Case> {
            { "size exact (as saved)", with (exact), Outcome::restored },
            { "size 0: the block with everything up to the size word, no private data", with (0),
              Outcome::restoredKeepingBypass },
            { "size 1: a one-byte tree, the trailing zero byte, no tree", with (1), Outcome::restoredKeepingBypass },
            { "size of the whole stream", with (length), Outcome::restoredKeepingBypass },
            { "size of the stream + 1", with (length + 1), Outcome::restoredKeepingBypass },
            { "size 2^31", with (std::uint64_t { 1 } << 31), Outcome::restoredKeepingBypass },
            { "size 2^63", with (std::uint64_t { 1 } << 63), Outcome::restoredKeepingBypass },
            { "size 2^64 - 1", with (~std::uint64_t { 0 }), Outcome::restoredKeepingBypass },
            { "size one byte more than fits", with (length - rawhost::kFixedTrailer + 1), Outcome::restoredKeepingBypass },
            { "size reaching over the zero word to the stream's start", with (length - 8 - rawhost::kMarkerSize),
              Outcome::restoredKeepingBypass },
        };
    });
}

// A valid state of ours followed by a trailer whose size fits but whose private data is no tree the
// framework could read within its bytes (or without exhausting the stack or memory).
TEST_F (StateStream, DamagedPrivateDataLeavesTheBypassAndRestoresTheState)
{
    runCases ([] (const Saved& target) {
        const auto& parts = target.parts;
        const auto trailer = [&] (const Bytes& privateData) {
            return rawhost::withTrailer (parts.block, privateData, privateData.size());
        };
        const auto root = name ("JUCEPrivateData");
        Bytes nested;
        const auto level = name ("a") + count (0) + count (1);
        for (int i = 0; i < 100000; ++i)
            nested.insert (nested.end(), level.begin(), level.end());
        const auto cut = Bytes (parts.privateData.begin(), parts.privateData.end() - 3);
        return std::vector<Case> {
            { "a tree claiming 2^31 - 1 children", trailer (root + count (0) + count (0x7fffffff)),
              Outcome::restoredKeepingBypass },
            { "trees nested 100000 deep", trailer (nested + name ("a") + count (0) + count (0)),
              Outcome::restoredKeepingBypass },
            { "a binary property claiming 2 GB",
              trailer (root + count (1) + name ("Bypass") + count (0x7fffffff) + Bytes { 8 } + count (0)),
              Outcome::restoredKeepingBypass },
            { "an array property claiming 2^24 - 1 elements",
              trailer (root + count (1) + name ("Bypass") + count (4) + Bytes { 7 } + count (0xffffff) + count (0)),
              Outcome::restoredKeepingBypass },
            { "the saved tree cut short by 3 bytes", trailer (cut), Outcome::restoredKeepingBypass },
            { "a count of 5 bytes", trailer (root + Bytes { 5, 1, 0, 0, 0, 0 } + count (0)),
              Outcome::restoredKeepingBypass },
            { "a negative property count", trailer (root + Bytes { 0x81, 1 } + count (0)),
              Outcome::restoredKeepingBypass },
            { "a name without its end", trailer (text ("JUCEPrivateData")), Outcome::restoredKeepingBypass },
            { "the block's last 15 bytes not the marker, ending in a UTF-8 lead byte",
              parts.block + text ("abcdefghijklmn") + Bytes { 0xf4 }, Outcome::restoredKeepingBypass },
        };
    });
}

// Streams without a block of ours: a trailer alone, pieces of one, nothing at all.
TEST_F (StateStream, TrailerWithoutAStateChangesNoSetting)
{
    runCases ([] (const Saved& target) {
        const auto& pd = target.parts.privateData;
        const auto alone = [&] (std::uint64_t size) { return rawhost::withTrailer ({}, pd, size); };
        const auto length = static_cast<std::uint64_t> (alone (0).size());
        Bytes sizeAndMarker;
        rawhost::appendWord (sizeAndMarker, 0);
        sizeAndMarker = sizeAndMarker + text (rawhost::kMarker);
        return std::vector<Case> {
            { "the trailer alone, size exact", alone (pd.size()), Outcome::onlyBypassRestored },
            { "the trailer alone, size of the stream", alone (length), Outcome::unchanged },
            { "the trailer alone, size 2^64 - 1", alone (~std::uint64_t { 0 }), Outcome::unchanged },
            { "the trailer alone, size 0", alone (0), Outcome::unchanged },
            { "a size word of 0 and the marker", sizeAndMarker, Outcome::unchanged },
            { "the marker alone", text (rawhost::kMarker), Outcome::unchanged },
            { "nothing", Bytes {}, Outcome::unchanged },
        };
    });
}

// The plug-in's own streams load exactly as saved, bypass included, however the host's stream reads,
// and save again byte for byte.
TEST_F (StateStream, SavedStatesLoadExactlyThroughEveryKindOfStream)
{
    runCases ([] (const Saved& target) {
        return std::vector<Case> { { "the stream as saved", target.stream, Outcome::restored } };
    });
    for (const auto* saved : { &off, &on })
        for (const auto& kind : rawhost::kStreamKinds)
        {
            SCOPED_TRACE (kind.name);
            plugin->restore (saved == &off ? on.stream : off.stream);
            EXPECT_EQ (plugin->restore (saved->stream, kind), Steinberg::kResultTrue);
            EXPECT_EQ (plugin->settings(), saved->values);
            EXPECT_EQ (plugin->save(), saved->stream) << "saved again byte for byte";
        }
}
