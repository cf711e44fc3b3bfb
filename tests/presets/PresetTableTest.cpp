// The factory preset table: every entry legal and distinct, the bank spanning the controls a user
// reaches for, names found as users type them; and the README's tables of the presets and of the
// controls, generated from the tables that hold them.
#include "shared/FactoryPresets.h"
#include "PresetTable.h"
#include "shared/ParameterText.h"
#include "VstPresetFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace
{
using tw::kFactoryPresets;

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold.
std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

// True when a single preset passes the whole test. Conditions joined in one test must therefore
// hold together in the same preset, not be spread over several.
bool anyPreset (const std::function<bool (const tw::ParameterValues&)>& test)
{
    return std::any_of (kFactoryPresets.begin(), kFactoryPresets.end(), [&] (const auto& p) { return test (p.values); });
}
} // namespace

TEST (FactoryPresetTable, EveryEntryIsNamedDistinctlyAndHoldsLegalGridValues)
{
    EXPECT_GE (kFactoryPresets.size(), 12u);
    EXPECT_LE (kFactoryPresets.size(), 20u);
    // Holds the names in lower case, since findFactoryPreset ignores case and could not tell apart
    // two names differing only in that. A repeated insert returns false in its second member.
    std::set<std::string> names;
    for (const auto& preset : kFactoryPresets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (lowerCase (preset.name)).second) << "name used twice, ignoring case";
        EXPECT_FALSE (std::string (preset.category).empty());
        EXPECT_GT (std::string (preset.purpose).size(), 20u);
        // Names and folders become file names unchanged, on every system.
        EXPECT_EQ (varnelo::presets::presetFileName (preset.name), std::string (preset.name) + ".vstpreset");
        // One index serves both tables, so a preset's values must stand in the order of
        // kParameters.
        for (std::size_t i = 0; i < tw::kParameters.size(); ++i)
        {
            const auto& info = tw::kParameters[i];
            const float value = preset.values[i];
            EXPECT_GE (value, info.minimum) << info.id;
            EXPECT_LE (value, info.maximum) << info.id;
            // Allows a thousandth of a step for float rounding: with a step of 0.5, a value may
            // lie 0.0005 from its grid point.
            EXPECT_NEAR (tw::snapToGrid (info, value), value, info.step * 1.0e-3f) << info.id << " is off its grid";
        }
    }
}

// The bank covers what users of a tape machine ask for.
TEST (FactoryPresetTable, SpansTheControls)
{
    using namespace tw;
    // Pairs a label for the failure message with a condition; std::function gives the different
    // lambdas one common type so that they fit in an array.
    struct Need
    {
        const char* what;
        std::function<bool (const ParameterValues&)> met;
    };
    // Choices are stored as floats like the other parameters, so they are compared through
    // nearestIndex and switches through isOn, rather than by exact float equality.
    const Need needs[] = {
        { "7.5 ips", [] (const ParameterValues& v) { return nearestIndex (v[kSpeed]) == 0; } },
        { "15 ips", [] (const ParameterValues& v) { return nearestIndex (v[kSpeed]) == 1; } },
        { "Classic", [] (const ParameterValues& v) { return nearestIndex (v[kFormula]) == 0; } },
        { "Hot", [] (const ParameterValues& v) { return nearestIndex (v[kFormula]) == 1; } },
        { "Modern", [] (const ParameterValues& v) { return nearestIndex (v[kFormula]) == 2; } },
        { "Vintage", [] (const ParameterValues& v) { return nearestIndex (v[kFormula]) == 3; } },
        { "under-bias", [] (const ParameterValues& v) { return v[kBias] <= -0.5f; } },
        { "over-bias", [] (const ParameterValues& v) { return v[kBias] >= 0.5f; } },
        { "hiss on", [] (const ParameterValues& v) { return isOn (v[kHiss]); } },
        { "hiss off", [] (const ParameterValues& v) { return ! isOn (v[kHiss]); } },
        { "clean mastering: transport off, no hiss",
          [] (const ParameterValues& v) { return ! isOn (v[kTransport]) && ! isOn (v[kHiss]); } },
        { "heavy wow and flutter",
          [] (const ParameterValues& v) { return isOn (v[kTransport]) && v[kWowFlutter] >= 1.5f; } },
        { "hot input", [] (const ParameterValues& v) { return v[kInput] >= 6.0f; } },
        { "one shared transport",
          [] (const ParameterValues& v) { return isOn (v[kTransport]) && ! isOn (v[kTrueStereo]); } },
    };
    // Uses EXPECT, so one run reports every unmet need instead of stopping at the first.
    for (const auto& need : needs)
        EXPECT_TRUE (anyPreset (need.met)) << "no preset with " << need.what;
}

