// Saved states and preset files written by a released VARNELO, kept under tests/golden/<version>/, and
// the check that today's bundle still reads them: every file is handed to a fresh component and its
// controller as a host restores a project, every parameter (the bypass switch included) must then hold
// exactly the value the release held, and the component must save the very bytes it was given.
//
//   golden-states --write <folder> [--library VARNELO.so] [--presets <folder of .vstpreset files>]
//       records the given build's saves: the factory preset files as they are, the stream the component
//       saves after each of them, and a few states of varied settings with the bypass on and off;
//       values.txt holds, per file, a tab and every parameter's normalised value after it is restored.
//   golden-states --check <folder>
//       writes nothing; fails when the build tree's bundle reads or saves any file differently.
//
// To keep a release's files: build that release's tree, then run its golden-states with --write
// tests/golden/<version> (see "Cutting a release" in docs/DEVELOPING.md).
#include "Vst3RawHost.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using rawhost::Bytes;

constexpr const char* kValuesFile = "values.txt";
constexpr const char* kStatesFolder = "states";
constexpr const char* kPresetsFolder = "vstpreset";

Bytes readBytes (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

bool writeBytes (const fs::path& path, const Bytes& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    return out.good();
}

std::uint64_t littleEndian (const Bytes& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes.at (at + static_cast<std::size_t> (i));
    return value;
}

// The 'Comp' chunk of a .vstpreset file (the layout tools/presets/VstPresetFile.h describes): the
// plug-in's own block, which a host hands to the component. Empty when the file has none.
Bytes componentChunk (const Bytes& file)
{
    if (file.size() < 48)
        return {};
    const auto list = static_cast<std::size_t> (littleEndian (file, 40, 8));
    if (list + 8 > file.size()
        || std::string (file.begin() + static_cast<std::ptrdiff_t> (list),
                        file.begin() + static_cast<std::ptrdiff_t> (list + 4))
               != "List")
        return {};
    const auto count = littleEndian (file, list + 4, 4);
    for (std::size_t i = 0; i < count && list + 8 + (i + 1) * 20 <= file.size(); ++i)
    {
        const auto at = list + 8 + i * 20;
        const auto offset = littleEndian (file, at + 4, 8), size = littleEndian (file, at + 12, 8);
        if (std::string (file.begin() + static_cast<std::ptrdiff_t> (at),
                         file.begin() + static_cast<std::ptrdiff_t> (at + 4))
                == "Comp"
            && offset + size <= file.size())
            return { file.begin() + static_cast<std::ptrdiff_t> (offset),
                     file.begin() + static_cast<std::ptrdiff_t> (offset + size) };
    }
    return {};
}

// Every parameter's normalised value as "<ID>=<value>", in the controller's order, with the digits that
// give back the very double.
std::string valuesLine (const rawhost::Instance& plugin, const rawhost::Settings& values)
{
    std::ostringstream line;
    for (std::size_t i = 0; i < plugin.parameters.size() && i < values.size(); ++i)
    {
        char number[40];
        std::snprintf (number, sizeof number, "%.17g", values[i]);
        line << (i > 0 ? " " : "") << plugin.parameters[i].id << '=' << number;
    }
    return line.str();
}

std::string dashed (std::string name)
{
    for (auto& c : name)
        c = c == ' ' ? '-' : c;
    return name;
}

// Whether the instance holds the values a line of values.txt records: each parameter it names exactly,
// and each it does not name (one added since the release that wrote the line) at its default.
bool sameValues (rawhost::Instance& plugin, const std::string& line)
{
    std::map<std::string, std::string> recorded;
    std::istringstream words (line);
    for (std::string word; words >> word;)
        recorded[word.substr (0, word.find ('='))] = word.substr (word.find ('=') + 1);
    std::istringstream now (valuesLine (plugin, plugin.settings()));
    std::size_t index = 0, named = 0;
    for (std::string word; now >> word; ++index)
    {
        const auto id = word.substr (0, word.find ('='));
        const auto value = word.substr (word.find ('=') + 1);
        if (recorded.count (id) != 0)
        {
            ++named;
            if (recorded.at (id) != value)
                return false;
            continue;
        }
        Steinberg::Vst::ParameterInfo info {};
        plugin.controller->getParameterInfo (static_cast<Steinberg::int32> (index), info);
        if (std::stod (value) != info.defaultNormalizedValue)
            return false;
    }
    return named == recorded.size();
}

struct Recorder
{
    rawhost::Library& library;
    rawhost::Host& host;
    fs::path folder;
    std::map<std::string, std::string> lines; // file (relative to folder) -> values after restoring it

    bool keep (const std::string& name, const Bytes& bytes)
    {
        if (bytes.empty() || ! writeBytes (folder / name, bytes))
            return false;
        rawhost::Instance plugin (*library.factory, host);
        const auto block = name.rfind (kPresetsFolder, 0) == 0 ? componentChunk (bytes) : bytes;
        if (! plugin.ready || plugin.restore (block) != Steinberg::kResultOk)
            return false;
        lines[name] = valuesLine (plugin, plugin.settings());
        return true;
    }
};

int write (const fs::path& folder, const std::string& libraryPath, const fs::path& presets)
{
    rawhost::Library library (libraryPath);
    rawhost::Host host;
    if (! library.error.empty())
    {
        std::cerr << "golden-states: " << library.error << "\n";
        return 1;
    }
    fs::create_directories (folder / kStatesFolder);
    fs::create_directories (folder / kPresetsFolder);
    Recorder recorder { library, host, folder, {} };
    bool good = true;

    // The factory presets as files, and as the stream a host keeps once one is loaded.
    for (const auto& entry : fs::directory_iterator (presets))
    {
        if (entry.path().extension() != ".vstpreset")
            continue;
        const auto file = readBytes (entry.path());
        const auto name = entry.path().filename().string();
        good = good && recorder.keep (std::string (kPresetsFolder) + "/" + name, file);
        rawhost::Instance plugin (*library.factory, host);
        good = good && plugin.ready && plugin.restore (componentChunk (file)) == Steinberg::kResultOk;
        good = good
               && recorder.keep (std::string (kStatesFolder) + "/factory-" + dashed (entry.path().stem().string())
                                     + ".state",
                                 plugin.save());
    }

    // Settings spread over every parameter's range, each with the bypass both ways.
    struct Spread
    {
        const char* name;
        double start, step;
    };
    const Spread spreads[] { { "default", -1.0, 0.0 },   { "minimum", 0.0, 0.0 },    { "maximum", 0.9999, 0.0 },
                             { "spread-a", 0.23, 0.37 }, { "spread-b", 0.61, 0.29 }, { "spread-c", 0.97, 0.53 } };
    for (const auto& s : spreads)
        for (const bool bypass : { false, true })
        {
            rawhost::Instance plugin (*library.factory, host);
            good = good && plugin.ready;
            if (! good)
                break;
            if (s.start >= 0.0 || bypass)
            {
                auto values = s.start >= 0.0 ? rawhost::spread (plugin, s.start, s.step, bypass) : plugin.settings();
                if (plugin.bypassIndex() >= 0)
                    values[static_cast<std::size_t> (plugin.bypassIndex())] = bypass ? 1.0 : 0.0;
                plugin.apply (values);
            }
            good = good
                   && recorder.keep (std::string (kStatesFolder) + "/" + s.name + (bypass ? "-bypass-on" : "") + ".state",
                                     plugin.save());
        }

    std::ofstream values (folder / kValuesFile);
    for (const auto& [name, line] : recorder.lines)
        values << name << '\t' << line << '\n';
    if (! good || ! values.good())
    {
        std::cerr << "golden-states: the bundle did not save or restore every state\n";
        return 1;
    }
    std::cout << "golden-states: " << recorder.lines.size() << " files written to " << folder.string() << "\n";
    return 0;
}

int check (const fs::path& folder)
{
    rawhost::Library library (VARNELO_VST3_LIBRARY);
    rawhost::Host host;
    if (! library.error.empty())
    {
        std::cerr << "golden-states: " << library.error << "\n";
        return 1;
    }
    std::ifstream values (folder / kValuesFile);
    int files = 0, problems = 0;
    for (std::string name, line; std::getline (values, name, '\t') && std::getline (values, line);)
    {
        ++files;
        const auto bytes = readBytes (folder / name);
        const bool presetFile = name.rfind (kPresetsFolder, 0) == 0;
        const auto block = presetFile ? componentChunk (bytes) : bytes;
        rawhost::Instance plugin (*library.factory, host);
        if (block.empty() || ! plugin.ready || plugin.restore (block) != Steinberg::kResultOk)
        {
            std::cerr << "golden-states: " << name << " was refused\n";
            ++problems;
            continue;
        }
        if (! sameValues (plugin, line))
        {
            std::cerr << "golden-states: " << name << " restores other values:\n  kept " << line << "\n  now  "
                      << valuesLine (plugin, plugin.settings()) << "\n";
            ++problems;
        }
        auto saved = plugin.save();
        rawhost::SavedStream parts;
        if (presetFile && rawhost::split (saved, parts))
            saved = parts.block;
        if (saved != block)
        {
            std::cerr << "golden-states: " << name << " is not saved again byte for byte\n";
            ++problems;
        }
    }
    if (files == 0)
    {
        std::cerr << "golden-states: no files listed in " << (folder / kValuesFile).string() << "\n";
        return 1;
    }
    if (problems == 0)
        std::cout << "golden-states: " << files << " files of " << folder.string() << " load and save exactly\n";
    return problems == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string usage = "usage: golden-states --write <folder> [--library VARNELO.so] [--presets <folder>]\n"
                              "       golden-states --check <folder>\n";
    if (argc < 3)
    {
        std::cerr << usage;
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path folder = argv[2];
    std::string libraryPath = VARNELO_VST3_LIBRARY;
    fs::path presets = VARNELO_VST3_PRESETS;
    for (int i = 3; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--library")
            libraryPath = argv[i + 1];
        else if (option == "--presets")
            presets = argv[i + 1];
        else
        {
            std::cerr << usage;
            return 2;
        }
    }
    if (mode == "--check" && argc == 3)
        return check (folder);
    if (mode == "--write" && argc % 2 == 1)
        return write (folder, libraryPath, presets);
    std::cerr << usage;
    return 2;
}
