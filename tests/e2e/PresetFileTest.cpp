// The factory presets as VST3 hosts get them: the generated .vstpreset files applied to the built
// bundle through the framework's VST3 host (the SDK's own preset reader inside it), damaged files
// applied the same way, and each preset's level on the built-in demo measured through the bundle.
#include "E2eSupport.h"
#include "HostAbuseSupport.h"

#include "DemoSignal.h"
#include "shared/FactoryPresets.h"
#include "VstPresetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using tw::kFactoryPresets;

juce::File presetFile (const tw::FactoryPreset& preset)
{
    return juce::File (juce::String (VARNELO_VST3_PRESETS))
        .getChildFile (juce::String (varnelo::presets::presetFileName (preset.name)));
}

std::string readPreset (const tw::FactoryPreset& preset)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (presetFile (preset).loadFileAsData (bytes)) << presetFile (preset).getFullPathName();
    if (bytes.isEmpty())
        return {};
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

// Hands a .vstpreset file's bytes to the framework's VST3 host, which reads it with the SDK's own
// preset reader: the class ID must be the instance's component, and the Comp chunk goes to the
// component's setState, then to the controller's setComponentState.
bool applyPresetFile (juce::AudioPluginInstance& plugin, const std::string& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (data); }
        juce::MemoryBlock data;
        bool applied = false;
    } visitor;
    visitor.data = juce::MemoryBlock (file.data(), file.size());
    plugin.getExtensions (visitor);
    varnelo::hosting::pumpMessages (50); // lets the host hear of the controller's new values
    return visitor.applied;
}

// The plug-in's own block as its component now saves it (the VST3 layer's bypass tail left off).
std::string savedPluginBlock (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto stream = e2e::componentStream (hostState);
    return { static_cast<const char*> (stream.getData()), e2e::pluginBlockSize (stream) };
}

// What a file's chunk list says, read the plain way; the tests use it to aim their damage.
struct ChunkEntry
{
    std::string id;
    std::size_t entryAt; // where the entry sits in the file
    std::uint64_t offset, size;
};

std::uint64_t readLittleEndian (const std::string& file, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char> (file.at (at + static_cast<std::size_t> (i)));
    return value;
}

void writeLittleEndian (std::string& file, std::size_t at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        file.at (at + static_cast<std::size_t> (i)) = static_cast<char> ((value >> (8 * i)) & 0xffu);
}

std::vector<ChunkEntry> chunkList (const std::string& file)
{
    const auto list = static_cast<std::size_t> (readLittleEndian (file, varnelo::presets::kListOffsetPosition, 8));
    std::vector<ChunkEntry> entries;
    if (file.compare (list, 4, "List") != 0)
        return entries;
    const auto count = readLittleEndian (file, list + 4, 4);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto at = list + 8 + i * varnelo::presets::kListEntrySize;
        entries.push_back (
            { file.substr (at, 4), at, readLittleEndian (file, at + 4, 8), readLittleEndian (file, at + 12, 8) });
    }
    return entries;
}

ChunkEntry componentEntry (const std::string& file)
{
    for (const auto& entry : chunkList (file))
        if (entry.id == "Comp")
            return entry;
    ADD_FAILURE() << "no Comp chunk";
    return {};
}

// Every parameter's host value against the float the table's value snaps to. The host reports
// normalised values; a step of the finest grid is 0.0025 of the range, so 1e-5 tells grid points apart.
void expectHoldsPreset (juce::AudioPluginInstance& plugin, const tw::FactoryPreset& preset)
{
    for (std::size_t i = 0; i < tw::kParameters.size(); ++i)
    {
        const auto& info = tw::kParameters[i];
        auto* parameter = varnelo::hosting::findParameter (plugin, info.id);
        ASSERT_NE (parameter, nullptr) << info.id;
        const float expected = (tw::snapToGrid (info, preset.values[i]) - info.minimum) / (info.maximum - info.minimum);
        EXPECT_NEAR (parameter->getValue(), expected, 1.0e-5f) << preset.name << ": " << info.id;
    }
}

