// Ardour, a host written independently of us, runs the LV2 plug-in headless through its Lua session
// interpreter (ardour7-lua, ArdourSession.lua): on a track behind a 1 kHz sine at -18 dBFS it shows the
// thirteen controls at their defaults with their names (Speed and Tape as menus of their labels) and
// the plug-in's latency; Input at +6 dB raises the track's meter after the plug-in by 6 dB (the tape
// is linear at that level); the session saved, closed and loaded again brings Input back at +6 dB.
//
// Ardour 7.3's Lua bindings give no access to a plug-in's control outputs, so the plug-in's own meter
// ports cannot be read there; the track's peak meter right after the plug-in measures the same rise
// (Lv2PluginTest reads the plug-in's record meter port directly).
#include "../support/ShellQuote.h"
#include "shared/ParameterTable.h"
#include "engine/TapeEngine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using testing_support::quoted;

// The output lines of the script, each split into words.
std::vector<std::vector<std::string>> runSession (const fs::path& home, const std::string& uri, std::string& output)
{
    const fs::path bundle = VARNELO_LV2_BUNDLE;
    const auto command = "HOME=" + quoted (home.string()) + " LV2_PATH=" + quoted (bundle.parent_path().string())
                         + " timeout 300 ardour7-lua " + quoted (VARNELO_ARDOUR_SCRIPT) + " "
                         + quoted ((home / "session").string()) + " " + quoted (uri) + " 2>&1 </dev/null";
    FILE* pipe = popen (command.c_str(), "r");
    std::vector<std::vector<std::string>> lines;
    if (pipe == nullptr)
        return lines;
    char chunk[4096];
    while (fgets (chunk, sizeof (chunk), pipe) != nullptr)
    {
        output += chunk;
        std::istringstream words (chunk);
        std::vector<std::string> line;
        for (std::string word; words >> word;)
            line.push_back (word);
        if (! line.empty())
            lines.push_back (line);
    }
    pclose (pipe);
    return lines;
}

class Lv2Ardour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::system ("command -v ardour7-lua >/dev/null 2>&1") != 0)
            FAIL() << "ardour7-lua not found; scripts/setup installs the ardour package";
        home = fs::temp_directory_path() / ("varnelo-ardour-lv2-" + std::to_string (getpid()));
        fs::remove_all (home);
        fs::create_directories (home);
    }

    void TearDown() override { fs::remove_all (home); }

    fs::path home;
};
} // namespace

TEST_F (Lv2Ardour, ControlsMeterAndSavedSessionInArdoursLuaHost)
{
    std::string output;
    const auto lines = runSession (home, "https://pellam-audio.com/plugins/varnelo", output);

    std::map<std::string, std::vector<std::string>> found; // first word -> the rest, last one wins
    std::map<int, std::vector<std::string>> controls;
    std::map<int, std::map<float, std::string>> choices; // parameter -> value -> label, as Ardour lists them
    for (const auto& line : lines)
    {
        if (line[0] == "control" && line.size() >= 4)
            controls[std::stoi (line[1])] = { line.begin() + 2, line.end() };
        if (line[0] == "choice" && line.size() >= 4)
        {
            std::string label;
            for (auto w = line.begin() + 3; w != line.end(); ++w)
                label += (label.empty() ? "" : " ") + *w;
            choices[std::stoi (line[1])][std::stof (line[2])] = label;
        }
        found[line[0]] = { line.begin() + 1, line.end() };
    }
    ASSERT_EQ (found.count ("error"), 0u) << output;
    ASSERT_EQ (found.count ("done"), 1u) << output;

    EXPECT_EQ (found["name"], std::vector<std::string> { "VARNELO" });
    EXPECT_EQ (found["latency"], std::vector<std::string> { std::to_string (tw::engineLatencySamples (48000.0)) });

    ASSERT_EQ (controls.size(), tw::kNumParameters) << output;
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
    {
        const auto& p = tw::kParameters[i];
        const auto& words = controls[static_cast<int> (i)];
        SCOPED_TRACE (p.id);
        EXPECT_EQ (std::stof (words[0]), p.defaultValue);
        // The name follows the value (and the table Lua prints after a value it returns).
        std::string name;
        for (std::size_t w = 1; w < words.size() && words[w] != "table:"; ++w)
            name += (name.empty() ? "" : " ") + words[w];
        EXPECT_EQ (name, p.name);

        // Speed and Tape as menus of their labels at 0, 1, ...; no other control as a menu.
        std::map<float, std::string> expected;
        if (p.kind == tw::ParameterKind::choice)
            for (int k = 0; k < p.numChoices(); ++k)
                expected[static_cast<float> (k)] = p.choices[static_cast<std::size_t> (k)];
        EXPECT_EQ (choices[static_cast<int> (i)], expected);
    }

    ASSERT_FALSE (found["level-before"].empty()) << output;
    ASSERT_FALSE (found["level-after"].empty()) << output;
    const double before = std::stod (found["level-before"][0]);
    const double after = std::stod (found["level-after"][0]);
    EXPECT_NEAR (before, -18.0, 1.0);
    EXPECT_NEAR (after - before, 6.0, 0.3);

    EXPECT_EQ (found["reloaded-name"], std::vector<std::string> { "VARNELO" });
    ASSERT_FALSE (found["reloaded-input"].empty()) << output;
    EXPECT_EQ (std::stof (found["reloaded-input"][0]), 6.0f);
}
