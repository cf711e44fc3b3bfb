// Ardour 7.3 (Debian 12's), a host written independently of the framework, loads every factory preset
// into the installed VST3 on a running track of its headless Lua session (ArdourVst3Presets.lua), with
// the plug-in's own load_preset: each load returns, and Ardour then shows the preset's thirteen values
// exactly. The framework used to tell the host of the new values from inside setComponentState, which
// froze Ardour 7.3 as a user chose a preset; a hang here ends the session at its time bound and fails
// the test instead of the run.
#include "../support/ShellQuote.h"
#include "shared/FactoryPresets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using testing_support::quoted;

// Runs a shell command, returning what it printed (stderr too) and whether it exited with 0.
bool run (const std::string& command, std::string& output)
{
    FILE* pipe = popen ((command + " 2>&1 </dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    char chunk[4096];
    while (fgets (chunk, sizeof (chunk), pipe) != nullptr)
        output += chunk;
    return pclose (pipe) == 0;
}

std::vector<std::string> fields (const std::string& line)
{
    std::vector<std::string> parts;
    std::istringstream in (line);
    for (std::string part; std::getline (in, part, '|');)
        parts.push_back (part);
    return parts;
}

// Each factory preset's values as the host holds them: normalised over each parameter's range.
std::map<std::string, std::vector<double>> expectedValues()
{
    std::map<std::string, std::vector<double>> expected;
    for (const auto& preset : tw::kFactoryPresets)
        for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        {
            const auto& info = tw::kParameters[i];
            expected[preset.name].push_back ((tw::snapToGrid (info, preset.values[i]) - info.minimum)
                                             / (info.maximum - info.minimum));
        }
    return expected;
}
} // namespace

TEST (ArdourVst3, EveryFactoryPresetLoadsWithoutAHangAndArdourShowsItsValues)
{
    const auto home = fs::temp_directory_path() / ("varnelo-ardour-vst3-" + std::to_string (getpid()));
    fs::remove_all (home);
    fs::create_directories (home);

    std::string lua;
    ASSERT_TRUE (run ("bash " + quoted (VARNELO_ARDOUR_HOME_SCRIPT) + " " + quoted (VARNELO_SOURCE_DIR) + " "
                          + quoted (VARNELO_BUILD_DIR) + " " + quoted (home.string()),
                      lua))
        << lua;
    while (! lua.empty() && lua.back() == '\n')
        lua.pop_back();

    const auto expected = expectedValues();
    {
        std::ofstream file (home / "expected.lua");
        file.precision (9);
        file << "return {\n";
        for (const auto& [name, values] : expected)
        {
            file << "  [\"" << name << "\"] = {";
            for (auto v : values)
                file << " " << v << ",";
            file << " },\n";
        }
        file << "}\n";
    }

    // A hang is ended by the time bound; what was printed until then says where.
    std::string output;
    run ("HOME=" + quoted (home.string()) + " timeout 120 " + lua + " " + quoted (VARNELO_ARDOUR_PRESET_SCRIPT) + " "
             + quoted ((home / "session").string()) + " " + quoted ((home / "expected.lua").string()),
         output);
    fs::remove_all (home);

    std::map<std::string, std::string> loaded; // preset -> "ok|waited ms"
    std::map<std::string, std::map<int, double>> shown;
    bool done = false;
    std::istringstream lines (output);
    for (std::string line; std::getline (lines, line);)
    {
        const auto f = fields (line);
        if (f.size() == 4 && f[0] == "loaded")
            loaded[f[1]] = f[2] + "|" + f[3];
        else if (f.size() == 4 && f[0] == "value")
            shown[f[1]][std::stoi (f[2])] = std::stod (f[3]);
        done = done || line == "done";
        EXPECT_NE (f[0], "error") << line;
    }
    ASSERT_TRUE (done) << "the session did not finish within its time bound:\n" << output;

    ASSERT_EQ (loaded.size(), expected.size()) << output;
    for (const auto& [name, values] : expected)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (loaded.count (name), 1u);
        EXPECT_EQ (fields (loaded[name])[0], "true");
        ASSERT_EQ (shown[name].size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (shown[name][static_cast<int> (i)], values[i], 1e-6) << tw::kParameters[i].id;
        RecordProperty ("waited_ms_" + std::to_string (std::distance (expected.begin(), expected.find (name))),
                        fields (loaded[name])[1]);
    }
}