// Moves every parameter to the far end of its range from where `preset` puts it, and runs a block so
// that the component holds the values too (the host hands parameter changes over with the audio).
void moveAwayFrom (juce::AudioPluginInstance& plugin, const tw::FactoryPreset& preset)
{
    for (std::size_t i = 0; i < tw::kParameters.size(); ++i)
    {
        const auto& info = tw::kParameters[i];
        const float normalised = (preset.values[i] - info.minimum) / (info.maximum - info.minimum);
        varnelo::hosting::findParameter (plugin, info.id)->setValueNotifyingHost (normalised < 0.5f ? 1.0f : 0.0f);
    }
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    varnelo::hosting::pumpMessages (20);
}

// --- Loudness ---------------------------------------------------------------------------------

// The K-weighting of ITU-R BS.1770 at 48 kHz (its published coefficients): a high shelf for the
// head, then a high-pass. Loudness here is the K-weighted mean square of both channels over the
// whole demo, ungated (the demo never falls silent), in dB.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double run (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

double kWeightedLoudness (const std::vector<float>& interleaved)
{
    double energy = 0.0;
    for (int channel = 0; channel < 2; ++channel)
    {
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        for (std::size_t i = static_cast<std::size_t> (channel); i < interleaved.size(); i += 2)
        {
            const double y = highPass.run (shelf.run (interleaved[i]));
            energy += y * y;
        }
    }
    return 10.0 * std::log10 (energy / static_cast<double> (interleaved.size() / 2));
}

double rmsDb (const std::vector<float>& interleaved)
{
    double energy = 0.0;
    for (const float x : interleaved)
        energy += static_cast<double> (x) * x;
    return 10.0 * std::log10 (energy / static_cast<double> (interleaved.size()));
}

// The demo at 48 kHz, scaled to -18 dBFS RMS: a mix at a common working level.
std::vector<float> demoAtMixLevel()
{
    auto demo = varnelo::render::makeDemoSignal (48000.0);
    const auto gain = static_cast<float> (std::pow (10.0, (-18.0 - rmsDb (demo)) / 20.0));
    for (auto& x : demo)
        x *= gain;
    return demo;
}

// The demo through the plug-in, in 512-sample blocks, with the reported latency trimmed off the
// front and flushed from the end, so that the output lines up with the input sample for sample.
std::vector<float> process (juce::AudioPluginInstance& plugin, int latency, const std::vector<float>& input)
{
    const int block = 512;
    const auto frames = static_cast<long> (input.size() / 2);
    std::vector<float> output;
    output.reserve (input.size());
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (long start = 0; start < frames + latency; start += block)
    {
        buffer.clear();
        for (int i = 0; i < block; ++i)
            if (start + i < frames)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, input[static_cast<std::size_t> ((start + i) * 2 + c)]);
        plugin.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            const long at = start + i - latency;
            if (at >= 0 && at < frames)
                for (int c = 0; c < 2; ++c)
                    output.push_back (buffer.getSample (c, i));
        }
    }
    return output;
}

class PresetFileTest : public e2e::HostTest
{};
} // namespace

TEST_F (PresetFileTest, FolderHoldsOneFilePerPresetAndNothingElse)
{
    std::set<std::string> expected, found;
    for (const auto& preset : kFactoryPresets)
        expected.insert (presetFile (preset).getFullPathName().toStdString());
    for (const auto& file :
         juce::File (juce::String (VARNELO_VST3_PRESETS)).findChildFiles (juce::File::findFiles, true, "*"))
        found.insert (file.getFullPathName().toStdString());
    EXPECT_EQ (found, expected);
    EXPECT_EQ (expected.size(), kFactoryPresets.size()) << "two presets share a file";
}