TEST (FactoryPresetTable, FindsANameInAnyLetterCaseAndNothingElse)
{
    for (const auto& preset : kFactoryPresets)
    {
        std::string upper = preset.name;
        for (auto& c : upper)
            c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
        // Compares addresses: the lookup has to return the table's own entry, not a copy. The loop
        // must therefore bind presets by reference.
        EXPECT_EQ (tw::findFactoryPreset (preset.name), &preset);
        EXPECT_EQ (tw::findFactoryPreset (lowerCase (preset.name)), &preset);
        EXPECT_EQ (tw::findFactoryPreset (upper), &preset);
        const std::string name = preset.name;
        // A name lacking its last character must not match, which rules out prefix lookup. It also
        // means no preset may be named like another minus its final character: "Warm 1" beside
        // "Warm 12" would fail here.
        EXPECT_EQ (tw::findFactoryPreset (name.substr (0, name.size() - 1)), nullptr);
        // Trailing spaces count as part of the name and are not trimmed.
        EXPECT_EQ (tw::findFactoryPreset (name + " "), nullptr);
    }
    EXPECT_EQ (tw::findFactoryPreset (""), nullptr);
}

namespace
{
// The text of the README between a marker line and an end marker, or a failure naming what is missing.
::testing::AssertionResult readmeBetween (const std::string& begin, const std::string& end, std::string& between)
{
    std::ifstream file (VARNELO_README);
    if (! file)
        return ::testing::AssertionFailure() << "cannot read " << VARNELO_README;
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const auto from = readme.find (begin);
    const auto to = readme.find (end);
    if (from == std::string::npos)
        return ::testing::AssertionFailure() << "no start marker " << begin;
    if (to == std::string::npos)
        return ::testing::AssertionFailure() << "no end marker " << end;
    if (from > to)
        return ::testing::AssertionFailure() << "the end marker comes before the start marker";
    between = readme.substr (from + begin.size(), to - from - begin.size());
    return ::testing::AssertionSuccess();
}
} // namespace

// The README's preset table sits between two marker lines and must be what the table generates today
// (`varnelo-make-presets --readme-table` prints it).
TEST (FactoryPresetTable, ReadmeTableIsGeneratedFromTheTable)
{
    std::string table;
    ASSERT_TRUE (readmeBetween ("<!-- factory presets: varnelo-make-presets --readme-table -->\n",
                                "<!-- end of factory presets -->", table));
    EXPECT_EQ (table, varnelo::presets::markdownTable());
}

// The README's "Controls at a glance" holds each control's range, default and step once, between two
// marker lines, and must be what the parameter table generates today
// (`varnelo-make-presets --readme-controls` prints it).
TEST (ControlsTable, ReadmeTableIsGeneratedFromTheParameterTable)
{
    std::string table;
    ASSERT_TRUE (readmeBetween ("<!-- controls: varnelo-make-presets --readme-controls -->\n",
                                "<!-- end of controls -->", table));
    EXPECT_EQ (table, varnelo::presets::controlsTable());
}

// The generated table has a row per parameter in the table's order, each with the texts the parameter
// shows for its ends and its default.
TEST (ControlsTable, OneRowPerParameterInItsOwnTexts)
{
    std::stringstream table (varnelo::presets::controlsTable());
    std::string line;
    std::getline (table, line);
    std::getline (table, line);
    for (const auto& parameter : tw::kParameters)
    {
        ASSERT_TRUE (std::getline (table, line)) << parameter.id;
        EXPECT_EQ (line.rfind (std::string ("| ") + parameter.name + " | `" + parameter.id + "` | ", 0), 0u) << line;
        EXPECT_NE (line.find (" " + tw::valueText (parameter, parameter.minimum)), std::string::npos) << line;
        EXPECT_NE (line.find (" " + tw::valueText (parameter, parameter.maximum) + " |"), std::string::npos) << line;
        EXPECT_NE (line.find ("| " + tw::valueText (parameter, parameter.defaultValue) + " |"), std::string::npos)
            << line;
    }
    EXPECT_FALSE (std::getline (table, line)) << line;
}
