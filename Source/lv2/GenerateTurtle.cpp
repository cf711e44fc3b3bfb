// Build step: writes the LV2 bundle's Turtle files into a folder.
// Usage: varnelo-lv2-turtle BUNDLE_DIR MINOR_VERSION MICRO_VERSION
// Writes manifest.ttl, VARNELO.ttl and presets.ttl (the factory presets).
#include "Lv2Turtle.h"
#include "shared/FactoryPresets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
std::vector<tw::lv2::PresetDescription> bundlePresets()
{
    std::vector<tw::lv2::PresetDescription> presets;
    for (const auto& preset : tw::kFactoryPresets)
        presets.push_back ({ preset.name, preset.purpose, preset.values });
    return presets;
}

bool writeFile (const std::string& path, const std::string& text)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite (text.data(), 1, text.size(), file) == text.size();
    return std::fclose (file) == 0 && written;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_DIR MINOR_VERSION MICRO_VERSION\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const tw::lv2::BundleVersion version { std::atoi (argv[2]), std::atoi (argv[3]) };
    const auto presets = bundlePresets();

    // The bundle's Turtle files are exactly these: an older build's (the framework's dsp.ttl and
    // ui.ttl in a build folder of an earlier version) would otherwise be installed with them.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        if (entry.path().extension() == ".ttl")
            std::filesystem::remove (entry.path(), error);

    bool ok = writeFile (folder + "/manifest.ttl", tw::lv2::manifestTurtle (version, presets))
              && writeFile (folder + "/VARNELO.ttl", tw::lv2::pluginTurtle());
    if (ok && ! presets.empty())
        ok = writeFile (folder + "/presets.ttl", tw::lv2::presetsTurtle (presets));
    if (! ok)
    {
        std::fprintf (stderr, "%s: cannot write the Turtle files into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