// Each file, applied to one instance whose every parameter was first moved to the other end of its
// range, sets all thirteen to the table's values, and the component then saves exactly the bytes of
// the file's Comp chunk: the plug-in's own state for those settings.
TEST_F (PresetFileTest, EveryPresetFileLoadsIntoTheBundleAndSetsEveryParameter)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const auto& preset : kFactoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto file = readPreset (preset);
        ASSERT_GT (file.size(), varnelo::presets::kHeaderSize);
        moveAwayFrom (*plugin, preset);
        ASSERT_NE (savedPluginBlock (*plugin), file.substr (componentEntry (file).offset, componentEntry (file).size))
            << "the instance already held the preset";

        ASSERT_TRUE (applyPresetFile (*plugin, file));
        expectHoldsPreset (*plugin, preset);
        const auto comp = componentEntry (file);
        EXPECT_EQ (savedPluginBlock (*plugin), file.substr (comp.offset, comp.size));
    }
}

// Damaged copies of one preset's file, applied over another preset: none of them may change a value
// or the saved state, whatever the host's reader makes of them, and none may crash. (A negative Comp
// offset is left out: the SDK's own preset reader, host code, then seeks before the file's first byte
// and reads memory that is not the file's, before anything reaches a plug-in.) Framing faults
// that leave the state whole still load it: a Comp size running past the chunk hands the plug-in its
// complete, self-delimiting block with bytes after it, and the SDK's reader stops at the end of a
// list shorter than its entry count says.
TEST_F (PresetFileTest, DamagedPresetFilesChangeNothing)
{
    const auto& held = kFactoryPresets.front();
    const auto& damagedPreset = kFactoryPresets.back();
    const auto good = readPreset (damagedPreset);
    ASSERT_FALSE (good.empty());
    const auto comp = componentEntry (good);
    const auto listAt = readLittleEndian (good, varnelo::presets::kListOffsetPosition, 8);

    struct Damage
    {
        const char* what;
        std::function<void (std::string&)> apply;
    };
    const Damage damages[] = {
        { "empty file", [] (std::string& f) { f.clear(); } },
        { "header cut short", [] (std::string& f) { f.resize (varnelo::presets::kHeaderSize - 1); } },
        { "header only", [] (std::string& f) { f.resize (varnelo::presets::kHeaderSize); } },
        { "cut inside the component state", [&] (std::string& f) { f.resize (comp.offset + comp.size / 2); } },
        { "cut before the chunk list", [&] (std::string& f) { f.resize (listAt); } },
        { "cut inside the chunk list", [&] (std::string& f) { f.resize (listAt + 12); } },
        { "not a VST3 preset", [] (std::string& f) { f.replace (0, 4, "VST2"); } },
        { "another plug-in's class ID",
          [] (std::string& f) { f.replace (varnelo::presets::kClassIdOffset + 31, 1, "2"); } },
        { "class ID of the controller",
          [] (std::string& f) { f.replace (varnelo::presets::kClassIdOffset + 8, 8, "1234ABCD"); } },
        { "chunk list offset zero",
          [] (std::string& f) { writeLittleEndian (f, varnelo::presets::kListOffsetPosition, 0, 8); } },
        { "chunk list offset past the end",
          [] (std::string& f) { writeLittleEndian (f, varnelo::presets::kListOffsetPosition, f.size() + 100, 8); } },
        { "chunk list offset negative",
          [] (std::string& f) { writeLittleEndian (f, varnelo::presets::kListOffsetPosition, ~std::uint64_t { 0 }, 8); } },
        { "chunk list offset into the state",
          [&] (std::string& f) { writeLittleEndian (f, varnelo::presets::kListOffsetPosition, comp.offset, 8); } },
        { "no entries", [&] (std::string& f) { writeLittleEndian (f, listAt + 4, 0, 4); } },
        { "no Comp entry", [&] (std::string& f) { f.replace (comp.entryAt, 4, "Cont"); } },
        { "Comp offset past the end", [&] (std::string& f) { writeLittleEndian (f, comp.entryAt + 4, f.size() + 1, 8); } },
        { "Comp offset at the header", [&] (std::string& f) { writeLittleEndian (f, comp.entryAt + 4, 0, 8); } },
        { "Comp offset one byte late",
          [&] (std::string& f) { writeLittleEndian (f, comp.entryAt + 4, comp.offset + 1, 8); } },
        { "Comp size cutting the closing tag",
          [&] (std::string& f) { writeLittleEndian (f, comp.entryAt + 12, comp.size - 8, 8); } },
        { "Comp size zero", [&] (std::string& f) { writeLittleEndian (f, comp.entryAt + 12, 0, 8); } },
        { "Comp size huge",
          [&] (std::string& f) { writeLittleEndian (f, comp.entryAt + 12, std::uint64_t { 1 } << 62, 8); } },
        { "state text garbled",
          [&] (std::string& f) { f.replace (comp.offset + 8, 8, std::string ("\x01<<&&>>\xff", 8)); } },
    };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto heldFile = readPreset (held);
    ASSERT_TRUE (applyPresetFile (*plugin, heldFile));
    const auto stateBefore = savedPluginBlock (*plugin);

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what);
        ASSERT_TRUE (applyPresetFile (*plugin, heldFile));
        expectHoldsPreset (*plugin, held);
        auto file = good;
        damage.apply (file);
        ASSERT_NE (file, good);
        applyPresetFile (*plugin, file);
        expectHoldsPreset (*plugin, held);
        EXPECT_EQ (savedPluginBlock (*plugin), stateBefore);
    }

    // Framing faults that leave the state whole load it, like the intact file.
    const Damage harmless[] = {
        { "Comp size past the end", [&] (std::string& f) { writeLittleEndian (f, comp.entryAt + 12, f.size(), 8); } },
        { "more entries than the list holds", [&] (std::string& f) { writeLittleEndian (f, listAt + 4, 0x7fffffff, 4); } },
        { "intact", [] (std::string&) {} },
    };
    for (const auto& framing : harmless)
    {
        SCOPED_TRACE (framing.what);
        ASSERT_TRUE (applyPresetFile (*plugin, heldFile));
        auto file = good;
        framing.apply (file);
        EXPECT_TRUE (applyPresetFile (*plugin, file));
        expectHoldsPreset (*plugin, damagedPreset);
    }
}

