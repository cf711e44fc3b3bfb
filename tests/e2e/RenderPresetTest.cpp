// varnelo-render's --preset, run as a user runs it: a preset sounds exactly like its thirteen values
// typed with --set, a --set overrides one of them, an unknown name is refused with the list, and
// --list shows the bank.
#include "shared/FactoryPresets.h"
#include "RenderRunSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A second of stereo noise over a low tone at about -12 dBFS RMS: enough level to drive the tape.
bool writeInput (const fs::path& path)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::vector<float> samples (48000 * 2);
    std::uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double noise = static_cast<double> (state) / 4294967296.0 - 0.5;
        samples[i] = static_cast<float> (
            0.5 * noise + 0.25 * std::sin (6.283185307179586 * 82.0 * static_cast<double> (i / 2) / 48000.0));
    }
    sf_writef_float (file, samples.data(), 48000);
    sf_close (file);
    return true;
}

// The preset's values as a user would type them: choices and switches by their labels, numbers bare.
std::vector<std::string> setArguments (const tw::FactoryPreset& preset)
{
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < tw::kParameters.size(); ++i)
    {
        const auto& info = tw::kParameters[i];
        std::string text;
        if (info.kind == tw::ParameterKind::choice)
            text = info.choices[static_cast<std::size_t> (std::lround (preset.values[i]))];
        else if (info.kind == tw::ParameterKind::toggle)
            text = preset.values[i] > 0.5f ? "on" : "off";
        else
        {
            char number[32];
            std::snprintf (number, sizeof (number), "%.2f", static_cast<double> (preset.values[i]));
            text = number;
        }
        arguments.push_back ("--set");
        arguments.push_back (std::string (info.id) + "=" + text);
    }
    return arguments;
}

std::string upperCase (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
    return text;
}

std::vector<std::string> operator+ (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

class RenderPreset : public render_run::RendererTest
{
protected:
    RenderPreset() : RendererTest ("varnelo-render-preset-", { "--plugin", VARNELO_VST3_BUNDLE }) {}

    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_TRUE (writeInput (folder / "in.wav"));
    }

    // The input rendered with `arguments` into a 32-bit float file; its samples, or none on failure.
    // (The samples, not the file's bytes: a float WAV's peak chunk carries the time it was written.)
    std::vector<float> render (const std::string& name, const std::vector<std::string>& arguments)
    {
        const auto out = folder / (name + ".wav");
        const auto result = run (std::vector<std::string> { (folder / "in.wav").string(), out.string(), "--bits", "32" }
                                 + arguments);
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.err;
        return render_run::readSound (out).samples;
    }
};
} // namespace

// Every preset, named in upper case, against its values typed out; hiss and wow included, since both
// are the same on every run.
TEST_F (RenderPreset, EveryPresetSoundsExactlyLikeItsValuesGivenBySet)
{
    for (const auto& preset : tw::kFactoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto byName = render ("preset", { "--preset", upperCase (preset.name) });
        const auto byValues = render ("values", setArguments (preset));
        ASSERT_EQ (byName.size(), 48000u * 2);
        EXPECT_TRUE (byName == byValues) << "the renders differ";
    }
}

// Choices and switches typed as users type them (any case, the label's number, the position, 1/0 and
// true/false) render exactly as their labels do: the renderer reads them by the plug-in's own rules.
TEST_F (RenderPreset, TypedChoicesAndSwitchesRenderAsTheirLabels)
{
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
        { { "--set", "speed=15", "--set", "formula=2", "--set", "hiss=true", "--set", "transport=0" },
          { "--set", "speed=15 ips", "--set", "formula=Modern", "--set", "hiss=On", "--set", "transport=Off" } },
        { { "--set", "speed=0", "--set", "formula=VINTAGE", "--set", "trueStereo=FALSE", "--set", "hiss=1" },
          { "--set", "speed=7.5 ips", "--set", "formula=Vintage", "--set", "trueStereo=Off", "--set", "hiss=On" } },
    };
    for (const auto& [typed, labels] : pairs)
    {
        const auto byTyped = render ("typed", typed);
        const auto byLabels = render ("labels", labels);
        ASSERT_EQ (byTyped.size(), 48000u * 2);
        EXPECT_TRUE (byTyped == byLabels) << "the renders differ for " << typed[1] << " ...";
    }
}

// A --set changes that one value of the preset, before or after --preset alike (each ID is set once);
// the rest of the preset stands.
TEST_F (RenderPreset, SetOverridesOneValueOfThePresetWhereverItStands)
{
    const auto& preset = tw::kFactoryPresets.back();
    auto expectedArguments = setArguments (preset);
    for (std::size_t i = 0; i < expectedArguments.size(); i += 2)
        if (expectedArguments[i + 1].rfind ("output=", 0) == 0)
            expectedArguments[i + 1] = "output=-6";
    const auto plain = render ("plain", { "--preset", preset.name });
    const auto expected = render ("expected", expectedArguments);
    const auto after = render ("after", { "--preset", preset.name, "--set", "output=-6" });
    const auto before = render ("before", { "--set", "output=-6", "--preset", preset.name });

    EXPECT_FALSE (after == plain) << "the override changed nothing";
    EXPECT_TRUE (after == expected) << "--set after --preset";
    EXPECT_TRUE (before == expected) << "--set before --preset";
}

TEST_F (RenderPreset, SecondPresetIsRefused)
{
    const auto result = run ({ (folder / "in.wav").string(), (folder / "out.wav").string(), "--preset",
                               tw::kFactoryPresets.front().name, "--preset", tw::kFactoryPresets.back().name });
    EXPECT_EQ (result.exitCode, 2);
    EXPECT_NE (result.err.find ("--preset is given twice"), std::string::npos) << result.err;
    EXPECT_FALSE (fs::exists (folder / "out.wav"));
}

TEST_F (RenderPreset, UnknownPresetIsRefusedWithTheListAndNothingWritten)
{
    const std::string partOfAName = std::string (tw::kFactoryPresets.front().name).substr (0, 4);
    for (const std::string& name : { std::string ("No Such Preset"), partOfAName, std::string(),
                                     std::string (tw::kFactoryPresets.front().name) + " " })
    {
        SCOPED_TRACE ("'" + name + "'");
        const auto result = run ({ (folder / "in.wav").string(), (folder / "out.wav").string(), "--preset", name });
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE (result.err.find ("unknown preset '" + name + "'"), std::string::npos) << result.err;
        for (const auto& preset : tw::kFactoryPresets)
            EXPECT_NE (result.err.find (preset.name), std::string::npos)
                << preset.name << " missing from: " << result.err;
        EXPECT_FALSE (fs::exists (folder / "out.wav"));
    }
}

TEST_F (RenderPreset, ListShowsEveryPresetWithItsPurpose)
{
    const auto result = run ({ "--list" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    std::stringstream lines (result.out);
    std::vector<std::string> presetLines;
    bool inPresets = false;
    for (std::string line; std::getline (lines, line);)
    {
        if (inPresets && ! line.empty())
            presetLines.push_back (line);
        inPresets = inPresets || line.rfind ("factory presets", 0) == 0;
    }
    ASSERT_EQ (presetLines.size(), tw::kFactoryPresets.size()) << result.out;
    for (std::size_t i = 0; i < presetLines.size(); ++i)
    {
        EXPECT_EQ (presetLines[i].rfind ("  " + std::string (tw::kFactoryPresets[i].name) + " ", 0), 0u)
            << presetLines[i];
        EXPECT_NE (presetLines[i].find (tw::kFactoryPresets[i].purpose), std::string::npos) << presetLines[i];
    }
}