// Each preset applied from its file to a fresh instance, then the demo at -18 dBFS RMS played through
// it: the K-weighted loudness stays within 1.5 dB of the input's, no sample reaches the output
// limiter's ceiling, nor even full scale. The figures are printed for the README and for tuning each preset's Output.
TEST_F (PresetFileTest, EveryPresetKeepsTheDemoLevelAndStaysClearOfTheOutputLimit)
{
    const auto input = demoAtMixLevel();
    const double inputLoudness = kWeightedLoudness (input);
    ASSERT_NEAR (rmsDb (input), -18.0, 0.01);

    for (const auto& preset : kFactoryPresets)
    {
        SCOPED_TRACE (preset.name);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (applyPresetFile (*plugin, readPreset (preset)));
        expectHoldsPreset (*plugin, preset);
        const int latency = varnelo::hosting::prepare (*plugin, 48000.0, 512);

        const auto output = process (*plugin, latency, input);
        ASSERT_EQ (output.size(), input.size());
        float peak = 0.0f;
        for (const float x : output)
            peak = std::max (peak, std::abs (x));
        const double change = kWeightedLoudness (output) - inputLoudness;
        const double peakDb = 20.0 * std::log10 (static_cast<double> (peak));

        std::printf ("preset %-20s loudness change %+5.2f dB   peak %+6.2f dBFS\n", preset.name, change, peakDb);
        EXPECT_LE (std::abs (change), 1.5);
        EXPECT_LT (peak, e2e::kOutputCeiling) << "the output limiter clipped";
        EXPECT_LT (peak, 1.0f) << "a mix at -18 dBFS RMS left this preset above full scale";
    }
}
